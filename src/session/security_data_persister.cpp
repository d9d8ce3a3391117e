/*
 * Keeps three sealed records in the secure store (saved router, password list, last chosen router)
 * and plain flags in the settings store. A sealed write turns JSON into text, seals it with a key
 * seed and sets the item; the matching read must use the same seed and expects the same JSON kind,
 * object or array. Saved router and password list meet only in getRouter, which joins them by
 * BSSID. The password list is read once into passwords_, so each change has to update that cache
 * as well as the item.
 */
#include "session/security_data_persister.h"

#include <algorithm>

#include "core/app_config.h"
#include "core/common_utility.h"
#include "core/json_value.h"
#include "core/settings_keys.h"
#include "session/router_records.h"

namespace {

namespace keys = velk::settings_keys;
namespace items = velk::secure_items;
using velk::jsonv::member;
using velk::jsonv::text;

// Key names of the stored password entries: entries already saved are found by them, so changing
// one would make those entries unreadable.
constexpr const char* kEntryBssid = "bssid";
constexpr const char* kEntryPsw = "psw";

// Compares as MAC addresses through compareMac rather than as plain text. Both saving and looking
// up a password go through this test, so they agree on what counts as the same BSSID.
bool entryMatches(const nlohmann::json& entry, std::string_view bssid) {
  return VELKCommonUtility::compareMac(text(member(entry, kEntryBssid)), bssid);
}

}  // namespace

VELKSecurityDataPersister& VELKSecurityDataPersister::sharedInstance() {
  static VELKSecurityDataPersister instance(velk::SettingsStore::standard(), velk::SecureItemStore::standard());
  return instance;
}

// Each record is an item of its own in the same secure store, so clearing the saved router leaves
// the passwords in place.
VELKSecurityDataPersister::VELKSecurityDataPersister(velk::SettingsStore& settings, velk::SecureItemStore& secureStore)
    : VELKDataPersister(settings, secureStore),
      passwordItem_(items::kRouterPasswords, secureStore),
      routerItem_(items::kRouter, secureStore),
      lastRouterItem_(items::kRouterLast, secureStore) {}

// ---- the saved router ----

void VELKSecurityDataPersister::saveRouter(const VELKRouter* router) {
  if (!router) {
    routerItem_.reset();
    return;
  }
  nlohmann::json form = router->JSONDictionary();
  // A router without a usable form leaves the record saved before untouched; only a null router
  // clears it. A failed sealing below also keeps the old record.
  if (!form.is_object() || form.empty()) return;
  // The password lives in the password list only.
  if (auto it = form.find("routerBindInfo"); it != form.end() && it->is_object()) it->erase("value");
  if (auto sealed = sealText(prettyText(form), velk::config::kRouterKeySeed)) routerItem_.setValue(*sealed);
}

std::shared_ptr<VELKCorvane> VELKSecurityDataPersister::getRouter() {
  auto form = openItem(routerItem_, velk::config::kRouterKeySeed, nlohmann::json::value_t::object);
  if (!form) return nullptr;
  auto router = VELKCorvane::initWithJSONDictionary(*form);
  // This replaces whatever the form gave: with no list entry for the BSSID, psw ends up without a
  // value.
  if (router->routerBindInfo) router->routerBindInfo->psw = getRouterLoginPsw(router->routerBindInfo->bssid);
  return router;
}

// ---- administrator passwords ----

const std::vector<nlohmann::json>& VELKSecurityDataPersister::passwordList() {
  if (!passwords_) {
    // The cache is set before the item is opened, so a missing or unreadable item counts as an
    // empty list and is not opened again on later calls. Entries that are not objects are dropped.
    passwords_.emplace();
    auto list = openItem(passwordItem_, velk::config::kPasswordListKeySeed, nlohmann::json::value_t::array);
    if (list) {
      for (auto& entry : *list)
        if (entry.is_object()) passwords_->push_back(std::move(entry));
    }
  }
  return *passwords_;
}

// Works on a copy of the cached list, ordered oldest first, then writes it to the cache and to the
// item. An empty BSSID is ignored.
void VELKSecurityDataPersister::saveRouterLoginPsw(std::string_view psw, std::string_view bssid) {
  if (bssid.empty()) return;
  std::vector<nlohmann::json> list = passwordList();
  const nlohmann::json entry = {{kEntryBssid, std::string(bssid)}, {kEntryPsw, std::string(psw)}};
  auto known = std::find_if(list.begin(), list.end(), [&](const nlohmann::json& e) { return entryMatches(e, bssid); });
  if (known != list.end()) {
    // Removing and appending moves a refreshed entry to the end, so it becomes the last to be
    // dropped. Saving A again in the list A, B, C gives B, C, A.
    list.erase(known);
    if (!psw.empty()) list.push_back(entry);
  } else {
    // Only a new BSSID can make the list grow: with 50 entries the first one goes and the new one
    // brings the count back to 50.
    if (list.size() >= kMaxSavedPasswords) list.erase(list.begin());
    list.push_back(entry);
  }
  // The cache takes the new list before sealing, so lookups in this process see the change even if
  // sealing fails.
  passwords_ = list;
  if (list.empty()) {
    // Leaving the old list in the item would bring the removed password back
    // at the next launch.
    passwordItem_.reset();
    return;
  }
  if (auto sealed = sealText(prettyText(nlohmann::json(list)), velk::config::kPasswordListKeySeed))
    passwordItem_.setValue(*sealed);
}

std::optional<std::string> VELKSecurityDataPersister::getRouterLoginPsw(std::string_view bssid) {
  std::optional<std::string> found;
  // Runs through the whole list without stopping at a match, so the newest entry wins. An entry
  // saved with an empty password gives an empty string, which differs from no value for an unknown
  // BSSID.
  for (const auto& entry : passwordList())
    if (entryMatches(entry, bssid)) found = text(member(entry, kEntryPsw));
  return found;
}

void VELKSecurityDataPersister::removeSavedPWDInfo() {
  passwordItem_.reset();
  // Without dropping the cache, lookups would still answer with the removed passwords and the next
  // save would write them back.
  passwords_.reset();
}

// ---- the last router per account ----

void VELKSecurityDataPersister::saveSelectRouterOfRouterList(std::string_view qt, std::string_view mac) {
  // The ticket is the account's login: sealed with the account key like the account record.
  const nlohmann::ordered_json record = {{"qt", std::string(qt)}, {"mac", std::string(mac)}};
  // There is one record for all accounts: saving for a second account replaces the first one's
  // router, and the first then gets nothing back.
  if (auto sealed = sealText(prettyText(record), velk::config::kAccountKeySeed)) lastRouterItem_.setValue(*sealed);
}

std::optional<std::string> VELKSecurityDataPersister::getSelectRouterOfRouterList(std::string_view qt) {
  auto record = openItem(lastRouterItem_, velk::config::kAccountKeySeed, nlohmann::json::value_t::object);
  if (!record) return std::nullopt;
  const auto& storedQt = member(*record, "qt");
  if (!storedQt.is_string() || storedQt.get_ref<const std::string&>() != qt) return std::nullopt;
  return text(member(*record, "mac"));
}

// ---- flags and values ----

bool VELKSecurityDataPersister::boolOr(const char* key, bool fallback) const {
  return settings_.object(key) ? settings_.boolForKey(key) : fallback;
}

void VELKSecurityDataPersister::setBoolFlushed(const char* key, bool value) {
  settings_.setBool(key, value);
  settings_.synchronize();
}

bool VELKSecurityDataPersister::getWiFiPswDetectionValue() const { return boolOr(keys::kWifiDetect, true); }
void VELKSecurityDataPersister::setWiFiPswDetectionValue(bool value) { setBoolFlushed(keys::kWifiDetect, value); }

bool VELKSecurityDataPersister::isFirstLoginRouter(std::string_view) const {
  return boolOr(keys::kRouterFirstLogin, true);
}
void VELKSecurityDataPersister::setIfFirstLoginRouter(std::string_view, bool value) {
  setBoolFlushed(keys::kRouterFirstLogin, value);
}

std::int64_t VELKSecurityDataPersister::getRadioPower() const {
  // -1 marks a position that was never saved, which keeps it apart from a stored 0.
  return settings_.object(keys::kRadioPowerPos) ? settings_.integerForKey(keys::kRadioPowerPos) : -1;
}
void VELKSecurityDataPersister::saveRadioPower(std::int64_t position) {
  settings_.setInteger(keys::kRadioPowerPos, position);
  settings_.synchronize();
}

std::string VELKSecurityDataPersister::getLastHonorImageURL() const {
  return settings_.stringForKey(keys::kHonorImageUrl);
}
void VELKSecurityDataPersister::saveLastHonorImageURL(std::string_view url) {
  settings_.setString(keys::kHonorImageUrl, std::string(url));
  settings_.synchronize();
}

bool VELKSecurityDataPersister::isFirstUseChildrenMode() const { return boolOr(keys::kFirstUseChildrenMode, true); }
void VELKSecurityDataPersister::setFirstUseChildrenMode(bool value) {
  setBoolFlushed(keys::kFirstUseChildrenMode, value);
}

bool VELKSecurityDataPersister::isFirstUseTesk() const { return boolOr(keys::kFirstUseTesk, true); }
void VELKSecurityDataPersister::setFirstUseTesk(bool value) { setBoolFlushed(keys::kFirstUseTesk, value); }

std::string VELKSecurityDataPersister::deviceToken() const { return settings_.stringForKey(keys::kRouterDeviceToken); }
void VELKSecurityDataPersister::saveDeviceToken(std::string_view token) {
  // The comparison avoids rewriting an unchanged token, and an empty token never erases the stored
  // one.
  if (token.empty() || token == deviceToken()) return;
  settings_.setString(keys::kRouterDeviceToken, std::string(token));
}

std::int64_t VELKSecurityDataPersister::quickLinkState(std::string_view mac) const {
  auto stored = settings_.object(keys::kQuickLinkState);
  if (!stored || !stored->is_object()) return 0;
  // One router's state is kept at a time, so after a save for another MAC the earlier router reads
  // as 0, the same as one never saved.
  if (!VELKCommonUtility::compareMac(text(member(*stored, keys::kQuickLinkStateMac)), mac)) return 0;
  return velk::jsonv::integer(member(*stored, keys::kQuickLinkStateValue));
}

void VELKSecurityDataPersister::setQuickLinkState(std::int64_t state, std::string_view mac) {
  // State and MAC go into one object under one key, so a state is never stored without the router
  // it belongs to.
  settings_.setObject(keys::kQuickLinkState,
                      {{keys::kQuickLinkStateValue, state}, {keys::kQuickLinkStateMac, std::string(mac)}});
  settings_.synchronize();
}
