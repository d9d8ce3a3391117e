// The setup wizard against the simulated router fresh from the box: the
// detection, the WAN forms, the online test with its result and error pages,
// the Wi-Fi name and password with its request chain, the restart wait and
// completion; the bad inputs' toasts; a retry after a failure in the chain.
#include <gtest/gtest.h>

#include "platform/strings.h"
#include "settings/settings_fixture.h"
#include "sim/upstream.h"
#include "support/pictures/contrast.h"
#include "uikit/navigation.h"
#include "uikit/popup_presenter.h"
#include "wizard/wizard_screens.h"

namespace velk::wizard_test {
namespace {

using velk::localizedString;
using velk::session_test::NotificationLog;
using velk::uikit::PopupPresenter;

// The show button of the kit's input field keeps the kit's own link colour.
const std::vector<velk::test::GivenColours> kKitColours = {
    {ui::Color::rgb(66, 139, 239), ui::Color::whiteColor()},
};

// Drives the real wizard pages against the simulated router. A test calls openWizard first, which
// sets nav and pop, then moves on with reach, which passes time until the expected page is on top.
// What the pages sent is read back through lastForm and the router's state.
class WizardTest : public velk::settings_test::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    velk::wizard::registerWizardScreens();
  }

  // A router from the box behind the given upstream, the phone on its Wi-Fi,
  // and the wizard open on its welcome page.
  void openWizard(const std::string& upstream) {
    // The router is reset and given its line before the phone joins and the wizard opens, so the
    // pages meet the finished setup from their first request.
    sim.factoryReset();
    sim.updateRouter([&](velk::sim::RouterState& r) { velk::sim::upstream::setKind(r, upstream, nullptr); });
    joinRouterWifi();
    auto welcome = std::make_shared<VELKRouterInitWelcomeViewController>();
    nav = std::make_shared<VELKNavigationController>(welcome);
    pop = VELKPopViewController::initWithContentViewController(nav);
    pop->delegate = std::static_pointer_cast<VELKBasePopViewControllerDelegate>(home);
    PopupPresenter::presentPopupViewController(*home, pop, 1, true);
    // The popup has to finish appearing before its button can be tapped.
    driver.settle();
    if (checkReadable) {
      EXPECT_TRUE(velk::test::readableTexts(*welcome->view(), kKitColours)) << "welcome";
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on to
    // its next step.
    ASSERT_TRUE(driver.tap(welcome->nextBtn));
  }

  // Whether the page on top reads at 4.5:1 (each page once, in the main walks).
  bool checkReadable = false;
  // Checks whatever page is on top each time it is called. The checkReadable flag is not consulted
  // here; it only switches the check of the welcome page in openWizard.
  void expectReadable(const char* what) {
    EXPECT_TRUE(velk::test::readableTexts(*nav->topViewController()->view(), kKitColours)) << what;
  }

  template <typename T>
  std::shared_ptr<T> top() const {
    // Gives null both before the wizard is open and when the page on top is of another type, so it
    // can serve as a waiting condition.
    return nav ? std::dynamic_pointer_cast<T>(nav->topViewController()) : nullptr;
  }

  // Passes time until the page of type T is on top.
  template <typename T>
  std::shared_ptr<T> reach(double seconds) {
    // The seconds are an upper limit. When they run out, the failure names the page that is on top
    // instead, and the result is normally null, so callers test it before use. The page is looked
    // up again after settling.
    EXPECT_TRUE(waitFor([&] { return top<T>() != nullptr; }, seconds)) << nav->topViewController()->className();
    driver.settle();
    return top<T>();
  }

  void typeInto(const std::shared_ptr<CommonTextFiled>& field, const std::string& text) {
    // Some fields come filled in, such as the Wi-Fi name, and typing would add to that text. The
    // new text goes through focus and typing rather than setText, so the field's editing path runs
    // as it does for a user.
    field->textFiled()->setText("");
    ASSERT_TRUE(driver.focus(field->textFiled()));
    driver.type(text);
    driver.settle();
  }

  std::shared_ptr<VELKRouterInitSettingViewController> savePPPoE(const std::string& account, const std::string& password) {
    // The detection waits 6 seconds before its query, so the form gets 7 to appear. EXPECT is used
    // here because ASSERT does not compile in a function that returns a value; null means the form
    // never came.
    auto wan = reach<VELKRouterInitSettingViewController>(7);
    if (!wan) return nullptr;
    // The form can be on top before the router's configuration has arrived, and the save has to
    // wait for it.
    EXPECT_TRUE(waitFor([&] { return wan->wanInfo != nullptr; })) << "the router's configuration is read";
    typeInto(wan->ssidTextFiled, account);
    typeInto(wan->wifiPswTextFiled, password);
    auto go = std::dynamic_pointer_cast<ui::Button>(driver.findFirst(ui::ViewQuery::withId("wizard.go.1000")));
    EXPECT_TRUE(go && driver.tap(go));
    return wan;
  }

  nlohmann::json lastForm(const std::string& path) const {
    // With no request yet this gives a null JSON value, on which value() throws. Wait for the
    // request, or for a page that follows it, before reading a field.
    auto log = requests(path);
    return log.empty() ? nlohmann::json() : log.back().form;
  }

  std::shared_ptr<VELKNavigationController> nav;
  std::shared_ptr<VELKPopViewController> pop;
};

TEST_F(WizardTest, APPPoELineIsSetUpFromWelcomeToCompletion) {
  // Must be set before openWizard, which checks the welcome page itself.
  checkReadable = true;
  openWizard("pppoe");
  auto loading = reach<VELKRouterInitLoadingViewController>(1);
  ASSERT_TRUE(loading);
  expectReadable("detection");
  EXPECT_EQ(loading->introduceLabel->text(), localizedString("检测宽带上网方式中"));
  // Stops short of the 6 seconds to show that no query has gone out yet; savePPPoE then waits out
  // the rest.
  pass(5.5);
  EXPECT_TRUE(requests("/router/get_wan_type.cgi").empty()) << "the query waits 6 seconds";
  auto wan = savePPPoE("simisp", "isp12345");
  ASSERT_TRUE(wan);
  // Type 2 opens the form at index 0, the same answer calcSelectIndex(2) gives.
  EXPECT_EQ(wan->wan_type, 2);
  EXPECT_EQ(wan->segmentControl->selectedIndex(), 0);
  expectReadable("WAN settings");
  ASSERT_TRUE(waitFor([&] { return !requests("/router/wan_config_set.cgi").empty(); }));
  const auto form = lastForm("/router/wan_config_set.cgi");
  EXPECT_EQ(form.value("connect_type", ""), "PPPOE");
  EXPECT_EQ(form.value("user", ""), "simisp");
  // The typed password has 8 characters, so more than 32 shows that it was not sent as typed.
  EXPECT_GT(form.value("pass", "").size(), 32u);
  EXPECT_EQ(form.value("pass", "").find("isp12345"), std::string::npos) << "enciphered";

  auto test = reach<VELKRouterInitLoadingViewController>(2);
  ASSERT_TRUE(test);
  // The same page class serves several waits, told apart by loadingType: 1 is the online test and
  // 2, further down, the restart.
  EXPECT_EQ(test->loadingType, 1);
  auto result = reach<VELKRouterInitWanCompleteViewController>(20);
  ASSERT_TRUE(result);
  EXPECT_EQ(requests("/router/set_wan_http_detect.cgi").size(), 1u);
  // Nothing is tapped after this: the countdown in the button's title opens the Wi-Fi page by
  // itself, within the 4 seconds given below.
  pass(2.2);
  EXPECT_EQ(result->settingBtn->currentTitle(), "设置我的WiFi(3)");
  expectReadable("result");
  auto wifiPage = reach<VELKRouterInitWiFiSettingViewController>(4);
  ASSERT_TRUE(wifiPage);
  EXPECT_EQ(wifiPage->ssidTextFiled->textFiled()->text(), "Sim-WiFi") << "the joined Wi-Fi's name";
  EXPECT_TRUE(velk::test::readableTexts(*wifiPage->view(), kKitColours));

  typeInto(wifiPage->ssidTextFiled, "HomeNet");
  typeInto(wifiPage->wifiPswTextFiled, "Newpass123");
  EXPECT_FALSE(wifiPage->pswStrengthView->isHidden());
  EXPECT_EQ(wifiPage->pswStrengthView->strength, 3);
  // Clears the earlier requests so that the forms read below can only come from the chain this tap
  // starts.
  sim.clearLog();
  ASSERT_TRUE(driver.tap(wifiPage->nextBtn));
  auto restart = reach<VELKRouterInitLoadingViewController>(5);
  ASSERT_TRUE(restart);
  EXPECT_EQ(restart->loadingType, 2);
  // One tap sends a chain of requests: the router's password, then its setup status, then the
  // Wi-Fi settings. The password typed once ends up as both the admin password and the Wi-Fi key,
  // as the router's state shows below.
  const auto password = lastForm("/router/new_user_pass_set.cgi");
  EXPECT_EQ(password.value("user", ""), "bryxo");
  EXPECT_EQ(password.value("pwd1", ""), password.value("pwd2", ""));
  EXPECT_EQ(lastForm("/router/igd_param_status.cgi").value("action", ""), "mod");
  const auto wifiForm = lastForm("/router/wireless_base_sec_ap_op.cgi");
  EXPECT_EQ(wifiForm.value("op", ""), "add");
  EXPECT_EQ(wifiForm.value("ap_mode", ""), "4");
  EXPECT_EQ(wifiForm.value("wpa_keytime", ""), "3600");
  EXPECT_EQ(wifiForm.value("AP_SSID", ""), "HomeNet");
  const auto state = sim.routerState();
  EXPECT_TRUE(state.initialised);
  EXPECT_EQ(state.adminPassword, "Newpass123");
  EXPECT_EQ(state.ssid, "HomeNet");
  EXPECT_EQ(state.wpaKey, "Newpass123");

  pass(29);
  EXPECT_FALSE(top<VELKRouterInitCompleteViewController>()) << "the wait lasts 30 seconds";
  auto complete = reach<VELKRouterInitCompleteViewController>(2);
  ASSERT_TRUE(complete);
  expectReadable("completion");
  // The log must exist before the tap, or it would miss the notification that the tap sends.
  NotificationLog log({kNotificationRouterInitComplete});
  ASSERT_TRUE(driver.tap(complete->managementBtn));
  pass(1);
  EXPECT_EQ(log.count(kNotificationRouterInitComplete), 1);
  EXPECT_FALSE(PopupPresenter::hasPopup(*home)) << "the wizard closed";
}

TEST_F(WizardTest, FailedOnlineTestsReachTheirErrorPages) {
  struct Case {
    const char* upstream;
    const char* password;
    int errType;
  } cases[] = {
      {"none", "isp12345", 2},    // no cable
      {"pppoe", "wrongpass", 1},  // the line refuses the account
      {"static", "isp12345", 1},  // a PPPoE save on a line that does not dial up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.upstream);
    // Each round resets the router and replaces nav and pop, so no case sees the pages of the one
    // before.
    openWizard(c.upstream);
    ASSERT_TRUE(savePPPoE("simisp", c.password));
    auto err = reach<VELKRouterInitErrViewController>(30);
    ASSERT_TRUE(err);
    EXPECT_EQ(err->errType, c.errType);
    EXPECT_EQ(err->backBtn == nullptr, c.errType == 2) << "type 2 has no back button nor help link";
    expectReadable("error page");
    if (c.errType != 2) {
      ASSERT_TRUE(driver.tap(err->whyBtn));
      auto help = reach<VELKRouterInitHowToDoViewController>(2);
      ASSERT_TRUE(help);
      EXPECT_FALSE(pop->showClose()) << "the container's close image is gone";
      expectReadable("help page");
      // Scrolls to the very end, content height less visible height, to bring the number's button
      // into view before it is tapped.
      ASSERT_TRUE(driver.scrollTo(help->containerView,
                                  {0, help->containerView->contentSize().height - help->containerView->bounds().height()}));
      ASSERT_TRUE(driver.tap(help->numberButtons[7]));
      EXPECT_EQ(ui::Application::shared().openedURLs().back(), "tel://010-84603993");
      ASSERT_TRUE(driver.tap(help->backBtn));
      ASSERT_TRUE(reach<VELKRouterInitErrViewController>(2));
      pass(1);  // the pop's slide
      EXPECT_FALSE(pop->showClose()) << "also after going back";
    }
    // Retry starts the online test again from its first step.
    sim.clearLog();
    // err is still the page on top here, because going back from the help page returned to it. The
    // retry opens a loading page whose count of checks starts at 0.
    ASSERT_TRUE(driver.tap(err->firstBtn));
    auto again = reach<VELKRouterInitLoadingViewController>(2);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->checkConnectCount, 0u);
    // Closes the wizard so that the next round can present a new one over the home page.
    PopupPresenter::dismissPopupViewController(*home, -1);
    driver.settle();
  }
}

TEST_F(WizardTest, BadInputsShowTheirToastsAndSendNothing) {
  openWizard("pppoe");
  auto wan = savePPPoE("", "password");
  ASSERT_TRUE(wan);
  EXPECT_EQ(toastOn(*wan), "请输入宽带帐号和密码");
  wan->segmentControl->setSelectedIndex(2);
  driver.settle();
  ASSERT_FALSE(wan->staticIpScrollView->isHidden());
  const char* values[] = {"192.168.1.1", "255.255.255.0", "192.168.2.1", "8.8.8.8", ""};
  for (int i = 0; i < 5; ++i) wan->staticTextFields[i]->textFiled()->setText(values[i]);
  ASSERT_TRUE(driver.scrollTo(wan->staticIpScrollView, {0, wan->staticIpScrollView->contentSize().height -
                                                            wan->staticIpScrollView->bounds().height()}));
  auto go = std::dynamic_pointer_cast<ui::Button>(driver.findFirst(ui::ViewQuery::withId("wizard.go.1001")));
  ASSERT_TRUE(go && driver.tap(go));
  EXPECT_EQ(toastOn(*wan), "IP地址和网关必须在同一网段");
  // Covers both failed saves, the PPPoE one and the static one.
  EXPECT_TRUE(requests("/router/wan_config_set.cgi").empty());

  // Skips the WAN settings and goes straight to the Wi-Fi page, whose password test then refuses
  // the five characters of "short".
  wan->onIgnore();
  auto wifiPage = reach<VELKRouterInitWiFiSettingViewController>(2);
  ASSERT_TRUE(wifiPage);
  typeInto(wifiPage->wifiPswTextFiled, "short");
  ASSERT_TRUE(driver.tap(wifiPage->nextBtn));
  EXPECT_EQ(toastOn(*wifiPage), localizedString("密码长度应为8-30位，请重新输入"));
  EXPECT_TRUE(requests("/router/new_user_pass_set.cgi").empty());
}

TEST_F(WizardTest, AFailureAfterThePasswordWasSetCanBeRetried) {
  openWizard("pppoe");
  auto wan = reach<VELKRouterInitSettingViewController>(7);
  ASSERT_TRUE(wan);
  wan->onIgnore();
  auto wifiPage = reach<VELKRouterInitWiFiSettingViewController>(2);
  ASSERT_TRUE(wifiPage);
  // Only the second link of the chain fails, and only once: hits(1) uses the fault up, so the same
  // request succeeds on the second try.
  auto fault = velk::sim::Fault::at(velk::sim::FaultKind::ErrorCode, "/router/igd_param_status.cgi")
      .withCode(1).hits(1);
  sim.addFault(fault);
  typeInto(wifiPage->ssidTextFiled, "HomeNet");
  typeInto(wifiPage->wifiPswTextFiled, "Newpass123");
  ASSERT_TRUE(driver.tap(wifiPage->nextBtn));
  ASSERT_TRUE(waitFor([&] { return toastOn(*wifiPage) == localizedString("设置失败！"); }));
  // The router already has the new password although the chain failed, which is what makes the
  // retry different from a first try.
  EXPECT_EQ(sim.routerState().adminPassword, "Newpass123") << "the first link had succeeded";
  // The second try names the password the router now has as the old one.
  ASSERT_TRUE(driver.tap(wifiPage->nextBtn));
  auto restart = reach<VELKRouterInitLoadingViewController>(5);
  ASSERT_TRUE(restart);
  EXPECT_EQ(restart->loadingType, 2);
  EXPECT_TRUE(sim.routerState().initialised);
  EXPECT_EQ(sim.routerState().ssid, "HomeNet");
}

}  // namespace
}  // namespace velk::wizard_test
