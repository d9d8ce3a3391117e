/*
 * Checks the string helpers and the UTF-16 functions against fixed input and output pairs. Most
 * tests walk a table of cases and print the input when one fails, so a new edge case is one more
 * row. The encoders are also checked against their decoders, by a round trip for URL text and by
 * matching pairs for Base64. The tests share no state and can run in any order.
 */
#include "core/string_additions.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "core/utf16.h"

namespace {

using namespace NSString_Addition;

TEST(StringAdditions, URLEncodeLeavesOnlyLettersDigitsAndThreeMarks) {
  for (int c = 0x20; c < 0x7F; ++c) {
    const std::string one(1, static_cast<char>(c));
    const bool plain = std::isalnum(c) || c == '-' || c == '_' || c == '.';
    if (plain) {
      EXPECT_EQ(URLEncode(one), one);
    } else {
      // Room for the percent sign, two upper-case hex digits and the terminator: a space, 0x20,
      // gives "%20".
      char expected[4];
      std::snprintf(expected, sizeof expected, "%%%02X", c);
      EXPECT_EQ(URLEncode(one), expected) << one;
    }
  }
  EXPECT_EQ(URLEncode("a b&c=d~e"), "a%20b%26c%3Dd%7Ee");
  EXPECT_EQ(URLEncode("中"), "%E4%B8%AD");
  EXPECT_EQ(URLEncode("\n"), "%0A");
  EXPECT_EQ(URLEncode(""), "");
}

TEST(StringAdditions, URLDecode) {
  struct Case {
    const char* text;
    const char* decoded;
  };
  // Malformed input decodes to an empty string as a whole, not to the part before the error, so a
  // caller can't tell it from empty input. A plus sign stays a plus and isn't read as a space.
  const Case cases[] = {
      {"a%20b%26c%3dd", "a b&c=d"}, {"%E4%B8%AD", "中"}, {"a+b", "a+b"}, {"plain", "plain"},
      {"%", ""},                    {"%4", ""},          {"%zz", ""},   {"%FF", ""},  // not UTF-8
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(URLDecode(c.text), c.decoded) << c.text;
  // The bare "%v" matters here: if the encoder let the percent sign through, decoding would fail
  // as it does for "%zz" and return nothing.
  const std::string all = "key=a b&c/d?e#f[g]h@i!j$k'l(m)n*o+p,q;r\"s<t>u%v{w}x|y\\z^~`中文";
  EXPECT_EQ(URLDecode(URLEncode(all)), all);
}

TEST(StringAdditions, Digests) {
  EXPECT_EQ(KZMd5String(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(KZMd5String("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(NSString_MD5::md5String("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(KZMd5String("中"), "aed1dfbc31703955e64806b799b67645");
}

TEST(StringAdditions, Base64) {
  EXPECT_EQ(KZBase64Encoding(""), "");
  EXPECT_EQ(KZBase64Encoding("hello"), "aGVsbG8=");
  EXPECT_EQ(KZBase64Encoding("中"), "5Lit");

  struct Case {
    const char* text;
    bool decodes;
    std::string bytes;
  };
  const Case cases[] = {
      {"aGVsbG8=", true, "hello"},
      {"aGVs\nbG8", true, "hello"},  // white space and missing padding are fine
      {" aG Vs bG 8= = ", true, "hello"},
      {"", true, ""},
      {"aGVsbG8*", false, ""},
      {"aGVsb", false, ""},  // a last group of one character
      {"/w==", true, "\xFF"},
  };
  for (const auto& c : cases) {
    const auto data = KZBase64DecodeToData(c.text);
    // Stops the test on a mismatch, because the next step dereferences the optional. An empty text
    // must give a present but empty value, which differs from a refusal.
    ASSERT_EQ(data.has_value(), c.decodes) << c.text;
    if (c.decodes) {
      EXPECT_EQ(*data, c.bytes) << c.text;
    }
    EXPECT_EQ(KZBase64Decoding(c.text).has_value(), c.decodes) << c.text;
  }
  EXPECT_EQ(KZBase64Decoding("aGVsbG8="), "hello");
  EXPECT_EQ(KZBase64Decoding("/w=="), "\xC3\xBF");  // a byte above 0x7F reads as its Latin-1 character
}

TEST(StringAdditions, LeadingIntegers) {
  struct Case {
    const char* text;
    int value;
  };
  // Leading spaces and a sign are accepted, reading stops at the first character that isn't a
  // digit, and values beyond the range of int are clamped to its ends.
  const Case cases[] = {{"42", 42},    {"  -7x", -7},         {"+3", 3},           {"007", 7},
                        {"x1", 0},     {"", 0},               {"99999999999", INT_MAX},
                        {"-99999999999", INT_MIN},             {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}};
  for (const auto& c : cases) EXPECT_EQ(velk::intValue(c.text), c.value) << c.text;
}

TEST(Utf16, CountsAndWalksUnits) {
  struct Case {
    std::string text;
    std::size_t units;
  };
  // The literal "\xFF" "a" is split because the hex escape would otherwise take the letter as a
  // further digit.
  const Case cases[] = {
      {"", 0}, {"abc", 3}, {"中文", 2}, {"😀", 2}, {"a中😀", 4}, {"\xFF" "a", 2}, {"\xE4\xB8", 2},  // bad bytes count one each
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velk::utf16::length(c.text), c.units) << c.text;
    EXPECT_EQ(velk::utf16::fromUtf8(c.text).size(), c.units) << c.text;
  }
  EXPECT_EQ(velk::utf16::toUtf8(velk::utf16::fromUtf8("a中😀")), "a中😀");
  EXPECT_EQ(velk::utf16::toUtf8(std::u16string(1, char16_t(0xD83D))), "\xEF\xBF\xBD");  // a lone surrogate
  EXPECT_EQ(velk::utf16::fromUtf8("\xED\xA0\x80"), std::u16string(3, char16_t(0xFFFD)));  // an encoded surrogate: three bad bytes
}

TEST(Utf16, ComposedSequences) {
  using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
  struct Case {
    std::string text;
    Ranges ranges;
  };
  // Each pair is a start and a length in UTF-16 units. The joined emoji takes 2 + 1 + 2 = 5 units,
  // so the exclamation mark starts at 5.
  const Case cases[] = {
      {"ab", {{0, 1}, {1, 1}}},
      {"😀a", {{0, 2}, {2, 1}}},
      {"e\xCC\x81x", {{0, 2}, {2, 1}}},                    // combining acute
      {"1\xEF\xB8\x8F\xE2\x83\xA3", {{0, 3}}},             // keycap with selector
      {"👍🏽", {{0, 4}}},                                    // skin tone
      {"👩\xE2\x80\x8D💻!", {{0, 5}, {5, 1}}},              // joined by U+200D
  };
  for (const auto& c : cases) EXPECT_EQ(velk::utf16::composedSequences(velk::utf16::fromUtf8(c.text)), c.ranges) << c.text;
}

}  // namespace
