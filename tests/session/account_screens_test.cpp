// The account screens against the simulated router, cloud and account
// service, on the view layer: sign-in with the captcha row, the cloud user and
// the binding with its retries; registration by mobile number with its SMS
// code; the login-and-bind status page and the promotion page.
#include "session_fixture.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include "account/dru_adapter.h"
#include "account_sdk/account_fixture.h"
#include "core/data_persister.h"
#include "support/file_size_limit.h"
#include "platform/strings.h"
#include "session_screens/account_screens.h"
#include "session_screens/router_login_screens.h"
#include "uikit/app_jumper.h"

namespace velk::session_test {
namespace {

std::string text(const char* key) { return localizedString(key, "Security"); }

class AccountScreensTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    velk::test::resetAccountSdk();
    VELKAccountManager::shareInstance().setDruAdapter(std::make_shared<VELKDRUAdapter>());
    VELKDataPersister::sharedInstance().removeSavedAccoutInfo();
    registerRouterLoginScreens();
  }
  void TearDown() override {
    VELKAccountManager::shareInstance().setDruAdapter(nullptr);
    velk::test::resetAccountSdk();
    VELKDataPersister::sharedInstance().removeSavedAccoutInfo();
    SessionTest::TearDown();
  }

  std::string toastText(ui::ViewController& vc) {
    auto toast = ShowToast::currentToast(vc);
    return toast ? toast->detailsLabel()->text() : "";
  }
  // The text of the last toast shown on the window (it outlives the screen).
  std::string windowToast() {
    std::string seen;
    auto w = ShowToast::applicationWindow();
    if (!w) return seen;
    for (const auto& v : w->subviews())
      if (auto hud = std::dynamic_pointer_cast<VELKHUD>(v)) seen = hud->detailsLabel()->text();
    return seen;
  }

  std::shared_ptr<VELKRemoteAccountLoginViewController> openLogin() {
    return std::dynamic_pointer_cast<VELKRemoteAccountLoginViewController>(
        driver.openScreen("VELKRemoteAccountLoginViewController"));
  }
  void typeInto(const std::shared_ptr<CommonTextFiled>& field, const std::string& value) {
    field->textFiled()->setText("");
    ASSERT_TRUE(driver.focus(field->textFiled()));
    driver.type(value);
  }
  // The bind status posted, and when.
  struct Status {
    std::vector<bool> posted;
  };
  std::shared_ptr<Status> watchStatus() {
    auto status = std::make_shared<Status>();
    tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
        kNotificationAccountLoginAndBindStatus, nullptr, nullptr,
        [status](const Notification& n) { status->posted.push_back(bindStatusOf(n)); }));
    return status;
  }
  int bindRequests() { return static_cast<int>(requests("/webOrb/bind.cgi").size()); }

  ~AccountScreensTest() override {
    for (auto& t : tokens_) NotificationCenter::defaultCenter().removeObserver(t);
  }
  std::vector<ObserverToken> tokens_;
};

TEST_F(AccountScreensTest, SignInAsksForTheCaptchaTheServiceWantsThenAddsTheCloudUserAndBinds) {
  loginLocally();
  auto screen = showScreen();
  sim.account().update([](velk::sim::AccountState& s) { s.captchaAfterFailures = 2; });
  auto status = watchStatus();
  auto login = openLogin();
  ASSERT_TRUE(login);
  EXPECT_TRUE(SettingsStore::standard().boolForKey(settings_keys::kNotAllowPop));
  EXPECT_NE(driver.dump().find(text("login with Orb account")), std::string::npos);

  // Empty inputs: nothing is sent.
  typeInto(login->accountField, "simuser");
  ASSERT_TRUE(driver.tap(login->loginBtn));
  EXPECT_EQ(toastText(*login), text("name or psw is null"));
  EXPECT_TRUE(requests("/request.php").empty());

  // A wrong password: the service's message; the second asks for the captcha.
  // The answer is held back a while so that the tap's own toast can be read
  // however busy the machine is.
  {
    velk::sim::Fault held = velk::sim::Fault::delay("UserIntf.login", 1, 1);
    held.server = "any";
    sim.addFault(held);
  }
  typeInto(login->pswField, "wrongpass1");
  ASSERT_TRUE(driver.tap(login->loginBtn));
  EXPECT_EQ(toastText(*login), text("in login progress"));
  ASSERT_TRUE(waitFor([&] { return toastText(*login) == "密码错误"; }));
  EXPECT_FALSE(login->captalView);
  ASSERT_TRUE(driver.tap(login->loginBtn));
  ASSERT_TRUE(waitFor([&] { return login->captalView && !login->codeSC.empty(); }));
  EXPECT_EQ(windowToast(), text("please input aptcha code"));
  EXPECT_EQ(login->codeImageView->frame(), ui::Rect(login->scrollView->bounds().width() - 70, 4, 60, 46));
  {
    // The picture keeps its proportions in its box (it is wider than high).
    login->codeImageView->setNeedsDisplay();
    login->codeImageView->displayIfNeeded();
    const auto& drawn = login->codeImageView->displayList().ops.at(0);
    const ui::Size natural = login->codeImageView->image().size();
    EXPECT_NEAR(drawn.rect.width() / drawn.rect.height(), natural.width / natural.height, 1e-6);
    EXPECT_EQ(drawn.rect.width(), 60);
  }
  EXPECT_EQ(login->loginBtn->frame().height(), 40);
  EXPECT_EQ(login->pswField->textFiled()->returnKeyType, ui::ReturnKeyType::Next);

  // Without the captcha text nothing is sent; a wrong one brings a new picture.
  const auto sent = requests("/request.php").size();
  ASSERT_TRUE(driver.tap(login->loginBtn));
  EXPECT_EQ(toastText(*login), text("please input aptcha code"));
  EXPECT_EQ(requests("/request.php").size(), sent);
  const std::string firstSc = login->codeSC;
  typeInto(login->authCodeField, "zzzz");
  ASSERT_TRUE(driver.tap(login->loginBtn));
  ASSERT_TRUE(waitFor([&] { return login->codeSC != firstSc; }));
  EXPECT_EQ(windowToast(), text("please input aptcha code again"));
  // Tapping the picture replaces it and its reference.
  const std::string secondSc = login->codeSC;
  ASSERT_TRUE(driver.tap(login->codeImageView));
  ASSERT_TRUE(waitFor([&] { return login->codeSC != secondSc; }));

  // The right captcha and password: signed in, cloud user added, router bound.
  const std::string shownSc = login->codeSC;
  const std::string answer = sim.account().state().captchas.at(shownSc);
  typeInto(login->authCodeField, answer);
  typeInto(login->pswField, "simpass1");
  ASSERT_TRUE(driver.tap(login->loginBtn));
  ASSERT_TRUE(waitFor([&] { return !status->posted.empty(); }, 30));
  EXPECT_EQ(status->posted, std::vector<bool>{true});
  auto account = VELKAccountManager::shareInstance().currentAccount();
  ASSERT_TRUE(account);
  EXPECT_EQ(account->qt(), "simq;simt");
  EXPECT_EQ(VELKDataPersister::sharedInstance().lastOrbAccountName(), "simuser");
  const auto last = requests("/request.php").back();
  EXPECT_EQ(last.decrypted.value("sc", ""), shownSc);
  EXPECT_EQ(bindRequests(), 1);
  auto router = VELKRouterManager::manager().currentRouter();
  ASSERT_TRUE(router);
  EXPECT_EQ(router->routerBindInfo->routerId, sim.routerState().rid);
  EXPECT_TRUE(VELKAccountManager::shareInstance().isRouterInCurrentRemoteAccount(sim.routerState().rid));
  ASSERT_TRUE(waitFor([&] {
    for (const auto& e : sim.log())
      if (e.form.value("action", "") == "addclouduser") return true;
    return false;
  }));
  // The screen left: back on the screen below, the Wi-Fi monitor's pause over.
  ASSERT_TRUE(waitFor([&] { return driver.topViewController() == screen; }));
  EXPECT_FALSE(SettingsStore::standard().boolForKey(settings_keys::kNotAllowPop));
}

// A sign-in that this phone cannot keep would be gone at the next start: it
// fails, says why, and nothing is bound. The sign-in saved before stays, on
// disk and as the current account: the new record is written before the old
// one may go.
TEST_F(AccountScreensTest, ASignInThatCannotBeKeptFailsSaysSoAndKeepsTheLastGoodOne) {
  const std::filesystem::path keychain = SecureItemStore::standard().folder();
  struct Case {
    const char* name;
    bool signedInBefore;
  };
  for (const Case c : {Case{"the secure store's folder is a file", false}, Case{"the disk is full", true}}) {
    SCOPED_TRACE(c.name);
    loginLocally();
    showScreen();
    auto& accounts = VELKAccountManager::shareInstance();
    std::shared_ptr<VELKAccount> before;
    if (c.signedInBefore) {
      before = VELKAccount::initWithDictionary({{"username", "owner"}, {"q", "u=old"}, {"t", "s=old"}});
      ASSERT_TRUE(accounts.setCurrentAccount(before));
    }
    auto login = openLogin();
    ASSERT_TRUE(login);
    std::optional<velk::test::FileSizeLimit> fullDisk;
    if (c.signedInBefore) {
      fullDisk.emplace(16);
    } else {
      std::filesystem::remove_all(keychain);
      std::ofstream(keychain) << "not a folder";
    }
    typeInto(login->accountField, "simuser");
    typeInto(login->pswField, "simpass1");
    ASSERT_TRUE(driver.tap(login->loginBtn));
    ASSERT_TRUE(waitFor([&] { return toastText(*login) == text("account can not be saved"); }, 30))
        << toastText(*login);
    fullDisk.reset();
    EXPECT_EQ(accounts.currentAccount(), before);
    EXPECT_EQ(bindRequests(), 0);
    EXPECT_EQ(driver.topViewController(), login);
    if (!c.signedInBefore) std::filesystem::remove(keychain);
    // What the next start reads.
    auto saved = VELKDataPersister(SettingsStore::standard(), SecureItemStore::standard()).getAccountInfo();
    if (c.signedInBefore) {
      ASSERT_TRUE(saved);
      EXPECT_EQ(saved->value("username", ""), "owner");
      EXPECT_EQ(saved->value("q", ""), "u=old");
    } else {
      EXPECT_FALSE(saved);
    }
    accounts.setCurrentAccount(nullptr);
  }
}

// Binding answered -4038 is tried again every 10 seconds, six times in all.
TEST_F(AccountScreensTest, TheBindingIsRetriedOnlyWhileTheRouterAnswersMinus4038) {
  struct Case {
    int code, times;
    int attempts;
    bool bound;
  };
  for (const Case c : {Case{-4038, 6, 6, false}, Case{-4038, 2, 3, true}, Case{10004, 1, 1, false}}) {
    SCOPED_TRACE(std::to_string(c.code) + " x" + std::to_string(c.times));
    loginLocally();
    showScreen();
    sim.clearLog();
    auto status = watchStatus();
    auto f = velk::sim::Fault::at(velk::sim::FaultKind::ErrorCode, "/webOrb/bind.cgi")
        .withCode(c.code).hits(c.times);
    sim.addFault(f);
    auto login = openLogin();
    typeInto(login->accountField, "simuser");
    typeInto(login->pswField, "simpass1");
    ASSERT_TRUE(driver.tap(login->loginBtn));
    ASSERT_TRUE(waitFor([&] { return bindRequests() == 1; }, 30));
    double first = loop().now(), previous = first;
    for (int attempt = 2; attempt <= c.attempts; ++attempt) {
      ASSERT_TRUE(waitFor([&] { return bindRequests() == attempt; }, 15));
      EXPECT_NEAR(loop().now() - previous, 10, 0.5);
      previous = loop().now();
    }
    ASSERT_TRUE(waitFor([&] { return !status->posted.empty(); }, 15));
    EXPECT_EQ(status->posted, std::vector<bool>{c.bound});
    pass(25);
    EXPECT_EQ(bindRequests(), c.attempts);
    EXPECT_EQ(VELKAccountManager::shareInstance().hasLogin(), c.bound);
    sim.clearFaults();
    VELKAccountManager::shareInstance().setCurrentAccount(nullptr);
    for (auto& t : tokens_) NotificationCenter::defaultCenter().removeObserver(t);
    tokens_.clear();
  }
}

// A router that is not online is bound without a request: the sign-in ends with YES at once.
TEST_F(AccountScreensTest, ASignInWithoutARouterOnlineEndsBoundAtOnce) {
  auto screen = showScreen();
  auto status = watchStatus();
  auto login = openLogin();
  typeInto(login->accountField, "simuser");
  typeInto(login->pswField, "simpass1");
  ASSERT_TRUE(driver.tap(login->loginBtn));
  ASSERT_TRUE(waitFor([&] { return !status->posted.empty(); }, 30));
  EXPECT_EQ(status->posted, std::vector<bool>{true});
  EXPECT_EQ(bindRequests(), 0);
  EXPECT_TRUE(VELKAccountManager::shareInstance().hasLogin());
  ASSERT_TRUE(waitFor([&] { return driver.topViewController() == screen; }));
}

TEST_F(AccountScreensTest, BackLeavesTheAccountAloneAndTheFindPasswordPageOpensOverHttps) {
  auto screen = showScreen();
  auto login = openLogin();
  ASSERT_TRUE(login);
  ASSERT_TRUE(driver.tap(login->forgetBtn));
  ASSERT_FALSE(ui::Application::shared().openedURLs().empty());
  const std::string opened = ui::Application::shared().openedURLs().back();
  EXPECT_EQ(opened.rfind("https://", 0), 0u) << opened;
  EXPECT_NE(opened.find("/findpwd/"), std::string::npos) << opened;
  // The return keys walk the inputs and sign in from the last one.
  typeInto(login->accountField, "simuser");
  ASSERT_TRUE(driver.pressReturn());
  EXPECT_TRUE(login->pswField->textFiled()->isFirstResponder());
  driver.type("simpass1");
  login->accountField->textFiled()->setText("");
  ASSERT_TRUE(driver.pressReturn());
  EXPECT_EQ(toastText(*login), text("name or psw is null"));
  EXPECT_TRUE(requests("/request.php").empty());
  login->leftNavItemPressed();
  ASSERT_TRUE(waitFor([&] { return driver.topViewController() == screen; }));
  EXPECT_FALSE(SettingsStore::standard().boolForKey(settings_keys::kNotAllowPop));
}

TEST_F(AccountScreensTest, RegistrationByMobileNumberGoesThroughTheSmsCodeAndSignsIn) {
  auto screen = showScreen();
  auto login = openLogin();
  ASSERT_TRUE(driver.tap(login->regBtn));
  auto reg = std::dynamic_pointer_cast<VELKRemoteAccountRegViewController>(driver.topViewController());
  ASSERT_TRUE(reg);
  ASSERT_TRUE(driver.tap(reg->loginBtn));
  EXPECT_EQ(toastText(*reg), text("phone number can't be nil"));
  const std::string phone = "13912345678";
  typeInto(reg->accountField, phone);
  ASSERT_TRUE(driver.pressReturn());
  EXPECT_TRUE(reg->pswField->textFiled()->isFirstResponder());
  driver.type("123");
  ASSERT_TRUE(driver.tap(reg->loginBtn));
  EXPECT_EQ(toastText(*reg), text("password length cann't fit"));
  EXPECT_TRUE(requests("/request.php").empty());
  typeInto(reg->pswField, "Newpass2024");
  ASSERT_TRUE(driver.pressReturn());
  EXPECT_EQ(toastText(*reg), text("send request in progress"));
  ASSERT_TRUE(waitFor([&] { return driver.topViewController() != reg; }, 30));
  auto sms = std::dynamic_pointer_cast<VELKRemoteAccountSmsCodeVerificationViewController>(driver.topViewController());
  ASSERT_TRUE(sms);
  EXPECT_EQ(sms->account, phone);
  EXPECT_EQ(sms->psw, "Newpass2024");

  // The count-down: 120 s before the code may be sent again.
  EXPECT_FALSE(sms->resendBtn->isEnabled());
  EXPECT_EQ(sms->resendBtn->titleForState(ui::StateDisabled).value_or(""), text("resend verification code") + " （120s）");
  pass(119);
  EXPECT_FALSE(sms->resendBtn->isEnabled());
  EXPECT_EQ(sms->resendBtn->titleForState(ui::StateDisabled).value_or(""), text("resend verification code") + " （1s）");
  pass(1.5);
  EXPECT_TRUE(sms->resendBtn->isEnabled());
  EXPECT_EQ(sms->resendBtn->currentTitle(), text("resend verification code"));
  // A resend the service refuses leaves the button enabled; one it takes counts down again.
  sim.addFault(velk::test::fault("cloud", "CommonAccount.sendSmsCode", velk::sim::FaultKind::ErrorCode, 1));
  ASSERT_TRUE(driver.tap(sms->resendBtn));
  ASSERT_TRUE(waitFor([&] { return toastText(*sms) != text("send request in progress"); }, 30));
  EXPECT_TRUE(sms->resendBtn->isEnabled());
  ASSERT_TRUE(driver.tap(sms->resendBtn));
  ASSERT_TRUE(waitFor([&] { return !sms->resendBtn->isEnabled(); }, 30));
  EXPECT_EQ(sms->resendBtn->titleForState(ui::StateDisabled).value_or(""), text("resend verification code") + " （120s）");

  // An empty code is not sent; the code the service sent registers the account.
  const auto before = requests("/request.php").size();
  ASSERT_TRUE(driver.tap(sms->verifyBtn));
  EXPECT_EQ(toastText(*sms), text("please input verification code"));
  EXPECT_EQ(requests("/request.php").size(), before);
  auto codes = sim.account().control("/sms", "GET", "", {{"account", phone}});
  ASSERT_EQ(codes.first, 200);
  ASSERT_FALSE(codes.second.empty());
  const std::string code = codes.second.back().value("code", "");
  typeInto(sms->inputFiled, code);
  ASSERT_TRUE(driver.tap(sms->verifyBtn));
  EXPECT_EQ(VELKDataPersister::sharedInstance().lastOrbAccountName(), phone);
  ASSERT_TRUE(waitFor([&] { return driver.topViewController() == screen; }, 30));
  auto account = VELKAccountManager::shareInstance().currentAccount();
  ASSERT_TRUE(account);
  EXPECT_TRUE(account->qt());
}

// The service makes the account but hands no ticket with it: the success is
// told and the person is sent to sign in with the new account; nothing is
// signed in or bound with an account that has no ticket.
TEST_F(AccountScreensTest, ARegistrationAnsweredWithoutTicketIsASuccessThatLeadsToTheSignIn) {
  showScreen();
  auto login = openLogin();
  ASSERT_TRUE(driver.tap(login->regBtn));
  auto reg = std::dynamic_pointer_cast<VELKRemoteAccountRegViewController>(driver.topViewController());
  ASSERT_TRUE(reg);
  const std::string phone = "13912345670";
  typeInto(reg->accountField, phone);
  typeInto(reg->pswField, "Newpass2024");
  ASSERT_TRUE(driver.pressReturn());
  ASSERT_TRUE(waitFor([&] { return driver.topViewController() != reg; }, 30));
  auto sms = std::dynamic_pointer_cast<VELKRemoteAccountSmsCodeVerificationViewController>(driver.topViewController());
  ASSERT_TRUE(sms);
  auto codes = sim.account().control("/sms", "GET", "", {{"account", phone}});
  ASSERT_FALSE(codes.second.empty());
  sim.account().update([](velk::sim::AccountState& a) { a.setCookies = false; });
  typeInto(sms->inputFiled, codes.second.back().value("code", ""));
  ASSERT_TRUE(driver.tap(sms->verifyBtn));
  ASSERT_TRUE(waitFor([&] { return driver.topViewController() == login; }, 30));
  EXPECT_EQ(toastText(*login), text("ok to reg, please sign in"));
  EXPECT_EQ(text("ok to reg, please sign in"), "注册成功，请登录");
  EXPECT_EQ(login->accountField->textFiled()->text(), phone);
  EXPECT_FALSE(VELKAccountManager::shareInstance().currentAccount());
  EXPECT_EQ(bindRequests(), 0);
  bool made = false;
  for (const auto& u : sim.account().state().users) made = made || u.mobile == phone;
  EXPECT_TRUE(made) << "the service holds the new account";
}

// A registration whose sign-in this phone cannot keep: the account is made,
// the failure is told, and nothing is signed in or bound.
TEST_F(AccountScreensTest, ARegistrationWhoseSignInCannotBeKeptSaysSoAndBindsNothing) {
  showScreen();
  auto login = openLogin();
  ASSERT_TRUE(driver.tap(login->regBtn));
  auto reg = std::dynamic_pointer_cast<VELKRemoteAccountRegViewController>(driver.topViewController());
  ASSERT_TRUE(reg);
  const std::string phone = "13912345671";
  typeInto(reg->accountField, phone);
  typeInto(reg->pswField, "Newpass2024");
  ASSERT_TRUE(driver.pressReturn());
  ASSERT_TRUE(waitFor([&] { return driver.topViewController() != reg; }, 30));
  auto sms = std::dynamic_pointer_cast<VELKRemoteAccountSmsCodeVerificationViewController>(driver.topViewController());
  ASSERT_TRUE(sms);
  auto codes = sim.account().control("/sms", "GET", "", {{"account", phone}});
  ASSERT_FALSE(codes.second.empty());
  // The secure store's folder is a file: no item can be written.
  const std::filesystem::path keychain = SecureItemStore::standard().folder();
  std::filesystem::remove_all(keychain);
  std::ofstream(keychain) << "not a folder";
  typeInto(sms->inputFiled, codes.second.back().value("code", ""));
  ASSERT_TRUE(driver.tap(sms->verifyBtn));
  ASSERT_TRUE(waitFor([&] { return toastText(*sms) == text("account can not be saved"); }, 30)) << toastText(*sms);
  EXPECT_FALSE(VELKAccountManager::shareInstance().hasLogin());
  EXPECT_EQ(bindRequests(), 0);
  EXPECT_EQ(driver.topViewController(), sms);
  std::filesystem::remove(keychain);
}

TEST_F(AccountScreensTest, TheAgreementLineOpensEachStatementFromItsOwnWordsOnly) {
  showScreen();
  auto reg = std::dynamic_pointer_cast<VELKRemoteAccountRegViewController>(
      driver.openScreen("VELKRemoteAccountRegViewController"));
  ASSERT_TRUE(reg);
  auto label = reg->agreementLabel;
  ASSERT_EQ(label->links().size(), 2u);
  auto tapChar = [&](std::size_t offset) {
    ui::Rect r = label->rectOfCharacter(offset);
    return driver.tapAt(label->convertPoint({r.midX(), r.midY()}, nullptr));
  };
  // A word outside the links: nothing opens.
  tapChar(0);
  driver.settle();
  EXPECT_EQ(driver.topViewController(), reg);
  tapChar(label->links()[0].range.location + 1);
  pass(1);
  auto page = driver.topViewController();
  ASSERT_NE(page, reg);
  EXPECT_EQ(page->className(), "VELKLicenseAgreementsViewController");
  EXPECT_EQ(page->title(), text("marl copyright protocal"));
  reg->navigationController()->popViewController(false);
  driver.settle();
  tapChar(label->links()[1].range.location + 1);
  pass(1);
  ASSERT_NE(driver.topViewController(), reg);
  EXPECT_EQ(driver.topViewController()->title(), text("Orbrouter privacy statments"));
}

TEST_F(AccountScreensTest, TheStatusPageSaysWhatHappenedAndItsButtonsLeaveThePopUpFirst) {
  auto screen = showScreen();
  // Success with no router managed locally: the connect-your-phone text.
  auto page = std::make_shared<VELKRemoteLoginAndBindStatusViewController>();
  page->success = true;
  presentLoginAndBindStatus(*screen, page);
  driver.settle();
  ASSERT_TRUE(page->successBtn);
  EXPECT_EQ(page->statusLB->text(), "登录成功");
  EXPECT_EQ(page->statusDetailLB->text(), VELKRemoteLoginAndBindStatusViewController::kRemoteExplanation);
  EXPECT_EQ(page->successLBOne->text(), "随时随地管理家中网速");
  // The backdrop does nothing; the button closes.
  driver.tapBackdrop(page->view());
  EXPECT_TRUE(velk::uikit::PopupPresenter::hasPopup(*screen));
  ASSERT_TRUE(driver.tap(page->successBtn));
  ASSERT_TRUE(waitFor([&] { return !velk::uikit::PopupPresenter::hasPopup(*screen); }));

  // Managed locally: the anytime-anywhere text.
  loginLocally();
  page = std::make_shared<VELKRemoteLoginAndBindStatusViewController>();
  page->success = true;
  presentLoginAndBindStatus(*screen, page);
  driver.settle();
  EXPECT_EQ(page->statusDetailLB->text(), VELKRemoteLoginAndBindStatusViewController::kLocalExplanation);
  ASSERT_TRUE(driver.tap(page->successBtn));
  ASSERT_TRUE(waitFor([&] { return !velk::uikit::PopupPresenter::hasPopup(*screen); }));

  // Failure: each button closes the pop-up, then opens its screen on the root stack.
  for (const auto& [id, screenName] : std::vector<std::pair<std::string, std::string>>{
           {"bindStatusLogin", "VELKRemoteAccountLoginViewController"},
           {"bindStatusDiagnose", "VELKNetworkDiagnoseViewController"},
           {"bindStatusFeedback", "VELKFeedbackViewController"}}) {
    SCOPED_TRACE(id);
    page = std::make_shared<VELKRemoteLoginAndBindStatusViewController>();
    presentLoginAndBindStatus(*screen, page);
    driver.settle();
    EXPECT_EQ(page->statusLB->text(), "登录失败");
    ASSERT_TRUE(page->failBtnOne && page->failBtnTwo && page->failBtnThree);
    ASSERT_TRUE(driver.tap(driver.findTop(ui::ViewQuery::withId(id))));
    pass(1);
    EXPECT_FALSE(velk::uikit::PopupPresenter::hasPopup(*screen));
    ASSERT_TRUE(driver.topViewController());
    EXPECT_EQ(driver.topViewController()->className(), screenName);
    EXPECT_EQ(driver.topViewController()->navigationController(), screen->navigationController());
    screen->navigationController()->popToRootViewController(false);
    driver.settle();
  }
}

// A feature that needs the account opens the sign-in with its reason as the
// introduction: below the head picture, above the inputs, clear of the
// sign-in button's title.
TEST_F(AccountScreensTest, ASignInOpenedForAFeatureShowsWhyAboveItsInputs) {
  const std::string why = "开启Tesk需要登录Orb帐号";
  ui::ViewQuery reason = ui::ViewQuery::withText(why);
  reason.onScreenOnly = true;
  for (const char* device : {"375x667", "320x568"}) {
    SCOPED_TRACE(device);
    setCurrentDevice(deviceProfile(device));
    auto from = std::make_shared<PlainScreen>();
    window = std::make_shared<ui::Window>();
    window->setRootViewController(std::make_shared<VELKNavigationController>(from));
    window->makeKeyAndVisible();
    driver.settle();
    bool up = false;
    velk::uikit::presentSignIn(*from, why, [&up] { up = true; });
    ASSERT_TRUE(waitFor([&] { return up; }));
    auto login = std::dynamic_pointer_cast<VELKRemoteAccountLoginViewController>(driver.topViewController());
    ASSERT_TRUE(login);
    // Right away, and for as long as the sign-in shows.
    for (const double later : {0.2, 5.0}) {
      pass(later);
      const auto shown = driver.findAll(reason);
      ASSERT_FALSE(shown.empty()) << "the reason is not on the sign-in " << later << " s on";
      const ui::Rect button = login->loginBtn->frameInWindow();
      for (const auto& v : shown) {
        const ui::Rect at = v->frameInWindow();
        EXPECT_FALSE(at.intersects(button)) << v->className() << " lies over the sign-in button";
        EXPECT_LE(at.maxY(), login->accountField->frameInWindow().minY()) << v->className() << " is not above the inputs";
        EXPECT_GE(at.minY(), login->scrollView->frameInWindow().minY() + 127) << v->className() << " covers the head picture";
      }
    }
  }
}

TEST_F(AccountScreensTest, ThePromotionPageLeadsToTheSignIn) {
  showScreen();
  auto promo = std::dynamic_pointer_cast<VELKReomteAccountPromotionViewController>(
      driver.openScreen("VELKReomteAccountPromotionViewController"));
  ASSERT_TRUE(promo);
  EXPECT_EQ(promo->messageLabel->text(),
            text("tip1-for start the remote management") + "\n" + text("tip2-for start the remote management"));
  ASSERT_TRUE(driver.tap(promo->startBtn));
  pass(1);
  EXPECT_EQ(driver.topViewController()->className(), "VELKRemoteAccountLoginViewController");
}

}  // namespace
}  // namespace velk::session_test
