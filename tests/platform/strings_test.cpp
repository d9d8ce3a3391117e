/*
 * Checks the reader of .strings tables and the lookup built on it. parseStrings turns a whole text
 * into a key-to-value map or yields nothing when the text is malformed; localizedString finds a
 * table by name in the folder given by VELK_RESOURCES and answers with the key itself when there
 * is no translation. The lookup test changes that variable for the whole process and puts it back
 * at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/paths.h"
#include "platform/strings.h"

namespace velk {
namespace {

namespace fs = std::filesystem;
using Table = std::map<std::string, std::string>;

TEST(StringsFormat, ParsesPairsCommentsAndEscapes) {
  struct Case {
    const char* what;
    std::string text;
    Table expected;
  };
  const Case cases[] = {
      {"pairs", "\"a\" = \"1\";\n\"b\"=\"2\";", {{"a", "1"}, {"b", "2"}}},
      {"comments", "/* head\n \"x\" = \"no\"; */\n// \"y\" = \"no\";\n\"a\" = /* mid */ \"1\"; // tail",
       {{"a", "1"}}},
      {"escapes", R"("q\"k" = "line\nnext \"quoted\" back\\slash\ttab";)",
       {{"q\"k", "line\nnext \"quoted\" back\\slash\ttab"}}},
      {"unicode escapes", R"("k" = "\U8bf7\u6c42 \ud83d\ude00";)", {{"k", "请求 \xF0\x9F\x98\x80"}}},
      {"UTF-8 as is, byte-order mark", "\xEF\xBB\xBF\"访客\" = \"访客 guest\";", {{"访客", "访客 guest"}}},
      {"bare words and a key alone", "plain = word;\n\"alone\";", {{"plain", "word"}, {"alone", "alone"}}},
      {"later pair wins", "\"a\" = \"1\"; \"a\" = \"2\";", {{"a", "2"}}},
      {"empty", " \n// nothing\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = parseStrings(c.text);
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, c.expected);
  }
  const char* malformed[] = {"\"a\" = \"1\"",     "\"a\" = \"1",       "\"a\" \"1\";", "/* open \"a\" = \"1\";",
                             "\"a\" = ;",         "\"a\" = \"\\u12\";", "= \"1\";",     "\"a\" = \"\\ud800\";"};
  for (const char* text : malformed) EXPECT_FALSE(parseStrings(text)) << text;
}

TEST(StringsTable, LooksUpKeysFallsBackToTheKeyAndReadsEachTableOnce) {
  fs::path dir = paths::dataRoot() / "strings-resources";
  fs::create_directories(dir);
  const char* old = std::getenv("VELK_RESOURCES");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  ::setenv("VELK_RESOURCES", dir.c_str(), 1);
  // The unnamed stream closes at the end of the statement, so the content is on disk before the
  // lookup reads it.
  std::ofstream(dir / "TestTable.strings") << "\"request error\" = \"请求失败\";\n";
  std::ofstream(dir / "Broken.strings") << "\"a\" = \"unterminated;\n";

  EXPECT_EQ(localizedString("request error", "TestTable"), "请求失败");
  EXPECT_EQ(localizedString("no such key", "TestTable"), "no such key");
  // Once read, a table is kept: a later change of the file is not seen.
  std::ofstream(dir / "TestTable.strings", std::ios::trunc) << "\"request error\" = \"changed\";\n";
  EXPECT_EQ(localizedString("request error", "TestTable"), "请求失败");

  ::testing::internal::CaptureStderr();
  // A malformed table and a missing one behave alike for the caller: the key comes back.
  EXPECT_EQ(localizedString("a", "Broken"), "a");
  EXPECT_EQ(localizedString("key", "MissingTable"), "key");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("warning"), std::string::npos);

  // A variable that was unset before is removed again, not left as an empty text.
  if (old)
    ::setenv("VELK_RESOURCES", saved.c_str(), 1);
  else
    ::unsetenv("VELK_RESOURCES");
}

// The application's own table, where the build has installed it.
TEST(StringsTable, TheShippedSecurityTableParses) {
#ifdef VELK_RESOURCE_DIR_DEFAULT
  fs::path file = fs::path(VELK_RESOURCE_DIR_DEFAULT) / "Security.strings";
  if (!fs::exists(file)) GTEST_SKIP() << "resources not installed in this build";
  auto text = paths::readFile(file);
  ASSERT_TRUE(text);
  auto table = parseStrings(*text);
  ASSERT_TRUE(table) << "resources/Security.strings is malformed";
  EXPECT_TRUE(table->count("server is exception"));
  EXPECT_TRUE(table->count("local router is exception"));
#else
  GTEST_SKIP() << "no resource folder configured";
#endif
}

}  // namespace
}  // namespace velk
