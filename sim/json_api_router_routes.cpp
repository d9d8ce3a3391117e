// JSON API methods of the router's security counters, switches, radio power,
// Wi-Fi timer and Wi-Fi switch, channel load, Wi-Fi password, and its USB
// disk. State in groups["json_api"]:
//   "virus"            the virus library ("1167", "pub_time", ...)
//   "admin_pwd_type", "safety", "protect_days", "channel_devices", "pwd_strength"
//                      what the reads answer
//   "common_sw"        switch type (as text) -> value, as written
//   "radio"            {"freq", "power"}
//   "wifi_timer"       {"open", "close", "open_sw", "close_sw"}
//   "wifi_switch"      {"sw", "type", "sw_2g", "sw_5g"} as last written
//   "usb"              {"mounted", "files": [{"name", "isdir", "size"}], "path"}
//   "virus_updates"    counter
// The Wi-Fi password write changes the router's own Wi-Fi name and key.
#include <cstdlib>

#include "sim/routes.h"

namespace velk::sim {

namespace json_api_router_routes {
namespace {

const json& apiDefaults() {
  static const json d = {
      {"virus",
       {{"1167", 20240601},
        {"pub_time", "2024-06-01 08:00:00"},
        {"download_time", "2024-06-02 03:15:00"},
        {"phishing_num", 15230},
        {"trojan_num", 88710}}},
      {"admin_pwd_type", 2},
      {"safety", {{"error_passwd_num", 3}, {"anti_freeloader_num", 1}}},
      {"protect_days", 128},
      {"channel_devices", {{"2.4G", 5}, {"5G", 3}}},
      {"pwd_strength", {{"type", 3}, {"type_5g", 2}}},
      {"common_sw", json::object()},
      {"radio", {{"freq", "2.4G"}, {"power", 100}}},
      {"wifi_timer", {{"open", "07:00"}, {"close", "23:00"}, {"open_sw", 0}, {"close_sw", 0}}},
      {"wifi_switch", {{"sw", 1}, {"type", 0}, {"sw_2g", 1}, {"sw_5g", 1}}},
      {"usb",
       {{"mounted", true},
        {"path", "/"},
        {"files", json::array({{{"name", "photos"}, {"isdir", 1}, {"size", 0}},
                               {{"name", "notes.txt"}, {"isdir", 0}, {"size", 2048}}})}}},
      {"virus_updates", 0},
  };
  return d;
}

json& api(JsonApiCtx& c) { return groupState(c.peer.router, "json_api", apiDefaults()); }

int intParam(JsonApiCtx& c, const char* key) {
  const std::string v = c.param(key);
  return v.empty() ? 0 : std::atoi(v.c_str());
}

json badParameter(JsonApiCtx& c, const char* what) { return apiErr(c.peer.config.cloudCodes.badParameter, what); }

json virusLibrary(JsonApiCtx& c) { return apiOk(api(c)["virus"]); }

json updateVirusLibrary(JsonApiCtx& c) {
  json& g = api(c);
  g["virus_updates"] = g["virus_updates"].get<int>() + 1;
  return apiOk();
}

json adminPwdSafety(JsonApiCtx& c) { return apiOk({{"type", api(c)["admin_pwd_type"]}}); }
json safetyIndicators(JsonApiCtx& c) { return apiOk(api(c)["safety"]); }
json protectElapse(JsonApiCtx& c) { return apiOk({{"num", api(c)["protect_days"]}}); }

// The password in use must come with the new one; either may be enciphered
// with a random key of the router.
json updateAdminPassword(JsonApiCtx& c) {
  RouterState& r = c.peer.router;
  auto plain = [&](const char* key) {
    std::string v = c.param(key);
    if (auto p = decryptRandKeyValue(c.peer, v)) v = *p;
    return v;
  };
  const std::string current = plain("curpass");
  const std::string next = plain("newpass");
  if (current != r.adminPassword) return apiErr(c.peer.config.cloudCodes.wrongPassword, "password error", {{"count", 1}});
  if (next.empty()) return badParameter(c, "newpass missing");
  r.adminPassword = next;
  return apiOk();
}

json setCommonSwitch(JsonApiCtx& c) {
  if (c.param("type").empty()) return badParameter(c, "type missing");
  api(c)["common_sw"][c.param("type")] = intParam(c, "sw");
  return apiOk();
}

json radioPower(JsonApiCtx& c) { return apiOk(api(c)["radio"]); }

json updateRadioPower(JsonApiCtx& c) {
  const int power = intParam(c, "power");
  if (power <= 0 || power > 100) return badParameter(c, "power out of range");
  json& radio = api(c)["radio"];
  if (!c.param("freq").empty()) radio["freq"] = c.param("freq");
  radio["power"] = power;
  return apiOk();
}

json wifiTimer(JsonApiCtx& c) { return apiOk(api(c)["wifi_timer"]); }

// "time" is "open-close" ("07:00-23:00"); type 1 sets the opening, 2 the
// closing, anything else both.
json setWifiTimer(JsonApiCtx& c) {
  const std::string time = c.param("time");
  json& t = api(c)["wifi_timer"];
  const auto dash = time.find('-');
  const int type = intParam(c, "type");
  if (dash == std::string::npos) return badParameter(c, "time is open-close");
  if (type != 2) t["open"] = time.substr(0, dash), t["open_sw"] = 1;
  if (type != 1) t["close"] = time.substr(dash + 1), t["close_sw"] = 1;
  return apiOk();
}

json closeWifiTimer(JsonApiCtx& c) {
  json& t = api(c)["wifi_timer"];
  const int type = intParam(c, "type");
  if (type != 2) t["open_sw"] = 0;
  if (type != 1) t["close_sw"] = 0;
  return apiOk();
}

json wifiControl(JsonApiCtx& c) {
  api(c)["wifi_switch"] = {{"sw", intParam(c, "sw")},
                           {"type", intParam(c, "type")},
                           {"sw_2g", intParam(c, "sw_2g")},
                           {"sw_5g", intParam(c, "sw_5g")}};
  return apiOk();
}

json channelDevices(JsonApiCtx& c) { return apiOk(api(c)["channel_devices"]); }
json passwordStrength(JsonApiCtx& c) { return apiOk(api(c)["pwd_strength"]); }

// The 2.4 GHz name and key ("ssid", "pwd"); the 5 GHz keys are taken and kept
// nowhere. Nothing to change is a bad request.
json setWifiPassword(JsonApiCtx& c) {
  RouterState& r = c.peer.router;
  const bool any = c.params.contains("ssid") || c.params.contains("pwd") || c.params.contains("ssid_5g") ||
                   c.params.contains("pwd_5g");
  if (!any) return badParameter(c, "nothing to set");
  if (!c.param("ssid").empty()) r.ssid = c.param("ssid");
  if (!c.param("pwd").empty()) r.wpaKey = c.param("pwd");
  return apiOk();
}

json usbStatus(JsonApiCtx& c) {
  const json& usb = api(c)["usb"];
  return apiOk({{"status", usb.value("mounted", false) ? 1 : 0}});
}

json usbFileList(JsonApiCtx& c) {
  const json& usb = api(c)["usb"];
  if (!usb.value("mounted", false)) return badParameter(c, "no disk");
  const std::string path = c.param("path").empty() ? "/" : c.param("path");
  return apiOk({{"path", path}, {"list", path == "/" ? usb["files"] : json::array()}});
}

json usbDeleteFiles(JsonApiCtx& c) {
  json& usb = api(c)["usb"];
  const std::string names = ";" + c.param("filenames") + ";";
  if (names == ";;") return badParameter(c, "filenames missing");
  json kept = json::array();
  for (const auto& f : usb["files"]) {
    // Built by appending: g++ 12 at -O3 misreads the operator+ form here (-Wrestrict).
    std::string needle(1, ';');
    needle.append(f.value("name", "")).push_back(';');
    if (names.find(needle) == std::string::npos) kept.push_back(f);
  }
  usb["files"] = kept;
  return apiOk();
}

json usbUnmount(JsonApiCtx& c) {
  api(c)["usb"]["mounted"] = false;
  return apiOk();
}

const JsonApiRoute kRoutes[] = {
    {"security.getVirusLibraryInfo", "security/getVirusLibraryInfo", CloudScope::Router, virusLibrary},
    {"security.updateVirusLibrary", "security/updateVirusLibrary", CloudScope::Router, updateVirusLibrary},
    {"security.getAdminPwdSafety", "security/getAdminPwdSafety", CloudScope::Router, adminPwdSafety},
    {"security.getSafetyIndicators", "security/getSafetyIndicators", CloudScope::Router, safetyIndicators},
    {"security.getProtectElapse", "security/getProtectElapse", CloudScope::Router, protectElapse},
    {"security.updateAdminPwdWithOld", "security/updateAdminPwdWithOld", CloudScope::Router, updateAdminPassword},
    {"router.setCommonSW", "router/setCommonSW", CloudScope::Router, setCommonSwitch},
    {"router.getRadioPower", "router/getRadioPower", CloudScope::Router, radioPower},
    {"router.updateRadioPower", "router/updateRadioPower", CloudScope::Router, updateRadioPower},
    {"router.getWifiTimer", "router/getwifitimer", CloudScope::Router, wifiTimer},
    {"router.setWifiTimer", "router/setwifitimer", CloudScope::Router, setWifiTimer},
    {"router.closeWifiTimer", "router/closeWifiTimer", CloudScope::Router, closeWifiTimer},
    {"router.wifiControl", "router/wifiControl", CloudScope::Router, wifiControl},
    {"wifi.getChannelDeviceNum", "wifi/getChannelDeviceNum", CloudScope::Router, channelDevices},
    {"wifi.wifiPwdStrength", "wifi/wifiPwdStrength", CloudScope::Router, passwordStrength},
    {"wifi.set", "wifi/updateWifiPwd", CloudScope::Router, setWifiPassword},
    {"usb.getStatus", "", CloudScope::Open, usbStatus},
    {"usb.getFileList", "", CloudScope::Open, usbFileList},
    {"usb.deleteFile", "", CloudScope::Open, usbDeleteFiles},
    {"usb.umountDisk", "", CloudScope::Open, usbUnmount},
};

}  // namespace
}  // namespace json_api_router_routes

std::span<const JsonApiRoute> routerJsonApiRoutes() { return json_api_router_routes::kRoutes; }

}  // namespace velk::sim
