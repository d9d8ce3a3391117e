/*
 * Keeps one process-wide kit per service and carries a share from request to reply. sendReq stores
 * the request as pending; answer() turns it into a reply address through answerPending and passes
 * that to the entry set by setOpenURLEntry. The address reaches a delegate once handleOpenURL is
 * called with it on the same kit, which parses it with the helpers below. The registered key must
 * stay the same between the two steps, since it forms the address prefix that handleOpenURL
 * checks. Nothing here takes a lock.
 */
#include "platform/share_kits.h"

#include <cctype>
#include <map>
#include <sstream>

namespace velk::sharekit {

namespace {

std::function<bool(const std::string&)>& openURLEntry() {
  // Built on first use, so an entry can be set at any time; until then it is empty and tests
  // false.
  static std::function<bool(const std::string&)> entry;
  return entry;
}

// Query pairs after the first "?" (or after "://" when there is none).
std::map<std::string, std::string> queryOf(const std::string& url) {
  std::map<std::string, std::string> out;
  auto start = url.find('?');
  if (start == std::string::npos) {
    start = url.find("://");
    if (start == std::string::npos) return out;
    start += 2;
  }
  std::stringstream ss(url.substr(start + 1));
  std::string pair;
  while (std::getline(ss, pair, '&')) {
    auto eq = pair.find('=');
    if (eq == std::string::npos) continue;
    // A repeated key keeps its last value, and values are not percent-decoded.
    out[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  return out;
}

// The number of a reply field; none for text that is no whole number.
std::optional<int> numberOf(const std::string& text) {
  // At most nine characters, so the largest value, 999999999, fits an int and the sum below cannot
  // overflow. "-2" gives -2; a lone "-" gives none.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return std::nullopt;
  int value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return text[0] == '-' ? -value : value;
}

// Keeps only characters that travel in a query unescaped.
std::string plainToken(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') out += c;
  }
  return out;
}

}  // namespace

const char* serviceName(Service s) { return s == Service::Messaging ? "messaging" : "microblog"; }

ShareKit& ShareKit::messaging() {
  static ShareKit kit(Service::Messaging);
  return kit;
}

ShareKit& ShareKit::microblog() {
  static ShareKit kit(Service::Microblog);
  return kit;
}

void ShareKit::registerApp(const std::string& appKey) {
  appKey_ = appKey;
  ++registrations_;
}

std::string ShareKit::scheme() const { return (service_ == Service::Microblog ? "wb" : "") + appKey_ + "://"; }

bool ShareKit::sendReq(const ShareRequest& request) {
  if (appKey_.empty() || refuse_) return false;
  if (!installed_ && !request.openInstallPageIfMissing) return false;
  ShareRequest r = request;
  // The kit's own service replaces whatever the caller filled in.
  r.service = service_;
  sent_.push_back(r);
  // A newer request replaces an unanswered one, while sent_ keeps both.
  pending_ = r;
  return true;
}

std::optional<std::string> ShareKit::answerPending(int code, const std::string& accessToken,
                                                   const std::string& userId) {
  if (!pending_) return std::nullopt;
  // Cleared before the address is handed out, so a request sent while the reply is being handled
  // stays pending.
  pending_.reset();
  std::string url = scheme();
  if (service_ == Service::Messaging) {
    url += "platformId=wechat&type=send&errCode=" + std::to_string(code);
  } else {
    url += "response?type=send&statusCode=" + std::to_string(code) + "&access_token=" + plainToken(accessToken) +
           "&uid=" + plainToken(userId);
  }
  return url;
}

bool ShareKit::handleOpenURL(const std::string& url, ShareReplyDelegate& delegate) {
  if (appKey_.empty() || url.rfind(scheme(), 0) != 0) return false;
  auto q = queryOf(url);
  ShareResponse r;
  r.service = service_;
  r.isSendReply = q["type"] == "send";
  if (service_ == Service::Messaging) {
    auto code = numberOf(q["errCode"]);
    // A missing field reads as empty text, which numberOf turns down, so the delegate hears
    // nothing.
    if (!code) return false;
    r.code = *code;
  } else {
    // Under the microblog prefix, an address without this part is a request from the service's
    // app, not a reply.
    if (url.find("://response") == std::string::npos) {
      delegate.didReceiveRequest(url);
      return true;
    }
    auto code = numberOf(q["statusCode"]);
    if (!code) return false;
    r.code = *code;
    r.accessToken = q["access_token"];
    r.userId = q["uid"];
  }
  delegate.onResp(r);
  return true;
}

std::string ShareKit::describe() const {
  std::string out = std::string(serviceName(service_)) + ": " + (installed_ ? "installed" : "not installed") +
                    (installed_ && supportsApi_ ? "" : ", unsupported") + (refuse_ ? ", refusing" : "");
  if (pending_) {
    out += "; pending " + pending_->kind + " \"" + pending_->title + "\"";
    if (!pending_->url.empty()) out += " " + pending_->url;
  } else {
    out += "; nothing pending";
  }
  return out;
}

void ShareKit::reset() {
  appKey_.clear();
  registrations_ = 0;
  installed_ = supportsApi_ = true;
  refuse_ = false;
  queries_ = 0;
  pending_.reset();
  sent_.clear();
}

void setOpenURLEntry(std::function<bool(const std::string&)> entry) { openURLEntry() = std::move(entry); }

bool answer(Service service, int code, const std::string& accessToken, const std::string& userId) {
  auto& kit = service == Service::Messaging ? ShareKit::messaging() : ShareKit::microblog();
  auto url = kit.answerPending(code, accessToken, userId);
  if (!url || !openURLEntry()) return false;
  return openURLEntry()(*url);
}

}  // namespace velk::sharekit
