// The account SDK's request models: one class per account service method.
//
// A model checks that its inputs are present, builds the method's parameters,
// sends them through the shared DRUInterface, checks the decoded reply and
// announces the outcome with one notification of its own, posted on the main
// thread without sender. Every request ends in exactly one announcement,
// whose user information is:
//   "errCode"  the outcome as decimal text: "0" success, the service's errno,
//              or a local code (-90000 input refused, nothing sent; -90001
//              unusable reply; -90003 transport failure)
//   "errMsg"   the text for the user
//   "dataDict" where the model names data: a decoded reply (JSON), a signed-in
//              user (DRUUserModel::toJson(); read it back with fromJson()), or
//              the captcha {"sc": identifier, "imgData": the picture's bytes
//              as JSON binary}
//
// A caller makes a fresh model per request (std::make_shared) and may drop
// it at once: the request holds it until the outcome is announced.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "account_sdk/dru_interface.h"

inline constexpr const char* kDRULoginNotification = "DRULoginNotification";
inline constexpr const char* kDRUCaptchaNotification = "DRUCaptchaNotification";
inline constexpr const char* kDRUAutoLoginNotification = "DRUAutoLoginNotification";
inline constexpr const char* kDRURegisterNotification = "DRURegisterNotification";
inline constexpr const char* kDRUSendSmsCodeNotification = "DRUSendSmsCodeNotification";
inline constexpr const char* kDRUCheckAccountExistNotification = "DRUCheckAccountExistNotification";
inline constexpr const char* kDRUFindPwdNotification = "DRUFindPwdNotification";
inline constexpr const char* kDRUActiveNotification = "DRUActiveNotification";

inline constexpr long kDRUErrParamEmpty = -90000;
inline constexpr long kDRUErrBadReply = -90001;
inline constexpr long kDRUErrNetwork = -90003;

// An optional text input: nothing, or empty text, counts as not given.
using DRUText = std::optional<std::string>;

// The signed-in user record. It lives in memory only; only the account name is stored.
class DRUUserModel {
 public:
  std::optional<std::string> inputAccount;
  std::string qid;
  std::string userName;
  std::string nickName;
  std::string loginEmail;
  std::string Q;
  std::string T;
  bool headFlag = false;
  std::string headPic;
  bool loginEmailStatus = false;
  bool secEmailStatus = false;
  bool secMobileStatus = false;
  std::string secEmail;
  std::string secMobileZone;
  std::string secMobileNumber;
  nlohmann::json orgInfo = nlohmann::json::object();

  // Fills the record from the user dictionary and {"Q", "T"}; a given account
  // name becomes inputAccount and is saved.
  static DRUUserModel initWithInputAccount(const std::optional<std::string>& account, const nlohmann::json& userInfo,
                                           const nlohmann::json& qt);
  // Adds inputAccount to the saved account names (at most 10 are kept).
  void saveInputAccount() const;
  // The saved account names as a dictionary (names as keys), or nothing when none are saved.
  static std::optional<nlohmann::json> getInputAccounts();
  // "http://mail." + the text after the last "@" (the whole text without "@"); empty when that is empty.
  static std::string getMailHostUrl(const std::string& email);

  // The record as JSON, keyed by the field names above, and back.
  nlohmann::json toJson() const;
  static DRUUserModel fromJson(const nlohmann::json& j);
};

// The success texts and the failure texts of the models.
namespace DRUModelTexts {
std::string text(const char* key);
}

class DRULoginModel : public std::enable_shared_from_this<DRULoginModel> {
 public:
  void loginWithAccount(const DRUText& account, const DRUText& password, const DRUText& sc, const DRUText& uc,
                        int isKeepAlive, DRUProgressBlock progress);
  void loginWithAccount(const DRUText& account, const DRUText& password, const DRUText& sc, const DRUText& uc,
                        int isKeepAlive, const DRUText& fields, const DRUText& headType, const DRUText& secType,
                        int resMode, const std::optional<std::string>& vtGuid, DRUProgressBlock progress);
};

class DRUCaptchaModel : public std::enable_shared_from_this<DRUCaptchaModel> {
 public:
  void getCaptchaWithProgress(DRUProgressBlock progress);
};

class DRUAutoLoginModel : public std::enable_shared_from_this<DRUAutoLoginModel> {
 public:
  void autoLoginWithQ(const DRUText& q, const DRUText& t, DRUProgressBlock progress);
  void autoLoginWithQ(const DRUText& q, const DRUText& t, const DRUText& fields, const DRUText& headType,
                      int errorDetailFlag, int resMode, const std::optional<std::string>& vtGuid,
                      DRUProgressBlock progress);
};

class DRURegisterModel : public std::enable_shared_from_this<DRURegisterModel> {
 public:
  void regWithAccount(const DRUText& account, const DRUText& type, const DRUText& password,
                      const DRUText& isKeepAlive, const DRUText& smsCode, const DRUText& sc, const DRUText& uc,
                      const DRUText& destUrl, int isNeedActive);
  void regWithAccount(const DRUText& account, const DRUText& type, const DRUText& password, const DRUText& fields,
                      const DRUText& headType, const DRUText& isKeepAlive, const DRUText& userName,
                      const DRUText& smsCode, const DRUText& sc, const DRUText& uc, const DRUText& destUrl,
                      int isNeedActive, int resMode, const std::optional<std::string>& vtGuid,
                      DRUProgressBlock progress);
};

class DRUSendSmsCodeModel : public std::enable_shared_from_this<DRUSendSmsCodeModel> {
 public:
  void sendSmsCodeWithAccount(const DRUText& account, const DRUText& condition);
  void sendSmsCodeWithAccount(const DRUText& account, const DRUText& condition, int resMode,
                              const std::optional<std::string>& vtGuid, DRUProgressBlock progress);
};

class DRUCheckAccountExistModel : public std::enable_shared_from_this<DRUCheckAccountExistModel> {
 public:
  void checkAccountExistWithAccount(const DRUText& account, const DRUText& type);
  void checkAccountExistWithAccount(const DRUText& account, const DRUText& type, int resMode,
                                    const std::optional<std::string>& vtGuid, DRUProgressBlock progress);
};

class DRUFindAccountPwdModel : public std::enable_shared_from_this<DRUFindAccountPwdModel> {
 public:
  void findAccountPwdWithAccount(const DRUText& account, const DRUText& smsCode, const DRUText& newPwd,
                                 DRUProgressBlock progress);
  void findAccountPwdWithAccount(const DRUText& account, const DRUText& smsCode, const DRUText& newPwd, int autoLogin,
                                 const DRUText& secType, const DRUText& fields, const DRUText& headType, int resMode,
                                 const std::optional<std::string>& vtGuid, DRUProgressBlock progress);
};

class DRUActiveModel : public std::enable_shared_from_this<DRUActiveModel> {
 public:
  void sendActiveEmailWithAccount(const DRUText& account, int type, const DRUText& destUrl, DRUProgressBlock progress);
  void sendActiveEmailWithAccount(const DRUText& account, int type, const DRUText& destUrl, int resMode,
                                  const std::optional<std::string>& vtGuid, DRUProgressBlock progress);
};
