// The process-wide HTTP cookie store of the platform: cookies a web page or a
// reply left for later requests. The application empties it when it ends.
#pragma once

#include <string>
#include <vector>

namespace velk {

struct HttpCookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path = "/";
};

class HTTPCookieStorage {
 public:
  static HTTPCookieStorage& sharedHTTPCookieStorage();
  std::vector<HttpCookie> cookies() const;
  // Replaces a cookie of the same name, domain and path.
  void setCookie(const HttpCookie& cookie);
  void deleteCookie(const HttpCookie& cookie);

 private:
  HTTPCookieStorage() = default;
  std::vector<HttpCookie> cookies_;
};

}  // namespace velk
