// Router commands of the protection switches (interception, anti-attack, ARP
// defence, new-device admission, DNS tamper), the family watch and the
// children list. State in groups["security"], one object per switch set in
// the reply's own keys, and the lists "family" and "children".
#include <algorithm>
#include <ctime>

#include "sim/routes.h"
#include "sim/security_world.h"

namespace velk::sim {

namespace security_routes {
namespace {

// The state a router starts with, built on the first call and shared from then on. It also serves
// as the pattern for groupState, which resets a stored key that is missing or of another kind, so
// a new switch set or list has to be added here before a handler can use it.
const json& securityDefaults() {
  static const json d = [] {
    json intercept = {{"enable", "1"}, {"protect_days", "12"}};
    int n = 3;
    for (const char* k :
         {"http_normal", "http_trojan", "http_chang_set", "http_trick", "http_malvare", "http_trojan_down"}) {
      // The total is seven times today's count, and n moves on only in the next statement, so both
      // use the same n: http_normal gets 21 and 3, http_trojan 28 and 4, and the last,
      // http_trojan_down, 56 and 8.
      intercept[k] = std::to_string(n * 7);
      intercept[std::string("today_") + k] = std::to_string(n++);
    }
    return json{{"intercept", intercept},
                {"ddos",
                 {{"lan2lan_status", "1"},
                  {"wanping_status", "1"},
                  {"attack_hard", "1"},
                  {"attack_driver", "1"},
                  {"attack_system", "1"},
                  {"attack_application", "1"},
                  {"filter", "0"}}},
                {"arp", {{"arp_mode", "0"}, {"arp_rate", "1"}}},
                {"permit", {{"enable_deny_router", "0"}, {"enable_deny_computer", "0"}}},
                {"dns", {{"switch", "1"}}},
                {"family", json::array({{{"mac", "3C:22:FB:01:02:03"},
                                         {"name", "iPhone-Mum"},
                                         {"alias", "Mum"},
                                         {"dev_label", "phone"},
                                         {"last_action_type", "1"},
                                         {"last_time", "1700000000"}}})},
                {"children", json::array()}};
  }();
  return d;
}

// Gives the live state, not a copy: what a handler assigns through the reference is what the next
// request reads. The defaults are applied again on each call.
json& security(RouterCtx& c) { return securityGroup(c.router()); }

// Exactly one character is accepted, so an empty value fails too.
bool isSwitch(const std::string& v) { return v == "0" || v == "1"; }

// A read answers the set's keys; a write takes the switch keys present, each "0" or "1".
json showSet(RouterCtx& c, const char* set) { return cgiOk(security(c)[set]); }

// Takes two passes so that a write is all or nothing: every listed key present is checked before
// the first is stored. With attack_hard=0 and attack_driver=2 the request fails and attack_hard
// keeps its old value. A key sent with an empty value counts as present and is refused; a key
// outside the list is ignored, and a request holding only such keys gets "nothing to set".
json writeSwitches(RouterCtx& c, const char* set, std::initializer_list<const char*> keys, bool orb) {
  json& s = security(c)[set];
  bool any = false;
  for (const char* k : keys) {
    if (!c.has(k)) continue;
    if (!isSwitch(c.param(k))) return cgiErr(c.config().routerCodes.badParameter, std::string(k) + " must be 0 or 1");
    any = true;
  }
  if (!any) return cgiErr(c.config().routerCodes.badParameter, "nothing to set");
  for (const char* k : keys) {
    if (c.has(k)) s[k] = c.param(k);
  }
  return orb ? orbOk(json::object()) : cgiOk();
}

json interceptShow(RouterCtx& c) { return showSet(c, "intercept"); }
json interceptSet(RouterCtx& c) { return writeSwitches(c, "intercept", {"enable"}, false); }
json ddosShow(RouterCtx& c) { return showSet(c, "ddos"); }
// The set's "filter" is shown by ddosShow but is not in this list, so a request cannot change it
// here.
json ddosSet(RouterCtx& c) {
  return writeSwitches(
      c, "ddos",
      {"lan2lan_status", "wanping_status", "attack_hard", "attack_driver", "attack_system", "attack_application"},
      false);
}
json arpShow(RouterCtx& c) { return showSet(c, "arp"); }
// Unlike the sets written through writeSwitches, both keys are required: a missing arp_mode reads
// as empty and fails isSwitch. The rate has to read as a number of at least 1, but is stored as
// the text that was sent, in keeping with the defaults. Both checks come before the first
// assignment, so a refused request changes nothing.
json arpSet(RouterCtx& c) {
  json& s = security(c)["arp"];
  if (!isSwitch(c.param("arp_mode"))) return cgiErr(c.config().routerCodes.badParameter, "arp_mode must be 0 or 1");
  if (intOf(json(c.param("arp_rate"))) < 1) return cgiErr(c.config().routerCodes.badParameter, "arp_rate");
  s["arp_mode"] = c.param("arp_mode");
  s["arp_rate"] = c.param("arp_rate");
  return cgiOk();
}
json permitShow(RouterCtx& c) { return showSet(c, "permit"); }
json permitSet(RouterCtx& c) {
  return writeSwitches(c, "permit", {"enable_deny_router", "enable_deny_computer"}, false);
}
// The reply carries the set as the single element of an array, not as a bare object.
json dnsShow(RouterCtx& c) { return orbOk(json::array({security(c)["dns"]})); }
json dnsSet(RouterCtx& c) { return writeSwitches(c, "dns", {"switch"}, true); }

// The name must be a key of securityDefaults, since [] on a mutable json object adds a null entry
// for an unknown one.
json& list(RouterCtx& c, const char* name) { return security(c)[name]; }

// Drops every entry with this MAC and keeps the order of the others; no match is not an error. The
// comparison is exact, so letter case counts.
void removeMac(json& entries, const std::string& mac) {
  entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const json& e) { return textAt(e, "mac") == mac; }),
                entries.end());
}

// The family list is a bare array.
json familyList(RouterCtx& c) { return list(c, "family"); }

// Reads mac0, mac1 and so on up to the first number that is absent: with mac0 and mac2 only mac0
// is taken. An empty value is skipped without ending the run. Adding a MAC already on the list
// replaces its entry and moves it to the end, so repeats within one request leave a single entry.
json familyAdd(RouterCtx& c) {
  json& family = list(c, "family");
  std::vector<std::string> macs;
  for (int i = 0; c.has("mac" + std::to_string(i)); ++i) {
    std::string mac = c.param("mac" + std::to_string(i));
    if (!mac.empty()) macs.push_back(std::move(mac));
  }
  if (macs.empty()) return cgiErr(c.config().routerCodes.badParameter, "no mac");
  // The const reference keeps this lookup from creating a "devices" group as a side effect. On a
  // const object [] needs the key to exist, hence the contains and type checks before each step;
  // when one fails, the host list is taken as empty.
  const json& groups = c.router().groups;
  const json hosts = groups.contains("devices") && groups["devices"].is_object() &&
                             groups["devices"].contains("hosts") && groups["devices"]["hosts"].is_array()
                         ? groups["devices"]["hosts"]
                         : json::array();
  for (const auto& mac : macs) {
    removeMac(family, mac);
    // A connected device is watched under the names the router knows it by.
    json host = json::object();
    // If several hosts share the MAC the last one wins; if none does, host stays an empty object
    // and the MAC is still added.
    for (const auto& h : hosts)
      if (textAt(h, "mac") == mac) host = h;
    family.push_back({{"mac", mac},
                      {"name", textAt(host, "name")},
                      {"alias", textAt(host, "alias")},
                      {"dev_label", textAt(host, "device_label")},
                      {"last_action_type", "1"},
                      {"last_time", std::to_string(std::time(nullptr))}});
  }
  return cgiOk();
}

// Only mac0 is read, so a request removes one MAC at most. A MAC that is not on the list is
// answered as a success.
json familyDel(RouterCtx& c) {
  const std::string mac = c.param("mac0");
  if (mac.empty()) return cgiErr(c.config().routerCodes.badParameter, "no mac");
  removeMac(list(c, "family"), mac);
  return cgiOk();
}

json childrenList(RouterCtx& c) { return orbOk(list(c, "children")); }

// Adds a child's device or updates the one with the same MAC. An update starts from the stored
// entry, so ip, alias and name survive, while sex and the three time fields are overwritten even
// when the request leaves them out: a missing period becomes "".
json childrenAdd(RouterCtx& c) {
  const std::string mac = c.param("mac");
  if (mac.empty()) return orbErr(c.config().routerCodes.badParameter, "no mac");
  json& children = list(c, "children");
  json entry = {{"ip", ""}, {"mac", mac}, {"alias", ""}, {"name", ""}};
  for (const auto& e : children) {
    // This is a copy, so the entry outlives the removeMac call below, which erases the stored one
    // before the updated copy goes to the end of the list.
    if (textAt(e, "mac") == mac) entry = e;
  }
  // Stored as a number, while the time fields beside it stay text.
  entry["sex"] = intOf(json(c.param("sex")));
  for (const char* k : {"start_time", "end_time", "period"}) entry[k] = c.param(k);
  removeMac(children, mac);
  children.push_back(entry);
  return orbOk(json::object());
}

json childrenDel(RouterCtx& c) {
  const std::string mac = c.param("mac");
  if (mac.empty()) return orbErr(c.config().routerCodes.badParameter, "no mac");
  removeMac(list(c, "children"), mac);
  return orbOk(json::object());
}

// All rows need a live session. The envelope column should agree with the helpers a handler
// replies with, cgiOk or orbOk, because it decides how injected errors look.
const RouterRoute kRouterRoutes[] = {
    {"/app/kz_Orb/webs/kzOrb_dump.cgi", Auth::Session, Envelope::Cgi, interceptShow},
    {"/app/kz_Orb/webs/kzOrb_set.cgi", Auth::Session, Envelope::Cgi, interceptSet},
    {"/app/anti_ddos/webs/attack_config_show.cgi", Auth::Session, Envelope::Cgi, ddosShow},
    {"/app/anti_ddos/webs/attack_status_set.cgi", Auth::Session, Envelope::Cgi, ddosSet},
    {"/app/arp_oversee/webs/arp_defence_show.cgi", Auth::Session, Envelope::Cgi, arpShow},
    {"/app/arp_oversee/webs/arp_defence.cgi", Auth::Session, Envelope::Cgi, arpSet},
    {"/app/safety_wireless/webs/safe_question_dump.cgi", Auth::Session, Envelope::Cgi, permitShow},
    {"/app/safety_wireless/webs/safe_question.cgi", Auth::Session, Envelope::Cgi, permitSet},
    {"/app/dns_tramper/webs/dns_get_switch.cgi", Auth::Session, Envelope::Orb, dnsShow},
    {"/app/dns_tramper/webs/dns_set_switch.cgi", Auth::Session, Envelope::Orb, dnsSet},
    {"/app/push_msg/webs/getfamilylist.cgi", Auth::Session, Envelope::Cgi, familyList},
    {"/app/push_msg/webs/setfamilylist.cgi", Auth::Session, Envelope::Cgi, familyAdd},
    {"/app/push_msg/webs/delfamilylist.cgi", Auth::Session, Envelope::Cgi, familyDel},
    {"/app/devices/webs/getchildlist.cgi", Auth::Session, Envelope::Orb, childrenList},
    {"/app/devices/webs/setchildlist.cgi", Auth::Session, Envelope::Orb, childrenAdd},
    {"/app/devices/webs/delchildlist.cgi", Auth::Session, Envelope::Orb, childrenDel},
};

// Each row has a null handler and relays to a path of kRouterRoutes, so a command behaves the same
// locally and through the cloud. The paths are plain text in both tables: one changed there has to
// be changed here too, or the relay finds no such path. Router scope requires the ticket and a rid
// bound to its account.
const CloudRoute kCloudRoutes[] = {
    {"router/ugetinterceptinfo", CloudScope::Router, "/app/kz_Orb/webs/kzOrb_dump.cgi", nullptr},
    {"router/usetinterceptsw", CloudScope::Router, "/app/kz_Orb/webs/kzOrb_set.cgi", nullptr},
    {"router/ugetddosinfo", CloudScope::Router, "/app/anti_ddos/webs/attack_config_show.cgi", nullptr},
    {"router/usetddossw", CloudScope::Router, "/app/anti_ddos/webs/attack_status_set.cgi", nullptr},
    {"router/ugetarpinfo", CloudScope::Router, "/app/arp_oversee/webs/arp_defence_show.cgi", nullptr},
    {"router/usetarpsw", CloudScope::Router, "/app/arp_oversee/webs/arp_defence.cgi", nullptr},
    {"router/ugetsafetyquestion", CloudScope::Router, "/app/safety_wireless/webs/safe_question_dump.cgi", nullptr},
    {"router/usetsafetyquestion", CloudScope::Router, "/app/safety_wireless/webs/safe_question.cgi", nullptr},
    {"router/ugetdnssw", CloudScope::Router, "/app/dns_tramper/webs/dns_get_switch.cgi", nullptr},
    {"router/usetdnssw", CloudScope::Router, "/app/dns_tramper/webs/dns_set_switch.cgi", nullptr},
    {"addon/ugetfamilylist", CloudScope::Router, "/app/push_msg/webs/getfamilylist.cgi", nullptr},
    {"addon/usetfamilylist", CloudScope::Router, "/app/push_msg/webs/setfamilylist.cgi", nullptr},
    {"addon/udelfamilylist", CloudScope::Router, "/app/push_msg/webs/delfamilylist.cgi", nullptr},
    {"addon/ugetchildlist", CloudScope::Router, "/app/devices/webs/getchildlist.cgi", nullptr},
    {"addon/usetchildlist", CloudScope::Router, "/app/devices/webs/setchildlist.cgi", nullptr},
    {"addon/udelchildlist", CloudScope::Router, "/app/devices/webs/delchildlist.cgi", nullptr},
};

}  // namespace
}  // namespace security_routes

// Defined outside the unnamed namespace so that other source files can reach the same state that
// the handlers change.
json& securityGroup(RouterState& router) {
  return groupState(router, "security", security_routes::securityDefaults());
}

// The span points into a constant array that lives as long as the program, and takes its length
// from it, so a new row needs no count updated.
std::span<const RouterRoute> securityRouterRoutes() { return security_routes::kRouterRoutes; }
std::span<const CloudRoute> securityCloudRoutes() { return security_routes::kCloudRoutes; }

}  // namespace velk::sim
