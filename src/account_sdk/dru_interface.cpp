/*
 * Implements the request protocol between the account operations and the HTTP client. A send
 * copies its arguments into a record, builds the encrypted outer form from it and passes it on;
 * completed() then sorts the reply into a resend, a raw-bytes result or an envelope. The DES key
 * and the RSA-wrapped random string are kept in the interface and shared by its requests, so a
 * result can be opened later with getJsonDict() on the same object. Resends work on copies of the
 * record, whose flags limit how often that can happen.
 */
#include "account_sdk/dru_interface.h"

#include <ctime>
#include <mutex>

#include "account_sdk/dru_config.h"
#include "account_sdk/dru_rsa.h"
#include "account_sdk/dru_string_additions.h"
#include "core/app_config.h"
#include "core/app_info_utility.h"
#include "core/json_value.h"
#include "platform/crypto.h"

namespace {

// Guards the gInterface pointer alone. The members of the interface have no lock and rely on being
// used from one thread.
std::mutex gInterfaceMu;
std::shared_ptr<DRUInterface> gInterface;

std::string encodedOrEmpty(std::string_view text) { return NSString_URL::urlEncoded(text).value_or(std::string()); }

// The errno of an envelope, or nothing when the reply is no object with
// "errno" or its "errno" is no whole number (velk::jsonv::code): such a reply
// is no envelope to go by, never a success.
std::optional<long> errnoOf(const std::optional<nlohmann::json>& doc) {
  if (!doc || !doc->is_object() || !doc->contains("errno")) return std::nullopt;
  const std::optional<std::int64_t> code = velk::jsonv::code((*doc)["errno"]);
  if (!code) return std::nullopt;
  return static_cast<long>(*code);
}

std::optional<std::string> retOf(const nlohmann::json& doc) {
  auto it = doc.find("ret");
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

DRUInterface::DRUInterface(std::string src, std::string mid, std::string signKey)
    : from_(std::move(src)), mid_(std::move(mid)), signKey_(std::move(signKey)) {}

DRUInterface* DRUInterface::sharedDRUInterfaceWithSrc(const std::string& src, const std::string& mid,
                                                      const std::string& signKey, const std::string& /*desKey*/) {
  std::lock_guard lock(gInterfaceMu);
  if (!gInterface) gInterface = std::make_shared<DRUInterface>(src, mid, signKey);
  // The caller gets a plain pointer and no ownership. After resetSharedInterface() it stays valid
  // only while something else, such as a request in flight, holds the object.
  return gInterface.get();
}

DRUInterface* DRUInterface::sharedDRUInterface() {
  std::lock_guard lock(gInterfaceMu);
  return gInterface.get();
}

void DRUInterface::resetSharedInterface() {
  std::lock_guard lock(gInterfaceMu);
  gInterface.reset();
}

nlohmann::json DRUInterface::getQTDict(const nlohmann::json& responseCookie) {
  nlohmann::json out = nlohmann::json::object();
  if (!responseCookie.is_object()) return out;
  auto it = responseCookie.find("Cookie");
  if (it == responseCookie.end() || !it->is_string()) return out;
  const std::string& text = it->get_ref<const std::string&>();
  std::string q, t;
  bool hasQ = false, hasT = false;
  std::size_t pos = 0;
  // Walks the pairs separated by "; ". With "Q=a=b; T=c" the first piece gives Q as "a=b", since
  // the split is at the first "=", and the second gives T as "c". A repeated name overwrites the
  // earlier value, and pieces without "=" are passed over.
  while (pos <= text.size()) {
    std::size_t end = text.find("; ", pos);
    std::string_view piece = std::string_view(text).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos) {
      std::string_view name = piece.substr(0, eq);
      std::string_view value = piece.substr(eq + 1);
      if (name == "Q") {
        q = value;
        hasQ = true;
      } else if (name == "T") {
        t = value;
        hasT = true;
      }
    }
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  if (!hasQ) return out;
  out["Q"] = q;
  if (hasT) out["T"] = t;
  return out;
}

std::optional<std::string> DRUInterface::getQTStr(const nlohmann::json& responseCookie) {
  nlohmann::json qt = getQTDict(responseCookie);
  if (!qt.contains("Q") || !qt.contains("T")) return std::nullopt;
  return "Q=" + qt["Q"].get<std::string>() + "; T=" + qt["T"].get<std::string>();
}

std::string DRUInterface::getVersion() { return VELKAppInfoUtility::currentBundleVersionString(); }

std::string DRUInterface::vtGuidForTime(std::int64_t epochSeconds) {
  std::time_t secs = static_cast<std::time_t>(epochSeconds);
  std::tm t{};
  localtime_r(&secs, &t);
  int year = t.tm_year + 1900;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The week (Sunday to Saturday) that holds 1 January is the first week of
  // that year, so the last days of December may belong to the next one.
  if (t.tm_yday + (6 - t.tm_wday) >= (leap ? 366 : 365)) ++year;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", year, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec);
  return buf;
}

std::string DRUInterface::getDefVtGuid() { return vtGuidForTime(static_cast<std::int64_t>(std::time(nullptr))); }

std::string DRUInterface::requestUrl(int protocol) {
  std::string base = velk::config::value(protocol == 1 ? velk::config::kAccountHttpBase
                                                       : velk::config::kAccountHttpsBase);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/request.php";
}

// ---- signing and the outer form ------------------------------------------

DRUParams DRUInterface::signedSet(const DRUParams& parameters) const {
  DRUParams p;
  for (const auto& [k, v] : parameters) {
    // Byte values are left out of the signed text; formatIntfParams() puts them into the outer
    // form directly.
    if (!v.isBytes) p[k] = v;
  }
  // Set after the copy, so these three replace values the caller may have given under the same
  // names. That also makes the method repeatable: applied to its own result it changes nothing,
  // which formatIntfParams() relies on.
  p["from"] = from_;
  p["mid"] = mid_;
  p["v"] = getVersion();
  return p;
}

std::string DRUInterface::joinUrlParameter(const DRUParams& parameters, bool encoding) {
  std::string out;
  // The map's order is the signing order. With a=1 and from=s the signing text runs on as
  // "a=1from=s", with values unencoded, while the encoded form is "a=1&from=s". Both sides must
  // build the same text, so neither form can change alone.
  for (const auto& [k, v] : signedSet(parameters)) {
    if (encoding) {
      if (!out.empty()) out.push_back('&');
      out += encodedOrEmpty(k) + "=" + encodedOrEmpty(v.value);
    } else {
      out += encodedOrEmpty(k) + "=" + v.value;
    }
  }
  return out;
}

std::string DRUInterface::signUrlParameter(const DRUParams& parameters) {
  return velk::crypto::toHex(velk::crypto::md5(joinUrlParameter(parameters, false) + signKey_), false);
}

std::string DRUInterface::sortUrlParameter(const DRUParams& parameters) { return joinUrlParameter(parameters, true); }

void DRUInterface::ensureKeys() {
  if (randomStr_.empty()) {
    randomStr_ = NSString_random::generateFromAscii(kRandomStrLength);
    // The DES key is the last 8 characters of the random string, positions 109 to 116. A string of
    // another length gives an empty key, and getJsonDict() then returns nothing.
    desKey_ = randomStr_.size() == kRandomStrLength ? randomStr_.substr(kRandomStrLength - 8) : std::string();
  }
  // Tried again on the next call as long as there is no wrapped key; an existing one is kept.
  if (!encryptKey_ && !randomStr_.empty()) encryptKey_ = DRURsaProxy::shareInstance().encryptByRsaPublicKey(randomStr_);
}

DRUOuterForm DRUInterface::formatIntfParams(const DRUParams& parameters) {
  ensureKeys();
  const DRUParams signedParams = signedSet(parameters);
  const std::string plain = sortUrlParameter(signedParams) + "&sig=" + signUrlParameter(signedParams);
  DRUOuterForm outer;
  for (const auto& [k, v] : parameters) {
    if (v.isBytes) outer[k] = v;
  }
  outer["from"] = from_;
  // "from" and "method" travel readable beside "parad", which holds them a second time inside the
  // signed text.
  if (auto it = signedParams.find("method"); it != signedParams.end()) outer["method"] = it->second.value;
  outer["parad"] = NSString_URL::ucdesFormat(plain, desKey_).value_or(std::string());
  if (encryptKey_) outer["key"] = *encryptKey_;
  return outer;
}

// ---- sending ----------------------------------------------------------------

void DRUInterface::sendRequestWIthMethod(int method, DRUParams parameters, std::optional<std::string> cookie,
                                         DRUProgressBlock progress, DRUCompleteBlock complete) {
  auto record = std::make_shared<DRURequestRecord>();
  record->parameters = std::move(parameters);
  record->cookie = std::move(cookie);
  record->progress = std::move(progress);
  record->complete = std::move(complete);
  sendRequestWithMethod(method, std::move(record));
}

void DRUInterface::sendBytesRequestWIthMethod(int method, DRUParams parameters, std::optional<std::string> cookie,
                                              DRUProgressBlock progress, DRUCompleteBlock complete) {
  auto record = std::make_shared<DRURequestRecord>();
  record->parameters = std::move(parameters);
  record->cookie = std::move(cookie);
  record->progress = std::move(progress);
  record->complete = std::move(complete);
  record->bytesFlag = true;
  sendRequestWithMethod(method, std::move(record));
}

void DRUInterface::sendRequestWithMethod(int method, std::shared_ptr<const DRURequestRecord> record) {
  DRUOuterForm outer = formatIntfParams(record->parameters);
  // Holding the interface keeps its DES key alive until the completion, even if the singleton is
  // reset meanwhile.
  auto self = shared_from_this();
  DRUHttpClient::send(method, requestUrl(record->protocol), outer, record->cookie, record->progress,
                      [self, method, record](DRUHttpReply reply) { self->completed(method, record, std::move(reply)); });
}

void DRUInterface::completed(int method, const std::shared_ptr<const DRURequestRecord>& record, DRUHttpReply reply) {
  if (reply.error) {
    if (!DRUConfig::getInstance().getIntfBool(kDRUOnlyUseHttps, false) && record->protocol != 1) {
      // The record is shared and const, so the resend gets a copy. Protocol 1 on that copy stops a
      // second switch of scheme; as a key upgrade happens at most once and starts again at 0, one
      // request ends after four sends at the latest.
      auto retry = std::make_shared<DRURequestRecord>(*record);
      retry->protocol = 1;
      sendRequestWithMethod(method, std::move(retry));
      return;
    }
    if (record->complete) record->complete(reply.data, reply.response, reply.cookies, reply.error);
    return;
  }
  if (record->bytesFlag) {
    bytesRequestCallback(method, record, reply);
  } else {
    normalRequestCallback(method, record, reply);
  }
}

void DRUInterface::normalRequestCallback(int method, const std::shared_ptr<const DRURequestRecord>& record,
                                         const DRUHttpReply& reply) {
  auto finish = [&](const std::optional<std::string>& data) {
    if (record->complete) record->complete(data, reply.response, reply.cookies, std::nullopt);
  };
  const std::optional<nlohmann::json> doc = reply.data ? druParseJson(*reply.data) : std::nullopt;
  const std::optional<long> errNo = errnoOf(doc);
  if (!errNo) return finish(std::nullopt);
  if (*errNo == kErrnoKeyUpgrade) {
    if (auto ret = retOf(*doc)) return updateRsaKeyCallback(method, record, *ret, reply);
    return finish(std::nullopt);
  }
  // "ret" is passed on still encrypted. Without a text "ret" the caller gets no data, which is not
  // taken as success.
  if (*errNo == 0) return finish(retOf(*doc));
  // A refusal is plain JSON: it is sealed here like a result, so that the
  // caller opens every reply the same way.
  ensureKeys();
  return finish(NSString_URL::ucdesFormat(*reply.data, desKey_));
}

void DRUInterface::bytesRequestCallback(int method, const std::shared_ptr<const DRURequestRecord>& record,
                                        const DRUHttpReply& reply) {
  const std::optional<nlohmann::json> doc = reply.data ? druParseJson(*reply.data) : std::nullopt;
  const std::optional<long> errNo = errnoOf(doc);
  // A picture does not parse as an envelope, so its bytes go to the caller untouched. The same
  // holds for a body too long for druParseJson().
  if (!errNo) {
    if (record->complete) record->complete(reply.data, reply.response, reply.cookies, std::nullopt);
    return;
  }
  if (*errNo == kErrnoKeyUpgrade) {
    if (auto ret = retOf(*doc)) return updateRsaKeyCallback(method, record, *ret, reply);
  }
  // An envelope is not handed over as if it were picture bytes: apart from a key upgrade that can
  // be followed, the caller gets no data.
  if (record->complete) record->complete(std::nullopt, reply.response, reply.cookies, std::nullopt);
}

void DRUInterface::updateRsaKeyCallback(int method, const std::shared_ptr<const DRURequestRecord>& record,
                                        const std::string& rsaPubKey, const DRUHttpReply& reply) {
  DRURsaProxy::shareInstance().upgradeRsaPublicKey(rsaPubKey);
  ensureKeys();
  // Wrapped again here because ensureKeys() keeps an existing encryptKey_, which was made with the
  // former public key. The random string and the DES key stay as they are, so replies to other
  // requests under way can still be opened.
  encryptKey_ = DRURsaProxy::shareInstance().encryptByRsaPublicKey(randomStr_);
  if (record->repeatFlag) {
    auto again = std::make_shared<DRURequestRecord>(*record);
    // Cleared on the copy, so a second upgrade answer ends the request with no data instead of
    // looping.
    again->repeatFlag = false;
    again->protocol = 0;
    sendRequestWithMethod(method, std::move(again));
    return;
  }
  if (record->complete) record->complete(std::nullopt, reply.response, reply.cookies, std::nullopt);
}

std::optional<nlohmann::json> DRUInterface::getJsonDict(const std::optional<std::string>& data, bool /*needDes*/) {
  // The key is empty until the first request has called ensureKeys(), so nothing can be opened
  // before that.
  if (!data || desKey_.empty()) return std::nullopt;
  auto plain = NSString_URL::undesFormat(*data, desKey_);
  if (!plain) return std::nullopt;
  return druParseJson(*plain);
}
