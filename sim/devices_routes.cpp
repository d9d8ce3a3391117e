// Router commands of the connected devices (device list, block list, aliases,
// speed caps, WAN rates), touch-to-connect, the host monitor, speed-limit
// rules and IP-MAC bindings; the cloud's relays of them and its weekly report;
// and the JSON API block list.
//
// State in groups["devices"]: "hosts" (device-list objects in the router's own
// keys), "black_list", "wan_speed", "host_names", "qos_rules", "qos_default",
// "arp_bindings", "touch_link", "touch_link_list", "conn_speed", "max_num" and
// "weekly_report". "host_count" is the knob for the number of simulated hosts
// while the router's world is off (its population while it runs): the host
// list is grown with generated hosts (sim/host_population.h) to that size, and
// that many are listed.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "sim/host_population.h"
#include "sim/live_world.h"
#include "sim/routes.h"

namespace velk::sim {

namespace devices_routes {
namespace {

// Serves the commands on a router's hosts and the rules attached to them, working on one JSON
// group per router. Handlers reach that group through devices(), which grows the host list before
// returning it; presentHosts() then picks the hosts to show, as copies with moving figures while
// the router's world runs. Writes go straight into the group, so later reads by other routes see
// them. The tables bind paths to handlers and relay cloud commands to the same router paths, and
// the last functions let other code add a host or a guest request.
constexpr long long kMaxHosts = 60000;

std::string num(long long n) { return std::to_string(n); }

// Gives 40 different figures as decimal text, five groups of eight measures. The counter runs on
// across the groups: tcp_in_pkt_speed is 1 * 1031 = "1031", tcp_in_byte_speed is "2062", and
// udp_in_pkt_speed, the ninth, is "9279".
json connSpeedDefaults() {
  json c = json::object();
  long long base = 1;
  for (const char* group : {"tcp", "udp", "icmp", "other", "all"}) {
    for (const char* measure : {"in_pkt_speed", "in_byte_speed", "out_pkt_speed", "out_byte_speed", "in_pkt",
                                "in_byte", "out_pkt", "out_byte"}) {
      c[std::string(group) + "_" + measure] = num(base * 1031);
      ++base;
    }
  }
  return c;
}

// Built once, on the first call, and handed out as a const reference, so it stays an unchanged
// starting point. The first eight hosts come from the same generator, by index, that devices()
// uses to grow the list, so host 8 carries on where the defaults stop. Keys that handlers read by
// name, such as "qos_next_id" and "touch_link", need their entry here.
const json& devicesDefaults() {
  static const json d = [] {
    json hosts = json::array();
    for (long long i = 0; i < 8; ++i) hosts.push_back(hosts::generated(i));
    return json{
        {"host_count", 8},
        {"hosts", hosts},
        {"black_list", json::array({{{"ip", "192.168.1.250"},
                                     {"name", "unknown-device"},
                                     {"mac", "DE:AD:BE:EF:00:01"},
                                     {"alias", ""},
                                     {"device_model", ""},
                                     {"device_label", "phone"},
                                     {"is_hacker", "1"}}})},
        {"wan_speed", {{"up_speed", 131072.5}, {"down_speed", 2097152.0}}},
        {"host_names", json::object()},
        {"qos_rules", json::array()},
        {"qos_next_id", 1},
        {"qos_default",
         {{"up_max_speed", 0}, {"down_max_speed", 0}, {"up_share_speed", 0}, {"down_share_speed", 0}, {"max_count", 0}}},
        {"arp_bindings", json::array()},
        {"touch_link", {{"switch", 0}, {"def_link", 0}, {"ap", 1}, {"on_clock", 0.0}}},
        {"touch_link_list", json::array({{{"mac", "5C:11:22:33:44:01"},
                                          {"mode", 0},
                                          {"touch_time", 1700000000},
                                          {"left_time", 58},
                                          {"hostname", "Guest-iPhone"},
                                          {"alias", ""},
                                          {"dev_label", "phone"},
                                          {"name", "iPhone"}},
                                         {{"mac", "5C:11:22:33:44:02"},
                                          {"mode", 2},
                                          {"touch_time", 1699990000},
                                          {"left_time", 0},
                                          {"hostname", "Guest-Pad"},
                                          {"alias", "Visitor pad"},
                                          {"dev_label", "pad"},
                                          {"name", "iPad"}}})},
        {"conn_speed", connSpeedDefaults()},
        {"max_num", {{"max_num", "4096"}, {"cur_num", "312"}}},
        {"weekly_report",
         {{"router",
           {{"duration", 604800},
            {"totalTraffic", 53687091200LL},
            {"maxSpeed", 12.5},
            {"maxDevices", 9},
            {"protect", 4},
            {"score", 92},
            {"rate", 0.87},
            {"insertTime", "2024-01-08"},
            {"shareNote", "My router beat 87% of users this week"}}},
          {"devicelist", json::array({{{"mac", "3C:22:FB:00:00:00"},
                                       {"name", "iPhone-1"},
                                       {"alias", "Phone 1"},
                                       {"duration", "86400"},
                                       {"wireless", "1"},
                                       {"guest", "0"}}})}}},
    };
  }();
  return d;
}

// The number of hosts the router knows now: "host_count" while its world is
// off, the world's population while it runs.
long long population(RouterState& r, json& g) {
  // A running world decides the number itself, and "host_count" is then not read.
  if (live::isLiving(r)) return live::populationOf(r);
  // The limit bounds how far devices() grows the list: a "host_count" of 100000 gives 60000 hosts,
  // and a negative one gives none.
  return std::clamp(intOf(g["host_count"]), 0LL, kMaxHosts);
}

// The group, with the host list grown to the population (hosts beyond it keep
// what was set on them, for when they come back).
json& devices(RouterState& r) {
  json& g = groupState(r, "devices", devicesDefaults());
  const long long want = population(r, g);
  json& list = g["hosts"];
  // Starts at the present length, so stored hosts are not regenerated. With 8 hosts and a
  // population of 10, hosts 8 and 9 are generated; if the population then falls to 3, all 10 stay
  // stored and, with the world off, the first 3 are shown.
  for (long long i = static_cast<long long>(list.size()); i < want; ++i) list.push_back(hosts::generated(i));
  return g;
}
json& devices(RouterCtx& c) { return devices(c.router()); }

// Letter case is ignored but separators are not: "aa:bb" matches "AA:BB" and not "AA-BB". The
// length test must come first, since std::equal with three iterators reads as many characters of b
// as a has. The casts keep std::toupper from getting a negative value, which is undefined. Two
// empty strings are equal, so a handler that must not match an empty MAC has to reject it itself.
bool sameMac(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// The element of a list whose `key` equals `value` (MACs ignoring case), or null.
json* findIn(json& list, const char* key, const std::string& value) {
  // The first match wins. The pointer refers into the list, so it must not be used after an
  // element is pushed or erased.
  for (auto& e : list) {
    const std::string v = textAt(e, key);
    // The string_view compares the text of the key; comparing the const char* directly would
    // compare addresses.
    if (std::string_view(key) == "mac" ? sameMac(v, value) : v == value) return &e;
  }
  return nullptr;
}

// Needs an array, as the iterators of a JSON object do not support it + 1. erase() returns the
// iterator after the removed element, so two neighbours that both match are both tested.
void eraseWhere(json& list, const std::function<bool(const json&)>& pred) {
  for (auto it = list.begin(); it != list.end();) {
    it = pred(*it) ? list.erase(it) : it + 1;
  }
}

// Accepts one to nine digits, thus 0 to 999999999, which fits a 32-bit int. A sign, a space, a
// decimal point or an empty value fails, and so does "1000000000" with its ten digits.
bool isCount(const std::string& v) {
  return !v.empty() && v.size() <= 9 && std::all_of(v.begin(), v.end(), [](unsigned char ch) { return std::isdigit(ch); });
}

int badParameter(const RouterCtx& c) { return c.config().routerCodes.badParameter; }

// The hosts on the router now: the whole population while the world is off;
// while it runs, those its clock has online, with figures that move.
json presentHosts(RouterState& r) {
  json& g = devices(r);
  const json& list = g["hosts"];
  // Keeps the indexes of the loop below within the list, whatever the population says.
  const long long want = std::min<long long>(population(r, g), static_cast<long long>(list.size()));
  json out = json::array();
  if (!live::isLiving(r)) {
    for (long long i = 0; i < want; ++i) out.push_back(list[i]);
    return out;
  }
  const double clock = live::clockOf(r);
  // onlineAt gives indexes into the host list, and the same index goes to liveFigures, so a host's
  // position is its identity: reordering the list would give hosts one another's figures.
  for (long long i : hosts::onlineAt(clock, want)) {
    // A copy, so that the moving figures are not written into the stored host.
    json h = list[i];
    hosts::liveFigures(h, i, clock);
    out.push_back(std::move(h));
  }
  return out;
}

// ---- connected devices (cloud command family envelope) ----

json deviceList(RouterCtx& c) {
  json& g = devices(c);
  json list = json::array();
  // Blocked hosts stay in the host list and are filtered out of this reply, so unblocking brings a
  // device back with its alias and caps. The hosts are copies made by presentHosts, which is why
  // they can be moved from.
  for (auto& h : presentHosts(c.router())) {
    if (!findIn(g["black_list"], "mac", textAt(h, "mac"))) list.push_back(std::move(h));
  }
  return orbOk(std::move(list));
}

json blackList(RouterCtx& c) { return orbOk(devices(c)["black_list"]); }

// Copies the host's details into the block list. Blocking a listed MAC again succeeds without a
// second entry, and a MAC that no host has is still blocked, under the spelling of the request.
// For a known host the stored spelling is used.
json block(RouterCtx& c) {
  json& g = devices(c);
  const std::string mac = c.param("mac");
  if (mac.empty()) return orbErr(badParameter(c), "mac missing");
  if (findIn(g["black_list"], "mac", mac)) return orbOk(json::object());
  const json* host = findIn(g["hosts"], "mac", mac);
  // A named empty object gives both branches of the conditional below the same type, so h refers
  // to the host without copying it.
  const json none = json::object();
  const json& h = host ? *host : none;
  g["black_list"].push_back({{"ip", textAt(h, "ip")},
                             {"name", textAt(h, "name")},
                             {"mac", host ? textAt(h, "mac") : mac},
                             {"alias", textAt(h, "alias")},
                             {"device_model", textAt(h, "device_model")},
                             {"device_label", textAt(h, "device_label")},
                             {"is_hacker", "0"}});
  return orbOk(json::object());
}

// Succeeds also when the MAC is not on the list, so the request can be repeated.
json unblock(RouterCtx& c) {
  const std::string mac = c.param("mac");
  if (mac.empty()) return orbErr(badParameter(c), "mac missing");
  eraseWhere(devices(c)["black_list"], [&](const json& e) { return sameMac(textAt(e, "mac"), mac); });
  return orbOk(json::object());
}

// The block list holds its own copy of a host's details, so the alias is written to both entries
// where both exist. A device found only on the block list can be renamed too.
json setAlias(RouterCtx& c) {
  json& g = devices(c);
  const std::string mac = c.param("mac");
  json* host = findIn(g["hosts"], "mac", mac);
  json* blocked = findIn(g["black_list"], "mac", mac);
  if (mac.empty() || (!host && !blocked)) return orbErr(badParameter(c), "no such device");
  for (json* e : {host, blocked}) {
    if (e) (*e)["alias"] = c.param("name");
  }
  return orbOk(json::object());
}

// Caps in KB/s, decimal; "0" lifts the cap of that direction; a direction left out keeps its cap.
json setSpeedLimit(RouterCtx& c) {
  json* host = findIn(devices(c)["hosts"], "mac", c.param("mac"));
  if (c.param("mac").empty() || !host) return orbErr(badParameter(c), "no such device");
  // Both directions are checked before either is stored: with upload "100" and download "abc" the
  // request fails and the old upload cap stays.
  for (const char* key : {"upload", "download"}) {
    if (c.has(key) && !isCount(c.param(key))) return orbErr(badParameter(c), std::string(key) + " is not a speed");
  }
  // Kept as decimal text in KB/s; deviceListApi multiplies it by 1024 for its own reply.
  if (c.has("upload")) (*host)["limit_up_speed"] = num(intOf(json(c.param("upload"))));
  if (c.has("download")) (*host)["limit_down_speed"] = num(intOf(json(c.param("download"))));
  return orbOk(json::object());
}

// The rates are wrapped in an array of one element, as qlConf does with its settings.
json wanSpeed(RouterCtx& c) { return orbOk(json::array({devices(c)["wan_speed"]})); }

// ---- touch-to-connect ----

bool isSwitch(const std::string& v) { return v == "0" || v == "1"; }

// The world's clock (0 while the router's world never ran).
double touchClock(RouterState& r) {
  // contains() is asked first because operator[] would create a "live" group on a router whose
  // world never ran.
  const json& live = r.groups.contains("live") ? r.groups["live"] : json();
  const json clock = live.is_object() ? live.value("clock", json(0.0)) : json(0.0);
  // A clock that is not a number counts as 0 instead of throwing.
  return clock.is_number() ? clock.get<double>() : 0.0;
}

// Friends who come by while the feature is on: each is online from `arrive`
// to `leave` seconds of every ten-minute round after the feature went on.
struct Visitor {
  const char* mac;
  const char* hostname;
  const char* alias;
  const char* label;
  const char* name;
  // Seconds into the round, arrive included and leave excluded. Both must lie between 0 and
  // kTouchRound, because touchList compares them with a remainder below that.
  double arrive, leave;
};
// Length of a round in seconds. The latest leave below is 540, so the last minute of a round has
// no visitor.
constexpr double kTouchRound = 600;
constexpr Visitor kTouchVisitors[] = {
    {"3C:22:FB:0B:00:01", "Friend-iPhone", "", "", "iPhone", 0, 420},
    {"3C:22:FB:0B:00:02", "android-5c1e", "", "phone", "", 20, 300},
    {"5C:11:22:0B:00:03", "Guest-Laptop", "Lin's laptop", "pc", "MacBook", 60, 540},
    {"5C:11:22:0B:00:04", "", "", "", "", 120, 240},
    {"3C:22:FB:0B:00:05", "Galaxy-S9", "", "", "Galaxy", 150, 480},
};

// The touch-to-connect list now: the entries the router keeps, then (while
// the feature is on) the friends online at this time of the round.
json touchList(RouterState& r) {
  json& g = devices(r);
  // A copy, so the visitors added below appear in the reply without being stored.
  json list = g["touch_link_list"].is_array() ? g["touch_link_list"] : json::array();
  const json& conf = g["touch_link"];
  if (intOf(conf.value("switch", json(0))) != 1) return list;
  const json onAt = conf.value("on_clock", json(0.0));
  // Held at 0 or above, so a clock that is behind "on_clock" counts as the start of the first
  // round.
  const double since = std::max(0.0, touchClock(r) - (onAt.is_number() ? onAt.get<double>() : 0.0));
  // With the feature on since clock 800 and the clock now at 1500, since is 700 and at is 100: the
  // first three visitors are shown and the fourth, due at 120, is not.
  const double at = std::fmod(since, kTouchRound);
  for (const auto& v : kTouchVisitors) {
    if (at < v.arrive || at >= v.leave) continue;
    // since - at is the start of the current round, so "touch_time" stays the same throughout a
    // visit. With since 700 the round starts at 600, and the second visitor, arriving at 20, gets
    // 1700000620. Mode 2 is also what qlAddUser gives an admitted guest.
    list.push_back({{"mac", v.mac},
                    {"mode", 2},
                    {"touch_time", 1700000000 + static_cast<long long>(since - at + v.arrive)},
                    {"left_time", 0},
                    {"hostname", v.hostname},
                    {"alias", v.alias},
                    {"dev_label", v.label},
                    {"name", v.name}});
  }
  return list;
}

json qlConf(RouterCtx& c) {
  // A copy, as "on_clock" is erased from the reply but must stay in the stored settings for
  // touchList.
  json conf = devices(c)["touch_link"];
  conf.erase("on_clock");
  return orbOk(json::array({conf}));
}

json qlSetSwitch(RouterCtx& c) {
  if (!isSwitch(c.param("switch"))) return orbErr(badParameter(c), "switch must be 0 or 1");
  json& conf = devices(c)["touch_link"];
  const long long on = intOf(json(c.param("switch")));
  // Only a change from off to on restarts the rounds; sending 1 again keeps "on_clock", so the
  // visitors do not jump back to the start. The old switch value has to be read before the next
  // line overwrites it.
  if (on == 1 && intOf(conf.value("switch", json(0))) != 1) conf["on_clock"] = touchClock(c.router());
  conf["switch"] = on;
  return orbOk(json::object());
}

json qlList(RouterCtx& c) { return orbOk(touchList(c.router())); }

// The link setting the application records is the opposite of the "def" it sends.
json qlSetLink(RouterCtx& c) {
  if (!isSwitch(c.param("def"))) return orbErr(badParameter(c), "def must be 0 or 1");
  // isSwitch has limited "def" to 0 or 1, so the subtraction swaps them: "1" stores 0 and "0"
  // stores 1.
  devices(c)["touch_link"]["def_link"] = 1 - intOf(json(c.param("def")));
  return orbOk(json::object());
}

// Mode 1 admits the guest (its entry turns to mode 2), mode 0 refuses it (the entry goes).
json qlAddUser(RouterCtx& c) {
  json& list = devices(c)["touch_link_list"];
  const std::string mac = c.param("mac");
  const std::string mode = c.param("mode");
  if (mac.empty() || !isSwitch(mode)) return orbErr(badParameter(c), "mac and mode 0 or 1 expected");
  // Refusing a guest that has no entry also succeeds.
  if (mode == "0") {
    eraseWhere(list, [&](const json& e) { return sameMac(textAt(e, "mac"), mac); });
    return orbOk(json::object());
  }
  json* entry = findIn(list, "mac", mac);
  // An unknown MAC is admitted with a fresh entry. The pointer is taken from list.back() after the
  // push, when the element is in place, and the lines below then treat old and new entries alike.
  if (!entry) {
    list.push_back({{"mac", mac}, {"touch_time", 0}, {"left_time", 0}, {"hostname", ""}, {"alias", ""},
                    {"dev_label", ""}, {"name", ""}});
    entry = &list.back();
  }
  (*entry)["mode"] = 2;
  (*entry)["left_time"] = 0;
  return orbOk(json::object());
}

// ---- host monitor (router CGI envelope; dumps answer bare arrays) ----

json connSpeed(RouterCtx& c) {
  // WAN1 is the one interface answered for; another name is an error and not a set of zeros.
  if (c.param("uiname") != "WAN1") return cgiErr(badParameter(c), "unknown interface");
  return cgiOk(devices(c)["conn_speed"]);
}

json hostsDump(RouterCtx& c) {
  json out = json::array();
  for (const auto& h : presentHosts(c.router())) {
    // "conn_count" is derived from the host's "second" figure and, for a figure of 0 or more, lies
    // from 3 to 99: 200 gives 3 + 200 % 97 = 9. The "lan" name depends on "is_wifi" alone, while
    // "is_normal" and "up_time" are the same for all hosts.
    out.push_back({{"ip", textAt(h, "ip")},
                   {"conn_count", num(3 + intOf(h.value("second", json())) % 97)},
                   {"up_byte", textAt(h, "up_bytes")},
                   {"down_byte", textAt(h, "down_bytes")},
                   {"lan", textAt(h, "is_wifi") == "1" ? "WIFI1" : "LAN1"},
                   {"host_name", textAt(h, "name")},
                   {"is_normal", "1"},
                   {"mac", textAt(h, "mac")},
                   {"up_time", {{"day", "0"}, {"hour", "1"}, {"minute", "5"}}},
                   {"user_group_name", ""},
                   {"up_speed_qos", textAt(h, "up_speed")},
                   {"down_speed_qos", textAt(h, "down_speed")}});
  }
  return out;
}

json maxNum(RouterCtx& c) { return cgiOk({{"lan_netviewinfo", devices(c)["max_num"]}}); }

json setHostName(RouterCtx& c) {
  json& g = devices(c);
  if (c.param("deal") != "add") return cgiErr(badParameter(c), "unknown deal");
  const std::string mac = c.param("mac");
  // The name is kept under the MAC as sent, even when no host has that MAC.
  g["host_names"][mac] = c.param("hostname");
  // A known host is also renamed in place, since the device lists read its "name" field.
  if (json* host = findIn(g["hosts"], "mac", mac)) (*host)["name"] = c.param("hostname");
  return cgiOk();
}

// Radio "0" is 2.4 GHz, "1" 5 GHz.
json wirelessDump(RouterCtx& c) {
  const std::string ap = c.param("ap_id");
  if (ap != "0" && ap != "1") return cgiErr(badParameter(c), "unknown radio");
  json out = json::array();
  for (const auto& h : presentHosts(c.router())) {
    // Wired hosts are skipped for both radios. A wireless host needs "is_5g" to be exactly "0" or
    // "1" to appear under one of them.
    if (textAt(h, "is_wifi") != "1" || textAt(h, "is_5g") != (ap == "1" ? "1" : "0")) continue;
    // Directions are seen from the radio: what a host downloads is what the radio sends, so the
    // "down" figures go to the "send" keys and "up_bytes" to "rec_pkts".
    out.push_back({{"mac", textAt(h, "mac")},
                   {"mode", ap == "1" ? "11ac" : "11n"},
                   {"send_pkts", textAt(h, "down_bytes")},
                   {"rec_pkts", textAt(h, "up_bytes")},
                   {"send_speed", textAt(h, "down_speed")},
                   {"dimout", "0"},
                   {"con_time", textAt(h, "second")},
                   {"host_name", textAt(h, "name")},
                   {"device_type", textAt(h, "device_model")},
                   {"device_label", textAt(h, "device_label")}});
  }
  return out;
}

// ---- speed-limit rules ----

constexpr const char* kRuleKeys[] = {"enable",         "name",           "user_type",      "lan_host_flag",
                                     "lan_host_ip",    "lan_host_mask",  "protocol",       "start_port",
                                     "end_port",       "src_start_port", "src_end_port",   "up_max_speed",
                                     "down_max_speed", "up_share_speed", "down_share_speed", "max_count",
                                     "prio",           "timer_enable"};

// Answers the stored array bare, without cgiOk around it; with no rules it is an empty array.
json rules(RouterCtx& c) { return devices(c)["qos_rules"]; }

// Adds and edits in one handler: each branch settles which rule is meant, then the shared loop
// copies the fields the request carries. Fields left out keep the defaults of a new rule or the
// present values of an old one. The id is not among the copied keys, so a request cannot change
// it.
json addOrModifyRule(RouterCtx& c) {
  json& g = devices(c);
  json& list = g["qos_rules"];
  const std::string deal = c.param("deal");
  json* rule = nullptr;
  if (deal == "add") {
    if (c.param("lan_host_ip").empty()) return cgiErr(badParameter(c), "lan_host_ip missing");
    const long long id = intOf(g["qos_next_id"]);
    // The counter only goes up, so an id is not given out again after its rule is deleted: add two
    // rules, delete rule "2", and the next one gets "3".
    g["qos_next_id"] = id + 1;
    json fresh = {{"id", num(id)}, {"arrange_id", num(static_cast<long long>(list.size()) + 1)},
                  {"src_start_port", "1"}, {"src_end_port", "65535"}, {"up_max_speed", "0"},
                  {"down_max_speed", "0"}};
    list.push_back(std::move(fresh));
    // Taken after the push, since growing the array may move its elements.
    rule = &list.back();
  } else if (deal == "modify") {
    rule = findIn(list, "id", c.param("old_id"));
    if (c.param("old_id").empty() || !rule) return cgiErr(badParameter(c), "no such rule");
  } else {
    return cgiErr(badParameter(c), "unknown deal");
  }
  for (const char* k : kRuleKeys) {
    if (c.has(k)) (*rule)[k] = c.param(k);
  }
  return cgiOk();
}

json deleteRule(RouterCtx& c) {
  json& list = devices(c)["qos_rules"];
  const std::string id = c.param("id");
  // eraseWhere does not tell whether it removed anything, so the lookup comes first to turn an
  // unknown id into an error.
  if (id.empty() || !findIn(list, "id", id)) return cgiErr(badParameter(c), "no rule named");
  eraseWhere(list, [&](const json& e) { return textAt(e, "id") == id; });
  return cgiOk();
}

json cleanRules(RouterCtx& c) {
  // "qos_next_id" is left as it is, so rules added afterwards do not reuse old ids.
  devices(c)["qos_rules"] = json::array();
  return cgiOk();
}

json defaultLimit(RouterCtx& c) { return cgiOk(devices(c)["qos_default"]); }

json setDefaultLimit(RouterCtx& c) {
  for (const char* k : {"qos_up_xianzhi_def", "qos_down_xianzhi_def", "max_count"}) {
    // Unlike setSpeedLimit, this asks for all three values, as an empty one fails isCount. They
    // are checked before any is stored, so a refused request changes nothing.
    if (!isCount(c.param(k))) return cgiErr(badParameter(c), std::string(k) + " is not a number");
  }
  // Stored as numbers, like the defaults, whereas the caps of single hosts are text. The two share
  // speeds are not set here and keep their values.
  json& d = devices(c)["qos_default"];
  d["up_max_speed"] = intOf(json(c.param("qos_up_xianzhi_def")));
  d["down_max_speed"] = intOf(json(c.param("qos_down_xianzhi_def")));
  d["max_count"] = intOf(json(c.param("max_count")));
  return cgiOk();
}

// ---- IP-MAC bindings ----

json bindings(RouterCtx& c) { return devices(c)["arp_bindings"]; }

json bindOne(RouterCtx& c) {
  if (c.param("deal") != "add") return cgiErr(badParameter(c), "unknown deal");
  const std::string ip = c.param("ip");
  const std::string mac = c.param("mac");
  if (ip.empty() || mac.empty()) return cgiErr(badParameter(c), "ip and mac expected");
  json& list = devices(c)["arp_bindings"];
  // Keeps one binding for an IP: the new one replaces the old, whatever its "dev". A MAC is not
  // checked and may be bound to several IPs.
  eraseWhere(list, [&](const json& e) { return textAt(e, "ip") == ip; });
  list.push_back({{"ip", ip},
                  {"mac", mac},
                  {"host_name", c.param("host_name")},
                  {"type", "static"},
                  {"bind_mode", "manual"},
                  {"dev", c.has("dev") ? c.param("dev") : "LAN"}});
  return cgiOk();
}

json unbindOne(RouterCtx& c) {
  const std::string ip = c.param("ip");
  const std::string dev = c.param("dev");
  json& list = devices(c)["arp_bindings"];
  if (!findIn(list, "ip", ip)) return cgiErr(badParameter(c), "no such binding");
  // The IP must match in either case. A dev of "ALL" then removes the binding whatever interface
  // it names, while "LAN" removes it only if its "dev" is "LAN".
  eraseWhere(list, [&](const json& e) { return textAt(e, "ip") == ip && (dev == "ALL" || textAt(e, "dev") == dev); });
  return cgiOk();
}

json bindOrUnbindAll(RouterCtx& c) {
  json& g = devices(c);
  json& list = g["arp_bindings"];
  const std::string type = c.param("type");
  if (type == "del") {
    list = json::array();
    return cgiOk();
  }
  if (type != "bind") return cgiErr(badParameter(c), "unknown type");
  // Walks the stored host list and not presentHosts, so hosts that are offline now are bound as
  // well.
  for (const auto& h : g["hosts"]) {
    // A binding already held for the IP is kept, so a manual one is not overwritten and a second
    // "bind" adds nothing for the same hosts. With 8 hosts on different IPs and one of them bound,
    // 7 are added.
    if (findIn(list, "ip", textAt(h, "ip"))) continue;
    list.push_back({{"ip", textAt(h, "ip")},
                    {"mac", textAt(h, "mac")},
                    {"host_name", textAt(h, "name")},
                    {"type", "static"},
                    {"bind_mode", "auto"},
                    {"dev", "LAN"}});
  }
  return cgiOk();
}

// ---- cloud ----

// The cloud's own summary: asked by the router's device id (which only the
// router hands out, to a phone logged in on its network), answered without
// the router's inner envelope; no account is needed for it.
json weeklyReport(CloudCtx& c) {
  const std::string id = c.param("device_id");
  RouterState* found = nullptr;
  // The id test keeps an empty device_id from matching a router whose own id is empty. If two
  // devices shared an id, the later one would be taken.
  for (RouterState* d : c.peer.devices)
    if (d && !id.empty() && d->deviceId == id) found = d;
  // Covers a peer whose main router is not in its device list.
  if (!found && !id.empty() && c.peer.router.deviceId == id) found = &c.peer.router;
  if (!found) return cloudErr(c.peer.config.cloudCodes.badParameter, "unknown device_id");
  RouterState& r = *found;
  if (!r.online) return cloudErr(c.peer.config.cloudCodes.routerNotOnline, "router is not online");
  // A copy, so the requested stat_date changes this reply and not the stored report.
  json report = devices(r)["weekly_report"];
  if (!c.param("stat_date").empty() && report["router"].is_object()) report["router"]["insertTime"] = c.param("stat_date");
  return cloudOk(std::move(report));
}

// ---- JSON API ----

json blackListApi(JsonApiCtx& c) {
  json list = json::array();
  for (const auto& e : devices(c.peer.router)["black_list"]) {
    // Renames the stored keys to those of the JSON API. A blocked device is reported as offline,
    // whatever its host is doing.
    list.push_back({{"endname", textAt(e, "name")},
                    {"endmac", textAt(e, "mac")},
                    {"endipv4", textAt(e, "ip")},
                    {"endonline", 0},
                    {"alias_name", textAt(e, "alias")},
                    {"device_model", textAt(e, "device_model")}});
  }
  return apiOk({{"list", list}});
}

// The hosts in the JSON API's keys, with the board's totals.
json deviceListApi(JsonApiCtx& c) {
  json list = json::array();
  long long up = 0, down = 0, upFlow = 0, downFlow = 0;
  for (const auto& h : presentHosts(c.peer.router)) {
    // The stored figures are text; atoll turns one with no leading digits, such as "", into 0
    // instead of failing.
    auto number = [&](const char* key) { return std::atoll(textAt(h, key).c_str()); };
    // The totals are summed over the very hosts that are listed, so they agree with the rows of
    // the same reply.
    up += number("up_speed");
    down += number("down_speed");
    upFlow += number("up_bytes");
    downFlow += number("down_bytes");
    // The caps are stored in KB/s and multiplied by 1024 here: "200" becomes 204800, and "0", no
    // cap, stays 0.
    list.push_back({{"endname", textAt(h, "name")},
                    {"endmac", textAt(h, "mac")},
                    {"endipv4", textAt(h, "ip")},
                    {"endonline", 1},
                    {"endspdup", number("up_speed")},
                    {"endspddown", number("down_speed")},
                    {"endsdatup", number("up_bytes")},
                    {"endtdatdown", number("down_bytes")},
                    {"is_wifi", number("is_wifi")},
                    {"device_model", textAt(h, "device_model")},
                    {"alias_name", textAt(h, "alias")},
                    {"limitupload", number("limit_up_speed") * 1024},
                    {"limitdownload", number("limit_down_speed") * 1024}});
  }
  return apiOk({{"list", list},
                {"accelerate_mac", ""},
                {"boardinf",
                 {{"allspdup", up}, {"allspddown", down}, {"allflowup", upFlow}, {"allflowdown", downFlow}}}});
}

// A row's envelope must match the helpers its handler calls: Orb rows use orbOk and orbErr, Cgi
// rows use cgiOk, cgiErr or a bare array. Some of these paths are repeated as plain text in
// kCloudRoutes, so a path changed here must be changed there too.
const RouterRoute kRouterRoutes[] = {
    {"/app/devices/webs/getdeviceslist.cgi", Auth::Session, Envelope::Orb, deviceList},
    {"/app/devices/webs/getblacklist.cgi", Auth::Session, Envelope::Orb, blackList},
    {"/app/devices/webs/setblacklist.cgi", Auth::Session, Envelope::Orb, block},
    {"/app/devices/webs/cancelblacklist.cgi", Auth::Session, Envelope::Orb, unblock},
    {"/app/devices/webs/setdevicealias.cgi", Auth::Session, Envelope::Orb, setAlias},
    {"/app/devices/webs/setspeedlimit.cgi", Auth::Session, Envelope::Orb, setSpeedLimit},
    {"/app/devices/webs/getwanspeed.cgi", Auth::Session, Envelope::Orb, wanSpeed},
    {"/app/touch_link/webs/ql_get_conf.cgi", Auth::Session, Envelope::Orb, qlConf},
    {"/app/touch_link/webs/ql_set_switch.cgi", Auth::Session, Envelope::Orb, qlSetSwitch},
    {"/app/touch_link/webs/ql_get_list.cgi", Auth::Session, Envelope::Orb, qlList},
    {"/app/touch_link/webs/ql_set_link.cgi", Auth::Session, Envelope::Orb, qlSetLink},
    {"/app/touch_link/webs/ql_add_user.cgi", Auth::Session, Envelope::Orb, qlAddUser},
    {"/app/host_monitor/webs/interface_conn_speed_show.cgi", Auth::Session, Envelope::Cgi, connSpeed},
    {"/app/host_monitor/webs/filter_hosts_dump.cgi", Auth::Session, Envelope::Cgi, hostsDump},
    {"/app/host_monitor/webs/get_max_num.cgi", Auth::Session, Envelope::Cgi, maxNum},
    {"/app/host_monitor/webs/igd_host_set_hostname.cgi", Auth::Session, Envelope::Cgi, setHostName},
    {"/router/wireless_host_dump.cgi", Auth::Session, Envelope::Cgi, wirelessDump},
    {"/app/qos_limit/webs/qos_xianz_show.cgi", Auth::Session, Envelope::Cgi, rules},
    {"/app/qos_limit/webs/qos_xianz_add.cgi", Auth::Session, Envelope::Cgi, addOrModifyRule},
    {"/app/qos_limit/webs/qos_xianz_del.cgi", Auth::Session, Envelope::Cgi, deleteRule},
    {"/app/qos_limit/webs/qos_xianz_clean.cgi", Auth::Session, Envelope::Cgi, cleanRules},
    {"/app/qos_limit/webs/qos_xianz_ok_show.cgi", Auth::Session, Envelope::Cgi, defaultLimit},
    {"/app/qos_limit/webs/qos_xianz_ok", Auth::Session, Envelope::Cgi, setDefaultLimit},
    {"/app/arp_oversee/webs/arp_bind_list_show.cgi", Auth::Session, Envelope::Cgi, bindings},
    {"/app/arp_oversee/webs/arp_bind_settings.cgi", Auth::Session, Envelope::Cgi, bindOne},
    {"/app/arp_oversee/webs/arp_del_bind.cgi", Auth::Session, Envelope::Cgi, unbindOne},
    {"/app/arp_oversee/webs/arp_bind_del_all.cgi", Auth::Session, Envelope::Cgi, bindOrUnbindAll},
};

// A null handler goes with a router path that the command is relayed to. "router/getscore" is
// answered by the cloud itself, so it has a handler and an empty path.
const CloudRoute kCloudRoutes[] = {
    {"device/ugetdevicelist", CloudScope::Router, "/app/devices/webs/getdeviceslist.cgi", nullptr},
    {"device/ugetblacklist", CloudScope::Router, "/app/devices/webs/getblacklist.cgi", nullptr},
    {"device/usetblacklist", CloudScope::Router, "/app/devices/webs/setblacklist.cgi", nullptr},
    {"device/ucancelblacklist", CloudScope::Router, "/app/devices/webs/cancelblacklist.cgi", nullptr},
    {"device/usetdevicealias", CloudScope::Router, "/app/devices/webs/setdevicealias.cgi", nullptr},
    {"device/usetspeedlimit", CloudScope::Router, "/app/devices/webs/setspeedlimit.cgi", nullptr},
    {"addon/ugetqlconf", CloudScope::Router, "/app/touch_link/webs/ql_get_conf.cgi", nullptr},
    {"addon/usetqlswitch", CloudScope::Router, "/app/touch_link/webs/ql_set_switch.cgi", nullptr},
    {"addon/ugetqlanoulist", CloudScope::Router, "/app/touch_link/webs/ql_get_list.cgi", nullptr},
    {"addon/usetqllink", CloudScope::Router, "/app/touch_link/webs/ql_set_link.cgi", nullptr},
    {"addon/uaddqluser", CloudScope::Router, "/app/touch_link/webs/ql_add_user.cgi", nullptr},
    {"router/ugetconnspeed", CloudScope::Router, "/app/host_monitor/webs/interface_conn_speed_show.cgi", nullptr},
    {"router/getscore", CloudScope::Open, "", weeklyReport},
};

// A method is named twice, with a dot and with a slash. Both handlers read c.peer.router, not the
// list of devices.
const JsonApiRoute kJsonApiRoutes[] = {
    {"device.getBlackList", "device/getBlackList", CloudScope::Router, blackListApi},
    {"device.getDeviceList", "device/getDeviceList", CloudScope::Router, deviceListApi},
};

}  // namespace
}  // namespace devices_routes

// The span refers to a table with static storage, so it stays valid after the call.
std::span<const RouterRoute> devicesRouterRoutes() { return devices_routes::kRouterRoutes; }

void joinRouterHost(RouterState& router, const json& host) {
  // This has to run before the push: it first grows the list to the population, so a new host is
  // placed after the generated ones and does not take an index that is still to be filled.
  json& g = devices_routes::devices(router);
  json& hosts = g["hosts"];
  const std::string mac = textAt(host, "mac");
  for (auto& h : hosts) {
    if (h.is_object() && devices_routes::sameMac(textAt(h, "mac"), mac)) {
      // Replaces the whole entry where it stands, so the host keeps its index. An alias or a cap
      // set earlier is lost unless the new object carries it.
      h = host;
      return;
    }
  }
  hosts.push_back(host);
  // While the world is off the shown list is cut at "host_count". Without this line a ninth host
  // would be stored but not shown; with it the count goes from 8 to 9.
  g["host_count"] = static_cast<long long>(hosts.size());
}
void addGuestRequest(RouterState& router, const json& request) {
  json& list = devices_routes::devices(router)["touch_link_list"];
  const std::string mac = textAt(request, "mac");
  // Keeps one entry for a MAC: an earlier one, whatever its mode, is dropped and the new request
  // goes to the end, so qlAddUser finds the latest.
  devices_routes::eraseWhere(list, [&](const json& e) { return devices_routes::sameMac(textAt(e, "mac"), mac); });
  list.push_back(request);
}
std::span<const CloudRoute> devicesCloudRoutes() { return devices_routes::kCloudRoutes; }
std::span<const JsonApiRoute> devicesJsonApiRoutes() { return devices_routes::kJsonApiRoutes; }

}  // namespace velk::sim
