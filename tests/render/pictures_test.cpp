// Pictures of assets, masks, the status bar and attributed text in the SVG.
#include <gtest/gtest.h>

#include <numbers>

#include "platform/render/svg.h"
#include "platform/view/tab_bar.h"
#include "render_fixture.h"

namespace velk::ui::test {
namespace {

using PicturesTest = RenderTest<velk::test::VirtualClockTest>;

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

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
  EXPECT_EQ(count(svg, R"(class="image missing")"), 2u);
  // No placeholder carries a label: the names appear only as data attributes.
  EXPECT_EQ(svg.find(">no_picture_yet<"), std::string::npos);
  EXPECT_EQ(svg.find(">not_in_the_manifest<"), std::string::npos);
}

TEST_F(PicturesTest, AStretchableAssetKeepsItsCapsAndIsDefinedOnce) {
  auto wide = std::make_shared<ImageView>(Rect{20, 300, 100, 40});
  wide->setImage(Image::named("icon_router").stretchable(10, 10));
  auto plain = std::make_shared<ImageView>(Rect{20, 400, 40, 40});
  plain->setImage(Image::named("icon_router"));
  window->addSubview(wide);
  window->addSubview(plain);
  std::string svg = renderScreenSvg();
  // Caps of 10 on the left and top; the right and bottom ones keep the rest less one point.
  for (const char* piece : {
           R"(<svg x="20" y="300" width="10" height="10" viewBox="0 0 10 10" preserveAspectRatio="none">)",
           R"(<svg x="30" y="300" width="61" height="10" viewBox="10 0 1 10" preserveAspectRatio="none">)",
           R"(<svg x="91" y="311" width="29" height="29" viewBox="11 11 29 29" preserveAspectRatio="none">)",
       })
    EXPECT_NE(svg.find(piece), std::string::npos) << piece << "\n" << svg;
  EXPECT_EQ(count(svg, R"(<use href="#a1"/>)"), 10u);
  EXPECT_EQ(count(svg, R"(data-image="icon_router")"), 1u);
}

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
  auto group = svg.find(R"x(<g mask="url(#m1)">)x");
  ASSERT_NE(group, std::string::npos);
  EXPECT_LT(group, svg.find(R"(fill="#428bef")"));
}

TEST_F(PicturesTest, TheStatusBarIsDrawnInItsStyleUnlessHidden) {
  auto& app = Application::shared();
  app.setStatusBarHidden(false);
  app.setStatusBarStyle(StatusBarStyleLightContent);
  std::string light = renderScreenSvg();
  auto bar = light.find(R"(<g class="statusBar">)");
  ASSERT_NE(bar, std::string::npos);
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
  text.addAttributes({5, 2}, TextAttributes{Font::boldSystem(10), Color::rgb(0, 153, 0), {}, {}});
  l->setAttributedText(text);
  window->addSubview(l);
  std::string svg = renderScreenSvg();
  // "WAN: " is 5 narrow characters of 5.5 points; the run starts where it ends.
  EXPECT_NE(svg.find(R"(<text x="0" y="13.5" font-size="10" fill="#444444" xml:space="preserve">WAN: </text>)"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find(R"(<text x="27.5" y="13.5" font-size="10" font-weight="bold" fill="#009900" xml:space="preserve">正常</text>)"),
            std::string::npos)
      << svg;
}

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
  RunLoop::main().advance(1.0);
  EXPECT_NE(renderScreenSvg().find(R"(class="View" opacity="0.25")"), std::string::npos);
}

}  // namespace
}  // namespace velk::ui::test
