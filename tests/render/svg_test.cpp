/*
 * Builds a screen of views, renders it to SVG text and searches that text for exact fragments, so
 * number formatting, attribute order and ids such as v7 are part of what is checked. The tests use
 * the fixture's ready-made screen, views of their own added to the window, or both. Each sets up
 * its views first and renders afterwards, because the string is a snapshot that later changes to a
 * view do not reach.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "platform/render/svg.h"
#include "render_fixture.h"

namespace velk::ui::test {
namespace {

using SvgTest = RenderTest<velk::test::VirtualClockTest>;

TEST_F(SvgTest, ScreenShowsEveryKindOfContentAndIsByteStable) {
  buildScreen();
  std::string svg = renderScreenSvg();

  // Each fragment is looked up on its own, so the list's order says nothing about drawing order.
  // Fragments with url(#g1) followed by a quote need the R"x( delimiter, since a plain raw string
  // would end there.
  for (const char* expected : {
           // the screen's size and fonts that carry Chinese
           R"(width="320" height="568" viewBox="0 0 320 568")",
           "'WenQuanYi Zen Hei','Noto Sans CJK SC'",
           // the coloured panel at its absolute frame, rounded, with its border inset by half its width
           R"(<rect x="10" y="20" width="100" height="50" rx="8" fill="#2e6bbe"/>)",
           R"(<rect class="border" x="11" y="21" width="98" height="48" rx="7" fill="none" stroke="#f1f1f1" stroke-width="2"/>)",
           // the label's text centred in its frame, in its size and colour
           R"(<text x="160" y="100.15" font-size="17" fill="#444444" text-anchor="middle" xml:space="preserve">路由器状态</text>)",
           // the image from its picture: defined once, placed in its frame
           R"(<g id="a1" data-image="icon_router"><rect x="4" y="12" width="32" height="18" rx="4" fill="#2e6bbe"/></g>)",
           R"x(<svg x="20" y="120" width="40" height="40" viewBox="0 0 40 40" preserveAspectRatio="none"><use href="#a1"/></svg>)x",
           // the gradient layer
           R"(<linearGradient id="g1" x1="0.5" y1="0" x2="0.5" y2="1">)",
           R"(<stop offset="0" stop-color="#ffffff" stop-opacity="0"/>)",
           R"(<stop offset="1" stop-color="#000000" stop-opacity="0.5"/>)",
           R"x(<rect class="gradient" x="110" y="120" width="100" height="50" fill="url(#g1)"/>)x",
           // the button's background and its title
           R"(<g id="v7" class="Button">)",
           R"(<rect x="100" y="200" width="120" height="44" fill="#428bef"/>)",
           ">登录</text>",
       })
    EXPECT_NE(svg.find(expected), std::string::npos) << expected << "\n" << svg;

  // Drawing order: the panel lies under the button.
  EXPECT_LT(svg.find("#2e6bbe"), svg.find("#428bef"));
  // An unchanged screen must render to identical bytes. An id counter that ran on between renders,
  // giving g2 where the first had g1, would fail here.
  EXPECT_EQ(svg, renderScreenSvg());
}

TEST_F(SvgTest, HiddenAlphaClipAndTransformShapeTheGroups) {
  buildScreen();
  label->setHidden(true);
  panel->setAlpha(0.5);
  panel->setClipsToBounds(true);
  // Only the bounds origin moves; the size stays 100 by 50. The panel's frame and its clip
  // therefore stay at (10,20) while its content shifts.
  panel->setBounds({0, 10, 100, 50});  // content scrolled up by 10
  auto inner = std::make_shared<View>(Rect{5, 15, 10, 10});
  inner->setBackgroundColor(Color::red());
  panel->addSubview(inner);
  // The rotation gives the matrix part 0 1 -1 0. The button's own centre (60,22) turns to
  // (-22,60), so a translation of (160+22, 222-60) = (182,162) puts it back at (160,222).
  button->setTransform(Transform::rotation(std::numbers::pi / 2));
  std::string svg = renderScreenSvg();

  // A hidden view must be left out of the output, not merely drawn invisibly.
  EXPECT_EQ(svg.find("路由器状态"), std::string::npos);
  EXPECT_NE(svg.find(R"(<g id="v2" class="View" opacity="0.5">)"), std::string::npos) << svg;
  EXPECT_NE(svg.find(R"(<clipPath id="c1"><rect x="10" y="20" width="100" height="50" rx="8"/></clipPath>)"),
            std::string::npos);
  // The clip sits on a group of its own, apart from the one that carries the opacity, and its
  // shape keeps the panel's corner radius of 8.
  EXPECT_NE(svg.find(R"x(<g clip-path="url(#c1)">)x"), std::string::npos);
  // The subview follows the panel's bounds origin: (10+5, 20+15-10).
  EXPECT_NE(svg.find(R"(<rect x="15" y="25" width="10" height="10" fill="#ff0000"/>)"), std::string::npos);
  // A quarter turn about the button's centre (160, 222); inside, the frame starts at 0,0.
  EXPECT_NE(svg.find(R"x(class="Button" transform="matrix(0 1 -1 0 182 162)">)x"), std::string::npos) << svg;
  EXPECT_NE(svg.find(R"(<rect x="0" y="0" width="120" height="44" fill="#428bef"/>)"), std::string::npos);
}

TEST_F(SvgTest, ShapeLayersAndDrawnPathsBecomePaths) {
  auto host = std::make_shared<View>(Rect{100, 100, 100, 100});
  auto ring = std::make_shared<ShapeLayer>();
  ring->frame = {0, 0, 100, 100};
  // With the host at (100,100) the arc's centre is (150,150), so it runs from (190,150) to
  // (110,150).
  ring->path = Path::arc({50, 50}, 40, 0, std::numbers::pi, true);
  ring->fillColor = Color::clear();
  ring->strokeColor = Color::rgb(66, 139, 239);
  ring->lineWidth = 4;
  ring->lineCap = "round";
  // The arc is 40 times pi = 125.66 long, so half of it is a dash of 62.83. The gap of 126.66 is
  // longer than the whole arc, so no second dash can begin on it.
  ring->strokeEnd = 0.5;
  host->layer().addSublayer(ring);
  // No fill colour is set on this layer, so the expected black is its default; the ring's clear
  // fill comes out as "none" instead.
  auto box = std::make_shared<ShapeLayer>();
  box->frame = {0, 0, 100, 100};
  box->path = Path::rect({10, 10, 20, 20});
  box->path.moveTo({0, 0}).lineTo({5, 5}).curveTo({1, 1}, {2, 2}, {3, 3}).close();
  // The ellipse has its centre at (50,45) and radii 10 and 5, and starts at its rightmost point,
  // (160,145) on screen. It takes two half arcs because an SVG arc that ends where it starts draws
  // nothing.
  box->path.addEllipse({40, 40, 20, 10});
  host->layer().addSublayer(box);
  window->addSubview(host);
  std::string svg = renderScreenSvg();

  // Half a circle clockwise (sweep flag 1), cut to half its length by strokeEnd.
  EXPECT_NE(svg.find(R"(<path class="shape" d="M 190 150 A 40 40 0 0 1 110 150" fill="none" stroke="#428bef" )"
                     R"(stroke-width="4" stroke-linecap="round" stroke-dasharray="62.83 126.66"/>)"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find(R"(d="M 110 110 H 130 V 130 H 110 Z M 100 100 L 105 105 C 101 101 102 102 103 103 Z )"
                     R"(M 160 145 A 10 5 0 1 1 140 145 A 10 5 0 1 1 160 145 Z" fill="#000000")"),
            std::string::npos)
      << svg;
}

TEST_F(SvgTest, PeerTextsCannotBreakTheFile) {
  auto l = std::make_shared<Label>(Rect{0, 0, 320, 20});
  // The bytes ff and fe are never valid UTF-8, and e4 b8 is a three-byte character cut short. Each
  // bad byte becomes its own U+FFFD, so the cut character yields two.
  l->setText(std::string("a<b>&\"c\" \xff\xfe bad \xe4\xb8 end\x01"));
  window->addSubview(l);
  std::string svg = renderScreenSvg();
  EXPECT_NE(svg.find("a&lt;b&gt;&amp;&quot;c&quot; \xEF\xBF\xBD\xEF\xBF\xBD bad \xEF\xBF\xBD\xEF\xBF\xBD end"),
            std::string::npos)
      << svg;
}

TEST_F(SvgTest, OneViewIsDrawnInItsOwnBox) {
  buildScreen();
  // The button's frame at (100,200) is moved to the origin, and the picture takes the button's
  // size, not the screen's.
  std::string svg = renderViewSvg(*button);
  EXPECT_NE(svg.find(R"(width="120" height="44" viewBox="0 0 120 44")"), std::string::npos);
  EXPECT_NE(svg.find(R"(<rect x="0" y="0" width="120" height="44" fill="#428bef"/>)"), std::string::npos) << svg;
  EXPECT_EQ(svg.find("路由器状态"), std::string::npos);
}

}  // namespace
}  // namespace velk::ui::test

namespace velk::ui::test {
namespace {

TEST_F(SvgTest, ControlsThatDrawNothingThemselvesStillShow) {
  // The frame has no size, yet the switch is expected at 51 by 31. Its knob's centre lies half the
  // height in from the right edge: 20 + 51 - 15.5 = 55.5.
  auto sw = std::make_shared<Switch>(Rect{20, 20, 0, 0});
  sw->setOnTintColor(Color::rgb(66, 139, 239));
  sw->setOn(true);
  auto seg = std::make_shared<SegmentedControl>(std::vector<std::string>{"2.4G", "5G"});
  seg->setFrame({20, 70, 200, 30});
  // Two segments share the width of 200, so the one at index 1 starts at 20 + 100 = 120.
  seg->setSelectedSegmentIndex(1);
  auto card = std::make_shared<View>(Rect{20, 120, 200, 80});
  card->setBackgroundColor(Color::whiteColor());
  card->layer().shadowOpacity = 0.3;
  card->layer().shadowOffset = {0, 2};
  // The blur's deviation is half this radius, 2 for 4, and the offset moves the shadow from y 120
  // to 122. The filter region is twice the shape's size so that the blur is not cut off at its
  // edges.
  card->layer().shadowRadius = 4;
  for (auto& v : std::vector<std::shared_ptr<View>>{sw, seg, card}) window->addSubview(v);
  std::string svg = renderScreenSvg();

  for (const char* expected : {
           R"(<rect x="20" y="20" width="51" height="31" rx="15.5" fill="#428bef"/>)",  // the switch, on
           R"(<circle cx="55.5" cy="35.5" r="13.5" fill="#ffffff")",                   // its knob on the right
           R"(<rect x="120" y="70" width="100" height="30")",                          // the selected segment
           ">2.4G</text>",
           R"(fill="#ffffff" text-anchor="middle" xml:space="preserve">5G</text>)",
           R"(<filter id="s1" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="2"/></filter>)",
           R"x(<rect class="shadow" x="20" y="122" width="200" height="80" fill="#000000" fill-opacity="0.3" filter="url(#s1)"/>)x",
       })
    EXPECT_NE(svg.find(expected), std::string::npos) << expected << "\n" << svg;
}

}  // namespace
}  // namespace velk::ui::test
