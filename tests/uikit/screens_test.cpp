// The waiting screen and the web view screen.
#include <gtest/gtest.h>

#include "core/settings_keys.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "session/current_router.h"
#include "session/local_device_detector.h"
#include "support/http_test_server.h"
#include "uikit/popup_presenter.h"
#include "uikit/waiting.h"
#include "uikit/web_view_controller.h"
#include "uikit_fixture.h"

using namespace velk::ui;
using velk::uikit::PopupPresenter;
using velk::uikit::test::SampleScreen;
using velk::uikit::test::UIKitTest;

namespace {

// Notes the run loop's time at each call, so the tests can check both how often the end was
// reported and when. It leaves the wait on screen.
class Exits : public VELKWaitingExitDelegate {
 public:
  void waitingExit(VELKWaitingViewController& w) override { at.push_back(velk::RunLoop::main().now()); }
  std::vector<double> at;
};

class WaitingTest : public UIKitTest {
 protected:
  void SetUp() override {
    UIKitTest::SetUp();
    screen = std::make_shared<SampleScreen>();
    showRoot(screen);
  }
  // What every caller does: read the view, lay a blur of its own view behind,
  // set the delegate, the seconds and the texts, present as a slide-in pop-up.
  std::shared_ptr<VELKWaitingViewController> present(int seconds) {
    auto w = std::make_shared<VELKWaitingViewController>();
    // Reading the view loads it and creates the labels; texts set any earlier are lost.
    auto v = w->view();
    w->blur = make<BlurView>(v->frame());
    w->blur->setParentView(screen->view());
    v->addSubview(w->blur);
    // The blur was added last and would otherwise cover the clock and the texts.
    v->sendSubviewToBack(w->blur);
    w->delegate = exits;
    w->seconds = seconds;
    w->setTextContent(velk::localizedString("restart wifi progress"));
    w->setDetailContent(velk::localizedString("restart wifi progress desc"));
    PopupPresenter::presentPopupViewController(*screen, w, 1);
    // The start is taken after the slide in, because the seconds run from when the wait is in
    // place.
    driver.advance(PopupPresenter::kAnimationDuration);
    start = velk::RunLoop::main().now();
    return w;
  }
  std::shared_ptr<SampleScreen> screen;
  // Tests may reset this pointer, and present() then hands the wait a null delegate.
  std::shared_ptr<Exits> exits = std::make_shared<Exits>();
  double start = 0;
};

TEST_F(WaitingTest, TheClockFaceHandsAndTextsAreLaidOutForTheScreen) {
  auto early = std::make_shared<VELKWaitingViewController>();
  early->setTextContent("lost");  // before the view: nowhere to go
  early->view();
  EXPECT_EQ(early->bigLabel()->text(), "");

  auto w = present(10);
  EXPECT_FALSE(w->navigationBar()->isOnScreen());
  Size clock = Image::named("settings_restart_clock").size();
  Rect face = w->line1()->frame();
  EXPECT_EQ(face.size, clock);
  EXPECT_EQ(face.midX(), 160);
  // Half of 568 is 284, and the clock face is centred 30 above that to leave room for the texts
  // below.
  EXPECT_EQ(face.midY(), 284 - 30);
  EXPECT_EQ(w->line1()->circleImageView()->image().name(), "settings_restart_pointer01");
  EXPECT_EQ(w->line2()->rotationDuration, 5);
  // Labels keep 15 free on both sides, 320 - 2 * 15 = 290, and hang from the bottom of the clock
  // face, so they follow the size of the picture.
  EXPECT_EQ(w->bigLabel()->frame(), Rect(15, face.maxY() + 10, 290, 40));
  EXPECT_EQ(w->bigLabel()->font().size, 30);
  EXPECT_EQ(w->bigLabel()->text(), "正在应用Wi-Fi设置");
  EXPECT_EQ(w->smallLabel()->frame(), Rect(15, face.maxY() + 60, 290, 70));
  EXPECT_EQ(w->smallLabel()->numberOfLines(), 0);
  EXPECT_EQ(w->view()->subviews().front(), w->blur);
  // The flag is set for as long as a wait is up; the tests below check that every way of ending
  // one clears it.
  EXPECT_TRUE(velk::SettingsStore::standard().boolForKey(velk::settings_keys::kNotAllowPop));
  driver.settle();
  // The hands turn without end, so settle() has to return while they are still moving.
  EXPECT_TRUE(w->line1()->isInAnimating());

  useDevice("414x736");
  auto wide = std::make_shared<VELKWaitingViewController>();
  // The view is built on the first call and the same one is returned afterwards.
  EXPECT_EQ(wide->view(), wide->view());
  // On the 414 wide screen sizes grow by 1.15: 40 becomes 46, the large font goes from 30 to 34.5
  // and the small one from 14 to 16.1.
  EXPECT_EQ(wide->bigLabel()->frame().height(), 46);
  EXPECT_EQ(wide->bigLabel()->font().size, 34.5);
  EXPECT_NEAR(wide->smallLabel()->font().size, 16.1, 1e-9);
}

TEST_F(WaitingTest, CountsOnTheClockAndReportsItsEndOnce) {
  auto w = present(3);
  // Stops at 2.9 and then at 3.1 seconds, so the end must fall between the two and not a tick
  // early or late.
  driver.advance(2.9);
  EXPECT_TRUE(exits->at.empty());
  driver.advance(0.2);
  ASSERT_EQ(exits->at.size(), 1u);
  EXPECT_NEAR(exits->at[0] - start, 3, 0.01);
  EXPECT_FALSE(w->isCounting());
  // Time beyond the end must not report again, even though the wait is still on screen.
  driver.advance(5);
  EXPECT_EQ(exits->at.size(), 1u);
  PopupPresenter::dismissPopupViewController(*screen, 4);
  driver.advance(PopupPresenter::kAnimationDuration);
  EXPECT_FALSE(velk::SettingsStore::standard().boolForKey(velk::settings_keys::kNotAllowPop));

  exits->at.clear();
  // Zero seconds does not end the wait at once: the end is looked at on a tick, and the first one
  // comes after a second.
  auto zero = present(0);  // the first tick ends it
  driver.advance(1.01);
  EXPECT_EQ(exits->at.size(), 1u);
}

TEST_F(WaitingTest, AWaitNobodyTakesAwayGoesByItselfWhenItsTimeIsOver) {
  // The screen is told of the end but does not take the wait away.
  auto w = present(3);
  driver.advance(3.01);
  ASSERT_EQ(exits->at.size(), 1u);
  // The end is reported first and the pop-up stays for a moment, which gives the delegate the
  // chance to dismiss it with its own animation.
  EXPECT_TRUE(PopupPresenter::hasPopup(*screen)) << "the screen's own dismissal comes first";
  driver.advance(PopupPresenter::kAnimationDuration + 1);
  EXPECT_FALSE(PopupPresenter::hasPopup(*screen));
  EXPECT_FALSE(velk::SettingsStore::standard().boolForKey(velk::settings_keys::kNotAllowPop));

  // The screen that asked for it has gone (left while its request was on
  // its way): nobody is told of the end.
  exits.reset();
  auto orphan = present(2);
  driver.advance(2.01 + PopupPresenter::kAnimationDuration + 1);
  EXPECT_FALSE(PopupPresenter::hasPopup(*screen));
}

TEST_F(WaitingTest, AWaitOutlivesTheScreenThatPresentedItAndGoesWhenItsTimeIsOver) {
  // A screen pushed over the root is left (its request's answer comes while
  // it slides away) and presents the wait then; it is released once it has
  // gone, and a pop-up of another screen comes and goes meanwhile (the kit
  // forgets the gone screen's pop-up then).
  auto root = screen;
  auto pushed = std::make_shared<SampleScreen>("Pushed");
  nav->pushViewController(pushed, false);
  driver.settle();
  // The animated pop is still under way when present() runs, so the host is a screen that is
  // already leaving.
  nav->popViewController(true);
  // present() takes its host and the view to blur from this member, so it points to the leaving
  // screen for the one call.
  screen = pushed;
  // Held weakly, so that the test itself does not keep the controller alive and hide a lost
  // reference.
  std::weak_ptr<VELKWaitingViewController> wait = present(5);
  std::weak_ptr<SampleScreen> gone = pushed;
  screen = root;
  // With screen already set back to root, this was the test's last strong reference to the leaving
  // screen.
  pushed.reset();
  driver.advance(1);
  ASSERT_TRUE(gone.expired());
  auto other = std::make_shared<SampleScreen>("Other");
  PopupPresenter::presentPopupViewController(*root, other, -1);
  PopupPresenter::dismissPopupViewController(*root, -1);
  ASSERT_FALSE(wait.expired()) << "the wait on screen keeps its controller";

  // The host is gone, so hasPopup has nobody to ask; the overlay is looked up by its id among the
  // views on screen.
  ViewQuery layer = ViewQuery::withId("PopupOverlay");
  layer.onScreenOnly = true;
  // Together with the second above this makes 4.9 of the 5 seconds; the next 0.2 crosses the end.
  driver.advance(3.9);
  EXPECT_NE(driver.findFirst(layer), nullptr) << "the wait runs its whole time";
  driver.advance(0.2);
  EXPECT_EQ(exits->at.size(), 1u);
  driver.advance(PopupPresenter::kAnimationDuration + 1);
  EXPECT_EQ(driver.findFirst(layer), nullptr) << "the wait is over";
  EXPECT_FALSE(velk::SettingsStore::standard().boolForKey(velk::settings_keys::kNotAllowPop));
  // Whatever kept the controller alive during the wait has to let go at the end, or each such wait
  // would leak.
  EXPECT_TRUE(wait.expired());
  EXPECT_EQ(driver.topViewController(), root);
}

TEST_F(WaitingTest, ReturningFromTheBackgroundCatchesUp) {
  auto w = present(15);
  // The extra hundredth lies just past the fifth tick, so the count is not read on the edge of
  // one.
  driver.advance(5.01);
  EXPECT_EQ(w->currentTimeoutCount(), 5);
  driver.enterBackground(2.7);  // the screen's timer does not run there
  EXPECT_EQ(w->currentTimeoutCount(), 5);
  driver.enterForeground();
  EXPECT_EQ(w->currentTimeoutCount(), 8);  // 5 + 2.7 truncated, then one tick
  // From 8, seven more ticks of one second lead to 15, so 6.99 is just short of the end and 0.02
  // more passes it.
  driver.advance(6.99);
  EXPECT_TRUE(exits->at.empty());
  driver.advance(0.02);
  EXPECT_EQ(exits->at.size(), 1u);

  exits->at.clear();
  PopupPresenter::dismissPopupViewController(*screen, 4);
  driver.advance(PopupPresenter::kAnimationDuration);
  w.reset();  // a dismissed waiting screen goes with its caller's reference
  auto longer = present(10);
  driver.advance(2.01);
  driver.enterBackground(20);
  driver.enterForeground();
  // Two seconds before and twenty in the background exceed the limit of 10; the count stops at 11
  // instead of 22, and the end is reported once.
  EXPECT_EQ(longer->currentTimeoutCount(), 11);
  EXPECT_EQ(exits->at.size(), 1u);
}

TEST_F(WaitingTest, AFactoryResetTellsTheDetectorWhichRouterRestarts) {
  auto router = std::make_shared<VELKCorvane>();
  router->routerBindInfo->bssid = "aa:bb:cc:dd:ee:01";
  VELKRouterManager::manager().setCurrentRouter(router);
  {
    // The wait lives only in this block, so the address must have reached the detector by the time
    // the wait is destroyed and must stay there afterwards.
    auto w = std::make_shared<VELKWaitingViewController>();
    w->isRouterRestart = true;
  }
  EXPECT_EQ(VELKLocalRouterTypeDetector::shareInstance().restartLocalBSSID(), "aa:bb:cc:dd:ee:01");
  // The router manager and the detector are shared between tests, so both are emptied again.
  VELKRouterManager::manager().setCurrentRouter(nullptr);
  VELKLocalRouterTypeDetector::shareInstance().setRestartLocalBSSID("");
}

// ---- the web view screen -----------------------------------------------------------------------

class Closes : public VELKWebViewControllerDelegate {
 public:
  // Only counts and leaves the screen open, which lets one test try several ways of closing in a
  // row.
  void closeWebView(ViewController& web) override { ++count; }
  int count = 0;
};

// Pages come over real local sockets, which the driver's clock cannot hurry, so these tests run on
// the real clock and poll with waitFor.
class WebScreenTest : public velk::test::RealClockTest {
 protected:
  void SetUp() override {
    RealClockTest::SetUp();
    velk::setCurrentDevice(velk::deviceProfile("320x568"));
    Application::shared().reset();
    window = std::make_shared<Window>();
    owner = std::make_shared<SampleScreen>();
    nav = std::make_shared<VELKNavigationController>(owner);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    server.get("/help.htm", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<title>帮助</title><p>连接路由器的Wi-Fi</p>", "text/html");
    });
    ASSERT_TRUE(server.start());
  }
  void TearDown() override {
    // The application state is reset before the window is released, and both go before the base
    // class ends its own set-up.
    Application::shared().reset();
    window.reset();
    RealClockTest::TearDown();
  }
  // What an owner does: its own navigation stack, presented modally.
  std::shared_ptr<VELKWebViewController> open(const std::string& url, const std::string& title) {
    auto web = std::make_shared<VELKWebViewController>();
    web->webTitle = title;
    web->webURLStr = url;
    // Shortened so that the time-out test ends quickly; like the address and the delegate it is
    // set before the screen is presented and starts loading.
    web->loadTimeout = 0.5;
    web->delegate = closes;
    owner->presentViewController(std::make_shared<VELKNavigationController>(web), false);
    driver.settle();
    return web;
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<SampleScreen> owner;
  std::shared_ptr<VELKNavigationController> nav;
  std::shared_ptr<Closes> closes = std::make_shared<Closes>();
  velk::test::HttpTestServer server;
  Driver driver;
};

TEST_F(WebScreenTest, APageThatNeverAnswersEndsInTheTimeOutText) {
  velk::test::SilentTcpServer silent;
  auto web = open("http://127.0.0.1:" + std::to_string(silent.port()) + "/", "");
  EXPECT_TRUE(web->isAnimating());
  EXPECT_FALSE(web->loadingImageView()->isHidden());
  EXPECT_TRUE(web->loadingImageView()->layer().animation("rotationAnimation"));
  auto title = std::dynamic_pointer_cast<Label>(web->navigationBar()->titleView());
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), "");
  // The load gives up after the 0.5 seconds set in open(); the 20 is only the ceiling for a slow
  // machine.
  ASSERT_TRUE(waitFor([&] { return !web->loadingTextLB()->isHidden(); }, 20));
  EXPECT_EQ(web->loadingTextLB()->text(), "请检查网络是否连通");
  EXPECT_EQ(web->loadingTextLB()->textColor(), Color::rgb(153, 153, 153));
  EXPECT_EQ(web->loadingTextLB()->frame().y(), web->loadingImageView()->frame().y());  // no picture: it moves up
  EXPECT_TRUE(web->webView()->isHidden());
  EXPECT_FALSE(web->isAnimating());
  EXPECT_NE(driver.dump().find("请检查网络是否连通"), std::string::npos);
}

TEST_F(WebScreenTest, APageShowsItsTextAndTheBarClosesIt) {
  auto web = open(server.baseUrl() + "/help.htm", "使用帮助");
  // Waits for both, as the spinner and the web view's own loading state need not end at the same
  // moment.
  ASSERT_TRUE(waitFor([&] { return !web->isAnimating() && !web->webView()->isLoading(); }, 20));
  EXPECT_TRUE(web->loadingImageView()->isHidden());
  EXPECT_EQ(web->webView()->pageTitle(), "帮助");
  std::string dump = driver.dump();
  // The dump has to hold the class name, the bar's title, the page's own text and the close
  // button, so screen and page content both show up in it.
  for (const char* part : {"VELKWebViewController", "使用帮助", "连接路由器的Wi-Fi", "关闭"})
    EXPECT_NE(dump.find(part), std::string::npos) << part;
  EXPECT_EQ(web->preferredStatusBarStyle(), StatusBarStyleLightContent);
  // Without history the back button closes, as the close button does.
  ASSERT_TRUE(driver.tap(web->navigationBar()->leftBarButtonItem()));
  EXPECT_EQ(closes->count, 1);
  ASSERT_TRUE(driver.pressButton("关闭"));
  // The total is 2 because the first close only reached the delegate and the screen is still there
  // to be closed again.
  EXPECT_EQ(closes->count, 2);
  // Back from the background: the spin starts again only while loading.
  web->handleForgroundEvent();
  EXPECT_FALSE(web->loadingImageView()->layer().animation("rotationAnimation"));
  web->showLoading();
  // Stands for the animation being lost in the background; without it the old spin would satisfy
  // the last check even if nothing were started again.
  web->loadingImageView()->layer().removeAllAnimations();
  web->handleForgroundEvent();
  EXPECT_TRUE(web->loadingImageView()->layer().animation("rotationAnimation"));
  // An error with a picture keeps the text where it was.
  double textY = web->loadingTextLB()->frame().y();
  web->showErr("出错了", Image::named("defult_none"));
  EXPECT_FALSE(web->loadingImageView()->isHidden());
  EXPECT_EQ(web->loadingImageView()->image().name(), "defult_none");
  EXPECT_EQ(web->loadingTextLB()->frame().y(), textY);
}

}  // namespace
