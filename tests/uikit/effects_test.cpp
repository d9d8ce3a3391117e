/*
 * Checks the kit's visual helpers: gradients, fades, a masked light sweep, blurring, snapshots and
 * spaced label text. The tests build views by hand, call a helper and read back the layer,
 * animation or image it left. Animations run on the fixture's driver, which moves a clock by the
 * given seconds, so a completion count can be read just before and just after the end. The blur is
 * awaited through loop() instead, because it lands later than the display that asks for it.
 */
#include <gtest/gtest.h>

#include "uikit/effects.h"
#include "uikit/image_utils.h"
#include "uikit_fixture.h"

using namespace velk::ui;
using velk::uikit::test::UIKitTest;

namespace {

class EffectsTest : public UIKitTest {};

TEST_F(EffectsTest, GradientDirectionFollowsTheViewShape) {
  struct Case {
    Rect frame;
    bool vertical;
    Point end;
  };
  // With the flag off the end point is 0.5 along the longer side, and the other coordinate shrinks
  // with the shape: 200 x 100 gives y = 0.5 * 100 / 200 = 0.25. The zero-width frame has no usable
  // ratio and must still give (0.5, 0.5).
  const Case cases[] = {
      {{0, 0, 0, 50}, false, {0.5, 0.5}},   {{0, 0, 100, 100}, false, {0.5, 0.5}},
      {{0, 0, 200, 100}, false, {0.5, 0.25}}, {{0, 0, 100, 200}, false, {0.25, 0.5}},
      {{0, 0, 200, 100}, true, {0.5, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(describe(c.frame));
    auto g = std::make_shared<VELKGradientView>(c.frame);
    EXPECT_EQ(g->colorTopLeft(), Color::clear());
    g->setTopToBottom(c.vertical);
    g->changeTopLeftColor(Color::red(), Color::blue(), false);
    EXPECT_EQ(g->gradientLayer().endPoint, c.end);
    EXPECT_EQ(g->gradientLayer().startPoint, c.vertical ? (Point{0.5, 0}) : (Point{0, 0}));
    EXPECT_EQ(g->gradientLayer().colors, (std::vector<Color>{Color::red(), Color::blue()}));
  }
}

TEST_F(EffectsTest, AnimatedGradientChangeEndsAfterOneSecond) {
  auto g = std::make_shared<VELKGradientView>(Rect{0, 0, 100, 100});
  g->changeTopLeftColor(Color::red(), Color::blue(), false);
  int done = 0;
  // The new top-left colour is readable at once, while the callback waits: 0.9 seconds leave the
  // count at 0, and 0.9 + 0.2 = 1.1 seconds pass the end.
  g->changeTopLeftColor(Color::whiteColor(), Color::black(), true, [&done] { ++done; });
  ASSERT_TRUE(g->gradientLayer().animation("animateColors"));
  EXPECT_EQ(g->colorTopLeft(), Color::whiteColor());
  driver.advance(0.9);
  EXPECT_EQ(done, 0);
  driver.advance(0.2);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(g->gradientLayer().colors, (std::vector<Color>{Color::whiteColor(), Color::black()}));
}

TEST_F(EffectsTest, FadingChangesOnlyTheAlpha) {
  auto v = std::make_shared<VELKGradualChangeView>(Rect{0, 0, 50, 50});
  int done = 0;
  v->setHiddenGradualChange(true, [&done] { ++done; });
  EXPECT_TRUE(v->isHidden());
  // Through View& the same name gives the base's answer, so the fading view's isHidden hides the
  // base one instead of overriding it. Code that holds a plain View& sees a faded-out view as not
  // hidden.
  EXPECT_FALSE(static_cast<View&>(*v).isHidden());
  EXPECT_EQ(v->alpha(), 0);
  driver.advance(0.3);
  EXPECT_EQ(done, 1);
  v->setHiddenGradualChange(false);
  EXPECT_FALSE(v->isHidden());
  EXPECT_EQ(v->alpha(), 1);
}

TEST_F(EffectsTest, LightSweepKeepsOneLayerAndFitsItsMask) {
  auto v = make<View>(Rect{0, 0, 100, 100});
  ImageAssets::add("lights_shape_test", {10, 20});
  UIViewLights::animateLights(*v, Image::named("lights_shape_test"));
  // The repeated call must not stack a second layer; the count by name below would then be 2.
  UIViewLights::animateLights(*v, Image::named("lights_shape_test"));
  int named = 0;
  for (auto& l : v->layer().sublayers()) named += l->name == "lightsLayer";
  EXPECT_EQ(named, 1);
  auto lights = UIViewLights::lightsLayer(*v);
  ASSERT_TRUE(lights && lights->mask());
  // The 10 x 20 picture is scaled by min(100 / 10, 100 / 20) = 5 to 50 x 100, then centred: x =
  // (100 - 50) / 2 = 25.
  EXPECT_EQ(lights->mask()->frame, Rect(25, 0, 50, 100));
  auto gradient = lights->sublayers().at(0);
  const Animation* sweep = gradient->animation("lights");
  ASSERT_TRUE(sweep);
  EXPECT_TRUE(sweep->repeatsForever());
  EXPECT_EQ(sweep->duration, 4);
  EXPECT_EQ(std::get<Point>(sweep->values[0]), (Point{-300, 50}));
  UIViewLights::stopLightsAnimation(*v);
  EXPECT_FALSE(UIViewLights::lightsLayer(*v));
}

TEST_F(EffectsTest, BlurShowsTheSharpPictureUntilTheBlurComesBack) {
  auto lonely = std::make_shared<BlurView>(Rect{0, 0, 100, 100});
  lonely->displayIfNeeded();
  EXPECT_FALSE(lonely->snapshot());
  EXPECT_EQ(lonely->blursInFlight(), 0);

  auto parent = make<View>(Rect{0, 0, 320, 200});
  parent->setBackgroundColor(Color::rgb(46, 107, 190));
  auto blur = std::make_shared<BlurView>(Rect{0, 0, 320, 200});
  blur->setParentView(parent);
  // This display takes the snapshot and sets the blur going, so right after it there is a sharp
  // picture and no blurred one.
  blur->displayIfNeeded();
  EXPECT_EQ(blur->snapshot().kind(), Image::Kind::Snapshot);
  EXPECT_FALSE(blur->blur());
  ASSERT_TRUE(loop().runUntil([&] { return blur->blursInFlight() == 0; }, 5));
  EXPECT_EQ(blur->blur().kind(), Image::Kind::Blurred);
  blur->displayIfNeeded();
  EXPECT_EQ(blur->displayList().ops.back().image.kind(), Image::Kind::Blurred);
  // Asking for a redraw drops both pictures at once, before the next display, so a stale blur
  // can't be shown.
  blur->setNeedsDisplay();
  EXPECT_FALSE(blur->blur());
  EXPECT_FALSE(blur->snapshot());
}

TEST_F(EffectsTest, ColourPicturesSnapshotsAndSpacedLabels) {
  auto one = UIImageUtil::imageWithColor(Color::rgb(1, 2, 3));
  EXPECT_EQ(one.size(), (Size{1, 1}));
  EXPECT_EQ(UIImageColor::imageWithColor(Color::red(), {3, 0.5}).size(), (Size{3, 0.5}));

  auto flat = make<View>(Rect{0, 0, 100, 0});
  EXPECT_FALSE(UIImageSnapshot::imageFromView(*flat));
  auto hidden = make<View>(Rect{0, 0, 100, 40});
  // A hidden view can still be pictured, and its hidden flag must be the same afterwards.
  hidden->setHidden(true);
  auto shot = UIImageSnapshot::imageFromView(*hidden);
  ASSERT_TRUE(shot);
  EXPECT_TRUE(hidden->isHidden());
  EXPECT_TRUE(shot->opaque());
  EXPECT_EQ(shot->size(), (Size{100, 40}));
  EXPECT_FALSE(UIImageSnapshot::currentImageContext());
  // Passing the view's own size gives the same image name as passing none; another size must give
  // another name.
  auto same = UIImageSnapshot::imageFromView(*hidden, {100, 40});
  EXPECT_EQ(same->name(), shot->name());
  auto half = UIImageSnapshot::imageFromView(*hidden, {50, 20});
  EXPECT_EQ(half->size(), (Size{50, 20}));
  EXPECT_NE(half->name(), shot->name());

  auto label = make<Label>();
  label->setText("before");
  UILabelAttributeStr::setCustmoizedText(*label, "", 6);
  EXPECT_EQ(label->text(), "before");
  UILabelAttributeStr::setCustmoizedText(*label, "two\nlines", 6);
  ASSERT_TRUE(label->attributedText());
  auto a = label->attributedText()->attributesAt(0);
  EXPECT_EQ(a.lineSpacing, 6);
  EXPECT_EQ(a.alignment, TextAlignment::Center);
  EXPECT_EQ(a.font, label->font());
}

}  // namespace
