// Router commands of the Wi-Fi settings: the wireless base and security
// settings of each band, both bands' names, passwords and radios, channels and
// the best-channel survey, the radio power and the MAC filter. The guest
// access point, the lights, the schedule plug-in and the Wi-Fi switch are
// sim/wifi_schedule_routes.cpp's.
//
// The 2.4 GHz band is the router's main Wi-Fi: its name, key, radio, security
// mode and WEP key are the router's own fields (the first setup writes them
// too) and its MAC is the router's BSSID. Everything else lives in
// router.groups["wifi"]. A write of names, keys or channels restarts the
// radio (sim/wifi_air.h); the channels are rated from the networks the router
// hears. Keys are kept in clear and handed out encrypted with
// a fresh random key; keys written must come encrypted with one. An empty name
// or key in a write leaves the one in force.
#include <algorithm>
#include <cctype>
#include <optional>

#include "sim/routes.h"
#include "sim/wifi_air.h"

namespace velk::sim {

namespace wifi_routes {
namespace {

// ---- state -----------------------------------------------------------------

json bandDefaults(const char* channel, const char* mode, const char* band) {
  return {{"channel", channel},        {"channel_num", "0"},       {"radio_criterion", "0"},
          {"network_mode", mode},      {"network_type", "0"},      {"channel_width", "1"},
          {"br_enable", "0"},          {"region", "CN"},           {"repeater_SSID", ""},
          {"channel_band", band},      {"waln_partition", "0"},    {"SSID_broadcast", "1"},
          {"noise", "-92"},            {"timer_enable", "0"},      {"timer_day", "7 1 2 3 4 5 6"},
          {"start_hour", "23"},        {"start_minute", "00"},     {"end_hour", "07"},
          {"end_minute", "00"},        {"ap_repeater", "0"},       {"wep_64128", "0"},
          {"wep_16asc", "0"},          {"wpa_tkaes_flag", "2"},    {"wpa_keytime", "86400"},
          {"wpa_mode", "2"}};
}

const json& wifiDefaults() {
  static const json d = [] {
    json band5 = bandDefaults("149", "14", "1");
    band5.update({{"SSID", "Sim-WiFi-5G"},
                  {"pwd", "simwifi123"},
                  {"enable", "1"},
                  {"ap_mode", "4"},
                  {"wep_key", ""},
                  {"mac", "C8:EE:A6:10:20:32"}});
    return json{
        {"bands", {{"24G", bandDefaults("6", "9", "0")}, {"5G", band5}}},
        {"roaming", 0},
        {"power", 100},
        {"guest",
         {{"enable", 1},
          {"ssid", "Sim-Guest"},
          {"broadcast_ssid", 0},
          {"host_isolation", 1},
          {"auth", 1},
          {"wpa_key", "guest1234"},
          {"auto_close_enable", 0}}},
        {"guestClients",
         json::array({{{"mac", "AA:BB:CC:00:00:01"},
                       {"mode", 2},
                       {"tx_rate", "72"},
                       {"rx_rate", "65"},
                       {"elapsed", "120"},
                       {"host_name", "guest-phone"}}})},
        {"macFilter", {{"1", json::array()}, {"2", json::array()}}},
        {"led",
         {{"enable", 1},
          {"timer_enable", 0},
          {"timer_day", "7 1 2 3 4 5 6"},
          {"start_hour", "23"},
          {"start_minute", "00"},
          {"end_hour", "07"},
          {"end_minute", "00"},
          {"status", 1}}},
        {"apTimer",
         {{"timer_enable", 0},
          {"timer_day", "7 1 2 3 4 5 6"},
          {"start_hour", "23"},
          {"start_minute", "00"},
          {"end_hour", "07"},
          {"end_minute", "00"},
          {"ntp_time_ok", 1}}},
    };
  }();
  return d;
}

// Objects missing from the target (or of another type) come from the defaults,
// so that a partial patch through the control path leaves a usable group.
void fillMissing(json& target, const json& defaults) {
  if (!target.is_object()) {
    target = defaults;
    return;
  }
  for (const auto& [key, value] : defaults.items()) {
    auto it = target.find(key);
    if (it == target.end()) {
      target[key] = value;
    } else if (value.is_object()) {
      fillMissing(*it, value);
    } else if (value.is_array() && !it->is_array()) {
      *it = value;
    }
  }
}

json& wifiGroup(RouterState& r) {
  if (!r.groups.is_object()) r.groups = json::object();
  json& g = r.groups["wifi"];
  fillMissing(g, wifiDefaults());
  return g;
}

const json& at(const json& obj, const char* key) {
  static const json kNull;
  if (!obj.is_object()) return kNull;
  auto it = obj.find(key);
  return it == obj.end() ? kNull : *it;
}

// One band's settings. The main band keeps a few of them in the router's own fields.
class Band {
 public:
  Band(RouterState& r, const char* name) : r_(r), main_(std::string_view(name) == "24G"), s_(wifiGroup(r)["bands"][name]) {}

  std::string get(std::string_view key) const {
    if (main_) {
      if (key == "mac") return r_.bssid;
      if (auto f = mainField(key)) return r_.*f;
    }
    return textOf(at(s_, std::string(key).c_str()));
  }
  long long number(std::string_view key) const { return intOf(json(get(key))); }
  void set(std::string_view key, std::string value) {
    if (main_) {
      if (auto f = mainField(key)) {
        r_.*f = std::move(value);
        return;
      }
    }
    s_[std::string(key)] = std::move(value);
  }

 private:
  using Member = std::string RouterState::*;
  static Member mainField(std::string_view key) {
    static const std::pair<std::string_view, Member> kMain[] = {{"SSID", &RouterState::ssid},
                                                                {"pwd", &RouterState::wpaKey},
                                                                {"enable", &RouterState::wireEnable},
                                                                {"ap_mode", &RouterState::apMode},
                                                                {"wep_key", &RouterState::wepKey}};
    for (const auto& [k, m] : kMain) {
      if (k == key) return m;
    }
    return nullptr;
  }

  RouterState& r_;
  bool main_;
  json& s_;
};

// "WIFI1" is the 2.4 GHz access point, "WIFI2" the 5 GHz one.
const char* bandOfPort(const std::string& port) {
  if (port == "WIFI1") return "24G";
  if (port == "WIFI2") return "5G";
  return nullptr;
}

// ---- values on the wire ------------------------------------------------------

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char ch) { return std::isdigit(ch) != 0; });
}

// A key handed out under a random key (its index followed by the ciphertext).
std::string sealWith(const PeerContext& peer, const std::string& indexAndKey, const std::string& plain) {
  if (plain.empty()) return {};
  return indexAndKey.substr(0, 32) + peer.cipher.encrypt(plain, indexAndKey.substr(32));
}

// A key handed out under a fresh random key.
std::string seal(const PeerContext& peer, RouterState& r, const std::string& plain) {
  if (plain.empty()) return {};
  return sealWith(peer, issueRandKey(r), plain);
}

// A key received encrypted with a random key; "" stays "".
std::optional<std::string> unseal(const PeerContext& peer, const std::string& value) {
  if (value.empty()) return std::string();
  return decryptRandKeyValue(peer, value);
}

// A schedule in force must name days 1 to 7 separated by single blanks and
// two-digit hours and minutes.
bool validSchedule(const RouterCtx& c) {
  if (intOf(json(c.param("timer_enable"))) == 0) return true;
  const std::string days = c.param("timer_day");
  for (std::size_t i = 0; i < days.size(); ++i) {
    const bool dayPosition = i % 2 == 0;
    if (dayPosition ? (days[i] < '1' || days[i] > '7') : days[i] != ' ') return false;
  }
  if (days.empty() || days.size() % 2 == 0) return false;
  auto twoDigits = [&](const char* key, int max) {
    const std::string v = c.param(key);
    return v.size() == 2 && digits(v) && std::stoi(v) <= max;
  };
  return twoDigits("start_hour", 23) && twoDigits("start_minute", 59) && twoDigits("end_hour", 23) &&
         twoDigits("end_minute", 59);
}

json bad(RouterCtx& c, std::string msg) { return cgiErr(c.config().routerCodes.badParameter, std::move(msg)); }
json badOrb(RouterCtx& c, std::string msg) { return orbErr(c.config().routerCodes.badParameter, std::move(msg)); }
json undecryptable(RouterCtx& c) { return cgiErr(c.config().routerCodes.decryptFailed, "decrypt failed"); }

// ---- wireless base and security settings -------------------------------------

// Wire key, band key, integer on the wire, accepted by a write.
struct BaseKey {
  const char* wire;
  const char* band;
  bool integer;
  bool writable;
};
constexpr BaseKey kBaseKeys[] = {
    {"AP_SSID", "SSID", false, true},
    {"wire_enable", "enable", true, true},
    {"radio_criterion", "radio_criterion", true, true},
    {"network_mode", "network_mode", true, true},
    {"network_type", "network_type", true, true},
    {"channel_width", "channel_width", true, true},
    {"br_enable", "br_enable", true, true},
    {"wire_mac", "mac", false, false},
    {"region", "region", false, true},
    {"repeater_SSID", "repeater_SSID", false, true},
    {"channel_band", "channel_band", true, true},
    {"channel_num", "channel_num", true, true},
    {"waln_partition", "waln_partition", true, true},
    {"SSID_broadcast", "SSID_broadcast", true, true},
    {"status_channel_num", "channel", true, false},
    {"noise", "noise", true, false},
    {"timer_enable", "timer_enable", true, true},
    {"timer_day", "timer_day", false, true},
    {"start_hour", "start_hour", false, true},
    {"start_minute", "start_minute", false, true},
    {"end_hour", "end_hour", false, true},
    {"end_minute", "end_minute", false, true},
};

json baseShow(RouterCtx& c) {
  const char* name = bandOfPort(c.param("port_id"));
  if (!name) return bad(c, "unknown port_id");
  Band band(c.router(), name);
  json reply = json::object();
  for (const auto& k : kBaseKeys) reply[k.wire] = k.integer ? json(band.number(k.band)) : json(band.get(k.band));
  return cgiOk(reply);
}

json baseSet(RouterCtx& c) {
  const char* name = bandOfPort(c.param("port_id"));
  if (!name) return bad(c, "unknown port_id");
  if (!validSchedule(c)) return bad(c, "bad schedule");
  Band band(c.router(), name);
  for (const auto& k : kBaseKeys) {
    if (!k.writable || !c.has(k.wire)) continue;
    std::string value = c.param(k.wire);
    if (k.integer && !digits(value)) return bad(c, std::string("bad ") + k.wire);
  }
  for (const auto& k : kBaseKeys) {
    if (!k.writable || !c.has(k.wire)) continue;
    std::string value = c.param(k.wire);
    if (std::string_view(k.band) == "SSID" && value.empty()) continue;
    band.set(k.band, value);
  }
  return cgiOk();
}

constexpr const char* kSecIntegers[] = {"ap_repeater", "ap_mode", "wep_64128", "wep_16asc", "wpa_tkaes_flag", "wpa_mode"};

json secShow(RouterCtx& c) {
  const char* name = bandOfPort(c.param("port_id"));
  if (!name) return bad(c, "unknown port_id");
  Band band(c.router(), name);
  json reply = json::object();
  for (const char* k : kSecIntegers) reply[k] = band.number(k);
  reply["wpa_keytime"] = band.get("wpa_keytime");
  reply["wep_key"] = seal(c.peer, c.router(), band.get("wep_key"));
  reply["wpa_key"] = seal(c.peer, c.router(), band.get("pwd"));
  return cgiOk(reply);
}

// The key fields of this CGI come encrypted twice: with a random key by the
// sender, then with the router's device id by the request road.
std::optional<std::string> unsealDeviceField(RouterCtx& c, const std::string& value) {
  if (value.empty()) return std::string();
  auto inner = c.peer.cipher.decrypt(value, c.router().deviceId);
  if (!inner) return std::nullopt;
  return unseal(c.peer, *inner);
}

json secSet(RouterCtx& c) {
  const char* name = bandOfPort(c.param("port_id"));
  if (!name) return bad(c, "unknown port_id");
  auto key = unsealDeviceField(c, c.param("wpa_key"));
  if (!key) return undecryptable(c);
  for (const char* k : {"ap_mode", "wpa_mode", "wpa_tkaes_flag"}) {
    if (!digits(c.param(k))) return bad(c, std::string("bad ") + k);
  }
  Band band(c.router(), name);
  for (const char* k : {"ap_mode", "wpa_mode", "wpa_tkaes_flag", "wpa_keytime"}) band.set(k, c.param(k));
  if (!key->empty()) band.set("pwd", *key);
  return cgiOk();
}

// ---- both bands ----------------------------------------------------------------

constexpr std::pair<const char*, const char*> kBandSuffixes[] = {{"24G", "_0_0"}, {"5G", "_1_0"}};

// Both bands of one reply carry their keys under the same random key, so that
// one key request deciphers them.
json bandSummary(RouterCtx& c, const char* name, const std::string& indexAndKey) {
  Band band(c.router(), name);
  return {{"enable", band.number("enable") != 0 ? "1" : "0"},
          {"SSID", band.get("SSID")},
          {"channel", band.number("channel")},
          {"pwd", sealWith(c.peer, indexAndKey, band.get("pwd"))}};
}

// A channel the band can use; 0 lets the router choose.
bool validChannel(const char* band, const std::string& text) {
  if (!digits(text) || text.size() > 3) return false;
  const int ch = std::stoi(text);
  if (ch == 0) return true;
  return std::string_view(band) == "24G" ? ch <= 14 : ch >= 36 && ch <= 165;
}

json allConfig(RouterCtx& c) {
  const std::string action = c.param("action");
  if (action == "get") {
    const std::string indexAndKey = issueRandKey(c.router());
    return cgiOk({{"2.4G", bandSummary(c, "24G", indexAndKey)},
                  {"5G", bandSummary(c, "5G", indexAndKey)},
                  {"roaming", intOf(at(wifiGroup(c.router()), "roaming"))}});
  }
  if (action != "set") return bad(c, "unknown action");
  // Everything is checked before anything changes.
  std::optional<std::string> keys[2];
  for (int i = 0; i < 2; ++i) {
    const auto& [name, suffix] = kBandSuffixes[i];
    keys[i] = unseal(c.peer, c.param(std::string("pwd") + suffix));
    if (!keys[i]) return undecryptable(c);
    const std::string channel = std::string("channel") + suffix;
    if (c.has(channel) && !validChannel(name, c.param(channel))) return bad(c, "bad " + channel);
  }
  for (int i = 0; i < 2; ++i) {
    const auto& [name, suffix] = kBandSuffixes[i];
    Band band(c.router(), name);
    const std::string ssid = c.param(std::string("SSID") + suffix);
    if (!ssid.empty()) band.set("SSID", ssid);
    if (!keys[i]->empty()) band.set("pwd", *keys[i]);
    if (c.has(std::string("enable") + suffix)) {
      band.set("enable", intOf(json(c.param(std::string("enable") + suffix))) != 0 ? "1" : "0");
    }
    const std::string channel = std::string("channel") + suffix;
    if (c.has(channel)) {
      band.set("channel", std::to_string(std::stoi(c.param(channel))));
      band.set("channel_num", std::to_string(std::stoi(c.param(channel))));
    }
  }
  restartRadio(c.peer);
  return cgiOk();
}

// ---- single-band router (cloud command family) ------------------------------------

json wifiSet(RouterCtx& c) {
  auto key = unseal(c.peer, c.param("pwd"));
  if (!key) return orbErr(c.config().routerCodes.decryptFailed, "decrypt failed");
  Band band(c.router(), "24G");
  if (!c.param("ssid").empty()) band.set("SSID", c.param("ssid"));
  if (!key->empty()) band.set("pwd", *key);
  restartRadio(c.peer);
  return orbOk(json::object());
}

json getChannel(RouterCtx& c) { return orbOk(json::array({{{"channel", Band(c.router(), "24G").number("channel")}}})); }

json setChannel(RouterCtx& c) {
  const std::string chn = c.param("chn");
  if (!validChannel("24G", chn)) return badOrb(c, "bad chn");
  Band band(c.router(), "24G");
  band.set("channel", std::to_string(std::stoi(chn)));
  band.set("channel_num", std::to_string(std::stoi(chn)));
  restartRadio(c.peer);
  return orbOk(json::object());
}

json getPower(RouterCtx& c) {
  return orbOk(json::array({{{"power", intOf(at(wifiGroup(c.router()), "power"))}}}));
}

json setPower(RouterCtx& c) {
  const std::string power = c.param("power");
  if (!digits(power) || power.size() > 3 || std::stoi(power) < 1 || std::stoi(power) > 100) {
    return badOrb(c, "bad power");
  }
  wifiGroup(c.router())["power"] = std::stoi(power);
  return orbOk(json::object());
}

// The router's own rating from the networks it hears, unless a rating was
// set through the control path ("survey": per band a "channel_quality" list).
json bestChannel(RouterCtx& c) {
  json& g = wifiGroup(c.router());
  const long long channel24 = Band(c.router(), "24G").number("channel");
  const long long channel5 = Band(c.router(), "5G").number("channel");
  if (at(g, "survey").is_object()) {
    return cgiOk({{"24G", {{"channel_quality", at(at(g, "survey"), "24G")}}},
                  {"5G", {{"channel_quality", at(at(g, "survey"), "5G")}}},
                  {"24gselect", channel24},
                  {"5gselect", channel5}});
  }
  return cgiOk(channelRating(siteSurvey(c.router()), channel24, channel5));
}

// ---- MAC filter ------------------------------------------------------------------

bool looksLikeMac(const std::string& mac) {
  if (mac.size() != 17) return false;
  for (std::size_t i = 0; i < mac.size(); ++i) {
    const bool separator = i % 3 == 2;
    if (separator ? mac[i] != ':' : std::isxdigit(static_cast<unsigned char>(mac[i])) == 0) return false;
  }
  return true;
}

bool sameMac(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

json* filterList(RouterCtx& c) {
  const std::string type = c.param("type");
  if (type != "1" && type != "2") return nullptr;
  json& list = wifiGroup(c.router())["macFilter"][type];
  if (!list.is_array()) list = json::array();
  return &list;
}

json macShow(RouterCtx& c) {
  json* list = filterList(c);
  if (!list) return bad(c, "unknown type");
  return cgiOk({{"mac_info", *list}});
}

json macSet(RouterCtx& c) {
  json* list = filterList(c);
  if (!list) return bad(c, "unknown type");
  const std::string deal = c.param("deal");
  const std::string mac = c.param("mac");
  if (deal != "add" && deal != "del") return bad(c, "unknown deal");
  if (!looksLikeMac(mac)) return bad(c, "bad mac");
  auto same = [&](const json& e) { return sameMac(textOf(at(e, "mac")), mac); };
  auto found = std::find_if(list->begin(), list->end(), same);
  if (deal == "del") {
    if (found != list->end()) list->erase(found);
  } else if (found == list->end()) {
    list->push_back({{"ap_id", c.has("ap_id") ? c.param("ap_id") : "0"}, {"mac", mac}});
  }
  return cgiOk();
}

const RouterRoute kRouterRoutes[] = {
    {"/router/wireless_base_show.cgi", Auth::Session, Envelope::Cgi, baseShow},
    {"/router/wire_bas_ap_set.cgi", Auth::Session, Envelope::Cgi, baseSet},
    {"/router/wireless_sec_show.cgi", Auth::Session, Envelope::Cgi, secShow},
    {"/router/wireless_sec_set.cgi", Auth::Session, Envelope::Cgi, secSet},
    {"/router/wireless_all_config.cgi", Auth::Session, Envelope::Cgi, allConfig},
    {"/router/wireless_best_ch.cgi", Auth::Session, Envelope::Cgi, bestChannel},
    {"/webOrb/wifiset.cgi", Auth::Session, Envelope::Orb, wifiSet},
    {"/webOrb/getchannel.cgi", Auth::Session, Envelope::Orb, getChannel},
    {"/webOrb/setchannel.cgi", Auth::Session, Envelope::Orb, setChannel},
    {"/webOrb/getradiopower.cgi", Auth::Session, Envelope::Orb, getPower},
    {"/webOrb/updateradiopower.cgi", Auth::Session, Envelope::Orb, setPower},
    {"/app/wifi_mac_filter/web/wireless_mac_filter_show.cgi", Auth::Session, Envelope::Cgi, macShow},
    {"/app/wifi_mac_filter/web/wireless_mac_filter_set.cgi", Auth::Session, Envelope::Cgi, macSet},
};

// ---- cloud -----------------------------------------------------------------------

const CloudRoute kCloudRoutes[] = {
    {"router/ugetwirelessinfo", CloudScope::Router, "/router/wireless_base_show.cgi", nullptr},
    {"device/usetwirebaseap", CloudScope::Router, "/router/wire_bas_ap_set.cgi", nullptr},
    {"wifi/usetwifi", CloudScope::Router, "/webOrb/wifiset.cgi", nullptr},
    {"wifi/ugetchannel", CloudScope::Router, "/webOrb/getchannel.cgi", nullptr},
    {"wifi/usetchannel", CloudScope::Router, "/webOrb/setchannel.cgi", nullptr},
    {"wifi/ugetradiopower", CloudScope::Router, "/webOrb/getradiopower.cgi", nullptr},
    {"wifi/usetradiopower", CloudScope::Router, "/webOrb/updateradiopower.cgi", nullptr},
};

}  // namespace
}  // namespace wifi_routes

std::span<const RouterRoute> wifiRouterRoutes() { return wifi_routes::kRouterRoutes; }
std::span<const CloudRoute> wifiCloudRoutes() { return wifi_routes::kCloudRoutes; }

}  // namespace velk::sim
