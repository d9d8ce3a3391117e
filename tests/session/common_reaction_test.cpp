// The common reaction of a screen to a failed request, one class of codes at a
// time (re-login, silent, offline, toast), and the login-expired alert of the
// error handlers, on the view layer.
#include <gtest/gtest.h>

#include "core/module_config.h"
#include "platform/strings.h"
#include "session/session_fixture.h"
#include "uikit/app_jumper.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"

namespace velk::session_test {
namespace {

using namespace CommonHandleError;

// Fixes the error type and the last argument, so that tests differ in code and message alone.
// Leaving the message out gives an empty one, which the offline test uses to be sure that the text
// on screen came from the custom message.
VELKErrorRef error(std::int64_t code, std::string msg = "") {
  return VELKError::errWithType(VELKError::kTypeRouter, code, std::move(msg), nullptr);
}

// Each test gets a freshly shown screen from SetUp, hands it to the reaction functions as the
// controller they act on, and reads the outcome through toastOn.
class CommonReactionTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    screen = showScreen();
  }
  // The text of the screen's toast while it is on screen, else "".
  std::string toastOn(const ui::ViewController& vc) {
    // A missing HUD, one that is hidden but still attached, and one without a label all come out
    // as "", so comparing with "" covers every way of having no toast. The checks run left to
    // right, which keeps null pointers from being followed.
    auto hud = ShowToast::currentToast(vc);
    return hud && hud->isShowing() && hud->detailsLabel() ? hud->detailsLabel()->text() : "";
  }
  std::shared_ptr<PlainScreen> screen;
};

TEST_F(CommonReactionTest, ToastsByCode) {
  struct Case {
    const char* name;
    std::int64_t code;
    std::string message;
    // nullopt means that the caller gave no custom text; "" means that it gave an empty one. Both
    // fall back to the error's own message.
    std::optional<std::string> custom;
    std::string shown;
  };
  const std::string requestError = localizedString("request error");
  // The text is chosen in steps: a non-empty custom message, then the error's message, then the
  // localized "request error". Code -1004 overrides all of them: it carries both "whatever" and a
  // custom text, yet shows the fixed sentence.
  const Case cases[] = {
      {"the error's message", 100002, "路由器不在线", std::nullopt, "路由器不在线"},
      {"a custom message wins", 100002, "路由器不在线", std::string("自定义"), "自定义"},
      {"an empty custom message does not", 100002, "路由器不在线", std::string(""), "路由器不在线"},
      {"no message at all", 200000, "", std::nullopt, requestError},
      {"not supported", -1004, "whatever", std::string("自定义"), "当前功能不支持"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a case that showed nothing would be judged by the toast of the case before it.
    ShowToast::dismissToast(*screen);
    doCommonHandleForErrorWithCustmizedMsgAttachWindow(*screen, error(c.code, c.message), c.custom, false);
    EXPECT_EQ(toastOn(*screen), c.shown);
    auto hud = ShowToast::currentToast(*screen);
    // The next two lines dereference the HUD, so a missing one has to end the test here.
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->type, 1) << "error style";
    EXPECT_EQ(hud->superview(), screen->view());
  }
  // On the application window, so that it outlives the screen.
  doCommonHandleForErrorAttachWindow(*screen, error(100002, "路由器不在线"), true);
  // The toast now hangs on the window, yet it is still found through the screen it was raised for.
  EXPECT_EQ(ShowToast::currentToast(*screen)->superview(), window);
  // A toast goes away by itself.
  driver.advance(2);
  EXPECT_EQ(toastOn(*screen), "");
}

TEST_F(CommonReactionTest, SilentCodesOnlyTakeTheToastAway) {
  // Watches the notifications of the re-login and offline reactions, so an empty log shows that
  // neither of them ran for a silent code.
  NotificationLog log({kNotificationLoginCookieUneffect, kNotificationRouterOnlineStateChanged});
  for (std::int64_t code : {110005, 300005}) {
    SCOPED_TRACE(code);
    // An earlier toast has to be up first; otherwise an empty screen afterwards would not show
    // that the reaction takes it away.
    ShowToast::showToastAutoDismiss(*screen, 1, "earlier", false);
    doCommonHandleForErrorWithCustmizedMsg(*screen, error(code, "message"), "custom");
    EXPECT_EQ(toastOn(*screen), "");
  }
  EXPECT_TRUE(log.posted.empty());
}

TEST_F(CommonReactionTest, ReLoginCodesStartTheAutomaticLoginWithoutAToast) {
  NotificationLog log({kNotificationLoginCookieUneffect, kNotificationRequiringBind});
  for (std::int64_t code : {110001, 110002}) {
    SCOPED_TRACE(code);
    // The list below is compared exactly, so names left from the first code would make the second
    // round fail.
    log.clear();
    ShowToast::showToastAutoDismiss(*screen, 1, "earlier", false);
    doCommonHandleForError(*screen, error(code, "密码错误，请重新登录"));
    EXPECT_EQ(toastOn(*screen), "");
    // No router is current: the login manager asks for the password by hand.
    EXPECT_EQ(log.posted, (Names{kNotificationLoginCookieUneffect, kNotificationRequiringBind}));
    // The attempt is already over when the reaction returns, so the second code starts from the
    // same state as the first.
    EXPECT_FALSE(VELKLoginManager::shareInstance().isInAutoLogining);
  }
}

TEST_F(CommonReactionTest, OfflineCodeMarksTheRouterOffItsWifiOnce) {
  auto router = std::make_shared<VELKCorvane>();
  router->routerBindInfo->bssid = "C8:EE:A6:10:20:31";
  VELKRouterManager::manager().setCurrentRouter(router);
  driver.settle();
  // The log starts after the router is set and the pending work has run, so notifications caused
  // by the switch itself are not counted.
  NotificationLog log({kNotificationRouterOnlineStateChanged});
  doCommonHandleForError(*screen, error(300006, "当前连接的路由器已改变"));
  EXPECT_EQ(router->onlineState, 3);
  EXPECT_EQ(log.count(kNotificationRouterOnlineStateChanged), 1);
  EXPECT_EQ(toastOn(*screen), "") << "no toast of its own";

  // The notification is tied to the change of state, not to the error: the router is already at 3,
  // so the count stays at 1.
  doCommonHandleForError(*screen, error(300006, "当前连接的路由器已改变"));
  EXPECT_EQ(log.count(kNotificationRouterOnlineStateChanged), 1) << "already 3";
  // This error has no message. A custom text is shown for the offline code, unlike for the silent
  // codes, where it is dropped.
  doCommonHandleForErrorWithCustmizedMsg(*screen, error(300006), "请连接路由器的WiFi");
  EXPECT_EQ(toastOn(*screen), "请连接路由器的WiFi");
  EXPECT_EQ(log.count(kNotificationRouterOnlineStateChanged), 1);
}

// The login-expired alert: only for 100001 while an account is signed in,
// one alert at a time, and "YES" opens the account sign-in screen.
TEST_F(CommonReactionTest, LoginExpiredAlertLeadsToTheAccountScreen) {
  velk::uikit::installCoreHooks();
  VELKModueConfig::shareInstance().doConfig();
  auto& manager = VELKWebOrbHttpSystemErrorManager::sharedManager();

  // The result tells whether a handler took the error. Code 100001 alone is not enough: without an
  // account it is left to the caller and no alert appears.
  EXPECT_FALSE(manager.handleError(error(100001, "路由器不存在"))) << "nobody signed in";
  EXPECT_FALSE(uikit::AlertView::isShown());

  auto account = std::make_shared<VELKAccount>();
  account->q = "q";
  account->t = "t";
  VELKAccountManager::shareInstance().setCurrentAccount(account);
  EXPECT_FALSE(manager.handleError(error(100002, "路由器不在线"))) << "another code";
  EXPECT_TRUE(manager.handleError(error(100001, "路由器不存在")));
  driver.settle();
  ASSERT_TRUE(uikit::AlertView::isShown());
  auto alert = uikit::AlertView::currentAlertView();
  EXPECT_EQ(alert->title(), localizedString("dialog reminder"));
  EXPECT_EQ(alert->message(), localizedString("account remote failed"));
  EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{localizedString("NO"), localizedString("YES")}));

  // The second manager is a different object, but it shares the limit of one alert: it reports the
  // error as handled and the queue stays at one.
  EXPECT_TRUE(VELKCGIHttpSystemErrorManager::sharedManager().handleError(error(100001, "路由器不存在")));
  driver.settle();
  EXPECT_EQ(uikit::AlertView::queuedAlerts().size(), 1u) << "consumed silently while one is shown";

  ASSERT_TRUE(alert->pressButton(localizedString("YES")));
  driver.settle();
  // The account screen comes inside a navigation controller of its own, presented over the one
  // that holds the test's screen, so the class name is read from its top controller.
  auto presented = std::dynamic_pointer_cast<VELKNavigationController>(screen->navigationController()->presentedViewController());
  ASSERT_TRUE(presented);
  ASSERT_TRUE(presented->topViewController());
  EXPECT_EQ(presented->topViewController()->className(), "VELKRemoteAccountLoginViewController");

  // Both managers are shared instances that outlive the test, so the handlers installed above have
  // to be taken out again.
  VELKCGIHttpSystemErrorManager::sharedManager().removeAllHandlers();
  manager.removeAllHandlers();
}

TEST_F(CommonReactionTest, JumperGoesOnlyToTheAccountScreen) {
  VELKSecurityAppJumper jumper;
  EXPECT_EQ(jumper.currentViewController(), screen);
  // A name other than the account's is ignored. The pending work is run before the check, so a
  // presentation that was merely delayed would be noticed.
  jumper.jumpToViewController("settings");
  driver.settle();
  EXPECT_FALSE(screen->navigationController()->presentedViewController());

  // After the reset there is no root controller. Both getters give null, and the jump below passes
  // by returning without presenting anything.
  ui::Application::shared().reset();
  EXPECT_FALSE(jumper.rootViewController());
  EXPECT_FALSE(jumper.currentViewController());
  jumper.jumpToViewController("account");  // nothing to present over
}

}  // namespace
}  // namespace velk::session_test
