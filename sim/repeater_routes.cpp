// Router commands of the wireless uplink (mode, upstream scan, connect /
// re-key / forget, switches) and the cloud's store of the account's Wi-Fi
// extenders. State in groups["repeater"]: the mode keys as the router reports
// them, "scan" (the upstream networks, "save" "1" for the saved ones), "keys"
// (saved network BSSID → key as sent) and "extenders" (account → list).
#include <algorithm>

#include "sim/routes.h"
#include "sim/wifi_air.h"

namespace velk::sim {

namespace repeater_routes {
namespace {

// The keys of the mode reply.
constexpr const char* kModeKeys[] = {"enable",  "app_enable", "status", "ssid",     "bssid",   "auth", "encrypt",
                                     "key",     "auto",       "ip",     "mask",     "gw",      "dns0", "dns1",
                                     "channel", "bandwidth",  "rssi",   "run_time", "internet"};

json scanEntry(const char* ssid, const char* bssid, const char* channel, const char* bandwidth, const char* auth,
               const char* encrypt, const char* rssi, const char* is5g) {
  return {{"ssid", ssid},       {"bssid", bssid}, {"channel", channel}, {"bandwidth", bandwidth}, {"auth", auth},
          {"encrypt", encrypt}, {"rssi", rssi},   {"save", "0"},        {"is_5g", is5g}};
}

const json& repeaterDefaults() {
  static const json d = [] {
    json g = {{"scan", json::array({scanEntry("Upstream-Home", "A0:11:22:33:44:01", "6", "20", "4", "3", "-48", "0"),
                                    scanEntry("Upstream-5G", "A0:11:22:33:44:02", "149", "80", "4", "3", "-61", "1"),
                                    scanEntry("Cafe Guest", "B4:55:66:77:88:03", "11", "20", "0", "0", "-75", "0")})},
              {"keys", json::object()},
              {"extenders", json::object()}};
    for (const char* k : kModeKeys) g[k] = "";
    g["enable"] = "0";
    g["app_enable"] = "1";
    g["status"] = "0";
    g["auto"] = "1";
    g["run_time"] = "0";
    g["internet"] = "0";
    return g;
  }();
  return d;
}

json& repeater(RouterState& r) { return groupState(r, "repeater", repeaterDefaults()); }

// A member of an object as text; "" for anything else.
json* findNetwork(json& g, const std::string& bssid, const std::string& ssid) {
  for (auto& n : g["scan"]) {
    if (!n.is_object()) continue;
    if (!bssid.empty() ? textAt(n, "bssid") == bssid : textAt(n, "ssid") == ssid) return &n;
  }
  return nullptr;
}

// The uplink joined (or left): the address the upstream network gave.
void setLink(json& g, bool up) {
  g["enable"] = up ? "1" : "0";
  g["status"] = up ? "1" : "0";
  g["internet"] = up ? "1" : "0";
  g["ip"] = up ? "192.168.8.100" : "";
  g["mask"] = up ? "255.255.255.0" : "";
  g["gw"] = up ? "192.168.8.1" : "";
  g["dns0"] = up ? "192.168.8.1" : "";
  g["dns1"] = "";
  g["run_time"] = up ? "1" : "0";
  if (!up) return;
  if (json* n = findNetwork(g, textOf(g["bssid"]), textOf(g["ssid"]))) {
    for (const char* k : {"channel", "bandwidth", "auth", "encrypt", "rssi"}) {
      if (textOf(g[k]).empty()) g[k] = n->value(k, json(""));
    }
    (*n)["save"] = "1";
    if (textOf(g["bssid"]).empty()) g["bssid"] = n->value("bssid", json(""));
  }
  if (!textOf(g["bssid"]).empty()) g["keys"][textOf(g["bssid"])] = g["key"];
}

json modeReply(const json& g) {
  json reply = cgiOk();
  for (const char* k : kModeKeys) reply[k] = g.value(k, json(""));
  return reply;
}

json mode(RouterCtx& c) {
  json& g = repeater(c.router());
  const std::string action = c.param("action");
  if (action == "get") return modeReply(g);
  if (action != "set") return cgiErr(c.config().routerCodes.badParameter, "unknown action");
  const bool up = c.param("enable") == "1";
  if (up && c.param("ssid").empty()) return cgiErr(c.config().routerCodes.badParameter, "ssid missing");
  for (const char* k :
       {"ssid", "key", "bssid", "auto", "app_enable", "auth", "channel", "bandwidth", "rssi", "encrypt"}) {
    if (c.has(k)) g[k] = c.param(k);
  }
  if (up) {
    // What the form leaves out is taken from the network joined.
    for (const char* k : {"bssid", "channel", "bandwidth", "auth", "encrypt", "rssi"}) {
      if (!c.has(k)) g[k] = "";
    }
  }
  setLink(g, up);
  return cgiOk();
}

json scan(RouterCtx& c) { return repeater(c.router())["scan"]; }

json connect(RouterCtx& c) {
  json& g = repeater(c.router());
  const int bad = c.config().routerCodes.badParameter;
  const std::string action = c.param("action");
  const std::string bssid = c.param("bssid");
  json* n = findNetwork(g, bssid, c.param("ssid"));
  if (!n || textAt(*n, "save") != "1") return cgiErr(bad, "network not saved");
  const std::string saved = textAt(*n, "bssid");
  const bool current = textOf(g["bssid"]) == saved;
  if (action == "con") {
    g["ssid"] = n->value("ssid", json(""));
    g["bssid"] = saved;
    g["key"] = g["keys"].value(saved, json(""));
    for (const char* k : {"channel", "bandwidth", "auth", "encrypt", "rssi"}) g[k] = "";
    setLink(g, true);
  } else if (action == "mod") {
    g["keys"][saved] = c.param("key");
    if (current) g["key"] = c.param("key");
  } else if (action == "del") {
    (*n)["save"] = "0";
    g["keys"].erase(saved);
    if (current) setLink(g, false);
  } else {
    return cgiErr(bad, "unknown action");
  }
  return cgiOk();
}

json advanced(RouterCtx& c) {
  json& g = repeater(c.router());
  if (c.param("action") != "set") return cgiErr(c.config().routerCodes.badParameter, "unknown action");
  if (c.has("app_enable")) g["app_enable"] = c.param("app_enable");
  if (c.has("auto")) g["auto"] = c.param("auto");
  return cgiOk();
}

// ---- cloud: the account's extenders ----

json& extenders(CloudCtx& c) {
  json& all = repeater(c.peer.router)["extenders"];
  json& list = all[c.account->username];
  if (!list.is_array()) list = json::array();
  return list;
}

json uploadExtender(CloudCtx& c) {
  const std::string mac = c.param("mac");
  if (mac.empty()) return cloudErr(c.peer.config.cloudCodes.badParameter, "mac missing");
  json& list = extenders(c);
  auto it = std::find_if(list.begin(), list.end(), [&](const json& e) { return textAt(e, "mac") == mac; });
  json entry = it != list.end() && it->is_object() ? *it : json{{"mac", mac}, {"ssid", ""}, {"ip", ""}};
  for (const char* k : {"ssid", "ip"}) {
    if (!c.param(k).empty()) entry[k] = c.param(k);
  }
  if (it != list.end()) {
    *it = entry;
  } else {
    list.push_back(entry);
  }
  return cloudOk(orbOk(json::object()));
}

json listExtenders(CloudCtx& c) { return cloudOk(orbOk(extenders(c))); }

const RouterRoute kRouterRoutes[] = {
    {"/app/igd_wisp/webs/wireless_sta_mode.cgi", Auth::Session, Envelope::Cgi, mode},
    {"/app/igd_wisp/webs/wireless_sta_scan_show.cgi", Auth::Session, Envelope::Cgi, scan},
    {"/app/igd_wisp/webs/wireless_sta_connect.cgi", Auth::Session, Envelope::Cgi, connect},
    {"/app/igd_wisp/webs/wireless_sta_adv.cgi", Auth::Session, Envelope::Cgi, advanced},
};

const CloudRoute kCloudRoutes[] = {
    {"addon/uwlstamode", CloudScope::Router, "/app/igd_wisp/webs/wireless_sta_mode.cgi", nullptr},
    {"wifi/getnearbyapinfo", CloudScope::Router, "/app/igd_wisp/webs/wireless_sta_scan_show.cgi", nullptr},
    {"repeater/uploadData", CloudScope::Account, "", uploadExtender},
    {"repeater/uGetRepeaterData", CloudScope::Account, "", listExtenders},
};

}  // namespace
}  // namespace repeater_routes

json& siteSurvey(RouterState& router) { return repeater_routes::repeater(router)["scan"]; }

std::span<const RouterRoute> repeaterRouterRoutes() { return repeater_routes::kRouterRoutes; }
std::span<const CloudRoute> repeaterCloudRoutes() { return repeater_routes::kCloudRoutes; }

}  // namespace velk::sim
