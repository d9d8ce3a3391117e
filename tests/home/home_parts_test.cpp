// The home screen's parts on their own: version comparison, the line chart,
// the name button and the grid cells.
#include <gtest/gtest.h>

#include "home/home_controls.h"
#include "home/home_view_controller.h"
#include "home/line_chart_view.h"
#include "platform/device.h"
#include "support/loop_fixture.h"

namespace velk::home_test {
namespace {

using ui::PathElement;
using ui::Point;
using ui::Rect;

TEST(HomeVersionTest, ComponentsCompareAsNumbersAndAMissingOneCountsAsZero) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  const Case cases[] = {
      {"1.0.12", "1.0.12", false},        {"1.0.13", "1.0.12.30525", true},  {"2.0", "10.0", false},
      {"1.0.09", "1.0.8", true},          {"1.0.012", "1.0.12", false},      {"1.0.12", "1.0.12.5", false},
      // b lacks components that a has: they are compared with 0, never read past b's end.
      {"1.0.12.5", "1.0.12", true},       {"1.0.12.0", "1.0.12", false},     {"1.0.12.0.0.7", "1", true},
      {"3", "", true},                    {"", "1", false},                  {"1..2", "1.0.1", true},
      {"99999999999999999999", "1", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VELKHomeViewController::compareRomVersion(c.a, c.b), c.newer) << c.a << " vs " << c.b;
  EXPECT_EQ(VELKHomeViewController::transferVersionStringToNumber("08"), 8);
  EXPECT_EQ(VELKHomeViewController::transferVersionStringToNumber("000"), 0);
  EXPECT_EQ(VELKHomeViewController::transferVersionStringToNumber("12a"), 12);
  EXPECT_EQ(VELKHomeViewController::transferVersionStringToNumber(""), 0);
}

// A chart with its own points and style.
class Chart : public LineChartViewDataSource, public LineChartViewDelegate {
 public:
  LineChartPoints points;
  LineChartPoints& chartDataOfLineChartView(LineChartView&) override { return points; }
  double strokeWidthOfLineChartView(LineChartView&) override { return 1; }
  ui::Color strokeColorOfLineChartView(LineChartView&) override { return ui::Color::rgb(111, 165, 232); }
  ui::Color fillColorOfLineChartView(LineChartView&) override { return ui::Color::rgb(150, 229, 255, 0.08); }
  double drawBottomPaddingOfLineChartView(LineChartView&) override { return 2; }
};

class LineChartTest : public velk::test::VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    chart = std::make_shared<LineChartView>(Rect{0, 0, 300, 102});
    chart->xAxisMaxValue = 300;
    chart->dataSource = source;
    chart->delegate = source;
  }
  void redraw() {
    chart->reloadData();
    ui::View::runUpdatePass();
    chart->displayIfNeeded();
  }
  std::shared_ptr<Chart> source = std::make_shared<Chart>();
  std::shared_ptr<LineChartView> chart;
};

TEST_F(LineChartTest, NoPointsDrawNothingAndOnePointHasNoSurface) {
  redraw();
  ASSERT_TRUE(chart->lineLayer());
  EXPECT_TRUE(chart->lineLayer()->path.isEmpty());
  EXPECT_TRUE(chart->fillLayer()->path.isEmpty());
  source->points = {LineChartPoint(30, 50)};
  redraw();
  const auto& line = chart->lineLayer()->path.elements();
  ASSERT_EQ(line.size(), 1u);
  // The zero line lies 2 points above the bottom; y 50 of 100 is half the drawing height up.
  EXPECT_EQ(line[0].points.back(), (Point{30, 50}));
  // The area goes down to the bottom edge and back: no surface for one point.
  EXPECT_EQ(chart->fillLayer()->path.boundingBox().width(), 0);
}

TEST_F(LineChartTest, ControlPointsLeanTowardsTheEndPointByTheWholeDistance) {
  // A rise of 40: d is 10 and the control lies at the end point's height.
  EXPECT_EQ(LineChartView::controlPoint({10, 20}, {0, 40}), (Point{5, 40}));
  EXPECT_EQ(LineChartView::controlPoint({10, 20}, {20, 0}), (Point{15, 0}));
  // A rise of 5: d is 1. A rise of 3 between neighbours: straight pieces (d 0 at the midpoint).
  EXPECT_EQ(LineChartView::controlPoint({5, 2.5}, {10, 5}), (Point{7.5, 4.75}));
  EXPECT_EQ(LineChartView::controlPoint({5, 1.5}, {10, 3}), (Point{7.5, 2.25}));
  // Level points: a level control point.
  EXPECT_EQ(LineChartView::controlPoint({0, 7}, {10, 7}), (Point{5, 7}));
}

TEST_F(LineChartTest, TwoRedrawsKeepTwoLayersAndPointsOutsideTheAxesAreKept) {
  source->points = {LineChartPoint(0, 0), LineChartPoint(150, 40), LineChartPoint(450, 250)};
  redraw();
  redraw();
  int chartLayers = 0;
  for (const auto& l : chart->layer().sublayers()) chartLayers += std::dynamic_pointer_cast<ChartLayer>(l) != nullptr;
  EXPECT_EQ(chartLayers, 2);
  EXPECT_EQ(chart->layer().sublayers().back(), chart->lineLayer()) << "the curve lies over the area";
  const auto& line = chart->lineLayer()->path.elements();
  ASSERT_EQ(line.size(), 5u);  // a move and two quadratic pieces per later point
  EXPECT_EQ(line[4].points.back(), (Point{450, 100 - 250}));
  EXPECT_EQ(line[1].kind, PathElement::Kind::Quad);
  EXPECT_EQ(chart->lineLayer()->tag, ChartLayer::kLineTag);
  EXPECT_EQ(chart->fillLayer()->tag, ChartLayer::kFillTag);
}

class HomeControlsTest : public velk::test::VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    setCurrentDevice(deviceProfile("375x667"));
  }
};

TEST_F(HomeControlsTest, TheSameNameRunsNoAnimationAndALongNameIsCut) {
  auto button = std::make_shared<VELKIndicatorButton>(Rect{0, 0, 195, 40});
  int completions = 0;
  button->updateRouterSSID("Home", true, [&](bool) { ++completions; });
  loop().runUntil([&] { return completions > 0; }, 1);
  EXPECT_EQ(completions, 1);
  button->updateRouterSSID("Home", true, [&](bool) { ++completions; });
  loop().runUntil([] { return false; }, 1);
  EXPECT_EQ(completions, 1);
  button->updateRouterSSID(std::string(60, 'W'), true, [&](bool) { ++completions; });
  loop().runUntil([&] { return completions > 1; }, 1);
  button->layoutIfNeeded();
  EXPECT_LE(button->routerSSIDLabel()->frame().width(), VELKIndicatorButton::maxLabelWidth());
  EXPECT_GT(button->routerSSIDLabel()->frame().width(), VELKIndicatorButton::maxLabelWidth() - 12);
  EXPECT_EQ(button->routerSSIDLabel()->frame().x(), 11);
}

TEST_F(HomeControlsTest, CellsPlaceTitleUnderTheImageAndTheBadgeOnlyWithAPicture) {
  auto cell = std::make_shared<VELKIndicatorBoxCell>(Rect{0, 0, 125, 126});
  cell->showLogo("icon_settings");
  cell->showTopText("app setting");
  cell->layoutIfNeeded();
  const Rect logo = cell->logoImageView()->frame();
  EXPECT_EQ(logo, Rect((125 - 40) / 2.0, (126 - 40) / 2.0 - 10, 40, 40));
  EXPECT_EQ(cell->topLB()->frame().y(), logo.maxY() + 4);
  EXPECT_EQ(cell->bottomLB()->frame().size, (ui::Size{0, 0}));
  EXPECT_EQ(cell->indicatorImageView()->frame(), Rect{});
  cell->indicatorImageView()->setImage(ui::Image::named("public_redpoint"));
  cell->setNeedsLayout();
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->indicatorImageView()->frame(), Rect(logo.maxX() + 3, logo.y() - 12, 9, 9));
}

}  // namespace
}  // namespace velk::home_test
