/*
 * Checks the view layer's animations on the virtual clock. A change inside an animation block
 * reaches the view at once; what runs over time is a record in its layer, which ends in a
 * completion call. The tests move the clock to just before an end and then onto it, and compare
 * the layer's records with the done log that record() fills.
 */
#include <gtest/gtest.h>

#include "view_fixture.h"

namespace velk::ui::test {
namespace {

class AnimationTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    view = make<View>(Rect{0, 0, 100, 100});
    window->addSubview(view);
  }
  std::shared_ptr<View> view;
  std::vector<std::string> done;
  // The name is captured by value because the completion runs after this call has returned. The
  // log entry carries the finished flag, as in "slide:yes" or "fade:no".
  std::function<void(bool)> record(const std::string& name) {
    return [this, name](bool finished) { done.push_back(name + (finished ? ":yes" : ":no")); };
  }
};

TEST_F(AnimationTest, EndValuesAtOnceAndCompletionAtTheEndOnTheVirtualClock) {
  View::animate(0.35, [&] {
    view->setFrame({0, 200, 100, 100});
    view->setAlpha(0.5);
    view->setFrame({0, 300, 100, 100});  // a second change only moves the end value
  }, record("slide"));
  EXPECT_EQ(view->frame(), (Rect{0, 300, 100, 100}));
  EXPECT_EQ(view->alpha(), 0.5);
  const Animation* pos = view->layer().animation("position");
  ASSERT_NE(pos, nullptr);
  // Positions are centres: the frame at y 0 has its centre at 50, and the one at y 300 has it at
  // 350. The step through y 200 leaves no trace, and the unchanged size adds no record of its own.
  EXPECT_EQ(describe(pos->from), "(50,50)");
  EXPECT_EQ(describe(pos->to), "(50,350)");
  EXPECT_EQ(view->layer().animationKeys(), (std::vector<std::string>{"position", "opacity"}));
  driver.advance(0.34);
  EXPECT_TRUE(done.empty());
  driver.advance(0.01);
  EXPECT_EQ(done, (std::vector<std::string>{"slide:yes"}));
  EXPECT_TRUE(view->layer().animationKeys().empty());  // removed on completion
}

TEST_F(AnimationTest, CompletionSaysNotFinishedWhenRemovedOrSuperseded) {
  View::animate(1, [&] { view->setAlpha(0); }, record("fade"));
  // Taking the view out of its parent ends the animation early, but the completion is delivered
  // only when the driver settles.
  view->removeFromSuperview();
  driver.settle();
  EXPECT_EQ(done, (std::vector<std::string>{"fade:no"}));
  driver.advance(2);
  EXPECT_EQ(done.size(), 1u);  // never a second time

  window->addSubview(view);
  View::animate(1, [&] { view->setCenter({10, 10}); }, record("first"));
  // Both blocks animate the same property, so the second takes over the record and the first is
  // reported as not finished.
  View::animate(1, [&] { view->setCenter({20, 20}); }, record("second"));
  driver.advance(1);
  EXPECT_EQ(done, (std::vector<std::string>{"fade:no", "first:no", "second:yes"}));

  View::animate(1, [&] { view->setAlpha(1); }, record("third"));
  view->layer().removeAllAnimations();
  driver.settle();
  EXPECT_EQ(done.back(), "third:no");
}

TEST_F(AnimationTest, DelaysEmptyBlocksAndRepeatingAnimations) {
  View::animate(0.3, [&] { view->setAlpha(0.2); }, record("delayed"), 0.5);
  // The delay counts towards the end: 0.5 + 0.3 = 0.8 s, so nothing is logged at 0.79.
  driver.advance(0.79);
  EXPECT_TRUE(done.empty());
  driver.advance(0.01);
  EXPECT_EQ(done, (std::vector<std::string>{"delayed:yes"}));

  View::animate(0.3, [] {}, record("nothing"));  // no change: the completion comes on the next turn
  EXPECT_EQ(done.size(), 1u);
  driver.settle();
  EXPECT_EQ(done.back(), "nothing:yes");

  View::animate(0.3, [&] { view->setAlpha(0.1); }, record("forever"), 0, AnimationRepeat);
  // A repeating animation does not reach an end by itself, so the last log entry is still the one
  // before it.
  driver.advance(100);
  EXPECT_EQ(done.back(), "nothing:yes");
  EXPECT_TRUE(view->layer().animation("opacity")->running);
}

TEST_F(AnimationTest, LayerAnimationsByKeyAndTransactions) {
  auto layer = std::make_shared<Layer>();
  view->layer().addSublayer(layer);
  std::vector<std::string> stops;
  Animation spin = Animation::basic("transform.rotation.z", 0.0, 4 * 3.14159, 3);
  spin.repeatCount = Animation::kForever;
  spin.onStop = [&](const Animation& a, bool f) { stops.push_back(a.keyPath + (f ? ":yes" : ":no")); };
  // The key given here, not the key path, is what the layer finds and removes the animation by;
  // onStop reports the key path.
  layer->addAnimation(spin, "rotation");
  Animation keep = Animation::basic("colors", 0.0, 1.0, 1);
  keep.removedOnCompletion = false;
  keep.fillMode = "forwards";
  int committed = 0;
  // The transaction completes when the animation added inside it ends, after 1 s. That record
  // stays with running false, so it is the endless rotation alone that keeps
  // hasRunningAnimations() true until it is removed.
  Transaction::run(1.0, [&] { layer->addAnimation(keep, "animateColors"); }, [&] { ++committed; });
  driver.advance(1);
  EXPECT_EQ(committed, 1);
  ASSERT_NE(layer->animation("animateColors"), nullptr);  // kept after it ended
  EXPECT_FALSE(layer->animation("animateColors")->running);
  EXPECT_TRUE(layer->hasRunningAnimations());
  layer->removeAnimation("rotation");
  driver.settle();
  EXPECT_EQ(stops, (std::vector<std::string>{"transform.rotation.z:no"}));
  EXPECT_FALSE(layer->hasRunningAnimations());
  // A transaction that adds nothing completes on the next turn.
  Transaction::run(1.0, [] {}, [&] { ++committed; });
  driver.settle();
  EXPECT_EQ(committed, 2);
}

TEST_F(AnimationTest, TransitionsRecordOneAnimationAndChangeAtOnce) {
  // Whatever the block changes, the layer gets a single record under the key "transition".
  View::transition(view, 0.25, TransitionCrossDissolve, [&] { view->setBackgroundColor(Color::red()); },
                   record("dissolve"));
  EXPECT_EQ(view->backgroundColor(), Color::red());
  EXPECT_EQ(view->layer().animationKeys(), (std::vector<std::string>{"transition"}));
  EXPECT_EQ(view->layer().animation("transition")->transitionType, "crossDissolve");
  driver.advance(0.25);
  EXPECT_EQ(done, (std::vector<std::string>{"dissolve:yes"}));
}

}  // namespace
}  // namespace velk::ui::test
