/*
 * Turns something that happens in a router's world into pushes on phones. worldEvent changes the
 * router's state where the event calls for it and returns the event's body; sendEventPush wraps
 * such a body and offers it to the registered tokens. For each token pushWindow picks the quiet
 * window that applies to this router, and quietAt decides whether it holds at the router's time of
 * day. Nothing is kept here between calls: the router, the cloud and the push service are passed
 * in.
 */
#include "sim/push_events.h"

#include <cctype>
#include <sstream>

#include "sim/live_world.h"
#include "sim/push_service.h"
#include "sim/wifi_schedule.h"

namespace velk::sim {

namespace {

// Minutes of a four-digit "HHmm" time, or -1.
int minutesOf(const std::string& t) {
  if (t.size() != 4) return -1;
  for (char c : t) {
    if (c < '0' || c > '9') return -1;
  }
  const int h = (t[0] - '0') * 10 + (t[1] - '0');
  const int m = (t[2] - '0') * 10 + (t[3] - '0');
  // "0730" gives 7 * 60 + 30 = 450 and "2359" gives 1439, while "2400" and "1260" give -1.
  return h < 24 && m < 60 ? h * 60 + m : -1;
}

// Compares whole items of the comma-separated list, so "12" is not found in "112,120". Items are
// not trimmed: a space after a comma counts as part of the id.
bool listsRouter(const std::string& routerIds, const std::string& rid) {
  std::stringstream in(routerIds);
  std::string id;
  while (std::getline(in, id, ',')) {
    if (!id.empty() && id == rid) return true;
  }
  return false;
}

// A missing key, a member that is not a string and a value that is not an object all read as empty
// text, so callers need no type checks of their own.
std::string textMember(const json& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The host record of a MAC among the router's connected devices, else null.
const json* eventRouterHost(RouterState& router, const std::string& mac) {
  const json& hosts = router.groups["devices"]["hosts"];
  if (!hosts.is_array()) return nullptr;
  std::string wanted = mac;
  // Both sides are put in upper case, so the MAC matches however it was typed. The cast to
  // unsigned char is needed because toupper is undefined for negative char values.
  for (auto& c : wanted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const auto& h : hosts) {
    std::string own = textMember(h, "mac");
    for (auto& c : own) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The pointer refers into the router's own array, so it must be used before the host list
    // changes.
    if (own == wanted) return &h;
  }
  return nullptr;
}

}  // namespace

bool quietAt(const std::string& start, const std::string& end, int minuteOfDay) {
  const int s = minutesOf(start), e = minutesOf(end);
  if (s < 0 || e < 0 || s == e) return false;
  if (s < e) return minuteOfDay >= s && minuteOfDay <= e;
  // Across midnight one side is enough. With "2200" to "0700" s is 1320 and e is 420: 23:00 (1380)
  // passes the first test, 03:00 (180) the second, and 12:00 (720) neither.
  return minuteOfDay >= s || minuteOfDay <= e;
}

json pushWindow(const CloudState& cloud, const std::string& token, const std::string& rid) {
  if (!cloud.pushTokens.is_object() || !cloud.pushTokens.contains(token)) return json::object();
  const json& reg = cloud.pushTokens[token];
  if (!listsRouter(textMember(reg, "router_ids"), rid)) return json::object();
  if (cloud.pushSettings.is_object() && cloud.pushSettings.contains(rid)) {
    const json& own = cloud.pushSettings[rid];
    // A router's setting names one token; for another token the registration's window applies.
    // When the token matches, its setting wins even if its times are empty, which quietAt reads as
    // no quiet time.
    if (textMember(own, "device_token") == token)
      return {{"silence_start", textMember(own, "silence_start")}, {"silence_end", textMember(own, "silence_end")}};
  }
  return {{"silence_start", textMember(reg, "silence_start")}, {"silence_end", textMember(reg, "silence_end")}};
}

int sendEventPush(PeerContext& peer, const std::string& rid, const json& zavo) {
  if (!peer.push || rid.empty() || !peer.cloud.pushTokens.is_object()) return 0;
  json body = zavo.is_object() ? zavo : json::object();
  // Set after the copy, so it replaces a "rid" that the caller's body may already carry.
  body["rid"] = rid;
  const json payload = {{"aps", {{"alert", "router event"}, {"badge", 1}}}, {"zavo", body}};
  // The router's own time of day on its world's clock.
  const int minute = wifi_schedule::timeOfDay(peer.router, live::clockOf(peer.router)) / 60;
  int reached = 0;
  for (const auto& [token, reg] : peer.cloud.pushTokens.items()) {
    const json window = pushWindow(peer.cloud, token, rid);
    // An empty object means not registered for this router. A registered token without quiet times
    // still has both keys, with empty texts, and is served.
    if (window.empty()) continue;
    if (quietAt(textMember(window, "silence_start"), textMember(window, "silence_end"), minute)) continue;
    if (peer.push->deliver(token, payload)) ++reached;
  }
  return reached;
}

json worldEvent(RouterState& router, const std::string& kind, const std::string& mac, double now, std::string* error) {
  const auto seconds = static_cast<long long>(now);
  const std::string device = mac.empty() ? "5C:11:22:33:44:99" : mac;
  json data;
  int type = 0;
  if (kind == "new-device") {
    type = 1;
    joinRouterHost(router, {{"mac", device}, {"name", ""}, {"ip", "192.168.1.199"}, {"is_wifi", "1"}});
    data = {{"endmac", device}, {"name", ""}, {"ssid", router.ssid}, {"time", std::to_string(seconds)}};
  } else if (kind == "device-off") {
    type = 2;
    data = {{"endmac", device}};
  } else if (kind == "guest") {
    type = 4;
    constexpr int kOpenSeconds = 120;
    addGuestRequest(router, {{"mac", device}, {"mode", 0}, {"touch_time", seconds}, {"left_time", kOpenSeconds},
                             {"hostname", "Guest-Phone"}, {"alias", ""}, {"dev_label", ""}, {"name", ""}});
    data = {{"touch_time", seconds}, {"left_time", kOpenSeconds}, {"endmac", device}, {"ssid", router.ssid}};
  } else if (kind == "attack" || kind == "attack6") {
    type = kind == "attack" ? 5 : 6;
    data = {{"total", 12}, {"mac", device}, {"name", ""}, {"ssid", router.ssid}, {"time", std::to_string(seconds)}};
  } else if (kind == "family" || kind == "family-off") {
    // Both kinds share type 15; "action_type" tells them apart, 1 for "family" and 0 for
    // "family-off".
    type = 15;
    // A host of the router goes by the names the router knows it by.
    const json* host = eventRouterHost(router, device);
    // "Pad" stands in only when the router has no record of the device; a known host without a
    // name keeps its empty name.
    data = {{"endmac", device},
            {"name", host ? textMember(*host, "name") : std::string("Pad")},
            {"alias", host ? textMember(*host, "alias") : std::string()},
            {"dev_label", host ? textMember(*host, "device_label") : std::string()},
            {"action_type", kind == "family" ? 1 : 0}, {"time", std::to_string(seconds)}, {"ssid", router.ssid}};
  } else if (kind == "child") {
    type = 16;
    data = {{"endmac", device}, {"name", ""}, {"alias", "Tom"}, {"dev_label", ""},
            {"access_time", std::to_string(seconds)}, {"url_type", 3}, {"url", "http://bad.example/"},
            {"ssid", router.ssid}};
  } else if (kind == "usb") {
    type = 17;
    data = {{"endmac", router.mac}, {"ssid", router.ssid}};
  } else if (kind == "app-update") {
    type = 101;
    data = {{"version_code", 200}};
  } else {
    if (error)
      *error = "unknown event " + kind +
               " (new-device, device-off, guest, attack, attack6, family, family-off, child, usb, app-update)";
    // sendEventPush would send a null as a body holding just the "rid", so callers have to test
    // for null first.
    return nullptr;
  }
  return {{"type", type}, {"mac", router.mac}, {"ssid", router.ssid}, {"data", data}};
}

}  // namespace velk::sim
