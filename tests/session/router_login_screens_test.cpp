// The administrator login pop-ups and the password screen against the
// simulated router, on the view layer.
#include "session_fixture.h"

#include "session/security_data_persister.h"
#include "platform/strings.h"
#include "platform/wifi.h"
#include "session_screens/router_login_screens.h"
#include "support/screen_checks.h"

namespace velk::session_test {
namespace {

// These tests tap and type through the driver as a person would, then compare what the view shows
// with what the shared managers, the persister and the simulated router hold. SetUp registers the
// screens, which the tests then open by class name or by posting a notification. Pop-ups hang on a
// plain host screen and are looked up through the presenter. Logins and password changes end
// asynchronously, so their results are read only after a wait. The last test builds the welcome
// view directly and sends the router nothing.
class RouterLoginScreensTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    registerRouterLoginScreens();
  }
  std::string bssid() { return sim.routerState().bssid; }
  // The result is null both when no pop-up is up and when the one shown is of another class.
  std::shared_ptr<VELKLocalLoginPopViewController> popupOf(PlainScreen& screen) {
    return std::dynamic_pointer_cast<VELKLocalLoginPopViewController>(
        velk::uikit::PopupPresenter::popupViewController(screen));
  }
};

TEST_F(RouterLoginScreensTest, TheLocalLoginOpensOnItsWelcomePageFirstAndRemembersThePasswordPerBssid) {
  joinRouterWifi();
  auto screen = showScreen();
  auto& persister = VELKSecurityDataPersister::sharedInstance();
  // The flag is kept per BSSID and picks the opening page. It has to be set before the
  // notification is posted, and a successful login clears it, as checked further down.
  persister.setIfFirstLoginRouter(bssid(), true);
  driver.post(kNotificationRequiringBind);
  auto popup = popupOf(*screen);
  ASSERT_TRUE(popup);
  EXPECT_TRUE(VELKLoginManager::shareInstance().isInLogining);
  // Offset 0 is the welcome page. The password page lies one bgView1 width to the right, which is
  // the offset expected after the tap on "joinRouter".
  EXPECT_EQ(popup->scrollView->contentOffset().x, 0);
  EXPECT_EQ(popup->passwordPage.promptLabel->text(), "请输入路由器管理密码");
  // A second request while it is up opens nothing.
  driver.post(kNotificationRequiringBind);
  EXPECT_EQ(popupOf(*screen), popup);
  ASSERT_TRUE(driver.tap(driver.findTop(ui::ViewQuery::withId("joinRouter"))));
  pass(0.5);
  auto field = popup->passwordPage.wifiPswTextFiled->textFiled();
  EXPECT_EQ(popup->scrollView->contentOffset().x, popup->bgView1->bounds().width());
  EXPECT_TRUE(field->isFirstResponder());
  // The help toggles; typing hides it.
  ASSERT_TRUE(driver.tap(popup->passwordPage.forgetButton));
  EXPECT_FALSE(popup->passwordPage.forgetPswTipView->isHidden());
  driver.type("wrong-pass");
  ASSERT_TRUE(driver.tap(popup->passwordPage.loginButton));
  // A refused password only ends the loading state: the same pop-up stays up with its toast, ready
  // for another try.
  ASSERT_TRUE(waitFor([&] { return !popup->loading(); }));
  EXPECT_EQ(ShowToast::currentToast(*popup)->detailsLabel()->text(), "路由器管理密码错误！");
  EXPECT_EQ(popupOf(*screen), popup);
  // setText replaces the wrong password, whereas typing would add to it.
  field->setText(sim.config().adminPassword);
  ASSERT_TRUE(driver.tap(popup->passwordPage.loginButton));
  ASSERT_TRUE(waitFor([&] { return !velk::uikit::PopupPresenter::hasPopup(*screen); }));
  EXPECT_EQ(screen->allows, 1);
  EXPECT_EQ(persister.getRouterLoginPsw(bssid()).value_or(""), sim.config().adminPassword);
  EXPECT_FALSE(persister.isFirstLoginRouter(bssid()));
  // The login flag is given one more second to drop after the pop-up has gone, before the next
  // request is posted.
  pass(1);
  EXPECT_FALSE(VELKLoginManager::shareInstance().isInLogining);
  // The next time it opens on the password page with the Wi-Fi's name.
  driver.post(kNotificationRequiringBind);
  // This is a second pop-up, so the variable must be fetched again. Its prompt differs because the
  // first-login flag is now false.
  popup = popupOf(*screen);
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->passwordPage.promptLabel->text(), "您已连接:" + sim.routerState().ssid);
  // Closing it clears the current router.
  ASSERT_TRUE(driver.tap(popup->closeClickButton()));
  EXPECT_FALSE(VELKRouterManager::manager().currentRouter());
}

TEST_F(RouterLoginScreensTest, TheNewRouterPopUpLogsInByItselfWithARememberedPassword) {
  joinRouterWifi();
  auto screen = showScreen();
  // The password comes first and the BSSID second. Both are strings, so swapping them would still
  // compile.
  VELKSecurityDataPersister::sharedInstance().saveRouterLoginPsw(sim.config().adminPassword, bssid());
  auto made = driver.openScreen("VELKNewRouterPopViewController");
  auto popup = std::dynamic_pointer_cast<VELKNewRouterPopViewController>(
      velk::uikit::PopupPresenter::popupViewController(*screen));
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->ssidLabel->text(), "WiFi名称：" + sim.routerState().ssid);
  // One tap is enough here: the remembered password is sent without a visit to the password page,
  // and the pop-up closes once the login succeeds.
  ASSERT_TRUE(driver.tap(popup->manageButton));
  ASSERT_TRUE(waitFor([&] { return !velk::uikit::PopupPresenter::hasPopup(*screen); }));
  auto router = VELKRouterManager::manager().currentRouter();
  ASSERT_TRUE(router);
  EXPECT_TRUE(router->isLocalMode);
}

// A login to a router that does not answer shows its spinner, but the close
// button stays a way out meanwhile.
TEST_F(RouterLoginScreensTest, WhileALoginWaitsTheCloseButtonStaysAWayOut) {
  joinRouterWifi();
  auto screen = showScreen();
  VELKSecurityDataPersister::sharedInstance().saveRouterLoginPsw("", bssid());
  driver.openScreen("VELKNewRouterPopViewController");
  auto popup = std::dynamic_pointer_cast<VELKNewRouterPopViewController>(
      velk::uikit::PopupPresenter::popupViewController(*screen));
  ASSERT_TRUE(popup);
  ASSERT_TRUE(driver.tap(popup->manageButton));  // nothing remembered: the password page
  pass(0.5);
  // The delay names no path and is added only after the password page is open. Its 60 seconds far
  // outlast the steps below, so the login is still pending when the pop-up is left.
  velk::sim::Fault slow;
  slow.kind = velk::sim::FaultKind::Delay;
  slow.seconds = 60;
  sim.addFault(slow);
  popup->passwordPage.wifiPswTextFiled->textFiled()->setText(sim.config().adminPassword);
  ASSERT_TRUE(driver.tap(popup->passwordPage.loginButton));
  driver.settle();
  // Leaving proves something only while the login is pending, so this is asserted first.
  ASSERT_TRUE(popup->loading());
  EXPECT_EQ(velk::test::leaveByWayOut(driver), "");
  EXPECT_FALSE(velk::uikit::PopupPresenter::hasPopup(*screen));
  // No hit count was set on the delay, so it is removed by hand instead of being used up.
  sim.clearFaults();
}

TEST_F(RouterLoginScreensTest, ThePasswordScreenRatesChangesStoresAndLogsInAgain) {
  loginLocally();
  auto screen = showScreen();
  auto pwd = std::dynamic_pointer_cast<VELKRouterPwdManagementViewController>(
      driver.openScreen("VELKRouterPwdManagementViewController"));
  ASSERT_TRUE(pwd);
  auto field = pwd->wifiPswTextFiled->textFiled();
  ASSERT_TRUE(driver.focus(field));
  // Typing appends, so the rating follows the growing text: 8 digits are weak, 11 characters with
  // lower-case letters medium, and 12 with an upper-case letter strong.
  driver.type("12345678");
  EXPECT_EQ(pwd->pswStrengthLabel->text(), "密码强度：弱");
  driver.type("abc");
  EXPECT_EQ(pwd->pswStrengthLabel->text(), "密码强度：中等");
  driver.type("X");
  EXPECT_EQ(pwd->pswStrengthLabel->text(), "密码强度：强");
  // type returns how many characters went in. The field holds 12 by now, so 18 of the 30 fit and
  // the limit is 12 + 18 = 30.
  EXPECT_EQ(driver.type(std::string(30, 'y')), 18);
  // Five characters are too few: the tap leaves the router's password as it was.
  field->setText("short");
  ASSERT_TRUE(driver.tap(pwd->modifyButton));
  EXPECT_EQ(sim.routerState().adminPassword, sim.config().adminPassword);
  const std::string fresh = "NewAdmin2024";
  field->setText(fresh);
  ASSERT_TRUE(driver.tap(pwd->modifyButton));
  // The router takes the new password before the screen closes, so the two are awaited in that
  // order and the stored copies are read only after both.
  ASSERT_TRUE(waitFor([&] { return sim.routerState().adminPassword == fresh; }));
  ASSERT_TRUE(waitFor([&] { return driver.topViewController() != pwd; }));
  auto router = VELKRouterManager::manager().currentRouter();
  ASSERT_TRUE(router && router->routerBindInfo);
  EXPECT_EQ(router->routerBindInfo->psw.value_or(""), fresh);
  EXPECT_EQ(VELKSecurityDataPersister::sharedInstance().getRouterLoginPsw(bssid()).value_or(""), fresh);
}

// Once the router took the new password, a failed re-login leaves the new one
// stored: the next automatic login uses it instead of the old one.
TEST_F(RouterLoginScreensTest, ANewPasswordIsStoredEvenWhenTheReLoginFails) {
  loginLocally();
  showScreen();
  auto pwd = std::dynamic_pointer_cast<VELKRouterPwdManagementViewController>(
      driver.openScreen("VELKRouterPwdManagementViewController"));
  ASSERT_TRUE(pwd);
  // The fault is added after loginLocally, because with a single hit the first login would have
  // used it up.
  auto refuseLogin = velk::sim::Fault::at(velk::sim::FaultKind::Http500, "/router/web_login.cgi").hits(1);
  sim.addFault(refuseLogin);
  const std::string fresh = "Changed2025x";
  pwd->wifiPswTextFiled->textFiled()->setText(fresh);
  ASSERT_TRUE(driver.tap(pwd->modifyButton));
  ASSERT_TRUE(waitFor([&] { return sim.routerState().adminPassword == fresh; }));
  ASSERT_TRUE(waitFor([&] { return driver.topViewController() != pwd; }));
  // A fault leaves the list once its hits are spent, so an empty list proves that the second login
  // was really sent.
  EXPECT_TRUE(sim.faults().empty());  // the re-login was refused
  auto router = VELKRouterManager::manager().currentRouter();
  ASSERT_TRUE(router && router->routerBindInfo);
  EXPECT_EQ(router->routerBindInfo->psw.value_or(""), fresh);
  auto& persister = VELKSecurityDataPersister::sharedInstance();
  EXPECT_EQ(persister.getRouterLoginPsw(bssid()).value_or(""), fresh);
  // The password lives in three places: the current router's bind info, the store per BSSID and
  // the saved router. Each is checked, since any of them could be left with the old one.
  auto saved = persister.getRouter();
  ASSERT_TRUE(saved && saved->routerBindInfo);
  EXPECT_EQ(saved->routerBindInfo->psw.value_or(""), fresh);
}

// The greeting block: the product-name picture by device, the extender's
// picture, the one status line and the spinner.
TEST_F(RouterLoginScreensTest, TheWelcomeViewNamesTheDeviceAndKeepsOneStatusLine) {
  auto view = std::make_shared<VELKWelcomeView>(ui::Rect{0, 0, 333, 366});
  struct Case {
    const char* model;  // the recognised model name; "" for none
    bool repeter;
    const char* key;
  };
  // "HALO8_G6" appears twice with only repeter changed, so the different picture in the last case
  // can come only from that flag.
  const Case cases[] = {
      {"G8", false, "loadingpage_bgname"},             // model 3
      {"HALO8_G6", false, "loadingpage_bgname_velmora"},  // model 4
      {"HALO7_G8", false, "loadingpage_bgname_velmora"},  // model 10
      {"ORBT4", false, "loadingpage_bgname_t4"},       // model 21
      {"NOBODY", false, "loadingpage_bgname"},         // no known family
      {"", false, "loadingpage_bgname"},
      {"HALO8_G6", true, "loadingpage_bgname_t4"},     // an extender: the model is not looked at
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    std::shared_ptr<VELKWebOrbRecognizerInfo> info;
    // With no model name the info stays null, so that case stands for no recognised device, not
    // for a device with a blank name.
    if (*c.model) {
      info = std::make_shared<VELKWebOrbRecognizerInfo>();
      info->model_name = c.model;
    }
    // The view is never handed the model: it takes it from the manager. The model is therefore set
    // before the view's own setters, which bring the pictures up to date.
    VELKRouterManager::manager().setLocal_model_Info(info);
    view->setIsRepeter(c.repeter);
    view->setRouterIsInit(true);
    // The key is looked up in the "Security" table, so the picture's name is itself a localized
    // string.
    EXPECT_EQ(view->getProperDeviceName(), velk::localizedString(c.key, "Security"));
    EXPECT_EQ(view->routerNameImageView()->image().name(), view->getProperDeviceName());
    EXPECT_EQ(view->routerLogoImageView()->image().name(), c.repeter ? "router_repeter" : "router_photo");
  }
  // The manager is shared, so the last model must not stay behind for other tests.
  VELKRouterManager::manager().setLocal_model_Info(nullptr);

  // Both setters write the same label and the later call wins. The second setSsid passes the text
  // already set and must still replace the error, while errorMsg keeps its own value.
  view->setSsid("您已经连接：Sim-WiFi");
  view->setErrorMsg("登录失败");
  EXPECT_EQ(view->infoLabel()->text(), "登录失败");
  view->setSsid("您已经连接：Sim-WiFi");
  EXPECT_EQ(view->infoLabel()->text(), "您已经连接：Sim-WiFi");
  EXPECT_EQ(view->errorMsg(), "登录失败");

  view->setIndicatorImage(ui::Image::named("init_loading"));
  EXPECT_TRUE(view->indicatorView()->isInAnimating());
  // Passing no image both stops the animation and empties the circle's picture.
  view->setIndicatorImage(std::nullopt);
  EXPECT_FALSE(view->indicatorView()->isInAnimating());
  EXPECT_TRUE(view->indicatorView()->circleImageView()->image().name().empty());
  // The status line lies 35 points above the bottom, the spinner over it.
  EXPECT_EQ(view->infoLabel()->frame(), (ui::Rect{0, 366 - 35, 333, 18}));
  // The label's top is at 366 - 35 = 331 and it is 18 high, so it ends at 349. The spinner has
  // exactly the same frame, so moving one means moving the other.
  EXPECT_EQ(view->indicatorView()->frame(), view->infoLabel()->frame());
}

}  // namespace
}  // namespace velk::session_test
