#include "api/device_commands.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "core/json_value.h"
#include "core/settings_keys.h"
#include "platform/settings.h"
#include "platform/strings.h"

namespace {

using Info = VELKWebOrbDeviceInfo;
using Text = Info::Text;
using Json = nlohmann::json;

struct TextKey {
  std::string_view key;
  Text Info::*member;
};

// The keys a device-list element is read by, in byte order of the key so that
// one walk over the element's (ordered) members meets them all.
constexpr std::array<TextKey, 15> kDeviceListKeys = {{
    {"alias", &Info::alias},
    {"device_model", &Info::device_model},
    {"down_bytes", &Info::down_bytes},
    {"down_speed", &Info::down_speed},
    {"ip", &Info::ip},
    {"is_5g", &Info::is_5G},
    {"is_guest", &Info::is_guest},
    {"is_wifi", &Info::is_wifi},
    {"limit_down_speed", &Info::limit_down_speed},
    {"limit_up_speed", &Info::limit_up_speed},
    {"mac", &Info::mac},
    {"name", &Info::name},
    {"second", &Info::second},
    {"up_bytes", &Info::up_bytes},
    {"up_speed", &Info::up_speed},
}};

constexpr std::array<TextKey, 7> kBlackListKeys = {{
    {"alias", &Info::alias},
    {"device_label", &Info::device_label},
    {"device_model", &Info::device_model},
    {"ip", &Info::ip},
    {"is_hacker", &Info::is_hacker},
    {"mac", &Info::mac},
    {"name", &Info::name},
}};

template <std::size_t N>
constexpr bool sortedByKey(const std::array<TextKey, N>& keys) {
  for (std::size_t i = 1; i < N; ++i) {
    if (!(keys[i - 1].key < keys[i].key)) return false;
  }
  return true;
}
static_assert(sortedByKey(kDeviceListKeys) && sortedByKey(kBlackListKeys));

// A text as the router sent it: strings as they are, numbers as decimal text;
// null and other shapes leave the property nil.
void assignText(Text& slot, const Json& v) {
  if (v.is_string()) {
    slot.emplace(v.get_ref<const std::string&>());
  } else if (v.is_number()) {
    slot.emplace(velk::jsonv::text(v));
  }
}

// Reads the keys of the table from an object by walking its members and the
// table side by side (both ordered by key).
template <std::size_t N>
void readTexts(Info& info, const Json& element, const std::array<TextKey, N>& keys) {
  const auto& members = element.get_ref<const Json::object_t&>();
  auto it = members.begin();
  std::size_t k = 0;
  while (it != members.end() && k < N) {
    int order = std::string_view(it->first).compare(keys[k].key);
    if (order < 0) {
      ++it;
    } else if (order > 0) {
      ++k;
    } else {
      assignText(info.*(keys[k].member), it->second);
      ++it;
      ++k;
    }
  }
}

// Builds one record per object element; elements that are not objects
// describe no device and are skipped. The records of one list live in one
// block that each record's pointer shares: a router lists up to hundreds of
// hosts on every poll, and a record is about a kilobyte, so one allocation per
// host made reading a list cost twice its JSON parse (the allocator's bins,
// then pages handed back and faulted in again on the next list).
template <typename Fill>
std::optional<VELKWebOrbDeviceList> devicesFrom(const Json& payload, Fill fillOne) {
  if (!payload.is_array()) return std::nullopt;
  const auto count = static_cast<std::size_t>(
      std::count_if(payload.begin(), payload.end(), [](const Json& element) { return element.is_object(); }));
  VELKWebOrbDeviceList list;
  list.reserve(count);
  auto block = std::make_shared<std::vector<Info>>();
  block->reserve(count);  // never grows below: the records stay where the pointers point
  for (const auto& element : payload) {
    if (!element.is_object()) continue;
    Info& info = block->emplace_back();
    fillOne(info, element);
    list.push_back(std::shared_ptr<Info>(block, &info));
  }
  return list;
}

// ---- cache form --------------------------------------------------------------------

// Texts written as they are (a nil one leaves its key out).
constexpr std::array<TextKey, 17> kCacheTexts = {{
    {"ip", &Info::ip},
    {"name", &Info::name},
    {"mac", &Info::mac},
    {"up_speed", &Info::up_speed},
    {"down_speed", &Info::down_speed},
    {"up_bytes", &Info::up_bytes},
    {"down_bytes", &Info::down_bytes},
    {"limit_up_speed", &Info::limit_up_speed},
    {"limit_down_speed", &Info::limit_down_speed},
    {"second", &Info::second},
    {"is_wifi", &Info::is_wifi},
    {"alias", &Info::alias},
    {"device_model", &Info::device_model},
    {"is_guest", &Info::is_guest},
    {"realDeviceName", &Info::realDeviceName},
    {"cloudQuery_ProductName", &Info::cloudQuery_ProductName},
    {"cloudQuery_Model", &Info::cloudQuery_Model},
}};
// The last identification text, kept apart so the table above stays one size.
constexpr TextKey kCacheBrand = {"cloudQuery_Brand", &Info::cloudQuery_Brand};

// Texts written as an empty text when nil or empty.
constexpr std::array<TextKey, 3> kCacheTextsOrEmpty = {{
    {"device_label", &Info::device_label},
    {"is_5g", &Info::is_5G},
    {"is_hacker", &Info::is_hacker},
}};

struct FlagKey {
  const char* key;
  bool Info::*member;
};
constexpr std::array<FlagKey, 4> kCacheFlags = {{
    {"inBlackList", &Info::inBlackList},
    {"inSpeedLimit", &Info::inSpeedLimit},
    {"isPC", &Info::isPC},
    {"isAdmin", &Info::isAdmin},
}};

template <typename Visit>
void eachCacheText(Visit visit) {
  for (const auto& k : kCacheTexts) visit(k);
  visit(kCacheBrand);
  for (const auto& k : kCacheTextsOrEmpty) visit(k);
}

std::string orNull(const Text& t) { return t ? *t : std::string("(null)"); }

}  // namespace

// ---- records ------------------------------------------------------------------------

VELKWebOrbDeviceInfo::VELKWebOrbDeviceInfo(const nlohmann::json& dict) {
  if (!dict.is_object()) return;
  eachCacheText([&](const TextKey& k) {
    auto it = dict.find(k.key);
    if (it != dict.end()) assignText(this->*(k.member), *it);
  });
  for (const auto& f : kCacheFlags) {
    auto it = dict.find(f.key);
    if (it != dict.end()) this->*(f.member) = velk::api::boolOf(*it);
  }
}

nlohmann::json VELKWebOrbDeviceInfo::JSONDictionary() const {
  Json out = Json::object();
  for (const auto& k : kCacheTextsOrEmpty) {
    const Text& t = this->*(k.member);
    out[std::string(k.key)] = t ? *t : std::string();
  }
  for (const auto& k : kCacheTexts) {
    if (const Text& t = this->*(k.member)) out[std::string(k.key)] = *t;
  }
  if (cloudQuery_Brand) out[std::string(kCacheBrand.key)] = *cloudQuery_Brand;
  for (const auto& f : kCacheFlags) out[f.key] = this->*(f.member) ? 1 : 0;
  return out;
}

std::optional<std::string> VELKWebOrbDeviceInfo::from() const {
  const std::int64_t kind = is_guest ? velk::jsonv::integer(Json(*is_guest)) : 0;
  if (kind == 1) return velk::localizedString("访客", "Security");
  if (kind == 2) return velk::localizedString("Tesk", "Security");
  return std::nullopt;
}

std::string VELKWebOrbDeviceInfo::description() const {
  return "\n{   mac:" + orNull(mac) + "    name:" + orNull(name) + "   alias:" + orNull(alias) +
         "   realName:" + orNull(realDeviceName) + "   inSpeedLimit:" + (inSpeedLimit ? "YES" : "NO") + "}";
}

// ---- commands ---------------------------------------------------------------------

void VELKWebOrbSpeedLimitCommand::addBody(nlohmann::json& body) const {
  if (!mac.empty()) body["mac"] = mac;
  if (!uploadSpeed.empty()) body["upload"] = uploadSpeed;
  if (!downloadSpeed.empty()) body["download"] = downloadSpeed;
}

// ---- parsers ----------------------------------------------------------------------

std::optional<VELKWebOrbDeviceList> VELKWebOrbDeviceListParser::devicesOf(const nlohmann::json& payload) {
  return devicesFrom(payload, [](Info& info, const Json& element) { readTexts(info, element, kDeviceListKeys); });
}

VELKResult VELKWebOrbDeviceListParser::parseResult(const nlohmann::json& payload) {
  auto list = devicesOf(payload);
  if (!list) return {};
  return std::move(*list);
}

void VELKWebOrbDeviceListParser::saveDeviceList(const nlohmann::json& list) {
  auto& store = velk::SettingsStore::standard();
  store.setObject(velk::settings_keys::kDeviceList, list);
  store.synchronize();
}

VELKResult VELKWebOrbDeviceListParser::getStoreDeviceList() {
  auto stored = velk::SettingsStore::standard().object(velk::settings_keys::kDeviceList);
  return parseResult(stored ? *stored : Json());
}

VELKResult VELKWebOrbBlackListParser::parseResult(const nlohmann::json& payload) {
  auto list = devicesFrom(payload, [](Info& info, const Json& element) {
    readTexts(info, element, kBlackListKeys);
    // A blocked device is offline: no rates, no traffic, no cap.
    for (Text Info::*zero : {&Info::up_speed, &Info::down_speed, &Info::up_bytes, &Info::down_bytes,
                             &Info::limit_up_speed, &Info::limit_down_speed}) {
      info.*zero = "0";
    }
    info.second = std::string();
    info.is_wifi = "1";
    info.inBlackList = true;
  });
  if (!list) return {};
  return std::move(*list);
}

VELKResult VELKRouterQueryBlackListParser::parseResult(const nlohmann::json& payload) {
  if (!payload.is_object()) return {};
  auto record = std::make_shared<VELKRouterBlackDevicesList>();
  const Json& list = velk::jsonv::member(payload, "list");
  if (list.is_array()) {
    for (const auto& element : list) record->devicesList.push_back(VELKRouterJoiningDevice::initWithDictionary(element));
  }
  return record;
}
