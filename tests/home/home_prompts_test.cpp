// Around the home screen, in the simulated world of two routers and an
// extender: the prompts for newly detected devices and the flags that hold
// them back, the router-list and menu pop-overs, the extender's web panel with
// its automatic login, load guard and script calls, and the honour roll.
#include <gtest/gtest.h>

#include "app/embedded_sim.h"
#include "core/app_config.h"
#include "home/home_fixture.h"
#include "home/repeater_login_pop.h"
#include "platform/cookie_storage.h"
#include "platform/strings.h"
#include "platform/wifi.h"
#include "session_screens/account_screens.h"
#include "session_screens/router_login_screens.h"
#include "support/pictures/contrast.h"
#include "support/pictures/text_place.h"
#include "support/screen_checks.h"
#include "uikit/alert.h"
#include "uikit/navigation.h"
#include "uikit/web_view_controller.h"

namespace velk::home_test {
namespace {

using velk::uikit::PopupPresenter;

constexpr const char* kExtenderMac = "C8:EE:A6:30:40:50";
constexpr const char* kRepeatedBssid = "C8:EE:A6:30:40:51";  // the bind BSSID the extender reports: its own

class HomeWorldTest : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    std::string error;
    ASSERT_TRUE(world.start(&error)) << error;
    velk::app::useSimulatedWorld(world);
    registerRouterLoginScreens();
    velk::home::registerHomeScreens();
    VELKLocalRepeterDataManager::shareManager().removeAll();
    HttpCookieStorage::shared().removeAll();
    // Off Wi-Fi the start flow finds no device: the screen starts empty.
    config::setOverride(config::kRouterHost, world.noDeviceHost());
  }

  void TearDown() override {
    VELKLocalRepeterDataManager::shareManager().removeAll();
    HttpCookieStorage::shared().removeAll();
    wifi::setNetworksInRange({});
    HomeTest::TearDown();
    world.stop();
  }

  void startEmpty() {
    wifi::join({kOtherSsid, kOtherBssid});
    showHome();
    ASSERT_TRUE(waitFor([] { return VELKRouterManager::manager().findRepeterWithOrbRouter != -1; }));
    pass(1);
    ASSERT_FALSE(PopupPresenter::hasPopup(*home));
  }

  void joinDevice(const std::string& name) {
    auto s = world.deviceState(name);
    ASSERT_TRUE(s);
    config::clearOverride(config::kRouterHost);
    wifi::join({s->ssid, s->bssid});
    driver.settle();
  }

  void postDetection(const std::string& model, bool hasInit, const std::string& bindBssid) {
    driver.post(kNotificationDetectionLocalDevice, nullptr,
                {{"hasInit", hasInit},
                 {"modelInfo", {{"model", model}, {"version", "V1"}, {"mode", "0"}, {"bind_bssid", bindBssid}}}});
  }

  std::shared_ptr<ui::ViewController> popup() const { return PopupPresenter::popupViewController(*home); }
  std::string popupClass() const { return popup() ? popup()->className() : std::string(); }
  std::string extenderUrl() const { return "http://" + world.deviceHost("extender"); }

  // The extender as the current device, at its own address, with a ticket.
  std::shared_ptr<VELKCorvane> makeExtenderCurrent(const std::string& ticket) {
    auto extender = std::make_shared<VELKCorvane>();
    extender->routerBindInfo->mac = kExtenderMac;
    extender->routerBindInfo->bssid = kExtenderMac;
    extender->routerBindInfo->ssid = "Sim-WiFi-EXT";
    extender->routerBindInfo->ticket = ticket;
    extender->wanIP = extenderUrl();
    extender->isLocalMode = true;
    VELKRouterManager::manager().setCurrentRepeter(extender);
    driver.settle();
    return extender;
  }

  bool panelShows(const std::string& title) const {
    return home->repeaterWebView() && !home->repeaterWebView()->isLoading() &&
           home->repeaterWebView()->pageTitle() == title;
  }

  velk::sim::Simulator world{velk::sim::worldConfig()};
};

TEST_F(HomeWorldTest, NewRouterPromptHoldsDetectionAndItsCloseClearsTheFlagsAndShowsTheTipForFiveSeconds) {
  startEmpty();
  auto& detector = VELKLocalRouterTypeDetector::shareInstance();
  postDetection("G8", true, "C8:EE:A6:20:30:41");
  ASSERT_EQ(popupClass(), "VELKNewRouterPopViewController");
  auto prompt = std::dynamic_pointer_cast<VELKNewRouterPopViewController>(popup());
  ASSERT_TRUE(prompt);
  EXPECT_TRUE(prompt->hasInit);
  EXPECT_EQ(prompt->modelInfo->model_name, "G8");
  EXPECT_TRUE(detector.isLoading());
  EXPECT_EQ(home->currentNewRouterBssid(), "C8:EE:A6:20:30:41");

  // A second detection meanwhile is dropped.
  postDetection("G8", true, "00:11:22:33:44:66");
  EXPECT_EQ(popup(), prompt);
  EXPECT_EQ(home->currentNewRouterBssid(), "C8:EE:A6:20:30:41");

  // Closed without a login: every flag that holds prompts back is clear again.
  SettingsStore::standard().setBool(settings_keys::kNotAllowPop, true);
  prompt->close();
  pass(1);
  EXPECT_FALSE(PopupPresenter::hasPopup(*home));
  EXPECT_FALSE(detector.isLoading());
  EXPECT_FALSE(VELKLoginManager::shareInstance().isInLogining);
  EXPECT_FALSE(SettingsStore::standard().boolForKey(settings_keys::kNotAllowPop));
  EXPECT_FALSE(VELKRouterManager::manager().currentRouter());
  // The one-time tip: shown, kept for 5 s, then faded out, and never again.
  ASSERT_TRUE(home->tipBackgroundImageView());
  EXPECT_TRUE(VELKHomeViewController::hasShowNeedRemoteLogin());
  pass(3.5);
  EXPECT_TRUE(home->tipBackgroundImageView());
  pass(2.2);
  EXPECT_FALSE(home->tipBackgroundImageView());

  // Later detections are offered again; a router not set up gets the setup welcome.
  postDetection("G8", false, "C8:EE:A6:20:30:41");
  EXPECT_EQ(popupClass(), "VELKPopViewController");
  EXPECT_TRUE(detector.isLoading());
  std::dynamic_pointer_cast<VELKBasePopViewController>(popup())->close();
  pass(1);
  EXPECT_FALSE(detector.isLoading());
  EXPECT_FALSE(home->tipBackgroundImageView()) << "the tip shows once";

  // With "kNotAllowPop" a detection is dropped and the Wi-Fi is examined again later.
  detector.setLastLocalBSID(std::string("C8:EE:A6:20:30:41"));
  SettingsStore::standard().setBool(settings_keys::kNotAllowPop, true);
  postDetection("G8", true, "C8:EE:A6:20:30:41");
  EXPECT_FALSE(PopupPresenter::hasPopup(*home));
  EXPECT_FALSE(detector.lastLocalBSID());
  EXPECT_FALSE(detector.isLoading());
}

TEST_F(HomeWorldTest, BindStatusAndScannedExtenderPromptsClearTheDetectionPauseWhenTheyEnd) {
  startEmpty();
  auto& detector = VELKLocalRouterTypeDetector::shareInstance();
  driver.post("account login and bind status", std::make_shared<const bool>(true));
  ASSERT_EQ(popupClass(), "VELKPopViewController");
  EXPECT_TRUE(detector.isLoading());
  // The status page shows the outcome the notice carried.
  auto status = std::dynamic_pointer_cast<VELKRemoteLoginAndBindStatusViewController>(
      std::dynamic_pointer_cast<VELKPopViewController>(popup())->contentViewController());
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success);
  std::dynamic_pointer_cast<VELKBasePopViewController>(popup())->close();
  pass(1);
  EXPECT_FALSE(detector.isLoading());

  // A scanned extender is offered once per run.
  BNSmartDeviceInfo scanned;
  scanned.mac = kExtenderMac;
  driver.post(kNotificationScanedNewLocalDevice, std::make_shared<const BNSmartDeviceInfo>(scanned));
  pass(0.1);
  EXPECT_EQ(popupClass(), "VELKNewRepeterPopViewController");
  EXPECT_TRUE(detector.isLoading());
  home->closePopViewController(popup(), nullptr);
  pass(1);
  EXPECT_FALSE(detector.isLoading());
  driver.post(kNotificationScanedNewLocalDevice, std::make_shared<const BNSmartDeviceInfo>(scanned));
  pass(0.1);
  EXPECT_FALSE(PopupPresenter::hasPopup(*home));
  EXPECT_EQ(home->scanedRepeaterCount(), 1u);

  // A prompt made for a later turn that finds another pop-up up does not leave detection paused.
  scanned.mac = "C8:EE:A6:30:40:99";
  NotificationCenter::defaultCenter().post(kNotificationScanedNewLocalDevice,
                                           std::make_shared<const BNSmartDeviceInfo>(scanned));
  home->showHonor();
  pass(0.1);
  EXPECT_EQ(popupClass(), "VELKHonorViewController");
  EXPECT_FALSE(detector.isLoading());
}

TEST_F(HomeWorldTest, FailedSilentExtenderLoginLeadsToTheManualPromptWhichLogsIn) {
  startEmpty();
  joinDevice("extender");
  auto& detector = VELKLocalRouterTypeDetector::shareInstance();
  auto& store = VELKLocalRepeterDataManager::shareManager();
  store.addLocalFoundRepeter({kRepeatedBssid, "Sim-WiFi-EXT", ""});
  VELKSecurityDataPersister::sharedInstance().saveRouterLoginPsw("wrong-password", kRepeatedBssid);
  VELKSecurityDataPersister::sharedInstance().setIfFirstLoginRouter(kRepeatedBssid, true);  // whatever came before

  postDetection("OrbT4", true, kRepeatedBssid);
  EXPECT_FALSE(detector.isLoading()) << "no pop-up on the silent path: detection is not held";
  ASSERT_TRUE(waitFor([&] { return popupClass() == "VELKLocalLoginRepeterViewController"; }));
  EXPECT_FALSE(world.log("/router/web_login.cgi").empty());
  EXPECT_EQ(world.log("/router/web_login.cgi").back().device, "extender");
  auto prompt = std::dynamic_pointer_cast<VELKLocalLoginRepeterViewController>(popup());
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->ipAddress, extenderUrl());
  EXPECT_TRUE(VELKLoginManager::shareInstance().isInLogining);

  // The right password makes the extender current and closes the prompt with 1.
  EXPECT_TRUE(prompt->shouldShowWelcome()) << "no first login to this extender yet";
  ASSERT_TRUE(driver.tap(driver.findFirst(ui::ViewQuery::withId("joinRepeater"))));
  pass(0.5);
  // A wrong password typed by hand: the extender's refusal (36) says so, and the prompt stays.
  driver.focus(prompt->passwordPage.wifiPswTextFiled->textFiled());
  driver.type("not-it-1");
  driver.tap(prompt->passwordPage.loginButton);
  auto toastText = [&] {
    auto hud = ShowToast::currentToast(*prompt);
    return hud && hud->isShowing() && hud->detailsLabel() ? hud->detailsLabel()->text() : std::string();
  };
  ASSERT_TRUE(waitFor([&] { return toastText() == "扩展器管理密码错误！"; })) << toastText();
  EXPECT_EQ(popupClass(), "VELKLocalLoginRepeterViewController");
  pass(2);
  prompt->passwordPage.wifiPswTextFiled->textFiled()->setText("");
  driver.focus(prompt->passwordPage.wifiPswTextFiled->textFiled());
  driver.type("simext1");
  driver.tap(prompt->passwordPage.loginButton);
  ASSERT_TRUE(waitFor([&] { return !PopupPresenter::hasPopup(*home); }));
  pass(1);
  EXPECT_FALSE(VELKLoginManager::shareInstance().isInLogining);
  EXPECT_FALSE(detector.isLoading());
  auto extender = VELKRouterManager::manager().currentRepeter();
  ASSERT_TRUE(extender);
  EXPECT_EQ(VELKRouterManager::manager().currentDeviceType, 2);
  EXPECT_EQ(extender->wanIP, extenderUrl());
  EXPECT_EQ(extender->routerBindInfo->ticket.rfind("sid=", 0), 0u);

  // Without a saved password the prompt comes at once; closing it without a
  // login leaves this Wi-Fi alone and clears the login flag.
  VELKSecurityDataPersister::sharedInstance().removeSavedPWDInfo();
  VELKRouterManager::manager().setCurrentRepeter(nullptr);
  postDetection("OrbT4", true, kRepeatedBssid);
  ASSERT_TRUE(waitFor([&] { return popupClass() == "VELKLocalLoginRepeterViewController"; }));
  std::dynamic_pointer_cast<VELKBasePopViewController>(popup())->close();
  EXPECT_EQ(detector.lastLocalBSID().value_or(""), world.deviceState("extender")->bssid);
  pass(1);
  EXPECT_FALSE(VELKLoginManager::shareInstance().isInLogining);
}

// A login to an extender that does not answer shows its spinner over the
// pages, but the prompt's close button stays a way out meanwhile.
TEST_F(HomeWorldTest, WhileAnExtenderLoginWaitsTheCloseButtonStaysAWayOut) {
  startEmpty();
  joinDevice("extender");
  VELKSecurityDataPersister::sharedInstance().saveRouterLoginPsw("simext1", kRepeatedBssid);
  // Nothing is managed: the detector itself offers the extender it finds on
  // the joined Wi-Fi.
  ASSERT_TRUE(waitFor([&] { return popupClass() == "VELKNewRepeterPopViewController"; }));
  auto slow = velk::sim::Fault::at(velk::sim::FaultKind::Delay, "/router/web_login.cgi")
      .onDevice("extender").lasting(60);
  world.addFault(slow);
  // The saved password is tried at once: the login waits for the extender.
  ASSERT_TRUE(driver.tap(driver.findFirst(ui::ViewQuery::withId("joinRepeater"))));
  driver.settle();
  auto prompt = std::dynamic_pointer_cast<VELKNewRepeterPopViewController>(popup());
  ASSERT_TRUE(prompt);
  ASSERT_TRUE(prompt->loading());
  EXPECT_EQ(velk::test::leaveByWayOut(driver), "");
  EXPECT_FALSE(PopupPresenter::hasPopup(*home));
  world.clearFaults();
}

TEST_F(HomeWorldTest, NewExtenderPromptLogsInAndTheHomeScreenShowsTheExtendersOwnPage) {
  startEmpty();
  joinDevice("extender");
  auto& detector = VELKLocalRouterTypeDetector::shareInstance();
  postDetection("OrbT4", true, kRepeatedBssid);
  ASSERT_EQ(popupClass(), "VELKNewRepeterPopViewController");
  auto prompt = std::dynamic_pointer_cast<VELKNewRepeterPopViewController>(popup());
  ASSERT_TRUE(prompt);
  EXPECT_EQ(prompt->ipAddress, extenderUrl()) << "the management host of the joined Wi-Fi";
  EXPECT_TRUE(detector.isLoading());
  ASSERT_TRUE(driver.tap(driver.findFirst(ui::ViewQuery::withId("joinRepeater"))));
  pass(0.5);
  driver.focus(prompt->passwordPage.wifiPswTextFiled->textFiled());
  driver.type("simext1");
  driver.tap(prompt->passwordPage.loginButton);
  ASSERT_TRUE(waitFor([&] { return !PopupPresenter::hasPopup(*home); }));
  EXPECT_FALSE(detector.isLoading());
  EXPECT_EQ(VELKRouterManager::manager().currentDeviceType, 2);
  ASSERT_TRUE(waitFor([&] { return panelShows("OrbWiFi扩展器"); }, 20));
  EXPECT_EQ(home->repeaterWebView()->pageUrl(), extenderUrl() + "/new_index.htm");
  EXPECT_TRUE(VELKLocalRepeterDataManager::shareManager().isRepeterInLocalFoundRepeterListByMac(kRepeatedBssid));

  // A factory-fresh extender is made current for its set-up page: detection
  // stays paused until the home screen goes back to a router.
  VELKRouterManager::manager().setCurrentRepeter(nullptr);
  driver.settle();
  postDetection("OrbT4", false, kRepeatedBssid);
  prompt = std::dynamic_pointer_cast<VELKNewRepeterPopViewController>(popup());
  ASSERT_TRUE(prompt);
  EXPECT_FALSE(prompt->hasInit);
  prompt->manageBtnPressed();
  pass(1);
  EXPECT_FALSE(PopupPresenter::hasPopup(*home));
  EXPECT_TRUE(detector.isLoading());
  EXPECT_EQ(VELKRouterManager::manager().currentRepeter()->wanIP, extenderUrl());
  home->switchToRepeterManage(false);
  EXPECT_FALSE(detector.isLoading());
}

// The new-extender prompt says what was found, names its Wi-Fi and shows the
// extender; its forgotten-password tip is the extender's own.
TEST_F(HomeWorldTest, NewExtenderPromptShowsTheFoundExtenderAndTheExtendersPasswordTip) {
  startEmpty();
  joinDevice("extender");
  const std::string joined = world.deviceState("extender")->ssid;
  // Nothing is managed, so the detector examines the joined Wi-Fi and offers
  // the extender it finds there once; closed, it is not offered again here.
  ASSERT_TRUE(waitFor([&] { return popupClass() == "VELKNewRepeterPopViewController"; }));
  std::dynamic_pointer_cast<VELKNewRepeterPopViewController>(popup())->close();
  pass(6);
  ASSERT_EQ(popupClass(), "");
  struct Case {
    const char* what;
    bool hasInit, scanned;
    std::string title, ssidLine, button;
  };
  const Case cases[] = {
      {"the joined extender, set up", true, false, "发现一台OrbWiFi扩展器", "WiFi名称：" + joined, "立即管理"},
      {"the joined extender, factory-fresh", false, false, "发现一台未联网的OrbWiFi扩展器", "WiFi名称：" + joined,
       "设置当前扩展器"},
      {"an extender the scan found", true, true, "发现一台OrbWiFi扩展器", "WiFi名称：Scanned-EXT", "立即管理"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.scanned) {
      BNSmartDeviceInfo scanned;
      scanned.mac = "C8:EE:A6:30:40:77";
      scanned.customInfo = {{"ssid", "Scanned-EXT"}};
      driver.post(kNotificationScanedNewLocalDevice, std::make_shared<const BNSmartDeviceInfo>(scanned));
      pass(0.1);
    } else {
      postDetection("OrbT4", c.hasInit, kRepeatedBssid);
    }
    ASSERT_EQ(popupClass(), "VELKNewRepeterPopViewController");
    auto prompt = std::dynamic_pointer_cast<VELKNewRepeterPopViewController>(popup());
    ASSERT_TRUE(prompt && prompt->routerDetectorLabel);
    EXPECT_EQ(prompt->hasInit, c.hasInit);
    EXPECT_EQ(prompt->routerDetectorLabel->text(), c.title);
    EXPECT_EQ(prompt->ssidLabel->text(), c.ssidLine);
    EXPECT_EQ(prompt->logoImage->image().name(), "router_photo_t4");
    EXPECT_EQ(prompt->manageButton->currentTitle(), c.button);
    EXPECT_EQ(driver.findFirst(ui::ViewQuery::withText(localizedString("welcome to use", "Security"))), nullptr)
        << "not the local-login welcome page";
    EXPECT_TRUE(velk::test::readableTexts(*prompt->view()));
    prompt->close();
    pass(1);
  }

  // The forgot link on the password page shows how to get into the extender.
  postDetection("OrbT4", true, kRepeatedBssid);
  auto prompt = std::dynamic_pointer_cast<VELKNewRepeterPopViewController>(popup());
  ASSERT_TRUE(prompt);
  ASSERT_TRUE(driver.tap(driver.findFirst(ui::ViewQuery::withId("joinRepeater"))));
  pass(0.5);
  ASSERT_TRUE(driver.tap(prompt->passwordPage.forgetButton));
  pass(0.5);
  EXPECT_FALSE(prompt->passwordPage.forgetPswTipView->isHidden());
  EXPECT_EQ(prompt->passwordPage.forgetPswTipView->text(),
            "1.默认管理密码为扩展器上端WiFi的密码;\n2.如忘记管理密码，请将扩展器恢复出厂，重新设置;");
  prompt->close();
  pass(1);
}

// An extender found on this phone earlier is managed when nothing else is:
// it becomes current at start, the SSID indicator offers switching, and an
// open router list follows the lists when they change.
TEST_F(HomeWorldTest, AnExtenderFoundEarlierIsManagedAtStartAndOfferedForSwitching) {
  auto& store = VELKLocalRepeterDataManager::shareManager();
  store.addLocalFoundRepeter({kExtenderMac, "Sim-WiFi-EXT", extenderUrl()});
  VELKSecurityDataPersister::sharedInstance().saveRouterLoginPsw("simext1", kExtenderMac);
  startEmpty();
  auto& manager = VELKRouterManager::manager();
  ASSERT_TRUE(waitFor([&] { return manager.currentRepeter() != nullptr; }));
  auto extender = manager.currentRepeter();
  EXPECT_EQ(manager.currentDeviceType, 2);
  EXPECT_EQ(extender->routerBindInfo->mac, kExtenderMac);
  EXPECT_EQ(extender->routerBindInfo->bssid, kExtenderMac);
  EXPECT_EQ(extender->routerBindInfo->ssid, "Sim-WiFi-EXT");
  EXPECT_EQ(extender->wanIP, extenderUrl());
  EXPECT_TRUE(extender->isLocalMode);
  pass(1);
  EXPECT_EQ(home->indicatorButton()->routerSSIDLabel()->text(), "Sim-WiFi-EXT");
  EXPECT_FALSE(home->indicatorButton()->indicatorView()->isHidden()) << "one found extender offers switching";
  EXPECT_EQ(home->indicatorButton()->indicatorView()->image().name(), "qiehuan_arrows");

  home->leftNavItemPressed();
  auto list = std::dynamic_pointer_cast<VELKRemoteRoutersListViewController>(home->homePopoverContent());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->routers().size(), 1u);
  store.addLocalFoundRepeter({"C8:EE:A6:30:40:99", "Sim-WiFi-EXT2", ""});
  driver.post(kNotificationRouterListChanged);
  ASSERT_EQ(list->routers().size(), 2u);
  ASSERT_TRUE(list->routers()[1].repeater);
  EXPECT_EQ(list->routers()[1].repeater->ssid, "Sim-WiFi-EXT2");
}

// The extender search runs while the home screen is shown, and again after a
// return from the background that re-runs the start flow.
TEST_F(HomeWorldTest, TheExtenderSearchFollowsTheHomeScreen) {
  struct Kit : BNSDKManager {
    int scanStarts = 0, scanStops = 0;
    void startScanUnbindSmartDevicesWithTimIntelval(double) override { ++scanStarts; }
    void stopScanUnbindSmartDevices() override { ++scanStops; }
  };
  auto kit = std::make_shared<Kit>();
  BNSDKManager::setSharedManager(kit);
  startEmpty();  // off any router's Wi-Fi: the search scans
  ASSERT_TRUE(waitFor([&] { return kit->scanStarts == 1; }));

  int stops = kit->scanStops;
  auto other = std::make_shared<ui::ViewController>();
  home->navigationController()->pushViewController(other, false);
  driver.settle();
  EXPECT_GT(kit->scanStops, stops) << "leaving the home screen stops the search";
  pass(5);
  EXPECT_EQ(kit->scanStarts, 1);
  home->navigationController()->popViewController(false);
  driver.settle();
  ASSERT_TRUE(waitFor([&] { return kit->scanStarts == 2; })) << "coming back starts it again";

  stops = kit->scanStops;
  driver.post(ui::kApplicationWillResignActiveNotification);
  driver.post(ui::kApplicationDidBecomeActiveNotification);
  EXPECT_GT(kit->scanStops, stops);
  ASSERT_TRUE(waitFor([&] { return kit->scanStarts == 3; })) << "the return from the background starts it";
  BNSDKManager::setSharedManager(nullptr);
}

// The setup offer of the start flow: held back while a login or a detection
// is under way (not by "kNotAllowPop"), the welcome page in a stack of its own
// that cannot be swiped back, and detection paused until it closes.
TEST_F(HomeWorldTest, TheSetupOfferWaitsForLoginsAndDetectionsAndPausesDetection) {
  startEmpty();
  auto& detector = VELKLocalRouterTypeDetector::shareInstance();
  auto& login = VELKLoginManager::shareInstance();
  login.isInLogining = true;
  home->showInitView();
  EXPECT_FALSE(PopupPresenter::hasPopup(*home)) << "during a login";
  login.isInLogining = false;
  detector.setIsLoading(true);
  home->showInitView();
  EXPECT_FALSE(PopupPresenter::hasPopup(*home)) << "during a detection";
  detector.setIsLoading(false);

  SettingsStore::standard().setBool(settings_keys::kNotAllowPop, true);
  home->showInitView();
  auto pop = std::dynamic_pointer_cast<VELKPopViewController>(popup());
  ASSERT_TRUE(pop);
  auto nav = std::dynamic_pointer_cast<VELKNavigationController>(pop->contentViewController());
  ASSERT_TRUE(nav);
  EXPECT_TRUE(nav->disabelInteractivePopGestureRecognizer());
  ASSERT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(nav->viewControllers().front()->className(), "VELKRouterInitWelcomeViewController");
  EXPECT_TRUE(detector.isLoading());
  pop->close();
  pass(1);
  EXPECT_FALSE(PopupPresenter::hasPopup(*home));
  EXPECT_FALSE(detector.isLoading());
}

// A web page presented over the home screen closes with its close button.
TEST_F(HomeWorldTest, AWebPageOverTheHomeScreenCloses) {
  startEmpty();
  auto web = std::make_shared<VELKWebViewController>();
  web->webURLStr = extenderUrl() + "/new_index.htm";
  web->delegate = std::static_pointer_cast<VELKWebViewControllerDelegate>(home);
  auto nav = std::make_shared<VELKNavigationController>(web);
  home->navigationController()->presentViewController(nav, false);
  driver.settle();
  ASSERT_EQ(home->navigationController()->presentedViewController(), nav);
  web->rightNavItemPressed();
  pass(1);
  driver.settle();
  EXPECT_FALSE(home->navigationController()->presentedViewController());
}

TEST_F(HomeWorldTest, TicketCookieTakesEverythingAfterTheFirstEqualsSign) {
  const std::pair<std::string, std::pair<std::string, std::string>> cases[] = {
      {"sid=abc", {"sid", "abc"}},   {"sid=YWJj==", {"sid", "YWJj=="}}, {"sid=a=b=c", {"sid", "a=b=c"}},
      {"plain", {"plain", "plain"}}, {"=v", {"", "v"}},                   {"n=", {"n", ""}},
  };
  for (const auto& [ticket, expected] : cases) EXPECT_EQ(VELKHomeViewController::ticketCookie(ticket), expected) << ticket;
}

TEST_F(HomeWorldTest, RouterListOpensWithItsSizeAndChoosingTheExtenderShowsItsPanelAfterAnAutomaticLogin) {
  startEmpty();
  // No router and no extender: nothing opens.
  home->leftNavItemPressed();
  EXPECT_FALSE(home->homePopoverView());

  VELKLocalRepeterDataManager::shareManager().addLocalFoundRepeter({kExtenderMac, "Sim-WiFi-EXT", extenderUrl()});
  VELKSecurityDataPersister::sharedInstance().saveRouterLoginPsw("simext1", kExtenderMac);
  ASSERT_TRUE(driver.tap(home->indicatorButton()));
  ASSERT_TRUE(home->homePopoverView());
  auto list = std::dynamic_pointer_cast<VELKRemoteRoutersListViewController>(home->homePopoverContent());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->routers().size(), 1u);
  EXPECT_EQ(list->singleItemHeight, 60);
  EXPECT_EQ(list->view()->superview()->frame().size, (ui::Size{234, 60}));
  // A second press closes it; the menu button while it is open only closes it.
  home->leftNavItemPressed();
  EXPECT_FALSE(home->homePopoverView());
  home->leftNavItemPressed();
  home->rightNavItemPressed();
  EXPECT_FALSE(home->homePopoverView());

  // Choosing the extender: it becomes current and the panel replaces the router display.
  home->leftNavItemPressed();
  list = std::dynamic_pointer_cast<VELKRemoteRoutersListViewController>(home->homePopoverContent());
  ASSERT_TRUE(list && driver.selectRow(list->tableView(), 0, 0));
  EXPECT_FALSE(home->homePopoverView());
  auto& manager = VELKRouterManager::manager();
  ASSERT_TRUE(manager.currentRepeter());
  EXPECT_EQ(manager.currentDeviceType, 2);
  EXPECT_EQ(manager.currentRepeter()->wanIP, extenderUrl());
  // Without a ticket its address alone is asked for (it leads to its login page).
  ASSERT_TRUE(waitFor([&] { return home->repeaterWebView()->request().url == extenderUrl(); }));
  pass(2);
  EXPECT_FALSE(home->repeaterContentView()->isHidden());
  EXPECT_TRUE(home->containerView()->isHidden());

  // A stale ticket: both cookies carry the whole value, the page answers with
  // its login page, which is refused and turned into the automatic login.
  // (The automatic login of the ticketless load above left a live session's
  // cookie: the stale ticket stands alone.)
  HttpCookieStorage::shared().removeAll();
  manager.currentRepeter()->routerBindInfo->ticket = "sid=stale==";
  home->repeaterReloadClick();
  // The page is asked with the stale ticket's cookie, whole. (What the
  // cookie store holds a moment later is the automatic login's, which may
  // already have come.)
  EXPECT_TRUE(waitFor([&] {
    for (const auto& e : world.log("/new_index.htm"))
      if (e.device == "extender" && e.header("Cookie").find("sid=stale==") != std::string::npos) return true;
    return false;
  }));
  ASSERT_TRUE(waitFor([&] {
    return panelShows("OrbWiFi扩展器") && manager.currentRepeter()->routerBindInfo->ticket != "sid=stale==";
  }, 20));
  driver.settle();
  EXPECT_TRUE(velk::test::readableTexts(*home->repeaterContentView())) << "the extender's page";
  EXPECT_NE(manager.currentRepeter()->routerBindInfo->ticket, "sid=stale==");
  EXPECT_TRUE(home->repeaterErrorMsgView()->isHidden());
  EXPECT_FALSE(home->webLoadGuardRunning());
  const auto logins = world.log("/router/web_login.cgi");
  ASSERT_FALSE(logins.empty());
  EXPECT_EQ(logins.back().device, "extender");

  // The page's script calls: the set-up report shows the alert 1 s later, a
  // network error shows the error panel.
  ASSERT_TRUE(home->repeaterWebView()->followLink("完成设置"));
  EXPECT_FALSE(uikit::AlertView::isShown());
  pass(1.2);
  ASSERT_TRUE(uikit::AlertView::currentAlertView());
  EXPECT_EQ(uikit::AlertView::currentAlertView()->message(), "WiFi扩展器设置完成，请用手机连接WiFi网络:\nSim-WiFi-EXT ");
  ASSERT_TRUE(home->repeaterWebView()->followLink("网络检测"));
  EXPECT_FALSE(home->repeaterErrorMsgView()->isHidden());
}

TEST_F(HomeWorldTest, PanelShowsTheErrorPanelWhenThePageDoesNotAnswerWithinTenSeconds) {
  startEmpty();
  auto slow = velk::sim::Fault::at(velk::sim::FaultKind::Delay, "/new_index.htm")
      .onDevice("extender").lasting(20).hits(2);
  world.addFault(slow);
  makeExtenderCurrent("sid=whatever");
  ASSERT_TRUE(waitFor([&] { return home->repeaterWebView()->isLoading(); }));
  EXPECT_TRUE(home->webLoadGuardRunning());
  driver.settle();
  ASSERT_TRUE(ShowToast::currentToast(*home));
  EXPECT_TRUE(velk::test::readableTexts(*ShowToast::currentToast(*home))) << "the loading toast";
  // Retry while the page still loads: the stopped load (-999) shows nothing,
  // the page is asked for again 1 s later under a new guard.
  loop().advance(5);
  home->repeaterReloadClick();
  driver.settle();
  EXPECT_FALSE(home->repeaterWebView()->isLoading());
  EXPECT_TRUE(home->repeaterErrorMsgView()->isHidden());
  loop().advance(1.2);
  driver.settle();
  EXPECT_TRUE(home->repeaterWebView()->isLoading());
  loop().advance(7.5);
  EXPECT_TRUE(home->repeaterErrorMsgView()->isHidden());
  loop().advance(1.5);
  driver.settle();
  EXPECT_FALSE(home->repeaterErrorMsgView()->isHidden());
  EXPECT_FALSE(home->repeaterWebView()->isLoading());
  EXPECT_FALSE(home->webLoadGuardRunning());
  // The error panel reads, its numbers whole.
  pass(1);
  EXPECT_TRUE(velk::test::readableTexts(*home->repeaterErrorMsgView()));
  for (const char* number : {"1. ", "2. ", "3. "}) {
    auto label = std::dynamic_pointer_cast<ui::Label>(
        driver.findFirst(ui::ViewQuery::withText(number), home->repeaterErrorMsgView()));
    ASSERT_TRUE(label) << number;
    EXPECT_EQ(label->textLayout().lines, std::vector<std::string>{number});
  }
  world.clearFaults();
}

// A load that draws nothing never leaves the panel empty: a login page whose
// login leads nowhere ends in the error panel when the load guard's 10 s are
// over, and an error answer instead of the page ends in it at once. Either
// way the loading toast goes.
TEST_F(HomeWorldTest, PanelEndsALoadThatDrawsNothingInTheErrorPanel) {
  startEmpty();
  auto refused = velk::sim::Fault::at(velk::sim::FaultKind::Http500, "/router/web_login.cgi")
      .onDevice("extender").hits(100);
  world.addFault(refused);
  makeExtenderCurrent("sid=stale");
  ASSERT_TRUE(waitFor([&] { return !world.log("/login_pc.htm").empty() || !world.log("/router/web_login.cgi").empty(); }));
  loop().advance(8);
  driver.settle();
  EXPECT_TRUE(home->repeaterErrorMsgView()->isHidden()) << "within the load guard's time";
  EXPECT_TRUE(home->webLoadGuardRunning());
  loop().advance(2.5);
  driver.settle();
  EXPECT_FALSE(home->repeaterErrorMsgView()->isHidden()) << "the login led nowhere: the error panel";
  EXPECT_FALSE(home->webLoadGuardRunning());
  EXPECT_FALSE(ShowToast::isShowingToast(*home)) << "the loading toast went";
  world.clearFaults();

  auto broken = velk::sim::Fault::at(velk::sim::FaultKind::Http500, "/new_index.htm")
      .onDevice("extender").hits(1);
  world.addFault(broken);
  const auto asked = world.log("/new_index.htm").size();
  home->repeaterReloadClick();
  ASSERT_TRUE(waitFor([&] { return world.log("/new_index.htm").size() > asked && !home->repeaterWebView()->isLoading(); }));
  driver.settle();
  EXPECT_EQ(home->repeaterWebView()->statusCode(), 500);
  EXPECT_FALSE(home->repeaterErrorMsgView()->isHidden()) << "an error answer: the error panel at once";
  EXPECT_FALSE(home->webLoadGuardRunning());
  EXPECT_FALSE(ShowToast::isShowingToast(*home)) << "the loading toast went";
  world.clearFaults();
}

TEST_F(HomeWorldTest, MenuOpensTheHonourRollWhichEndsInItsErrorStateWithoutAPicture) {
  startEmpty();
  // Without a router the weekly report opens nothing; the check's toast says why.
  home->showWeeklyReport();
  driver.settle();
  EXPECT_EQ(home->navigationController()->viewControllers().size(), 1u);
  EXPECT_TRUE(ShowToast::isShowingToast(*home));

  home->rightNavItemPressed();
  auto menu = std::dynamic_pointer_cast<VELKAboutSelectorViewController>(home->homePopoverContent());
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->items.size(), 4u);
  EXPECT_EQ(menu->view()->superview()->frame().size, (ui::Size{140, 180}));
  // The entries' pictures are of one size, and every title ends clear of the menu's edge.
  driver.settle();
  for (int row = 0; row < 4; ++row) {
    auto cell = std::dynamic_pointer_cast<SelectorCell>(menu->tableView()->cellForRow({0, row}));
    ASSERT_TRUE(cell) << row;
    EXPECT_EQ(cell->iconImageView->frame().size, (ui::Size{20, 20})) << menu->items[static_cast<std::size_t>(row)].iconStr;
  }
  EXPECT_TRUE(velk::test::wholeTexts(*menu->view(), 8));
  // A text that matches no entry closes the menu and does nothing else.
  home->selectorControllerSelectItem(*menu, "nothing", 9);
  EXPECT_FALSE(home->homePopoverView());
  EXPECT_FALSE(PopupPresenter::hasPopup(*home));

  home->rightNavItemPressed();
  menu = std::dynamic_pointer_cast<VELKAboutSelectorViewController>(home->homePopoverContent());
  ASSERT_TRUE(menu && driver.selectRow(menu->tableView(), 0, 0));
  ASSERT_EQ(popupClass(), "VELKHonorViewController");
  auto honour = std::dynamic_pointer_cast<VELKHonorViewController>(popup());
  EXPECT_FALSE(honour->loadingTextLB->isHidden());
  ASSERT_TRUE(waitFor([&] { return !honour->errorImageView->isHidden(); }, 40));
  // The picture's address answers nothing: the picture is missing, nothing was slow.
  EXPECT_EQ(honour->loadingTextLB->text(), "荣誉榜图片暂时无法获取，请稍后重试");
  EXPECT_FALSE(honour->activityIndicator);
  EXPECT_TRUE(honour->bgView->isHidden());

  // A request that does not get through keeps the retry hint about the network.
  honour->close();
  pass(1);
  world.addFault(velk::test::fault("cloud", "/honor.php", velk::sim::FaultKind::Refuse));
  home->showHonor();
  honour = std::dynamic_pointer_cast<VELKHonorViewController>(popup());
  ASSERT_TRUE(honour);
  ASSERT_TRUE(waitFor([&] { return !honour->errorImageView->isHidden(); }, 40));
  EXPECT_EQ(honour->loadingTextLB->text(), localizedString("当前网速较慢，建议稍后重试", "Security"));
}

}  // namespace
}  // namespace velk::home_test
