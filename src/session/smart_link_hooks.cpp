/*
 * Stores the repeaters found locally as one JSON array under a single settings key, and tests
 * extender model names. Nothing is cached: each change loads the whole list, edits that copy and
 * saves it back, so two changes must not overlap or the later save would undo the earlier one.
 * Entries are matched by MAC through sameKnownMac.
 */
#include "session/smart_link_hooks.h"

#include <algorithm>
#include <cctype>

#include "core/common_utility.h"
#include "core/json_value.h"
#include "core/settings_keys.h"
#include "platform/settings.h"

VELKLocalRepeterDataManager& VELKLocalRepeterDataManager::shareManager() {
  static VELKLocalRepeterDataManager instance;
  return instance;
}

// A missing or non-array value gives an empty list. Entries that are not objects are skipped, so
// the next save drops them from the store too.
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

// Replaces the stored array as a whole; an empty list is stored as an empty array, and only
// removeAll deletes the key.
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
  // The list is a temporary of this loop, so the match is returned as a copy and changing it does
  // not alter the store.
  for (const auto& e : foundRepeters())
    if (VELKCommonUtility::sameKnownMac(e.mac, mac)) return e;
  return std::nullopt;
}

void VELKLocalRepeterDataManager::addLocalFoundRepeter(const VELKLocalRepeterInfo& info) {
  auto list = foundRepeters();
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return VELKCommonUtility::sameKnownMac(e.mac, info.mac); });
  // A known MAC is overwritten in place and keeps its position, so adding the same repeater twice
  // leaves one entry.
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
  // Unlike adding, an unknown MAC is ignored here and nothing is written.
  if (it == list.end()) return;
  *it = info;
  save(list);
}

void VELKLocalRepeterDataManager::removeLocalFoundRepeterByMac(const std::string& mac) {
  auto list = foundRepeters();
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return VELKCommonUtility::sameKnownMac(e.mac, mac); });
  // Returns before the erase, which needs a valid position; the store is not rewritten when
  // nothing matches.
  if (it == list.end()) return;
  list.erase(it);
  save(list);
}

bool isAcceptedExtenderModel(std::string_view model) {
  std::string upper(model);
  // The cast to unsigned char is required: toupper is undefined for negative char values, which
  // bytes outside ASCII can have.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Both prefixes compare upper-cased: the mixed-case "OrbT4" as written
  // could never begin an upper-cased model.
  return upper.rfind("T4", 0) == 0 || upper.rfind("ORBT4", 0) == 0;
}

void VELKLocalRepeterDataManager::removeAll() {
  auto& settings = velk::SettingsStore::standard();
  settings.removeObject(velk::settings_keys::kLocalFoundRepeters);
  settings.synchronize();
}
