// The application's adapter to the account service, against the simulated
// service: each request ends in exactly one of its two notifications.
#include <gtest/gtest.h>

#include "account/dru_adapter.h"
#include "account_sdk/account_fixture.h"
#include "platform/strings.h"

namespace velk::test {
namespace {

using nlohmann::json;

std::string text(const char* key) { return localizedString(key, "Security"); }

// Every notification of an operation's pair, with its user information.
class Pair {
 public:
  Pair(const char* ok, const char* ng) : ok_(ok), ng_(ng) {
    for (const char* name : {ok, ng}) {
      tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
          name, nullptr, nullptr, [this](const Notification& n) { posted.push_back({n.name, n.userInfo}); }));
    }
  }
  ~Pair() {
    for (auto& t : tokens_) NotificationCenter::defaultCenter().removeObserver(t);
  }
  bool succeeded() const { return posted.size() == 1 && posted.front().first == ok_; }
  bool failed() const { return posted.size() == 1 && posted.front().first == ng_; }
  const json& info() const { return posted.front().second; }

  std::vector<std::pair<std::string, json>> posted;

 private:
  std::string ok_, ng_;
  std::vector<ObserverToken> tokens_;
};

class DRUAdapterTest : public AccountSimTest {
 protected:
  void SetUp() override {
    AccountSimTest::SetUp();
    adapter = std::make_shared<VELKDRUAdapter>();
  }

  // Runs one operation; expects it to be sent and to end in one notification.
  template <typename Start>
  void run(Pair& pair, Start start) {
    auto refusal = start();
    ASSERT_EQ(refusal, std::nullopt) << *refusal;
    EXPECT_TRUE(waitFor([&] { return !pair.posted.empty(); }, 30));
    loop().drain();
    EXPECT_EQ(pair.posted.size(), 1u);
  }

  std::shared_ptr<VELKDRUAdapter> adapter;
};

TEST_F(DRUAdapterTest, SignInGivesTheAccountWithItsTicket) {
  Pair pair(kNotificationDruLoginOk, kNotificationDruLoginNg);
  run(pair, [&] { return adapter->login("simuser", "simpass1"); });
  ASSERT_TRUE(pair.succeeded());
  EXPECT_EQ(pair.info()["msg"], text("ok to login"));
  auto account = VELKAccount::initWithDictionary(pair.info()["data"]);
  EXPECT_EQ(account->qid, "100001");
  EXPECT_EQ(account->qt(), "simq;simt");

  // What went out: the six parameters (and the protocol's own), POST, the
  // password as lower-case hex MD5 (the service stores it so and compared it).
  auto sent = requests("cloud");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  const json params = sent[0].decrypted;
  for (const char* k : {"username", "password", "sec_type", "head_type", "is_keep_alive", "method"})
    EXPECT_TRUE(params.contains(k)) << k;
  EXPECT_FALSE(params.contains("uc"));
  EXPECT_FALSE(params.contains("sc"));
  EXPECT_EQ(params["sec_type"], "data");
  EXPECT_EQ(sent[0].form["from"], "zid_uradar_adi");
  EXPECT_EQ(VELKDRUAdapter::encodePassword("simpass1"), crypto::toHex(crypto::md5("simpass1")));
}

TEST_F(DRUAdapterTest, RefusalsAndFailuresEndInTheFailureNotification) {
  // Input refused here: nothing sent, nothing posted.
  {
    Pair pair(kNotificationDruLoginOk, kNotificationDruLoginNg);
    EXPECT_EQ(adapter->login("", "x"), text("user name can't be nil"));
    EXPECT_EQ(adapter->login("   ", "x"), text("user name can't be all whitespace"));
    EXPECT_EQ(adapter->autoLogin("q", ""), text("param is not right"));
    loop().drain();
    EXPECT_TRUE(pair.posted.empty());
    EXPECT_TRUE(requests("cloud").empty());
  }
  // The service refuses: its own message.
  {
    Pair pair(kNotificationDruLoginOk, kNotificationDruLoginNg);
    run(pair, [&] { return adapter->login("simuser", "wrong-one"); });
    ASSERT_TRUE(pair.failed());
    EXPECT_FALSE(pair.info().value("msg", "").empty());
    EXPECT_NE(pair.info()["msg"], text("failed to login"));
  }
  // Transport failure, a reply that is no envelope, and an accepted reply
  // without a result: the operation's failure text.
  struct Case {
    velk::sim::FaultKind kind;
    int code;
  } cases[] = {{velk::sim::FaultKind::Refuse, 0}, {velk::sim::FaultKind::Html, 0},
               {velk::sim::FaultKind::ErrorCode, 0}};
  for (const auto& c : cases) {
    auto f = fault("cloud", "/request.php", c.kind, 1);
    f.code = c.code;
    sim.addFault(f);
    Pair pair(kNotificationDruLoginOk, kNotificationDruLoginNg);
    run(pair, [&] { return adapter->login("simuser", "simpass1"); });
    ASSERT_TRUE(pair.failed()) << static_cast<int>(c.kind);
    EXPECT_EQ(pair.info()["msg"], text("failed to login"));
  }
  // A refusal without a message: the failure without "msg".
  {
    auto f = fault("cloud", "/request.php", velk::sim::FaultKind::ErrorCode, 1);
    f.code = 5012;
    sim.addFault(f);
    Pair pair(kNotificationDruSmsCodeOk, kNotificationDruSmsCodeNg);
    run(pair, [&] { return adapter->requestRegSmsCode("13800000009"); });
    ASSERT_TRUE(pair.failed());
  }
}

// The ticket goes back as cookies and the error number decides success: a
// ticket unfit for that, or a number that is no whole number, is a failed
// sign-in, never a success.
TEST_F(DRUAdapterTest, AnUnfitTicketOrAnErrorNumberThatIsNoWholeNumberFailsTheSignIn) {
  for (const json& errNo : {json(1e308), json(0.5), json("abc"), json("1e308"), json::array({0})}) {
    control("POST", "/settings", {{"accepted_errno", errNo}});
    Pair pair(kNotificationDruLoginOk, kNotificationDruLoginNg);
    run(pair, [&] { return adapter->login("simuser", "simpass1"); });
    ASSERT_TRUE(pair.failed()) << errNo;
    EXPECT_EQ(pair.info()["msg"], text("failed to login"));
  }
  // Whole numbers written otherwise are read as such.
  for (const json& errNo : {json(0.0), json("0")}) {
    control("POST", "/settings", {{"accepted_errno", errNo}});
    Pair pair(kNotificationDruLoginOk, kNotificationDruLoginNg);
    run(pair, [&] { return adapter->login("simuser", "simpass1"); });
    EXPECT_TRUE(pair.succeeded()) << errNo;
  }
  control("POST", "/settings", {{"accepted_errno", nullptr}});

  for (const std::string& q : {std::string("a; T=evil"), std::string("x\r\nSet-Cookie: y=1"), std::string("x\0y", 3)}) {
    sim.account().update([&](velk::sim::AccountState& s) { s.users.front().q = q; });
    Pair pair(kNotificationDruLoginOk, kNotificationDruLoginNg);
    run(pair, [&] { return adapter->login("simuser", "simpass1"); });
    ASSERT_TRUE(pair.failed());
    EXPECT_EQ(pair.info()["msg"], text("failed to login"));
  }
  // A stored ticket of that kind is not sent.
  const auto sent = requests("cloud").size();
  EXPECT_EQ(adapter->autoLogin("u=1; T=evil", "s=2"), text("param is not right"));
  EXPECT_EQ(adapter->autoLogin("u=1", "s=2\r\nX-Evil: 1"), text("param is not right"));
  EXPECT_EQ(requests("cloud").size(), sent);
}

TEST_F(DRUAdapterTest, PhoneRegistrationWithTheSmsCodeFromTheControlPath) {
  const std::string phone = "13912340000";
  EXPECT_EQ(adapter->regUsingPhoneNumber("", "123", ""), text("phone number can't be nil"));
  EXPECT_EQ(adapter->regUsingPhoneNumber(phone, "password", "1"), text("password is weak"));
  EXPECT_EQ(adapter->regUsingPhoneNumber(phone, "phonepass1", ""), text("the smscode is invalid"));

  Pair sms(kNotificationDruSmsCodeOk, kNotificationDruSmsCodeNg);
  run(sms, [&] { return adapter->requestRegSmsCode(phone); });
  ASSERT_TRUE(sms.succeeded());
  EXPECT_EQ(sms.info()["msg"], text("ok to req sms code"));
  EXPECT_FALSE(sms.info().contains("data"));
  EXPECT_EQ(requests("cloud").back().method, "GET");

  json sent = control("GET", "/sms?account=" + phone);
  ASSERT_TRUE(sent.is_array() && !sent.empty());
  const std::string code = sent.back()["code"];
  Pair reg(kNotificationDruPhoneRegOk, kNotificationDruPhoneRegNg);
  run(reg, [&] { return adapter->regUsingPhoneNumber(phone, "phonepass1", code); });
  ASSERT_TRUE(reg.succeeded());
  EXPECT_EQ(requests("cloud").back().method, "POST");
  auto account = VELKAccount::initWithDictionary(reg.info()["data"]);
  ASSERT_TRUE(account->qt());
  // The ticket is the reply's Q and T cookies, each whole after its first "=".
  bool cloudKnows = false;
  for (const auto& a : sim.cloudState().accounts) cloudKnows = cloudKnows || a.qt == *account->qt();
  EXPECT_TRUE(cloudKnows);

  // The stored cookies sign in again; without cookies in the reply the sent ones stay.
  control("POST", "/settings", {{"set_cookies", false}});
  Pair again(kNotificationDruAutoLoginOk, kNotificationDruAutoLoginNg);
  run(again, [&] { return adapter->autoLogin(account->q, account->t); });
  ASSERT_TRUE(again.succeeded());
  auto back = VELKAccount::initWithDictionary(again.info()["data"]);
  EXPECT_EQ(back->qid, account->qid);
  EXPECT_EQ(back->qt(), account->qt());
  EXPECT_EQ(requests("cloud").back().header("Cookie"), "***");  // sent, and kept out of the log

  // A used code registers nothing.
  Pair used(kNotificationDruPhoneRegOk, kNotificationDruPhoneRegNg);
  run(used, [&] { return adapter->regUsingPhoneNumber("13912340001", "phonepass1", code); });
  EXPECT_TRUE(used.failed());
}

TEST_F(DRUAdapterTest, RepeatedFailuresAskForACaptchaThatThenSignsIn) {
  std::string lastMsg;
  for (int i = 0; i < 3; ++i) {
    Pair pair(kNotificationDruLoginOk, kNotificationDruLoginNg);
    run(pair, [&] { return adapter->login("simuser", "wrong-one"); });
    ASSERT_TRUE(pair.failed());
    lastMsg = pair.info().value("msg", "");
  }
  // The login screen recognises the service's text as the request for a captcha.
  EXPECT_EQ(lastMsg, text("need to show captcha"));

  Pair pair(kNotificationAuthCodeOk, kNotificationAuthCodeNg);
  adapter->getDRUAuthCode(120, 40);
  EXPECT_TRUE(waitFor([&] { return !pair.posted.empty(); }, 30));
  ASSERT_TRUE(pair.succeeded());
  VELKAuthCodeModel model = VELKAuthCodeModel::fromJson(pair.info()["data"]);
  EXPECT_FALSE(model.sc.empty());
  EXPECT_GT(model.width, 0);
  EXPECT_EQ(model.codeImage.substr(1, 3), "PNG");
  EXPECT_EQ(requests("cloud").back().method, "POST");

  const std::string answer = control("GET", "/captchas")[model.sc];
  Pair login(kNotificationDruLoginOk, kNotificationDruLoginNg);
  run(login, [&] { return adapter->login("simuser", "simpass1", answer, model.sc); });
  EXPECT_TRUE(login.succeeded());
  EXPECT_EQ(requests("cloud").back().decrypted["sc"], model.sc);

  sim.addFault(fault("cloud", "/request.php", velk::sim::FaultKind::Refuse, 1));
  Pair failed(kNotificationAuthCodeOk, kNotificationAuthCodeNg);
  adapter->getDRUAuthCode(0, 0);
  EXPECT_TRUE(waitFor([&] { return !failed.posted.empty(); }, 30));
  ASSERT_TRUE(failed.failed());
  EXPECT_TRUE(failed.info().empty());
}

TEST_F(DRUAdapterTest, TheAccountManagerForwardsToItsAdapter) {
  auto& manager = VELKAccountManager::shareInstance();
  auto kept = manager.druAdapter();
  manager.setDruAdapter(adapter);
  EXPECT_EQ(manager.login("", "x"), text("user name can't be nil"));
  Pair pair(kNotificationDruLoginOk, kNotificationDruLoginNg);
  run(pair, [&] { return manager.login("simuser", "simpass1"); });
  EXPECT_TRUE(pair.succeeded());
  manager.setDruAdapter(kept);
}

}  // namespace
}  // namespace velk::test
