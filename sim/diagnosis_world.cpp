/*
 * Answers the simulated router's diagnosis from the JSON tree in router.groups and plants the
 * faults it looks for. breakDns and dnsBroken pick the WAN section through the same helper, so
 * both follow the connection type in use. That helper creates missing nodes, so even the dnsBroken
 * query can change the state it inspects.
 */
#include "sim/diagnosis_world.h"

#include <algorithm>

#include "sim/live_world.h"
#include "sim/network_world.h"
#include "sim/web_pages.h"

namespace velk::sim::diagnosis {

namespace {

constexpr const char* kBadResolver = "6.6.6.6";

// A parent or child of another type is overwritten with an empty object, losing its old value. The
// returned reference writes straight into the tree.
json& object(json& parent, const char* key) {
  if (!parent.is_object()) parent = json::object();
  json& g = parent[key];
  if (!g.is_object()) g = json::object();
  return g;
}

// The WAN section whose resolvers are in use ("DHCP", "STATIC" or "PPPOE").
json& activeSection(RouterState& router) {
  json& wan = object(router.groups, "wan");
  std::string type = "DHCP";
  if (wan.contains("COMMON") && wan["COMMON"].is_object() && wan["COMMON"].value("connect_type", json()).is_string())
    type = wan["COMMON"]["connect_type"].get<std::string>();
  // Any other type, such as "L2TP", falls back to the DHCP section.
  if (type != "STATIC" && type != "PPPOE") type = "DHCP";
  return object(wan, type.c_str());
}

}  // namespace

bool wanUp(RouterState& router) {
  // The WAN settings must reach the Internet, and the port's link be up.
  if (!network_world::wanReachesInternet(router)) return false;
  const json& g = router.groups;
  if (!g.is_object() || !g.contains("system") || !g["system"].is_object()) return true;
  const json& system = g["system"];
  // A missing node at any level counts as link up; a status other than "0" means down.
  if (!system.contains("link") || !system["link"].is_object() || !system["link"].contains("WAN1")) return true;
  const json& wan = system["link"]["WAN1"];
  return !wan.is_object() || wan.value("status", std::string("0")) == "0";
}

bool dnsBroken(RouterState& router) {
  json& diag = object(router.groups, "diagnosis");
  // An existing array is kept, even an empty one, which then matches no resolver.
  if (!diag.contains("bad_dns") || !diag["bad_dns"].is_array()) diag["bad_dns"] = json::array({kBadResolver});
  const json& dns = activeSection(router).value("dns", json::array());
  if (!dns.is_array()) return false;
  for (const auto& server : dns) {
    for (const auto& bad : diag["bad_dns"]) {
      if (server == bad) return true;
    }
  }
  return false;
}

void breakDns(RouterState& router) { activeSection(router)["dns"] = json::array({kBadResolver, kBadResolver}); }

void setRadioPower(RouterState& router, int power) {
  // 0 is stored as 1, and 150 as 100.
  object(router.groups, "wifi")["power"] = std::clamp(power, 1, 100);
}

double lineSpeed(RouterState& router, double fallback) {
  if (web::lineBytesPerSecond() > 0) return web::lineBytesPerSecond();
  if (live::isEnabled(router)) {
    const json world = live::describe(router);
    return live::downloadSpeedAt(world.value("clock", 0.0));
  }
  return fallback;
}

}  // namespace velk::sim::diagnosis
