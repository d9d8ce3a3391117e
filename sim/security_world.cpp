/*
 * Keeps one router's attack counters, children's time limits and family watch moving with the
 * world clock. `step` runs the three parts in turn over one JSON object, which `worldOf` fills in
 * before any part reads it. `packets` works from the clock left by the previous step, so `step`
 * stores the new clock last. What the parts work out is written into the router's own device,
 * interception and family data, while family events wait in a queue until `takeFamilyWatchPushes`
 * empties it.
 */
#include "sim/security_world.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <set>

#include "sim/host_population.h"
#include "sim/live_world.h"
#include "sim/routes.h"
#include "sim/wifi_schedule.h"

namespace velk::sim {
namespace security_world {
namespace {

constexpr double kPacketsPerSecond = 180;        // incoming WAN packets of an ordinary home
constexpr double kAttackPacketsPerSecond = 9000;  // while an attack floods the WAN
constexpr double kBlockedPerSecond = 0.05;        // pages the interception stops on a quiet day
constexpr double kAttackBlockedPerSecond = 40;
constexpr double kDay = 86400;

double number(const json& v) { return v.is_number() ? v.get<double>() : 0.0; }

// Missing keys and keys of the wrong type are replaced on each call, so the other functions can
// use `get<bool>()` and iterate the lists without a type error. Values already of the right type
// are kept.
json& worldOf(RouterState& r) {
  json& g = securityGroup(r);
  json& w = g["world"];
  if (!w.is_object()) w = json::object();
  // The three bases are set together from one reading of the time, so they describe the same
  // moment. Only `day_base` is tested.
  if (!w.contains("day_base") || !w["day_base"].is_number()) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    w["day_base"] = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    // `tm_wday` counts from Sunday as 0; the shift makes Monday 0, so Sunday becomes (0 + 6) % 7 =
    // 6.
    w["week_day"] = (local.tm_wday + 6) % 7;
    w["epoch_base"] = static_cast<double>(now);
  }
  for (const char* k : {"attack_until", "packets", "blocked", "last_clock"})
    if (!w.contains(k) || !w[k].is_number()) w[k] = 0.0;
  if (!w.contains("attack") || !w["attack"].is_boolean()) w["attack"] = false;
  if (!w.contains("cut_off") || !w["cut_off"].is_object()) w["cut_off"] = json::object();
  if (!w.contains("online") || !w["online"].is_array()) w["online"] = json::array();
  if (!w.contains("pushes") || !w["pushes"].is_array()) w["pushes"] = json::array();
  return w;
}

// The fraction is cut off, so 21.9 gives "21". The upper bound stays below the largest `long
// long`, which keeps the cast defined, and an infinity or NaN gives "0".
std::string digits(double v) {
  return std::to_string(static_cast<long long>(std::isfinite(v) ? std::clamp(v, 0.0, 9.0e18) : 0.0));
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The hosts on line now, by their MACs in upper case: where each is found
// (its index in the population). The hosts themselves are built only for those
// the watch needs (`hostAt`): a step runs on every move of the clock.
std::map<std::string, long long> hostsOnLine(RouterState& r, double clock) {
  // An index within the device list takes the MAC written there, and one past its end takes the
  // generated MAC. If two hosts share a MAC, the later index stays. In a world that is not living,
  // the whole population counts as on line.
  std::map<std::string, long long> out;
  const bool living = live::isLiving(r);
  if (!living && (!r.groups.contains("devices") || !r.groups["devices"].is_object())) return out;
  const json empty = json::array(), none = json::object();
  const json& d = r.groups.contains("devices") && r.groups["devices"].is_object() ? r.groups["devices"] : none;
  const json& list = d.contains("hosts") && d["hosts"].is_array() ? d["hosts"] : empty;
  const long long population = living ? live::populationOf(r)
                                      : std::clamp(intOf(d.value("host_count", json(0))), 0LL, 60000LL);
  auto add = [&](long long i) {
    out.insert_or_assign(upper(i < static_cast<long long>(list.size()) ? textAt(list[static_cast<std::size_t>(i)], "mac")
                                                              : hosts::macOf(i)),
                i);
  };
  if (living) {
    for (long long i : hosts::onlineAt(clock, population)) add(i);
  } else {
    for (long long i = 0; i < population; ++i) add(i);
  }
  return out;
}

// The host at an index of the population, as the device list gives it.
json hostAt(RouterState& r, long long i) {
  if (!r.groups.contains("devices")) return hosts::generated(i);
  const json& d = r.groups["devices"];
  if (d.is_object() && d.contains("hosts") && d["hosts"].is_array() && i < static_cast<long long>(d["hosts"].size()))
    return d["hosts"][static_cast<std::size_t>(i)];
  return hosts::generated(i);
}

// Returns minutes after midnight, or -1 unless the text is four digits naming a real time: "2130"
// gives 1290, "2400" gives -1.
int minutesOf(const std::string& hhmm) {
  if (hhmm.size() != 4 || !std::all_of(hhmm.begin(), hhmm.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return -1;
  const int h = (hhmm[0] - '0') * 10 + (hhmm[1] - '0');
  const int m = (hhmm[2] - '0') * 10 + (hhmm[3] - '0');
  return h < 24 && m < 60 ? h * 60 + m : -1;
}

void packets(RouterState& r, json& w, double clock) {
  // A clock that went back gives a step of zero length, so the counts never fall.
  const double last = std::min(number(w["last_clock"]), clock);
  double dt = clock - last;
  double packets = number(w["packets"]), blocked = number(w["blocked"]);
  const double until = number(w["attack_until"]);
  // The part of the step that lies within the attack.
  double attacked = 0;
  if (w["attack"].get<bool>()) {
    // An end of 0 means the attack has no set end and fills the step. With a last clock of 10, an
    // end at 15 and a clock of 20, `attacked` is 5, so 180 * 10 + 9000 * 5 = 46800 packets are
    // added.
    const double end = until > 0 ? std::min(until, clock) : clock;
    attacked = std::max(0.0, end - last);
    if (until > 0 && clock >= until) w["attack"] = false;
  }
  packets += kPacketsPerSecond * dt + kAttackPacketsPerSecond * attacked;
  blocked += kBlockedPerSecond * dt + kAttackBlockedPerSecond * attacked;
  // The running counts keep their fractions and only the displayed text is cut. A one-second step
  // adds just 0.05 blocked pages, which would be lost if the text were the store.
  w["packets"] = packets;
  w["blocked"] = blocked;

  json& speed = r.groups["devices"]["conn_speed"];
  if (!speed.is_object()) speed = json::object();
  const double inPackets = 8.0e6 + packets;
  speed["all_in_pkt"] = digits(inPackets);
  // The flag was cleared above if the attack ended within this step, so the speed shown is already
  // the ordinary one.
  speed["all_in_pkt_speed"] = digits(kPacketsPerSecond + (w["attack"].get<bool>() ? kAttackPacketsPerSecond : 0));
  json& intercept = securityGroup(r)["intercept"];
  intercept["http_trojan"] = digits(21 + blocked);
  intercept["today_http_trojan"] = digits(3 + blocked);
}

void childrenLimits(RouterState& r, json& w, double clock) {
  const double day = dayTime(r, clock);
  // Whole days passed since the base move the week day on. From Sunday (6) at 23:00, two hours
  // later is (82800 + 7200) / 86400, floored to 1, and (6 + 1) % 7 gives Monday.
  const int weekDay = static_cast<int>((intOf(w["week_day"]) + static_cast<long long>(
      std::floor((number(w["day_base"]) + clock) / kDay))) % 7);
  std::set<std::string> blocked;
  // One blocking entry is enough to cut a device off, whatever its other entries say.
  for (const auto& e : securityGroup(r)["children"])
    if (blocks(e, day, weekDay)) blocked.insert(upper(textAt(e, "mac")));
  if (!r.groups.contains("devices") || !r.groups["devices"].is_object()) return;
  json& hosts = r.groups["devices"]["hosts"];
  if (!hosts.is_array()) return;
  json& cut = w["cut_off"];
  for (auto& h : hosts) {
    const std::string mac = upper(textAt(h, "mac"));
    const bool isCut = cut.contains(mac);
    // The speeds are saved only on the change to blocked. Saving them again on a later step would
    // store the zeros and lose the real values.
    if (blocked.count(mac) && !isCut) {
      cut[mac] = {{"up_speed", h.value("up_speed", json("0"))}, {"down_speed", h.value("down_speed", json("0"))}};
      h["up_speed"] = "0";
      h["down_speed"] = "0";
      h["internet_blocked"] = "1";
    } else if (!blocked.count(mac) && isCut) {
      h["up_speed"] = cut[mac]["up_speed"];
      h["down_speed"] = cut[mac]["down_speed"];
      h.erase("internet_blocked");
      cut.erase(mac);
    }
  }
}

void familyWatch(RouterState& r, json& w, double clock) {
  json& family = securityGroup(r)["family"];
  if (!family.is_array()) return;
  // A copy of the last step's list, compared below with who is on line now.
  std::set<std::string> before;
  for (const auto& m : w["online"]) before.insert(m.is_string() ? m.get<std::string>() : std::string());
  const std::map<std::string, long long> onLine = hostsOnLine(r, clock);
  const std::string when = digits(number(w["epoch_base"]) + clock);
  json now = json::array();
  for (auto& member : family) {
    const std::string mac = upper(textAt(member, "mac"));
    if (onLine.count(mac)) now.push_back(mac);
  }
  // The first step only learns who is on line.
  const bool first = !w.contains("watching");
  w["watching"] = true;
  for (auto& member : family) {
    if (first) break;
    const std::string mac = upper(textAt(member, "mac"));
    const bool on = onLine.count(mac) > 0;
    // Only a change is reported. A member added after the first step whose device is already on
    // line is missing from `before`, so it counts as coming on line.
    if (on == (before.count(mac) > 0)) continue;
    member["last_action_type"] = on ? "1" : "0";
    member["last_time"] = when;
    if (on) {
      const json host = hostAt(r, onLine.at(mac));
      // Empty names are filled from the host before the push is built, so the push carries them
      // too. Names already set are left alone.
      if (textAt(member, "name").empty()) member["name"] = textAt(host, "name");
      if (textAt(member, "dev_label").empty()) member["dev_label"] = textAt(host, "device_label");
    }
    w["pushes"].push_back({{"zavo",
                            {{"type", 15},
                             {"rid", r.rid},
                             {"mac", r.bssid},
                             {"ssid", r.ssid},
                             {"data",
                              {{"endmac", textAt(member, "mac")},
                               {"name", textAt(member, "name")},
                               {"alias", textAt(member, "alias")},
                               {"dev_label", textAt(member, "dev_label")},
                               {"action_type", on ? 1 : 0},
                               {"time", when},
                               {"ssid", r.ssid}}}}}});
  }
  // At most a day's worth of untaken pushes is kept.
  json& pushes = w["pushes"];
  // The oldest go first: with 203 waiting, the first 3 are dropped.
  if (pushes.size() > 200) pushes.erase(pushes.begin(), pushes.begin() + static_cast<long>(pushes.size() - 200));
  w["online"] = now;
}

}  // namespace

double dayTime(RouterState& r, double clock) { return wifi_schedule::timeOfDay(r, clock); }

bool blocks(const json& entry, double seconds, int weekDay) {
  static const char* const kDays[] = {"MON", "TUS", "WED", "THU", "FRI", "SAT", "SUN"};
  const std::string period = textAt(entry, "period");
  // The range is checked before the week day indexes the table. The day's code may stand anywhere
  // in the period text.
  if (weekDay < 0 || weekDay > 6 || period.find(kDays[weekDay]) == std::string::npos) return false;
  const int start = minutesOf(textAt(entry, "start_time")), end = minutesOf(textAt(entry, "end_time"));
  if (start < 0 || end < 0 || start == end) return false;
  const double minute = seconds / 60.0;
  // From 2200 to 0600 the bounds are 1320 and 360, so minutes 1400 and 100 are inside and 700 is
  // not.
  return start < end ? minute >= start && minute < end : minute >= start || minute < end;
}

void step(RouterState& r, double clock) {
  json& w = worldOf(r);
  packets(r, w, clock);
  childrenLimits(r, w, clock);
  familyWatch(r, w, clock);
  w["last_clock"] = clock;
}

// The duration counts from the last step's clock: 30 seconds set at clock 100 end at 130. Zero
// leaves no end, and a negative value clears the flag.
void setAttack(RouterState& r, double seconds) {
  json& w = worldOf(r);
  const double clock = number(w["last_clock"]);
  w["attack"] = seconds >= 0;
  w["attack_until"] = seconds > 0 ? clock + seconds : 0.0;
}

// The flag is cleared by a step that reaches the end or by `setAttack`, so it stays true until one
// of them runs.
bool underAttack(RouterState& r) { return worldOf(r)["attack"].get<bool>(); }

// The queue is copied out and then emptied, so each push is handed over once.
std::vector<json> takeFamilyWatchPushes(RouterState& r) {
  json& w = worldOf(r);
  std::vector<json> out(w["pushes"].begin(), w["pushes"].end());
  w["pushes"] = json::array();
  return out;
}

}  // namespace security_world
}  // namespace velk::sim
