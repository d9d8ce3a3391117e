/*
 * Checks the mapping between property-list XML and JSON values in both directions, in memory and
 * through files. Parsing yields a result that is empty for malformed input, so the tests check it
 * before looking inside or compare it whole with the expected JSON. Writing is tested as a round
 * trip: what goes out through a file has to come back equal. The file tests work under the data
 * root, each with a file name of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/paths.h"
#include "platform/plist.h"

namespace velk {
namespace {

using nlohmann::json;

TEST(Plist, ReadsEveryValueKind) {
  const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Example//DTD PLIST 1.0//EN" "http://example.invalid/PropertyList-1.0.dtd">
<!-- a comment before the root -->
<plist version="1.0">
<dict>
  <key>text</key><string>a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos; &#26381;&#x52a1; <![CDATA[<raw & kept>]]></string>
  <key>empty</key><string/>
  <key>int</key><integer>-42</integer>
  <key>real</key><real>2.5e1</real>
  <key>yes</key><true/>
  <key>no</key><false/>
  <key>bytes</key><data>
    AAEC
    /w==
  </data>
  <key>when</key><date>2016-05-04T03:02:01Z</date>
  <key>list</key>
  <array>
    <dict>
      <key>source_error_code</key><integer>1001</integer>
      <key>error_code</key><integer>110001</integer>
      <key>error_desc</key><string>密码错误</string>
    </dict>
    <array/>
    <dict/>
  </array>
  <key>a&amp;b</key><string>key with an entity</string>
</dict>
</plist>
)";
  auto v = plist::parseXml(xml);
  ASSERT_TRUE(v);
  // Data stays Base64 text with its line breaks and indentation dropped, so the pieces "AAEC" and
  // "/w==" join to "AAEC/w==". A date stays a string as well. The references &#26381; (decimal)
  // and &#x52a1; (hexadecimal) become the two characters 服务, while the CDATA section keeps its <
  // and & as they are.
  json expected = {
      {"text", "a <b> & \"c\" 'd' 服务 <raw & kept>"},
      {"empty", ""},
      {"int", -42},
      {"real", 25.0},
      {"yes", true},
      {"no", false},
      {"bytes", "AAEC/w=="},
      {"when", "2016-05-04T03:02:01Z"},
      {"list", json::array({{{"source_error_code", 1001}, {"error_code", 110001}, {"error_desc", "密码错误"}},
                            json::array(), json::object()})},
      {"a&b", "key with an entity"},
  };
  EXPECT_EQ(*v, expected);
  // JSON equality compares numbers by value across kinds, so 25 would equal 25.0 above. These two
  // checks pin down the stored kind.
  EXPECT_TRUE((*v)["int"].is_number_integer());
  EXPECT_TRUE((*v)["real"].is_number_float());
}

TEST(Plist, IntegersKeepTheirFullRange) {
  struct Case {
    const char* text;
    json expected;
  };
  // Surrounding spaces, a plus sign and hexadecimal are accepted: 0x1F is 16 + 15 = 31. The last
  // three rows are the limits of the signed and unsigned 64-bit types; the largest fits only the
  // unsigned one.
  const Case cases[] = {
      {"0", 0},
      {" 17 ", 17},
      {"+5", 5},
      {"0x1F", 31},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"18446744073709551615", UINT64_MAX},
  };
  for (const auto& c : cases) {
    auto v = plist::parseXml(std::string("<plist><integer>") + c.text + "</integer></plist>");
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(*v, c.expected) << c.text;
  }
}

TEST(Plist, MalformedInputGivesNothing) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<array>";
  for (int i = 0; i < 5000; ++i) deep += "</array>";  // well formed, but deeper than any real file
  // Several entries sit just past a limit. 18446744073709551616 is one above the unsigned maximum,
  // -9223372036854775809 one below the signed minimum, and 1114112 is 0x110000, one past the last
  // Unicode code point. 0xD800 is half of a surrogate pair and no character by itself.
  const std::string bad[] = {
      "",
      "just text",
      "<plist><dict><key>a</key></dict></plist>",                 // key without a value
      "<plist><dict><string>a</string></dict></plist>",           // value without a key
      "<plist><array><string>a</array></string></plist>",         // crossed tags
      "<plist><array><string>a</string>",                         // never closed
      "<plist><integer>12x</integer></plist>",
      "<plist><integer>18446744073709551616</integer></plist>",   // overflow
      "<plist><integer>-9223372036854775809</integer></plist>",
      "<plist><integer></integer></plist>",
      "<plist><real>1.5.2</real></plist>",
      "<plist><real>inf</real></plist>",
      "<plist><string>&bogus;</string></plist>",
      "<plist><string>&#0;</string></plist>",
      "<plist><string>&#xD800;</string></plist>",
      "<plist><string>&#1114112;</string></plist>",
      "<plist><string>a & b</string></plist>",
      "<plist><data>AA*B</data></plist>",
      "<plist><dict>stray text<key>a</key><true/></dict></plist>",
      "<plist><object/></plist>",
      "<plist><true>x</true></plist>",
      "<plist><string>a</string></plist> trailing",
      "<plist><string>a</string><string>b</string></plist>",
      "<!-- never closed <plist/>",
      "<plist><string><![CDATA[open</string></plist>",
      deep,
  };
  // The message shows the first 80 characters at most, since the nested input is 75,000 characters
  // long.
  for (const auto& xml : bad) EXPECT_FALSE(plist::parseXml(xml)) << xml.substr(0, 80);
}

TEST(Plist, ReadsAFile) {
  auto file = paths::dataRoot() / "map.plist";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read below.
  std::ofstream(file) << "<plist version=\"1.0\"><array><dict><key>error_code</key><integer>1</integer></dict></array></plist>";
  EXPECT_EQ(plist::readFile(file), json::array({{{"error_code", 1}}}));
  EXPECT_FALSE(plist::readFile(paths::dataRoot() / "missing.plist"));
}

TEST(Plist, WritesWhatItReads) {
  // The text holds characters that XML must escape, non-ASCII letters and line breaks, and the
  // list includes an empty object and an empty array, which have to stay distinct after the trip.
  const json value = {{"name", "a <b> & c 服务"},
                      {"list", {1, -2, 2.5, true, false, json::object(), json::array()}},
                      {"nested", {{"rsaPubKey", "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"}}}};
  auto file = paths::dataRoot() / "written.plist";
  ASSERT_TRUE(plist::writeFile(file, value));
  EXPECT_EQ(plist::readFile(file), value);
  // Bytes are written as data and read back as their Base64 text; null has no form.
  EXPECT_EQ(plist::parseXml(*plist::toXml(json::binary({0x89, 'P'}))), json("iVA="));
  EXPECT_FALSE(plist::toXml(json{{"k", nullptr}}));
}

}  // namespace
}  // namespace velk
