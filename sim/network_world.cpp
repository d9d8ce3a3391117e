/*
 * Judges the WAN and VPN settings written to the router against what its line accepts, and plans
 * the weekly reboot. The results sit in router.groups: judgeWan stores its verdict in the line's
 * group, where wanReachesInternet and wanLink read it, so a changed setting shows only after
 * judgeWan has run again. A replaced reboot plan is not withdrawn from peer.later; each plan has a
 * number instead, and a callback whose number is no longer current does nothing.
 */
#include "sim/network_world.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <ctime>

namespace velk::sim::network_world {

namespace {

const json& lineDefaults() {
  static const json d = {
      {"pppoe_user", "simisp"},
      {"pppoe_pass", "isp12345"},
      {"static_gateway", "100.64.0.1"},
      {"static_mask", "255.255.255.0"},
      {"vpn_server", "vpn.example.net"},
      {"vpn_user", "simvpn"},
      {"vpn_pass", "vpn12345"},
      {"internet", true},
      {"reason", ""},
  };
  return d;
}

// Dotted text to a 32-bit value; nothing unless four numbers 0-255.
std::optional<std::uint32_t> ipv4(const std::string& text) {
  std::uint32_t value = 0;
  int parts = 0;
  std::size_t i = 0;
  while (parts < 4) {
    std::size_t digits = 0;
    // At most four digits are read, so n cannot overflow: "0255" passes as 255, "256" is refused,
    // and "00255" fails at its fifth digit, where a dot or the end must come.
    unsigned n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) n = n * 10 + (text[i++] - '0'), ++digits;
    if (digits == 0 || n > 255) return std::nullopt;
    value = (value << 8) | n;
    ++parts;
    if (parts < 4) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
  }
  if (i != text.size()) return std::nullopt;
  return value;
}

// The "system" group, made when missing (its other keys are the system routes' to fill).
json& systemGroup(RouterState& r) {
  if (!r.groups.is_object()) r.groups = json::object();
  json& system = r.groups["system"];
  if (!system.is_object()) system = json::object();
  return system;
}

json& scheduled(RouterState& r) {
  json& system = systemGroup(r);
  if (!system.is_object()) system = json::object();
  json& s = system["scheduled_reboot"];
  if (!s.is_object()) s = json::object();
  // Only missing or non-numeric fields are set to 0, so the count of fired reboots survives a new
  // plan.
  for (const char* key : {"generation", "due", "fired"})
    if (!s.contains(key) || !s[key].is_number()) s[key] = 0;
  return s;
}

const json& rebootTimer(RouterState& r) {
  // Reading the timer must not create its group, so a missing one is answered with a shared empty
  // object.
  static const json none = json::object();
  if (!r.groups.is_object() || !r.groups.contains("system") || !r.groups["system"].is_object()) return none;
  const json& system = r.groups["system"];
  auto it = system.find("reboot_timer");
  return it != system.end() && it->is_object() ? *it : none;
}

// The next time weekday `day` (1 Monday ... 7 Sunday) at hour:minute comes
// round after `now` in the local time zone.
double nextOccurrence(double now, int day, int hour, int minute) {
  const std::time_t t = static_cast<std::time_t>(std::floor(now));
  std::tm local{};
  localtime_r(&t, &local);
  const int wantWday = day % 7;  // tm's weekdays count from Sunday
  // Days ahead, 0 to 6: on a Wednesday (3), Monday (1) gives (1 - 3 + 7) % 7 = 5. The loop's
  // second round adds a week when today is the day but the time has passed.
  const int ahead = (wantWday - local.tm_wday + 7) % 7;
  for (int extra = 0; extra <= 7; extra += 7) {
    std::tm target = local;
    target.tm_mday += ahead + extra;
    target.tm_hour = hour;
    target.tm_min = minute;
    target.tm_sec = 0;
    // Lets mktime work out whether summer time holds on the target day instead of keeping today's
    // setting.
    target.tm_isdst = -1;
    const double at = static_cast<double>(std::mktime(&target));
    // Strictly later, so a reboot that fires exactly at its time gets next week and not the same
    // moment again.
    if (at > now) return at;
  }
  return now + 7 * 86400.0;
}

}  // namespace

json& line(RouterState& router) { return groupState(router, "wan_line", lineDefaults()); }

bool wanReachesInternet(RouterState& router) {
  const json& l = line(router);
  return !l["internet"].is_boolean() || l["internet"].get<bool>();
}

json wanLink(RouterState& router) {
  if (wanReachesInternet(router)) return {{"WAN1", {{"status", "0"}, {"ip", "100.64.0.2"}}}};
  return {{"WAN1", {{"status", "2"}, {"ip", ""}}}};
}

void judgeWan(const PeerContext& peer, RouterState& router) {
  json& l = line(router);
  if (!router.groups.is_object()) router.groups = json::object();
  const json& wan = router.groups["wan"];
  const json common = wan.is_object() ? wan.value("COMMON", json::object()) : json::object();
  const std::string type = textAt(common, "connect_type");
  bool internet = true;
  std::string reason;
  if (type == "PPPOE") {
    const json pppoe = wan.value("PPPOE", json::object());
    const auto pass = decryptRandKeyValue(peer, textAt(pppoe, "pass"));
    // A password that cannot be deciphered is refused like a wrong one.
    if (textAt(pppoe, "user") != textOf(l["pppoe_user"]) || !pass || *pass != textOf(l["pppoe_pass"])) {
      internet = false;
      reason = "PPPoE authentication failed";
    }
  } else if (type == "STATIC") {
    const json st = wan.value("STATIC", json::object());
    const auto ip = ipv4(textAt(st, "ip")), mask = ipv4(textAt(st, "mask")), gw = ipv4(textAt(st, "gw"));
    const auto lineGw = ipv4(textOf(l["static_gateway"])), lineMask = ipv4(textOf(l["static_mask"]));
    if (!ip || !mask || !gw || !lineGw || !lineMask || *gw != *lineGw || *ip == *gw ||
        (*ip & *lineMask) != (*lineGw & *lineMask) || (*ip & *mask) != (*gw & *mask)) {
      internet = false;
      reason = "static address outside the gateway's network";
    }
  }
  l["internet"] = internet;
  l["reason"] = reason;
  // Must follow the stored verdict, since wanLink reads it back.
  systemGroup(router)["link"] = wanLink(router);
}

void judgeVpn(const PeerContext& peer, RouterState& router, json& entry) {
  const json& l = line(router);
  if (textAt(entry, "enable") != "1") {
    entry["status"] = "disconnected";
    return;
  }
  // The password is kept as the application enciphered it.
  const auto pass = decryptRandKeyValue(peer, textAt(entry, "pass"));
  const bool accepted = textAt(entry, "server") == textOf(l["vpn_server"]) &&
                        textAt(entry, "user") == textOf(l["vpn_user"]) && pass && *pass == textOf(l["vpn_pass"]);
  entry["status"] = accepted ? "connected" : "failed";
}

void planReboot(PeerContext& peer, RouterState& router) {
  json& s = scheduled(router);
  // Unique across the run: a plan made before a factory reset never matches a later one.
  static std::atomic<long long> plans{0};
  // The first plan is 1, so the 0 that scheduled() fills in never matches a plan.
  const long long generation = ++plans;
  // Stored before the schedule is checked, so switching it off also voids the earlier plan.
  s["generation"] = generation;
  s["due"] = 0;
  const json& timer = rebootTimer(router);
  const long long day = intOf(timer.value("timer_day", json("")));
  if (textAt(timer, "enable") != "1" || day < 1 || day > 7 || !peer.later || !peer.wallClock) return;
  const double now = peer.wallClock();
  const double due = nextOccurrence(now, static_cast<int>(day), static_cast<int>(intOf(timer.value("hour", json("0")))),
                                    static_cast<int>(intOf(timer.value("minute", json("0")))));
  s["due"] = due;
  // Captures only the number and looks the record up again through p, as the JSON may have been
  // replaced by then.
  peer.later(due - now, [generation](PeerContext& p) {
    RouterState& r = p.router;
    json& plan = scheduled(r);
    if (intOf(plan["generation"]) != generation) return;  // planned again since
    plan["fired"] = intOf(plan["fired"]) + 1;
    json& system = systemGroup(r);
    system["reboots"] = intOf(system.value("reboots", json(0))) + 1;
    if (p.restart) p.restart();
    planReboot(p, r);
  });
}

double secondsToReboot(PeerContext& peer, RouterState& router) {
  // scheduled() creates a missing record, so this query can write to the router. An overdue plan
  // also gives a negative result.
  const double due = static_cast<double>(intOf(scheduled(router)["due"]));
  if (due <= 0 || !peer.wallClock) return -1;
  return due - peer.wallClock();
}

bool setUpdateFailure(RouterState& router, const std::string& step) {
  // Checked before anything is touched, so an unknown step leaves the earlier mode in place.
  if (step != "" && step != "download" && step != "check" && step != "write" && step != "restart") return false;
  json& fw = systemGroup(router)["firmware"];
  if (!fw.is_object()) fw = json::object();
  fw["fail"] = step;
  return true;
}

}  // namespace velk::sim::network_world
