/*
 * Keeps the upstream kind as one string in the router's JSON groups and answers questions about
 * it. setKind stores only names from kKinds, while kind reads a missing, mistyped or unknown value
 * as "any". The other functions go through kind, so they never meet a malformed state.
 */
#include "sim/upstream.h"

namespace velk::sim::upstream {

namespace {
const char* const kKinds[] = {"any", "pppoe", "dhcp", "static", "none"};
}

std::string kind(const RouterState& router) {
  if (!router.groups.is_object()) return "any";
  auto g = router.groups.find("upstream");
  if (g == router.groups.end() || !g->is_object()) return "any";
  auto k = g->find("kind");
  if (k == g->end() || !k->is_string()) return "any";
  for (const char* known : kKinds) {
    if (*k == known) return known;
  }
  return "any";
}

bool setKind(RouterState& router, const std::string& k, std::string* error) {
  for (const char* known : kKinds) {
    if (k == known) {
      // Containers of the wrong type are replaced first, as indexing them by key would throw.
      if (!router.groups.is_object()) router.groups = json::object();
      json& g = router.groups["upstream"];
      if (!g.is_object()) g = json::object();
      g["kind"] = k;
      return true;
    }
  }
  if (error) *error = "unknown upstream \"" + k + "\" (any, pppoe, dhcp, static, none)";
  return false;
}

int detectedWanType(const RouterState& router, int configured) {
  const std::string k = kind(router);
  if (k == "pppoe") return 2;
  if (k == "dhcp") return 1;
  if (k == "any") return configured;
  // "static" and "none" both end here: neither answers detection.
  return 0;
}

bool offers(const RouterState& router, const std::string& connectType) {
  const std::string k = kind(router);
  if (k == "any") return true;
  if (k == "pppoe") return connectType == "PPPOE";
  if (k == "dhcp") return connectType == "DHCP";
  if (k == "static") return connectType == "STATIC";
  return false;
}

bool cabled(const RouterState& router) { return kind(router) != "none"; }

}  // namespace velk::sim::upstream
