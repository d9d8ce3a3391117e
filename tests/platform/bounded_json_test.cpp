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
