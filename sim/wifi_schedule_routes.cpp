// Router commands of the Wi-Fi over the day: the guest access point and its
// clients, the indicator lights' schedule, the Wi-Fi schedule plug-in and the
// Wi-Fi switch; and the world step that moves the radio, the guests and the
// guest network along the clock (see wifi_schedule.h).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <optional>

#include "sim/identification_service.h"
#include "sim/routes.h"
#include "sim/wire.h"
#include "sim/wifi_schedule.h"

namespace velk::sim {

namespace wifi_schedule_routes {
namespace {

constexpr double kDay = 86400;

json schedule(std::initializer_list<std::pair<const char*, json>> flags) {
  json s = {{"timer_day", "7 1 2 3 4 5 6"}, {"start_hour", "23"}, {"start_minute", "00"},
            {"end_hour", "07"},             {"end_minute", "00"}};
  for (const auto& [k, v] : flags) s[k] = v;
  return s;
}

json visitor(const char* mac, const char* name, int mode, const char* tx, const char* rx, int arrive, int leave) {
  return {{"mac", mac}, {"host_name", name}, {"mode", mode}, {"tx_rate", tx},
          {"rx_rate", rx}, {"arrive", arrive}, {"leave", leave}};
}

const json& defaults() {
  static const json d = {
      {"guest",
       {{"enable", 1},
        {"ssid", "Sim-Guest"},
        {"broadcast_ssid", 0},
        {"host_isolation", 1},
        {"auth", 1},
        {"wpa_key", "guest1234"},
        {"auto_close_enable", 0}}},
      // Who joins the guest network, by seconds after it opened ("leave" 0: stays).
      // The first two are known to the identification service; the third is not
      // and reports no name; the fourth is known by its maker only.
      {"visitors", json::array({visitor("3C:22:FB:0A:00:04", "android-7a41", 2, "144", "130", 0, 200),
                                visitor("3C:22:FB:0A:00:05", "iPad", 2, "300", "270", 15, 240),
                                visitor("AA:BB:CC:00:00:03", "", 1, "65", "58", 40, 100),
                                visitor(kMakerOnlyGuestMac, "android-9c20", 2, "72", "65", 45, 260)})},
      {"led", schedule({{"enable", 1}, {"timer_enable", 0}})},
      {"apTimer", schedule({{"timer_enable", 0}, {"ntp_time_ok", 1}})},
      {"radio", true},
      {"switch_at", -1.0},       // world clock at which the radio follows a switch by hand; -1: none
      {"day_start", -1.0},       // the router's seconds of the day at world clock 0; -1: not set yet
      {"weekday_start", 1},      // 1 Monday ... 7 Sunday: the day holding world clock 0
      {"last_clock", -1.0},      // the clock of the last step
      {"seen", json::object()},  // the off periods as last applied, by source
      {"radio_by_timer", false}, // the radio is off because a period began
      {"guest_opened_at", -1.0},
      {"guest_idle_since", -1.0},
  };
  return d;
}

// A time of the state as the schedule takes it: finite, within the world's
// range (-1 stays the mark of "none"), whatever a patch left there, so that
// no day or weekday derived from it overflows.
double bounded(double d) { return std::isfinite(d) ? std::clamp(d, -1.0, kMaxControlSeconds) : 0.0; }
double number(const json& v) { return v.is_number() ? bounded(v.get<double>()) : 0; }

const json& at(const json& obj, const char* key) {
  static const json kNull;
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

double worldClock(const RouterState& r) { return number(at(at(r.groups, "live"), "clock")); }

double dayMod(double seconds) { return std::fmod(std::fmod(seconds, kDay) + kDay, kDay); }

json& group(RouterState& r, double clock) {
  clock = std::max(0.0, bounded(clock));
  json& g = groupState(r, "wifi_schedule", defaults());
  if (number(g["day_start"]) < 0) {
    // The router's day starts at the machine's local time.
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    const double sod = t.tm_hour * 3600.0 + t.tm_min * 60.0 + t.tm_sec;
    const double start = dayMod(sod - clock);
    const long long daysIn = static_cast<long long>(std::floor((start + clock) / kDay));
    const int today = t.tm_wday == 0 ? 7 : t.tm_wday;
    g["day_start"] = start;
    g["weekday_start"] = static_cast<int>(((today - 1 - daysIn) % 7 + 7) % 7 + 1);
  }
  return g;
}

json& group(RouterState& r) { return group(r, worldClock(r)); }

bool digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char ch) { return std::isdigit(ch) != 0; });
}

// ---- the radio ------------------------------------------------------------------

bool configOn(const RouterState& r) { return intOf(json(r.wireEnable)) != 0; }

// The Wi-Fi settings of both bands.
void setWifi(RouterState& r, bool on) {
  // One character assigned: g++ 12 at -O3 misreads a text assigned here (-Wrestrict).
  r.wireEnable.assign(1, on ? '1' : '0');
  if (!r.groups.is_object()) return;
  auto wifi = r.groups.find("wifi");
  if (wifi == r.groups.end() || !wifi->is_object()) return;
  auto bands = wifi->find("bands");
  if (bands == wifi->end() || !bands->is_object()) return;
  auto band5 = bands->find("5G");
  if (band5 != bands->end() && band5->is_object()) (*band5)["enable"] = on ? "1" : "0";
}

// ---- off periods ------------------------------------------------------------------

struct Period {
  bool enabled = false;
  std::string days;
  int off = 0;  // seconds of the day
  int on = 0;
  std::string signature() const {
    return std::to_string(enabled) + "|" + days + "|" + std::to_string(off) + "|" + std::to_string(on);
  }
};

int secondsOf(const json& hour, const json& minute) {
  return static_cast<int>(dayMod(intOf(hour) * 3600.0 + intOf(minute) * 60.0));
}

Period periodOf(const json& s, const char* flag) {
  Period p;
  p.enabled = intOf(at(s, flag)) != 0;
  p.days = textOf(at(s, "timer_day"));
  p.off = secondsOf(at(s, "start_hour"), at(s, "start_minute"));
  p.on = secondsOf(at(s, "end_hour"), at(s, "end_minute"));
  return p;
}

// The wireless base record's schedule (kept with the main band's settings).
Period basePeriod(const RouterState& r) {
  return periodOf(at(at(at(r.groups, "wifi"), "bands"), "24G"), "timer_enable");
}

bool listed(const std::string& days, int weekday) {
  const char want = static_cast<char>('0' + weekday);
  for (std::size_t i = 0; i < days.size(); ++i) {
    const bool alone = (i == 0 || days[i - 1] == ' ') && (i + 1 == days.size() || days[i + 1] == ' ');
    if (days[i] == want && alone) return true;
  }
  return false;
}

struct Clock {
  double dayStart;
  int weekdayStart;
  int tod(double c) const { return static_cast<int>(dayMod(dayStart + c)); }
  int weekday(double c) const {
    const long long days = static_cast<long long>(std::floor((dayStart + c) / kDay));
    return static_cast<int>(((weekdayStart - 1 + days) % 7 + 7) % 7 + 1);
  }
  int dayBefore(int weekday) const { return weekday == 1 ? 7 : weekday - 1; }
};

Clock clockOf(json& g) {
  const auto weekday = std::clamp<long long>(intOf(g["weekday_start"]), 1, 7);
  return {dayMod(number(g["day_start"])), static_cast<int>(weekday)};
}

// Whether the instant lies in the period that began on a listed day.
bool inPeriod(const Period& p, const Clock& k, double c) {
  if (!p.enabled || p.off == p.on) return false;
  const int tod = k.tod(c);
  const int today = k.weekday(c);
  if (p.off < p.on) return tod >= p.off && tod < p.on && listed(p.days, today);
  if (tod >= p.off) return listed(p.days, today);
  if (tod < p.on) return listed(p.days, k.dayBefore(today));
  return false;
}

// The last start or end of the period in (from, to]: +1 it began, -1 it
// ended, 0 neither.
int lastEdge(const Period& p, const Clock& k, double from, double to) {
  if (!p.enabled || p.off == p.on || !(to > from)) return 0;
  double bestTime = from;
  int best = 0;
  for (int edge : {1, -1}) {
    const int boundary = edge == 1 ? p.off : p.on;
    const double when = to - dayMod(k.tod(to) - boundary);
    if (when <= from || when < bestTime) continue;
    // An end belongs to the period that began the same day, or the day before across midnight.
    int day = k.weekday(when);
    if (edge == -1 && p.off > p.on) day = k.dayBefore(day);
    if (!listed(p.days, day)) continue;
    bestTime = when;
    best = edge;
  }
  return best;
}

void turnWifi(RouterState& r, json& g, bool on, bool byTimer) {
  setWifi(r, on);
  g["radio"] = on;
  g["switch_at"] = -1.0;
  g["radio_by_timer"] = !on && byTimer;
}

void applyPeriod(RouterState& r, json& g, const char* source, const Period& p, double prev, double clock) {
  const Clock k = clockOf(g);
  json& seen = g["seen"];
  if (!seen.is_object()) seen = json::object();
  const std::string signature = p.signature();
  if (textOf(at(seen, source)) != signature) {
    // A period just written: enabling it inside the period turns the Wi-Fi
    // off at once; ending or moving it ends an off time it had begun.
    seen[source] = signature;
    if (inPeriod(p, k, clock)) {
      if (configOn(r)) turnWifi(r, g, false, true);
    } else if (g["radio_by_timer"].is_boolean() && g["radio_by_timer"].get<bool>()) {
      turnWifi(r, g, true, false);
    }
    return;
  }
  if (prev < 0) return;
  const int edge = lastEdge(p, k, prev, clock);
  if (edge == 1) turnWifi(r, g, false, true);
  if (edge == -1) turnWifi(r, g, true, false);
}

std::vector<json> visitorsAt(json& g, double sinceOpened) {
  std::vector<json> present;
  const json& all = g["visitors"];
  if (!all.is_array()) return present;
  for (const auto& v : all) {
    const double arrive = number(at(v, "arrive"));
    const double leave = number(at(v, "leave"));
    if (sinceOpened < arrive || (leave > 0 && sinceOpened >= leave)) continue;
    present.push_back({{"mac", textOf(at(v, "mac"))},
                       {"mode", intOf(at(v, "mode"))},
                       {"tx_rate", textOf(at(v, "tx_rate"))},
                       {"rx_rate", textOf(at(v, "rx_rate"))},
                       {"elapsed", std::to_string(static_cast<long long>(sinceOpened - arrive))},
                       {"host_name", textOf(at(v, "host_name"))}});
  }
  return present;
}

bool guestOpen(const json& guest) { return intOf(at(guest, "enable")) == 1 && intOf(at(guest, "broadcast_ssid")) == 1; }

// ---- handlers ------------------------------------------------------------------------

// A key handed out: index of a fresh random key followed by the ciphertext.
std::string seal(const PeerContext& peer, RouterState& r, const std::string& plain) {
  if (plain.empty()) return {};
  const std::string indexAndKey = issueRandKey(r);
  return indexAndKey.substr(0, 32) + peer.cipher.encrypt(plain, indexAndKey.substr(32));
}

// A key received encrypted with a random key; "" stays "".
std::optional<std::string> unseal(const PeerContext& peer, const std::string& value) {
  if (value.empty()) return std::string();
  return decryptRandKeyValue(peer, value);
}

json bad(RouterCtx& c, std::string msg) { return cgiErr(c.config().routerCodes.badParameter, std::move(msg)); }

// A schedule in force must name days 1 to 7 separated by single blanks and
// two-digit hours and minutes.
bool validSchedule(const RouterCtx& c) {
  if (intOf(json(c.param("timer_enable"))) == 0) return true;
  const std::string days = c.param("timer_day");
  if (days.empty() || days.size() % 2 == 0) return false;
  for (std::size_t i = 0; i < days.size(); ++i) {
    if (i % 2 == 0 ? (days[i] < '1' || days[i] > '7') : days[i] != ' ') return false;
  }
  auto twoDigits = [&](const char* key, int max) {
    const std::string v = c.param(key);
    return v.size() == 2 && digits(v) && std::stoi(v) <= max;
  };
  return twoDigits("start_hour", 23) && twoDigits("start_minute", 59) && twoDigits("end_hour", 23) &&
         twoDigits("end_minute", 59);
}

constexpr const char* kScheduleTexts[] = {"timer_day", "start_hour", "start_minute", "end_hour", "end_minute"};

void storeSchedule(RouterCtx& c, json& into, std::initializer_list<const char*> flags) {
  for (const char* f : flags) into[f] = intOf(json(c.param(f)));
  for (const char* t : kScheduleTexts) into[t] = c.param(t);
}

constexpr const char* kGuestIntegers[] = {"enable", "broadcast_ssid", "host_isolation", "auth", "auto_close_enable"};

json guestBase(RouterCtx& c) {
  json& g = group(c.router());
  json& guest = g["guest"];
  const std::string action = c.param("action");
  if (action == "get") {
    json reply = json::object();
    for (const char* k : kGuestIntegers) reply[k] = intOf(at(guest, k));
    reply["ssid"] = textOf(at(guest, "ssid"));
    reply["wpa_key"] = seal(c.peer, c.router(), textOf(at(guest, "wpa_key")));
    return cgiOk(reply);
  }
  if (action != "set") return bad(c, "unknown action");
  for (const char* k : kGuestIntegers) {
    if (!digits(c.param(k))) return bad(c, std::string("bad ") + k);
  }
  auto key = unseal(c.peer, c.param("wpa_key"));
  if (!key) return cgiErr(c.config().routerCodes.decryptFailed, "decrypt failed");
  const bool open = intOf(json(c.param("auth"))) == 0;
  // A protected network keeps its key when none is sent; an open one has none.
  if (!open && key->empty() && textOf(at(guest, "wpa_key")).empty()) return bad(c, "key required");
  const bool wasOpen = guestOpen(guest);
  for (const char* k : kGuestIntegers) guest[k] = intOf(json(c.param(k)));
  if (!c.param("ssid").empty()) guest["ssid"] = c.param("ssid");
  if (open) {
    guest["wpa_key"] = "";
  } else if (!key->empty()) {
    guest["wpa_key"] = *key;
  }
  // The visitors come from the opening on.
  if (!guestOpen(guest)) {
    g["guest_opened_at"] = -1.0;
  } else if (!wasOpen) {
    g["guest_opened_at"] = worldClock(c.router());
  }
  g["guest_idle_since"] = -1.0;
  return cgiOk();
}

// A bare array of the guest clients; none while the guest network is stopped.
json guestClients(RouterCtx& c) {
  json& g = group(c.router());
  if (!guestOpen(g["guest"])) return json::array();
  const double clock = worldClock(c.router());
  if (number(g["guest_opened_at"]) < 0) g["guest_opened_at"] = clock;
  json list = json::array();
  for (auto& v : visitorsAt(g, clock - number(g["guest_opened_at"]))) list.push_back(std::move(v));
  return list;
}

json ledGet(RouterCtx& c) {
  json& g = group(c.router());
  json reply = g["led"];
  const Period dark = periodOf(reply, "timer_enable");
  const bool scheduled = intOf(at(reply, "enable")) != 0;
  reply["status"] = scheduled && inPeriod(dark, clockOf(g), worldClock(c.router())) ? 0 : 1;
  return cgiOk(reply);
}

json ledSet(RouterCtx& c) {
  if (!digits(c.param("enable")) || !digits(c.param("timer_enable"))) return bad(c, "bad switch");
  if (!validSchedule(c)) return bad(c, "bad schedule");
  storeSchedule(c, group(c.router())["led"], {"enable", "timer_enable"});
  return cgiOk();
}

json apTimer(RouterCtx& c) {
  json& g = group(c.router());
  json& timer = g["apTimer"];
  const std::string action = c.param("action");
  if (action == "get") return cgiOk(timer);
  if (action != "set") return bad(c, "unknown action");
  if (!digits(c.param("timer_enable"))) return bad(c, "bad timer_enable");
  if (!validSchedule(c)) return bad(c, "bad schedule");
  storeSchedule(c, timer, {"timer_enable"});
  return cgiOk();
}

// The switch of the whole Wi-Fi (both bands): the settings change at once,
// the radio follows after kSwitchDelaySeconds.
json wifiSwitch(RouterCtx& c) {
  const std::string sw = c.param("switch");
  if (c.param("apidx") != "0") return orbErr(c.config().routerCodes.badParameter, "unknown apidx");
  if (sw != "0" && sw != "1") return orbErr(c.config().routerCodes.badParameter, "bad switch");
  json& g = group(c.router());
  setWifi(c.router(), sw == "1");
  g["switch_at"] = worldClock(c.router()) + wifi_schedule::kSwitchDelaySeconds;
  g["radio_by_timer"] = false;
  return orbOk(json::object());
}

const RouterRoute kRouterRoutes[] = {
    {"/app/igd_ap/webs/wireless_ap_base.cgi", Auth::Session, Envelope::Cgi, guestBase},
    {"/app/igd_ap/webs/wireless_connect_list_show.cgi", Auth::Session, Envelope::Cgi, guestClients},
    {"/app/universal_app/webs/led_ctrl_get.cgi", Auth::Session, Envelope::Cgi, ledGet},
    {"/app/universal_app/webs/led_ctrl_set.cgi", Auth::Session, Envelope::Cgi, ledSet},
    {"/app/new_ap_timer/webs/ap_timer.cgi", Auth::Session, Envelope::Cgi, apTimer},
    {"/webOrb/wifiswitch.cgi", Auth::Session, Envelope::Orb, wifiSwitch},
};

// The guest settings path: a "wpa_key" sent through it comes encrypted with the
// router's device id as well, which the cloud's relay takes off.
json guestThroughCloud(CloudCtx& c) {
  Form inner = c.form;
  for (const char* k : {"rid", "qt"}) inner.erase(k);
  if (auto it = inner.find("wpa_key"); it != inner.end() && !it->second.empty()) {
    auto plain = c.peer.cipher.decrypt(it->second, c.peer.router.deviceId);
    if (!plain) return cloudOk(cgiErr(c.peer.config.routerCodes.decryptFailed, "decrypt failed"));
    it->second = *plain;
  }
  auto reply = c.relay("/app/igd_ap/webs/wireless_ap_base.cgi", inner);
  if (!reply) return cloudErr(c.peer.config.cloudCodes.notSupported, "cgi not supported");
  return cloudOk(*reply);
}

const CloudRoute kCloudRoutes[] = {
    {"device/ugetapbase", CloudScope::Router, "", guestThroughCloud},
    {"device/usetapbase", CloudScope::Router, "/app/igd_ap/webs/wireless_ap_base.cgi", nullptr},
    {"device/ugetconnectlist", CloudScope::Router, "/app/igd_ap/webs/wireless_connect_list_show.cgi", nullptr},
    {"device/ugetledctrl", CloudScope::Router, "/app/universal_app/webs/led_ctrl_get.cgi", nullptr},
    {"device/usetledctrl", CloudScope::Router, "/app/universal_app/webs/led_ctrl_set.cgi", nullptr},
    {"wifi/wifiswitch", CloudScope::Router, "/webOrb/wifiswitch.cgi", nullptr},
};

}  // namespace

void apply(RouterState& r, double clock) {
  clock = std::max(0.0, bounded(clock));
  json& g = group(r, clock);
  const double prev = number(g["last_clock"]);
  applyPeriod(r, g, "base", basePeriod(r), prev, clock);
  applyPeriod(r, g, "apTimer", periodOf(g["apTimer"], "timer_enable"), prev, clock);
  // The radio follows the settings, after the delay of a switch by hand.
  const double switchAt = number(g["switch_at"]);
  if (switchAt < 0 || clock >= switchAt) {
    g["radio"] = configOn(r);
    g["switch_at"] = -1.0;
  }
  if (configOn(r)) g["radio_by_timer"] = false;
  // An open guest network that nobody uses closes itself when asked to.
  json& guest = g["guest"];
  if (!guestOpen(guest)) {
    g["guest_opened_at"] = -1.0;
    g["guest_idle_since"] = -1.0;
  } else {
    if (number(g["guest_opened_at"]) < 0) g["guest_opened_at"] = clock;
    const bool used = !visitorsAt(g, clock - number(g["guest_opened_at"])).empty();
    if (intOf(at(guest, "auto_close_enable")) != 1 || used) {
      g["guest_idle_since"] = -1.0;
    } else if (number(g["guest_idle_since"]) < 0) {
      g["guest_idle_since"] = clock;
    } else if (clock - number(g["guest_idle_since"]) >= wifi_schedule::kGuestIdleCloseSeconds) {
      guest["broadcast_ssid"] = 0;
      g["guest_opened_at"] = -1.0;
      g["guest_idle_since"] = -1.0;
    }
  }
  g["last_clock"] = clock;
}

bool radioOn(const RouterState& r) {
  const json& radio = at(at(r.groups, "wifi_schedule"), "radio");
  return radio.is_boolean() ? radio.get<bool>() : true;
}

int timeOfDay(RouterState& r, double clock) {
  clock = std::max(0.0, bounded(clock));
  return clockOf(group(r, clock)).tod(clock);
}

void setTimeOfDay(RouterState& r, double clock, int secondsOfDay) {
  clock = std::max(0.0, bounded(clock));
  json& g = group(r, clock);
  const Clock before = clockOf(g);
  const int today = before.weekday(clock);
  const double start = dayMod(secondsOfDay - clock);
  const long long daysIn = static_cast<long long>(std::floor((start + clock) / kDay));
  g["day_start"] = start;
  g["weekday_start"] = static_cast<int>(((today - 1 - daysIn) % 7 + 7) % 7 + 1);
  g["last_clock"] = clock;
}

json describe(RouterState& r, double clock) {
  clock = std::max(0.0, bounded(clock));
  json& g = group(r, clock);
  const int tod = clockOf(g).tod(clock);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", tod / 3600, tod / 60 % 60, tod % 60);
  const bool open = guestOpen(g["guest"]);
  const double opened = number(g["guest_opened_at"]);
  return {{"time", text},
          {"weekday", clockOf(g).weekday(clock)},
          {"wifi", radioOn(r) ? "on" : "off"},
          {"guest_network", open ? "open" : "closed"},
          {"guests", open ? visitorsAt(g, clock - std::max(0.0, opened)).size() : 0}};
}

}  // namespace wifi_schedule_routes

namespace wifi_schedule {
void apply(RouterState& router, double clock) { wifi_schedule_routes::apply(router, clock); }
bool radioOn(const RouterState& router) { return wifi_schedule_routes::radioOn(router); }
int timeOfDay(RouterState& router, double clock) { return wifi_schedule_routes::timeOfDay(router, clock); }
void setTimeOfDay(RouterState& router, double clock, int secondsOfDay) {
  wifi_schedule_routes::setTimeOfDay(router, clock, secondsOfDay);
}
json describe(RouterState& router, double clock) { return wifi_schedule_routes::describe(router, clock); }
int parseClockTime(const std::string& text) {
  int h = 0, m = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d:%d%c", &h, &m, &tail) != 2 || h < 0 || h > 23 || m < 0 || m > 59) return -1;
  return h * 3600 + m * 60;
}
}  // namespace wifi_schedule

std::span<const RouterRoute> wifiScheduleRouterRoutes() { return wifi_schedule_routes::kRouterRoutes; }
std::span<const CloudRoute> wifiScheduleCloudRoutes() { return wifi_schedule_routes::kCloudRoutes; }

}  // namespace velk::sim
