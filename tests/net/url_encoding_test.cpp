/*
 * Pins down the URL text helpers: percent escaping in both directions, form text made from JSON,
 * and a query joined to a URL. The escape table is run through the encoder and then the decoder,
 * so each row must survive the round trip. Malformed input must come back as nullopt.
 */
#include "platform/net/url_encoding.h"

#include <gtest/gtest.h>

namespace velk::net {
namespace {

TEST(PercentEncoding, EscapesEverythingOutsideTheUnreservedSet) {
  struct Case {
    const char* text;
    const char* encoded;
  } cases[] = {
      {"AZaz09-_.", "AZaz09-_."},
      {"a b", "a%20b"},
      {"&=+%", "%26%3D%2B%25"},
      {"~*'()!/?:@#[];,$", "%7E%2A%27%28%29%21%2F%3F%3A%40%23%5B%5D%3B%2C%24"},
      {"中文", "%E4%B8%AD%E6%96%87"},
      {"\n\x7f", "%0A%7F"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percentEncode(c.text), c.encoded) << c.text;
    EXPECT_EQ(percentDecode(c.encoded), std::optional<std::string>(c.text)) << c.encoded;
  }
}

TEST(PercentEncoding, DecodeRefusesMalformedEscapesAndBrokenUtf8) {
  EXPECT_EQ(percentDecode("%e4%b8%ad+x"), std::optional<std::string>("中+x"));  // lower-case hex, "+" kept
  // The last rows have good hex but bytes that are no UTF-8: %C0%AF is an overlong "/", %ED%A0%80
  // a surrogate.
  for (const char* bad : {"%", "%4", "abc%", "%zz", "%4G", "%FF", "%C3", "%C0%AF", "%ED%A0%80"})
    EXPECT_EQ(percentDecode(bad), std::nullopt) << bad;
}

TEST(FormText, SortsFlattensAndEscapes) {
  nlohmann::json body = {{"b", "x"}, {"B", "upper"}, {"a_", 1}, {"a", nullptr}, {"d", nlohmann::json::object()},
                         {"l", {{"z", 1}, {"y", {1.5, {{"k", "v"}}}}}}, {"t", false}};
  // Keys sort by byte, so "B" precedes "a"; null leaves a bare key, the empty object nothing, and
  // array elements get "[]", escaped as %5B%5D.
  EXPECT_EQ(formEncode(body), "B=upper&a&a_=1&b=x&l%5By%5D%5B%5D=1.5&l%5By%5D%5B%5D%5Bk%5D=v&l%5Bz%5D=1&t=0");
  EXPECT_EQ(formEncode(nullptr), "");
  EXPECT_EQ(formEncode(nlohmann::json::array({1, 2})), "");
}

TEST(FormText, AppendQueryKeepsExistingQueryAndFragment) {
  EXPECT_EQ(appendQuery("http://h/p", "a=1"), "http://h/p?a=1");
  EXPECT_EQ(appendQuery("http://h/p?x=0", "a=1"), "http://h/p?x=0&a=1");
  EXPECT_EQ(appendQuery("http://h/p#top", "a=1"), "http://h/p?a=1#top");
  EXPECT_EQ(appendQuery("http://h/p", ""), "http://h/p");
}

}  // namespace
}  // namespace velk::net
