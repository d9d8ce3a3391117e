// The application's persister: the signed-in account's record and the
// administrator password of the cloud router list's records in the secure
// store, the last account name and the router token in the settings store,
// and the per-router device ids in memory.
//
// Secure items are DES-ECB/PKCS#7 encrypted JSON texts under keys built at run
// time from configured seeds; the platform stores them in owner-only files.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/secure_store.h"
#include "platform/settings.h"

// The fields of an account that its stored record keeps.
struct VELKStoredAccount {
  std::string username;
  std::string nickname;
  std::string head_pic;
  std::string loginemail;
  std::string q;  // the Q login cookie
  std::string t;  // the T login cookie
};

class VELKDataPersister {
 public:
  static VELKDataPersister& sharedInstance();

  // A persister over the given stores; the account record is loaded at once.
  // The shared instance uses the application's stores; a second instance over
  // the same stores reads what the first wrote, as a new process would.
  VELKDataPersister(velk::SettingsStore& settings, velk::SecureItemStore& secureStore);
  virtual ~VELKDataPersister() = default;

  // --- the account record ("router account storage") ---
  // Writes {"username", "nickname", "head_pic", "loginemail", "q", "t"} of the
  // account (empty texts for unset fields) and caches it; none clears it.
  // False when the record could not be written (or cleared): the stored
  // record is then what it was before.
  bool saveAccountInfo(const VELKStoredAccount* account);
  // The same for any account record with those six text fields (the
  // session's account is one).
  template <class Account>
  bool saveAccountInfo(const Account* account) {
    if (!account) return saveAccountInfo(static_cast<const VELKStoredAccount*>(nullptr));
    const VELKStoredAccount fields{account->username, account->nickname, account->head_pic,
                                   account->loginemail, account->q,        account->t};
    return saveAccountInfo(&fields);
  }
  // The stored record; nothing when there is none or it does not decrypt.
  std::optional<nlohmann::json> getAccountInfo() const;
  void removeSavedAccoutInfo();
  // "q" and "t" of the cached record (reloaded when nothing is cached); "" when
  // none, or when the stored value could not travel as a cookie
  // (velk::road::isUsableAccountCookie): such a value is never sent.
  std::string getQ();
  std::string getT();
  // The record kept under "router qt storage"; nothing when absent or unreadable.
  std::optional<nlohmann::json> getQT() const;

  // --- the last account name ("account name") ---
  std::string lastOrbAccountName() const;
  // Stored only when non-empty and different from the stored one.
  void saveLastOrbAccountName(std::string_view name);

  // The router token of the last local login, kept in the settings store under
  // "token_id" (the empty text when there is none). It is sent as a header
  // field with every request, so only a token fit for that is stored (see
  // velk::road::isUsableTokenId): for any other the empty text is stored and
  // false answered. A stored value that is not fit (an older file, a file
  // edited by hand) is read as the empty text and removed.
  bool saveTokenId(std::string_view token);
  std::string getTokenId() const;

  // Device ids per router, in memory only: entries {"bssid for dev id": BSSID,
  // "dev_id for dev id": device id}, at most one per BSSID (compared as MACs).
  // A new entry replaces the one of the same BSSID and goes to the end.
  void addDevIDDic(const nlohmann::json& entry);
  // The device id stored for the BSSID, or the empty text.
  std::string getDevIdByBSSID(std::string_view bssid) const;
  // Forgets every device id (a test's fresh start).
  void removeAllDevIDs();

  // --- the administrator password of the cloud list's router records ("router_admin_psw") ---
  // Stores the password encrypted; none deletes the item.
  void saveRouterAdminPsw(const std::optional<std::string>& psw);
  // The stored password; nothing when none is stored, it is empty or does not decrypt.
  std::optional<std::string> getRouterAdminPsw() const;

  VELKDataPersister(const VELKDataPersister&) = delete;
  VELKDataPersister& operator=(const VELKDataPersister&) = delete;

 protected:
  // A text encrypted with the key built from the seed held under the
  // configuration key, and the JSON such bytes decrypt to. Nothing when the key cannot be built, the
  // bytes do not decrypt or the text is not JSON.
  static std::optional<std::string> sealText(std::string_view text, std::string_view seedConfigKey);
  static std::optional<nlohmann::json> openJson(std::string_view bytes, std::string_view seedConfigKey);
  // The JSON sealed in a secure item, when it is of the kind asked for; nothing
  // when there is no item. An item that is there but does not open (its file
  // cannot be read, its bytes do not decrypt or hold no JSON of that kind) is
  // damaged: it is passed over as if absent, and said in one line on standard
  // error, naming the item and its file but never its content, once for each
  // damaged value in a process.
  static std::optional<nlohmann::json> openItem(const velk::SecureItem& item, std::string_view seedConfigKey,
                                                nlohmann::json::value_t kind);
  // Pretty-printed JSON text; bytes that are not UTF-8 are replaced, never thrown on.
  template <class Json>
  static std::string prettyText(const Json& value) {
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
  }

  velk::SettingsStore& settings_;
  velk::SecureItemStore& secureStore_;

 private:
  velk::SecureItem accountItem_;
  std::optional<nlohmann::json> accountCache_;

  mutable std::mutex devIdMutex_;
  std::vector<nlohmann::json> devIdList_;
};
