// Router commands of the wireless uplink (mode, upstream scan, connect /
// re-key / forget, switches) and the cloud's store of the account's Wi-Fi
// extenders. State in groups["repeater"]: the mode keys as the router reports
// them ("key" as the application sent it, sealed; "plain" opened), "scan"
// (the upstream networks, "save" "1" for the saved ones, "psk" the password
// each takes), "keys" and "plains" (saved network BSSID → password as sent and
// opened), "join" (attempts) and "extenders" (account → list). A join with a
// wrong password leaves the link down; while the uplink is up the router
// reaches the Internet through it.
#include <algorithm>

#include "sim/network_world.h"
#include "sim/routes.h"
#include "sim/wifi_air.h"

namespace velk::sim {

namespace repeater_routes {
namespace {

// The keys of the mode reply.
constexpr const char* kModeKeys[] = {"enable",  "app_enable", "status", "ssid",     "bssid",   "auth", "encrypt",
                                     "key",     "auto",       "ip",     "mask",     "gw",      "dns0", "dns1",
                                     "channel", "bandwidth",  "rssi",   "run_time", "internet"};
// What a scan reports of a network ("psk", the password it takes, stays with the router).
constexpr const char* kScanKeys[] = {"ssid", "bssid", "channel", "bandwidth", "auth", "encrypt", "rssi", "save", "is_5g"};

json scanEntry(const char* ssid, const char* bssid, const char* channel, const char* bandwidth, const char* auth,
               const char* encrypt, const char* rssi, const char* is5g, const char* psk) {
  return {{"ssid", ssid},       {"bssid", bssid}, {"channel", channel}, {"bandwidth", bandwidth}, {"auth", auth},
          {"encrypt", encrypt}, {"rssi", rssi},   {"save", "0"},        {"is_5g", is5g},          {"psk", psk}};
}

// The upstream neighbourhood (the same air the channel tools hear): two
// networks of the home's own line that take "upstream1", and a café's open
// one. Signal readings are in dBm.
const json& repeaterDefaults() {
  static const json d = [] {
    json g = {{"scan", json::array({scanEntry("Upstream-Home", "A0:11:22:33:44:01", "6", "20", "4", "3", "-48", "0", "upstream1"),
                                    scanEntry("Upstream-5G", "A0:11:22:33:44:02", "149", "80", "4", "3", "-61", "1", "upstream1"),
                                    scanEntry("Cafe Guest", "B4:55:66:77:88:03", "11", "20", "0", "0", "-75", "0", "")})},
              {"keys", json::object()},
              {"plains", json::object()},
              {"extenders", json::object()}};
    for (const char* k : kModeKeys) g[k] = "";
    g["enable"] = "0";
    g["app_enable"] = "1";
    g["status"] = "0";
    g["auto"] = "1";
    g["run_time"] = "0";
    g["internet"] = "1";
    g["join"] = 0;
    return g;
  }();
  return d;
}

json& repeater(RouterState& r) { return groupState(r, "repeater", repeaterDefaults()); }

json* findNetwork(json& g, const std::string& bssid, const std::string& ssid) {
  for (auto& n : g["scan"]) {
    if (!n.is_object()) continue;
    if (!bssid.empty() ? textAt(n, "bssid") == bssid : (!ssid.empty() && textAt(n, "ssid") == ssid)) return &n;
  }
  return nullptr;
}

// The line through the upstream network: the router reaches the Internet
// through it while it is joined.
void setLine(PeerContext& peer, RouterState& r, bool up, const std::string& ssid) {
  json& l = network_world::line(r);
  if (up) {
    l["internet"] = true;
    l["reason"] = "through the upstream Wi-Fi " + ssid;
  } else {
    network_world::judgeWan(peer, r);
  }
  if (!r.groups.is_object()) r.groups = json::object();
  json& system = r.groups["system"];
  if (!system.is_object()) system = json::object();
  json& link = system["link"];
  if (!link.is_object()) link = network_world::wanLink(r);
  link["WISP"] = {{"status", up ? "1" : "0"}, {"ip", up ? "192.168.8.100" : ""}};
}

// The uplink's link state: "status" 0 down, 3 joining, 1 joined; "internet" "0" when it reaches the Internet.
void setLink(json& g, int status) {
  const bool up = status == 1;
  g["status"] = std::to_string(status);
  g["internet"] = up ? "0" : "1";
  g["ip"] = up ? "192.168.8.100" : "";
  g["mask"] = up ? "255.255.255.0" : "";
  g["gw"] = up ? "192.168.8.1" : "";
  g["dns0"] = up ? "192.168.8.1" : "";
  g["dns1"] = up ? "0.0.0.0" : "";
  g["run_time"] = up ? "1" : "0";
}

// Joins the network the mode names with its plain password: the link is up,
// or stays down when the password is wrong or the network is not around.
void join(RouterCtx& c, json& g) {
  const std::string plain = textOf(g["plain"]);
  json* n = findNetwork(g, textOf(g["bssid"]), textOf(g["ssid"]));
  if (n) {
    for (const char* k : {"channel", "bandwidth", "auth", "encrypt", "rssi"}) g[k] = n->value(k, json(""));
    if (textOf(g["bssid"]).empty()) g["bssid"] = n->value("bssid", json(""));
  }
  // A network heard without a password of its own (set by `world neighbours`)
  // takes "upstream1" when it is secured.
  const bool secured = n && (intOf(n->value("auth", json("0"))) > 0 || intOf(n->value("encrypt", json("0"))) > 0);
  const std::string expected = n && !textAt(*n, "psk").empty() ? textAt(*n, "psk") : secured ? "upstream1" : "";
  const bool accepted = n && expected == plain;
  if (accepted) {
    (*n)["save"] = "1";
    g["keys"][textAt(*n, "bssid")] = g["key"];
    g["plains"][textAt(*n, "bssid")] = plain;
  }
  g["join"] = intOf(g["join"]) + 1;
  setLink(g, accepted ? 1 : 0);
  setLine(c.peer, c.router(), accepted, textOf(g["ssid"]));
}

// A password as the application sent it: sealed under a random key, else as typed.
std::string openedKey(RouterCtx& c, const std::string& value) {
  if (auto opened = decryptRandKeyValue(c.peer, value)) return *opened;
  return value;
}

void leave(RouterCtx& c, json& g) {
  g["enable"] = "0";
  g["join"] = intOf(g["join"]) + 1;
  setLink(g, 0);
  setLine(c.peer, c.router(), false, "");
}

// The password goes back as it was sent (sealed under the application's random key).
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
  g["enable"] = up ? "1" : "0";
  g["ssid"] = c.param("ssid");
  g["bssid"] = c.param("bssid");
  g["key"] = c.param("key");
  g["plain"] = openedKey(c, c.param("key"));
  if (c.has("auto")) g["auto"] = c.param("auto");
  if (c.has("app_enable")) g["app_enable"] = c.param("app_enable");
  if (up) {
    join(c, g);
  } else {
    leave(c, g);
  }
  return modeReply(g);
}

// The uplink's scan (the form with "b64") reports each signal as a quality
// of 0-100 (twice the dBm above -100); the channel tools' scan reports dBm.
json scan(RouterCtx& c) {
  json list = json::array();
  const bool quality = c.has("b64");
  for (const auto& n : repeater(c.router())["scan"]) {
    if (!n.is_object()) continue;
    json entry = json::object();
    for (const char* k : kScanKeys) entry[k] = n.value(k, json(""));
    if (quality) entry["rssi"] = std::to_string(std::clamp(2 * (intOf(entry["rssi"]) + 100), 0LL, 100LL));
    list.push_back(entry);
  }
  return list;
}

json connect(RouterCtx& c) {
  json& g = repeater(c.router());
  const int bad = c.config().routerCodes.badParameter;
  const std::string action = c.param("action");
  json* n = findNetwork(g, c.param("bssid"), c.param("ssid"));
  if (!n || textAt(*n, "save") != "1") return cgiErr(bad, "network not saved");
  const std::string saved = textAt(*n, "bssid");
  const bool current = textOf(g["bssid"]) == saved;
  if (action == "con") {
    g["enable"] = "1";
    g["ssid"] = n->value("ssid", json(""));
    g["bssid"] = saved;
    g["key"] = g["keys"].value(saved, json(""));
    g["plain"] = g["plains"].value(saved, json(""));
    join(c, g);
  } else if (action == "mod") {
    g["keys"][saved] = c.param("key");
    g["plains"][saved] = openedKey(c, c.param("key"));
    if (current) {
      g["key"] = c.param("key");
      g["plain"] = g["plains"][saved];
    }
  } else if (action == "del") {
    (*n)["save"] = "0";
    g["keys"].erase(saved);
    g["plains"].erase(saved);
    if (current) leave(c, g);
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
