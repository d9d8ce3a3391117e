#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/view/graphics.h"
#include "platform/view/text.h"

namespace velk::ui {
namespace {

TEST(TextMetricsTest, WidthsFollowTheCharacterClasses) {
  // At 10.24 points a character's width in points is its width in 1/1024 of
  // the size, divided by 100.
  Font f = Font::system(10.24);
  struct Case {
    const char* text;
    double width;
  };
  std::vector<Case> cases = {
      {"", 0},
      {"abc", 5.52 + 5.52 + 4.91},
      {"iiii", 4 * 2.45},          // Latin letters keep their own widths:
      {"MMMM", 4 * 8.39},          // a narrow i, a wide M
      {"1. ", 6.14 + 3.07 + 3.07},
      {"路由器", 3 * 10.24},
      {"Wi-Fi 设置", 8.39 + 2.45 + 3.07 + 4.91 + 2.45 + 3.07 + 2 * 10.24},
      {"ＡＢ", 2 * 10.24},          // full-width forms are wide
      {"é", 5.63},                 // other narrow characters are 0.55 of the size
      {"\U0001F600", 10.24},       // emoji are wide
      {"\u2026", 10.24},           // the ellipsis is as wide as a Chinese character
      {"\u2022\u2022", 2 * 6.04},  // the masked characters of a secure field
  };
  for (auto& c : cases) EXPECT_NEAR(text::width(c.text, f), c.width, 1e-9) << c.text;
  EXPECT_EQ(text::measure("abc", Font::system(20)), (Size{31.152, 24}));
  EXPECT_EQ(text::measure("", f), (Size{0, 0}));
}

TEST(TextMetricsTest, BlanksAtTheEndOfALineNeedNoRoom) {
  // The numbered lines of a panel: "1. " in 15 points at size 16 shows whole.
  Font f = Font::system(16);
  auto lay = text::layout("1. ", f, 15, 1, LineBreakMode::TruncateTail);
  EXPECT_EQ(lay.lines, (std::vector<std::string>{"1. "}));
  EXPECT_FALSE(lay.truncated);
  EXPECT_EQ(text::layout("123. ", f, 27, 1, LineBreakMode::TruncateTail).lines.front(), "1\u2026");
}

TEST(TextMetricsTest, WrapsAtSpacesBetweenWideCharactersAndInsideLongWords) {
  Font f = Font::system(10);  // a and b 5.39, c 4.79, a blank 3, wide 10, the ellipsis 10, line 12
  auto lines = [&](const std::string& s, double w, int max = 0, LineBreakMode m = LineBreakMode::WordWrap) {
    return text::layout(s, f, w, max, m).lines;
  };
  using L = std::vector<std::string>;
  EXPECT_EQ(lines("aaa bbb ccc", 45), (L{"aaa bbb", "ccc"}));
  EXPECT_EQ(lines("aaaaaaaaaa", 30), (L{"aaaaa", "aaaaa"}));
  EXPECT_EQ(lines("路由器管理密码", 35), (L{"路由器", "管理密", "码"}));
  EXPECT_EQ(lines("one\ntwo", 0), (L{"one", "two"}));
  // Closing punctuation never begins a line: it goes down with the character it closes.
  EXPECT_EQ(lines("路由器。管理", 35), (L{"路由", "器。管", "理"}));
  EXPECT_EQ(lines("路由器，管理）。", 35), (L{"路由", "器，管", "理）。"}));
  EXPECT_EQ(lines("路由器,管理", 30), (L{"路由", "器,管", "理"}));
  EXPECT_EQ(lines("路由器IP。管理", 40, 0, LineBreakMode::CharWrap), (L{"路由器I", "P。管理"}));
  EXPECT_EQ(lines("aaa bbb ccc", 45, 1, LineBreakMode::TruncateTail), (L{"aaa bb\u2026"}));
  EXPECT_EQ(lines("abcdefghij", 30, 1, LineBreakMode::TruncateTail), (L{"abc\u2026"}));
  auto lay = text::layout("aaa bbb ccc", f, 45, 0, LineBreakMode::WordWrap, 3);
  EXPECT_EQ(lay.size, (Size{35.342, 12 + 3 + 12}));
  // A box that holds one line and a half keeps one line.
  EXPECT_EQ(text::measure("aaa bbb ccc", f, {45, 18}), (Size{35.342, 12}));
}

TEST(TextMetricsTest, SameInputSameNumbers) {
  Font f = Font::boldSystem(17.25);
  std::string s = "当前功能不支持 Current function is not supported";
  Size first = text::measure(s, f, {142, 0});
  for (int i = 0; i < 50; ++i) EXPECT_EQ(text::measure(s, f, {142, 0}), first);
  EXPECT_EQ(first.height, 3 * f.lineHeight());
}

TEST(TextMetricsTest, Utf16RangesOverUtf8Text) {
  EXPECT_EQ(utf16::length("a路\U0001F600"), 4u);
  EXPECT_EQ(utf16::replace("a路\U0001F600b", {2, 2}, "X"), "a路Xb");
  EXPECT_EQ(utf16::replace("abc", {2, 10}, "Z"), "abZ");
  EXPECT_EQ(utf16::unitsBefore("a\U0001F600", 3), 2u);
  EXPECT_EQ(utf16::unitsBefore("", 0), 0u);
  // A broken byte reads as one replacement character.
  EXPECT_EQ(utf16::length("a\xff" "b"), 3u);
}

TEST(ImageAssetsTest, NaturalSizesFromTheManifest) {
  // The application's manifest names the pictures of the screens.
  EXPECT_EQ(Image::named("btn_close").size(), (Size{18, 18}));
  EXPECT_EQ(Image::named("warningIcon.png").name(), "warningIcon");
  EXPECT_TRUE(Image::named("warningIcon.png"));
  // A manifest of a test's own, with a bad entry left out.
  auto file = std::filesystem::temp_directory_path() / "velk-view-assets-test.json";
  std::ofstream(file) << R"({"dot": {"w": 9, "h": 9, "shape": "circle"}, "bad": 3})";
  ImageAssets::reset();
  ASSERT_TRUE(ImageAssets::load(file));
  EXPECT_EQ(Image::named("dot").size(), (Size{9, 9}));
  EXPECT_EQ(Image::named("dot").shape(), "circle");
  EXPECT_FALSE(Image::named("bad"));
  EXPECT_FALSE(Image::named("btn_close"));
  std::ofstream(file) << "{not json";
  EXPECT_FALSE(ImageAssets::load(file));
  std::filesystem::remove(file);
  ImageAssets::reset();  // back to the application's manifest
  EXPECT_TRUE(Image::named("btn_close"));

  Image solid = Image::solid(Color::rgb(46, 107, 190));
  EXPECT_EQ(solid.size(), (Size{1, 1}));
  EXPECT_EQ(solid.describe(), "solid(rgb(46,107,190) 1x1)");
  EXPECT_EQ(Image::named("toast_bg").resizable({6, 6, 6, 6}).describe(), "toast_bg caps(6,6,6,6)");
  EXPECT_EQ(Color::fromHex("#2E6BBE"), Color::rgb(46, 107, 190));
  EXPECT_EQ(Color::rgb(0, 0, 0, 0.3).describe(), "rgba(0,0,0,0.3)");
  EXPECT_FALSE(Color::fromHex("#12345"));
  EXPECT_FALSE(Color::fromHex("zzzzzz"));
}

}  // namespace
}  // namespace velk::ui
