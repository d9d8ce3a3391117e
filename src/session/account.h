// The signed-in maker account: its record with the two login cookies that
// every cloud request carries, and the manager that holds the current account,
// announces its changes and keeps it in the secure store.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

inline constexpr const char* kNotificationOrbAccountChanged = "key_notification_Orbaccount_changed";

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

class VELKAccountManager {
 public:
  static VELKAccountManager& shareInstance();

  std::shared_ptr<VELKAccount> currentAccount() const { return currentAccount_; }
  bool hasLogin() const { return currentAccount_ != nullptr; }
  // Replaces the current account, announces it (also when it did not change)
  // and saves it in the secure store; none clears the saved record.
  void setCurrentAccount(std::shared_ptr<VELKAccount> account);

  VELKAccountManager(const VELKAccountManager&) = delete;
  VELKAccountManager& operator=(const VELKAccountManager&) = delete;

 private:
  VELKAccountManager() = default;
  std::shared_ptr<VELKAccount> currentAccount_;
};
