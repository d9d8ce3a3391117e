/*
 * Implements the comparison, storage and update of the records kept for a router or extender. Both
 * identity checks work on the shared bind record, one by BSSID and one by MAC, and answer false
 * when there is no bind record. The working record shares that bind record with its base, so
 * wireless settings written through it are seen by the comparisons and by the stored form. Two
 * string helpers compare only what follows a fixed-length beginning.
 */
#include "session/router_records.h"

#include "core/common_utility.h"
#include "core/json_value.h"
#include "core/utf16.h"

namespace {

using velk::jsonv::member;

// Index of the first UTF-16 unit that counts; the 11 units before it are ignored.
constexpr std::size_t kTailStart = 11;

}  // namespace

// ---- VELKRouter ----

VELKRouter::VELKRouter(const nlohmann::json& dict) : VELKJSONModel(dict) {
  const auto& info = member(dict, "routerBindInfo");
  if (info.is_object()) routerBindInfo = std::make_shared<VELKRouterBindInfo>(info);
}

nlohmann::json VELKRouter::JSONDictionary() const {
  nlohmann::json d = nlohmann::json::object();
  if (routerBindInfo) d["routerBindInfo"] = routerBindInfo->JSONDictionary();
  return d;
}

bool VELKRouter::compareRouter(const VELKRouter* other) const {
  if (!other || !other->routerBindInfo) return false;
  return compareRouterBSSID(other->routerBindInfo->bssid);
}

bool VELKRouter::compareRouterBSSID(const std::string& bssid) const {
  return routerBindInfo && VELKCommonUtility::compareMac(routerBindInfo->bssid, bssid);
}

bool VELKRouter::isTheSameRouter(const std::string& mac) const {
  return routerBindInfo && VELKCommonUtility::compareMac(routerBindInfo->mac, mac);
}

bool VELKRouter::hasLocalLogin() const {
  // The order matters: the password is optional and must be known to exist before it is read.
  return routerBindInfo && routerBindInfo->psw && !routerBindInfo->psw->empty() && !routerBindInfo->ticket.empty();
}

void VELKRouter::setBSSID(const std::string& bssid) {
  // Without a bind record the value is dropped; none is created for it.
  if (routerBindInfo) routerBindInfo->bssid = bssid;
}

// ---- VELKCorvane ----

VELKCorvane::VELKCorvane() { routerBindInfo = std::make_shared<VELKRouterBindInfo>(); }

// Unlike the default constructor, this can leave routerBindInfo null, namely when the stored form
// has no such object.
VELKCorvane::VELKCorvane(const nlohmann::json& dict) : VELKRouter(dict) {}

void VELKCorvane::setWirelessBaseInfo(std::shared_ptr<VELKCGIWirelessBaseInfo> info) {
  wirelessBaseInfo_ = std::move(info);
  if (!wirelessBaseInfo_) return;
  // A router reached locally learns its MAC and Wi-Fi name this way.
  if (!routerBindInfo) routerBindInfo = std::make_shared<VELKRouterBindInfo>();
  // The BSSID is left alone, so compareRouter gives the same answer before and after this update.
  routerBindInfo->mac = wirelessBaseInfo_->wire_mac;
  routerBindInfo->ssid = wirelessBaseInfo_->AP_SSID;
}

std::string VELKCorvane::description() const {
  const VELKRouterBindInfo empty;
  const VELKRouterBindInfo& b = routerBindInfo ? *routerBindInfo : empty;
  return "mac = " + b.mac + ", ssid = " + b.ssid + ", bssid = " + b.bssid + ", rid = " + b.routerId +
         ", isLocal = " + std::to_string(isLocalMode ? 1 : 0) + ", ticket = " + b.ticket;
}

bool VELKCorvane::equalString(const std::string& a, const std::string& b) {
  const std::u16string units = velk::utf16::fromUtf8(a);
  // A string of exactly 11 units has no tail and yields false, even against an empty b. For
  // "00000000000ab" the tail is "ab", which equals "ab".
  if (units.size() <= kTailStart) return false;
  return units.substr(kTailStart) == velk::utf16::fromUtf8(b);
}

bool VELKCorvane::compareString(const std::string& a, const std::string& b) {
  const std::u16string units = velk::utf16::fromUtf8(a);
  if (units.size() <= kTailStart) return false;
  const std::u16string other = velk::utf16::fromUtf8(b);
  // A view into units, which must stay alive and unchanged while the loop runs.
  const std::u16string_view tail = std::u16string_view(units).substr(kTailStart);
  // b is read only as far as it goes.
  for (std::size_t i = 0; i < tail.size() && i < other.size(); ++i)
    if (tail[i] > other[i]) return true;
  return false;
}
