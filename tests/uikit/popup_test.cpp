/*
 * Drives PopupPresenter through presenting, refusing, backdrop taps and dismissal on a host screen
 * inside a navigation stack. The presenter keeps one pop-up per host; the number passed when
 * presenting or dismissing picks the animation. A dismissal frees the host at once, but the
 * dismissal block and the last appearance call come only when the animation has ended. Tests
 * therefore read animations right after a call and then advance the driver's clock. Positions are
 * for a 320 x 568 screen and refer to the centre of the view, not its corner.
 */
#include <gtest/gtest.h>

#include "uikit/popup_presenter.h"
#include "uikit_fixture.h"

using namespace velk::ui;
using velk::uikit::PopupPresenter;
using velk::uikit::test::SampleScreen;
using velk::uikit::test::UIKitTest;

namespace {

// A 200 x 100 pop-up that counts its appearance calls.
class CountingPopup : public ViewController {
 public:
  std::string className() const override { return "CountingPopup"; }
  void loadView() override { setView(make<View>(Rect{0, 0, 200, 100})); }
  void viewWillAppear(bool) override { ++willAppear; }
  void viewDidAppear(bool) override { ++didAppear; }
  void viewWillDisappear(bool) override { ++willDisappear; }
  void viewDidDisappear(bool) override { ++didDisappear; }
  // In one showing each counter should reach exactly 1; the two did counters lag behind the will
  // counters by the length of the animation.
  int willAppear = 0, didAppear = 0, willDisappear = 0, didDisappear = 0;
};

class PopupTest : public UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    screen = std::make_shared<SampleScreen>();
    showRoot(screen);
  }
  // Gives null when no slide is on the layer, so read it straight after presenting or dismissing,
  // before the clock runs past the end.
  const Animation* positionAnimation(const std::shared_ptr<ViewController>& popup) {
    return popup->view()->layer().animation("position");
  }
  std::shared_ptr<SampleScreen> screen;
};

TEST_F(PopupTest, OnePopupAtATimeSlidesInAndItsBlockRunsOnceWhenClosed) {
  auto first = std::make_shared<CountingPopup>();
  auto second = std::make_shared<CountingPopup>();
  int firstDismissed = 0, secondDismissed = 0;
  PopupPresenter::setRemoveBackgroundEvent(*screen, true);
  PopupPresenter::presentPopupViewController(*screen, first, 1, true, [&] { ++firstDismissed; });

  // It slides up from below the host into the centre, over the navigation stack.
  ASSERT_TRUE(PopupPresenter::hasPopup(*screen));
  EXPECT_TRUE(first->view()->isDescendantOf(nav->view().get()));
  // The frame already holds the resting place, (320 - 200) / 2 = 60 and (568 - 100) / 2 = 234,
  // while the animation alone shows the view on its way there.
  EXPECT_EQ(first->view()->frame(), Rect(60, 234, 200, 100));
  const Animation* in = positionAnimation(first);
  ASSERT_TRUE(in);
  // Half the height of 100 is added to the screen height, so the slide starts with the view's top
  // edge exactly on the bottom of the screen.
  EXPECT_EQ(std::get<Point>(in->from), (Point{160, 568 + 50}));
  EXPECT_EQ(in->duration, PopupPresenter::kAnimationDuration);
  EXPECT_EQ(first->willAppear, 1);
  EXPECT_EQ(first->didAppear, 0);
  driver.advance(0.35);
  EXPECT_EQ(first->didAppear, 1);
  EXPECT_EQ(PopupPresenter::backdropView(*screen)->alpha(), 1);

  // While it shows: the status bar is hidden and swipe-back is off.
  EXPECT_TRUE(Application::shared().isStatusBarHidden());
  EXPECT_FALSE(nav->interactivePopGestureEnabled());
  EXPECT_FALSE(driver.swipeBack());

  // A second pop-up is refused silently.
  PopupPresenter::presentPopupViewController(*screen, second, 1, true, [&] { ++secondDismissed; });
  EXPECT_EQ(PopupPresenter::popupViewController(*screen), first);
  // The refusal comes before the view is touched, so the second controller is never loaded.
  EXPECT_FALSE(second->isViewLoaded());

  PopupPresenter::dismissPopupViewController(*screen, 4);
  // The host is free although the view is still sliding, so hasPopup cannot be used to tell that
  // the pop-up has left the screen.
  EXPECT_FALSE(PopupPresenter::hasPopup(*screen));
  EXPECT_EQ(first->willDisappear, 1);
  EXPECT_EQ(firstDismissed, 0);  // only once it has gone
  EXPECT_EQ(std::get<Point>(positionAnimation(first)->to), (Point{160, 568 + 50}));
  driver.advance(0.35);
  EXPECT_EQ(firstDismissed, 1);
  EXPECT_EQ(first->didDisappear, 1);
  EXPECT_FALSE(first->view()->superview());
  EXPECT_TRUE(nav->interactivePopGestureEnabled());
  EXPECT_FALSE(Application::shared().isStatusBarHidden());

  // A dismissal with nothing shown changes nothing and runs no block again.
  PopupPresenter::dismissPopupViewController(*screen, 4);
  driver.advance(1);
  EXPECT_EQ(firstDismissed, 1);
  EXPECT_EQ(secondDismissed, 0);
}

TEST_F(PopupTest, SwipeBackReturnsToItsFormerValue) {
  // Switched off beforehand, since a presenter that simply turned the gesture on after a dismissal
  // would pass with the default value.
  nav->setInteractivePopGestureEnabled(false);
  PopupPresenter::presentPopupViewController(*screen, std::make_shared<CountingPopup>(), -1);
  // Type -1 dims with a half transparent backdrop, where type 1 ends at an alpha of 1.
  EXPECT_EQ(PopupPresenter::backdropView(*screen)->alpha(), 0.5);
  PopupPresenter::dismissPopupViewController(*screen, -1);
  EXPECT_FALSE(nav->interactivePopGestureEnabled());
}

TEST_F(PopupTest, BackdropTapsCloseByTheWayThePopupCame) {
  struct Case {
    int presentType;
    bool ignoreTaps;
    bool closes;
    const char* leavesBy;  // "position" for a slide, "opacity" for a fade
    // The centre the pop-up ends on: -50 puts a view 100 high just above the top edge, and x = 220
    // is the centre of a 200 wide sheet at the right edge.
    Point slideTo;
  };
  const Case cases[] = {
      {1, true, false, "", {}},
      {1, false, true, "position", {160, -50}},
      {0, false, true, "opacity", {}},
      {-1, false, true, "opacity", {}},
      {9, false, true, "position", {220, 568 + 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.presentType);
    auto popup = std::make_shared<CountingPopup>();
    int dismissed = 0;
    // Set in every round because all rounds share one host, which would otherwise keep the value
    // of the round before.
    PopupPresenter::setRemoveBackgroundEvent(*screen, c.ignoreTaps);
    PopupPresenter::presentPopupViewController(*screen, popup, c.presentType, true, [&] { ++dismissed; });
    driver.advance(0.35);
    EXPECT_TRUE(driver.tapBackdrop(popup->view()));
    // The tap counts as delivered even when taps are ignored; only the pop-up's fate differs.
    EXPECT_EQ(PopupPresenter::hasPopup(*screen), !c.closes);
    if (c.closes) {
      const Animation* out = popup->view()->layer().animation(c.leavesBy);
      ASSERT_TRUE(out);
      // The end value is a variant that holds a Point for a slide and a double for a fade; asking
      // for the wrong one throws.
      if (std::string(c.leavesBy) == "position") {
        EXPECT_EQ(std::get<Point>(out->to), c.slideTo);
      } else {
        EXPECT_EQ(std::get<double>(out->to), 0.0);
      }
    }
    driver.advance(0.35);
    EXPECT_EQ(dismissed, c.closes ? 1 : 0);
    // Clears the pop-up that the ignoring case leaves up, as the next round's pop-up would
    // otherwise be refused. After the other cases nothing is shown and the call does nothing.
    PopupPresenter::dismissPopupViewController(*screen, -1);
  }
}

TEST_F(PopupTest, BottomSheetRestsOnTheBottomEdge) {
  auto sheet = std::make_shared<CountingPopup>();
  PopupPresenter::presentPopupViewController(*screen, sheet, 9, false, {}, false);
  // Type 9 rests in the bottom right corner: 320 - 200 = 120 and 568 - 100 = 468.
  EXPECT_EQ(sheet->view()->frame(), Rect(120, 468, 200, 100));
  // The false after the type leaves the status bar alone for the whole showing.
  EXPECT_FALSE(Application::shared().isStatusBarHidden());
}

TEST_F(PopupTest, StatusBarComesBackOnceInPlaceWhenAsked) {
  // The last argument asks for the status bar back after the slide in, so it is hidden only while
  // the pop-up moves.
  PopupPresenter::presentPopupViewController(*screen, std::make_shared<CountingPopup>(), 1, true, {}, true);
  EXPECT_TRUE(Application::shared().isStatusBarHidden());
  driver.advance(0.35);
  EXPECT_FALSE(Application::shared().isStatusBarHidden());
  EXPECT_TRUE(PopupPresenter::hasPopup(*screen));
}

}  // namespace

namespace {

// A plain screen (not a base screen) that is the delegate of its pop-up.
class PlainPresenter : public VELKClosePopVC<ViewController> {
 public:
  std::string className() const override { return "PlainPresenter"; }
};

TEST_F(PopupTest, APlainDelegateClosesItsPopupBySlidingItDown) {
  auto presenter = std::make_shared<PlainPresenter>();
  // The presenter is pushed first so that, like the other hosts here, it stands in a navigation
  // stack when it presents.
  nav->pushViewController(presenter, false);
  driver.settle();
  auto popup = std::make_shared<CountingPopup>();
  int dismissed = 0;
  PopupPresenter::presentPopupViewController(*presenter, popup, 1, true, [&dismissed] { ++dismissed; });
  driver.advance(PopupPresenter::kAnimationDuration);
  ASSERT_TRUE(PopupPresenter::hasPopup(*presenter));

  // The delegate method is called directly, as a container would call it, and has to find and
  // dismiss the pop-up of its own screen.
  presenter->closePopViewController(popup, nlohmann::json(1));
  // Type 4 slides the pop-up down and off the bottom edge.
  const Animation* slide = positionAnimation(popup);
  ASSERT_TRUE(slide);
  EXPECT_GT(std::get<Point>(slide->to).y, 568);
  driver.advance(PopupPresenter::kAnimationDuration);
  EXPECT_FALSE(PopupPresenter::hasPopup(*presenter));
  EXPECT_EQ(dismissed, 1);
  // Closing again with nothing shown changes nothing.
  presenter->closePopViewController(popup, nullptr);
  driver.advance(PopupPresenter::kAnimationDuration);
  EXPECT_EQ(dismissed, 1);
}

}  // namespace
