/*
 * Checks the layout and closing of the two pop-up containers: a plain panel with a close button,
 * and one that hosts a navigation stack of wizard pages. A close travels from the button or from a
 * page to the container, and from there to its delegate, which decides what to do; a SampleScreen
 * dismisses the pop-up, while the recording delegate here only notes the call. Layout is read from
 * views loaded without being presented, and the tests that do present move the driver's clock past
 * the slide by hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "uikit/effects.h"
#include "uikit/pop_containers.h"
#include "uikit_fixture.h"

using namespace velk::ui;
using velk::uikit::PopupPresenter;
using velk::uikit::test::SampleScreen;
using velk::uikit::test::UIKitTest;

namespace {

// Keeps popup and result at the same index of two vectors and dismisses nothing, so a test sees
// exactly what the container reported.
class RecordingDelegate : public VELKBasePopViewControllerDelegate {
 public:
  void closePopViewController(const std::shared_ptr<ViewController>& popup, const nlohmann::json& result) override {
    closed.push_back(popup);
    results.push_back(result);
  }
  std::vector<std::shared_ptr<ViewController>> closed;
  std::vector<nlohmann::json> results;
};

class PopContainersTest : public UIKitTest {};

TEST_F(PopContainersTest, PanelMarginsFollowTheScreenHeight) {
  struct Case {
    const char* device;
    double vertical, horizontal;
  };
  // Each device gives one margin pair: on 320x568 the panel is 320 - 2 * 18 = 284 wide and 568 - 2
  // * 80 = 408 high.
  for (Case c : {Case{"320x480", 40, 18}, Case{"320x568", 80, 18}, Case{"375x667", 93, 21}}) {
    SCOPED_TRACE(c.device);
    useDevice(c.device);
    auto popup = std::make_shared<VELKBasePopViewController>();
    auto v = popup->view();
    double W = v->bounds().width(), H = v->bounds().height();
    auto panel = popup->contentView();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->frame(), Rect(c.horizontal, c.vertical, W - 2 * c.horizontal, H - 2 * c.vertical));
    EXPECT_EQ(panel->backgroundColor(), Color::rgb(241, 241, 241));
    EXPECT_EQ(panel->layer().cornerRadius, 5);
    EXPECT_EQ(v->backgroundColor(), Color::black().withAlpha(0.3));
    EXPECT_FALSE(popup->navigationBar()->isUserInteractionEnabled());
    // The inset is rounded down to a whole number: a height of 568 gives 9, so on a 284 wide panel
    // the picture starts at x = 284 - 18 - 9 = 257.
    double d = std::floor(H / 60);
    EXPECT_EQ(popup->closeBtn()->frame(), Rect(panel->bounds().width() - 18 - d, d, 18, 18));
    EXPECT_EQ(popup->closeBtn()->backgroundImageForState(StateNormal)->name(), "btn_close");
    // The area that takes the tap is a 60 x 60 square in the panel's top right corner, much larger
    // than the 18 x 18 picture it covers.
    EXPECT_EQ(popup->closeClickButton()->frame(), Rect(panel->bounds().width() - 60, 0, 60, 60));
  }
}

TEST_F(PopContainersTest, CloseButtonReachesTheScreenWhichDismissesOnce) {
  auto screen = std::make_shared<SampleScreen>();
  showRoot(screen);
  auto popup = std::make_shared<VELKBasePopViewController>();
  popup->delegate = screen;
  int dismissed = 0;
  PopupPresenter::setRemoveBackgroundEvent(*screen, true);
  PopupPresenter::presentPopupViewController(*screen, popup, 1, true, [&dismissed] { ++dismissed; });
  driver.advance(0.35);
  EXPECT_EQ(popup->wifiInfo.value("SSID", ""), "Orb-home");
  EXPECT_TRUE(driver.tap(popup->closeClickButton()));
  // The host counts as free as soon as the close is tapped; the block and the removal of the view
  // wait for the slide out.
  EXPECT_FALSE(PopupPresenter::hasPopup(*screen));
  driver.advance(0.35);
  EXPECT_EQ(dismissed, 1);
  EXPECT_FALSE(popup->view()->superview());
}

TEST_F(PopContainersTest, ContainerHostsAWizardStack) {
  auto first = std::make_shared<VELKPopChildViewController>();
  auto stack = std::make_shared<VELKNavigationController>(first);
  auto container = VELKPopViewController::initWithContentViewController(stack);
  auto delegate = std::make_shared<RecordingDelegate>();
  container->delegate = delegate;
  auto v = container->view();
  EXPECT_EQ(v->bounds().width(), 284);
  // The plain panel's margin of 80 is scaled by 408 / 568 to about 57.5, which leaves a height of
  // about 453.1.
  EXPECT_NEAR(v->bounds().height(), 568 - 2 * (408.0 * 80 / 568), 1e-9);
  EXPECT_EQ(v->layer().cornerRadius, 6);
  EXPECT_EQ(stack->view()->frame(), v->bounds());
  ASSERT_TRUE(container->closeImageView());
  EXPECT_EQ(container->closeImageView()->image().name(), "btn_close");
  EXPECT_EQ(container->closeTapButton()->frame(), Rect(284 - 60, 0, 60, 60));

  auto second = std::make_shared<VELKPopChildViewController>();
  stack->pushViewController(second, false);
  // A page finds its container through the stack it was pushed on, so this holds for later pages
  // as well as the first.
  EXPECT_EQ(second->rootPopViewController(), container);
  EXPECT_TRUE(second->navigationBar()->isHidden());
  auto gradient = std::dynamic_pointer_cast<VELKGradientView>(second->backgroundView());
  ASSERT_TRUE(gradient);
  EXPECT_EQ(gradient->gradientLayer().colors, (std::vector<Color>{Color::whiteColor(), Color::rgb(241, 241, 241)}));
  // The first subview is drawn rearmost, so the gradient stays behind the page's content.
  EXPECT_EQ(second->view()->subviews().front(), gradient);

  // A page ends the whole wizard through its container: no result.
  second->rootPopViewController()->close();
  ASSERT_EQ(delegate->closed.size(), 1u);
  EXPECT_EQ(delegate->closed[0], container);
  EXPECT_TRUE(delegate->results[0].is_null());

  container->setShowClose(false);
  EXPECT_TRUE(container->closeImageView()->isHidden());
  EXPECT_TRUE(container->closeTapButton()->isHidden());
  // A page outside any container gets null, so callers must check before they call close().
  EXPECT_FALSE(std::make_shared<VELKPopChildViewController>()->rootPopViewController());
}

TEST_F(PopContainersTest, ContainerForwardsAppearanceToItsPages) {
  auto screen = std::make_shared<SampleScreen>();
  showRoot(screen);
  auto page = std::make_shared<VELKPopChildViewController>();
  auto container = VELKPopViewController::initWithContentViewController(std::make_shared<VELKNavigationController>(page));
  PopupPresenter::presentPopupViewController(*screen, container, 1);
  // The page sits two levels down, inside the stack inside the container, and still has to follow
  // the pop-up: Appearing while it slides, Appeared once it rests.
  EXPECT_EQ(page->appearanceState(), AppearanceState::Appearing);
  driver.advance(0.35);
  EXPECT_EQ(page->appearanceState(), AppearanceState::Appeared);
}

}  // namespace
