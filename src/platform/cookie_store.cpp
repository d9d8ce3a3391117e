/*
 * Keeps cookies in one list, at most one for each name, domain and path, all compared exactly,
 * case included.
 */
#include "platform/cookie_store.h"

#include <algorithm>

namespace velk {

namespace {
bool sameCookie(const HttpCookie& a, const HttpCookie& b) {
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}
}  // namespace

HTTPCookieStorage& HTTPCookieStorage::sharedHTTPCookieStorage() {
  static HTTPCookieStorage storage;
  return storage;
}

std::vector<HttpCookie> HTTPCookieStorage::cookies() const { return cookies_; }

void HTTPCookieStorage::setCookie(const HttpCookie& cookie) {
  // Deleting first prevents duplicates; a replaced cookie therefore moves to the end of the list.
  deleteCookie(cookie);
  cookies_.push_back(cookie);
}

void HTTPCookieStorage::deleteCookie(const HttpCookie& cookie) {
  cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(), [&](const auto& c) { return sameCookie(c, cookie); }),
                 cookies_.end());
}

}  // namespace velk
