// The second request form ("/api.php") and its connection operation, against
// the simulated account service.
#include <gtest/gtest.h>

#include "account_fixture.h"
#include "account_sdk/drue_requests.h"
#include "sim/state.h"

namespace velk::test {
namespace {

using nlohmann::json;

class TestClientInfo : public DRUClentInfoProvider {
 public:
  // A plain field, so that a test can empty it and see what is sent when the client reports no
  // version.
  std::string version = "1.0";
  std::string clientVersion() override { return version; }
  // Both keys are read from the configuration on each call, so a changed setting takes effect
  // without a new provider.
  std::string clientSigKey() override { return config::value(config::kAccountSignKey); }
  std::string clientDesKey() override { return config::value(config::kAccountDesKey); }
  std::string clientId() override { return "zid_uradar_adi"; }
};

class SecondStackTest : public AccountSimTest {
 protected:
  struct Report {
    // A counter instead of a flag, so that a second callback for the same operation would be
    // noticed.
    int calls = 0;
    std::shared_ptr<KZHttpOperation> op;
  };

  // Starts the request without waiting. The callback shares ownership of the report, so a late
  // call still writes to a live object after the caller has let go of it.
  std::shared_ptr<Report> start(const std::shared_ptr<DRUERequest>& request, double timeout = 30) {
    auto report = std::make_shared<Report>();
    auto op = std::make_shared<KZHttpOperation>();
    op->timeout = timeout;
    request->clientInfoProvider = info;
    op->request = request;
    // The callback is tied to target: once that object is gone nothing is reported, as the last
    // test checks.
    op->setTarget(target, [report](const std::shared_ptr<KZOperation>& done) {
      report->calls++;
      report->op = std::static_pointer_cast<KZHttpOperation>(done);
    });
    op->start();
    // Kept so that a test can cancel the operation while it is under way.
    last = op;
    return report;
  }

  std::shared_ptr<Report> run(const std::shared_ptr<DRUERequest>& request, double timeout = 30) {
    auto report = start(request, timeout);
    EXPECT_TRUE(waitFor([&] { return report->calls > 0; }, 30));
    // Draining the loop gives a wrongly repeated callback the chance to arrive before the count is
    // compared with 1.
    loop().drain();
    EXPECT_EQ(report->calls, 1);
    return report;
  }

  // Gives the decrypted parameters of the latest request, or a null value when none has reached
  // the service.
  json lastParams() {
    auto all = requests("cloud", "/api.php");
    return all.empty() ? json() : all.back().decrypted;
  }

  std::shared_ptr<TestClientInfo> info = std::make_shared<TestClientInfo>();
  std::shared_ptr<int> target = std::make_shared<int>(0);
  std::shared_ptr<KZHttpOperation> last;
};

std::shared_ptr<DRUEUserIntfLoginReq> loginReq(const std::string& password) {
  auto r = std::make_shared<DRUEUserIntfLoginReq>();
  r->userName = "simuser";
  r->password = password;
  return r;
}

TEST_F(SecondStackTest, SignInGivesTheUserWithItsCookies) {
  auto report = run(loginReq("simpass1"));
  // Two levels of failure are kept apart: the operation's error stands for network and parser
  // trouble, while a refusal by the service is found in the response.
  ASSERT_FALSE(report->op->error());
  auto resp = std::dynamic_pointer_cast<DRUEUserIntfLoginResp>(report->op->response());
  ASSERT_TRUE(resp && resp->userDic);
  EXPECT_FALSE(resp->error);
  EXPECT_EQ((*resp->userDic)["qid"], "100001");
  EXPECT_EQ((*resp->userDic)["Q"], "simq");
  EXPECT_EQ((*resp->userDic)["T"], "simt");
  auto sent = requests("cloud", "/api.php");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].form["from"], "zid_uradar_adi");
  EXPECT_EQ(sent[0].decrypted["format"], "json");
  EXPECT_EQ(sent[0].decrypted["is_keep_alive"], "1");

  // A refusal is the user centre's error with the service's text.
  report = run(loginReq("wrong"));
  resp = std::dynamic_pointer_cast<DRUEUserIntfLoginResp>(report->op->response());
  ASSERT_TRUE(resp && resp->error);
  EXPECT_EQ(resp->error->domain, "DRU domain user center");
  EXPECT_EQ(resp->error->code, 5009);
  EXPECT_EQ(resp->error->userInfo["error msg"], "密码错误");
}

TEST_F(SecondStackTest, SignInFromCookiesAndCaptchaAndSmsCode) {
  // The two values are the cookies that the password sign-in returns for the same user, so no
  // password is needed here.
  auto report = run(std::make_shared<DRUEUserAutoLoginReq>("simq", "simt"));
  auto resp = std::dynamic_pointer_cast<DRUEUserIntfLoginResp>(report->op->response());
  ASSERT_TRUE(resp && resp->userDic);
  EXPECT_EQ((*resp->userDic)["username"], "simuser");
  EXPECT_EQ(lastParams()["qt_errdesc"], "1");

  auto captcha = std::make_shared<DRUEGetCaptchaReq>();
  captcha->width = 100;
  captcha->height = 40;
  report = run(captcha);
  auto pic = std::dynamic_pointer_cast<DRUEGetCaptchaResp>(report->op->response());
  ASSERT_TRUE(pic);
  EXPECT_FALSE(pic->sc.empty());
  ASSERT_TRUE(pic->image);
  EXPECT_GT(pic->image->width, 0);
  // The size goes out as decimal text with six places, so 100 is sent as "100.000000".
  EXPECT_EQ(lastParams()["width"], "100.000000");

  auto sms = std::make_shared<DRUECommonAccountSmsCodeRequest>();
  sms->phoneNumber = "13700000002";
  sms->mid = "m1";
  report = run(sms);
  ASSERT_FALSE(report->op->error());
  EXPECT_FALSE(report->op->response()->error);
  EXPECT_EQ(sim.account().latestSmsCode("13700000002").size(), 6u);
  sms = std::make_shared<DRUECommonAccountSmsCodeRequest>();
  sms->phoneNumber = "123";
  report = run(sms);
  // The malformed number is refused by the service, so the error sits in the response and carries
  // the service's own code.
  ASSERT_TRUE(report->op->response()->error);
  EXPECT_EQ(report->op->response()->error->code, 1660);
}

TEST_F(SecondStackTest, RegistrationSendsTheMachineIdAndOnlyTheCodesGiven) {
  // The provider's default is also "1.0", so it has to be emptied to show that the "1.0" sent
  // below is the request's own fallback.
  info->version = "";
  auto reg = std::make_shared<DRUECommonAccountRegReq>();
  reg->regType = "1";
  reg->userName = "second@sim.test";
  reg->psw = "second1";
  reg->mid = "m2";
  auto report = run(reg);
  auto resp = std::dynamic_pointer_cast<DRUEUserIntfLoginResp>(report->op->response());
  ASSERT_TRUE(resp && resp->userDic) << requests("cloud", "/api.php").back().reply;
  EXPECT_FALSE((*resp->userDic)["Q"].get<std::string>().empty());
  json sent = lastParams();
  EXPECT_EQ(sent["mid"], "m2");
  EXPECT_EQ(sent["v"], "1.0");
  // Codes that were not set are left out of the parameters altogether, not sent as empty strings.
  EXPECT_FALSE(sent.contains("smscode"));
  EXPECT_FALSE(sent.contains("sc"));
}

TEST_F(SecondStackTest, NetworkAndParserFailures) {
  // The fault is used up by one request, so the sign-in further down meets only the second fault.
  sim.addFault(fault("cloud", "/api.php", velk::sim::FaultKind::Http500, 1));
  auto report = run(loginReq("simpass1"));
  ASSERT_TRUE(report->op->error());
  EXPECT_EQ(report->op->error()->domain, "DRU domain network");
  EXPECT_EQ(report->op->error()->code, 500);
  EXPECT_FALSE(report->op->response());

  // This fault is matched by the method name instead of the path. The reply arrives but is not
  // JSON, so the error comes from the parser and not from the network.
  sim.addFault(fault("cloud", "UserIntf.login", velk::sim::FaultKind::Html, 1));
  report = run(loginReq("simpass1"));
  ASSERT_TRUE(report->op->error());
  EXPECT_EQ(report->op->error()->domain, "DRU domain parser");
  EXPECT_EQ(report->op->error()->code, -1024);
}

TEST_F(SecondStackTest, ASilentConnectionEndsByTheWatchdog) {
  // The reply is held for 8 seconds against a timeout of 1.5. Ending in under 6 therefore proves
  // that the watchdog closed the request and not the late reply.
  sim.addFault(fault("cloud", "/api.php", velk::sim::FaultKind::Delay, 1, 8));
  const double began = loop().now();
  auto report = run(loginReq("simpass1"), 1.5);
  ASSERT_TRUE(report->op->error());
  EXPECT_EQ(report->op->error()->domain, "DRU domain network");
  EXPECT_EQ(report->op->error()->code, -1001);
  EXPECT_LT(loop().now() - began, 6);
}

TEST_F(SecondStackTest, ACancelledOperationReportsNothing) {
  sim.addFault(fault("cloud", "/api.php", velk::sim::FaultKind::Delay, 1, 1));
  auto report = start(loginReq("simpass1"));
  waitFor([] { return false; }, 0.3);  // the request is on its way, its reply held back
  last->cancel();
  // The wait of 2.5 seconds outlasts the 1 second delay, so the reply would have been reported by
  // now had the cancel not worked.
  EXPECT_FALSE(waitFor([&] { return report->calls > 0; }, 2.5));
  EXPECT_TRUE(last->isCanceled());

  // Nor does one whose target is gone.
  report = start(loginReq("simpass1"));
  // The operation is not cancelled and is still held by last; only its target goes, and that alone
  // must silence the callback.
  target.reset();
  EXPECT_FALSE(waitFor([&] { return report->calls > 0; }, 2));
}

}  // namespace
}  // namespace velk::test
