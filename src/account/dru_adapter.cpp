/*
 * Turns each account operation into a checked request and its reply into one notification. An
 * operation first runs its input checks, then sends its parameters through interface() with a
 * completion that carries a Pending: the notification names, the text keys and the place the
 * account's cookies come from. Dictionary replies all meet in finishDictionaryRequest, which posts
 * the outcome; the captcha has a completion of its own because its reply is a picture. The adapter
 * must be owned by a shared_ptr, since the operations call shared_from_this. sendRequest and
 * getErrMsgFromErr serve the second request stack and take no part in this path.
 */
#include "account/dru_adapter.h"

#include <algorithm>
#include <cctype>

#include "core/app_config.h"
#include "core/app_info_utility.h"
#include "core/common_utility.h"
#include "core/json_value.h"
#include "core/road_facts.h"
#include "platform/notification_center.h"
#include "platform/strings.h"
#include "session/account_input_check.h"

namespace {

using nlohmann::json;

// Looks the key up in the string table "Security".
std::string byKey(const char* key) { return velk::localizedString(key, "Security"); }

using velk::postNotification;

// What an operation's outcome is announced with.
struct Outcome {
  // ok and ng are notification names, whereas okText and ngText are only keys: byKey turns them
  // into text when the reply is handled.
  const char* ok;
  const char* ng;
  const char* okText;  // key of the success text
  const char* ngText;  // key of the failure text
};
constexpr Outcome kLogin{kNotificationDruLoginOk, kNotificationDruLoginNg, "ok to login", "failed to login"};
constexpr Outcome kAutoLogin{kNotificationDruAutoLoginOk, kNotificationDruAutoLoginNg, "ok to login",
                             "failed to login"};
constexpr Outcome kEmailReg{kNotificationDruEmailRegOk, kNotificationDruEmailRegNg, "ok to reg", "failed to reg"};
constexpr Outcome kSmsCode{kNotificationDruSmsCodeOk, kNotificationDruSmsCodeNg, "ok to req sms code",
                           "failed to req sms code"};
constexpr Outcome kPhoneReg{kNotificationDruPhoneRegOk, kNotificationDruPhoneRegNg, "ok to reg", "failed to reg"};

// How the account of a success is made.
enum class AccountFrom {
  None,        // the SMS code: no account
  UserRecord,  // sign-in: Q and T are in the user record
  SentCookies, // auto-login: the reply's cookies, else the ones sent
  ReplyCookies // registration: the reply's cookies
};

// What a completion still needs once the operation has returned. sentQ and sentT are filled by
// autoLogin alone, as the fallback for SentCookies; the other operations leave them empty.
struct Pending {
  Outcome outcome;
  AccountFrom accountFrom = AccountFrom::None;
  std::string sentQ, sentT;
};

// "refused" tells a refusal by the service (it answered with an error) from
// a failure to reach it or to read its answer: a saved sign-in is kept unless
// the service refused it.
void fail(const Outcome& o, std::optional<std::string> msg, bool refused = false) {
  json info = {{"refused", refused}};
  // Without a text the key "msg" is left out altogether, so a receiver must not count on finding
  // it.
  if (msg) info["msg"] = *msg;
  postNotification(o.ng, std::move(info));
}

// The reply of a dictionary request, turned into the operation's one notification.
void finishDictionaryRequest(const std::weak_ptr<VELKDRUAdapter>& weakAdapter, const Pending& p,
                             const std::optional<std::string>& data, const velk::net::HttpResponse& response,
                             const json& cookies, const std::optional<velk::net::HttpError>& error) {
  // The hook runs before the reply is judged, and only while the adapter still lives. The outcome
  // is posted either way, since nothing below needs the adapter.
  if (auto adapter = weakAdapter.lock()) adapter->printResult(data, response, cookies, error);
  const Outcome& o = p.outcome;
  if (error) return fail(o, byKey(o.ngText));
  DRUInterface* intf = DRUInterface::sharedDRUInterface();
  // Without a shared interface or without data there is nothing to open, and the empty result
  // takes the same exit as an unreadable reply.
  std::optional<json> dict = intf && data ? intf->getJsonDict(data, true) : std::nullopt;
  // Neither data nor error, or data that is no object: no answer to go by.
  if (!dict || !dict->is_object()) return fail(o, byKey(o.ngText));
  // An absent "errno" counts as 0; one that is no whole number makes the
  // reply malformed, never a success.
  const std::optional<std::int64_t> code = velk::jsonv::code(velk::jsonv::member(*dict, "errno"));
  if (!code) return fail(o, byKey(o.ngText));
  // For example, errno 5 with the errmsg "locked" posts ng with "msg" "locked" and "refused" true;
  // if errmsg is no string, the same refusal goes out without "msg". Only these two exits set
  // "refused", because only here has the service given a readable error.
  if (*code != 0) {
    const json& msg = velk::jsonv::member(*dict, "errmsg");
    if (msg.is_string()) return fail(o, msg.get<std::string>(), true);
    return fail(o, std::nullopt, true);
  }
  json info = {{"msg", byKey(o.okText)}};
  if (p.accountFrom != AccountFrom::None) {
    // The record is looked for under "user" first and then under "data". The pointer is to refer
    // into dict, so dict has to stay alive and unchanged while it is used.
    const json* user = &velk::jsonv::member(*dict, "user");
    if (!user->is_object()) user = &velk::jsonv::member(*dict, "data");
    // A success without a user record gives no account to sign in with.
    if (!user->is_object()) return fail(o, byKey(o.ngText));
    auto account = VELKAccount::initWithDictionary(*user);
    if (p.accountFrom != AccountFrom::UserRecord) {
      const json qt = DRUInterface::getQTDict(cookies);
      std::string q = velk::jsonv::text(velk::jsonv::member(qt, "Q"));
      std::string t = velk::jsonv::text(velk::jsonv::member(qt, "T"));
      // The cookies are replaced as a pair: a reply with Q "a" but no T yields both sent cookies,
      // never a new Q beside an old T. A registration has no sent pair to fall back on, so its
      // empty values stay and are judged by the ticket check below.
      if (p.accountFrom == AccountFrom::SentCookies && (q.empty() || t.empty())) {
        q = p.sentQ;
        t = p.sentT;
      }
      account->setQ(q);
      account->setT(t);
    }
    // Without its ticket the account cannot manage any router: a sign-in
    // without one failed. A registration without one still made the account
    // (a second try would meet "account exists"): its success is told, and
    // the account is not signed in.
    if (!account->qt() && p.accountFrom != AccountFrom::ReplyCookies) return fail(o, byKey(o.ngText));
    info["data"] = account->toDictionary();
  }
  postNotification(o.ok, std::move(info));
}

}  // namespace

std::string VELKDRUAdapter::clientSigKey() { return velk::config::value(velk::config::kAccountSignKey); }

std::string VELKDRUAdapter::clientDesKey() { return velk::config::value(velk::config::kAccountDesKey); }

std::string VELKDRUAdapter::mid() { return VELKAppInfoUtility::uniqueueIdentifier(); }

DRUInterface& VELKDRUAdapter::interface() {
  return *DRUInterface::sharedDRUInterfaceWithSrc(kClientId, mid(), clientSigKey(), clientDesKey());
}

// Lower-cases the digest whatever case md5String returns, so "abc" becomes
// 900150983cd24fb0d6963f7d28e17f72. The unsigned char parameter matters because tolower is
// undefined for negative values.
std::string VELKDRUAdapter::encodePassword(const std::string& psw) {
  std::string hex = DRUUtility::md5String(psw);
  std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return hex;
}

namespace {

// Holds the adapter weakly, so a request under way does not keep it alive. The Pending is moved
// into the block and thus stays valid after the operation has returned.
DRUCompleteBlock completion(const std::shared_ptr<VELKDRUAdapter>& adapter, Pending p) {
  std::weak_ptr<VELKDRUAdapter> weak = adapter;
  return [weak, p = std::move(p)](const std::optional<std::string>& data, const velk::net::HttpResponse& response,
                                  const json& cookies, const std::optional<velk::net::HttpError>& error) {
    finishDictionaryRequest(weak, p, data, response, cookies, error);
  };
}

}  // namespace

// Only the user name is checked here; the password goes out encoded without a check of its form,
// unlike in the registrations. The account of a success takes its cookies from the user record,
// not from the reply's cookies.
VELKAccountServiceLink::Refusal VELKDRUAdapter::login(const std::string& userName, const std::string& psw,
                                                      const std::string& withCode, const std::string& withSC) {
  if (std::string refusal = VELKUserCenterUtility::checkUserNameValid(userName); !refusal.empty()) return refusal;
  DRUParams params = {{"method", "UserIntf.login"},
                      {"username", userName},
                      {"password", encodePassword(psw)},
                      {"sec_type", "data"},
                      {"head_type", "s"},
                      {"is_keep_alive", "1"}};
  // The captcha fields are sent only when filled, so a sign-in without a captcha carries neither
  // "uc" nor "sc".
  if (!withCode.empty()) params["uc"] = withCode;
  if (!withSC.empty()) params["sc"] = withSC;
  interface().sendRequestWIthMethod(1, std::move(params), std::nullopt, nullptr,
                                    completion(shared_from_this(), {kLogin, AccountFrom::UserRecord, {}, {}}));
  return std::nullopt;
}

void VELKDRUAdapter::getDRUAuthCode(double /*width*/, double /*height*/) {
  std::weak_ptr<VELKDRUAdapter> weak = shared_from_this();
  interface().sendBytesRequestWIthMethod(
      1, {{"method", "UserIntf.getCaptcha"}}, std::nullopt, nullptr,
      [weak](const std::optional<std::string>& data, const velk::net::HttpResponse& response, const json& cookies,
             const std::optional<velk::net::HttpError>& error) {
        if (auto adapter = weak.lock()) adapter->printResult(data, response, cookies, error);
        // A transport error, missing data and bytes that do not decode as a picture all leave this
        // empty and end in the one failure notification.
        std::optional<DRUImage> picture = !error && data ? DRUImage::decode(*data) : std::nullopt;
        if (!picture) return postNotification(kNotificationAuthCodeNg, json::object());
        VELKAuthCodeModel model;
        // The "sc" header is handed on with the picture, so that the caller can give it back as
        // withSC beside the code the user typed.
        model.sc = response.header("sc");
        model.codeImage = picture->data;
        model.width = picture->width;
        model.height = picture->height;
        postNotification(kNotificationAuthCodeOk, {{"data", model.toJson()}});
      });
}

VELKAccountServiceLink::Refusal VELKDRUAdapter::autoLogin(const std::string& q, const std::string& TStr) {
  // Checked before the two values are joined into one cookie string: "a" and "b" go out as "Q=a;
  // T=b". Either one failing refuses the call, and nothing is sent.
  if (!velk::road::isUsableAccountCookie(q) || !velk::road::isUsableAccountCookie(TStr)) return byKey("param is not right");
  // The sent pair also goes into the Pending, for a reply that brings no complete pair of its own.
  interface().sendRequestWIthMethod(1, {{"method", "CommonAccount.getUserInfo"}}, "Q=" + q + "; T=" + TStr, nullptr,
                                    completion(shared_from_this(), {kAutoLogin, AccountFrom::SentCookies, q, TStr}));
  return std::nullopt;
}

// The address is checked before the password, so when both are bad the caller gets the text about
// the address. "type" is "1" here and "2" for a phone number; the method is the same.
VELKAccountServiceLink::Refusal VELKDRUAdapter::regUsingEmail(const std::string& email, const std::string& psw,
                                                              const std::string& withCode, const std::string& withSC) {
  if (std::string refusal = VELKCommonUtility::checkEmail(email); !refusal.empty()) return refusal;
  if (std::string refusal = VELKUserCenterUtility::checkPswValid(psw); !refusal.empty()) return refusal;
  DRUParams params = {{"method", "CommonAccount.register"},
                      {"account", email},
                      {"type", "1"},
                      {"password", encodePassword(psw)},
                      {"pwdmethod", "1"},
                      {"is_keep_alive", "1"}};
  if (!withSC.empty()) params["sc"] = withSC;
  if (!withCode.empty()) params["uc"] = withCode;
  interface().sendRequestWIthMethod(1, std::move(params), std::nullopt, nullptr,
                                    completion(shared_from_this(), {kEmailReg, AccountFrom::ReplyCookies, {}, {}}));
  return std::nullopt;
}

// Creates no account, so a readable reply with errno 0 or none is already a success and its
// notification carries only "msg".
VELKAccountServiceLink::Refusal VELKDRUAdapter::requestRegSmsCode(const std::string& phoneNumber) {
  if (std::string refusal = VELKCommonUtility::checkPhoneNum(phoneNumber); !refusal.empty()) return refusal;
  interface().sendRequestWIthMethod(
      0, {{"method", "CommonAccount.sendSmsCode"}, {"account", phoneNumber}, {"condition", "2"}}, std::nullopt,
      nullptr, completion(shared_from_this(), {kSmsCode, AccountFrom::None, {}, {}}));
  return std::nullopt;
}

// Checks the number, then the password, then the code, and returns the first refusal. The code is
// only required to be non-empty; whether it is the right one is left to the service's answer.
VELKAccountServiceLink::Refusal VELKDRUAdapter::regUsingPhoneNumber(const std::string& phoneNumber,
                                                                    const std::string& psw,
                                                                    const std::string& smsCode) {
  if (std::string refusal = VELKCommonUtility::checkPhoneNum(phoneNumber); !refusal.empty()) return refusal;
  if (std::string refusal = VELKUserCenterUtility::checkPswValid(psw); !refusal.empty()) return refusal;
  if (smsCode.empty()) return byKey("the smscode is invalid");
  DRUParams params = {{"method", "CommonAccount.register"},
                      {"account", phoneNumber},
                      {"type", "2"},
                      {"password", encodePassword(psw)},
                      {"pwdmethod", "1"},
                      {"is_keep_alive", "1"},
                      {"smscode", smsCode}};
  interface().sendRequestWIthMethod(1, std::move(params), std::nullopt, nullptr,
                                    completion(shared_from_this(), {kPhoneReg, AccountFrom::ReplyCookies, {}, {}}));
  return std::nullopt;
}

// A null request is dropped silently: the callback is not set up and no notification is posted.
void VELKDRUAdapter::sendRequest(const std::shared_ptr<DRUERequest>& request, KZCompleteSelector callback) {
  if (!request) return;
  auto operation = std::make_shared<KZHttpOperation>();
  operation->setTarget(shared_from_this(), std::move(callback));
  // Set before start(), so that the request has its client version, id and keys at hand when the
  // operation begins.
  request->clientInfoProvider = std::static_pointer_cast<DRUClentInfoProvider>(shared_from_this());
  operation->request = request;
  operation->start();
}

// The domain chooses the text: network and parser errors get a fixed one whatever their code. In
// the user-center domain code 0 means success, and other codes show the message carried in the
// error itself. An unlisted domain ends as "unknown error".
std::string VELKDRUAdapter::getErrMsgFromErr(const DRUError& error) {
  if (error.domain == kDRUDomainNetwork) return byKey("network issue, please try a later");
  if (error.domain == kDRUDomainParser) return byKey("request is failed");
  if (error.domain == kDRUDomainUserCenter) {
    if (error.code == 0) return byKey("ok");
    return velk::jsonv::text(velk::jsonv::member(error.userInfo, "error msg"));
  }
  return byKey("unknown error");
}
