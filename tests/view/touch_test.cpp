#include <gtest/gtest.h>

#include "view_fixture.h"

namespace velk::ui::test {
namespace {

class TouchTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    root = std::make_shared<ViewController>();
    window->setRootViewController(root);
  }
  std::shared_ptr<View> content() { return root->view(); }
  std::shared_ptr<ViewController> root;
};

TEST_F(TouchTest, HitTestingPrefersLaterSiblingsAndSkipsWhatCannotTakeTouches) {
  auto under = make<View>(Rect{0, 0, 100, 100});
  auto over = make<View>(Rect{50, 50, 100, 100});
  auto inner = make<View>(Rect{10, 10, 20, 20});  // at (60, 60) in the window
  content()->addSubview(under);
  content()->addSubview(over);
  over->addSubview(inner);
  EXPECT_EQ(window->hitTest({70, 70}), inner);
  EXPECT_EQ(window->hitTest({55, 55}), over);
  EXPECT_EQ(window->hitTest({20, 20}), under);

  struct Case {
    const char* what;
    std::function<void()> change, undo;
  };
  std::vector<Case> cases = {
      {"hidden", [&] { over->setHidden(true); }, [&] { over->setHidden(false); }},
      {"alpha below 0.01", [&] { over->setAlpha(0.005); }, [&] { over->setAlpha(1); }},
      {"no interaction", [&] { over->setUserInteractionEnabled(false); }, [&] { over->setUserInteractionEnabled(true); }},
  };
  for (auto& c : cases) {
    c.change();
    EXPECT_EQ(window->hitTest({70, 70}), under) << c.what;
    EXPECT_EQ(window->hitTest({120, 120}), content()) << c.what;
    c.undo();
  }
  // A subview sticking out of its parent is not hit outside the parent's bounds.
  auto outside = make<View>(Rect{15, 15, 50, 50});  // (75, 75) to (125, 125) in the window
  inner->addSubview(outside);
  EXPECT_EQ(window->hitTest({78, 78}), outside);  // inside inner's bounds
  EXPECT_EQ(window->hitTest({100, 100}), over);   // outside inner: not its sticking-out child
  // Bringing the lower view to the front puts it on top.
  content()->bringSubviewToFront(under);
  EXPECT_EQ(window->hitTest({70, 70}), under);
  EXPECT_EQ(content()->layer().sublayers().back(), under->layerPtr());
}

struct Receiver {
  int taps = 0;
  void tapped() { ++taps; }
};

TEST_F(TouchTest, TapRunsTargetActionsOfTheDeepestControlAndSkipsGoneTargets) {
  auto button = make<Button>(Rect{10, 10, 100, 40});
  button->setTitle("OK");
  content()->addSubview(button);
  std::vector<std::string> events;
  button->addTarget(nullptr, [&](Control& c) { events.push_back(c.isHighlighted() ? "down+hl" : "down"); }, TouchDown);
  button->addTarget(nullptr, [&](Control& c) { events.push_back(c.isHighlighted() ? "up+hl" : "up"); }, TouchUpInside);
  auto receiver = std::make_shared<Receiver>();
  button->addTarget(receiver, &Receiver::tapped, TouchUpInside);

  // The label inside the button does not take touches; the button does.
  EXPECT_TRUE(driver.tap(button->titleLabel()));
  EXPECT_EQ(events, (std::vector<std::string>{"down+hl", "up"}));
  EXPECT_EQ(receiver->taps, 1);
  EXPECT_TRUE(driver.pressButton("OK"));
  EXPECT_EQ(receiver->taps, 2);

  // A gone receiver is not called; a removed target is not either.
  receiver.reset();
  EXPECT_TRUE(driver.tap(button));
  button->removeTarget(nullptr, TouchUpInside);
  events.clear();
  driver.tap(button);
  EXPECT_EQ(events, (std::vector<std::string>{"down+hl"}));

  // A disabled control takes the touch and does nothing.
  button->setEnabled(false);
  events.clear();
  EXPECT_TRUE(driver.tap(button));
  EXPECT_TRUE(events.empty());

  // Sliding off ends outside.
  button->setEnabled(true);
  int outside = 0;
  button->addTarget(nullptr, [&](Control&) { ++outside; }, TouchUpOutside);
  EXPECT_TRUE(driver.pressAndSlideOff(button));
  EXPECT_EQ(outside, 1);
  EXPECT_FALSE(button->isHighlighted());
}

TEST_F(TouchTest, ButtonShowsPerStateContentWithNormalAsFallback) {
  auto button = make<Button>(Rect{0, 0, 80, 30});
  button->setTitle("Normal");
  button->setTitle("Pressed", StateHighlighted);
  button->setImage(Image::named("btn_close"));
  button->setTitleColor(Color::rgb(1, 2, 3), StateDisabled);
  EXPECT_EQ(button->currentTitle(), "Normal");
  button->setHighlighted(true);
  EXPECT_EQ(button->currentTitle(), "Pressed");
  EXPECT_EQ(button->titleLabel()->text(), "Pressed");
  button->setHighlighted(false);
  button->setSelected(true);
  EXPECT_EQ(button->currentTitle(), "Normal");
  button->setEnabled(false);
  EXPECT_EQ(button->currentTitleColor(), Color::whiteColor());  // selected|disabled has no entry of its own
  button->setSelected(false);
  EXPECT_EQ(button->currentTitleColor(), Color::rgb(1, 2, 3));
  EXPECT_EQ(button->currentImage().name(), "btn_close");
  EXPECT_EQ(button->imageView()->image().size(), (Size{18, 18}));
}

TEST_F(TouchTest, SwitchSegmentsSliderAndPageControlReactToTaps) {
  auto sw = make<Switch>(Rect{0, 0, 200, 200});
  EXPECT_EQ(sw->size(), (Size{51, 31}));
  auto seg = make<SegmentedControl>(std::vector<std::string>{"2.4G", "5G"});
  seg->setFrame({0, 100, 200, 30});
  auto slider = make<Slider>(Rect{0, 200, 100, 30});
  auto pages = make<PageControl>(Rect{0, 300, 100, 37});
  pages->setNumberOfPages(3);
  for (auto v : std::vector<std::shared_ptr<View>>{sw, seg, slider, pages}) content()->addSubview(v);
  int changes = 0;
  for (auto c : std::vector<std::shared_ptr<Control>>{sw, seg, slider, pages})
    c->addTarget(nullptr, [&](Control&) { ++changes; }, ValueChanged);

  driver.tap(sw);
  EXPECT_TRUE(sw->isOn());
  sw->setOn(false);  // programs change the value without an event
  EXPECT_EQ(changes, 1);

  EXPECT_TRUE(driver.tapAt({150, 115}));
  EXPECT_EQ(seg->selectedSegmentIndex(), 1);
  EXPECT_TRUE(driver.tapAt({160, 115}));  // the same segment again: no change
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(driver.pressButton("2.4G"));
  EXPECT_EQ(seg->selectedSegmentIndex(), 0);

  driver.tapAt({75, 215});
  EXPECT_DOUBLE_EQ(slider->value(), 0.75);

  driver.tapAt({90, 310});
  driver.tapAt({90, 310});
  driver.tapAt({90, 310});  // already on the last page
  EXPECT_EQ(pages->currentPage(), 2);
  EXPECT_EQ(changes, 6);
}

TEST_F(TouchTest, TapHandlersBackdropsAndViewsThatTakeNoTouch) {
  auto backdrop = make<View>(content()->bounds());
  int backdropTaps = 0;
  backdrop->addTapHandler([&](View&) { ++backdropTaps; });
  auto panel = make<View>(Rect{40, 80, 240, 400});
  content()->addSubview(backdrop);
  content()->addSubview(panel);
  // The panel takes no touch of its own, so the tap goes up its chain and is lost;
  // the backdrop lies under the panel, not above it.
  EXPECT_FALSE(driver.tap(panel));
  EXPECT_EQ(backdropTaps, 0);
  EXPECT_TRUE(driver.tapBackdrop(panel));
  EXPECT_EQ(backdropTaps, 1);
  // A view off screen cannot be tapped.
  panel->setHidden(true);
  EXPECT_FALSE(driver.tap(panel));
}

TEST_F(TouchTest, ConvertingCoordinatesFollowsFramesAndBoundsOrigins) {
  auto scroll = make<ScrollView>(Rect{0, 100, 320, 200});
  scroll->setContentSize({320, 1000});
  auto row = make<View>(Rect{0, 300, 320, 44});
  scroll->addSubview(row);
  content()->addSubview(scroll);
  scroll->setContentOffset({0, 250});
  EXPECT_EQ(row->frameInWindow(), (Rect{0, 150, 320, 44}));
  EXPECT_EQ(row->convertPointFrom({10, 160}, nullptr), (Point{10, 10}));
  EXPECT_EQ(window->hitTest({10, 160}), row);
  // Content scrolled out of the clipping scroll view cannot be tapped.
  scroll->setContentOffset({0, 0});
  EXPECT_FALSE(driver.tap(row));
}

}  // namespace
}  // namespace velk::ui::test
