/*
 * Builds the account service's requests and reads its replies. Each request type adds its own
 * parameters to a common set, which is then signed, encrypted and packed into one parameter
 * string; identity and keys come from a provider held weakly, and without it the result is empty.
 * Replies are read in two steps, headers and then body, and for a login the body step uses the
 * cookies found in the headers. A body parser returns false when the reply cannot be understood,
 * while an error reported by the service is stored and counts as a parsed reply.
 */
#include "account_sdk/drue_requests.h"

#include <cstdio>

#include "account_sdk/dru_http.h"
#include "account_sdk/dru_string_additions.h"
#include "core/app_config.h"
#include "core/json_value.h"
#include "core/road_facts.h"
#include "core/string_additions.h"
#include "platform/crypto.h"

using nlohmann::json;

// ---- DRUUtility ------------------------------------------------------------------

std::string DRUUtility::md5String(std::string_view text) {
  // The hash covers the text up to its first NUL character; with none, find returns npos and
  // substr keeps the whole text.
  return NSString_MD5::md5String(text.substr(0, text.find('\0')));
}

std::string DRUUtility::URLEncode(std::string_view text) { return NSString_Addition::URLEncode(text); }

std::string DRUUtility::URLDecode(std::string_view text) { return NSString_Addition::URLDecode(text); }

std::string DRUUtility::encryptString(std::string_view text, std::string_view key) {
  // The Base64 result can contain "+", "/" and "=", which have a meaning of their own in a
  // parameter string, hence the escaping. A failed encryption gives an empty string.
  return URLEncode(NSString_URL::ucdesFormat(text, key).value_or(std::string()));
}

std::optional<std::string> DRUUtility::getCookieValueByName(
    std::string_view name, const std::vector<std::pair<std::string, std::string>>* headers) {
  if (!headers || name.empty()) return std::nullopt;
  // A temporary response is filled just to reuse its header lookup on a plain list of pairs.
  velk::net::HttpResponse r;
  r.headers = *headers;
  const std::string field = r.header("Set-Cookie");
  if (field.empty()) return std::nullopt;
  const std::string needle = std::string(name) + "=";
  std::size_t pos = 0;
  while (pos <= field.size()) {
    std::size_t end = field.find(';', pos);
    std::string_view piece = std::string_view(field).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    // For the name "Q", the field "Q=abc; path=/" is cut at ";" and its first piece gives "abc". A
    // piece with nothing after the "=" is passed over and the search goes on.
    if (auto at = piece.find(needle); at != std::string_view::npos && at + needle.size() < piece.size()) {
      std::string_view value = piece.substr(at + needle.size());
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) value.remove_prefix(1);
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
      return std::string(value);
    }
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return std::nullopt;
}

// ---- pictures ----------------------------------------------------------------------

std::optional<DRUImage> DRUImage::decode(const std::string& bytes) {
  static const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
  // 24 bytes reach exactly to the end of the height: 8 of signature, 4 of chunk length, 4 of
  // "IHDR", 4 of width and 4 of height. The size test must come first, as the later reads rely on
  // it.
  if (bytes.size() < 24 || bytes.compare(0, 8, kSignature) != 0 || bytes.compare(12, 4, "IHDR") != 0) {
    return std::nullopt;
  }
  // PNG stores numbers with the highest byte first, so 00 00 01 2C reads as 300.
  auto be32 = [&](std::size_t at) {
    return static_cast<int>((static_cast<unsigned char>(bytes[at]) << 24) |
                            (static_cast<unsigned char>(bytes[at + 1]) << 16) |
                            (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]));
  };
  DRUImage img;
  img.data = bytes;
  img.width = be32(16);
  img.height = be32(20);
  // Zero sizes are refused, and so are values with the top bit set, which turn negative as int.
  // The pixel data itself is not examined.
  if (img.width <= 0 || img.height <= 0) return std::nullopt;
  return img;
}

// ---- responses -----------------------------------------------------------------------

namespace {

DRUError userCenterError(const json& doc, std::int64_t code) {
  DRUError e;
  e.domain = kDRUDomainUserCenter;
  e.code = static_cast<long>(code);
  // The service's message is optional; without it the error carries just the domain and the code.
  if (doc.contains("errmsg")) {
    e.localizedDescription = velk::jsonv::text(doc["errmsg"]);
    e.userInfo = {{"error msg", e.localizedDescription}};
  }
  return e;
}

}  // namespace

void DRUEUserIntfLoginResp::parseHeaders(const std::vector<std::pair<std::string, std::string>>& headers) {
  auto qv = DRUUtility::getCookieValueByName("Q", &headers);
  auto tv = DRUUtility::getCookieValueByName("T", &headers);
  // The two cookies are taken as a pair: if one is missing or unusable, neither field is changed.
  if (qv && tv && velk::road::isUsableAccountCookie(*qv) && velk::road::isUsableAccountCookie(*tv)) {
    q = *qv;
    t = *tv;
  }
}

bool DRUEUserIntfLoginResp::parseBody(const std::string& body) {
  auto doc = druParseJson(body);
  if (!doc || !doc->is_object()) return false;
  // An errno that is no whole number: the reply cannot be read.
  const std::optional<std::int64_t> code = velk::jsonv::code(velk::jsonv::member(*doc, "errno"));
  if (!code) return false;
  if (*code != 0) {
    // A refusal by the service is still a readable reply, so the result is true and callers have
    // to look at error as well.
    error = userCenterError(*doc, *code);
    return true;
  }
  const json* user = nullptr;
  // "user" wins when both entries exist. If the chosen one is no object, the reply still counts as
  // read but userDic is not set.
  if (doc->contains("user")) {
    user = &(*doc)["user"];
  } else if (doc->contains("data")) {
    user = &(*doc)["data"];
  }
  if (!user || !user->is_object()) return true;
  json dic = *user;
  // q and t are filled by parseHeaders, so the headers have to be parsed before the body for the
  // cookies to reach the dictionary. The copy above keeps the parsed document unchanged.
  if (!q.empty() && !t.empty()) {
    dic["Q"] = q;
    dic["T"] = t;
  }
  userDic = std::move(dic);
  return true;
}

void DRUEGetCaptchaResp::parseHeaders(const std::vector<std::pair<std::string, std::string>>& headers) {
  velk::net::HttpResponse r;
  r.headers = headers;
  sc = r.header("sc");  // any letter case, so "Sc" as well
}

bool DRUEGetCaptchaResp::parseBody(const std::string& body) {
  // Bytes that are no PNG leave image empty while the result is still true, so callers must test
  // image itself.
  image = DRUImage::decode(body);
  return true;
}

bool DRUECommonAccountSmsCodeResp::parseBody(const std::string& body) {
  auto doc = druParseJson(body);
  if (!doc || !doc->is_object()) return false;
  const std::optional<std::int64_t> code = velk::jsonv::code(velk::jsonv::member(*doc, "errno"));
  if (!code) return false;
  if (*code != 0) error = userCenterError(*doc, *code);
  return true;
}

// ---- requests --------------------------------------------------------------------------

std::string DRUERequest::getHttpURL() {
  // Trailing slashes are removed from the configured base so that the joined address does not get
  // a double slash before the script name.
  std::string base = velk::config::value(velk::config::kAccountHttpsBase);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/api.php";
}

std::map<std::string, std::string> DRUERequest::generateCommonParams(DRUClentInfoProvider& provider) {
  std::string version = provider.clientVersion();
  return {{"from", provider.clientId()}, {"is_keep_alive", "1"}, {"v", version.empty() ? "1.0" : version}};
}

std::map<std::string, std::string> DRUERequest::generateParams() {
  // Locking keeps the provider alive for the whole call; if it is already gone, the parameters
  // come back empty.
  auto provider = clientInfoProvider.lock();
  if (!provider) return {};
  auto params = generateCommonParams(*provider);
  // Runs after the common set is made, so a request type can also overwrite a common parameter.
  generateSpecialParams(params);
  return params;
}

std::string DRUERequest::generateParamsString() {
  auto provider = clientInfoProvider.lock();
  // Held until the end because the signing and encryption keys are read after generateParams,
  // which takes its own lock.
  if (!provider) return {};
  const auto params = generateParams();
  std::string signing, plain;
  for (const auto& [k, v] : params) {
    // The map is sorted by name, which fixes the order for the signature. With from=a and v=1.0
    // the signed text is "from=av=1.0" plus the signing key, while the sent text is
    // "from=a&v=1.0&". Values are signed unescaped but sent escaped.
    signing += k + "=" + v;
    plain += k + "=" + DRUUtility::URLEncode(v) + "&";
  }
  signing += provider->clientSigKey();
  std::string sig = DRUUtility::md5String(signing);
  for (char& c : sig) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  plain += "sig=" + sig;
  // The signature is inside the encrypted part. The client id is repeated outside it in plain
  // form.
  return "parad=" + DRUUtility::encryptString(plain, provider->clientDesKey()) + "&from=" + provider->clientId();
}

void DRUEUserIntfLoginReq::generateSpecialParams(std::map<std::string, std::string>& p) {
  p["method"] = "UserIntf.login";
  p["format"] = "json";
  p["username"] = userName;
  // The password is sent as the lower-case hex of its MD5, not as typed.
  std::string md5 = DRUUtility::md5String(password);
  for (char& c : md5) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  p["password"] = md5;
  // Empty optional values are left out altogether, so they take no part in the signature either.
  if (!sc.empty()) p["sc"] = sc;
  if (!uc.empty()) p["uc"] = uc;
}

void DRUEUserAutoLoginReq::generateSpecialParams(std::map<std::string, std::string>& p) {
  p["method"] = "CommonAccount.getUserInfo";
  p["format"] = "json";
  p["qt_errdesc"] = "1";
}

std::vector<std::pair<std::string, std::string>> DRUEUserAutoLoginReq::generateHeaders() {
  // Cookies that could not travel as such are not sent.
  if (!velk::road::isUsableAccountCookie(q) || !velk::road::isUsableAccountCookie(t)) return {};
  return {{"Cookie", "Q=" + q + "; T=" + t}};
}

std::map<std::string, std::string> DRUEUserAutoLoginReq::generateCookie() {
  // The same test as in generateHeaders, so both forms hold the pair or both are empty.
  if (!velk::road::isUsableAccountCookie(q) || !velk::road::isUsableAccountCookie(t)) return {};
  return {{"Q", q}, {"T", t}};
}

void DRUECommonAccountRegReq::generateSpecialParams(std::map<std::string, std::string>& p) {
  p["method"] = "CommonAccount.register";
  p["format"] = "json";
  p["account"] = userName;
  p["type"] = regType;
  std::string md5 = DRUUtility::md5String(psw);
  for (char& c : md5) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  p["password"] = md5;
  if (!sc.empty()) p["sc"] = sc;
  if (!uc.empty()) p["uc"] = uc;
  // Sent just for registrations that carry a code, whereas mid below is included even when empty.
  if (!smsCode.empty()) p["smscode"] = smsCode;
  p["mid"] = mid;
}

void DRUEGetCaptchaReq::generateSpecialParams(std::map<std::string, std::string>& p) {
  char buf[64];
  p["method"] = "UserIntf.getCaptcha";
  p["format"] = "json";
  // "%f" writes six decimals, so a height of 40 is sent as "40.000000". The buffer is reused for
  // the width, which works because the map has already copied the text.
  std::snprintf(buf, sizeof buf, "%f", height);
  p["height"] = buf;
  std::snprintf(buf, sizeof buf, "%f", width);
  p["width"] = buf;
}

void DRUECommonAccountSmsCodeRequest::generateSpecialParams(std::map<std::string, std::string>& p) {
  p["method"] = "CommonAccount.sendSmsCode";
  p["format"] = "json";
  p["account"] = phoneNumber;
  p["condition"] = "2";
  p["mid"] = mid;
}
