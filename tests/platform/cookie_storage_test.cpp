#include <gtest/gtest.h>

#include "platform/cookie_storage.h"

namespace velk {
namespace {

class CookieStorageTest : public ::testing::Test {
 protected:
  void SetUp() override { store().removeAll(); }
  void TearDown() override { store().removeAll(); }
  HttpCookieStorage& store() { return HttpCookieStorage::shared(); }
};

TEST_F(CookieStorageTest, CookiesGoWhereTheirDomainPathAndSchemeAllow) {
  ASSERT_TRUE(store().setCookie({"exact", "1", "192.168.0.1", "/", false, false, std::nullopt}));
  ASSERT_TRUE(store().setCookie({"sub", "2", ".example.com", "/", false, false, std::nullopt}));
  ASSERT_TRUE(store().setCookie({"admin", "3", "192.168.0.1", "/cgi-bin", false, false, std::nullopt}));
  ASSERT_TRUE(store().setCookie({"tls", "4", "192.168.0.1", "/", true, false, std::nullopt}));
  struct Case {
    const char* url;
    const char* header;
  } cases[] = {
      {"http://192.168.0.1/new_index.htm", "exact=1"},
      {"http://192.168.0.1:8080/cgi-bin/luci?x=1", "admin=3; exact=1"},
      {"http://192.168.0.1/cgi-binary", "exact=1"},
      {"https://192.168.0.1/", "exact=1; tls=4"},
      {"http://192.168.0.10/", ""},
      {"http://www.example.com/a", "sub=2"},
      {"http://example.com/", "sub=2"},
      {"http://badexample.com/", ""},
      {"not an address", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(store().cookieHeaderForUrl(c.url), c.header) << c.url;
}

TEST_F(CookieStorageTest, RepliesSetCookiesOnlyForTheirOwnHostAndBoundedValues) {
  int stored = store().setCookiesFromResponse(
      {"sid=abc; Path=/; HttpOnly", "pref=x; Domain=.home.lan; Max-Age=60", "evil=1; Domain=bank.com",
       "gone=1; Max-Age=0", "=novalue", "big=" + std::string(5000, 'v'), "old=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT"},
      "http://router.home.lan/login.htm");
  EXPECT_EQ(stored, 4);  // sid, pref, and the two already expired ones (deletions)
  EXPECT_EQ(store().cookieHeaderForUrl("http://router.home.lan/x"), "sid=abc; pref=x");
  EXPECT_EQ(store().cookieHeaderForUrl("http://bank.com/"), "");
  EXPECT_EQ(store().cookieHeaderForUrl("http://other.home.lan/"), "pref=x");
  // A header value can never be split by a cookie.
  EXPECT_FALSE(store().setCookie({"a", "b\r\nX-Evil: 1", "h", "/", false, false, std::nullopt}));
  EXPECT_FALSE(store().setCookie({"a", "b;c=d", "h", "/", false, false, std::nullopt}));
  for (int i = 0; i < 400; ++i) {
    std::string name = "c";
    name += std::to_string(i);
    store().setCookie({name, "v", "h", "/", false, false, std::nullopt});
  }
  EXPECT_EQ(store().cookies().size(), HttpCookieStorage::kMaxCookies);
}

TEST_F(CookieStorageTest, AddressesResolveAgainstThePage) {
  EXPECT_EQ(resolveUrl("http://10.0.0.1:81/a/b.htm?q=1", "c.htm"), "http://10.0.0.1:81/a/c.htm");
  EXPECT_EQ(resolveUrl("http://10.0.0.1/a/b.htm", "/login.htm"), "http://10.0.0.1/login.htm");
  EXPECT_EQ(resolveUrl("https://h/a", "//other/x"), "https://other/x");
  EXPECT_EQ(resolveUrl("http://h/a", "http://x/y"), "http://x/y");
  EXPECT_EQ(resolveUrl("http://h/a", "javascript:alert(1)"), std::nullopt);
  EXPECT_EQ(resolveUrl("http://h/a", "file:///etc/passwd"), std::nullopt);
}

}  // namespace
}  // namespace velk
