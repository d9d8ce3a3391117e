/*
 * Puts a sample screen on a navigation stack, sends it the events a base screen reacts to, and
 * checks its frames, pop-ups and effect on shared state. Notices arrive through the driver, and
 * advancing its clock lets animations and delayed steps finish. The router manager, login manager
 * and router type detector are shared objects, so what one step leaves in them affects the next.
 * The sample screen records calls in counters such as `bans` and `allows`, which the tests read.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "session/security_data_persister.h"
#include "platform/notification_center.h"
#include "session/current_router.h"
#include "uikit/pop_containers.h"
#include "uikit_fixture.h"

using namespace velk::ui;
using velk::uikit::PopupPresenter;
using velk::uikit::test::SampleScreen;
using velk::uikit::test::UIKitTest;

namespace {

// Gives each test a fresh sample screen, already shown as the root.
class BaseScreenTest : public UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    screen = std::make_shared<SampleScreen>();
    showRoot(screen);
  }
  // Null both when no pop-up is shown and when the one shown is of another kind, so a false result
  // does not prove that the screen has no pop-up.
  std::shared_ptr<VELKLocalLoginViewController> loginPopup(const SampleScreen& s) {
    return std::dynamic_pointer_cast<VELKLocalLoginViewController>(PopupPresenter::popupViewController(s));
  }
  std::shared_ptr<SampleScreen> screen;
};

TEST_F(BaseScreenTest, ContentFramesFollowTheBarFlag) {
  EXPECT_EQ(screen->getRealLayoutFrame(), Rect(0, 0, 320, 568));
  // Passing false leaves out the area the bar covers: the content starts at 64, and 568 - 64 = 504
  // points remain.
  EXPECT_EQ(screen->getRealLayoutFrameByIsInnerNavigationBar(false), Rect(0, 64, 320, 504));

  // Set before the view exists: the bar still shows once loaded.
  auto early = std::make_shared<SampleScreen>();
  early->setShowNavigationBar(false);
  early->view();
  EXPECT_FALSE(early->navigationBar()->isHidden());
  // The flag still changes the frame although the bar is visible: the content starts at 20,
  // leaving 568 - 20 = 548 points.
  EXPECT_EQ(early->getRealLayoutFrameByIsInnerNavigationBar(false), Rect(0, 20, 320, 548));
  // Set after loading: the bar hides.
  screen->setShowNavigationBar(false);
  EXPECT_TRUE(screen->navigationBar()->isHidden());
  EXPECT_EQ(screen->getRealLayoutFrameByIsInnerNavigationBar(false).y(), 20);
}

TEST_F(BaseScreenTest, TimeInTheBackgroundIsKnownOnReturn) {
  EXPECT_EQ(screen->intervalInBackground(), 0);
  EXPECT_FALSE(screen->backgroundTime());
  driver.enterBackground(90);
  driver.enterForeground();
  // One trip to the background gives exactly one recorded interval. It is compared with a small
  // tolerance because it is a floating-point time.
  ASSERT_EQ(screen->foregroundIntervals.size(), 1u);
  EXPECT_NEAR(screen->foregroundIntervals[0], 90, 1e-9);
}

TEST_F(BaseScreenTest, LoginCookieNoticesStopAndResumeRouterTraffic) {
  driver.post(kNotificationLoginCookieUneffect);
  driver.post(kNotificationLoginCookieEffect);
  driver.post(kNotificationLoginCookieEffect);
  // Repeated notices are not merged: one ban and two allows match the one and two notices posted.
  EXPECT_EQ(screen->bans, 1);
  EXPECT_EQ(screen->allows, 2);
}

TEST_F(BaseScreenTest, RequiringBindShowsThePasswordPromptOnce) {
  // A current router is set first so that the later check can show that closing the prompt clears
  // it.
  VELKRouterManager::manager().setCurrentRouter(std::make_shared<VELKCorvane>());
  driver.post(kNotificationRequiringBind);
  auto popup = loginPopup(*screen);
  ASSERT_TRUE(popup);
  // The login flag goes up together with the prompt and is what marks a login as under way.
  EXPECT_TRUE(VELKLoginManager::shareInstance().isInLogining);
  EXPECT_TRUE(PopupPresenter::removeBackgroundEvent(*screen));
  EXPECT_TRUE(Application::shared().isStatusBarHidden());
  driver.advance(0.35);

  // A second notice while the prompt is up shows nothing new.
  driver.post(kNotificationRequiringBind);
  // Comparing the pointers shows that the same prompt is still up, not that an equal one replaced
  // it.
  EXPECT_EQ(loginPopup(*screen), popup);

  // Closed without logging in: no current router, and this Wi-Fi is not offered again at once.
  popup->close();
  EXPECT_FALSE(VELKRouterManager::manager().currentRouter());
  EXPECT_EQ(VELKLocalRouterTypeDetector::shareInstance().lastLocalBSID(), std::optional<std::string>("aa:bb:cc:dd:ee:ff"));
  // Closing clears the router at once, but the login flag stays up until the closing animation is
  // over. A notice posted before then would still find a login in progress.
  EXPECT_TRUE(VELKLoginManager::shareInstance().isInLogining);
  driver.advance(0.35);
  EXPECT_FALSE(PopupPresenter::hasPopup(*screen));
  EXPECT_FALSE(VELKLoginManager::shareInstance().isInLogining);

  // A login clears the phone-wide first-login flag and resumes router traffic.
  driver.post(kNotificationRequiringBind);
  auto again = loginPopup(*screen);
  ASSERT_TRUE(again);
  // Passing 1 as the result takes the path of a completed login, unlike the plain close above.
  screen->closePopViewController(again, 1);
  EXPECT_EQ(screen->allows, 1);
  EXPECT_FALSE(VELKSecurityDataPersister::sharedInstance().isFirstLoginRouter(""));
  // The earlier pop-up has to be gone before the next notice, because a shown pop-up blocks a new
  // prompt.
  driver.advance(0.35);
  driver.post(kNotificationRequiringBind);
  ASSERT_TRUE(loginPopup(*screen));
  // The login above cleared the first-login flag, so this prompt no longer offers the welcome.
  EXPECT_FALSE(loginPopup(*screen)->shouldShowWelcome());
}

TEST_F(BaseScreenTest, PromptGuards) {
  // Each case sets up a single reason not to prompt, so a failure points to the guard that let the
  // notice through.
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"login in progress", [] { VELKLoginManager::shareInstance().isInLogining = true; }},
      {"detection in progress", [] { VELKLocalRouterTypeDetector::shareInstance().setIsLoading(true); }},
      {"screen refuses pop-ups", [this] { screen->allowPopups = false; }},
      {"a pop-up is shown", [this] {
         // A plain controller stands in for any other pop-up; the login prompt must not replace
         // it.
         PopupPresenter::presentPopupViewController(*screen, std::make_shared<ViewController>(), -1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    driver.post(kNotificationRequiringBind);
    EXPECT_FALSE(loginPopup(*screen));
    // Everything is reset after each case, whichever one it was, so that one blocker cannot hide
    // the absence of the next.
    VELKLoginManager::shareInstance().isInLogining = false;
    VELKLocalRouterTypeDetector::shareInstance().setIsLoading(false);
    screen->allowPopups = true;
    PopupPresenter::dismissPopupViewController(*screen, -1);
  }
}

TEST_F(BaseScreenTest, OnlyTheVisibleScreenPromptsAndLeavingClosesItsPopup) {
  auto popup = std::make_shared<ViewController>();
  PopupPresenter::presentPopupViewController(*screen, popup, 1);
  driver.advance(0.35);
  auto next = std::make_shared<SampleScreen>("NextScreen");
  nav->pushViewController(next, true);
  // Leaving slides the pop-up down and away.
  EXPECT_FALSE(PopupPresenter::hasPopup(*screen));
  // The presenter has already let go of the pop-up, but its view is still sliding. A target below
  // 568 points lies past the bottom of the screen.
  const Animation* out = popup->view()->layer().animation("position");
  ASSERT_TRUE(out);
  EXPECT_GT(std::get<Point>(out->to).y, 568);
  driver.advance(0.35);

  // Both screens exist when the notice is posted, but only the visible one may answer it.
  driver.post(kNotificationRequiringBind);
  EXPECT_FALSE(PopupPresenter::hasPopup(*screen));
  EXPECT_TRUE(loginPopup(*next));
}

TEST_F(BaseScreenTest, NewRouterPopupCloseReturnsToTheHomeScreen) {
  // The home screen replaces the root from the set-up, and the sample screen is pushed on top, so
  // there is a home to return to.
  auto home = std::make_shared<SampleScreen>("VELKHomeViewController");
  showRoot(home);
  nav->pushViewController(screen, false);
  // The class name given here makes the sample screen count as the new-router pop-up.
  auto other = std::make_shared<SampleScreen>("VELKNewRouterPopViewController");
  PopupPresenter::presentPopupViewController(*screen, other, 1);
  screen->closePopViewController(other, nullptr);
  // The return is delayed by 0.3 seconds: at 0.29 the screen is still on top, the next 0.01 starts
  // the return, and the last 0.35 lets the transition end.
  driver.advance(0.29);
  EXPECT_EQ(nav->topViewController(), screen);
  driver.advance(0.01);
  driver.advance(0.35);
  EXPECT_EQ(nav->topViewController(), home);
}

TEST_F(BaseScreenTest, WebViewCloseResumesDetection) {
  // Detection is marked as running first, so the check below can see that closing the web view
  // clears the mark.
  VELKLocalRouterTypeDetector::shareInstance().setIsLoading(true);
  int notices = 0;
  auto token = velk::NotificationCenter::defaultCenter().addObserver(
      kNotificationResetCurrentNewDeviceBssid, nullptr, nullptr, [&notices](const velk::Notification&) { ++notices; });
  screen->closeWebView(*std::make_shared<SampleScreen>("VELKWebViewController"));
  // The observer refers to the local counter, so it is removed before the test ends and the
  // counter goes away.
  velk::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_FALSE(VELKLocalRouterTypeDetector::shareInstance().isLoading());
  EXPECT_EQ(notices, 1);
}

TEST_F(BaseScreenTest, TallNibIsChosenOnlyOnA568PointScreen) {
  // The process number in the folder name keeps test binaries running side by side from sharing
  // it.
  auto dir = std::filesystem::temp_directory_path() / ("velk-nib-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "VELKAboutViewController-568h.nib") << "nib";
  const char* old = std::getenv("VELK_RESOURCES");
  // Copied because the pointer from getenv may no longer be valid once the variable is set again.
  std::string saved = old ? old : "";
  ::setenv("VELK_RESOURCES", dir.c_str(), 1);
  // The tall nib needs both a matching file and a 568-point screen. The second call has no such
  // file, and the last has the file but a 480-point screen; both fall back to the given name.
  EXPECT_EQ(VELKXibBaseViewController::chooseNibName("VELKAboutViewController", "given"),
            "VELKAboutViewController-568h");
  EXPECT_EQ(VELKXibBaseViewController::chooseNibName("VELKOtherViewController", "given"), "given");
  useDevice("320x480");
  EXPECT_EQ(VELKXibBaseViewController::chooseNibName("VELKAboutViewController", "given"), "given");
  if (old) ::setenv("VELK_RESOURCES", saved.c_str(), 1);
  else ::unsetenv("VELK_RESOURCES");
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// The help pop-up about joining the router's Wi-Fi, as the factory makes it.
class HelpPopupStandIn : public VELKBasePopViewController {
 public:
  // Answers with the name it is registered under, so the test does not need the real pop-up.
  std::string className() const override { return "VELKHelpPopViewController"; }
};

TEST_F(BaseScreenTest, ConnectTipShowsTheHelpPopupWithTheScreenAsDelegate) {
  // The screen asks for the pop-up by name, so the class must be registered before the first tip.
  velk::ui::registerScreen<HelpPopupStandIn>("VELKHelpPopViewController");
  screen->allowPopups = false;
  screen->showConnectTip();
  // A screen that refuses pop-ups shows no tip, and the same call works once they are allowed.
  EXPECT_FALSE(PopupPresenter::hasPopup(*screen));

  screen->allowPopups = true;
  screen->showConnectTip();
  auto help = std::dynamic_pointer_cast<HelpPopupStandIn>(PopupPresenter::popupViewController(*screen));
  ASSERT_TRUE(help);
  // The cast makes both sides point to the delegate part of the screen, whose address may differ
  // from that of the whole object.
  EXPECT_EQ(help->delegate.lock().get(), static_cast<VELKBasePopViewControllerDelegate*>(screen.get()));
  EXPECT_TRUE(PopupPresenter::removeBackgroundEvent(*screen));
  EXPECT_EQ(PopupPresenter::hideStatusBar(*screen), std::optional<bool>(true));
  // The pop-up has to finish appearing before the tap, so that the tap tests the backdrop and not
  // the animation.
  driver.advance(PopupPresenter::kAnimationDuration);
  // The backdrop does nothing; the pop-up's close reaches the screen, which dismisses it.
  driver.tapBackdrop(help->view());
  EXPECT_TRUE(PopupPresenter::hasPopup(*screen));
  help->close();
  // Dismissal is animated, so the pop-up is checked only after its duration has passed.
  driver.advance(PopupPresenter::kAnimationDuration);
  EXPECT_FALSE(PopupPresenter::hasPopup(*screen));

  // A second tip replaces whatever pop-up the screen showed, at once.
  screen->showConnectTip();
  // Holding the first pop-up keeps it alive after it is replaced, so its view can still be checked
  // and the second cannot reuse its address.
  auto first = PopupPresenter::popupViewController(*screen);
  screen->showConnectTip();
  EXPECT_NE(PopupPresenter::popupViewController(*screen), first);
  EXPECT_FALSE(first->viewIfLoaded()->superview());
}

}  // namespace
