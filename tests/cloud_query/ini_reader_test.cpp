// The INI reader.
#include <gtest/gtest.h>

#include <string>

#include "cloud_query/ini_reader.h"

namespace velk::test {
namespace {

CINIFastReader::SectionMap load(const std::string& text, const std::string& defaultSection = "main",
                                int mode = CINIFastReader::MODE_DETECT) {
  CINIFastReader reader(defaultSection);
  EXPECT_TRUE(reader.Load(text.data(), static_cast<long long>(text.size()), mode));
  return reader.sections();
}

TEST(IniReader, SectionsKeysAndValues) {
  const std::string text =
      "a = 1\r\n"
      "[Files0]\n"
      "  Key = first  \n"
      "; a comment does not end the section\n"
      "ver=2=3\n"
      "[ other ] ignored\n"
      "=x\n"
      "x\n"
      "[]\n"
      "[files0]\n"
      "KEY=second\n"
      "\tt = tab\t\n"
      "last=unterminated";
  auto sections = load(text);
  ASSERT_EQ(3u, sections.size());
  EXPECT_EQ("1", sections["main"]["a"]);
  const auto& files = sections["FILES0"];
  ASSERT_EQ(4u, files.size());
  EXPECT_EQ("Key", files.find("key")->first);  // the first spelling is kept
  EXPECT_EQ("second", files.at("key"));
  EXPECT_EQ("2=3", files.at("ver"));
  EXPECT_EQ("tab\t", files.at("t"));
  EXPECT_EQ("unterminated", files.at("last"));
  EXPECT_EQ("x", sections["other"][""]);  // "=x": the empty key

  CINIFastReader reader("main");
  ASSERT_TRUE(reader.Load(text.data(), static_cast<long long>(text.size()), CINIFastReader::MODE_8BIT));
  std::string value = "untouched";
  EXPECT_FALSE(CINIFastReader::GetValue(reader.GetSection("files0"), "missing", value));
  EXPECT_EQ("untouched", value);
  EXPECT_TRUE(CINIFastReader::GetValue(reader.GetSection("FILES0"), "VER", value));
  EXPECT_EQ("2=3", value);
  EXPECT_EQ(nullptr, reader.GetSection("nope"));
}

TEST(IniReader, DefaultSectionEncodingsAndEmptyText) {
  // Without a default section, lines before the first header are dropped.
  auto none = load("a=1\n[s]\nb=2\n", "");
  ASSERT_EQ(1u, none.size());
  EXPECT_EQ("2", none["s"]["b"]);

  // UTF-16 (by its byte-order mark, or asked for) yields only the default section.
  const std::string utf16("\xFF\xFE[\0s\0]\0", 8);
  auto detected = load(utf16);
  ASSERT_EQ(1u, detected.size());
  EXPECT_TRUE(detected["main"].empty());
  EXPECT_EQ(1u, load("[s]\na=1\n", "main", CINIFastReader::MODE_UTF16).size());
  // A UTF-8 mark becomes part of the first line.
  auto bom = load("\xEF\xBB\xBFk=v\n");
  EXPECT_EQ("v", bom["main"]["\xEF\xBB\xBFk"]);

  CINIFastReader reader("main");
  EXPECT_TRUE(reader.Load("a=1", 3, 0));
  EXPECT_FALSE(reader.Load("a=1", 0, 0));
  EXPECT_TRUE(reader.sections().empty());  // an earlier load is cleared
  EXPECT_FALSE(reader.Load(nullptr, 5, 0));
  EXPECT_FALSE(reader.Load("a=1", -1, 0));
  // Zero bytes end a line and are skipped like blanks.
  EXPECT_EQ("1", load(std::string("a=1\0b=2\0", 8))["main"]["a"]);
}

}  // namespace
}  // namespace velk::test
