/*
 * Turns records into sealed bytes and back, and keeps the few values that need no sealing. On the
 * way out a record is dumped as JSON text, encrypted and handed to its store; on the way in
 * openItem decrypts, parses and checks the kind before a getter sees the value. The account record
 * also has a cached copy, which getQ and getT read and which has to change together with the
 * stored item. The account name and the token pass through the settings store unsealed, and the
 * device ids live in a list under its own mutex.
 */
#include "core/data_persister.h"

#include <functional>
#include <iostream>
#include <set>

#include "core/app_config.h"
#include "core/common_utility.h"
#include "core/field_cipher.h"
#include "core/json_value.h"
#include "core/road_facts.h"
#include "core/settings_keys.h"
#include "platform/bounded_json.h"
#include "platform/crypto.h"
#include "platform/paths.h"

namespace {

namespace keys = velk::settings_keys;

// Callers build the entries themselves, so both spellings are shared with them; an entry using
// another key reads as having no BSSID or no device id.
constexpr const char* kBssidKey = "bssid for dev id";
constexpr const char* kDevIdKey = "dev_id for dev id";

// The kind is tested first because get<std::string>() throws on a number or null. A missing key,
// or an entry that is no object, also gives the empty text.
std::string textOf(const nlohmann::json& entry, const char* key) {
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

VELKDataPersister& VELKDataPersister::sharedInstance() {
  static VELKDataPersister instance(velk::SettingsStore::standard(), velk::SecureItemStore::standard());
  return instance;
}

VELKDataPersister::VELKDataPersister(velk::SettingsStore& settings, velk::SecureItemStore& secureStore)
    : settings_(settings),
      secureStore_(secureStore),
      accountItem_(velk::secure_items::kRouterAccountStorage, secureStore) {
  // Runs in the body because it reads accountItem_, which must be constructed by then. A missing
  // or damaged record just leaves the cache empty.
  accountCache_ = getAccountInfo();
}

// ---- sealed items ----

std::optional<std::string> VELKDataPersister::sealText(std::string_view text, std::string_view seedConfigKey) {
  auto key = VELKFieldCipher::secureStoreKey(seedConfigKey);
  if (!key) return std::nullopt;
  // openJson has to use the same seed and cipher mode, or records already stored would no longer
  // open.
  return velk::crypto::desEncrypt(*key, text, velk::crypto::CipherMode::ECB);
}

std::optional<nlohmann::json> VELKDataPersister::openJson(std::string_view bytes, std::string_view seedConfigKey) {
  if (bytes.empty()) return std::nullopt;
  auto key = VELKFieldCipher::secureStoreKey(seedConfigKey);
  if (!key) return std::nullopt;
  auto text = velk::crypto::desDecrypt(*key, bytes, velk::crypto::CipherMode::ECB);
  if (!text) return std::nullopt;
  auto value = velk::parseJsonBounded(*text);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<nlohmann::json> VELKDataPersister::openItem(const velk::SecureItem& item, std::string_view seedConfigKey,
                                                          nlohmann::json::value_t kind) {
  // An unreadable item counts as being there, so it goes on to the warning instead of passing for
  // a missing one.
  if (!item.present() && !item.unreadable()) return std::nullopt;
  std::string damage;
  std::optional<nlohmann::json> value;
  if (item.unreadable()) {
    damage = velk::paths::describe(item.readError());
  } else if (!(value = openJson(item.value(), seedConfigKey))) {
    damage = "does not decrypt to JSON";
  } else if (value->type() != kind) {
    // An empty value of the wanted kind is built only for its name: a sealed [1] where an object
    // is asked for gives "holds JSON of kind array, not object".
    damage = std::string("holds JSON of kind ") + value->type_name() + ", not " + nlohmann::json(kind).type_name();
    value.reset();
  }
  if (damage.empty()) return value;
  // Said once for each damaged value: the records are read again and again.
  static std::mutex mutex;
  static std::set<std::string> said;
  // Path, content hash and, for a failed read, the error code identify the damage. New damaged
  // content in the same file therefore warns again, while the set never holds the content itself.
  const std::string seen = item.file().string() + '\n' + std::to_string(std::hash<std::string>{}(item.value())) +
                           (item.unreadable() ? "u" + std::to_string(static_cast<int>(item.readError())) : "");
  std::lock_guard<std::mutex> lock(mutex);
  if (said.insert(seen).second)
    std::cerr << "warning: secure item \"" << item.identifier() << "\" (" << item.file().string() << ") " << damage
              << "; passed over as if absent\n";
  return std::nullopt;
}

// ---- the account record ----

bool VELKDataPersister::saveAccountInfo(const VELKStoredAccount* account) {
  if (!account) {
    accountCache_.reset();
    return accountItem_.reset();
  }
  nlohmann::ordered_json record = {{"username", account->username}, {"nickname", account->nickname},
                                   {"head_pic", account->head_pic}, {"loginemail", account->loginemail},
                                   {"q", account->q},               {"t", account->t}};
  auto sealed = sealText(prettyText(record), velk::config::kAccountKeySeed);
  // A failure at either step returns before the cache is touched, so getQ and getT keep answering
  // from the earlier record.
  if (!sealed || !accountItem_.setValue(*sealed)) {
    std::cerr << "warning: the account record could not be written\n";
    return false;
  }
  // Parsing the dumped text, not copying the record, gives the cache the same replaced bytes that
  // a later read of the item would yield.
  accountCache_ = velk::parseJsonBounded(prettyText(record));
  return true;
}

std::optional<nlohmann::json> VELKDataPersister::getAccountInfo() const {
  return openItem(accountItem_, velk::config::kAccountKeySeed, nlohmann::json::value_t::object);
}

void VELKDataPersister::removeSavedAccoutInfo() {
  accountItem_.reset();
  // A cache left behind would keep getQ and getT answering with the removed account's cookies.
  accountCache_.reset();
}

std::string VELKDataPersister::getQ() {
  // With no record stored the cache stays empty, so each call tries the item again; openItem keeps
  // a damaged one from warning every time.
  if (!accountCache_) accountCache_ = getAccountInfo();
  std::string q = accountCache_ ? textOf(*accountCache_, "q") : std::string();
  return velk::road::isUsableAccountCookie(q) ? q : std::string();
}

std::string VELKDataPersister::getT() {
  if (!accountCache_) accountCache_ = getAccountInfo();
  std::string t = accountCache_ ? textOf(*accountCache_, "t") : std::string();
  return velk::road::isUsableAccountCookie(t) ? t : std::string();
}

std::optional<nlohmann::json> VELKDataPersister::getQT() const {
  auto bytes = settings_.dataForKey(keys::kRouterQtStorage);
  if (!bytes || bytes->empty()) return std::nullopt;
  // These bytes come from the settings store, so openItem's kind check and warning don't apply:
  // the result may be JSON of any kind.
  return openJson(*bytes, velk::config::kAccountKeySeed);
}

// ---- the list records' administrator password ----

void VELKDataPersister::saveRouterAdminPsw(const std::optional<std::string>& psw) {
  if (!psw) {
    secureStore_.reset(velk::secure_items::kRouterAdminPsw);
    return;
  }
  // The password is wrapped in an object because getRouterAdminPsw accepts no other kind.
  const nlohmann::json record = {{"psw", *psw}};
  if (auto sealed = sealText(prettyText(record), velk::config::kPasswordListKeySeed))
    secureStore_.set(velk::secure_items::kRouterAdminPsw, *sealed);
}

std::optional<std::string> VELKDataPersister::getRouterAdminPsw() const {
  const velk::SecureItem item(velk::secure_items::kRouterAdminPsw, secureStore_);
  auto record = openItem(item, velk::config::kPasswordListKeySeed, nlohmann::json::value_t::object);
  if (!record) return std::nullopt;
  std::string psw = velk::jsonv::text(velk::jsonv::member(*record, "psw"));
  // An empty password can be saved, but reads back the same as none.
  if (psw.empty()) return std::nullopt;
  return psw;
}

// ---- settings ----

std::string VELKDataPersister::lastOrbAccountName() const { return settings_.stringForKey(keys::kAccountName); }

void VELKDataPersister::saveLastOrbAccountName(std::string_view name) {
  if (name.empty() || name == lastOrbAccountName()) return;
  settings_.setString(keys::kAccountName, std::string(name));
}

bool VELKDataPersister::saveTokenId(std::string_view token) {
  const bool usable = velk::road::isUsableTokenId(token);
  // An unusable token still overwrites the earlier one, so the old login's token isn't sent in its
  // place.
  settings_.setString(keys::kTokenId, usable ? std::string(token) : std::string());
  settings_.synchronize();
  return usable;
}

// Although const, this can write: settings_ is a reference, so the store behind it stays
// modifiable.
std::string VELKDataPersister::getTokenId() const {
  std::string token = settings_.stringForKey(keys::kTokenId);
  if (velk::road::isUsableTokenId(token)) return token;
  std::cerr << "warning: the stored router token cannot be sent as a header; it is dropped\n";
  settings_.removeObject(keys::kTokenId);
  settings_.synchronize();
  return {};
}

// ---- device ids ----

void VELKDataPersister::addDevIDDic(const nlohmann::json& entry) {
  if (!entry.is_object()) return;  // not an entry at all: nothing to keep
  const std::string bssid = textOf(entry, kBssidKey);
  std::lock_guard<std::mutex> lock(devIdMutex_);
  // Room for five is only a starting size, not a limit; the list grows beyond it.
  if (devIdList_.capacity() == 0) devIdList_.reserve(5);
  for (auto it = devIdList_.begin(); it != devIdList_.end(); ++it) {
    if (VELKCommonUtility::compareMac(textOf(*it, kBssidKey), bssid)) {
      devIdList_.erase(it);
      // Stopping here is required, since erase invalidates the iterator, and enough, since each
      // add removes the earlier match. With A and B listed, adding A again leaves B, A.
      break;
    }
  }
  devIdList_.push_back(entry);
}

std::string VELKDataPersister::getDevIdByBSSID(std::string_view bssid) const {
  std::lock_guard<std::mutex> lock(devIdMutex_);
  // A matching entry whose device id is missing or not a text gives the same empty answer as no
  // match.
  for (const auto& entry : devIdList_)
    if (VELKCommonUtility::compareMac(textOf(entry, kBssidKey), bssid)) return textOf(entry, kDevIdKey);
  return {};
}

void VELKDataPersister::removeAllDevIDs() {
  std::lock_guard<std::mutex> lock(devIdMutex_);
  devIdList_.clear();
}
