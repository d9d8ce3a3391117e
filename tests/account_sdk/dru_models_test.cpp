// The account SDK's request models against the simulated account service:
// each ends in exactly one notification of its own.
#include <gtest/gtest.h>

#include "account_fixture.h"
#include "account_sdk/dru_models.h"
#include "platform/crypto.h"
#include "sim/state.h"

namespace velk::test {
namespace {

using nlohmann::json;

// Runs the SDK's request models against the simulator and judges them by the notification they
// post and by the request the simulator logged. Most steps go through outcome(), which starts a
// model, waits for its notification and returns it as JSON; login() and sendSms() wrap it.
// control() and sim.account() change how the service behaves or fetch what a person would get by
// phone or mail. Failure counts, users and settings carry over from step to step within a test, so
// the order of steps matters. The last test does without the fixture and has no interface set up.
class DRUModelsTest : public AccountSimTest {
 protected:
  // Runs one request and returns the single notification it posted.
  template <typename Start>
  json outcome(const char* name, Start start) {
    // The recorder must exist before the model starts, because a request refused locally may post
    // before start() returns.
    NotificationRecorder rec(name);
    start();
    EXPECT_TRUE(waitFor([&] { return !rec.posted.empty(); }, 30)) << name;
    // Running what is still queued gives a second notification the chance to show up before the
    // count is checked.
    loop().drain();
    EXPECT_EQ(rec.posted.size(), 1u) << name;
    // EXPECT does not stop the test, and front() on an empty vector is undefined, so a missing
    // notification becomes an empty object.
    return rec.posted.empty() ? json::object() : rec.posted.front();
  }

  json login(const std::string& account, const std::string& password, DRUText sc = std::nullopt,
             DRUText uc = std::nullopt) {
    // The only reference held here goes away as soon as the call returns, so the notification has
    // to arrive without the caller keeping the model.
    return outcome(kDRULoginNotification, [&] {
      std::make_shared<DRULoginModel>()->loginWithAccount(account, password, sc, uc, 1, nullptr);
    });
  }

  json sendSms(const std::string& account, const std::string& condition) {
    return outcome(kDRUSendSmsCodeNotification,
                   [&] { std::make_shared<DRUSendSmsCodeModel>()->sendSmsCodeWithAccount(account, condition); });
  }

  // The newest code the simulator shows on its control path for an account.
  std::string smsCodeFromControlPath(const std::string& account) {
    json sent = control("GET", "/sms?account=" + account);
    // control() returns null when the request fails; the empty text then fails the caller's check
    // instead of throwing here.
    if (!sent.is_array() || sent.empty()) return {};
    return sent.back().value("code", "");
  }

  // Returns the inner parameters of the latest https request as the simulator opened them, with
  // secrets shown as "***". Requests over plain http are not looked at.
  json lastRequestParams() {
    auto all = requests("cloud");
    return all.empty() ? json() : all.back().decrypted;
  }

  // Without a "dataDict" the user is built from an empty object, so the checks on its fields fail
  // rather than the parsing.
  static DRUUserModel user(const json& n) { return DRUUserModel::fromJson(n.value("dataDict", json::object())); }
};

TEST_F(DRUModelsTest, SignInAnnouncesTheUserWithItsCookiesAndSavesTheName) {
  json n = login("simuser", "simpass1");
  EXPECT_EQ(n["errCode"], "0");
  EXPECT_EQ(n["errMsg"], "登录成功");
  DRUUserModel u = user(n);
  EXPECT_EQ(u.qid, "100001");
  // The account name comes from what was typed, not from the service's reply.
  EXPECT_EQ(u.inputAccount, "simuser");
  EXPECT_EQ(u.Q, "simq");
  EXPECT_EQ(u.T, "simt");
  EXPECT_TRUE(u.loginEmailStatus);
  EXPECT_EQ(u.secMobileNumber, "13800000001");
  EXPECT_TRUE(DRUUserModel::getInputAccounts()->contains("simuser"));
  json sent = lastRequestParams();
  EXPECT_EQ(sent["res_mode"], "1");
  EXPECT_EQ(sent["sec_type"], "bool");
  EXPECT_EQ(sent["head_type"], "s");
  // 14 digits: four for the year and two each for month, day, hour, minute and second.
  EXPECT_EQ(sent["vt_guid"].get<std::string>().size(), 14u);
  EXPECT_FALSE(sent.contains("sc"));
}

TEST_F(DRUModelsTest, LocalOutcomes) {
  // Refused before sending: -90000.
  json n = login("", "x");
  EXPECT_EQ(n["errCode"], "-90000");
  EXPECT_EQ(n["errMsg"], "参数为空");
  // An answer without the identifier of its captcha belongs to no picture, so it is refused.
  n = login("simuser", "simpass1", std::nullopt, std::string("ab12"));
  EXPECT_EQ(n["errCode"], "-90000");
  EXPECT_EQ(n["errMsg"], "不需要验证码");
  // Q alone is not enough to sign in; the T value is missing.
  n = outcome(kDRUAutoLoginNotification,
              [] { std::make_shared<DRUAutoLoginModel>()->autoLoginWithQ(std::string("q"), std::nullopt, nullptr); });
  EXPECT_EQ(n["errCode"], "-90000");
  n = outcome(kDRUActiveNotification, [] {
    std::make_shared<DRUActiveModel>()->sendActiveEmailWithAccount(std::string("not-an-address"), 1, std::nullopt,
                                                                   nullptr);
  });
  EXPECT_EQ(n["errCode"], "-90000");
  EXPECT_EQ(n["errMsg"], "邮箱格式有误");
  // None of the four refusals above reached the network.
  EXPECT_TRUE(requests("cloud").empty());

  // A captcha identifier without an answer sends neither.
  login("simuser", "simpass1", std::string("some-sc"), std::nullopt);
  // Unlike the answer without an identifier, this request does go out, just without the two
  // captcha fields.
  EXPECT_FALSE(lastRequestParams().contains("sc"));
  EXPECT_FALSE(lastRequestParams().contains("uc"));

  // Transport failure: -90003; a reply that is no envelope: -90001.
  sim.addFault(fault("cloud", "/request.php", velk::sim::FaultKind::Refuse, 1));
  // The shipped configuration allows https only, so there is no second try over http and the
  // failure reaches the model. The fault is set for one request and is used up here.
  n = login("simuser", "simpass1");
  EXPECT_EQ(n["errCode"], "-90003");
  EXPECT_EQ(n["errMsg"], "网络异常，请重试");
  sim.addFault(fault("cloud", "/request.php", velk::sim::FaultKind::Html, 1));
  n = login("simuser", "simpass1");
  EXPECT_EQ(n["errCode"], "-90001");
  EXPECT_EQ(n["errMsg"], "返回内容格式不正确");
}

TEST_F(DRUModelsTest, SuccessRepliesThatLackWhatTheModelNeedsAreRefused) {
  // The request id is not echoed: the sign-in is refused although the service accepted it.
  control("POST", "/settings", {{"echo_vt_guid", false}});
  // The model sent a request id and finds none in the reply, so it cannot match the two and
  // reports a bad reply.
  EXPECT_EQ(login("simuser", "simpass1")["errCode"], "-90001");
  // ... except by the short-form activation, which sends an empty request id.
  control("POST", "/users", {{"email", "late@sim.test"}, {"password", "latepass1"}});
  // The new user is the last in the list. Its address is marked inactive so that there is
  // something to activate.
  sim.account().update([](velk::sim::AccountState& s) { s.users.back().loginEmailActive = false; });
  json n = outcome(kDRUActiveNotification, [] {
    std::make_shared<DRUActiveModel>()->sendActiveEmailWithAccount(std::string("late@sim.test"), 1, std::nullopt,
                                                                   nullptr);
  });
  EXPECT_EQ(n["errCode"], "0");
  // With an empty id there is nothing to compare, so the missing echo does no harm.
  EXPECT_EQ(lastRequestParams()["vt_guid"], "");

  // Accepted without the Q and T cookies: no user can be made.
  control("POST", "/settings", {{"echo_vt_guid", true}, {"set_cookies", false}});
  // The echo is on again, which leaves the missing cookies as the only reason for the refusal.
  EXPECT_EQ(login("simuser", "simpass1")["errCode"], "-90001");
}

TEST_F(DRUModelsTest, AnErrorNumberThatIsNoWholeNumberOrAnUnfitTicketIsABadReply) {
  // 1e308 is whole but far beyond any integer type, 0.5 has a fraction, and "abc" is no number.
  // None may be cut down to 0 and pass as success.
  for (const json& errNo : {json(1e308), json(0.5), json("abc")}) {
    control("POST", "/settings", {{"accepted_errno", errNo}});
    EXPECT_EQ(login("simuser", "simpass1")["errCode"], "-90001") << errNo;
  }
  // The normal error number has to be back, or the next sign-in would fail for the old reason and
  // prove nothing about the cookie.
  control("POST", "/settings", {{"accepted_errno", nullptr}});
  // Cookie values that could not go back as such.
  sim.account().update([](velk::sim::AccountState& s) { s.users.front().q = "two words"; });
  EXPECT_EQ(login("simuser", "simpass1")["errCode"], "-90001");
  const auto sent = requests("cloud").size();
  json n = outcome(kDRUAutoLoginNotification, [] {
    // Put into a Cookie header, the semicolon in this Q would end its value and start a second T.
    // The model refuses it before sending, so the request count stays the same.
    std::make_shared<DRUAutoLoginModel>()->autoLoginWithQ(std::string("u=1; T=evil"), std::string("s=2"), nullptr);
  });
  EXPECT_EQ(n["errCode"], "-90000");
  EXPECT_EQ(requests("cloud").size(), sent);
}

TEST_F(DRUModelsTest, RepeatedFailuresAskForACaptchaThatThenSignsIn) {
  // Three failures are allowed: the first leaves 2, the second is still answered with 5009, and
  // the third brings 5010, the demand for a captcha.
  json n = login("simuser", "bad1");
  EXPECT_EQ(n["errCode"], "5009");
  EXPECT_EQ(n["dataDict"]["errdetail"]["restTimes"], 2);
  EXPECT_EQ(login("simuser", "bad2")["errCode"], "5009");
  EXPECT_EQ(login("simuser", "bad3")["errCode"], "5010");
  EXPECT_EQ(login("simuser", "simpass1")["errCode"], "5010");  // the right password needs the captcha now

  // Each call fetches a new picture together with the identifier its answer must be sent with.
  auto captcha = [&] {
    return outcome(kDRUCaptchaNotification,
                   [] { std::make_shared<DRUCaptchaModel>()->getCaptchaWithProgress(nullptr); });
  };
  n = captcha();
  EXPECT_EQ(n["errCode"], "0");
  EXPECT_EQ(n["errMsg"], "获取验证码成功");
  const std::string sc = n["dataDict"]["sc"];
  ASSERT_TRUE(n["dataDict"]["imgData"].is_binary());
  // A PNG begins with byte 0x89 followed by "PNG", so index 1 holds the P.
  EXPECT_EQ(n["dataDict"]["imgData"].get_binary().at(1), 'P');
  EXPECT_EQ(login("simuser", "simpass1", sc, std::string("0000"))["errCode"], "5011");

  n = captcha();
  const std::string sc2 = n["dataDict"]["sc"];
  // The control path lists the answers by identifier, which stands in for a person reading the
  // picture.
  const std::string answer = control("GET", "/captchas")[sc2];
  n = login("simuser", "simpass1", sc2, answer);
  EXPECT_EQ(n["errCode"], "0");
  EXPECT_EQ(login("simuser", "bad4")["errCode"], "5009");  // the count starts again
}

TEST_F(DRUModelsTest, PhoneRegistrationWithTheCodeFromTheControlPath) {
  const std::string phone = "13912345678";
  json n = outcome(kDRUCheckAccountExistNotification, [&] {
    // The second argument tells the kind of account: "2" goes with a phone number here, "1" with a
    // mail address in the test below.
    std::make_shared<DRUCheckAccountExistModel>()->checkAccountExistWithAccount(phone, std::string("2"));
  });
  EXPECT_EQ(n["errCode"], "0");
  EXPECT_EQ(n["errMsg"], "此帐号可注册");
  EXPECT_FALSE(n.contains("dataDict"));

  n = sendSms(phone, "2");
  EXPECT_EQ(n["errCode"], "0");
  EXPECT_EQ(n["errMsg"], "短信发送成功");
  const std::string code = smsCodeFromControlPath(phone);
  ASSERT_EQ(code.size(), 6u);

  auto reg = [&](const std::string& smsCode) {
    return outcome(kDRURegisterNotification, [&] {
      std::make_shared<DRURegisterModel>()->regWithAccount(phone, std::string("2"), std::string("phonepass1"),
                                                           std::string("1"), smsCode, std::nullopt, std::nullopt,
                                                           std::nullopt, 0);
    });
  };
  // The wrong code must differ from the real one even if that happens to be "000000". The failed
  // try must not use the real code up, because the next line sends it.
  EXPECT_EQ(reg(code == "000000" ? "111111" : "000000")["errCode"], "1351");
  n = reg(code);
  EXPECT_EQ(n["errCode"], "0");
  EXPECT_EQ(n["errMsg"], "注册成功");
  DRUUserModel u = user(n);
  EXPECT_TRUE(u.secMobileStatus);
  EXPECT_EQ(u.secMobileNumber, phone);
  EXPECT_EQ(u.secMobileZone, "+86");
  EXPECT_FALSE(u.loginEmailStatus);
  // The service's tickets hold "=": the whole value after the first "=" is kept.
  ASSERT_NE(u.Q.find('='), std::string::npos);
  bool cloudKnows = false;
  // The cloud side holds both tickets as "Q;T". A match shows that the SDK kept the values whole,
  // "=" signs included.
  for (const auto& a : sim.cloudState().accounts) cloudKnows = cloudKnows || a.qt == u.Q + ";" + u.T;
  EXPECT_TRUE(cloudKnows);

  // The stored cookies sign in again; the number is taken now.
  n = outcome(kDRUAutoLoginNotification,
              [&] { std::make_shared<DRUAutoLoginModel>()->autoLoginWithQ(u.Q, u.T, nullptr); });
  EXPECT_EQ(n["errCode"], "0");
  EXPECT_EQ(user(n).qid, u.qid);
  // Nobody typed a name in this sign-in, so none is set.
  EXPECT_FALSE(user(n).inputAccount);
  EXPECT_EQ(lastRequestParams()["qt_errdesc"], "1");
  EXPECT_EQ(sendSms(phone, "2")["errCode"], "1037");
  // Ten digits starting with 2 are no valid number, yet the code is not the local -90000: this
  // model does not refuse the number itself.
  EXPECT_EQ(sendSms("2391234567", "2")["errCode"], "1660");
  n = outcome(kDRUCheckAccountExistNotification, [&] {
    std::make_shared<DRUCheckAccountExistModel>()->checkAccountExistWithAccount(phone, std::string("2"));
  });
  EXPECT_EQ(n["errCode"], "1037");
  EXPECT_FALSE(n.contains("dataDict"));
}

TEST_F(DRUModelsTest, EmailRegistrationNeedsActivationBeforeSignIn) {
  const std::string mail = "new@sim.test";
  json n = outcome(kDRURegisterNotification, [&] {
    std::make_shared<DRURegisterModel>()->regWithAccount(mail, std::string("1"), std::string("mailpass1"),
                                                         std::string("1"), std::nullopt, std::nullopt, std::nullopt,
                                                         std::string("https://sim.test/"), 1);
  });
  // Registration succeeded, but the account cannot be used yet. "dataDict" is therefore a text,
  // not a user: the mail site made from the part after the "@".
  EXPECT_EQ(n["errCode"], "0");
  EXPECT_EQ(n["errMsg"], "帐号需要激活");
  EXPECT_EQ(n["dataDict"], "http://mail.sim.test");

  n = login(mail, "mailpass1");
  // The password is right, but the address is not active; the details name the address so that
  // activation can be offered.
  EXPECT_EQ(n["errCode"], "20000");
  EXPECT_EQ(n["dataDict"]["errdetail"]["loginEmail"], mail);

  auto activate = [&] {
    return outcome(kDRUActiveNotification, [&] {
      std::make_shared<DRUActiveModel>()->sendActiveEmailWithAccount(mail, 1, std::nullopt, nullptr);
    });
  };
  n = activate();
  EXPECT_EQ(n["errCode"], "0");
  EXPECT_EQ(n["errMsg"], "激活成功");
  // The short-form activation goes out as GET, unlike the sign-in, which is a POST.
  EXPECT_EQ(requests("cloud").back().method, "GET");

  // The person follows the link the service "mailed".
  json links = control("GET", "/activations");
  ASSERT_FALSE(links.empty());
  const std::string link = links.back()["link"];
  // "code=" has 5 characters, so the code starts 5 places after the match and runs to the end of
  // the link.
  const std::string code = link.substr(link.find("code=") + 5);
  EXPECT_EQ(control("GET", "/activate?code=" + code)["ok"], true);
  EXPECT_EQ(login(mail, "mailpass1")["errCode"], "0");
  // Once the address is active, a further request for activation is refused.
  EXPECT_EQ(activate()["errCode"], "1020801");
}

TEST_F(DRUModelsTest, PasswordResetWithAnSmsCodeSignsInWithTheNewPassword) {
  const std::string phone = sim.config().account.demoMobile;
  // A reset needs an existing account, so a number nobody registered is turned down before any
  // code is sent.
  EXPECT_EQ(sendSms("13999999999", "1")["errCode"], std::to_string(sim.config().account.codes.accountNotFound));
  ASSERT_EQ(sendSms(phone, "1")["errCode"], "0");
  auto reset = [&](const std::string& code) {
    return outcome(kDRUFindPwdNotification, [&] {
      std::make_shared<DRUFindAccountPwdModel>()->findAccountPwdWithAccount(phone, code, std::string("renewed1"),
                                                                            nullptr);
    });
  };
  EXPECT_EQ(reset("xx")["errCode"], "1351");
  // A new code is requested after the failed try, and the newest one on the control path is the
  // one used.
  ASSERT_EQ(sendSms(phone, "1")["errCode"], "0");
  json n = reset(smsCodeFromControlPath(phone));
  EXPECT_EQ(n["errCode"], "0");
  EXPECT_EQ(n["errMsg"], "登录成功");
  EXPECT_EQ(user(n).qid, "100001");
  json sent = lastRequestParams();
  // "autoLogin" asks the service to sign the user in with the reset, which is why the reply
  // carries a user and the sign-in message.
  EXPECT_EQ(sent["autoLogin"], "1");
  EXPECT_EQ(sent["newpwd"], "***");
  // Signing in by user name shows that the phone number and "simuser" are one account and that the
  // new password is really in force.
  EXPECT_EQ(login("simuser", "renewed1")["errCode"], "0");
}

// No simulator runs and the reset has removed the shared interface, so there is nothing to send
// with.
TEST(DRUModelsOffline, BeforeSetUpEveryRequestStillEndsInItsNotification) {
  resetAccountSdk();
  NotificationRecorder rec(kDRUSendSmsCodeNotification);
  std::make_shared<DRUSendSmsCodeModel>()->sendSmsCodeWithAccount(std::string("13800000001"), std::string("2"));
  // The count is checked without waiting, so the notification has to be posted inside the call
  // itself. The code is the same -90003 as for a transport failure.
  ASSERT_EQ(rec.posted.size(), 1u);
  EXPECT_EQ(rec.code(), "-90003");
}

}  // namespace
}  // namespace velk::test
