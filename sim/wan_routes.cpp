// Router commands of the WAN configuration: the read by section and the write
// by access mode (also reached through the cloud's CGI relay). The settings
// live in groups["wan"] in the reply's own shape.
#include "sim/network_world.h"
#include "sim/routes.h"

namespace velk::sim {

// Returns a reference into router.groups, so what a handler writes through it is stored at once.
// Keys that defaults does not name are left alone. Only the top level is repaired: a "COMMON" that
// is still an object but has lost its "mtu" does not get it back.
json& groupState(RouterState& router, const char* name, const json& defaults) {
  if (!router.groups.is_object()) router.groups = json::object();
  json& g = router.groups[name];
  if (!g.is_object()) g = json::object();
  // A key missing, or patched to another kind of value, takes its default
  // again, so that handlers can rely on the shape.
  for (auto it = defaults.begin(); it != defaults.end(); ++it) {
    auto have = g.find(it.key());
    // Compares container kinds, not exact types: "COMMON" patched to a string is replaced, while a
    // number in place of a string default passes. Null needs its own test, since it is neither
    // object nor array and would otherwise match a plain value. The end() test must stay first, as
    // it guards the dereferences after it.
    const bool sameKind = have != g.end() && have->is_object() == it->is_object() &&
                          have->is_array() == it->is_array() && !have->is_null();
    if (!sameKind) g[it.key()] = *it;
  }
  return g;
}

namespace wan_routes {
namespace {

const json& wanDefaults() {
  // Built once, on the first call, and copied from by groupState. Empty lists are written as
  // json::array() because empty braces would not produce an array, and the kind of each section
  // here decides what groupState accepts.
  static const json d = {
      {"COMMON",
       {{"uiname", "WAN1"},
        {"connect_type", "DHCP"},
        {"isp", "0"},
        {"timer_enable", "0"},
        {"timer_day", ""},
        {"start_hour", "00"},
        {"start_minute", "00"},
        {"end_hour", "00"},
        {"end_minute", "00"},
        {"work_mode", "0"},
        {"mtu", "1500"},
        {"line_detect", "1"},
        {"mac_clone", "0"},
        {"mac_current", "C8:EE:A6:10:20:32"},
        {"mac_default", "C8:EE:A6:10:20:32"},
        {"up_bandwidth", "0"},
        {"down_bandwidth", "0"}}},
      {"PPPOE",
       {{"user", ""},
        {"pass", ""},
        {"server_name", ""},
        {"ac_name", ""},
        {"pppoe_conf", "0"},
        {"out_time", "0"},
        {"dns", json::array()}}},
      {"DHCP", {{"dns", {"202.96.128.86", "202.96.134.133"}}}},
      {"STATIC", {{"ip", ""}, {"mask", ""}, {"gw", ""}, {"dns", json::array()}}},
      {"XINGKONG",
       {{"xingkong_os_version", ""},
        {"xingkong_version", ""},
        {"host_name", ""},
        {"user", ""},
        {"pass", ""},
        {"server_name", ""},
        {"ac_name", ""},
        {"pppoe_conf", "0"},
        {"out_time", "0"},
        {"dns", json::array()}}},
      {"WANGTONG_PPPOE",
       {{"wangtong_version", ""},
        {"user", ""},
        {"pass", ""},
        {"server_name", ""},
        {"ac_name", ""},
        {"dns", json::array()}}},
      {"GUANGDIAN_STATIC",
       {{"guangdian_server_ip", ""},
        {"user", ""},
        {"pass", ""},
        {"ip", ""},
        {"mask", ""},
        {"gw", ""},
        {"dns", json::array()}}},
      {"HN_DHCP", {{"user", ""}, {"pass", ""}, {"server_name", ""}, {"ac_name", ""}, {"dns", json::array()}}},
      {"HN_PPPOE", {{"user", ""}, {"pass", ""}, {"server_name", ""}, {"ac_name", ""}, {"dns", json::array()}}},
      {"HLJ_STATIC",
       {{"hlj_server_ip", ""},
        {"hlj_gw_ip", ""},
        {"user", ""},
        {"pass", ""},
        {"ip", ""},
        {"mask", ""},
        {"gw", ""},
        {"dns", json::array()}}},
  };
  return d;
}

json& wan(RouterCtx& c) { return groupState(c.router(), "wan", wanDefaults()); }

// Returns every section, whichever connect_type is active, so settings of the unused modes stay
// visible.
json wanShow(RouterCtx& c) { return cgiOk(wan(c)); }

// Copies the form keys present into a section.
void take(RouterCtx& c, json& section, std::initializer_list<std::pair<const char*, const char*>> keys) {
  // Each pair is the form's key and then the stored key. A key left out of the form keeps its
  // stored value, so a partial write is possible.
  for (const auto& [formKey, stateKey] : keys) {
    if (c.has(formKey)) section[stateKey] = c.param(formKey);
  }
}

// Empty fields are skipped, not stored as blanks: with only dns2 filled in, the list has one
// entry, and with neither it is empty.
json dnsList(RouterCtx& c) {
  json dns = json::array();
  for (const char* k : {"dns1", "dns2"}) {
    if (!c.param(k).empty()) dns.push_back(c.param(k));
  }
  return dns;
}

// All checks come before the first write, so a refused request changes nothing. An accepted one
// updates COMMON and the section of the chosen mode; the other sections keep their values for a
// later switch back. Modes such as "HN_DHCP" have a section to read but are refused here.
json wanSet(RouterCtx& c) {
  const RouterCodes& codes = c.config().routerCodes;
  const std::string type = c.param("connect_type");
  if (type != "DHCP" && type != "STATIC" && type != "PPPOE") return cgiErr(codes.badParameter, "connect_type");
  if (type == "STATIC" && (c.param("ip").empty() || c.param("mask").empty())) {
    return cgiErr(codes.badParameter, "static address incomplete");
  }
  json& g = wan(c);
  // groupState has made sure that the sections are objects, so they can be indexed by key. Only
  // "mac" is stored under another name, "mac_current".
  take(c, g["COMMON"],
       {{"uiname", "uiname"},
        {"connect_type", "connect_type"},
        {"isp", "isp"},
        {"timer_enable", "timer_enable"},
        {"timer_day", "timer_day"},
        {"start_hour", "start_hour"},
        {"start_minute", "start_minute"},
        {"end_hour", "end_hour"},
        {"end_minute", "end_minute"},
        {"work_mode", "work_mode"},
        {"mtu", "mtu"},
        {"line_detect", "line_detect"},
        {"mac", "mac_current"},
        {"up_bandwidth", "up_bandwidth"},
        {"down_bandwidth", "down_bandwidth"}});
  json dns = dnsList(c);
  if (type == "STATIC") {
    take(c, g["STATIC"], {{"ip", "ip"}, {"mask", "mask"}, {"gw", "gw"}});
    // A static line takes the list as sent, so empty fields clear the stored servers. PPPOE and
    // DHCP below keep theirs unless at least one server is given.
    g["STATIC"]["dns"] = dns;
  } else if (type == "PPPOE") {
    // The password stays as the application enciphered it with one of the
    // router's random keys; it reads back the same way.
    take(c, g["PPPOE"],
         {{"user", "user"},
          {"pass", "pass"},
          {"server_name", "server_name"},
          {"ac_name", "ac_name"},
          {"pppoe_conf", "pppoe_conf"},
          {"out_time", "out_time"}});
    if (!dns.empty()) g["PPPOE"]["dns"] = dns;
  } else if (!dns.empty()) {
    g["DHCP"]["dns"] = dns;
  }
  // Comes after the writes so that the WAN is judged by the new settings.
  network_world::judgeWan(c.peer, c.router());
  return cgiOk();
}

const RouterRoute kRouterRoutes[] = {
    {"/router/wan_config_show.cgi", Auth::Session, Envelope::Cgi, wanShow},
    {"/router/wan_config_set.cgi", Auth::Session, Envelope::Cgi, wanSet},
};

// Each cloud name refers to a path in the table above, so a path renamed there must be renamed
// here too.
const CloudRoute kCloudRoutes[] = {
    {"router/ugetwanconfig", CloudScope::Router, "/router/wan_config_show.cgi", nullptr},
    {"router/usetwanconfig", CloudScope::Router, "/router/wan_config_set.cgi", nullptr},
};

}  // namespace
}  // namespace wan_routes

// The spans point at arrays that last as long as the program, so callers may keep them.
std::span<const RouterRoute> wanRouterRoutes() { return wan_routes::kRouterRoutes; }
std::span<const CloudRoute> wanCloudRoutes() { return wan_routes::kCloudRoutes; }

}  // namespace velk::sim
