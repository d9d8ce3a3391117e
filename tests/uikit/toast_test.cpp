/*
 * Drives the toast, HUD, empty-state and busy-spinner helpers on a virtual clock, so that
 * durations are checked to a tenth of a second without waiting. The timing tests ask a helper for
 * a HUD, move the clock to just short of its limit and then onto it, and read visibility from the
 * returned object. The screen keeps its current toast, so a later call replaces or dismisses what
 * an earlier one left there. Layout checks settle the driver first or read frames straight from
 * the view.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "support/pictures/contrast.h"
#include "uikit/hud.h"
#include "uikit_fixture.h"

using namespace velk::ui;
using velk::uikit::ProgressHUD;
using velk::uikit::test::SampleScreen;
using velk::uikit::test::UIKitTest;

namespace {

class ToastTest : public UIKitTest {
 protected:
  // The base SetUp has to run first: it creates the window that showRoot() puts the screen's
  // navigation stack into. The 320 x 568 device it selects is also where the literal sizes in the
  // layout checks come from.
  void SetUp() override {
    UIKitTest::SetUp();
    screen = std::make_shared<SampleScreen>();
    showRoot(screen);
  }
  std::shared_ptr<SampleScreen> screen;
};

TEST_F(ToastTest, TextToastHidesAfterOneSecondAndANewerOneReplacesItAtOnce) {
  // Type 1 is the plain text look. The message goes into the details label, while the title label
  // stays empty.
  auto first = ShowToast::showToast(*screen, 1, "Saved");
  driver.settle();
  EXPECT_EQ(first->superview(), screen->view());
  EXPECT_TRUE(first->isOnScreen());
  EXPECT_EQ(first->mode(), ProgressHUD::Mode::Text);
  EXPECT_EQ(first->detailsLabel()->text(), "Saved");
  EXPECT_EQ(first->label()->text(), "");
  EXPECT_EQ(first->backgroundImage.name(), "toast_bg");
  EXPECT_EQ(first->backgroundImage.capInsets(), (EdgeInsets{6, 6, 6, 6}));
  EXPECT_EQ(first->detailsLabel()->textColor(), Color::rgb(161, 111, 96));
  // Brackets the one-second limit: up at 0.9 s, gone from the screen at 0.9 + 0.1 = 1.0 s. The
  // superview is checked only after a further kAnimationDuration, which gives the hiding animation
  // time to end.
  driver.advance(0.9);
  EXPECT_TRUE(first->isOnScreen());
  driver.advance(0.1);
  EXPECT_FALSE(first->isOnScreen());
  driver.advance(ProgressHUD::kAnimationDuration);
  EXPECT_FALSE(first->superview());
  // An auto-hidden toast leaves the is-showing flag set.
  EXPECT_TRUE(ShowToast::isShowingToast(*screen));

  auto a = ShowToast::showToast(*screen, 1, "A");
  driver.advance(0.5);
  auto b = ShowToast::showToast(*screen, 1, "B");
  EXPECT_FALSE(a->superview());  // gone at once, without animation
  EXPECT_EQ(screen->hud(), b);
  // A was shown 0.5 s before B, so its own second runs out in the middle of this step. B still
  // being up at the end of it shows that the timer of a replaced toast does not take down its
  // successor.
  driver.advance(0.9);
  EXPECT_TRUE(b->isOnScreen());  // the second keeps its own full second
  driver.advance(0.1);
  EXPECT_FALSE(b->isOnScreen());
}

TEST_F(ToastTest, ToastsReadOnTheirBoxAndKeepEveryLine) {
  struct Case {
    int type;
    const char* text;
    std::size_t lines;
  };
  // The second text is too long for one line of the box and must wrap to two rather than be cut;
  // the other two fit on one line.
  const Case cases[] = {
      {1, "已保存", 1},
      {1, "暂未能完整获取路由器相关信息，请稍后再试，或者重新连接路由器", 2},
      {2, "加载中", 1},
  };
  for (const auto& c : cases) {
    // The final false switches the timed hiding off, so the HUD stays up while its layout is read.
    auto hud = ShowToast::showToastAutoDismiss(*screen, c.type, c.text, false);
    driver.settle();
    auto lay = hud->detailsLabel()->textLayout();
    EXPECT_EQ(lay.lines.size(), c.lines) << c.text;
    EXPECT_FALSE(lay.truncated) << c.text;
    // A label lower than the text it laid out would cut off the last line, even if the line count
    // is right.
    EXPECT_GE(hud->detailsLabel()->frame().height(), lay.size.height) << c.text;
    // Shrinking the box by 10 at the sides and 8 at top and bottom before the test demands that
    // much margin around the label.
    EXPECT_TRUE(hud->boxRect().insetBy(10, 8).containsRect(hud->detailsLabel()->frame())) << c.text;
    EXPECT_TRUE(velk::test::readableTexts(*hud)) << c.text;
    // The cast gives null where the custom view is absent or not a spinner, so the colour is
    // checked only for HUDs that show one.
    if (auto spinner = std::dynamic_pointer_cast<ActivityIndicator>(hud->customView())) {
      EXPECT_EQ(spinner->color(), Color::whiteColor()) << "white on the dark box";
    }
  }
}

TEST_F(ToastTest, LoadingShowsOnlyASpinnerUntilItEnds) {
  // Loading goes through the same toast slot: it leaves a type 2 HUD without text as the screen's
  // current one, and setLoading(false) takes it down again and clears the is-showing flag.
  screen->setLoading(true);
  auto hud = screen->hud();
  ASSERT_TRUE(hud);
  EXPECT_TRUE(screen->loading());
  EXPECT_EQ(hud->type, 2);
  EXPECT_TRUE(hud->drawsNoBackground);
  EXPECT_EQ(hud->detailsLabel()->text(), "");
  auto spinner = std::dynamic_pointer_cast<ActivityIndicator>(hud->customView());
  ASSERT_TRUE(spinner);
  EXPECT_TRUE(spinner->isAnimating());
  // Thirty seconds is far beyond the toast times used here, so a timer left running on the loading
  // HUD would show up.
  driver.advance(30);
  EXPECT_TRUE(hud->isOnScreen());
  screen->setLoading(false);
  EXPECT_FALSE(screen->loading());
  EXPECT_FALSE(hud->isOnScreen());
  EXPECT_FALSE(ShowToast::isShowingToast(*screen));
  // Dismissing again, or on a screen that never toasted, does nothing.
  ShowToast::dismissToast(*screen);
  auto other = std::make_shared<SampleScreen>();
  ShowToast::dismissToast(*other);
  // Dismissing must not create a toast as a side effect, so the untouched screen still has none.
  EXPECT_FALSE(ShowToast::currentToast(*other));
}

TEST_F(ToastTest, IntervalWindowAndDelayedDismissal) {
  // The last argument is the time in seconds: up at 2.9, off at 3.0.
  auto hud = ShowToast::showToastInterval(*screen, 1, "three", 3);
  driver.advance(2.9);
  EXPECT_TRUE(hud->isOnScreen());
  driver.advance(0.1);
  EXPECT_FALSE(hud->isOnScreen());

  auto onWindow = ShowToast::showToastAttachToWindow(*screen, 1, "window", true);
  EXPECT_EQ(onWindow->superview(), window);

  int done = 0;
  // The completion runs when the two seconds are over, not when the toast is shown. The lambda
  // holds a reference to done, so the counter has to outlive the clock steps below.
  ShowToast::showToastIntervalCompletion(*screen, 0, "c", 2, [&done] { ++done; });
  driver.advance(1.9);
  EXPECT_EQ(done, 0);
  driver.advance(0.1);
  EXPECT_EQ(done, 1);

  auto sticky = ShowToast::showToastAutoDismiss(*screen, 2, "wait", false);
  // The second argument delays the dismissal by two seconds. Until then both the flag and the HUD
  // stay; at 1.9 + 0.1 s they go together, unlike a timed hide, which leaves the flag set.
  ShowToast::dismissToast(*screen, 2);
  driver.advance(1.9);
  EXPECT_TRUE(ShowToast::isShowingToast(*screen));
  EXPECT_TRUE(sticky->isOnScreen());
  driver.advance(0.1);
  EXPECT_FALSE(ShowToast::isShowingToast(*screen));
  EXPECT_FALSE(sticky->isOnScreen());
}

// A toast lies over the whole screen while it is up; taps made meanwhile must
// still reach what is under it. A spinner or a HUD that dims the screen holds
// them while the screen waits.
TEST_F(ToastTest, TapsReachTheScreenUnderAToast) {
  int taps = 0;
  auto button = make<Button>(Rect{100, 300, 120, 44});
  button->setTitle("Next");
  button->addTarget(this, [&taps](Control&) { ++taps; }, TouchUpInside);
  screen->view()->addSubview(button);
  driver.settle();
  // In the screen's own view the centre is (100 + 120 / 2, 300 + 44 / 2) = (160, 322). It is
  // converted to window coordinates because the driver taps through the window, where some of the
  // HUDs hang.
  Point centre = button->frameInWindow().center();

  struct Case {
    const char* what;
    std::function<std::shared_ptr<VELKHUD>()> show;
  };
  std::vector<Case> cases = {
      {"text toast", [&] { return ShowToast::showToast(*screen, 1, "nothing takes that"); }},
      {"toast on the window", [&] { return ShowToast::showToastAttachToWindow(*screen, 1, "saved", true); }},
      {"warning box over the button", [&] { return ShowToast::showToastAutoDismiss(*screen, 5, "a long warning text", false); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto hud = c.show();
    driver.settle();
    ASSERT_TRUE(hud->isOnScreen());
    // The count is compared with its value just before the tap, so a case does not depend on how
    // many ran earlier.
    int before = taps;
    EXPECT_TRUE(driver.tapAt(centre));
    EXPECT_EQ(taps, before + 1);
    EXPECT_TRUE(hud->isOnScreen());
    // Taking the toast down and waiting out its animation keeps a fading HUD from lying over the
    // button in the next case.
    ShowToast::dismissToast(*screen);
    driver.advance(ProgressHUD::kAnimationDuration);
  }

  // Loading holds taps, so a request is not sent twice.
  auto loading = ShowToast::showToastAutoDismiss(*screen, 2, "", false);
  driver.settle();
  EXPECT_FALSE(driver.tapAt(centre));
  ShowToast::dismissToast(*screen);
  driver.advance(ProgressHUD::kAnimationDuration);
  EXPECT_TRUE(driver.tapAt(centre));
  // One tap for each of the three cases plus the one after loading makes 4; the tap held by the
  // spinner added nothing.
  EXPECT_EQ(taps, static_cast<int>(cases.size()) + 1);

  // The full-window wait of a list refresh dims the screen and holds its taps.
  auto dimmed = VELKHUD::showHUDAddedTo(window, 2, 0, true);
  dimmed->dimBackground = true;
  driver.settle();
  EXPECT_FALSE(driver.tapAt(centre));
  EXPECT_EQ(taps, static_cast<int>(cases.size()) + 1);
  // Has to be set before hide(), so that hiding also takes the HUD off the window. hide(false)
  // skips the animation, which is why the next tap gets through without moving the clock.
  dimmed->removeFromSuperViewOnHide = true;
  dimmed->hide(false);
  EXPECT_TRUE(driver.tapAt(centre));
}

TEST_F(ToastTest, TypeLooksAndBottomPosition) {
  auto host = screen->view();
  // In this longer form the third argument is the position, and 1 means the bottom. The text is
  // set before boxRect() is read because the box is sized to it.
  auto bottom = VELKHUD::showHUDAddedTo(host, 1, 1, false);
  bottom->setDetailsLabelText("near the bottom");
  Rect box = bottom->boxRect();
  // The box ends 20 above the lower edge, rounded to a whole point: a height of 40.5 would give
  // 568 - 40.5 - 20 = 507.5, so y = 508.
  EXPECT_EQ(box.y(), std::round(568 - box.height() - 20));
  EXPECT_EQ(box.x(), std::round((320 - box.width()) / 2));

  auto scan = VELKHUD::showHUDAddedTo(host, 3, false);
  EXPECT_TRUE(scan->drawsNoBackground);
  EXPECT_EQ(scan->detailsLabel()->textColor(), Color::rgb(153, 153, 153));
  auto page = VELKHUD::showHUDAddedTo(host, 4, false);
  EXPECT_EQ(page->mode(), ProgressHUD::Mode::Indeterminate);
  EXPECT_EQ(page->color, Color::clear());
  EXPECT_EQ(page->indicator()->color(), Color::gray());
  auto warning = VELKHUD::showHUDAddedTo(host, 5, false);
  auto icon = std::dynamic_pointer_cast<ImageView>(warning->customView());
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->image().name(), "warningIcon");
  EXPECT_EQ(icon->size(), (Size{24, 30}));
  EXPECT_EQ(warning->color, Color::black().withAlpha(0.7));

  // The warning was added last and is the one checked to be gone. The result tells whether there
  // was a HUD to hide, hence false for a bare view.
  EXPECT_TRUE(VELKHUD::hideHUDForView(host, false));
  EXPECT_FALSE(warning->superview());
  EXPECT_FALSE(VELKHUD::hideHUDForView(make<View>(), false));
}

TEST_F(ToastTest, EmptyStateLaysOutItsLines) {
  // An empty string gets no label, so two entries produce one. The block is 200 high and centred:
  // (568 - 200) / 2 = 184.
  ShowBlankIndicator::showBlankIndicator(*screen, true, {"", "No data"});
  auto blank = ShowBlankIndicator::blankIndicatorView(*screen);
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->frame(), Rect(0, std::ceil((568 - 200) / 2.0), 320, 200));
  ASSERT_EQ(blank->textLabels().size(), 1u);
  EXPECT_EQ(blank->textLabels()[0]->text(), "No data");

  // The picture is registered before it is looked up by name, so that the lookup finds a size of
  // 100 x 100 to lay the lines out under.
  velk::ui::ImageAssets::add("blank_picture_test", {100, 100});
  blank->setImage(Image::named("blank_picture_test"));
  blank->setBlackIntroduceText({"one", "two"});
  ASSERT_EQ(blank->textLabels().size(), 2u);
  // The first line starts 10 below the 100-high picture, at 110. The second follows 3 below the
  // first: 110 + 42 + 3 = 155.
  EXPECT_EQ(blank->textLabels()[0]->frame(), Rect(0, 110, 320, 42));
  EXPECT_EQ(blank->textLabels()[1]->frame(), Rect(0, 155, 320, 42));
  // An empty list is ignored rather than clearing the block, so the two earlier labels remain.
  blank->setBlackIntroduceText({});
  EXPECT_EQ(blank->textLabels().size(), 2u);

  ShowBlankIndicator::showBlankIndicator(*screen, false, {});
  // Switching off hides the view but keeps it attached to the screen, so a pointer to it stays
  // valid for the next showing.
  EXPECT_TRUE(blank->isHidden());
  EXPECT_EQ(ShowBlankIndicator::blankIndicatorView(*screen), blank);
}

TEST_F(ToastTest, BusySpinnerInAView) {
  auto cell = make<View>(Rect{0, 0, 320, 44});
  BusyIndicator::dismissBusyIndicator(*cell);  // nothing to dismiss
  EXPECT_TRUE(cell->subviews().empty());
  BusyIndicator::showBusyIndicator(cell, Rect{280, 12, 20, 20});
  // A second call for the same view replaces the spinner instead of stacking another. Nothing
  // dismisses this one, yet the cell is empty 0.3 s later.
  BusyIndicator::showBusyIndicator(cell, Rect{250, 12, 20, 20}, true);
  ASSERT_EQ(cell->subviews().size(), 1u);
  auto spinner = std::dynamic_pointer_cast<ActivityIndicator>(cell->subviews()[0]);
  ASSERT_TRUE(spinner);
  EXPECT_EQ(spinner->frame(), Rect(250, 12, 20, 20));
  EXPECT_EQ(spinner->color(), Color::black().withAlpha(0.3));
  driver.advance(0.3);
  EXPECT_TRUE(cell->subviews().empty());
}

}  // namespace

namespace {

TEST_F(ToastTest, ImageToastShowsThePictureInWhiteWithoutBoxForOneAndAHalfSeconds) {
  velk::ui::ImageAssets::add("toast_image_test", {40, 40});
  // The two closing flags are reversed in the later call: false, true gives a toast in the
  // screen's view that hides by itself, and true, false gives one on the window that stays.
  auto hud = ShowToast::showToastWithImage(*screen, Image::named("toast_image_test"), "已保存", false, true);
  driver.settle();
  EXPECT_EQ(hud->superview(), screen->view());
  EXPECT_EQ(hud->type, 2);
  EXPECT_EQ(hud->mode(), ProgressHUD::Mode::CustomView);
  auto picture = std::dynamic_pointer_cast<ImageView>(hud->customView());
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->image().name(), "toast_image_test");
  EXPECT_EQ(picture->size(), (Size{40, 40}));
  EXPECT_FALSE(hud->backgroundImage);
  EXPECT_EQ(hud->detailsLabel()->text(), "已保存");
  EXPECT_EQ(hud->detailsLabel()->textColor(), Color::whiteColor());
  // 1.4 + 0.1 brackets the limit of 1.5 s, half a second more than a text toast gets.
  driver.advance(1.4);
  EXPECT_TRUE(hud->isOnScreen());
  driver.advance(0.1);
  EXPECT_FALSE(hud->isOnScreen());

  // On the window and without hiding: it outlives its time and replaces the screen's toast.
  auto text = ShowToast::showToast(*screen, 1, "before");
  // The replacement works across different parents because the current toast belongs to the
  // screen, not to the view it hangs in.
  auto sticky = ShowToast::showToastWithImage(*screen, Image::named("toast_image_test"), "", true, false);
  EXPECT_EQ(sticky->superview(), window);
  EXPECT_FALSE(text->superview());
  EXPECT_EQ(screen->hud(), sticky);
  driver.advance(5);
  EXPECT_TRUE(sticky->isOnScreen());
}

TEST_F(ToastTest, BusySpinnerPinnedToTheTopAndRightOfACell) {
  auto cell = make<View>(Rect{0, 0, 320, 44});
  BusyIndicator::showBusyIndicatorWithStyle(cell, ActivityIndicatorStyle::Gray, 12, 15);
  BusyIndicator::showBusyIndicatorWithStyle(cell, ActivityIndicatorStyle::White, 10, 11);
  ASSERT_EQ(cell->subviews().size(), 1u);
  auto spinner = std::dynamic_pointer_cast<ActivityIndicator>(cell->subviews()[0]);
  ASSERT_TRUE(spinner);
  // The two numbers are the top and right margins. With a spinner 20 wide, x = 320 - 11 - 20 =
  // 289; once the cell is 414 wide it becomes 383, so the right margin is what stays fixed.
  EXPECT_EQ(spinner->frame(), Rect(320 - 11 - 20, 10, 20, 20));
  EXPECT_TRUE(spinner->isAnimating());
  cell->setFrame({0, 0, 414, 60});  // the cell takes its final size
  EXPECT_EQ(spinner->frame(), Rect(414 - 11 - 20, 10, 20, 20));
  BusyIndicator::dismissBusyIndicator(*cell);
  EXPECT_TRUE(cell->subviews().empty());
}

}  // namespace
