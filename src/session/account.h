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
  // when non-empty texts; "q" and "t" only when both are usable cookie values
  // (velk::road::isUsableAccountCookie).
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

  // The login ticket "q;t" when both cookies are set and usable, else nothing.
  std::optional<std::string> qt() const;
  // The nick name, else the login e-mail, else the user name; "" when none is set.
  std::string accountName() const;
  // A debug text that holds the ticket: never for the log.
  std::string description() const;
  // The record as a user dictionary (set fields only), which initWithDictionary
  // reads back: how notifications carry an account.
  nlohmann::json toDictionary() const;
};

// One captcha picture and the reference the service gave it.
struct VELKAuthCodeModel {
  std::string sc;         // the "sc" header of the reply; goes back as "sc" with the next sign-in
  std::string codeImage;  // the picture (PNG bytes)
  int width = 0;
  int height = 0;

  // {"sc", "codeImage" (binary), "width", "height"}, and back.
  nlohmann::json toJson() const;
  static VELKAuthCodeModel fromJson(const nlohmann::json& j);
};

// The account service as the account manager reaches it: the application's
// adapter to the account SDK implements it. Each operation returns a refusal
// text (nothing was sent) or nothing (the request is on its way and its
// outcome arrives as one of the operation's two notifications).
class VELKAccountServiceLink {
 public:
  using Refusal = std::optional<std::string>;
  virtual ~VELKAccountServiceLink() = default;
  virtual Refusal login(const std::string& userName, const std::string& psw, const std::string& code,
                        const std::string& sc) = 0;
  virtual void getDRUAuthCode(double width, double height) = 0;
  virtual Refusal autoLogin(const std::string& q, const std::string& t) = 0;
  virtual Refusal regUsingEmail(const std::string& email, const std::string& psw, const std::string& code,
                                const std::string& sc) = 0;
  virtual Refusal requestRegSmsCode(const std::string& phoneNumber) = 0;
  virtual Refusal regUsingPhoneNumber(const std::string& phoneNumber, const std::string& psw,
                                      const std::string& smsCode) = 0;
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
  // and saves it in the secure store; none clears the saved record. False when
  // the record could not be written: the account is current for this run
  // only, and the caller tells the user.
  bool setCurrentAccount(std::shared_ptr<VELKAccount> account);
  // A fresh sign-in: the account's record is written first, and only then
  // does the account become current (announced as above). When the record
  // cannot be written (a full or read-only disk) nothing changes: the account
  // that was current and the last record saved stay, and false is answered
  // for the caller to tell the user.
  bool setCurrentAccountIfSaved(std::shared_ptr<VELKAccount> account);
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

  // ---- account service requests, forwarded to the adapter unchanged: a
  // refusal text, or nothing when the request was sent.
  using Refusal = VELKAccountServiceLink::Refusal;
  Refusal login(const std::string& userName, const std::string& psw) { return login(userName, psw, "", ""); }
  Refusal login(const std::string& userName, const std::string& psw, const std::string& withCode,
                const std::string& withSC);
  Refusal autoLogin(const std::string& q, const std::string& t);
  Refusal regUsingEmail(const std::string& email, const std::string& psw) { return regUsingEmail(email, psw, "", ""); }
  Refusal regUsingEmail(const std::string& email, const std::string& psw, const std::string& withCode,
                        const std::string& withSC);
  Refusal requestRegSmsCode(const std::string& phoneNumber);
  Refusal regUsingPhoneNumber(const std::string& phoneNumber, const std::string& psw, const std::string& smsCode);
  void getDRUAuthCode(double width, double height);
  // The adapter is the application's (it sits above this layer): the start-up
  // hands it over. Without one every request is refused.
  void setDruAdapter(std::shared_ptr<VELKAccountServiceLink> adapter) { druAdapter_ = std::move(adapter); }
  const std::shared_ptr<VELKAccountServiceLink>& druAdapter() const { return druAdapter_; }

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
  std::shared_ptr<VELKAccountServiceLink> druAdapter_;
};
