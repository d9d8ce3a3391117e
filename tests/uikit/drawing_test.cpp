// Progress rings, arcs, bars, the spinning picture, halos, radio waves and line segments.
#include <gtest/gtest.h>

#include <numbers>

#include "platform/render/svg.h"
#include "uikit/appearance.h"
#include "uikit/draw_lines.h"
#include "uikit/image_utils.h"
#include "uikit/halo_views.h"
#include "uikit/progress_views.h"
#include "uikit_fixture.h"

using namespace velk::ui;
using velk::uikit::test::UIKitTest;

namespace {

// Checks drawings through the display list a view records and through the SVG of the whole screen,
// where the same shapes appear in window coordinates. shown() puts a view into the window and
// settles it. After a later change the driver has to run again before the display list is read.
// Moving parts are checked by the animation keys on their layers and by stepping the time. Angles
// are in radians from three o'clock, so twelve o'clock is -kPi / 2.
constexpr double kPi = std::numbers::pi;

class DrawingTest : public UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    // The ring test expects the blue set by these defaults, so they are applied before any view is
    // made.
    applyAppearanceDefaults();
    window->makeKeyAndVisible();
  }
  // Returns the view it was given with its concrete type, so a test can make, show and keep it in
  // one expression.
  template <typename V>
  std::shared_ptr<V> shown(std::shared_ptr<V> v) {
    window->addSubview(v);
    driver.settle();
    return v;
  }
  // The fills a view drew, as (colour, first arc's start, end) of each sector.
  static std::vector<DrawOp> fills(const View& v) {
    // The ops are copied in drawing order. Tests rely on that order for their indexes: border,
    // track, progress.
    std::vector<DrawOp> out;
    for (const auto& op : v.displayList().ops)
      if (op.kind == DrawOp::Kind::FillPath) out.push_back(op);
    return out;
  }
};

TEST_F(DrawingTest, RingDrawsBorderTrackAndProgressSectorsFromTwelveOClock) {
  auto ring = shown(make<VELKCircleProgressView>(Rect{10, 100, 100, 100}));
  ring->innerRadius = 40;
  ring->borderWidth = 2;
  ring->setProgress(0.25);
  driver.settle();
  auto f = fills(*ring);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].color, Color::rgb(66, 139, 239));  // border, start-up default
  EXPECT_EQ(f[1].color, Color::whiteColor());       // track
  EXPECT_EQ(f[2].color, Color::rgb(66, 139, 239));  // progress
  // The sector is a closed band: the inner arc runs clockwise at 40 and the outer one comes back
  // at 50 - 2 = 48. A quarter turn from -90 degrees ends at 0.
  const auto& inner = f[2].path.elements()[0];
  EXPECT_EQ(inner.radius, 40);
  EXPECT_NEAR(inner.startAngle, -kPi / 2, 1e-12);
  EXPECT_NEAR(inner.endAngle, 0, 1e-12);  // a quarter turn, clockwise
  const auto& outer = f[2].path.elements()[1];
  EXPECT_EQ(outer.radius, 48);
  EXPECT_FALSE(outer.clockwise);
  EXPECT_EQ(f[0].path.elements()[0].radius, 47);  // border band: rB - 1 to R

  // The SVG has the three bands; above 1 the sweep is capped, a done picture replaces them.
  std::string svg = renderScreenSvg();
  // The last two flags of the SVG arc stand for a sweep of less than half a turn, drawn
  // counter-clockwise, which is the returning outer arc.
  EXPECT_NE(svg.find("A 48 48 0 0 0"), std::string::npos);
  ring->setProgress(1.7);
  EXPECT_TRUE(ring->layer().animation("transition"));
  driver.settle();
  // Progress 1.7 counts as 1: -kPi / 2 plus a full turn of 2 * kPi is 3 * kPi / 2.
  EXPECT_NEAR(fills(*ring)[2].path.elements()[0].endAngle, 3 * kPi / 2, 1e-12);
  ring->imageDone = Image::named("settings_restart_clock");
  // The picture is assigned without a setter call, so the redraw is asked for explicitly.
  ring->setNeedsDisplay();
  driver.settle();
  ASSERT_EQ(ring->displayList().size(), 1u);
  EXPECT_EQ(ring->displayList()[0].image.name(), "settings_restart_clock");
  int draws = ring->drawCount();
  ring->setProgress(1.7);
  driver.settle();
  EXPECT_EQ(ring->drawCount(), draws);  // the same value does not redraw

  // Inner radius at the outer edge: no track and no progress.
  auto thin = shown(make<VELKCircleProgressView>(Rect{0, 0, 40, 40}));
  // A view 40 wide has an outer radius of 20, so an inner radius of 30 leaves no band and one fill
  // remains.
  thin->innerRadius = 30;
  thin->setProgress(0.5);
  driver.settle();
  EXPECT_EQ(fills(*thin).size(), 1u);
}

TEST_F(DrawingTest, RingHeadGlowsAtTheProgressPoint) {
  auto ring = shown(make<VELKCircleProgressView>(Rect{0, 0, 100, 100}));
  ring->innerRadius = 40;
  ring->headerLightRadius = 6;
  ring->setProgress(0.5);
  driver.settle();
  // The head is the last op and so lies over the bands. Its centre runs on the middle of the band,
  // (40 + 50) / 2 = 45, and its width is twice the light radius.
  const DrawOp& head = ring->displayList().ops.back();
  EXPECT_EQ(head.kind, DrawOp::Kind::Image);
  EXPECT_EQ(head.image.name(), "home_testspeed_raypoint");
  EXPECT_NEAR(head.rect.midX(), 50, 1e-9);
  EXPECT_NEAR(head.rect.midY(), 50 + 45, 1e-9);  // half a turn: 6 o'clock on the band's middle
  EXPECT_EQ(head.rect.width(), 12);
}

TEST_F(DrawingTest, ArcGrowsInAHundredStepsAndStopsOneStepBeyond) {
  auto arc = shown(make<VELKCircleAngleView>(Rect{0, 0, 100, 100}));
  arc->setLineWidth(4);
  arc->setLineColor(Color::rgb(66, 139, 239));
  arc->setProgress(0.5f);
  driver.advance(0.5);
  // Each step adds 0.5 / 100 = 0.005, and half a second brings about 50 steps. The tolerance
  // allows two steps either way.
  EXPECT_NEAR(arc->currentProgress(), 0.25f, 0.011f);
  driver.advance(0.6);
  EXPECT_FALSE(arc->isTicking());
  // Growth ends with the first value above the target, so the result lies between 0.5 and 0.505.
  EXPECT_GT(arc->currentProgress(), 0.5f);
  EXPECT_LT(arc->currentProgress(), 0.5f + 0.0051f);
  const DrawOp& stroke = arc->displayList()[0];
  EXPECT_EQ(stroke.kind, DrawOp::Kind::StrokePath);
  // The stroke is centred on its path, so the radius is 50 - 4 / 2 = 48 and the line stays within
  // the view.
  EXPECT_EQ(stroke.path.elements()[0].radius, 48);
  // In the picture: from 12 o'clock, clockwise, a little past half way round.
  std::string svg = renderScreenSvg();
  // The arc starts at y 50 - 48 = 2. The first flag is 1 because the sweep is just over half a
  // turn, the second because it runs clockwise.
  EXPECT_NE(svg.find(R"(<path d="M 50 2 A 48 48 0 1 1 )"), std::string::npos) << svg;
  EXPECT_NE(svg.find(R"(stroke="#428bef" stroke-width="4"/>)"), std::string::npos);
  // A lower target stops at the first tick; the arc does not shrink.
  float drawn = arc->currentProgress();
  arc->setProgress(0.2f);
  driver.advance(0.05);
  EXPECT_FALSE(arc->isTicking());
  EXPECT_EQ(arc->currentProgress(), drawn);
}

TEST_F(DrawingTest, BarAndSpinningPicture) {
  auto bar = shown(make<VELKProgressView>(Rect{0, 0, 200, 6}));
  bar->setTrackImage(UIImageColor::imageWithColor(Color::rgb(229, 229, 229), {1, 1}));
  bar->setProgressImage(UIImageColor::imageWithColor(Color::rgb(66, 139, 239), {1, 1}));
  bar->setProgress(1.7f);
  EXPECT_EQ(bar->progress(), 1.0f);
  bar->setProgress(0.25f);
  driver.settle();
  ASSERT_EQ(bar->displayList().size(), 2u);
  // The track is drawn first and the progress over it, 200 * 0.25 = 50 wide.
  EXPECT_EQ(bar->displayList()[1].rect, Rect(0, 0, 50, 6));

  auto spinner = shown(make<VELKCircleView>(Rect{0, 0, 60, 60}));
  spinner->isClockwise = false;
  spinner->rotationDuration = 5;
  spinner->startAnimation();
  const Animation* turn = spinner->circleImageView()->layer().animation("rotation");
  ASSERT_TRUE(turn);
  EXPECT_EQ(std::get<double>(turn->from), 4 * kPi);  // counter-clockwise, two turns a cycle
  EXPECT_EQ(turn->duration, 5);
  EXPECT_TRUE(turn->repeatsForever());
  // Starting again while it turns must not need a second stop: the single stopAnimation below has
  // to leave the layer without animations.
  spinner->startAnimation();
  driver.settle();
  EXPECT_TRUE(spinner->isInAnimating());
  spinner->stopAnimation();
  driver.settle();
  EXPECT_FALSE(spinner->isInAnimating());
  EXPECT_TRUE(spinner->circleImageView()->layer().animationKeys().empty());
}

TEST_F(DrawingTest, HaloStylesAndStopping) {
  auto halo = shown(make<VELKHaloView>(Rect{0, 0, 300, 300}));
  EXPECT_TRUE(halo->haloView()->isHidden());
  EXPECT_EQ(halo->haloView()->center(), (Point{150, 150}));
  halo->startAnimation(1);
  // Each wave has its own layer and a key ending in its index, and wave 1 begins one second in.
  ASSERT_EQ(halo->layers().size(), 3u);
  EXPECT_TRUE(halo->layers()[2]->animation("wave animation2"));
  EXPECT_EQ(halo->layers()[1]->animation("wave animation1")->beginTime, 1);
  halo->startAnimation(3);  // unknown: the waves keep running
  EXPECT_EQ(halo->layers().size(), 3u);
  std::string svg = renderScreenSvg();
  EXPECT_NE(svg.find(R"(class="ShapeLayer")"), std::string::npos);
  halo->startAnimation(2);
  // The count is three again and not six, so changing the style removes the layers of the one
  // before.
  ASSERT_EQ(halo->layers().size(), 3u);
  EXPECT_EQ(halo->layers()[0]->contents.name(), "home_visitor_haloring");
  EXPECT_TRUE(halo->layers()[2]->animation("scale_wave_2"));
  halo->startAnimation(0);
  // Style 0 animates the halo picture itself and needs no wave layers.
  EXPECT_TRUE(halo->layers().empty());
  EXPECT_TRUE(halo->haloView()->layer().animation("halo animation"));
  halo->stopAnimation();
  EXPECT_TRUE(halo->haloView()->layer().animationKeys().empty());
  halo->startAnimation(2);
  halo->stopScaleWaveAnimation();
  EXPECT_EQ(halo->layer().sublayers().size(), 1u);  // only the halo picture's own view is left
}

TEST_F(DrawingTest, RadioWavesStartOneAfterAnotherBehindAMaskOfTheStrength) {
  auto waves = shown(make<VELKRadioWaveView>(Rect{0, 0, 320, 200}));
  waves->startAnimation(3, 60, 3);
  ASSERT_EQ(waves->imageViews().size(), 3u);
  // The picture is centred in the view with radius 60: 160 - 60 = 100 and 100 - 60 = 40, with
  // sides of 120.
  EXPECT_EQ(waves->imageViews()[0]->frame(), Rect(100, 40, 120, 120));
  EXPECT_FALSE(waves->imageViews()[0]->isHidden());
  EXPECT_TRUE(waves->imageViews()[1]->isHidden());
  EXPECT_EQ(waves->layer().mask(), waves->maskView()->layerPtr());
  // Three waves share a cycle of 3 seconds, so the next one appears after each second.
  driver.advance(1.0);
  EXPECT_FALSE(waves->imageViews()[1]->isHidden());
  EXPECT_TRUE(waves->imageViews()[1]->layer().animation("wav1"));
  driver.advance(1.0);
  EXPECT_EQ(waves->currentIndex(), 2);

  waves->setCurrentWavsShow(2);  // n - 1: the mask opens to the larger side
  // The mask is a square on the view's centre with the larger side, 320, so its top is 100 - 160 =
  // -60.
  EXPECT_EQ(waves->maskView()->frame(), Rect(0, -60, 320, 320));
  waves->setCurrentWavsShow(0);  // one step beyond the wave picture
  // One of three equal steps from the picture's 120 to the full 320: 120 + 200 / 3 = 186.67.
  EXPECT_NEAR(waves->maskView()->frame().width(), 120 + (320 - 120) / 3.0, 1e-9);
  std::string svg = renderScreenSvg();
  EXPECT_NE(svg.find(R"(<mask id="m1")"), std::string::npos);

  // A second start stops the first and starts again 0.3 s later.
  waves->startAnimation(2, 40, 2);
  EXPECT_FALSE(waves->isAnimating());
  EXPECT_TRUE(waves->imageViews().empty());
  driver.advance(0.3);
  EXPECT_TRUE(waves->isAnimating());
  EXPECT_EQ(waves->imageViews().size(), 2u);

  auto none = shown(make<VELKRadioWaveView>(Rect{0, 0, 100, 100}));
  none->startAnimation(0, 30, 3);
  EXPECT_TRUE(none->imageViews().empty());
  EXPECT_TRUE(none->layer().mask());
  none->setCurrentWavsShow(1);  // no waves: the mask is left alone
}

TEST_F(DrawingTest, LineRecordsPackPointsAndTheViewStrokesEachRecord) {
  Point four[] = {{110, 25}, {110, 45}, {210, 25}, {210, 45}};
  auto info = KZDrawLinesInfo::createWithPoints(four, 4);
  EXPECT_EQ(info->getLinesCount(), 4);
  // The count is in points, and each point packs two coordinates of 8 bytes: 4 * 16 = 64.
  EXPECT_EQ(info->getLinesData()->size(), 64u);
  auto pair = std::make_shared<KZDrawLinesInfo>();
  // A null array adds nothing despite its count of 2, as the description shows just the line added
  // next.
  pair->addPoints(nullptr, 2);
  pair->addLine({1, 2}, {3, 4});
  EXPECT_EQ(pair->debugDescription(), "2, {[1.0,2.0][3.0,4.0]}");
  auto before = pair->getLinesData();
  pair->addLine({5, 6}, {7, 8});
  EXPECT_EQ(before->size(), 32u);  // the old data is left as it was
  pair->clearLines();
  EXPECT_EQ(pair->getLinesCount(), 0);
  EXPECT_FALSE(pair->getLinesData());

  auto second = KZDrawLinesInfo::createWithPoints(four, 2);
  second->color = Color::rgb(66, 139, 239);
  second->width = 2;
  auto view = shown(make<VELKDrawLinesView>(Rect{0, 100, 320, 70}));
  auto list = std::make_shared<const KZDrawLinesList>(KZDrawLinesList{info, second});
  view->setDataList(list);
  driver.settle();
  int draws = view->drawCount();
  // Handing over the same list again must not cause a redraw.
  view->setDataList(list);
  driver.settle();
  EXPECT_EQ(view->drawCount(), draws);
  ASSERT_EQ(view->displayList().size(), 2u);
  EXPECT_EQ(view->displayList()[0].points.size(), 4u);
  EXPECT_EQ(view->displayList()[1].lineWidth, 2);
  std::string svg = renderScreenSvg();
  // The view starts at y 100, so 25 becomes 125. The points are taken in pairs, each its own
  // segment, and this record sets neither colour nor width, so it is drawn white and 0.5 wide.
  EXPECT_NE(svg.find(R"(<path d="M 110 125 L 110 145 M 210 125 L 210 145" fill="none" stroke="#ffffff" stroke-width="0.5"/>)"),
            std::string::npos)
      << svg;
}

}  // namespace
