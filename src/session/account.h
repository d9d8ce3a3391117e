// The signed-in maker account: its record with the two login cookies that
// every cloud request carries, and the manager that holds the current account,
// announces its changes and keeps it in the secure store.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

inline constexpr const char* kNotificationOrbAccountChanged = "key_notification_Orbaccount_changed";
inline constexpr const char* kNotificationRouterListChanged = "key_notification_routerlist_changed";
inline constexpr const char* kNotificationLogoutOrbAccount = "key_notification_logout_Orbaccount";

class VELKCorvane;

class VELKAccount {
 public:
  VELKAccount() = default;
  // From a user dictionary of the account service (or the saved record):
  // "qid" as it comes; "username", "nickname", "head_pic", "loginemail" only
  // when non-empty texts; "q" and "t" only when both are non-empty.
  explicit VELKAccount(const nlohmann::json& dict);
  static std::shared_ptr<VELKAccount> initWithDictionary(const nlohmann::json& dict) {
    return std::make_shared<VELKAccount>(dict);
  }

  std::string qid;
  std::string username;
  std::string nickname;
  std::string head_pic;
  std::string loginemail;
  std::string q;  // the Q login cookie
  std::string t;  // the T login cookie
  bool usingRemoteManagement = false;

  void setQ(std::string value) { q = std::move(value); }
  void setT(std::string value) { t = std::move(value); }

  // The login ticket "q;t" when both cookies are set, else nothing.
  std::optional<std::string> qt() const;
  // The nick name, else the login e-mail, else the user name; "" when none is set.
  std::string accountName() const;
  // A debug text that holds the ticket: never for the log.
  std::string description() const;
};

// One account with the routers bound to it (router records, shared with the
// router manager; equality is identity).
struct __RoutersCollection {
  std::shared_ptr<VELKAccount> account;
  std::vector<std::shared_ptr<VELKCorvane>> router_ids;
};

class VELKAccountManager {
 public:
  using Routers = std::vector<std::shared_ptr<VELKCorvane>>;
  static VELKAccountManager& shareInstance();

  std::shared_ptr<VELKAccount> currentAccount() const { return currentAccount_; }
  bool hasLogin() const { return currentAccount_ != nullptr; }
  // Replaces the current account, announces it (also when it did not change)
  // and saves it in the secure store; none clears the saved record.
  void setCurrentAccount(std::shared_ptr<VELKAccount> account);
  // Signs out: drops the account's routers, clears the account, then posts
  // "key_notification_routerlist_changed" and "key_notification_logout_Orbaccount".
  void logoutOrb();

  // ---- the routers of the accounts seen in this run (memory only). Accounts
  // match by qid ignoring letter case; an account without qid matches every one.
  // A copy of the account's routers; none without a collection.
  std::optional<Routers> getRoutersList(const std::shared_ptr<VELKAccount>& account) const;
  std::optional<Routers> getCurrentAccountRoutersList() const { return getRoutersList(currentAccount_); }
  // A router of the current account has exactly that router id.
  bool isRouterInCurrentRemoteAccount(const std::string& routerId) const;
  // A router of the current account has that BSSID (as MAC addresses).
  bool isRouterInCurrentRemoteAccountByMac(const std::string& mac) const;
  // The router id of the first router of the current account with that BSSID; "" when none.
  std::string getRouterIDByMac(const std::string& mac) const;
  // The account whose routers hold that router id (letter case ignored); none for "".
  std::shared_ptr<VELKAccount> getAccountContainRouter(const std::string& routerId) const;
  // Files the routers under the account (replacing its list) and posts
  // "key_notification_routerlist_changed".
  void addAccount(const std::shared_ptr<VELKAccount>& account, Routers withRouterDic);
  // Drops the account's collection.
  void removeAccount(const std::shared_ptr<VELKAccount>& account);
  // Takes those routers (by identity) out of the account's list.
  void removeAccount(const std::shared_ptr<VELKAccount>& account, const Routers& withRouterDic);
  const std::vector<__RoutersCollection>& accounts() const { return accounts_; }

  // For tests: no account, no collections; nothing posted or saved.
  void resetForTesting();

  VELKAccountManager(const VELKAccountManager&) = delete;
  VELKAccountManager& operator=(const VELKAccountManager&) = delete;

 private:
  VELKAccountManager() = default;
  __RoutersCollection* collectionOf(const std::shared_ptr<VELKAccount>& account);
  const __RoutersCollection* collectionOf(const std::shared_ptr<VELKAccount>& account) const;
  std::shared_ptr<VELKAccount> currentAccount_;
  std::vector<__RoutersCollection> accounts_;
};
