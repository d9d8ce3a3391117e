/*
 * Checks which calls screens receive, and in what order, as they become the root, are pushed,
 * popped, presented, dismissed or held as children; later tests cover the back swipe, status bar,
 * screen factory and application notices. Logging screens write to one list, and take() hands it
 * over and empties it, so an expectation covers just what happened since the previous take. A bare
 * take() after setup drops the calls that setup caused. Animated transitions follow the driver's
 * clock: will calls are expected right after the request, did calls once driver.advance has
 * reached the end.
 */
#include <gtest/gtest.h>

#include "platform/notification_center.h"
#include "view_fixture.h"

namespace velk::ui::test {
namespace {

using Log = std::vector<std::string>;

class LifecycleTest : public ViewTest {
 protected:
  // Handed to each screen made here, so calls on different screens land in one list and their
  // interleaving can be compared.
  std::shared_ptr<Log> log = std::make_shared<Log>();
  std::shared_ptr<LoggingScreen> screen(const std::string& name) { return std::make_shared<LoggingScreen>(name, log); }
  // The log since the last call.
  Log take() {
    Log out = *log;
    log->clear();
    return out;
  }
};

TEST_F(LifecycleTest, RootAppearsWhenWindowShowsAndViewLoadsOnFirstAccess) {
  auto a = screen("A");
  auto nav = std::make_shared<NavigationController>(a);
  EXPECT_FALSE(a->isViewLoaded());
  window->setRootViewController(nav);
  // Nothing took the log earlier, so this list also covers the building of the navigation
  // controller.
  EXPECT_EQ(take(), (Log{"A.willMoveTo", "A.didMoveTo", "A.load", "A.willAppear", "A.didAppear"}));
  EXPECT_EQ(a->navigationController(), nav);
  EXPECT_TRUE(a->view()->isOnScreen());
}

TEST_F(LifecycleTest, PushAndPopInPlatformOrderWithDidCallsAtTheEndOfTheAnimation) {
  auto a = screen("A");
  auto nav = std::make_shared<NavigationController>(a);
  window->setRootViewController(nav);
  take();

  auto b = screen("B");
  nav->pushViewController(b, true);
  EXPECT_EQ(take(), (Log{"B.willMoveTo", "B.load", "A.willDisappear", "B.willAppear"}));
  EXPECT_EQ(nav->topViewController(), b);
  // The transition ends between 0.34 and 0.35 seconds: the first step must log nothing, and the
  // next 0.01 brings all three did calls.
  driver.advance(0.34);
  EXPECT_TRUE(take().empty());
  driver.advance(0.01);
  EXPECT_EQ(take(), (Log{"A.didDisappear", "B.didAppear", "B.didMoveTo"}));
  EXPECT_FALSE(a->view()->window());

  std::weak_ptr<LoggingScreen> weakB = b;
  // The test gives up its own reference; while it held one, B could not be destroyed when the pop
  // ends.
  b.reset();
  nav->popViewController(true);
  EXPECT_EQ(nav->viewControllers().size(), 1u);  // the stack changes at once
  EXPECT_EQ(take(), (Log{"B.willMoveToNone", "B.willDisappear", "A.willAppear"}));
  driver.advance(0.35);
  // The popped screen is released as soon as its transition ends.
  EXPECT_EQ(take(), (Log{"B.didDisappear", "A.didAppear", "B.didMoveToNone", "B.destroyed"}));
  EXPECT_TRUE(weakB.expired());
}

TEST_F(LifecycleTest, PopToRootAndToAScreenWithoutAnimation) {
  auto a = screen("A"), b = screen("B"), c = screen("C"), d = screen("D");
  auto nav = std::make_shared<NavigationController>(a);
  window->setRootViewController(nav);
  for (auto& s : {b, c, d}) nav->pushViewController(s, false);
  take();
  // The stack is A, B, C, D, so going back to B returns C and D, lowest first.
  auto popped = nav->popToViewController(b, false);
  ASSERT_EQ(popped.size(), 2u);
  EXPECT_EQ(popped[0], c);
  // C was covered by D, so it gets the move calls but no appearance calls; D, the visible one,
  // gets both. Neither is destroyed, as the test still holds them.
  EXPECT_EQ(take(), (Log{"C.willMoveToNone", "D.willMoveToNone", "D.willDisappear", "B.willAppear", "D.didDisappear",
                         "B.didAppear", "C.didMoveToNone", "D.didMoveToNone"}));
  EXPECT_EQ(nav->popToRootViewController(false).size(), 1u);
  EXPECT_EQ(nav->topViewController(), a);
  // With the root already on top there is nothing to remove: popping to it gives an empty list, a
  // single pop gives null.
  EXPECT_TRUE(nav->popToRootViewController(false).empty());
  EXPECT_EQ(nav->popViewController(false), nullptr);
}

TEST_F(LifecycleTest, PresentAndDismissWithCompletion) {
  auto a = screen("A");
  window->setRootViewController(a);
  take();
  auto b = screen("B");
  int presented = 0, dismissed = 0;
  a->presentViewController(b, true, [&] { ++presented; });
  // Presenting is not containment, so B gets no willMoveTo here, unlike a pushed screen.
  EXPECT_EQ(take(), (Log{"B.load", "A.willDisappear", "B.willAppear"}));
  EXPECT_EQ(presented, 0);
  driver.advance(0.35);
  // The incoming screen reports first here; at the end of a push the outgoing one does.
  EXPECT_EQ(take(), (Log{"B.didAppear", "A.didDisappear"}));
  EXPECT_EQ(presented, 1);
  EXPECT_EQ(a->presentedViewController(), b);
  EXPECT_EQ(b->presentingViewController(), a);

  // A second presentation while one is up is refused; its completion never runs.
  auto c = screen("C");
  a->presentViewController(c, false, [&] { ++presented; });
  EXPECT_EQ(presented, 1);
  EXPECT_FALSE(c->isViewLoaded());

  // The presented screen asks its presenter to dismiss it.
  b->dismissViewController(true, [&] { ++dismissed; });
  EXPECT_EQ(take(), (Log{"B.willDisappear", "A.willAppear"}));
  driver.advance(0.35);
  EXPECT_EQ(take(), (Log{"A.didAppear", "B.didDisappear"}));
  EXPECT_EQ(dismissed, 1);
  EXPECT_EQ(a->presentedViewController(), nullptr);
  EXPECT_FALSE(b->view()->window());
  // B is already gone, so the completion is dropped rather than run at once, and the count stays
  // at 1.
  a->dismissViewController(false, [&] { ++dismissed; });
  EXPECT_EQ(dismissed, 1);  // nothing to dismiss
}

TEST_F(LifecycleTest, PresentingFromAChildRecordsOnTheContainerAndANewTransitionEndsTheOldOne) {
  auto a = screen("A");
  auto nav = std::make_shared<NavigationController>(a);
  window->setRootViewController(nav);
  take();
  auto inner = std::make_shared<NavigationController>(screen("B"));
  a->presentViewController(inner, true);
  // A was asked to present, but the link is kept by its container, and the presented side points
  // back to that container too.
  EXPECT_EQ(nav->presentedViewController(), inner);
  EXPECT_EQ(inner->presentingViewController(), nav);
  // Dismissing before the presentation ended first ends it.
  inner->topViewController()->dismissViewController(false);
  // The clock never moves in this test. B.didAppear and A.didDisappear come from the forced end of
  // the animated presentation, and must precede the first call of the dismissal.
  EXPECT_EQ(take(), (Log{"B.willMoveTo", "B.didMoveTo", "B.load", "A.willDisappear", "B.willAppear", "B.didAppear",
                         "A.didDisappear", "B.willDisappear", "A.willAppear", "A.didAppear", "B.didDisappear"}));
}

TEST_F(LifecycleTest, ChildContainmentAndManualAppearanceForwarding) {
  auto parent = screen("P");
  window->setRootViewController(parent);
  auto child = screen("C");
  take();
  // Adding sends willMoveTo itself and leaves didMoveTo to the caller. Removal below mirrors this:
  // the caller sends willMoveTo with null, and removeFromParentViewController sends the did call.
  parent->addChildViewController(child);
  parent->view()->addSubview(child->view());
  child->didMoveToParentViewController(parent.get());
  child->beginAppearanceTransition(true, false);
  child->beginAppearanceTransition(true, false);  // repeated: ignored
  child->endAppearanceTransition();
  EXPECT_EQ(take(), (Log{"C.willMoveTo", "C.load", "C.didMoveTo", "C.willAppear", "C.didAppear"}));
  // The parent's own appearance reaches children whose views are inside its view.
  window->setHidden(true);
  // In each phase the parent hears before its child.
  EXPECT_EQ(take(), (Log{"P.willDisappear", "C.willDisappear", "P.didDisappear", "C.didDisappear"}));
  child->willMoveToParentViewController(nullptr);
  child->removeFromParentViewController();
  EXPECT_EQ(take(), (Log{"C.willMoveToNone", "C.didMoveToNone"}));
  EXPECT_EQ(child->parentViewController(), nullptr);
}

TEST_F(LifecycleTest, SwipeBackPopsOnlyWhenEnabled) {
  auto nav = std::make_shared<NavigationController>(screen("A"));
  window->setRootViewController(nav);
  EXPECT_FALSE(driver.swipeBack());  // nothing to go back to
  nav->pushViewController(screen("B"), false);
  // Two screens are on the stack now, so the refusal comes from the switch and not from a lack of
  // screens.
  nav->setInteractivePopGestureEnabled(false);
  EXPECT_FALSE(driver.swipeBack());
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  nav->setInteractivePopGestureEnabled(true);
  EXPECT_TRUE(driver.swipeBack());
  driver.advance(0.35);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(LifecycleTest, StatusBarFollowsTheTopScreen) {
  auto a = screen("A");
  a->style = StatusBarStyleLightContent;
  auto nav = std::make_shared<NavigationController>(a);
  window->setRootViewController(nav);
  // The navigation controller asks its top screen whether the bar is hidden;
  // the style it answers itself.
  EXPECT_EQ(Application::shared().statusBarStyle(), 0);
  auto b = screen("B");
  b->hideStatusBar = true;
  nav->pushViewController(b, false);
  EXPECT_TRUE(Application::shared().isStatusBarHidden());
  b->hideStatusBar = false;
  b->setNeedsStatusBarAppearanceUpdate();
  EXPECT_FALSE(Application::shared().isStatusBarHidden());
  auto c = screen("C");
  c->style = StatusBarStyleLightContent;
  // C is presented, not pushed, so its own style counts this time.
  nav->presentViewController(c, false);
  EXPECT_EQ(Application::shared().statusBarStyle(), StatusBarStyleLightContent);
}

TEST_F(LifecycleTest, ScreenFactoryGivesRegisteredScreensElsePlaceholders) {
  auto& factory = ScreenFactory::shared();
  // The factory is shared beyond this test and the maker captures the fixture, so it has to be
  // taken out again before the test ends.
  factory.registerMaker("VELKTestScreen", [this] { return screen("T"); });
  EXPECT_EQ(makeScreen("VELKTestScreen")->className(), "LoggingScreen");
  auto placeholder = makeScreen("VELKNotBuiltYetViewController");
  // An unregistered name still gives a screen, which carries that name as its class name and title
  // and shows it as text.
  EXPECT_EQ(placeholder->className(), "VELKNotBuiltYetViewController");
  EXPECT_EQ(placeholder->title(), "VELKNotBuiltYetViewController");
  window->setRootViewController(placeholder);
  EXPECT_TRUE(driver.findFirst(ViewQuery::withText("VELKNotBuiltYetViewController")));
  factory.setPlaceholderMaker([](const std::string& name) {
    auto vc = std::make_shared<ViewController>();
    vc->setTitle("custom " + name);
    return vc;
  });
  EXPECT_EQ(makeScreen("X")->title(), "custom X");
  factory.setPlaceholderMaker(nullptr);
  // A null maker undoes the registration, so the same name now ends in the built-in placeholder,
  // restored by the line above.
  factory.registerMaker("VELKTestScreen", nullptr);
  EXPECT_EQ(makeScreen("VELKTestScreen")->className(), "VELKTestScreen");
}

TEST_F(LifecycleTest, ApplicationStateNoticesReachHooksInOrder) {
  Log notices;
  auto token = NotificationCenter::defaultCenter().addObserver(
      "", nullptr, nullptr, [&](const Notification& n) { notices.push_back(n.name); });
  driver.enterBackground(90);
  EXPECT_EQ(Application::shared().state(), ApplicationState::Background);
  driver.enterForeground();
  EXPECT_EQ(notices, (Log{kApplicationWillResignActiveNotification, kApplicationDidEnterBackgroundNotification,
                          kApplicationWillEnterForegroundNotification, kApplicationDidBecomeActiveNotification}));
  // The 90 passed to enterBackground is time spent on the run loop's clock; coming back adds none.
  EXPECT_DOUBLE_EQ(RunLoop::main().now(), 90);
  // The callback writes to a local list, so it must be unhooked from the shared center before that
  // list goes away.
  NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
}  // namespace velk::ui::test
