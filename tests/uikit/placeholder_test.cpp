// The application's stand-in for a screen that is not built yet: its bar with
// a title and a back arrow, which leaves however the stand-in was shown.
#include <gtest/gtest.h>

#include <functional>

#include "support/screen_checks.h"
#include "uikit/placeholder_screen.h"
#include "uikit/pop_containers.h"
#include "uikit/popup_presenter.h"
#include "uikit_fixture.h"

using namespace velk::ui;
using velk::uikit::PopupPresenter;
using velk::uikit::test::SampleScreen;
using velk::uikit::test::UIKitTest;

namespace {

class PlaceholderTest : public UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    velk::uikit::installPlaceholderScreens();
  }
  void TearDown() override {
    ScreenFactory::shared().setPlaceholderMaker(nullptr);
    UIKitTest::TearDown();
  }
};

TEST_F(PlaceholderTest, TheStandInHasItsBarAndItsBackArrowLeavesHoweverItWasShown) {
  using Show = std::function<void(SampleScreen& home, const std::shared_ptr<ViewController>& screen)>;
  struct Case {
    const char* how;
    Show show;
  };
  // The four ways leave different state on home: a longer stack, a pop-up, a pop-up around a stack
  // of its own, and a presented controller.
  const Case cases[] = {
      {"pushed", [](SampleScreen& home, const std::shared_ptr<ViewController>& s) {
         home.navigationController()->pushViewController(s, true);
       }},
      {"as a pop-up", [](SampleScreen& home, const std::shared_ptr<ViewController>& s) {
         // With backdrop taps ignored, the arrow alone can take the pop-up away; a tap that missed
         // the bar would leave it up and fail the case.
         PopupPresenter::setRemoveBackgroundEvent(home, true);
         PopupPresenter::presentPopupViewController(home, s, 1);
       }},
      {"as the page of a pop-up container", [](SampleScreen& home, const std::shared_ptr<ViewController>& s) {
         auto container = VELKPopViewController::initWithContentViewController(std::make_shared<VELKNavigationController>(s));
         // The container reports its close to this delegate, and home then has to dismiss the
         // pop-up.
         container->delegate = std::static_pointer_cast<SampleScreen>(home.shared_from_this());
         PopupPresenter::setRemoveBackgroundEvent(home, true);
         PopupPresenter::presentPopupViewController(home, container, 1);
       }},
      {"presented", [](SampleScreen& home, const std::shared_ptr<ViewController>& s) {
         home.presentViewController(std::make_shared<VELKNavigationController>(s), true);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    auto home = std::make_shared<SampleScreen>("Home");
    showRoot(home);
    auto screen = std::dynamic_pointer_cast<VELKPlaceholderViewController>(makeScreen("VELKNotBuiltViewController"));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->className(), "VELKNotBuiltViewController");
    c.show(*home, screen);
    ViewController::finishTransitions();
    // One second is well past the pop-up slide, so the bar is at rest when it is tapped.
    driver.advance(1);
    ASSERT_TRUE(screen->view()->isOnScreen());
    auto bar = screen->navigationBar();
    EXPECT_TRUE(driver.findFirst(ViewQuery::withText("敬请期待"), bar)) << "the bar's title";
    EXPECT_TRUE(driver.findFirst(ViewQuery::withText("VELKNotBuiltViewController"), screen->view()));
    EXPECT_TRUE(velk::test::rawKeysOnScreen().empty());

    ASSERT_TRUE(driver.tap(bar->leftBarButtonItem()));
    ViewController::finishTransitions();
    driver.advance(1);
    // The same checks run for every case: whichever way was used, no pop-up, no presented
    // controller and only home on the stack may remain.
    EXPECT_FALSE(screen->view()->isOnScreen());
    EXPECT_FALSE(PopupPresenter::hasPopup(*home));
    EXPECT_FALSE(home->presentedViewController());
    EXPECT_EQ(home->navigationController()->viewControllers().size(), 1u);
  }
}

}  // namespace
