// The account SDK's screens on the view layer against the simulated account
// service: the virtual clock (requests in flight hold it), a window with the
// application's navigation stack, taps and typing through the driver.
#include <gtest/gtest.h>

#include "account_fixture.h"
#include "account_sdk/ui/dru_captcha_image.h"
#include "account_sdk/ui/dru_screens.h"
#include "platform/cookie_storage.h"
#include "platform/device.h"
#include "platform/render/script_runner.h"
#include "platform/view/driver.h"
#include "support/pictures/contrast.h"
#include "uikit/navigation.h"

namespace {

using namespace velk::ui;

// An integrator's sign-in screen that records the success hook.
class RecordingLogin : public DRULoginViewController {
 public:
  // The name matches the one passed to registerScreen, and the substitution test compares it to
  // tell this screen from the stock one.
  std::string className() const override { return "RecordingLogin"; }
  // The hook keeps the user name it is handed, so a test can wait for the list to become non-empty
  // instead of guessing when the reply arrives.
  void druLoginSuccessedWithQuser(const DRUUserModel& user) override { signedIn.push_back(user.userName); }
  std::vector<std::string> signedIn;
};

// The registration counterpart of RecordingLogin: it stores the Q of the new user, and it comes
// into play only when substitute() maps the stock SMS screen to it.
class RecordingSmsReg : public DRUSendSmsCodeForRegViewController {
 public:
  void druRegSuccessedWithQuser(const DRUUserModel& user) override { registered.push_back(user.Q); }
  std::vector<std::string> registered;
};

class DruScreensTest : public velk::test::VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    std::string error;
    // A fatal failure here makes gtest skip the test body but still run TearDown, which therefore
    // has to cope with a window that was never created.
    ASSERT_TRUE(sim.start(&error)) << error;
    velk::app::useSimulator(sim);
    velk::test::resetAccountSdk();
    // The profile is fixed before any window exists, so the frames that the tests compare come
    // from one known screen size.
    velk::setCurrentDevice(velk::deviceProfile("320x568"));
    Application::shared().reset();
    // Screens are created by name, so the registry must be filled before the first show(). The two
    // recording classes are added under their own names because a substitution map refers to them
    // by string.
    registerDruScreens();
    registerScreen<RecordingLogin>("RecordingLogin");
    registerScreen<RecordingSmsReg>("RecordingSmsReg");
    window = std::make_shared<Window>();
  }
  void TearDown() override {
    // The screens are let go while the simulator still runs; only after the SDK and the
    // configuration are reset is it stopped.
    Application::shared().reset();
    window.reset();
    nav.reset();
    velk::test::resetAccountSdk();
    velk::config::clearOverrides();
    sim.stop();
    VirtualClockTest::TearDown();
  }

  // The SDK configuration as shipped, with screens substituted.
  void substitute(const nlohmann::json& map) {
    // The edited copy goes to the data directory, so the bundled plist that every call starts from
    // stays unchanged.
    auto file = velk::paths::dataRoot() / "DRUConfig-screens.plist";
    auto conf = velk::plist::readFile(velk::paths::resourceDir() / "drusdkResources.bundle" / "DRUConfig.plist");
    ASSERT_TRUE(conf);
    (*conf)["subviewcontroller"] = map;
    // The assignment above replaces the whole map, so shipped entries that the argument does not
    // repeat are gone. A failed ASSERT leaves only this helper, and the calling test carries on.
    ASSERT_TRUE(velk::plist::writeFile(file, *conf));
    // Must run before the screens concerned are created, because the mapping is applied when
    // initVcByName makes them.
    DRUConfig::getInstance().initConfFromFile(file);
  }

  // Builds a fresh stack with the named screen as its root and keeps it in nav, which top() reads.
  // The result is null when the screen made is not a T, for instance because of a substitution.
  template <typename T = DRUBasicViewController>
  std::shared_ptr<T> show(const std::string& name) {
    auto root = DRUBasicViewController::initVcByName(name);
    nav = std::make_shared<VELKNavigationController>(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ViewController::finishTransitions();
    driver.settle();
    return std::dynamic_pointer_cast<T>(root);
  }
  // Finishes pending transitions first, so a push or pop begun by a tap already counts. It gives
  // null when the top screen is of another class, which lets tests use it as a wait condition.
  template <typename T = DRUBasicViewController>
  std::shared_ptr<T> top() {
    ViewController::finishTransitions();
    return std::dynamic_pointer_cast<T>(nav->topViewController());
  }
  // Returns whether the condition came true within the given time, so callers must check the
  // result.
  bool waitFor(const std::function<bool()>& cond, double seconds = 10) { return loop().runUntil(cond, seconds, kHangSeconds); }
  // The condition never holds, so the loop runs for the full span, handling whatever falls due in
  // it.
  void pass(double seconds) { loop().runUntil([] { return false; }, seconds, kHangSeconds); }
  // Typing goes to the focused field, hence the focus first. Existing text is not cleared; tests
  // that need to replace it call clear() or setText().
  void typeInto(const std::shared_ptr<View>& field, const std::string& text) {
    ASSERT_TRUE(driver.focus(field));
    driver.type(text);
  }
  std::shared_ptr<View> byId(const std::string& id) { return driver.findTop(ViewQuery::withId(id)); }
  // Taps the screen's button and lets the 0.3 s start and the request run.
  void submit(const std::string& id = "submit") {
    ASSERT_TRUE(driver.tap(byId(id)));
    // Half a second outlasts the delayed start, but a reply is not promised by then, so tests that
    // depend on one follow with waitFor.
    pass(0.5);
  }
  // Alert views can be found in the tree without being shown, so isShow decides. Null means that
  // none is up; tests assert on that before they use the buttons.
  std::shared_ptr<DRUAlertView> alert() {
    for (auto& v : driver.findAllOf<DRUAlertView>())
      if (v->isShow) return v;
    return nullptr;
  }
  velk::sim::Simulator sim;
  Driver driver;
  std::shared_ptr<Window> window;
  std::shared_ptr<VELKNavigationController> nav;
};

TEST(DruSuggestions, Complete) {
  const auto& d = druMailDomains();
  ASSERT_EQ(d.size(), 11u);
  // Two characters are enough for suggestions, and with no saved names there is one for each
  // domain, in table order.
  auto two = druEmailSuggestions("ab", false, nullptr);
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 11u);
  EXPECT_EQ(two->front(), "ab@" + d.front());
  // Refused in turn: one character, none, 26 characters, a second "@", and text outside the Latin
  // letters. The result is then no value at all, not an empty list.
  for (const char* none : {"a", "", "abcdefghijklmnopqrstuvwxyz", "a@b@c", "张三"})
    EXPECT_FALSE(druEmailSuggestions(none, false, nullptr)) << none;
  auto at = druEmailSuggestions("ab@", false, nullptr);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->at(3), "ab@" + d.at(3));
  // The typed part after "@" filters the domains, so "QQ" leaves one of the eleven, and the
  // suggestion comes out in lower case.
  auto part = druEmailSuggestions("AB@QQ", true, nullptr);
  ASSERT_TRUE(part);
  EXPECT_EQ(*part, std::vector<std::string>{"ab@qq.com"});
  // Sign-in: saved names first; without "@" the saved names alone; 26 characters nothing at all.
  std::vector<std::string> saved = {"abby", "ab@qq.com", "zed"};
  auto signIn = druEmailSuggestions("ab@", false, &saved);
  ASSERT_TRUE(signIn);
  EXPECT_EQ(signIn->at(0), "ab@qq.com");
  EXPECT_EQ(signIn->size(), 11u);
  EXPECT_EQ(*druEmailSuggestions("ab", false, &saved), (std::vector<std::string>{"abby", "ab@qq.com"}));
  // The saved name equals the typed text exactly, which shows that the length limit wins over a
  // match among the saved names.
  std::vector<std::string> longName = {std::string(26, 'a')};
  EXPECT_FALSE(druEmailSuggestions(std::string(26, 'a'), false, &longName));
}

TEST(DruMailSite, OnlyTheAddressOwnMailHostIsOpened) {
  // With no host given, the address is built from the part after "@".
  EXPECT_EQ(druSafeMailHostUrl("u@qq.com", ""), "http://mail.qq.com");
  EXPECT_EQ(druSafeMailHostUrl("u@qq.com", "https://mail.qq.com/login"), "https://mail.qq.com/login");
  // The host name decides: the right name in the path does not count, and a refused address is
  // replaced by the built one instead of giving an empty result.
  EXPECT_EQ(druSafeMailHostUrl("u@qq.com", "http://evil.example/mail.qq.com"), "http://mail.qq.com");
  EXPECT_EQ(druSafeMailHostUrl("u@qq.com", "javascript:alert(1)"), "http://mail.qq.com");
  // An explicit port is refused too, even though the host name itself matches.
  EXPECT_EQ(druSafeMailHostUrl("u@qq.com", "http://mail.qq.com:8080/"), "http://mail.qq.com");
}

TEST_F(DruScreensTest, GoToReturnsToTheScreenOfTheSameClassAndHandsItTheDictionaryForOneAppearance) {
  auto login = show<DRULoginViewController>("DRULoginViewController");
  ASSERT_TRUE(login);
  ASSERT_TRUE(driver.tap(login->loginView->regLinkBtn));
  auto mobile = top<DRURegByMobileViewController>();
  ASSERT_TRUE(mobile);
  ASSERT_TRUE(driver.tap(mobile->regByMobileView->regModeSwitchBtn));
  ASSERT_TRUE(top<DRURegByEmailViewController>());
  EXPECT_EQ(nav->viewControllers().size(), 3u);
  // initVcByName makes a second sign-in object, but one of that class is already at the bottom of
  // the stack. The stack pops back to it, from three screens to one, and the new object is not
  // pushed.
  UINavigationController_GOTO::goToViewController(*nav, DRUBasicViewController::initVcByName("DRULoginViewController"),
                                                  false, nlohmann::json{{"account", "someone"}});
  ViewController::finishTransitions();
  ASSERT_EQ(nav->viewControllers().size(), 1u);
  // Read through the pointer from the start of the test, so it is the old object that received the
  // dictionary.
  EXPECT_EQ(login->loginView->accountTextField->text(), "someone");
  // The screens popped on the way are not handed the dictionary.
  EXPECT_FALSE(mobile->dict);
  // Gone from view, the dictionary is dropped.
  ASSERT_TRUE(driver.tap(login->loginView->regLinkBtn));
  EXPECT_FALSE(login->dict);
}

// The arrow of the screens' own bar, and the script's back command that taps it.
TEST_F(DruScreensTest, TheBackArrowPopsAPushedScreenAndDismissesAPresentedOne) {
  auto login = show<DRULoginViewController>("DRULoginViewController");
  ASSERT_TRUE(driver.tap(login->loginView->regLinkBtn));
  ASSERT_TRUE(driver.tap(top<DRURegByMobileViewController>()->regByMobileView->regModeSwitchBtn));
  ASSERT_EQ(nav->viewControllers().size(), 3u);
  // Several screens of the stack can hold the same arrow image, so the search is limited to one
  // screen's view and to what is visible.
  auto arrowOf = [&](ViewController& screen) {
    ViewQuery q = ViewQuery::withAsset("topbar_ic_back");
    q.onScreenOnly = true;
    return driver.findTop(q, screen.view());
  };
  ASSERT_TRUE(driver.tap(arrowOf(*top())));
  EXPECT_TRUE(top<DRURegByMobileViewController>()) << "the arrow";
  velk::ui::ScriptRunner runner;
  EXPECT_TRUE(runner.execute("back").ok);
  // Two steps back, one by the arrow and one by the script, bring the three-screen stack down to
  // its root.
  EXPECT_EQ(top(), login) << "the script's back";

  // At the root of a stack presented over another screen, the arrow dismisses the stack.
  auto presented = std::make_shared<VELKNavigationController>(DRUBasicViewController::initVcByName("DRUFindPwdViewController"));
  // The presented stack is separate from nav, so top() would still report the sign-in screen; its
  // own topViewController() is asked instead.
  login->presentViewController(presented, false);
  driver.settle();
  ASSERT_TRUE(driver.tap(arrowOf(*presented->topViewController())));
  ViewController::finishTransitions();
  EXPECT_FALSE(login->presentedViewController());
}

TEST_F(DruScreensTest, AnIntegratorsSubstituteIsCreatedInPlaceOfTheScreenItMaps) {
  substitute({{"DRULoginViewController", "RecordingLogin"}});
  auto made = DRUBasicViewController::initVcByName("DRULoginViewController");
  EXPECT_EQ(made->className(), "RecordingLogin");
  // A name that is not in the map still creates the class of that name.
  EXPECT_EQ(DRUBasicViewController::initVcByName("DRUFindPwdViewController")->className(), "DRUFindPwdViewController");
  // The activation screen's "sign in now" leads to the substitute, which receives the sign-in.
  auto activate = show<DRUActivateEmailViewController>("DRUActivateEmailViewController");
  // The screen is shown without a dictionary, so the address is set by hand; the alert's button
  // later passes it on as the account to sign in with.
  activate->email = velk::sim::AccountSimConfig{}.demoUser;
  activate->goToEmailHost();
  ASSERT_TRUE(alert());
  ASSERT_TRUE(driver.tap(alert()->otherButton));
  auto login = top<RecordingLogin>();
  ASSERT_TRUE(login);
  EXPECT_EQ(login->loginView->accountTextField->text(), "simuser");
  typeInto(login->loginView->druPassField->passTextField, "simpass1");
  submit();
  // The hook fires only once the service has answered, which can be after submit() returns.
  ASSERT_TRUE(waitFor([&] { return !login->signedIn.empty(); }));
  EXPECT_EQ(login->signedIn.front(), "simuser");
}

TEST_F(DruScreensTest, SignInMasksThePasswordCapsItAt20AndExplainsWrongPasswordsWithACaptcha) {
  auto login = show<DRULoginViewController>("DRULoginViewController");
  auto& v = *login->loginView;
  typeInto(v.druPassField->passTextField, "abc");
  // The field itself holds only the mask, one dot for each character; the real text has to be read
  // through realPassword().
  EXPECT_EQ(v.druPassField->passTextField->text(), "●●●");
  EXPECT_EQ(login->realPassword(), "abc");
  // A paste that is too long is cut, not refused: 3 characters are there, so 17 of the 25 fit
  // under the limit of 20.
  driver.paste(std::string(25, 'x'));
  EXPECT_EQ(login->realPassword(), "abc" + std::string(17, 'x'));
  // type() returns the number of characters accepted, which is 0 once the field is full.
  EXPECT_EQ(driver.type("y"), 0);
  EXPECT_EQ(login->realPassword().size(), 20u);
  ASSERT_TRUE(driver.tap(v.druPassField->showPassButton));
  EXPECT_EQ(v.druPassField->passTextField->text(), login->realPassword());
  // Wrong password: the retry line, then a captcha row; three quick taps send one sign-in.
  v.druPassField->passTextField->clear();
  typeInto(v.accountTextField, "simuser");
  typeInto(v.druPassField->passTextField, "wrongpass");
  // Earlier steps may have left entries in the log, so only the growth is compared. If each tap
  // got through, three sign-ins would be counted here.
  std::size_t before = sim.log("/request.php").size();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(driver.tap(v.submitButton));
  ASSERT_TRUE(waitFor([&] { return v.showCaptchaFlag; }));
  EXPECT_EQ(sim.log("/request.php").size() - before, 2u);  // the sign-in and the captcha
  EXPECT_EQ(login->shownToast(), "密码错误,您还有2次重试机会");
  EXPECT_EQ(v.druCaptchaView->frame().height(), 44);
  // submitButtonOriginY is the button's place without the captcha row; the row's 44 and a gap of
  // 15 push it down by 59.
  EXPECT_EQ(v.submitButton->frame().y(), v.submitButtonOriginY + 44 + 15);
  EXPECT_FALSE(v.druCaptchaView->captchaSc.empty());
  EXPECT_EQ(v.druCaptchaView->captchaImageView->image().kind(), Image::Kind::Snapshot);
  // The flag that holds back repeated taps must be released after a refusal, or the user could not
  // try again.
  EXPECT_TRUE(login->isCanLogin);
  // Every input keeps its text clear of its rounded border, and what the rows show reads.
  for (const auto& field : driver.findAllOf<DRUTextField>(login->view()))
    EXPECT_EQ(field->textRect(field->bounds()).minX(), 7) << field->placeholder();
  // Focus is given up and the layout settled before the whole screen is checked for readable text.
  driver.resign();
  driver.settle();
  EXPECT_TRUE(velk::test::readableTexts(*login->view()));
}

TEST_F(DruScreensTest, AnInactiveEmailAccountGetsTheActivationAlertLeadingToTheActivationScreen) {
  velk::sim::AccountUser u;
  u.username = "mailer";
  u.loginEmail = "mailer@qq.com";
  // The password is correct but the address is not activated, so the service refuses for that
  // reason and not for a wrong password.
  u.loginEmailActive = false;
  sim.account().addUser(u, "mailpass1");
  auto login = show<DRULoginViewController>("DRULoginViewController");
  typeInto(login->loginView->accountTextField, "mailer");
  typeInto(login->loginView->druPassField->passTextField, "mailpass1");
  submit();
  ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
  EXPECT_EQ(alert()->message->text(), "登录失败，请先激活登录邮箱");
  // Sign-in stays locked while the alert is up and is released once a button has been chosen, as
  // checked below.
  EXPECT_FALSE(login->isCanLogin);
  ASSERT_TRUE(driver.tap(alert()->otherButton));
  auto activate = top<DRUActivateEmailViewController>();
  ASSERT_TRUE(activate);
  EXPECT_EQ(activate->email, "mailer@qq.com");
  EXPECT_EQ(activate->emailHostUrl, "http://mail.qq.com");
  EXPECT_TRUE(login->isCanLogin);
  // Resend: one request for quick taps, a success toast and the mail site opened again.
  activate->goToEmailHost();
  ASSERT_TRUE(alert());
  ASSERT_TRUE(driver.tap(alert()->cancelButton));
  // alert() is looked up anew, so the second tap also relies on the alert staying up after the
  // first.
  ASSERT_TRUE(driver.tap(alert()->cancelButton));
  ASSERT_TRUE(waitFor([&] { return activate->shownToast() == "验证邮件发送成功"; }));
  EXPECT_EQ(sim.account().state().activations.size(), 1u);
  EXPECT_EQ(Application::shared().openedURLs().size(), 2u);
}

TEST_F(DruScreensTest, EmailRegistrationWelcomesBackAKnownAddressAndHandsANewOneToActivation) {
  auto reg = show<DRURegByEmailViewController>("DRURegByEmailViewController");
  auto& v = *reg->regByEmailView;
  typeInto(v.emailField, "simuser@sim.test");
  typeInto(v.druPassField->passTextField, "Good2pass");
  // The agreement box must be ticked.
  ASSERT_TRUE(driver.tap(v.serviceChkBoxBtn));
  submit();
  EXPECT_EQ(reg->shownToast(), "请先阅读并同意《Orb用户服务协议》");
  ASSERT_TRUE(driver.tap(v.serviceChkBoxBtn));
  submit();
  ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
  EXPECT_EQ(alert()->message->text(), "邮箱simuser@sim.test已注册");
  EXPECT_FALSE(reg->isProgressShown());
  ASSERT_TRUE(driver.tap(alert()->cancelButton));
  // Closing the alert releases the lock; without that the next submit would do nothing.
  EXPECT_TRUE(reg->isCanRegister);
  // setText replaces the known address, while the password typed earlier stays in its field and is
  // sent again.
  v.emailField->setText("newbie@163.com");
  submit();
  ASSERT_TRUE(waitFor([&] { return top<DRUActivateEmailViewController>() != nullptr; }));
  auto activate = top<DRUActivateEmailViewController>();
  EXPECT_EQ(activate->email, "newbie@163.com");
  EXPECT_EQ(activate->emailHostUrl, "http://mail.163.com");
  EXPECT_EQ(activate->activateEmailView->emailLabel->text(), "newbie@163.com");
}

TEST_F(DruScreensTest, MobileRegistrationGoesThroughTheSmsStepWithItsCountDown) {
  substitute({{"DRUSendSmsCodeForRegViewController", "RecordingSmsReg"}});
  auto reg = show<DRURegByMobileViewController>("DRURegByMobileViewController");
  auto& v = *reg->regByMobileView;
  ASSERT_TRUE(driver.focus(v.mobileField));
  // A paste with a space or a plus sign is refused as a whole, whereas typing too many digits is
  // cut: 11 of the 12 below are accepted.
  EXPECT_FALSE(driver.paste("138 0000"));
  EXPECT_FALSE(driver.paste("+86"));
  EXPECT_EQ(driver.type("139000000021"), 11);
  typeInto(v.druPassField->passTextField, "Good2pass");
  // An already registered number: the welcome-back alert and no SMS.
  v.mobileField->setText(velk::sim::AccountSimConfig{}.demoMobile);
  submit();
  ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
  EXPECT_EQ(alert()->message->text(), "手机号13800000001已注册");
  // The number is checked before a code is sent, so a registered one costs no SMS.
  EXPECT_TRUE(sim.account().state().sms.empty());
  ASSERT_TRUE(driver.tap(alert()->destructiveButton));
  v.mobileField->setText("13900000002");
  submit();
  ASSERT_TRUE(waitFor([&] { return top<RecordingSmsReg>() != nullptr; }));
  auto sms = top<RecordingSmsReg>();
  auto& field = *sms->sendSmsCodeView->druSmsField;
  EXPECT_EQ(sms->sendSmsCodeView->mpNumLabel->text(), "13900000002");
  // The code has been sent by the time this screen appears, so the count-down is already running
  // from its full 120 seconds.
  EXPECT_EQ(field.sendSmsButton->currentTitle(), "120秒后重发");
  driver.advance(1);
  EXPECT_EQ(field.sendSmsButton->currentTitle(), "119秒后重发");
  // The resend button does nothing while counting.
  ASSERT_TRUE(driver.tap(field.sendSmsButton));
  EXPECT_EQ(sim.account().state().sms.size(), 1u);
  // Back from 65 s in the background: 60 s less at once; after 4 s nothing changes.
  driver.enterBackground(65);
  driver.enterForeground();
  EXPECT_EQ(field.secondsCountDown, 59);
  driver.enterBackground(4);
  driver.enterForeground();
  EXPECT_EQ(field.secondsCountDown, 59);
  // A wrong code is refused by the service; the right one registers.
  typeInto(field.smsTextField, "000000");
  submit();
  // The toast alone is not enough: the lock must also be open again, or the submit with the right
  // code would be ignored.
  ASSERT_TRUE(waitFor([&] { return sms->isCanRegister && !sms->shownToast().empty(); }));
  EXPECT_EQ(sms->shownToast(), "校验码错误");
  // setText replaces the refused digits; typing would add to them.
  field.smsTextField->setText(sim.account().latestSmsCode("13900000002"));
  submit();
  ASSERT_TRUE(waitFor([&] { return !sms->registered.empty(); }));
  EXPECT_FALSE(sms->registered.front().empty());
  // After the count-down the button asks for a new code, and only a success restarts it.
  driver.advance(60);
  EXPECT_EQ(field.sendSmsButton->currentTitle(), "获取校验码");
  EXPECT_FALSE(field.isTimerRun);
}

TEST_F(DruScreensTest, PasswordResetReturnsToTheSmsScreenOnAWrongCodeAndResetsWithTheRightOne) {
  auto login = show<DRULoginViewController>("DRULoginViewController");
  login->loginView->accountTextField->setText("13800000001");
  ASSERT_TRUE(driver.tap(login->loginView->findpwdLinkBtn));
  auto find = top<DRUFindPwdViewController>();
  ASSERT_TRUE(find);
  EXPECT_EQ(find->findPwdView->mobileField->text(), "13800000001");
  submit();
  ASSERT_TRUE(waitFor([&] { return top<DRUSendSmsCodeForFindpwdViewController>() != nullptr; }));
  auto sms = top<DRUSendSmsCodeForFindpwdViewController>();
  EXPECT_EQ(sms->sendSmsCodeView->submitButton->currentTitle(), "下一步");
  // The SMS screen does not check the code. It passes it on to the password screen, and a wrong
  // one shows up only when the new password is sent.
  typeInto(sms->sendSmsCodeView->druSmsField->smsTextField, "999999");
  submit();
  auto set = top<DRUSetPwdViewController>();
  ASSERT_TRUE(set);
  typeInto(set->setpwdView->druPassField->passTextField, "Newpass99");
  submit();
  // The comparison is by pointer: the stack goes back to the same SMS screen, with its count-down
  // still running, instead of opening a new one.
  ASSERT_TRUE(waitFor([&] { return top<DRUSendSmsCodeForFindpwdViewController>() == sms; }));
  EXPECT_EQ(sms->shownToast(), "校验码输入有误");
  EXPECT_TRUE(sms->sendSmsCodeView->druSmsField->isTimerRun);
  // No new SMS is needed, because the code sent first is still accepted after one wrong try.
  sms->sendSmsCodeView->druSmsField->smsTextField->setText(sim.account().latestSmsCode("13800000001"));
  submit();
  set = top<DRUSetPwdViewController>();
  ASSERT_TRUE(set);
  // The second visit starts with an empty password, so nothing typed before the refusal is carried
  // over.
  EXPECT_EQ(set->realPassword(), "");
  typeInto(set->setpwdView->druPassField->passTextField, "Newpass99");
  submit();
  // On success the saving lock stays closed after the progress is gone, and the screen remains on
  // top half a second later.
  ASSERT_TRUE(waitFor([&] { return !set->isProgressShown() && !set->isCanSavePwd; }));
  pass(0.5);
  EXPECT_EQ(top<DRUSetPwdViewController>(), set);
  // The account now signs in with the new password.
  auto user = sim.account().state().users.front();
  // The service's record holds the MD5 of the password in hex, so the expected value is built the
  // same way.
  EXPECT_EQ(user.password, velk::crypto::toHex(velk::crypto::md5("Newpass99"), false));
}

TEST_F(DruScreensTest, TheWebPageScreenWipesCookiesAndSetsTheTicketOnlyWithBothValues) {
  auto& store = velk::HttpCookieStorage::shared();
  velk::HttpCookie other;
  other.name = "other";
  other.value = "1";
  other.domain = "example.org";
  store.setCookie(other);
  auto login = show<DRULoginViewController>("DRULoginViewController");
  // Only Q is handed over and T is missing, so the cookie set above is wiped and no ticket cookie
  // takes its place.
  login->goToScreenNamed("DRUIframeViewController", nlohmann::json{{"url", druAgreementUrl()}, {"navTitle", "t"}, {"Q", "q1"}});
  ViewController::finishTransitions();
  EXPECT_TRUE(store.cookies().empty());
  auto web = top<DRUIframeViewController>();
  ASSERT_TRUE(web);
  EXPECT_EQ(web->navTitle, "t");
  EXPECT_EQ(web->url.rfind("https://", 0), 0u);
  // With both values present, one cookie for each is set, which makes two.
  web->iframeView->loadUrl(web->url, "q1", "t1");
  EXPECT_EQ(store.cookies().size(), 2u);
  // A page address configured (or handed over) as plain http opens over https;
  // other schemes open nothing, and no ticket is set for them.
  store.removeAll();
  web->iframeView->loadUrl("http://127.0.0.1:1/findpwdwap?client=app", "q1", "t1");
  // Only the scheme changes; host, port, path and query stay as they were.
  EXPECT_EQ(web->iframeView->webView->request().url, "https://127.0.0.1:1/findpwdwap?client=app");
  store.removeAll();
  web->iframeView->loadUrl("file:///etc/passwd", "q1", "t1");
  // The refused address starts no load, so the web view still reports the previous request.
  EXPECT_EQ(web->iframeView->webView->request().url, "https://127.0.0.1:1/findpwdwap?client=app");
  EXPECT_TRUE(store.cookies().empty());
  EXPECT_EQ(druSecurePageUrl("javascript:alert(1)"), "");
}

TEST(DruCaptcha, ThePngOfTheServiceDecodes) {
  auto bitmap = druDecodePng(velk::sim::captchaPng("AB23"));
  ASSERT_TRUE(bitmap);
  EXPECT_GT(bitmap->width, 0);
  int dark = 0;
  // Plain char may be signed, and then bright values from 128 up would be negative and count as
  // dark; the cast prevents that.
  for (char p : bitmap->pixels) dark += static_cast<unsigned char>(p) < 128;
  EXPECT_GT(dark, 10);
  // Both bounds matter: some dark pixels prove that characters were drawn, and fewer than half
  // prove that the background stayed light.
  EXPECT_LT(dark, bitmap->width * bitmap->height / 2);
  EXPECT_FALSE(druDecodePng("not a png"));
  // Data that holds no captcha gives a plain coloured image instead of a failure, so a view always
  // has something to draw.
  EXPECT_EQ(druCaptchaImage(nlohmann::json("junk")).kind(), Image::Kind::Solid);
}

}  // namespace
