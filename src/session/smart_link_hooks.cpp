#include "session/smart_link_hooks.h"

#include <algorithm>

#include "core/common_utility.h"
#include "core/json_value.h"
#include "core/settings_keys.h"
#include "platform/settings.h"

namespace {

std::shared_ptr<BNSDKManager>& installed() {
  static std::shared_ptr<BNSDKManager> manager;
  return manager;
}


}  // namespace

std::shared_ptr<BNSDKManager> BNSDKManager::sharedManager() {
  auto& m = installed();
  if (!m) m = std::make_shared<BNSDKManager>();
  return m;
}

void BNSDKManager::setSharedManager(std::shared_ptr<BNSDKManager> manager) { installed() = std::move(manager); }

VELKLocalRepeterDataManager& VELKLocalRepeterDataManager::shareManager() {
  static VELKLocalRepeterDataManager instance;
  return instance;
}

std::vector<VELKLocalRepeterInfo> VELKLocalRepeterDataManager::foundRepeters() const {
  std::vector<VELKLocalRepeterInfo> list;
  auto stored = velk::SettingsStore::standard().object(velk::settings_keys::kLocalFoundRepeters);
  if (!stored || !stored->is_array()) return list;
  for (const auto& e : *stored) {
    if (!e.is_object()) continue;
    using velk::jsonv::member;
    using velk::jsonv::text;
    list.push_back({text(member(e, "mac")), text(member(e, "ssid")), text(member(e, "ip"))});
  }
  return list;
}

void VELKLocalRepeterDataManager::save(const std::vector<VELKLocalRepeterInfo>& list) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& e : list) out.push_back({{"mac", e.mac}, {"ssid", e.ssid}, {"ip", e.ip}});
  auto& settings = velk::SettingsStore::standard();
  settings.setObject(velk::settings_keys::kLocalFoundRepeters, std::move(out));
  settings.synchronize();
}

bool VELKLocalRepeterDataManager::isRepeterInLocalFoundRepeterListByMac(const std::string& mac) const {
  return localRepeaterInfoWithMAC(mac).has_value();
}

std::optional<VELKLocalRepeterInfo> VELKLocalRepeterDataManager::localRepeaterInfoWithMAC(
    const std::string& mac) const {
  for (const auto& e : foundRepeters())
    if (VELKCommonUtility::sameKnownMac(e.mac, mac)) return e;
  return std::nullopt;
}

void VELKLocalRepeterDataManager::addLocalFoundRepeter(const VELKLocalRepeterInfo& info) {
  auto list = foundRepeters();
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return VELKCommonUtility::sameKnownMac(e.mac, info.mac); });
  if (it != list.end()) {
    *it = info;
  } else {
    list.push_back(info);
  }
  save(list);
}

void VELKLocalRepeterDataManager::updateFoundRepeterInfoWithNewInfo(const VELKLocalRepeterInfo& info) {
  auto list = foundRepeters();
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return VELKCommonUtility::sameKnownMac(e.mac, info.mac); });
  if (it == list.end()) return;
  *it = info;
  save(list);
}

void VELKLocalRepeterDataManager::removeAll() {
  auto& settings = velk::SettingsStore::standard();
  settings.removeObject(velk::settings_keys::kLocalFoundRepeters);
  settings.synchronize();
}
