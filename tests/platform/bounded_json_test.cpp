// JSON text from outside the program is read with its nesting bounded: text
// nested deeper than kMaxJsonDepth is refused as malformed before anything
// copies it (copies recurse once per level).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/bounded_json.h"
#include "platform/paths.h"
#include "platform/settings.h"

namespace velk {
namespace {

std::string nested(std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(BoundedJsonTest, CountsOnlyStructuralBrackets) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool deeper;
  };
  const Case cases[] = {
      {"[[1]]", 2, false},
      {"[[1]]", 1, true},
      {R"({"a":{"b":[1]}})", 3, false},
      {R"({"a":{"b":[1]}})", 2, true},
      // Brackets inside strings, escaped quotes included, are text.
      {R"(["[[[[", "{{{{"])", 1, false},
      {R"(["\"[[[[\\", "]"])", 1, false},
      {R"(["\\"])", 1, false},
      // Siblings do not add up.
      {"[[1],[2],[3]]", 2, false},
      {"", 0, false},
      {"7", 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonNestsDeeperThan(c.text, c.limit), c.deeper) << c.text << " limit " << c.limit;
  }
}

TEST(BoundedJsonTest, RefusesTextNestedBeyondTheBound) {
  auto atBound = parseJsonBounded(nested(kMaxJsonDepth));
  ASSERT_FALSE(atBound.is_discarded());
  nlohmann::json copy = atBound;  // copies of what is accepted are harmless
  EXPECT_EQ(copy, atBound);

  EXPECT_TRUE(parseJsonBounded(nested(kMaxJsonDepth + 1)).is_discarded());
  // What a hostile peer sends: tens of thousands of levels, refused at once.
  EXPECT_TRUE(parseJsonBounded(R"({"err_no":0,"data":)" + nested(40000) + "}").is_discarded());
  EXPECT_TRUE(parseJsonBounded(std::string(200000, '{')).is_discarded());

  // Ordinary text is parsed as ever; text that is not JSON is refused.
  EXPECT_EQ(parseJsonBounded(R"({"a":[1,"]]]"]})"), (nlohmann::json{{"a", {1, "]]]"}}}));
  EXPECT_TRUE(parseJsonBounded("{\"a\":").is_discarded());
  EXPECT_TRUE(parseJsonBounded("").is_discarded());
}

// The items of one list (members of one object) and the bytes of one text,
// counted as the text is written: separators and quotes inside texts are text,
// an escape counts its bytes, and siblings and nested lists count apart.
TEST(BoundedJsonTest, CountsItemsAndTextBytesAgainstTheirBounds) {
  const JsonBounds three{.maxItems = 3, .maxStringBytes = 4};
  struct Case {
    std::string text;
    JsonBound passed;
  };
  const Case cases[] = {
      {"[1,2,3]", JsonBound::None},
      {"[1,2,3,4]", JsonBound::Items},
      {R"({"a":1,"b":2,"c":3})", JsonBound::None},
      {R"({"a":1,"b":2,"c":3,"d":4})", JsonBound::Items},
      {R"([[1,2,3],[1,2,3],[1,2,3]])", JsonBound::None},
      {R"([[1,2,3],[1,2,3,4]])", JsonBound::Items},
      {R"(["a,b,","c,d,"])", JsonBound::None},
      {R"(["abcd","efgh"])", JsonBound::None},
      {R"(["abcde"])", JsonBound::StringBytes},
      {R"({"abcde":1})", JsonBound::StringBytes},
      {R"(["a\"c"])", JsonBound::None},
      {R"(["ab\"c"])", JsonBound::StringBytes},
      {"[]", JsonBound::None},
      {"", JsonBound::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jsonExceeds(c.text, three), c.passed) << c.text;
    JsonBound passed = JsonBound::Depth;
    auto parsed = parseJsonBounded(c.text, three, &passed);
    EXPECT_EQ(passed, c.passed) << c.text;
    if (c.passed != JsonBound::None) {
      EXPECT_TRUE(parsed.is_discarded()) << c.text;
    }
  }
  // The depth bound holds beside the others, and the first bound met is told.
  EXPECT_EQ(jsonExceeds(nested(kMaxJsonDepth + 1), three), JsonBound::Depth);
  EXPECT_EQ(jsonExceeds(R"(["abcde",1,2,3,4])", three), JsonBound::StringBytes);
  // A hundred thousand items are refused without being parsed.
  std::string many = "[0";
  for (int i = 1; i < 100000; ++i) many += ",0";
  many += "]";
  EXPECT_EQ(jsonExceeds(many, JsonBounds{.maxItems = 1024}), JsonBound::Items);
  EXPECT_EQ(jsonExceeds(many, JsonBounds{}), JsonBound::None);
}

// A settings file nested too deep is a malformed file: the store starts empty
// instead of taking the process down on its first copy.
TEST(BoundedJsonTest, DeepSettingsFileIsMalformed) {
  auto dir = paths::dataRoot() / "bounded-json-settings";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto file = dir / "settings.json";
  std::ofstream(file) << R"({"token_id":"t","deep":)" << nested(40000) << "}";
  SettingsStore store(file);
  EXPECT_EQ(store.stringForKey("token_id"), "");
  EXPECT_FALSE(store.object("deep").has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velk
