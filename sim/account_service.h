// The simulated account service: "/request.php" (signed parameters in the
// DES-encrypted "parad", its key wrapped with the service's RSA public key)
// and the second form "/api.php" (fixed client keys), answered on the
// simulator's HTTPS listener and on its plain-HTTP listener (the fallback
// twin). It keeps accounts, sign-in failures, captchas, sent SMS codes and
// activation links across requests; the control path shows the codes and
// links ("/__sim/account...").
//
// Keys: the service starts with a default key pair, whose public half the
// application is built with, and an upgrade key pair, whose private half
// signs replacement keys. A request whose key does not open with the current
// private key (after a rotation, or made with a stale installed key) is
// answered with errno 1021001 and the current public key, encrypted block-wise
// with the upgrade private key.
//
// Thread-safe: every operation takes the service's own lock.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypto.h"
#include "sim/account_config.h"
#include "sim/wire.h"

namespace velk::sim {

struct AccountUser {
  std::string qid;
  std::string username;        // the name signed in with ("" for accounts known by address or number only)
  std::string password;        // lower-case hex MD5, as the client sends it
  std::string nickname;
  std::string loginEmail;
  bool loginEmailActive = true;
  std::string secEmail;
  bool secEmailActive = false;
  std::string mobile;          // the bound mobile number ("" none)
  std::string headPic;
  std::string q;
  std::string t;
};

struct SentSms {
  std::string account;
  std::string condition;  // "1" password reset, "2" registration
  std::string code;
  bool used = false;
};

struct ActivationLink {
  std::string account;
  std::string code;
  std::string link;
  bool used = false;
};

struct AccountState {
  std::vector<AccountUser> users;
  std::map<std::string, int> failures;           // sign-in name -> failed sign-ins in a row
  std::map<std::string, std::string> captchas;   // captcha id ("sc") -> answer
  std::deque<std::string> captchaOrder;
  std::vector<SentSms> sms;
  std::vector<ActivationLink> activations;
  bool registerNeedsCaptcha = false;
  int captchaAfterFailures = 3;
  // Faults of the reply itself: no "vt_guid" echo, no Q and T cookies.
  bool echoVtGuid = true;
  bool setCookies = true;
  // The "errno" inside the sealed result of an accepted request (null: 0), as
  // a careless or hostile service may write it: 1e308, 0.5, "abc".
  json acceptedErrno;
  int rotations = 0;
  int nextQid = 100002;
};

// What one request is answered with, and what it changed elsewhere.
struct AccountReply {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  json logged;  // the opened parameters, secrets masked
};

// One operation's outcome before it is wrapped for its endpoint.
struct AccountResult {
  int errNo = 0;
  std::string errMsg;
  json extra = json::object();        // merged into the reply ("user", "data", "errdetail" ...)
  // Set as the Q and T cookies when not empty.
  std::string q;
  std::string t;
  std::optional<std::string> picture;  // a captcha: the PNG, with its id in `sc`
  std::string sc;
};

class AccountService {
 public:
  explicit AccountService(AccountSimConfig config);

  // Makes the default and upgrade key pairs (once). False with the reason on failure.
  bool makeKeys(int bits, std::string* error);
  bool ready() const;
  // Where activation links point ("<base>?code=...").
  void setActivationBase(std::string base);
  // Where the accounts' avatars are served ("<base><qid>.png"): the demo
  // account's avatar address is set to its picture there.
  void setPictureBase(std::string base);
  // An avatar request ("/avatar/<qid>.png"): the picture of a known account
  // that has an avatar, else 404.
  static bool isPicturePath(const std::string& path);
  AccountReply picture(const std::string& path) const;
  // Told (outside the service's lock) of every account made, with its ticket
  // "Q;T", so that the cloud knows the new account.
  void setTicketSink(std::function<void(const std::string& name, const std::string& qt)> sink);

  static bool isServicePath(const std::string& path);
  // The operation named by a request ("" when unreadable), for fault matching.
  std::string methodOf(const std::string& path, const Form& form) const;
  AccountReply handle(const std::string& path, const Form& form, const std::string& cookieHeader);
  // The reply of an injected error code (plain JSON envelope).
  AccountReply errorReply(int code, const json& data) const;

  // The control path below "/__sim/account": (status, JSON).
  std::pair<int, json> control(const std::string& what, const std::string& method, const std::string& body,
                               const std::map<std::string, std::string>& query);

  std::string defaultPublicKeyPem() const;
  std::string upgradePublicKeyPem() const;
  std::string currentPublicKeyPem() const;
  // A new current key pair: requests wrapped with the old key get 1021001.
  void rotateKey();

  AccountState state() const;
  void update(const std::function<void(AccountState&)>& fn);
  // The newest SMS code sent to an account ("" none).
  std::string latestSmsCode(const std::string& account) const;
  // Adds an account with a clear-text password; returns its qid.
  std::string addUser(AccountUser user, const std::string& clearPassword);
  json stateJson() const;

  // Operations of the service (the routes file): parameters opened and checked.
  using Operation = AccountResult (*)(AccountService&, const Form& params, const std::string& cookieHeader);
  struct Route {
    std::string_view method;
    Operation run;
  };
  static std::span<const Route> routes();

  // Helpers the operations share (called under the lock).
  const AccountSimConfig& config() const { return config_; }
  AccountState& s() { return state_; }
  AccountUser* findUser(const std::string& name);
  json userDict(const AccountUser& u) const;
  std::string newCaptcha(std::string* answer);
  std::string newSmsCode(const std::string& account, const std::string& condition);
  bool takeSmsCode(const std::string& account, const std::string& condition, const std::string& code);
  std::string newActivationLink(const std::string& account);
  AccountUser& createUser(AccountUser user);
  std::vector<std::pair<std::string, std::string>>& pendingTickets() { return pendingTickets_; }

 private:
  AccountReply handleRequestPhp(const Form& form, const std::string& cookieHeader);
  AccountReply handleApiPhp(const Form& form, const std::string& cookieHeader);
  AccountResult dispatch(const Form& params, const std::string& cookieHeader);
  std::optional<std::string> openApiParad(const Form& form) const;
  AccountReply keyUpgradeReply() const;
  void addCookies(AccountReply& reply, const AccountResult& r) const;
  // Hands the tickets of accounts made under the lock to the sink; call without the lock.
  void flushTickets();

  AccountSimConfig config_;
  mutable std::mutex mu_;
  AccountState state_;
  std::optional<crypto::RsaKey> defaultKey_, upgradeKey_, currentKey_;
  std::string activationBase_;
  std::vector<std::pair<std::string, std::string>> pendingTickets_;
  std::function<void(const std::string&, const std::string&)> ticketSink_;
};

// The PNG picture of a captcha.
std::string captchaPng(const std::string& answer);
// The PNG picture of an avatar: a grey head and shoulders.
std::string avatarPng();

}  // namespace velk::sim
