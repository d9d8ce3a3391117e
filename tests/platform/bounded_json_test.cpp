// JSON text from outside the program is read with its nesting bounded: text
// nested deeper than kMaxJsonDepth is refused as malformed before anything
// copies it (copies recurse once per level).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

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

  // Which of the two a refused text was, with the depth as the only bound.
  const std::pair<std::string, JsonBound> told[] = {
      {nested(kMaxJsonDepth + 1), JsonBound::Depth},
      {"[" + nested(kMaxJsonDepth) + ",", JsonBound::Depth},
      {nested(kMaxJsonDepth) + "x", JsonBound::None},
      {"{\"a\":", JsonBound::None},
  };
  for (const auto& [text, bound] : told) {
    JsonBound passed = JsonBound::Items;
    EXPECT_TRUE(parseJsonBounded(text, JsonBounds{}, &passed).is_discarded()) << text.size();
    EXPECT_EQ(passed, bound) << text.size();
  }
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

// The same value and the same kinds throughout: the library's own equality
// takes 1, 1u and 1.0 for one another.
bool sameValue(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
      if (i.key() != j.key() || !sameValue(*i, *j)) return false;
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
      if (!sameValue(a[k], b[k])) return false;
    return true;
  }
  if (a.is_number_float()) return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
  return a == b;
}

// What the library's parser makes of the text, within the depth bound.
void expectAsTheLibraryReads(const std::string& text) {
  const auto ours = parseJsonBounded(text);
  const auto library = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  ASSERT_EQ(ours.is_discarded(), library.is_discarded()) << text;
  if (!ours.is_discarded()) {
    EXPECT_TRUE(sameValue(ours, library)) << text << "\n" << ours.dump() << "\n" << library.dump();
  }
}

// Reading a text gives what the library's own parser gives: the same values
// of the same kinds, and a refusal of the same texts.
TEST(BoundedJsonTest, ReadsAsTheLibraryDoes) {
  const char* const cases[] = {
      // Numbers: whole ones unsigned or signed while they fit, floats beyond.
      "0", "-0", "7", "-7", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
      "-9223372036854775809", "1.5", "-0.0", "1e3", "1E+3", "1e-3", "2.5e-400", "1e400", "-1e400", "01", "-", "1.",
      ".5", "+1", "1e", "1e+", "0x10", "--1", "1.5.5", "-01", "00",
      // Literals and space around them.
      " true ", "false", "null", "nul", "truex", "\t\r\n null \n", "NaN", "Infinity",
      // Strings: escapes, surrogate pairs, control characters, UTF-8.
      R"("")", R"("a\"b\\c\/d\b\f\n\r\t")", R"("\u0041\u00e9\u4e2d")", R"("\u0000")", R"("\ud83d\ude00")",
      R"("\ud83d")", R"("\ude00")", R"("\ud83d\u0041")", R"("\ud83dx")", R"("\u12")", R"("\u12G4")", R"("\x")",
      "\"tab\there\"", "\"line\nbreak\"", "\"\x7f\"", "\"中文\"", "\"\xC3\xA9\"", "\"\xC0\x80\"", "\"\xE0\x80\x80\"",
      "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", "\"\xF0\x9F\x98\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xC3\"",
      "\"\xE4\xB8\"",
      "\"\x80\"", "\"\xFF\"", "\"abc", "\"a\\",
      // Objects and arrays: order, repeated names, empty ones, stray commas.
      "{}", "[]", "{ }", "[ ]", R"({"b":1,"a":2,"c":3})", R"({"a":1,"a":2})", R"({"a":{"a":[]},"a":true})",
      R"([1,[2,[3,{}]],"x"])", "[1,]", "[,1]", R"({"a":1,})", R"({"a" 1})", R"({a:1})", R"({"a":})", "[1 2]", "{",
      "[", "]", R"({"a":1}})", "[1]]", "[}", "{]", R"({"a":1} [])",
      // Byte order marks and empty text.
      "\xEF\xBB\xBF{}", "\xEF\xBB{}", "\xEF{}", "", " ", "\xEF\xBB\xBF",
  };
  for (const char* text : cases) expectAsTheLibraryReads(text);
  expectAsTheLibraryReads(std::string("\"a\0b\"", 5));
  expectAsTheLibraryReads(std::string("[1]\0", 4));
}

// Texts made at random, read as the library reads them: well-formed ones
// of every kind of value, and each again with one byte changed, dropped or
// added where it may matter to a reader.
TEST(BoundedJsonTest, ReadsRandomTextsAsTheLibraryDoes) {
  const char* const scalars[] = {"0", "-0", "17", "-17", "0.5", "-2.5e-3", "1E9", "18446744073709551616", "true",
                                 "false", "null", R"("")", R"("plain")", R"("a\"b\\")", R"("\u00e9\ud83d\ude00")",
                                 "\"\xC3\xA9\xE4\xB8\xAD\"", R"("\n\t\/")"};
  const char* const names[] = {"a", "b", "c", "all_in_byte", "err_no", "\xC3\xA9", "a"};
  const char bytes[] = {'{', '}', '[', ']', ',', ':', '"', '\\', 'u',
                        '0', '-', '.', 'e', ' ', '\x01', '\xC3', '\xFF', 'x'};
  std::mt19937 random(20261217);
  auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  std::function<std::string(int)> make = [&](int depth) -> std::string {
    const std::size_t kind = depth > 0 ? below(4) : 0;
    if (kind <= 1) return scalars[below(std::size(scalars))];
    std::string text = kind == 2 ? "[" : "{";
    for (std::size_t k = below(5); k > 0; --k) {
      if (text.size() > 1) text += below(3) == 0 ? " , " : ",";
      if (kind == 3) text += "\"" + std::string(names[below(std::size(names))]) + "\":";
      text += make(depth - 1);
    }
    return text + (kind == 2 ? "]" : "}");
  };
  for (int round = 0; round < 5000; ++round) {
    const std::string text = make(4);
    expectAsTheLibraryReads(text);
    std::string changed = text;
    const std::size_t at = below(changed.size() + 1);
    switch (below(3)) {
      case 0:
        if (at < changed.size()) changed[at] = bytes[below(std::size(bytes))];
        break;
      case 1:
        if (at < changed.size()) changed.erase(at, 1);
        break;
      default:
        changed.insert(at, 1, bytes[below(std::size(bytes))]);
    }
    expectAsTheLibraryReads(changed);
    if (HasFailure()) return;
  }
}

// The scan, a byte at a time: what the scan must find, however it reads.
JsonBound exceedsByteByByte(std::string_view text, const JsonBounds& bounds) {
  std::vector<std::size_t> separators;
  std::size_t stringBytes = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
        continue;
      }
      if (++stringBytes > bounds.maxStringBytes) return JsonBound::StringBytes;
      continue;
    }
    if (c == '"') {
      inString = true;
      stringBytes = 0;
    } else if (c == '[' || c == '{') {
      if (separators.size() >= bounds.maxDepth) return JsonBound::Depth;
      separators.push_back(0);
    } else if ((c == ']' || c == '}') && !separators.empty()) {
      separators.pop_back();
    } else if (c == ',' && !separators.empty() && ++separators.back() >= bounds.maxItems) {
      return JsonBound::Items;
    }
  }
  return JsonBound::None;
}

// Random texts of the characters the scan looks at, against random bounds.
TEST(BoundedJsonTest, ScanFindsWhatAByteByByteScanFinds) {
  const char alphabet[] = {'"', '\\', '[', ']', '{', '}', ',', 'a', 'b', ' ', ':'};
  std::mt19937 random(1217);
  auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (std::size_t k = below(40); k > 0; --k) text += alphabet[below(std::size(alphabet))];
    const JsonBounds bounds{.maxDepth = below(5), .maxItems = 1 + below(5), .maxStringBytes = below(8)};
    ASSERT_EQ(jsonExceeds(text, bounds), exceedsByteByByte(text, bounds)) << text;
  }
}

// Random JSON texts (escapes, multibyte text, members and items of several
// levels) against random bounds: the reader, which keeps to the bounds as it
// reads, refuses exactly the texts the scan finds beyond one, tells the same
// bound, and reads the rest as the library does.
TEST(BoundedJsonTest, ReaderKeepsToTheBoundsAsTheScanFindsThem) {
  std::mt19937 random(4242);
  auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const std::string pieces[] = {"a", "bc", "\"", "\\", "\u00e9", "\u4e2d", "\n", "\xc3\xa9", "\xe4\xb8\xad", ",]}"};
  auto text = [&] {
    std::string t;
    for (std::size_t k = below(5); k > 0; --k) t += pieces[below(std::size(pieces))];
    return t;
  };
  std::function<nlohmann::json(std::size_t)> value = [&](std::size_t depth) -> nlohmann::json {
    switch (depth == 0 ? below(3) : below(5)) {
      case 0: return static_cast<int>(below(100));
      case 1: return text();
      case 2: return nullptr;
      case 3: {
        nlohmann::json list = nlohmann::json::array();
        for (std::size_t k = below(5); k > 0; --k) list.push_back(value(depth - 1));
        return list;
      }
      default: {
        nlohmann::json object = nlohmann::json::object();
        for (std::size_t k = below(5); k > 0; --k) object[text()] = value(depth - 1);
        return object;
      }
    }
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string written = value(below(5)).dump();
    const JsonBounds bounds{.maxDepth = below(5), .maxItems = below(5), .maxStringBytes = below(12)};
    const JsonBound scanned = jsonExceeds(written, bounds);
    JsonBound told = JsonBound::None;
    const nlohmann::json read = parseJsonBounded(written, bounds, &told);
    ASSERT_EQ(told, scanned) << written;
    ASSERT_EQ(read.is_discarded(), scanned != JsonBound::None) << written;
    if (!read.is_discarded()) {
      ASSERT_EQ(read, nlohmann::json::parse(written)) << written;
    }
  }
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
