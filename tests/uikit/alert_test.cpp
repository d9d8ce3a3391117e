/*
 * Shows alerts over a sample root screen and checks which one is visible, what its buttons run and
 * how it looks. Alerts share a queue and a current alert, so the order in which they are shown and
 * closed decides the outcome. Some tests go through the VELKCommonAlertView helpers, while those
 * about the queue build AlertView objects directly and call show themselves.
 */
#include <gtest/gtest.h>

#include "uikit/alert.h"
#include "uikit/appearance.h"
#include "uikit_fixture.h"

using namespace velk::ui;
using velk::uikit::AlertView;
using velk::uikit::test::SampleScreen;
using velk::uikit::test::UIKitTest;

namespace {

// Puts a screen in place before each test, so that the alerts have something to appear over. The
// base set-up has to run first.
class AlertTest : public UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    showRoot(std::make_shared<SampleScreen>());
  }
};

TEST_F(AlertTest, SecondTwoButtonAlertIsRefusedWhileOneIsShown) {
  int done = 0, cancelled = 0, refusedRan = 0;
  auto alert = VELKCommonAlertView::showNormalAlertWithTitle(
      "Turn Wi-Fi off?", "Devices will disconnect", "OK", "Cancel", [&](AlertView&) { ++done; },
      [&](AlertView&) { ++cancelled; });
  ASSERT_TRUE(alert);
  EXPECT_TRUE(AlertView::isShown());
  EXPECT_EQ(alert->alertWindow()->windowLevel(), 1999);
  // The list runs from the top window down, so the alert's window must lie above the screen's.
  EXPECT_EQ(Application::shared().visibleWindowsTopFirst().front(), alert->alertWindow());
  // Cancel on the left, confirm on the right.
  ASSERT_EQ(alert->buttons().size(), 2u);
  EXPECT_EQ(alert->buttons()[0]->currentTitle(), "Cancel");
  EXPECT_LT(alert->buttons()[0]->frame().x(), alert->buttons()[1]->frame().x());

  auto refused = VELKCommonAlertView::showNormalAlertWithTitle("Again", "", "OK", "Cancel",
                                                               [&](AlertView&) { ++refusedRan; },
                                                               [&](AlertView&) { ++refusedRan; });
  // The refused call returns null and leaves the shown alert as the current one.
  EXPECT_FALSE(refused);
  EXPECT_EQ(AlertView::currentAlertView(), alert);

  EXPECT_TRUE(driver.pressButton("Cancel"));
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(done, 0);
  // The refused alert was dropped rather than queued: closing the first leaves nothing shown, and
  // neither of the refused actions has run.
  EXPECT_FALSE(AlertView::isShown());
  EXPECT_EQ(refusedRan, 0);

  // With the first gone a new one may show; its confirm closes it too.
  auto next = VELKCommonAlertView::showNormalAlertWithTitle("Reboot?", "", "OK", "", [&](AlertView&) { ++done; }, {});
  ASSERT_TRUE(next);
  // An empty cancel title leaves out that button, so only one remains.
  EXPECT_EQ(next->buttonTitles(), std::vector<std::string>{"OK"});
  EXPECT_TRUE(driver.pressButton("OK"));
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(AlertView::isShown());
}

// Unlike the two-button helper, show accepts a second alert. The first is hidden but stays in the
// queue, which is why the count is 2, and closing the second brings it back.
TEST_F(AlertTest, NewerAlertTakesOverAndTheEarlierComesBack) {
  auto first = std::make_shared<AlertView>("First", "");
  first->addButtonWithTitle("Close", AlertView::ButtonTypeCancel, {});
  auto second = std::make_shared<AlertView>("Second", "");
  second->addButtonWithTitle("Close", AlertView::ButtonTypeCancel, {});
  first->show();
  second->show();
  EXPECT_FALSE(first->isVisible());
  EXPECT_TRUE(second->isVisible());
  EXPECT_EQ(AlertView::queuedAlerts().size(), 2u);
  second->pressButton("Close");
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(AlertView::currentAlertView(), first);
  first->pressButton("Close");
  EXPECT_FALSE(AlertView::isShown());
  EXPECT_TRUE(AlertView::queuedAlerts().empty());
}

// The follow-up is requested while the first alert's action is still running, so it must stay
// invisible inside the action and appear only once pressButton has finished. `follow` lives
// outside the lambda so that it can be checked afterwards.
TEST_F(AlertTest, AlertAskedForDuringAnActionWaitsForIt) {
  std::shared_ptr<AlertView> follow;
  auto first = std::make_shared<AlertView>("First", "");
  first->addButtonWithTitle("Next", AlertView::ButtonTypeDefault, [&follow](AlertView&) -> std::optional<std::string> {
    follow = std::make_shared<AlertView>("Follow-up", "");
    follow->show();
    EXPECT_FALSE(follow->isVisible());
    return std::nullopt;
  });
  first->show();
  first->pressButton("Next");
  ASSERT_TRUE(follow);
  EXPECT_TRUE(follow->isVisible());
  EXPECT_FALSE(first->isVisible());
}

TEST_F(AlertTest, TextFieldAlertLiftsWhileEditingAndBothButtonsClose) {
  std::string entered;
  auto alert = VELKCommonAlertView::showTextFieldAlertWithTitle(
      "New album", "", "Album name", "OK", "Cancel",
      [&entered](AlertView& a) { entered = static_cast<VELKTextFieldAlertView&>(a).inputView()->text(); }, {});
  ASSERT_TRUE(alert);
  auto field = alert->inputView();
  EXPECT_EQ(field->placeholder(), "Album name");
  EXPECT_EQ(field->frame(), Rect(10, 5, 70, 30));
  EXPECT_EQ(alert->customView()->size(), (Size{80, 40}));
  EXPECT_TRUE(alert->customView()->isDescendantOf(alert->containerView().get()));
  // Taken before the field has focus, since the lift is checked relative to it: a container
  // resting at y 200 would move to 130.
  double restingY = alert->containerView()->frame().y();
  ASSERT_TRUE(driver.focus(field));
  EXPECT_EQ(alert->containerView()->frame().y(), restingY - 70);
  // The frame already reads as the final position, while the animation on the layer carries the
  // visible move over 0.3 seconds.
  EXPECT_EQ(alert->containerView()->layer().animation("position")->duration, 0.3);
  driver.type("Trip");
  // Giving up focus brings the alert back to where it rested, before any button is pressed.
  driver.resign();
  EXPECT_EQ(alert->containerView()->frame().y(), restingY);
  EXPECT_TRUE(driver.pressButton("OK"));
  EXPECT_EQ(entered, "Trip");
  EXPECT_FALSE(AlertView::isShown());

  // With a message the alert shows the message, not the field.
  auto withMessage = VELKTextFieldAlertView::initWithTitle("T", "Message");
  withMessage->show();
  // The custom view still exists, but it was not placed in any view.
  EXPECT_FALSE(withMessage->customView()->superview());
}

TEST_F(AlertTest, AppearanceDefaultsFollowTheScreenWidth) {
  // The appearance is shared by all alerts, so it is copied here and put back at the end, or later
  // tests would see the scaled fonts.
  auto saved = AlertView::appearance();
  for (const char* device : {"320x568", "414x736"}) {
    SCOPED_TRACE(device);
    useDevice(device);
    applyAppearanceDefaults();
    // The fonts grow by 15 % on the 414-point screen: the message font is 15 on the narrow one and
    // 17.25 on the wide one. The colours stay the same on both.
    double wide = std::string(device) == "414x736" ? 1.15 : 1.0;
    auto& look = AlertView::appearance();
    EXPECT_DOUBLE_EQ(look.messageFont.size, 15 * wide);
    EXPECT_DOUBLE_EQ(look.buttonFont.size, AlertView::kPlatformButtonFontSize * wide);
    EXPECT_EQ(look.buttonColor, Color::rgb(66, 139, 239));
    EXPECT_EQ(look.viewBackgroundColor, Color::white(0.95, 0.98));
    EXPECT_EQ(look.defaultButtonImageHighlighted->color(), Color::rgb(235, 235, 235));
  }
  // Made after start-up, a spinner without a colour of its own is black at 30 %.
  EXPECT_EQ(ActivityIndicator().color(), Color::black().withAlpha(0.3));
  // These checks run after the loop and so see the defaults applied last, those for 414x736.
  EXPECT_EQ(VELKTableViewCellSeparatorAppearance::appearance().space_internal_alignment, 14);
  EXPECT_EQ(Switch().onTintColor(), Color::rgb(66, 139, 239));
  AlertView::appearance() = saved;
}

}  // namespace
