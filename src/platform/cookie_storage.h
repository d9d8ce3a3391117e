// The process-wide cookie store of web content: cookies that screens set for a
// host (an extender's login ticket, say) and cookies that pages set through
// their replies, sent back with every page request that they match.
//
// Matching follows the usual rules: a cookie's domain matches the host itself
// and, when it was given with a leading dot or came from a reply's Domain
// attribute, every host under it; its path matches that path and every path
// below it; a secure cookie goes only over https. Expired cookies are dropped.
//
// The store is bounded: a cookie whose name and value exceed 4 KB, or whose
// parts hold control characters or ";", is refused, and at most 300 cookies
// are kept (the oldest go first). Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

// The parts of an http or https address a cookie store and a web view need.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without port
  int port = 0;        // the explicit port, else the scheme's
  std::string path;    // "/" when none; without query or fragment
  std::string query;   // without "?"
  // nullopt when the text is not an absolute http or https address.
  static std::optional<UrlParts> parse(std::string_view url);
  // "scheme://host[:port]" (the port only when it is not the scheme's).
  std::string origin() const;
};

// Resolves an address found in a page against the page's own address:
// absolute, scheme-relative, host-relative and path-relative forms.
std::optional<std::string> resolveUrl(std::string_view base, std::string_view reference);

struct HttpCookie {
  std::string name;
  std::string value;
  std::string domain;  // lower case; a leading "." matches the hosts under it too
  std::string path = "/";
  bool secure = false;
  bool httpOnly = false;
  std::optional<double> expires;  // seconds since the epoch; none: for the session
};

class HttpCookieStorage {
 public:
  static HttpCookieStorage& shared();

  // Stores the cookie, replacing one of the same name, domain and path.
  // False when the cookie is refused (see the file comment).
  bool setCookie(const HttpCookie& cookie);
  void deleteCookie(const std::string& name, const std::string& domain, const std::string& path = "/");
  void removeAll();
  std::vector<HttpCookie> cookies() const;
  // The cookies an address gets, longer paths first.
  std::vector<HttpCookie> cookiesForUrl(std::string_view url) const;
  // "a=1; b=2" for the address; empty when none matches.
  std::string cookieHeaderForUrl(std::string_view url) const;
  // Takes the Set-Cookie values of a reply from the address; returns how many were stored.
  int setCookiesFromResponse(const std::vector<std::string>& setCookieValues, std::string_view url);

  static constexpr std::size_t kMaxCookies = 300;
  static constexpr std::size_t kMaxCookieBytes = 4096;

 private:
  HttpCookieStorage() = default;
  void dropExpired() const;
  mutable std::vector<HttpCookie> cookies_;
};

}  // namespace velk
