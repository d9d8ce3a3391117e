/*
 * Parses http and https addresses, and keeps a bounded in-memory list of cookies that it matches
 * against them. Cookies come in directly or from reply headers, and both ways end in setCookie,
 * which normalises, checks and replaces. Reading goes through dropExpired first, then filters by
 * host, path and scheme. The list stays in order of last setting, and both the eviction of the
 * oldest and the order of equal matches rest on that. Domains and hosts are compared in lower
 * case, so each way in lowers them before comparing.
 */
#include "platform/cookie_storage.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <ctime>

namespace velk {

namespace {

// The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
// 0x7f have where char is signed.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Text a cookie part may hold: printable, no ";" (it would split the header).
bool clean(std::string_view s) {
  // Bytes from 0x80 up pass, so UTF-8 text is accepted. A space passes too, which is why the host
  // check in parse looks for spaces separately.
  return std::all_of(s.begin(), s.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u != 0x7f && c != ';';
  });
}

// The system clock, since expiry times are seconds since the epoch and a steady clock could not be
// compared with them.
double wallNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The character before the matching tail must be a dot. For ".site.org", host "a.site.org" passes,
// while "mysite.org" ends in the same text but has "y" at that place and fails. Without the
// leading dot only the equal host matches.
bool domainMatches(const HttpCookie& c, const std::string& host) {
  std::string d = c.domain;
  bool sub = !d.empty() && d.front() == '.';
  if (sub) d.erase(0, 1);
  if (d.empty()) return false;
  if (host == d) return true;
  return sub && host.size() > d.size() && host.compare(host.size() - d.size(), d.size(), d) == 0 &&
         host[host.size() - d.size() - 1] == '.';
}

// "/foo" matches "/foo" and "/foo/bar" but not "/foobar". A path shorter than the cookie's already
// fails the compare, so the index in the last test stays in range.
bool pathMatches(const std::string& cookiePath, const std::string& path) {
  if (cookiePath.empty() || cookiePath == "/") return true;
  if (path.compare(0, cookiePath.size(), cookiePath) != 0) return false;
  return path.size() == cookiePath.size() || cookiePath.back() == '/' || path[cookiePath.size()] == '/';
}

// The default path of a reply's cookie: the request path up to its last "/".
std::string defaultPath(const std::string& path) {
  // "/a/b" gives "/a"; "/x" and a path without a slash give "/".
  auto slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// "Wed, 21 Oct 2015 07:28:00 GMT" (and the older dashed day form).
std::optional<double> parseHttpDate(std::string_view text) {
  // Dashes become spaces, so "21-Oct-2015" and "21 Oct 2015" read alike.
  std::string s(text);
  for (char& c : s)
    if (c == '-') c = ' ';
  std::tm tm{};
  const char* formats[] = {"%a, %d %b %Y %H:%M:%S", "%a, %d %b %y %H:%M:%S", "%A, %d %b %y %H:%M:%S"};
  for (const char* f : formats) {
    // A format that failed halfway may have filled some fields, so each try starts from zero.
    tm = {};
    // timegm reads the fields as UTC, where mktime would apply the local zone. Text after the
    // seconds, such as "GMT", is not looked at.
    if (strptime(s.c_str(), f, &tm)) return static_cast<double>(timegm(&tm));
  }
  return std::nullopt;
}

}  // namespace

std::optional<UrlParts> UrlParts::parse(std::string_view url) {
  auto colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  UrlParts u;
  u.scheme = lower(url.substr(0, colon));
  if (u.scheme != "http" && u.scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(colon + 3);
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  // Drops "user:password@" before the port is sought, as its colon could be taken for the port's.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return std::nullopt;
  std::string_view hostPart = authority;
  u.port = u.scheme == "https" ? 443 : 80;
  if (auto p = authority.rfind(':'); p != std::string_view::npos && authority.find(']') == std::string_view::npos) {
    hostPart = authority.substr(0, p);
    std::string_view digits = authority.substr(p + 1);
    if (!digits.empty()) {
      // At most five digits, so atoi cannot overflow; the range check then refuses 0 and 65536
      // upwards. "host:" with nothing after the colon keeps the scheme's port.
      if (digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
      int port = std::atoi(std::string(digits).c_str());
      if (port <= 0 || port > 65535) return std::nullopt;
      u.port = port;
    }
  }
  if (hostPart.empty() || !clean(hostPart) || hostPart.find(' ') != std::string_view::npos) return std::nullopt;
  u.host = lower(hostPart);
  // The fragment goes before the query is sought, because it may hold a "?" itself: "/a?b#c?d"
  // becomes "/a?b", then path "/a" and query "b".
  if (auto hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
  if (auto q = tail.find('?'); q != std::string_view::npos) {
    u.query = std::string(tail.substr(q + 1));
    tail = tail.substr(0, q);
  }
  u.path = tail.empty() ? "/" : std::string(tail);
  return u;
}

std::string UrlParts::origin() const {
  bool standard = (scheme == "http" && port == 80) || (scheme == "https" && port == 443);
  return scheme + "://" + host + (standard ? "" : ":" + std::to_string(port));
}

std::optional<std::string> resolveUrl(std::string_view base, std::string_view ref) {
  ref = trim(ref);
  // Another scheme ("javascript:", "mailto:" ...) is no page address.
  auto colon = ref.find(':');
  auto firstSlash = ref.find_first_of("/?#");
  if (colon != std::string_view::npos && (firstSlash == std::string_view::npos || colon < firstSlash) &&
      ref.find("://") == std::string_view::npos)
    return std::nullopt;
  if (ref.find("://") != std::string_view::npos) {
    if (!UrlParts::parse(ref)) return std::nullopt;
    return std::string(ref);
  }
  auto b = UrlParts::parse(base);
  if (!b) return std::nullopt;
  std::string out;
  if (ref.substr(0, 2) == "//") out = b->scheme + ":" + std::string(ref);
  else if (!ref.empty() && ref.front() == '/') out = b->origin() + std::string(ref);
  else if (!ref.empty() && ref.front() == '?') out = b->origin() + b->path + std::string(ref);
  else if (ref.empty() || ref.front() == '#') out = b->origin() + b->path + (b->query.empty() ? "" : "?" + b->query);
  else {
    // Keeps the last slash: "/a/b" gives "/a/". The path from parse is never empty, at least "/".
    std::string dir = b->path.substr(0, b->path.rfind('/') + 1);
    out = b->origin() + dir + std::string(ref);
  }
  if (!UrlParts::parse(out)) return std::nullopt;
  return out;
}

HttpCookieStorage& HttpCookieStorage::shared() {
  static HttpCookieStorage s;
  return s;
}

// Const because the reading methods call it; the list is mutable for this.
void HttpCookieStorage::dropExpired() const {
  double now = wallNow();
  std::erase_if(cookies_, [now](const HttpCookie& c) { return c.expires && *c.expires <= now; });
}

// All checks come before the erase, so a refused cookie leaves the stored one of the same name,
// domain and path untouched.
bool HttpCookieStorage::setCookie(const HttpCookie& in) {
  HttpCookie c = in;
  c.domain = lower(c.domain);
  if (c.path.empty()) c.path = "/";
  if (c.name.empty() || c.domain.empty() || c.name.size() + c.value.size() > kMaxCookieBytes) return false;
  if (!clean(c.name) || !clean(c.value) || !clean(c.domain) || !clean(c.path) || c.name.find('=') != std::string::npos)
    return false;
  std::erase_if(cookies_, [&](const HttpCookie& o) { return o.name == c.name && o.domain == c.domain && o.path == c.path; });
  if (c.expires && *c.expires <= wallNow()) return true;  // an expiry in the past deletes
  cookies_.push_back(std::move(c));
  // New and replaced cookies go to the back, so the front is the one set longest ago.
  if (cookies_.size() > kMaxCookies) cookies_.erase(cookies_.begin());
  return true;
}

// The domain must equal the stored one, leading dot included: "site.org" does not delete a cookie
// kept for ".site.org".
void HttpCookieStorage::deleteCookie(const std::string& name, const std::string& domain, const std::string& path) {
  std::string d = lower(domain);
  std::erase_if(cookies_, [&](const HttpCookie& o) { return o.name == name && o.domain == d && o.path == path; });
}

void HttpCookieStorage::removeAll() { cookies_.clear(); }

std::vector<HttpCookie> HttpCookieStorage::cookies() const {
  dropExpired();
  return cookies_;
}

std::vector<HttpCookie> HttpCookieStorage::cookiesForUrl(std::string_view url) const {
  dropExpired();
  std::vector<HttpCookie> out;
  auto u = UrlParts::parse(url);
  if (!u) return out;
  for (const auto& c : cookies_)
    if (domainMatches(c, u->host) && pathMatches(c.path, u->path) && (!c.secure || u->scheme == "https")) out.push_back(c);
  // Stable, so cookies with paths of equal length stay in the order they were set.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path.size() > b.path.size(); });
  return out;
}

std::string HttpCookieStorage::cookieHeaderForUrl(std::string_view url) const {
  std::string out;
  for (const auto& c : cookiesForUrl(url)) out += (out.empty() ? "" : "; ") + c.name + "=" + c.value;
  return out;
}

// The count includes cookies whose expiry lies in the past, as setCookie returns true for those
// deletions.
int HttpCookieStorage::setCookiesFromResponse(const std::vector<std::string>& values, std::string_view url) {
  auto u = UrlParts::parse(url);
  if (!u) return 0;
  int stored = 0;
  for (const auto& line : values) {
    std::string_view rest = line;
    auto semi = rest.find(';');
    std::string_view pair = trim(rest.substr(0, semi));
    // Only the first "=" splits, so "id=a=b" is name "id" with value "a=b". A pair without "=" or
    // without a name is skipped.
    auto eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    HttpCookie c;
    c.name = std::string(trim(pair.substr(0, eq)));
    c.value = std::string(trim(pair.substr(eq + 1)));
    c.domain = u->host;
    c.path = defaultPath(u->path);
    bool ok = true;
    // Each round takes one attribute; semi is npos once the last is taken, or from the start when
    // there is none.
    while (semi != std::string_view::npos) {
      rest = rest.substr(semi + 1);
      semi = rest.find(';');
      std::string_view attr = trim(rest.substr(0, semi));
      auto aeq = attr.find('=');
      std::string key = lower(trim(attr.substr(0, aeq)));
      std::string_view val = aeq == std::string_view::npos ? std::string_view() : trim(attr.substr(aeq + 1));
      if (key == "domain" && !val.empty()) {
        std::string d = lower(val);
        if (d.front() == '.') d.erase(0, 1);
        // A reply may set a cookie for its own host or a domain above it, never for another one.
        if (d.empty() || !(u->host == d || (u->host.size() > d.size() && u->host.ends_with("." + d)))) ok = false;
        // The dot is added even when the attribute names the host itself, so hosts under it get
        // the cookie too.
        c.domain = "." + d;
      } else if (key == "path" && !val.empty() && val.front() == '/') {
        c.path = std::string(val);
      } else if (key == "secure") {
        c.secure = true;
      } else if (key == "httponly") {
        c.httpOnly = true;
      } else if (key == "max-age") {
        char* end = nullptr;
        std::string v(val);
        double s = std::strtod(v.c_str(), &end);
        // Max-Age wins over Expires in either order: it overwrites here, and Expires is read only
        // while no expiry is set. "Max-Age=0" expires now, which makes setCookie delete the
        // cookie.
        if (end && *end == 0 && !v.empty()) c.expires = wallNow() + s;
      } else if (key == "expires" && !c.expires) {
        c.expires = parseHttpDate(val);
      }
    }
    if (ok && setCookie(c)) ++stored;
  }
  return stored;
}

}  // namespace velk
