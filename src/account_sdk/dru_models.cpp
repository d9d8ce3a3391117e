/*
 * Turns account operations into requests on the shared DRUInterface and announces their outcomes
 * as notifications. An operation checks its arguments, fills a ModelRequest and passes it to
 * send(), which judges the reply and calls the operation's own success step; the captcha does this
 * itself because its reply may be a picture. Signed-in replies become a DRUUserModel, which is
 * posted as JSON and, if the user typed an account name, adds that name to a saved list. Outcomes
 * are not returned to the caller, so an observer has to be registered before an operation is
 * started: refused arguments are announced before the call returns.
 */
#include "account_sdk/dru_models.h"

#include "account_sdk/dru_config.h"
#include "account_sdk/dru_plist_wrapper.h"
#include "account_sdk/dru_validator.h"
#include "core/json_value.h"
#include "core/road_facts.h"
#include "platform/crypto.h"
#include "platform/notification_center.h"
#include "platform/strings.h"

using nlohmann::json;

namespace DRUModelTexts {
// Looks the text up in the "Localizable" table. The Chinese constants below serve as its keys, so
// rewording one also changes which entry is found.
std::string text(const char* key) { return velk::localizedString(key, "Localizable"); }
}  // namespace DRUModelTexts

namespace {

using DRUModelTexts::text;

constexpr const char* kTextParamEmpty = "参数为空";
constexpr const char* kTextNoCaptchaNeeded = "不需要验证码";
constexpr const char* kTextBadReply = "返回内容格式不正确";
constexpr const char* kTextNetwork = "网络异常，请重试";
// A refusal that came without its own message.
constexpr const char* kTextRefused = "请求失败";
constexpr const char* kTextLoggedIn = "登录成功";
constexpr const char* kTextCaptchaOk = "获取验证码成功";
constexpr const char* kTextRegistered = "注册成功";
constexpr const char* kTextNeedActive = "帐号需要激活";
constexpr const char* kTextSmsSent = "短信发送成功";
constexpr const char* kTextCanRegister = "此帐号可注册";
constexpr const char* kTextActivated = "激活成功";

constexpr std::size_t kMaxSavedAccounts = 10;

// Absent and empty are treated alike. The checks and optional fields below use this, so an empty
// text is not sent for an optional field.
bool given(const DRUText& t) { return t && !t->empty(); }

std::string lowerMd5(const std::string& password) {
  // The password is cut at its first NUL byte, as a C string would be: the bytes a, b, NUL, c hash
  // as "ab". Without a NUL, find() returns npos and the whole text is hashed.
  return velk::crypto::toHex(velk::crypto::md5(password.substr(0, password.find('\0'))), false);
}

void announce(const char* name, long code, const std::string& msg, const std::optional<json>& data = std::nullopt) {
  // The code travels as decimal text, so observers compare "0" and not the number 0. "dataDict" is
  // present only if data was passed.
  json info = {{"errCode", std::to_string(code)}, {"errMsg", msg}};
  if (data) info["dataDict"] = *data;
  velk::NotificationCenter::defaultCenter().post(name, nullptr, std::move(info));
}

// The short forms' options from the configuration's "intf" section.
int defaultResMode() { return DRUConfig::getInstance().getIntfBool(kDRUOnlyResModeDes, true) ? 1 : 0; }
// Field names asked of the service when the caller gives none. They are the names
// initWithInputAccount() reads, and holdsQid() needs "qid" to accept a signed-in reply, so a
// configured list has to keep it.
std::string defaultFields() {
  return DRUConfig::getInstance().getIntfStr(kDRUFieldsDefault, "qid,username,nickname,loginemail,head_pic");
}
std::string defaultHeadType() { return DRUConfig::getInstance().getIntfStr(kDRUHeadTypeDefault, "s"); }
std::string defaultSecType() { return DRUConfig::getInstance().getIntfStr(kDRUSecTypeDefault, "bool"); }

void addCommon(DRUParams& p, int resMode, const std::optional<std::string>& vtGuid) {
  if (resMode == 1) p["res_mode"] = "1";
  // An empty text still counts as a value here and is sent as an empty "vt_guid"; only nullopt
  // leaves the field out. send() checks the echo for a non-empty value alone.
  if (vtGuid) p["vt_guid"] = *vtGuid;
}

// Q and T of the reply's cookies; both must be there, each fit to go back as a cookie.
std::optional<json> qtOfCookies(const json& cookies) {
  json qt = DRUInterface::getQTDict(cookies);
  // One cookie without the other is no usable sign-in, so a partial pair is treated like none.
  if (!qt.contains("Q") || !qt.contains("T")) return std::nullopt;
  if (!velk::road::isUsableAccountCookie(qt["Q"].get<std::string>()) ||
      !velk::road::isUsableAccountCookie(qt["T"].get<std::string>())) {
    return std::nullopt;
  }
  return qt;
}

bool holdsQid(const json& decoded, const char* key) {
  // A signed-in reply without a "qid" names no account; the callers report it as a bad reply. The
  // value itself is not examined here.
  const json& d = velk::jsonv::member(decoded, key);
  return d.is_object() && d.contains("qid");
}

// One model request: send, then the checks every model shares; the model's
// own success step gets the decoded reply. Exactly one announcement follows.
struct ModelRequest {
  // The typed pointer is not needed, ownership is: the completion shares this request, so the
  // model outlives the caller's own reference.
  std::shared_ptr<const void> keep;  // the model, held until the announcement
  const char* notification = nullptr;
  int method = 1;
  DRUParams params;
  std::optional<std::string> cookie;
  DRUProgressBlock progress;
  // Passed to getJsonDict(), which ignores it; what the service sees is "res_mode" among the
  // parameters.
  bool resMode = false;
  // When false, a refusal is announced with its code and message but without "dataDict".
  bool refusalCarriesReply = true;  // "dataDict" of a service refusal
  // Runs only after errno was 0 and the echo matched. It has to make the announcement itself,
  // since send() adds none after it.
  std::function<void(const json& decoded, const velk::net::HttpResponse& response, const json& cookies)> success;
};

void send(ModelRequest req) {
  DRUInterface* intf = DRUInterface::sharedDRUInterface();
  if (!intf) {
    // Nothing can go out before the interface is set up.
    announce(req.notification, kDRUErrNetwork, text(kTextNetwork));
    return;
  }
  // Copied out before the request is moved into shared ownership below; reading it from req
  // afterwards would find a moved-from object.
  std::string vtGuid;
  if (auto it = req.params.find("vt_guid"); it != req.params.end()) vtGuid = it->second.value;
  // Shared because the completion runs after this function has returned and still needs the
  // notification name, the flags and the success step.
  auto shared = std::make_shared<ModelRequest>(std::move(req));
  intf->sendRequestWIthMethod(
      shared->method, shared->params, shared->cookie, shared->progress,
      [shared, vtGuid](const std::optional<std::string>& data, const velk::net::HttpResponse& response,
                       const json& cookies, const std::optional<velk::net::HttpError>& error) {
        const char* name = shared->notification;
        // The checks go from the outside in: transport, presence of data, decryption, errno, then
        // the echo. The first that fails makes the one announcement and ends the sequence.
        if (error) return announce(name, kDRUErrNetwork, text(kTextNetwork));
        if (!data) return announce(name, kDRUErrBadReply, text(kTextBadReply));
        // Fetched again because the singleton may have been reset since the request left. With no
        // interface, or a new one under another DES key, the reply cannot be opened and counts as
        // a bad reply.
        DRUInterface* now = DRUInterface::sharedDRUInterface();
        std::optional<json> decoded = now ? now->getJsonDict(data, shared->resMode) : std::nullopt;
        if (!decoded || !decoded->is_object() || !decoded->contains("errno")) {
          return announce(name, kDRUErrBadReply, text(kTextBadReply));
        }
        // An errno that is no whole number: a malformed reply, never a success.
        const std::optional<std::int64_t> code = velk::jsonv::code((*decoded)["errno"]);
        if (!code) return announce(name, kDRUErrBadReply, text(kTextBadReply));
        const long errNo = static_cast<long>(*code);
        // Tested before the echo, so a refusal keeps its own code and message even when the reply
        // has no "vt_guid" header.
        if (errNo != 0) {
          std::string msg = velk::jsonv::text(velk::jsonv::member(*decoded, "errmsg"));
          if (msg.empty()) msg = text(kTextRefused);
          return announce(name, errNo, msg, shared->refusalCarriesReply ? std::optional<json>(*decoded) : std::nullopt);
        }
        // A successful reply has to return the request's "vt_guid" in a response header of that
        // name. A request sent with 20250102030405 accepts exactly that text; another value or a
        // missing header makes it a bad reply.
        if (!vtGuid.empty() && response.header("vt_guid") != vtGuid) {
          return announce(name, kDRUErrBadReply, text(kTextBadReply));
        }
        shared->success(*decoded, response, cookies);
      });
}

}  // namespace

// ---- DRUUserModel -----------------------------------------------------------

DRUUserModel DRUUserModel::initWithInputAccount(const std::optional<std::string>& account, const json& userInfo,
                                                const json& qt) {
  using velk::jsonv::member;
  using velk::jsonv::text;
  // In this function text() is velk::jsonv::text, which reads a JSON value; it hides the
  // localizing text() used in the rest of the code.
  DRUUserModel m;
  // Either branch yields a temporary copy, and the reference extends its life to the end of the
  // function, so the references taken from it below stay valid.
  const json& u = userInfo.is_object() ? userInfo : json::object();
  m.qid = text(member(u, "qid"));
  m.userName = text(member(u, "username"));
  m.nickName = text(member(u, "nickname"));
  m.loginEmail = text(member(u, "loginemail"));
  m.Q = text(member(qt, "Q"));
  m.T = text(member(qt, "T"));
  // The service sends its flags as numbers: 1 means set, another number means not set.
  m.headFlag = velk::jsonv::has(u, "head_flag") && velk::jsonv::integer(member(u, "head_flag")) == 1;
  m.headPic = text(member(u, "head_pic"));
  m.loginEmailStatus = velk::jsonv::integer(member(u, "loginemail_status")) == 1;
  m.secEmailStatus = velk::jsonv::integer(member(u, "secemail_status")) == 1;
  m.secMobileStatus = velk::jsonv::integer(member(u, "secmobile_status")) == 1;
  m.secEmail = text(member(u, "secemail"));
  const json& mobile = member(u, "secmobile");
  // The mobile number is taken only from an object with "zone" and "number"; in another shape both
  // members stay empty.
  if (mobile.is_object()) {
    m.secMobileZone = text(member(mobile, "zone"));
    m.secMobileNumber = text(member(mobile, "number"));
  }
  // The full answer is kept, so fields without a member of their own are still available to
  // observers.
  m.orgInfo = u;
  // Building the user also writes to disk here. Callers that have no typed account name, such as
  // the cookie sign-in, pass nullopt and leave the saved list alone.
  if (account) {
    m.inputAccount = account;
    m.saveInputAccount();
  }
  return m;
}

void DRUUserModel::saveInputAccount() const {
  if (!inputAccount || inputAccount->empty()) return;
  // Loads the list, changes it and writes it back whole. A list that cannot be loaded starts as an
  // empty object, so the first save creates it.
  json names = DRUPlistWrapper::loadDataFromDocumentInDirectory(kDRUManagerDirectory, kDRULoginAccountPlist, true)
                   .value_or(json::object());
  // Makes room before the new name is added. An nlohmann object sorts its keys, so the entry
  // removed is the first by key; the list holds no time of use to go by.
  if (names.size() >= kMaxSavedAccounts) names.erase(names.begin());
  // The account name is the key and "1" a mere filler, so saving the same name twice leaves one
  // entry.
  names[*inputAccount] = "1";
  DRUPlistWrapper::saveDataToDocumentInDirectory(kDRUManagerDirectory, kDRULoginAccountPlist, names);
}

std::optional<json> DRUUserModel::getInputAccounts() {
  auto names = DRUPlistWrapper::loadDataFromDocumentInDirectory(kDRUManagerDirectory, kDRULoginAccountPlist, true);
  if (!names || names->empty()) return std::nullopt;
  return names;
}

std::string DRUUserModel::getMailHostUrl(const std::string& email) {
  // The last "@" decides, so an earlier one stays in the part that is dropped. Text without "@" is
  // taken as the domain itself, and text ending in "@" gives an empty result.
  auto at = email.rfind('@');
  std::string domain = at == std::string::npos ? email : email.substr(at + 1);
  if (domain.empty()) return {};
  return "http://mail." + domain;
}

json DRUUserModel::toJson() const {
  // These keys are the member names, not the service's: "userName" here is "username" in a reply.
  // Stored or posted users therefore have to be read with fromJson(), not with
  // initWithInputAccount().
  json j = {{"qid", qid},
            {"userName", userName},
            {"nickName", nickName},
            {"loginEmail", loginEmail},
            {"Q", Q},
            {"T", T},
            {"headFlag", headFlag},
            {"headPic", headPic},
            {"loginEmailStatus", loginEmailStatus},
            {"secEmailStatus", secEmailStatus},
            {"secMobileStatus", secMobileStatus},
            {"secEmail", secEmail},
            {"secMobileZone", secMobileZone},
            {"secMobileNumber", secMobileNumber},
            {"orgInfo", orgInfo}};
  // Left out when absent, so that fromJson() restores nullopt and not an empty name.
  if (inputAccount) j["inputAccount"] = *inputAccount;
  return j;
}

DRUUserModel DRUUserModel::fromJson(const json& j) {
  using velk::jsonv::member;
  DRUUserModel m;
  auto str = [&](const char* k) { return velk::jsonv::text(member(j, k)); };
  // Only a JSON true sets a flag. The number 1, which initWithInputAccount() accepts from the
  // service, reads as false here, matching what toJson() writes.
  auto flag = [&](const char* k) { return member(j, k).is_boolean() && member(j, k).get<bool>(); };
  // Restores the name without touching the saved list; saving belongs to initWithInputAccount().
  if (member(j, "inputAccount").is_string()) m.inputAccount = member(j, "inputAccount").get<std::string>();
  m.qid = str("qid");
  m.userName = str("userName");
  m.nickName = str("nickName");
  m.loginEmail = str("loginEmail");
  m.Q = str("Q");
  m.T = str("T");
  m.headFlag = flag("headFlag");
  m.headPic = str("headPic");
  m.loginEmailStatus = flag("loginEmailStatus");
  m.secEmailStatus = flag("secEmailStatus");
  m.secMobileStatus = flag("secMobileStatus");
  m.secEmail = str("secEmail");
  m.secMobileZone = str("secMobileZone");
  m.secMobileNumber = str("secMobileNumber");
  if (member(j, "orgInfo").is_object()) m.orgInfo = member(j, "orgInfo");
  return m;
}

// ---- sign-in ------------------------------------------------------------------

void DRULoginModel::loginWithAccount(const DRUText& account, const DRUText& password, const DRUText& sc,
                                     const DRUText& uc, int isKeepAlive, DRUProgressBlock progress) {
  // The time stamp made here becomes "vt_guid", so the echo check in send() applies to this short
  // form.
  loginWithAccount(account, password, sc, uc, isKeepAlive, defaultFields(), defaultHeadType(), defaultSecType(),
                   defaultResMode(), DRUInterface::getDefVtGuid(), std::move(progress));
}

void DRULoginModel::loginWithAccount(const DRUText& account, const DRUText& password, const DRUText& sc,
                                     const DRUText& uc, int isKeepAlive, const DRUText& fields,
                                     const DRUText& headType, const DRUText& secType, int resMode,
                                     const std::optional<std::string>& vtGuid, DRUProgressBlock progress) {
  const char* name = kDRULoginNotification;
  if (!given(account) || !given(password) || !given(headType)) return announce(name, kDRUErrParamEmpty, text(kTextParamEmpty));
  // A captcha answer (uc) without its captcha's id (sc) cannot be checked and is refused. The
  // reverse passes: sc alone is accepted, but then neither is sent, because they are added below
  // only as a pair.
  if (given(uc) && !given(sc)) return announce(name, kDRUErrParamEmpty, text(kTextNoCaptchaNeeded));
  ModelRequest req;
  // The model has to be owned by a shared_ptr; otherwise shared_from_this() throws
  // std::bad_weak_ptr. The argument checks above come first and do not need it.
  req.keep = shared_from_this();
  req.notification = name;
  req.params["method"] = "UserIntf.login";
  req.params["username"] = *account;
  // The hash takes the place of the password, so the plain text does not enter the parameters.
  req.params["password"] = lowerMd5(*password);
  req.params["is_keep_alive"] = std::to_string(isKeepAlive);
  req.params["head_type"] = *headType;
  req.params["sec_type"] = secType.value_or("");
  if (given(sc) && given(uc)) {
    req.params["sc"] = *sc;
    req.params["uc"] = *uc;
  }
  if (given(fields)) req.params["fields"] = *fields;
  addCommon(req.params, resMode, vtGuid);
  req.progress = std::move(progress);
  req.resMode = resMode == 1;
  // Copied because the argument is a reference that may be gone when the reply arrives.
  const std::string sentAccount = *account;
  req.success = [name, sentAccount](const json& decoded, const velk::net::HttpResponse&, const json& cookies) {
    auto qt = qtOfCookies(cookies);
    // errno 0 alone is not a sign-in: both cookies must be usable and "user" must hold a "qid".
    // Otherwise no user is built and the account name is not saved.
    if (!qt || !holdsQid(decoded, "user")) return announce(name, kDRUErrBadReply, text(kTextBadReply));
    DRUUserModel user = DRUUserModel::initWithInputAccount(sentAccount, decoded["user"], *qt);
    announce(name, 0, text(kTextLoggedIn), user.toJson());
  };
  send(std::move(req));
}

// ---- captcha ------------------------------------------------------------------

void DRUCaptchaModel::getCaptchaWithProgress(DRUProgressBlock progress) {
  const char* name = kDRUCaptchaNotification;
  DRUInterface* intf = DRUInterface::sharedDRUInterface();
  if (!intf) return announce(name, kDRUErrNetwork, text(kTextNetwork));
  // Captured by the completion below to keep the model alive; send(), which normally does this
  // through ModelRequest, is not used here.
  auto keep = shared_from_this();
  intf->sendBytesRequestWIthMethod(
      0, DRUParams{{"method", "UserIntf.getCaptcha"}}, std::nullopt, std::move(progress),
      [keep, name](const std::optional<std::string>& data, const velk::net::HttpResponse& response, const json&,
                   const std::optional<velk::net::HttpError>& error) {
        if (error) return announce(name, kDRUErrNetwork, text(kTextNetwork));
        if (!data) return announce(name, kDRUErrBadReply, text(kTextBadReply));
        // The "sc" response header marks a picture and is the id that must go back with the user's
        // answer on sign-in. It is looked at before any decoding, since picture bytes are not
        // sealed text.
        if (std::string sc = response.header("sc"); !sc.empty()) {
          // Kept as a binary JSON value, so observers read the raw bytes; nothing is encoded as
          // Base64.
          json img = json::binary(std::vector<std::uint8_t>(data->begin(), data->end()));
          return announce(name, 0, text(kTextCaptchaOk), json{{"sc", sc}, {"imgData", img}});
        }
        // Without "sc" the bytes are tried as sealed text. A plain envelope does not get this far:
        // bytesRequestCallback() has already turned it into no data.
        DRUInterface* now = DRUInterface::sharedDRUInterface();
        auto decoded = now ? now->getJsonDict(data, false) : std::nullopt;
        if (!decoded || !decoded->is_object() || !decoded->contains("errno")) {
          return announce(name, kDRUErrBadReply, text(kTextBadReply));
        }
        const std::optional<std::int64_t> code = velk::jsonv::code((*decoded)["errno"]);
        if (!code) return announce(name, kDRUErrBadReply, text(kTextBadReply));
        std::string msg = velk::jsonv::text(velk::jsonv::member(*decoded, "errmsg"));
        if (msg.empty()) msg = text(kTextRefused);
        announce(name, static_cast<long>(*code), msg, *decoded);
      });
}

// ---- sign-in from stored cookies ------------------------------------------------

void DRUAutoLoginModel::autoLoginWithQ(const DRUText& q, const DRUText& t, DRUProgressBlock progress) {
  // The short form asks for detailed cookie errors: the 1 is errorDetailFlag, which adds
  // "qt_errdesc".
  autoLoginWithQ(q, t, defaultFields(), defaultHeadType(), 1, defaultResMode(), DRUInterface::getDefVtGuid(),
                 std::move(progress));
}

void DRUAutoLoginModel::autoLoginWithQ(const DRUText& q, const DRUText& t, const DRUText& fields,
                                       const DRUText& headType, int errorDetailFlag, int resMode,
                                       const std::optional<std::string>& vtGuid, DRUProgressBlock progress) {
  const char* name = kDRUAutoLoginNotification;
  if (!given(q) || !given(t)) return announce(name, kDRUErrParamEmpty, text(kTextParamEmpty));
  // Cookies that could not travel as such are not sent.
  if (!velk::road::isUsableAccountCookie(*q) || !velk::road::isUsableAccountCookie(*t)) {
    return announce(name, kDRUErrParamEmpty, text(kTextParamEmpty));
  }
  ModelRequest req;
  req.keep = shared_from_this();
  req.notification = name;
  req.params["method"] = "CommonAccount.getUserInfo";
  req.params["head_type"] = headType.value_or("");
  if (given(fields)) req.params["fields"] = *fields;
  if (errorDetailFlag == 1) req.params["qt_errdesc"] = "1";
  addCommon(req.params, resMode, vtGuid);
  // Both values are joined into the header unescaped, which is why the check above must come
  // first: it refuses a value that is not fit to stand in a cookie.
  req.cookie = "Q=" + *q + "; T=" + *t;
  req.progress = std::move(progress);
  req.resMode = resMode == 1;
  req.success = [name](const json& decoded, const velk::net::HttpResponse&, const json& cookies) {
    // This operation returns the user under "data", whereas sign-in and password reset use "user".
    if (!holdsQid(decoded, "data")) return announce(name, kDRUErrBadReply, text(kTextBadReply));
    // No account was typed, so nullopt keeps the saved list unchanged. Unlike the password
    // sign-in, this one does not require the reply to set new cookies.
    DRUUserModel user = DRUUserModel::initWithInputAccount(std::nullopt, decoded["data"],
                                                           DRUInterface::getQTDict(cookies));
    announce(name, 0, text(kTextLoggedIn), user.toJson());
  };
  send(std::move(req));
}

// ---- registration -----------------------------------------------------------------

void DRURegisterModel::regWithAccount(const DRUText& account, const DRUText& type, const DRUText& password,
                                      const DRUText& isKeepAlive, const DRUText& smsCode, const DRUText& sc,
                                      const DRUText& uc, const DRUText& destUrl, int isNeedActive) {
  // The nullopt in the middle is userName, which the short form does not offer; the final nullptr
  // means that no progress is reported.
  regWithAccount(account, type, password, defaultFields(), defaultHeadType(), isKeepAlive, std::nullopt, smsCode, sc,
                 uc, destUrl, isNeedActive, defaultResMode(), DRUInterface::getDefVtGuid(), nullptr);
}

void DRURegisterModel::regWithAccount(const DRUText& account, const DRUText& type, const DRUText& password,
                                      const DRUText& fields, const DRUText& headType, const DRUText& isKeepAlive,
                                      const DRUText& userName, const DRUText& smsCode, const DRUText& sc,
                                      const DRUText& uc, const DRUText& destUrl, int isNeedActive, int resMode,
                                      const std::optional<std::string>& vtGuid, DRUProgressBlock progress) {
  const char* name = kDRURegisterNotification;
  if (!given(account) || !given(type)) return announce(name, kDRUErrParamEmpty, text(kTextParamEmpty));
  ModelRequest req;
  req.keep = shared_from_this();
  req.notification = name;
  req.params["method"] = "CommonAccount.register";
  req.params["account"] = *account;
  req.params["type"] = *type;
  // The password is optional here, unlike at sign-in. When absent, the field is omitted and no
  // hash of an empty text is sent.
  if (given(password)) req.params["password"] = lowerMd5(*password);
  // Adds a field only if it has text, so the service can tell an omitted option from one that was
  // set.
  auto optional = [&](const char* key, const DRUText& v) {
    if (given(v)) req.params[key] = *v;
  };
  optional("fields", fields);
  optional("head_type", headType);
  optional("is_keep_alive", isKeepAlive);
  optional("userName", userName);
  optional("smscode", smsCode);
  optional("sc", sc);
  optional("uc", uc);
  optional("destUrl", destUrl);
  if (isNeedActive == 1) req.params["is_need_active"] = "1";
  addCommon(req.params, resMode, vtGuid);
  req.progress = std::move(progress);
  req.resMode = resMode == 1;
  const std::string sentAccount = *account, sentType = *type;
  req.success = [name, sentAccount, sentType, isNeedActive](const json& decoded, const velk::net::HttpResponse&,
                                                            const json& cookies) {
    // An account that still needs activation is not signed in yet, so this comes before the cookie
    // check, which would turn the success into a bad reply. Observers get the reply's "data" as it
    // is, not a user model.
    if (isNeedActive == 1) {
      return announce(name, 0, text(kTextNeedActive), velk::jsonv::member(decoded, "data"));
    }
    auto qt = qtOfCookies(cookies);
    if (!qt) return announce(name, kDRUErrBadReply, text(kTextBadReply));
    const json& data = velk::jsonv::member(decoded, "data");
    // The cookies already prove the sign-in, so missing user details are tolerated and leave an
    // empty user with Q, T and the typed account.
    DRUUserModel user = DRUUserModel::initWithInputAccount(sentAccount, data.is_object() ? data : json::object(), *qt);
    // The contact fields are set from what was just registered, whatever the reply says. Type "2"
    // treats the account as a mobile number: it becomes secMobileNumber with zone "+86" and is
    // marked verified, while the e-mail side is cleared. Type "1" clears the mobile side and all
    // three status flags. orgInfo keeps the reply's own values.
    if (sentType == "1") {
      user.loginEmailStatus = user.secEmailStatus = user.secMobileStatus = false;
      user.secMobileNumber.clear();
      user.secMobileZone.clear();
    } else if (sentType == "2") {
      user.loginEmailStatus = user.secEmailStatus = false;
      user.secEmail.clear();
      user.secMobileStatus = true;
      user.secMobileNumber = sentAccount;
      user.secMobileZone = "+86";
    }
    announce(name, 0, text(kTextRegistered), user.toJson());
  };
  send(std::move(req));
}

// ---- SMS code, account check ----------------------------------------------------------

void DRUSendSmsCodeModel::sendSmsCodeWithAccount(const DRUText& account, const DRUText& condition) {
  sendSmsCodeWithAccount(account, condition, defaultResMode(), DRUInterface::getDefVtGuid(), nullptr);
}

void DRUSendSmsCodeModel::sendSmsCodeWithAccount(const DRUText& account, const DRUText& condition, int resMode,
                                                 const std::optional<std::string>& vtGuid, DRUProgressBlock progress) {
  const char* name = kDRUSendSmsCodeNotification;
  if (!given(account) || !given(condition)) return announce(name, kDRUErrParamEmpty, text(kTextParamEmpty));
  ModelRequest req;
  req.keep = shared_from_this();
  req.notification = name;
  // Assigning the whole map replaces earlier entries, so it has to come before addCommon().
  req.params = {{"method", "CommonAccount.sendSmsCode"}, {"account", *account}, {"condition", *condition}};
  addCommon(req.params, resMode, vtGuid);
  req.progress = std::move(progress);
  req.resMode = resMode == 1;
  // Observers of this notification get a refusal's code and message only.
  req.refusalCarriesReply = false;
  req.success = [name](const json&, const velk::net::HttpResponse&, const json&) {
    announce(name, 0, text(kTextSmsSent));
  };
  send(std::move(req));
}

void DRUCheckAccountExistModel::checkAccountExistWithAccount(const DRUText& account, const DRUText& type) {
  checkAccountExistWithAccount(account, type, defaultResMode(), DRUInterface::getDefVtGuid(), nullptr);
}

void DRUCheckAccountExistModel::checkAccountExistWithAccount(const DRUText& account, const DRUText& type, int resMode,
                                                             const std::optional<std::string>& vtGuid,
                                                             DRUProgressBlock progress) {
  const char* name = kDRUCheckAccountExistNotification;
  if (!given(account) || !given(type)) return announce(name, kDRUErrParamEmpty, text(kTextParamEmpty));
  ModelRequest req;
  req.keep = shared_from_this();
  req.notification = name;
  req.params = {{"method", "CommonAccount.checkAccountExist"}, {"account", *account}, {"type", *type}};
  addCommon(req.params, resMode, vtGuid);
  req.progress = std::move(progress);
  req.resMode = resMode == 1;
  req.refusalCarriesReply = false;
  // errno 0 is the whole answer: it is announced as "can be registered", and the reply's content
  // is not read. Other results reach observers through the refusal path in send().
  req.success = [name](const json&, const velk::net::HttpResponse&, const json&) {
    announce(name, 0, text(kTextCanRegister));
  };
  send(std::move(req));
}

// ---- password reset ------------------------------------------------------------------

void DRUFindAccountPwdModel::findAccountPwdWithAccount(const DRUText& account, const DRUText& smsCode,
                                                       const DRUText& newPwd, DRUProgressBlock progress) {
  // The 1 is autoLogin: the short form asks to be signed in with the new password at once.
  findAccountPwdWithAccount(account, smsCode, newPwd, 1, defaultSecType(), defaultFields(), defaultHeadType(),
                            defaultResMode(), DRUInterface::getDefVtGuid(), std::move(progress));
}

void DRUFindAccountPwdModel::findAccountPwdWithAccount(const DRUText& account, const DRUText& smsCode,
                                                       const DRUText& newPwd, int autoLogin, const DRUText& secType,
                                                       const DRUText& fields, const DRUText& headType, int resMode,
                                                       const std::optional<std::string>& vtGuid,
                                                       DRUProgressBlock progress) {
  const char* name = kDRUFindPwdNotification;
  // No argument is refused here; an absent account or SMS code travels as empty text, and the
  // verdict is left to the service.
  ModelRequest req;
  req.keep = shared_from_this();
  req.notification = name;
  req.params["method"] = "CommonAccount.findAccountPwd";
  req.params["account"] = account.value_or("");
  req.params["type"] = "2";
  req.params["findWay"] = "2";
  req.params["smscode"] = smsCode.value_or("");
  req.params["newpwd"] = lowerMd5(newPwd.value_or(""));
  req.params["head_type"] = headType.value_or("");
  req.params["sec_type"] = secType.value_or("");
  if (given(fields)) req.params["fields"] = *fields;
  if (autoLogin == 1) req.params["autoLogin"] = "1";
  addCommon(req.params, resMode, vtGuid);
  req.progress = std::move(progress);
  req.resMode = resMode == 1;
  // Kept as an optional, so an absent account stays nullopt and is not added to the saved list.
  const std::optional<std::string> sentAccount = account;
  req.success = [name, sentAccount, autoLogin](const json& decoded, const velk::net::HttpResponse&,
                                               const json& cookies) {
    // Without automatic sign-in there are no cookies to insist on, so the decoded reply itself is
    // passed on. With it, the same conditions as for a password sign-in apply.
    if (autoLogin != 1) return announce(name, 0, text(kTextLoggedIn), decoded);
    auto qt = qtOfCookies(cookies);
    if (!qt || !holdsQid(decoded, "user")) return announce(name, kDRUErrBadReply, text(kTextBadReply));
    DRUUserModel user = DRUUserModel::initWithInputAccount(sentAccount, decoded["user"], *qt);
    announce(name, 0, text(kTextLoggedIn), user.toJson());
  };
  send(std::move(req));
}

// ---- activation ------------------------------------------------------------------------

void DRUActiveModel::sendActiveEmailWithAccount(const DRUText& account, int type, const DRUText& destUrl,
                                                DRUProgressBlock progress) {
  // The empty text is vt_guid: addCommon() still sends the field, but send() then expects no echo
  // in the reply.
  sendActiveEmailWithAccount(account, type, destUrl, defaultResMode(), std::string(), std::move(progress));
}

void DRUActiveModel::sendActiveEmailWithAccount(const DRUText& account, int type, const DRUText& destUrl, int resMode,
                                                const std::optional<std::string>& vtGuid, DRUProgressBlock progress) {
  const char* name = kDRUActiveNotification;
  if (!given(account)) return announce(name, kDRUErrParamEmpty, text(kTextParamEmpty));
  if (type == 1) {
    // For type 1 the account must pass as an e-mail address. The validator's own message is
    // announced, though under the same code as a missing parameter.
    if (auto refusal = DRUValidator::validEmail(*account)) return announce(name, kDRUErrParamEmpty, *refusal);
  }
  ModelRequest req;
  req.keep = shared_from_this();
  req.notification = name;
  // Sent as GET, so the outer form travels in the query; the ModelRequest default is POST.
  req.method = 0;
  req.params = {{"method", "CommonAccount.sendActiveEmail"}, {"account", *account}, {"type", std::to_string(type)}};
  if (given(destUrl)) req.params["destUrl"] = *destUrl;
  addCommon(req.params, resMode, vtGuid);
  req.progress = std::move(progress);
  req.resMode = resMode == 1;
  req.success = [name](const json& decoded, const velk::net::HttpResponse&, const json&) {
    // The complete decoded reply goes along as "dataDict"; no user is built, since this operation
    // does not sign anyone in.
    announce(name, 0, text(kTextActivated), decoded);
  };
  send(std::move(req));
}
