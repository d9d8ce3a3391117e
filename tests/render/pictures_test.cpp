// Pictures of assets, masks, the status bar and attributed text in the SVG.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

#include "platform/crypto.h"
#include "platform/render/png.h"
#include "platform/render/svg.h"
#include "platform/view/tab_bar.h"
#include "render_fixture.h"
#include "support/pictures/contrast.h"

namespace velk::ui::test {
namespace {

using PicturesTest = RenderTest<velk::test::VirtualClockTest>;

// Matches may overlap, because each search restarts one character after the last hit: "aa" counts
// twice in "aaa". The markup fragments counted in these tests can't overlap themselves, so for
// them the result is the plain number of occurrences.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Covers the three states a name can be in: icon_router has a size and a picture file from the
// fixture, no_picture_yet has only a size, and the last name has neither. The report lists all
// three as used but only the last two as missing, so a registered size alone doesn't count as a
// picture.
TEST_F(PicturesTest, AnAssetWithoutPictureIsReportedAndNothingIsWrittenInIt) {
  ImageAssets::add("no_picture_yet", {30, 30});
  for (const char* name : {"icon_router", "no_picture_yet", "not_in_the_manifest"}) {
    auto v = std::make_shared<ImageView>(Rect{10, 10, 30, 30});
    v->setImage(Image::named(name));
    window->addSubview(v);
  }
  SvgReport report;
  std::string svg = renderScreenSvg({}, &report);
  EXPECT_EQ(report.assets, (std::set<std::string>{"icon_router", "no_picture_yet", "not_in_the_manifest"}));
  EXPECT_EQ(report.missing, (std::set<std::string>{"no_picture_yet", "not_in_the_manifest"}));
  // Two frames for three views: icon_router must not get the missing class.
  EXPECT_EQ(count(svg, R"(class="image missing")"), 2u);
  // No placeholder carries a label: the names appear only as data attributes.
  EXPECT_EQ(svg.find(">no_picture_yet<"), std::string::npos);
  EXPECT_EQ(svg.find(">not_in_the_manifest<"), std::string::npos);
}

// The 40 x 40 icon is cut into nine pieces. With caps of 10, the right and bottom caps are 40 - 10
// - 1 = 29, which leaves a source strip one point wide to stretch. In the 100 x 40 view the middle
// is 100 - 10 - 29 = 61 wide and 40 - 10 - 29 = 1 high. Half a point more on each side makes it 62
// x 2, starting at 29.5, 309.5. The bottom right corner starts at 20 + 100 - 29 = 91 and 300 + 40
// - 29 = 311.
TEST_F(PicturesTest, AStretchableAssetKeepsItsCapsAndIsDefinedOnce) {
  auto wide = std::make_shared<ImageView>(Rect{20, 300, 100, 40});
  wide->setImage(Image::named("icon_router").stretchable(10, 10));
  auto plain = std::make_shared<ImageView>(Rect{20, 400, 40, 40});
  plain->setImage(Image::named("icon_router"));
  window->addSubview(wide);
  window->addSubview(plain);
  std::string svg = renderScreenSvg();
  // Caps of 10 on the left and top; the right and bottom ones keep the rest
  // less one point. The corners keep their size; the middle and the edges
  // reach half a point under the pieces drawn after them.
  const char* centre = R"(<svg x="29.5" y="309.5" width="62" height="2)";
  const char* topEdge = R"(<svg x="29.5" y="300" width="62" height="10" viewBox="9.99 0 1.02 10" preserveAspectRatio="none">)";
  const char* topLeft = R"(<svg x="20" y="300" width="10" height="10" viewBox="0 0 10 10" preserveAspectRatio="none">)";
  const char* bottomRight = R"(<svg x="91" y="311" width="29" height="29" viewBox="11 11 29 29" preserveAspectRatio="none">)";
  for (const char* piece : {centre, topEdge, topLeft, bottomRight})
    EXPECT_NE(svg.find(piece), std::string::npos) << piece << "\n" << svg;
  // SVG paints in document order, so the overlap only stays hidden if the middle comes first, then
  // the edges, then the corners.
  EXPECT_LT(svg.find(centre), svg.find(topEdge));
  EXPECT_LT(svg.find(topEdge), svg.find(topLeft));
  // Nine pieces of the wide view and one use by the plain view share a single definition.
  EXPECT_EQ(count(svg, R"(<use href="#a1"/>)"), 10u);
  EXPECT_EQ(count(svg, R"(data-image="icon_router")"), 1u);
}

// A 16 x 16 JPEG of one colour, RGB(200, 30, 40).
constexpr const char* kRedJpeg =
    "/9j/4AAQSkZJRgABAQAAAQABAAD/4gHYSUNDX1BST0ZJTEUAAQEAAAHIAAAAAAQwAABtbnRyUkdCIFhZWiAH4AABAAEAAAAAAABh"
    "Y3NwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAQAA9tYAAQAAAADTLQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAlkZXNjAAAA8AAAACRyWFlaAAABFAAAABRnWFlaAAABKAAAABRiWFlaAAABPAAAABR3dHB0AAAB"
    "UAAAABRyVFJDAAABZAAAAChnVFJDAAABZAAAAChiVFJDAAABZAAAAChjcHJ0AAABjAAAADxtbHVjAAAAAAAAAAEAAAAMZW5VUwAA"
    "AAgAAAAcAHMAUgBHAEJYWVogAAAAAAAAb6IAADj1AAADkFhZWiAAAAAAAABimQAAt4UAABjaWFlaIAAAAAAAACSgAAAPhAAAts9Y"
    "WVogAAAAAAAA9tYAAQAAAADTLXBhcmEAAAAAAAQAAAACZmYAAPKnAAANWQAAE9AAAApbAAAAAAAAAABtbHVjAAAAAAAAAAEAAAAM"
    "ZW5VUwAAACAAAAAcAEcAbwBvAGcAbABlACAASQBuAGMALgAgADIAMAAxADb/2wBDAAMCAgMCAgMDAwMEAwMEBQgFBQQEBQoHBwYI"
    "DAoMDAsKCwsNDhIQDQ4RDgsLEBYQERMUFRUVDA8XGBYUGBIUFRT/2wBDAQMEBAUEBQkFBQkUDQsNFBQUFBQUFBQUFBQUFBQUFBQU"
    "FBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBT/wAARCAAQABADASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAf/"
    "xAAUEAEAAAAAAAAAAAAAAAAAAAAA/8QAFQEBAQAAAAAAAAAAAAAAAAAABwj/xAAUEQEAAAAAAAAAAAAAAAAAAAAA/9oADAMBAAIR"
    "AxEAPwCCAD9cD//Z";

// JPEG is lossy, so a decoded pixel can differ slightly from the colour that was encoded, and
// exact equality would be too strict. Each channel must differ by less than 0.06; alpha is not
// compared.
bool near(const Color& a, const Color& b) {
  return std::abs(a.r - b.r) < 0.06 && std::abs(a.g - b.g) < 0.06 && std::abs(a.b - b.b) < 0.06;
}

// Pictures that came as bytes (a download, a file) are drawn as they are,
// PNG and JPEG alike, in the SVG and in the PNG made from it; bytes of
// another kind give no picture, and a picture known only by an address that
// is not a data address stays a neutral frame (nothing is fetched).
TEST_F(PicturesTest, DownloadedPicturesAreDrawnAsTheyAre) {
  // The picture is handed over as raw file bytes, so the base64 text has to be decoded first.
  const std::string jpeg = *velk::crypto::base64Decode(kRedJpeg);
  // PNG bytes of one colour, as the application's own pictures make them.
  auto green = std::make_shared<View>(Rect{0, 0, 16, 16});
  green->setBackgroundColor(Color::rgb(30, 160, 60));
  const auto file = pictures / "green.png";
  // Stops the test on failure, since the bytes read next come from this file. It lies in the
  // fixture's picture folder, which TearDown removes.
  ASSERT_TRUE(renderPng(renderViewSvg(*green), file).ok);
  std::ifstream in(file, std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // Bytes of a kind that is not drawn, and no bytes at all, both give an image that tests false.
  EXPECT_FALSE(Image::picture("GIF89a\x10\x00\x10\x00", {10, 10}));
  EXPECT_FALSE(Image::picture("", {10, 10}));
  // The top row holds real bytes, the bottom row addresses. The last one starts like a data
  // address but carries a quote and a tag after its base64 part, which would break out of the href
  // attribute if it were copied there unchanged.
  const struct {
    Rect at;
    Image image;
  } shown[] = {
      {{20, 100, 100, 100}, Image::picture(jpeg, {100, 100})},
      {{140, 100, 100, 100}, Image::picture(png, {100, 100})},
      {{20, 220, 100, 100}, Image::remote("http://127.0.0.1:1/a.jpg", {100, 100})},
      {{140, 220, 100, 100}, Image::remote("data:image/jpeg;base64,AA\"/><script>", {100, 100})},
  };
  for (const auto& s : shown) {
    auto v = std::make_shared<ImageView>(s.at);
    v->setImage(s.image);
    window->addSubview(v);
  }
  const std::string svg = renderScreenSvg();
  // The embedded data begins with the same characters as kRedJpeg, so the bytes went in without
  // being converted to another format. The slice setting makes the picture fill its frame and
  // crops what sticks out.
  EXPECT_EQ(count(svg, R"( preserveAspectRatio="xMidYMid slice" href="data:image/jpeg;base64,/9j/)"), 1u) << svg;
  EXPECT_EQ(count(svg, R"( preserveAspectRatio="xMidYMid slice" href="data:image/png;base64,iVBORw0KGgo)"), 1u);
  // Both addresses end up as neutral frames, the malformed data address as well as the http one.
  EXPECT_EQ(count(svg, R"(class="image remote")"), 2u);
  EXPECT_EQ(svg.find("<script>"), std::string::npos);
  auto pic = velk::test::drawnScreen(svg);
  ASSERT_TRUE(pic);
  // The points are the centres of the two upper frames: 20 + 50 and 140 + 50 across, 100 + 50
  // down.
  EXPECT_TRUE(near(pic->at(70, 150), Color::rgb(200, 30, 40))) << pic->at(70, 150).describe();
  EXPECT_TRUE(near(pic->at(190, 150), Color::rgb(30, 160, 60))) << pic->at(190, 150).describe();
}

TEST_F(PicturesTest, AStretchedButtonShowsNoSeamWhereItsPiecesMeet) {
  ImageAssets::add("blue_button", {12, 40});
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before anything is rendered.
  std::ofstream(pictures / "blue_button.svg")
      << R"(<svg xmlns="http://www.w3.org/2000/svg" width="12" height="40" viewBox="0 0 12 40">)"
      << R"(<rect width="12" height="40" rx="4" fill="#428bef"/></svg>)";
  // At a position between two pixels, where the soft edges of two pieces would meet.
  auto button = std::make_shared<ImageView>(Rect{20.3, 100.3, 279.4, 44});
  // The left cap of 4 leaves 12 - 4 - 1 = 7 for the right one, so the meeting places of the pieces
  // fall inside the row sampled below.
  button->setImage(Image::named("blue_button").stretchable(4, 0));
  window->addSubview(button);
  for (double zoom : {1.0, 2.0}) {
    auto pic = velk::test::drawnScreen(renderScreenSvg(), zoom);
    ASSERT_TRUE(pic);
    // Row 122 is near the middle of the button, which runs from 100.3 to 144.3, and so is clear of
    // the rounded corners. The columns from 22 up to 298 stay inside its sides at 20.3 and 299.7.
    // The comparison is exact, because even a faint blend with the white window would be a seam.
    const int y = static_cast<int>(122 * zoom);
    for (int x = static_cast<int>(22 * zoom); x < static_cast<int>(298 * zoom); ++x)
      ASSERT_EQ(pic->at(x, y), Color::rgb(66, 139, 239)) << "x " << x << " at zoom " << zoom;
  }
}

// The pattern cell has the asset's own size and starts at the view's corner, so 100 x 60 shows two
// and a half tiles across and one and a half down. A view of exactly 40 x 40 needs no pattern,
// hence a single one in the whole drawing.
TEST_F(PicturesTest, ATiledAssetRepeatsInsteadOfStretching) {
  auto grid = std::make_shared<ImageView>(Rect{20, 300, 100, 60});
  grid->setImage(Image::named("icon_router").resizable({}, Image::ResizingMode::Tile));
  auto natural = std::make_shared<ImageView>(Rect{20, 400, 40, 40});  // at its own size: drawn once
  natural->setImage(Image::named("icon_router").resizable({}, Image::ResizingMode::Tile));
  window->addSubview(grid);
  window->addSubview(natural);
  std::string svg = renderScreenSvg();
  EXPECT_NE(svg.find(R"(<pattern id="p1" patternUnits="userSpaceOnUse" x="20" y="300" width="40" height="40">)"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find(R"x(<rect x="20" y="300" width="100" height="60" fill="url(#p1)"/>)x"), std::string::npos);
  EXPECT_EQ(svg.find(R"(width="100" height="60" viewBox)"), std::string::npos) << "not stretched";
  EXPECT_NE(svg.find(R"(<svg x="20" y="400" width="40" height="40" viewBox="0 0 40 40")"), std::string::npos);
  EXPECT_EQ(count(svg, "<pattern"), 1u);
}

// The mask's frame is relative to its host: 50 + 25 = 75 and 100 + 25 = 125. Only its alpha
// counts, which is why a black mask still shows the host; read by luminance, black would hide it.
TEST_F(PicturesTest, AMaskShowsTheLayerOnlyWhereTheMaskLies) {
  auto host = std::make_shared<View>(Rect{50, 100, 100, 100});
  host->setBackgroundColor(Color::rgb(66, 139, 239));
  auto mask = std::make_shared<Layer>();
  mask->frame = {25, 25, 50, 50};
  mask->backgroundColor = Color::black();
  mask->opacity = 0.5;
  host->layer().setMask(mask);
  window->addSubview(host);
  std::string svg = renderScreenSvg();
  EXPECT_NE(svg.find(R"(<mask id="m1" maskUnits="userSpaceOnUse")"), std::string::npos) << svg;
  EXPECT_NE(svg.find(R"(style="mask-type:alpha">)"), std::string::npos);
  // The mask's content in the host's coordinates, with its own opacity.
  EXPECT_NE(svg.find(R"(class="Layer" opacity="0.5">)"), std::string::npos);
  EXPECT_NE(svg.find(R"(<rect x="75" y="125" width="50" height="50" fill="#000000"/>)"), std::string::npos);
  // The raw string needs its own delimiter, because the text itself contains a closing parenthesis
  // followed by a quote.
  auto group = svg.find(R"x(<g mask="url(#m1)">)x");
  ASSERT_NE(group, std::string::npos);
  // The host's fill must come after the group opens, or it would be painted unmasked.
  EXPECT_LT(group, svg.find(R"(fill="#428bef")"));
}

TEST_F(PicturesTest, TheStatusBarIsDrawnInItsStyleUnlessHidden) {
  auto& app = Application::shared();
  app.setStatusBarHidden(false);
  app.setStatusBarStyle(StatusBarStyleLightContent);
  std::string light = renderScreenSvg();
  auto bar = light.find(R"(<g class="statusBar">)");
  ASSERT_NE(bar, std::string::npos);
  // The search starts at the status bar's group, so white text drawn earlier can't satisfy it.
  EXPECT_NE(light.find(R"(fill="#ffffff" text-anchor="middle" xml:space="preserve">9:41</text>)", bar),
            std::string::npos);
  app.setStatusBarStyle(StatusBarStyleDefault);
  std::string dark = renderScreenSvg();
  EXPECT_NE(dark.find(R"(fill="#000000" text-anchor="middle" xml:space="preserve">9:41</text>)"), std::string::npos);
  app.setStatusBarHidden(true);
  EXPECT_EQ(renderScreenSvg().find("statusBar"), std::string::npos);
}

TEST_F(PicturesTest, AttributedRunsAreDrawnEachInTheirFontAndColour) {
  auto l = std::make_shared<Label>(Rect{0, 0, 200, 20});
  AttributedString text("WAN: 正常", TextAttributes{Font::system(10), Color::rgb(68, 68, 68), {}, {}});
  // The range counts characters, not UTF-8 bytes: it starts after the five of "WAN: " and covers
  // the two Chinese ones.
  text.addAttributes({5, 2}, TextAttributes{Font::boldSystem(10), Color::rgb(0, 153, 0), {}, {}});
  l->setAttributedText(text);
  window->addSubview(l);
  std::string svg = renderScreenSvg();
  // "WAN: " is 26.38 points wide (its letters' own widths); the run starts where it ends.
  EXPECT_NE(svg.find(R"(<text x="0" y="13.5" font-size="10" fill="#444444" xml:space="preserve">WAN: </text>)"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find(R"(<text x="26.38" y="13.5" font-size="10" font-weight="bold" fill="#009900" xml:space="preserve">正常</text>)"),
            std::string::npos)
      << svg;
}

// No badge, an empty one and one with text are three different cases: nothing and an empty frame,
// a bare 10 x 10 mark, and a pill with white text. Two red fills are therefore expected for three
// items.
TEST_F(PicturesTest, TabBadgesAreDrawnAsMarksOrPills) {
  auto bar = std::make_shared<TabBar>(Rect{0, 519, 320, 49});
  bar->setItems({{"设备", {}, {}, std::nullopt}, {"传输", {}, {}, std::string("")}, {"消息", {}, {}, std::string("3")}});
  window->addSubview(bar);
  std::string svg = renderScreenSvg();
  EXPECT_EQ(count(svg, R"(fill="#ff3b30")"), 2u) << svg;
  EXPECT_NE(svg.find(R"(fill="#ffffff" text-anchor="middle" xml:space="preserve">3</text>)"), std::string::npos);
  EXPECT_EQ(bar->badgeFrame(0), Rect{});
  EXPECT_EQ(bar->badgeFrame(1).size, (Size{10, 10}));
}

}  // namespace
}  // namespace velk::ui::test

namespace velk::ui::test {
namespace {

// At 1.5 s the fade is at 1.5 / 2 = 0.75. The turn is at 1.5 / 4 of a circle, or 135 degrees,
// whose cosine and sine are -0.71 and 0.71. The path has run 1 s of its 2 after starting at 0.5,
// so its box is halfway, 20 x 20, giving a radius of 10.
TEST_F(PicturesTest, RunningAnimationsShowAsTheyStandNow) {
  auto dot = std::make_shared<View>(Rect{100, 100, 20, 20});
  dot->setBackgroundColor(Color::rgb(66, 139, 239));
  window->addSubview(dot);
  Animation fade = Animation::basic("opacity", 0.0, 1.0, 2);
  fade.repeatCount = Animation::kForever;
  dot->layer().addAnimation(fade, "fade");
  Animation turn = Animation::basic("transform.rotation.z", 0.0, 2 * std::numbers::pi, 4);
  turn.repeatCount = Animation::kForever;
  dot->layer().addAnimation(turn, "turn");
  auto late = std::make_shared<ShapeLayer>();
  late->path = Path::ellipse({0, 0, 10, 10});
  Animation grow = Animation::basic("path", Rect{0, 0, 10, 10}, Rect{-10, -10, 30, 30}, 2);
  grow.beginTime = 0.5;
  late->addAnimation(grow, "grow");
  dot->layer().addSublayer(late);
  RunLoop::main().advance(1.5);
  std::string svg = renderScreenSvg();
  // Three quarters through the fade, three eighths of the way round, the circle half grown.
  EXPECT_NE(svg.find(R"(class="View" opacity="0.75" transform="matrix(-0.71 0.71 -0.71 -0.71 )"), std::string::npos) << svg;
  EXPECT_NE(svg.find("A 10 10 0 1 1"), std::string::npos) << svg;
  // At 2.5 s the fade is half a second into its second round, so 0.5 / 2 = 0.25; without the
  // endless repeat it would have finished.
  RunLoop::main().advance(1.0);
  EXPECT_NE(renderScreenSvg().find(R"(class="View" opacity="0.25")"), std::string::npos);
}

}  // namespace
}  // namespace velk::ui::test
