// The one place where the application talks to the maker's account service.
//
// Each account operation of the account manager arrives here, passes its
// input checks and goes out as one request of the account request protocol
// (DRUInterface). An operation returns a refusal text when an input fails a
// check (nothing is sent, nothing is posted) or nothing when the request was
// sent; then exactly one of the operation's two notifications follows, on the
// main thread, with the user information "msg" (text for the user) and
// "data" (the signed-in account, or the captcha picture); a failure also
// carries "refused": true only when the service answered with an error (a
// failure to reach it, or an unreadable reply, is no refusal).
//
// A reply that cannot be read as the operation's answer (no data and no
// error, data that does not open into an object, a success without a user
// record) ends in the failure notification with the operation's failure text:
// a waiting screen is never left without an outcome, and a success always
// carries an account with its identity.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "account_sdk/dru_error.h"
#include "account_sdk/dru_interface.h"
#include "account_sdk/drue_requests.h"
#include "session/account.h"

inline constexpr const char* kNotificationDruLoginOk = "dru login ok notification";
inline constexpr const char* kNotificationDruLoginNg = "dru login ng notification";
inline constexpr const char* kNotificationAuthCodeOk = "email auth code ok notification";
inline constexpr const char* kNotificationAuthCodeNg = "email auth code ng notification";
inline constexpr const char* kNotificationDruAutoLoginOk = "dru auto login ok notification";
inline constexpr const char* kNotificationDruAutoLoginNg = "dru auto login ng notification";
inline constexpr const char* kNotificationDruEmailRegOk = "dru email reg ok notification";
inline constexpr const char* kNotificationDruEmailRegNg = "dru email reg ng notification";
inline constexpr const char* kNotificationDruSmsCodeOk = "dru sms code reg ok notification";
inline constexpr const char* kNotificationDruSmsCodeNg = "dru sms code reg ng notification";
inline constexpr const char* kNotificationDruPhoneRegOk = "dru phone number reg ok notification";
inline constexpr const char* kNotificationDruPhoneRegNg = "dru phone number ng notification";

class VELKDRUAdapter : public VELKAccountServiceLink,
                       public DRUClentInfoProvider,
                       public std::enable_shared_from_this<VELKDRUAdapter> {
 public:
  // The client id sent as "from" with every request.
  static constexpr const char* kClientId = "zid_uradar_adi";

  // ---- the client information the second request stack reads
  std::string clientVersion() override { return "1.0"; }
  std::string clientSigKey() override;
  std::string clientDesKey() override;
  std::string clientId() override { return kClientId; }

  // ---- account operations
  Refusal login(const std::string& userName, const std::string& psw) { return login(userName, psw, "", ""); }
  Refusal login(const std::string& userName, const std::string& psw, const std::string& withCode,
                const std::string& withSC) override;
  void getDRUAuthCode(double width, double height) override;
  Refusal autoLogin(const std::string& q, const std::string& TStr) override;
  Refusal regUsingEmail(const std::string& email, const std::string& psw) { return regUsingEmail(email, psw, "", ""); }
  Refusal regUsingEmail(const std::string& email, const std::string& psw, const std::string& withCode,
                        const std::string& withSC) override;
  Refusal requestRegSmsCode(const std::string& phoneNumber) override;
  Refusal regUsingPhoneNumber(const std::string& phoneNumber, const std::string& psw,
                              const std::string& smsCode) override;

  // The installation's machine id.
  static std::string mid();
  void quitDRU() {}
  // Sends a request of the second stack with this adapter as its client information.
  void sendRequest(const std::shared_ptr<DRUERequest>& request, KZCompleteSelector callback);
  // The text of an error of the second stack.
  static std::string getErrMsgFromErr(const DRUError& error);
  // Called first by every completion; does nothing.
  virtual void printResult(const std::optional<std::string>& /*data*/, const velk::net::HttpResponse& /*response*/,
                           const nlohmann::json& /*responseCookie*/,
                           const std::optional<velk::net::HttpError>& /*error*/) {}

  // An account password as it leaves the phone: lower-case hex MD5 of its UTF-8 bytes.
  static std::string encodePassword(const std::string& psw);

 private:
  DRUInterface& interface();
};
