/*
 * Drives a simulated router's changing figures from one world clock, kept with its settings in
 * groups["live"]. step moves the clock by elapsed real time and advance by a given amount; both
 * then call apply, which derives uptime, speeds, traffic totals and WAN link from the clock and
 * the current fault and writes them into the router state. Most functions reach the settings
 * through group, which first repairs missing or mistyped entries. control checks a whole request
 * before it changes anything, then answers with describe.
 */
#include "sim/live_world.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "sim/host_population.h"
#include "sim/wifi_schedule.h"
#include "sim/network_world.h"

namespace velk::sim::live {

namespace {

constexpr double kBaseSpeed = 600.0 * 1024;             // bytes per second around which the speed moves
constexpr double kBaseInBytes = 8.0 * 1024 * 1024 * 1024;  // traffic before the world started
constexpr double kBaseOutBytes = 1.5 * 1024 * 1024 * 1024;

// setFault and control accept just these names, and apply compares against the same texts, so a
// new name also needs its effect written there.
const char* const kFaults[] = {"none", "wan_down", "cable", "offline"};

json& group(RouterState& r) {
  if (!r.groups.is_object()) r.groups = json::object();
  json& g = r.groups["live"];
  if (!g.is_object()) g = json::object();
  // Puts the default in place of a missing or mistyped entry, so that later reads such as
  // get<bool>() on "enabled" cannot throw. A clock patched to the whole number 40 is kept although
  // the default is a float; the text "40" is replaced by 0.0.
  auto ensure = [&](const char* key, const json& v) {
    auto it = g.find(key);
    if (it == g.end() || it->type() != v.type()) {
      // Numbers of any sort are one kind.
      if (it != g.end() && it->is_number() && v.is_number()) return;
      g[key] = v;
    }
  };
  ensure("enabled", false);
  ensure("clock", 0.0);
  ensure("fault", "none");
  ensure("fault_until", 0.0);
  ensure("base_uptime", r.uptime);
  ensure("last_real", 0.0);
  ensure("devices", static_cast<double>(hosts::kDefaultWorldDevices));
  return g;
}

double number(const json& v) { return v.is_number() ? v.get<double>() : 0.0; }

// A time of the world as the figures take it: within [0, kMaxControlSeconds],
// whatever a patch of the state left in the group, so that no figure derived
// from it overflows.
double worldTime(const json& v) {
  // NaN would pass through std::clamp unchanged, hence the finite test. Infinity becomes 0 too,
  // not the upper bound.
  const double d = number(v);
  return std::isfinite(d) ? std::clamp(d, 0.0, kMaxControlSeconds) : 0.0;
}

// The object `key` of a group, made when missing.
json& objectIn(RouterState& r, const char* groupName, const char* key) {
  // Indexing by name needs r.groups to be an object or null. Callers of apply have gone through
  // group first, which ensures that.
  json& g = r.groups[groupName];
  if (!g.is_object()) g = json::object();
  json& o = g[key];
  if (!o.is_object()) o = json::object();
  return o;
}

// Drops the fraction, so 68266.7 becomes "68266". The upper bound lies just below the largest long
// long, which keeps the cast defined.
std::string digits(double v) {
  return std::to_string(static_cast<long long>(std::isfinite(v) ? std::clamp(v, 0.0, 9.0e18) : 0.0));
}

// Writes the figures of the world's clock into the router.
void apply(RouterState& r, json& g) {
  const double clock = worldTime(g["clock"]);
  // An end of 0 means the fault has no end. A fault set at clock 100 for 30 seconds has its end at
  // 130, and the first apply at or after that clears it before the figures are worked out, so they
  // already show the recovery.
  double until = number(g["fault_until"]);
  std::string fault = g["fault"].get<std::string>();
  if (fault != "none" && until > 0 && clock >= until) {
    fault = "none";
    g["fault"] = fault;
    g["fault_until"] = 0.0;
  }
  r.online = fault != "offline";
  r.uptime = worldTime(g["base_uptime"]) + clock;

  const bool linkDown = fault == "wan_down" || fault == "cable" || !network_world::wanReachesInternet(r);
  const double down = linkDown ? 0.0 : downloadSpeedAt(clock);
  json& speed = objectIn(r, "devices", "conn_speed");
  speed["all_in_byte_speed"] = digits(down);
  speed["all_out_byte_speed"] = digits(down / 9);
  // The totals grow in a straight line with the clock and do not add up the varying speed: at
  // clock 60 the inbound total is 36,864,000 bytes above its base.
  speed["all_in_byte"] = digits(kBaseInBytes + kBaseSpeed * clock);
  speed["all_out_byte"] = digits(kBaseOutBytes + kBaseSpeed / 9 * clock);

  json link = json::object();
  if (fault == "cable") {
    // The WAN port has no link and there is no wireless uplink either.
    link["WAN1"] = {{"status", "1"}, {"ip", ""}};
  } else if (fault == "wan_down") {
    link["WAN1"] = {{"status", "2"}, {"ip", ""}};
  } else {
    // Up, unless the WAN settings do not reach the Internet.
    link = network_world::wanLink(r);
  }
  // Only "link" is replaced; other entries of the system group stay.
  json& system = r.groups["system"];
  if (!system.is_object()) system = json::object();
  system["link"] = link;
  // The Wi-Fi's day: its off periods, the switch's delay, the guests.
  wifi_schedule::apply(r, clock);
}

}  // namespace

// The steady clock does not jump when the system time is set. Its starting point is arbitrary, so
// only differences between two readings mean anything.
double realNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double downloadSpeedAt(double t) {
  // The two waves together swing by at most 0.85, so without a burst the speed stays between
  // 92,160 and 1,136,640 bytes per second.
  double v = kBaseSpeed * (1 + 0.55 * std::sin(t / 7.0) + 0.3 * std::sin(t / 2.3 + 1.0));
  // A burst of 6 s every 40 s: a download starting and ending.
  const double phase = std::fmod(t, 40.0);
  // Half a sine wave, so the burst rises from zero and falls back to it without a jump. At phase
  // 23 it peaks, adding 1.8 MiB per second.
  if (phase >= 20 && phase < 26) v += 1.8 * 1024 * 1024 * std::sin((phase - 20) / 6.0 * 3.14159265358979);
  return std::max(0.0, v);
}

long long hostCountAt(double t) { return hosts::onlineCountAt(worldTime(t), hosts::kDefaultWorldDevices); }

// Looks without creating or repairing the group, unlike isEnabled, so asking leaves the state
// untouched.
bool isLiving(RouterState& r) {
  if (!r.groups.is_object()) return false;
  auto live = r.groups.find("live");
  if (live == r.groups.end() || !live->is_object()) return false;
  auto enabled = live->find("enabled");
  return enabled != live->end() && enabled->is_boolean() && enabled->get<bool>();
}

double clockOf(RouterState& r) { return worldTime(group(r)["clock"]); }

long long populationOf(RouterState& r) {
  const double d = number(group(r)["devices"]);
  if (!std::isfinite(d)) return 0;
  return static_cast<long long>(std::clamp(d, 0.0, static_cast<double>(hosts::kMaxWorldDevices)));
}

bool setPopulation(RouterState& r, long long devices, std::string* error) {
  if (devices < 0 || devices > hosts::kMaxWorldDevices) {
    if (error) *error = "devices: 0 to " + std::to_string(hosts::kMaxWorldDevices);
    return false;
  }
  group(r)["devices"] = static_cast<double>(devices);
  // The same number while the world is off.
  json& d = r.groups["devices"];
  if (!d.is_object()) d = json::object();
  d["host_count"] = devices;
  return true;
}

void step(RouterState& r, double now) {
  json& g = group(r);
  if (!g["enabled"].get<bool>()) return;
  // Zero means there is no earlier reading, so such a step only notes the time. With 100.0 noted
  // and now at 102.5, the clock moves on by 2.5.
  const double last = number(g["last_real"]);
  if (now > last && last > 0) g["clock"] = std::min(worldTime(g["clock"]) + (now - last), kMaxControlSeconds);
  g["last_real"] = now;
  apply(r, g);
}

// Works while the world is off as well. The real-time mark is left alone, so a later step adds its
// own elapsed time on top.
void advance(RouterState& r, double seconds) {
  json& g = group(r);
  if (seconds > 0) g["clock"] = std::min(worldTime(g["clock"]) + seconds, kMaxControlSeconds);
  apply(r, g);
}

bool isEnabled(RouterState& r) { return group(r)["enabled"].get<bool>(); }

void setEnabled(RouterState& r, bool enabled, double now) {
  json& g = group(r);
  // Must run before "enabled" is overwritten, and only for a clock still at 0. After a base of
  // 1000 and a clock of 500 the router's uptime reads 1500; taking that as the new base would
  // count the 500 twice.
  if (enabled && !g["enabled"].get<bool>() && number(g["clock"]) == 0) g["base_uptime"] = r.uptime;
  g["enabled"] = enabled;
  // Measuring restarts here, so time spent switched off is not added to the clock.
  g["last_real"] = enabled ? now : 0.0;
  if (enabled) apply(r, g);
}

bool setFault(RouterState& r, const std::string& fault, double seconds, std::string* error) {
  if (std::find(std::begin(kFaults), std::end(kFaults), fault) == std::end(kFaults)) {
    if (error) *error = "unknown fault \"" + fault + "\" (none, wan_down, cable, offline)";
    return false;
  }
  json& g = group(r);
  g["fault"] = fault;
  g["fault_until"] = fault != "none" && seconds > 0 ? worldTime(g["clock"]) + seconds : 0.0;
  apply(r, g);
  return true;
}

json describe(RouterState& r) {
  // A copy, so the edits below do not reach the router. The real-time mark is left out of the
  // answer, as it means nothing outside the steady clock.
  json g = group(r);
  g.erase("last_real");
  g["online"] = r.online;
  g["uptime"] = r.uptime;
  g["devices"] = populationOf(r);
  // A living world works out its host count from the clock; otherwise the number stored in the
  // devices group is reported.
  if (isLiving(r)) g["host_count"] = hosts::onlineCountAt(number(g["clock"]), populationOf(r));
  if (r.groups.contains("devices") && r.groups["devices"].is_object()) {
    const json& d = r.groups["devices"];
    if (!isLiving(r) && d.contains("host_count")) g["host_count"] = d["host_count"];
    if (d.contains("conn_speed") && d["conn_speed"].is_object())
      g["download_speed"] = d["conn_speed"].value("all_in_byte_speed", "");
  }
  if (r.groups.contains("system") && r.groups["system"].is_object() && r.groups["system"].contains("link"))
    g["link"] = r.groups["system"]["link"];
  g["wifi"] = wifi_schedule::describe(r, number(g["clock"]));
  return g;
}

std::pair<int, json> control(RouterState& r, const std::string& method, const std::string& body) {
  if (method == "GET") return {200, describe(r)};
  if (method != "POST") return {405, {{"error", "GET or POST"}}};
  // An empty body counts as {}, so such a POST changes nothing and returns the description.
  std::optional<json> parsed = body.empty() ? std::optional<json>(json::object()) : parseJson(body);
  if (!parsed || !parsed->is_object()) return {400, {{"error", "a JSON object {\"enabled\", \"fault\", \"for\", \"advance\", \"devices\", \"time\"} is expected"}}};
  const json& patch = *parsed;
  // Every input is checked before anything changes.
  std::optional<double> forward, lasting;
  std::optional<long long> population;
  if (patch.contains("devices")) {
    const json& n = patch["devices"];
    if (!n.is_number_integer() || n.get<long long>() < 0 || n.get<long long>() > hosts::kMaxWorldDevices)
      return {400, {{"error", "devices: a whole number, 0 to " + std::to_string(hosts::kMaxWorldDevices)}}};
    population = n.get<long long>();
  }
  if (patch.contains("advance")) {
    forward = numberIn(patch["advance"], 0, kMaxControlSeconds);
    // Read without group, which would write defaults before the checks are done. The sum is tested
    // as well: an advance of 2e8 is in range by itself but is refused at a clock of 9e8.
    const json& live = r.groups.is_object() && r.groups.contains("live") ? r.groups["live"] : json();
    const double clock = live.is_object() && live.contains("clock") ? worldTime(live["clock"]) : 0.0;
    if (!forward || clock + *forward > kMaxControlSeconds)
      return {400, {{"error", "advance: seconds, 0 or more, up to a world clock of 1e9 seconds"}}};
  }
  if (patch.contains("for")) {
    lasting = numberIn(patch["for"], 0, kMaxControlSeconds);
    if (!lasting) return {400, {{"error", "for: seconds, 0 to 1e9"}}};
  }
  // -1 stands for no time asked for; a text that fails to parse is refused at once, so it cannot
  // be mistaken for that later.
  int timeOfDay = -1;
  if (patch.contains("time")) {
    timeOfDay = patch["time"].is_string() ? wifi_schedule::parseClockTime(patch["time"].get<std::string>()) : -1;
    if (timeOfDay < 0) return {400, {{"error", "time: \"HH:MM\""}}};
  }
  if (patch.contains("fault")) {
    const json& fault = patch["fault"];
    if (!fault.is_string()) return {400, {{"error", "fault: a text"}}};
    if (std::find(std::begin(kFaults), std::end(kFaults), fault.get<std::string>()) == std::end(kFaults))
      return {400, {{"error", "unknown fault \"" + fault.get<std::string>() + "\" (none, wan_down, cable, offline)"}}};
  }
  if (patch.contains("enabled") && !patch["enabled"].is_boolean()) return {400, {{"error", "enabled: true or false"}}};
  // The order matters. The time of day is tied to the clock before the advance, and the fault
  // comes last so that its duration starts after it: clock 100, advance 50 and for 30 end the
  // fault at 180.
  if (patch.contains("enabled")) setEnabled(r, patch["enabled"].get<bool>(), realNow());
  if (timeOfDay >= 0) wifi_schedule::setTimeOfDay(r, number(group(r)["clock"]), timeOfDay);
  if (population) setPopulation(r, *population, nullptr);
  if (forward) advance(r, *forward);
  if (patch.contains("fault")) {
    double seconds = lasting.value_or(0);
    std::string error;
    if (!setFault(r, patch["fault"].get<std::string>(), seconds, &error)) return {400, {{"error", error}}};
  }
  return {200, describe(r)};
}

}  // namespace velk::sim::live
