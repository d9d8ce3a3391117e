// The account request protocol against the simulated account service.
#include <gtest/gtest.h>

#include "account_fixture.h"
#include "platform/crypto.h"
#include "sim/state.h"

namespace velk::test {
namespace {

using nlohmann::json;

DRUParams loginParams(const std::string& user = "simuser", const std::string& password = "simpass1") {
  return {{"method", "UserIntf.login"},
          {"username", user},
          {"password", crypto::toHex(crypto::md5(password), false)},
          {"sec_type", "data"},
          {"head_type", "s"},
          {"is_keep_alive", "1"}};
}

class DRUInterfaceTest : public AccountSimTest {};

TEST_F(DRUInterfaceTest, SignInIsAcceptedAndItsReplyOpensWithTheSessionKey) {
  auto c = send(1, loginParams());
  ASSERT_FALSE(c->error);
  ASSERT_TRUE(c->data);
  auto reply = intf->getJsonDict(c->data, false);  // the flag is not read: replies are always opened
  ASSERT_TRUE(reply && reply->is_object());
  EXPECT_EQ((*reply)["errno"], 0);
  EXPECT_EQ((*reply)["user"]["qid"], "100001");
  EXPECT_EQ((*reply)["user"]["q"], "simq");
  auto qt = DRUInterface::getQTDict(c->cookies);
  EXPECT_EQ(qt, (json{{"Q", "simq"}, {"T", "simt"}}));
  EXPECT_EQ(DRUInterface::getQTStr(c->cookies), "Q=simq; T=simt");

  // What went out: four fields over https, the key one RSA block, the password never in clear.
  auto sent = requests("cloud");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].form["from"], "zid_uradar_adi");
  EXPECT_EQ(sent[0].form["method"], "UserIntf.login");
  EXPECT_EQ(sent[0].form["key"].get<std::string>().size(), 172u);
  EXPECT_EQ(sent[0].body.find("simpass1"), std::string::npos);
  EXPECT_EQ(sent[0].decrypted["password"], "***");
  EXPECT_EQ(sent[0].decrypted["v"], DRUInterface::getVersion());
  EXPECT_EQ(intf->randomStr().size(), 117u);
  EXPECT_EQ(intf->desKey(), intf->randomStr().substr(109));
}

TEST_F(DRUInterfaceTest, RefusalsOpenLikeResultsAndCarryTheServiceText) {
  auto c = send(1, loginParams("simuser", "wrong-password"));
  ASSERT_FALSE(c->error);
  auto reply = intf->getJsonDict(c->data, true);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["errno"], 5009);
  EXPECT_EQ((*reply)["errmsg"], "密码错误");
  EXPECT_EQ((*reply)["errdetail"]["restTimes"], 2);

  // An unknown operation, and a reply that is not an envelope at all.
  c = send(1, {{"method", "Nobody.knows"}});
  EXPECT_EQ((*intf->getJsonDict(c->data, true))["errno"], sim.config().account.codes.unknownMethod);
  sim.addFault(fault("cloud", "/request.php", velk::sim::FaultKind::Html, 1));
  c = send(1, loginParams());
  EXPECT_FALSE(c->error);
  EXPECT_FALSE(c->data);

  // An envelope whose errno is no whole number is no envelope to go by: its
  // "ret" is not handed over as a result.
  for (const nlohmann::json& errNo : {nlohmann::json(0.5), nlohmann::json(1e308), nlohmann::json("abc")}) {
    auto f = fault("cloud", "/request.php", velk::sim::FaultKind::ErrorCode, 1);
    f.data = {{"errno", errNo}, {"ret", "c2VhbGVk"}};
    sim.addFault(f);
    c = send(1, loginParams());
    EXPECT_FALSE(c->error);
    EXPECT_FALSE(c->data) << errNo;
  }
}

TEST_F(DRUInterfaceTest, ARotatedKeyIsInstalledAndTheSingleResendUsesIt) {
  // Sign in once with the built-in key, then the service replaces its key.
  ASSERT_TRUE(send(1, loginParams())->data);
  const std::string randomStr = intf->randomStr();
  const std::string oldKey = *intf->encryptKey();
  control("POST", "/rotate_key");
  const std::string newPem = sim.account().currentPublicKeyPem();
  ASSERT_NE(newPem, sim.account().defaultPublicKeyPem());
  sim.clearLog();

  auto c = send(1, loginParams());
  ASSERT_FALSE(c->error);
  auto reply = intf->getJsonDict(c->data, false);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["errno"], 0);

  // Two sends: the refused one and one resend with the same parad and a key under the new public key.
  auto sent = requests("cloud");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].reply.find("1021001") != std::string::npos);
  EXPECT_EQ(sent[0].form["parad"], sent[1].form["parad"]);
  EXPECT_EQ(sent[0].form["key"], oldKey);
  EXPECT_NE(sent[1].form["key"], oldKey);
  EXPECT_EQ(intf->randomStr(), randomStr);

  // The key is installed in the documents folder and read back by a new key holder.
  auto file = DRUPlistWrapper::loadDataFromDocumentInDirectory(kDRUManagerDirectory, kDRURsaPubkeyPlist, false);
  ASSERT_TRUE(file);
  EXPECT_EQ((*file)["rsaPubKey"], newPem);
  EXPECT_EQ(DRURsaProxy().publicKey(), newPem);
}

TEST_F(DRUInterfaceTest, AKeyThatStillDoesNotOpenAfterTheResendEndsWithNothing) {
  // The upgrade key the client holds does not match the service's: the
  // replacement does not open, the request is resent once and ends empty.
  config::setOverride(config::kAccountUpgradeKeyPem, crypto::RsaKey::generate(1024)->publicPem());
  DRURsaProxy::resetSharedInstance();
  control("POST", "/rotate_key");
  auto c = send(1, loginParams());
  EXPECT_EQ(c->calls, 1);
  EXPECT_FALSE(c->error);
  EXPECT_FALSE(c->data);
  EXPECT_EQ(requests("cloud").size(), 2u);
  EXPECT_FALSE(DRUPlistWrapper::loadDataFromDocumentInDirectory(kDRUManagerDirectory, kDRURsaPubkeyPlist, false));
}

TEST_F(DRUInterfaceTest, TheShippedConfigurationNeverFallsBackToHttp) {
  EXPECT_TRUE(DRUConfig::getInstance().getIntfBool(kDRUOnlyUseHttps, false));
  sim.addFault(fault("cloud", "/request.php", velk::sim::FaultKind::Refuse));
  auto c = send(1, loginParams());
  EXPECT_EQ(c->calls, 1);
  ASSERT_TRUE(c->error);
  // The reset connection may reach the client before the simulator logs it.
  EXPECT_TRUE(waitFor([&] { return requests("cloud").size() == 1; }, 5));
  EXPECT_TRUE(requests("router").empty());
}

TEST_F(DRUInterfaceTest, WithTheSwitchOffAnHttpsFailureIsSentOnceOverHttpWithTheSameParadAndKey) {
  useHttpsSwitch(false);
  sim.addFault(fault("cloud", "/request.php", velk::sim::FaultKind::Http500, 1));
  auto c = send(1, loginParams());
  EXPECT_EQ(c->calls, 1);
  ASSERT_FALSE(c->error);
  EXPECT_EQ((*intf->getJsonDict(c->data, true))["errno"], 0);
  auto https = requests("cloud"), http = requests("router");
  ASSERT_EQ(https.size(), 1u);
  ASSERT_EQ(http.size(), 1u);
  EXPECT_EQ(https[0].form["parad"], http[0].form["parad"]);
  EXPECT_EQ(https[0].form["key"], http[0].form["key"]);

  // The next request starts over https again.
  sim.clearLog();
  send(1, loginParams());
  EXPECT_EQ(requests("cloud").size(), 1u);
  EXPECT_TRUE(requests("router").empty());

  // Both schemes failing: one completion, with the second error.
  sim.clearLog();
  sim.addFault(fault("any", "/request.php", velk::sim::FaultKind::Http500));
  c = send(1, loginParams());
  EXPECT_EQ(c->calls, 1);
  ASSERT_TRUE(c->error);
  EXPECT_EQ(c->error->code, -1011);
  EXPECT_EQ(requests("cloud").size(), 1u);
  EXPECT_EQ(requests("router").size(), 1u);
}

TEST_F(DRUInterfaceTest, TheHttpRetryOfOneRequestLeavesOthersOnHttps) {
  useHttpsSwitch(false);
  // The first request's https attempt is held back and then fails; a second
  // request sent meanwhile must still start over https.
  sim.addFault(fault("cloud", "UserIntf.login", velk::sim::FaultKind::Delay, 1, 0.5));
  sim.addFault(fault("cloud", "UserIntf.login", velk::sim::FaultKind::Http500, 1));
  auto first = std::make_shared<int>(0), second = std::make_shared<int>(0);
  intf->sendRequestWIthMethod(1, loginParams(), std::nullopt, nullptr, [first](auto&&...) { ++*first; });
  intf->sendRequestWIthMethod(1, {{"method", "CommonAccount.checkAccountExist"}, {"account", "x@y.com"}, {"type", "1"}},
                              std::nullopt, nullptr, [second](auto&&...) { ++*second; });
  ASSERT_TRUE(waitFor([&] { return *first == 1 && *second == 1; }, 30));
  auto http = requests("router");
  ASSERT_EQ(http.size(), 1u);
  EXPECT_EQ(http[0].form["method"], "UserIntf.login");
}

TEST_F(DRUInterfaceTest, TheConfiguredCertificateIsTheOnlyAnchor) {
  // Without it the system's anchors do not know the simulator's CA; with an
  // unreadable one nothing is trusted.
  for (const char* anchor : {"", "/no/such/anchor.der"}) {
    config::setOverride(config::kAccountCaCertificatePath, anchor);
    auto c = send(1, loginParams());
    ASSERT_TRUE(c->error) << anchor;
    EXPECT_EQ(c->error->code, -1202) << anchor;
  }
}

TEST_F(DRUInterfaceTest, CaptchaPicturesComeAsBytesAndEnvelopesAsNothing) {
  auto c = send(0, {{"method", "UserIntf.getCaptcha"}}, std::nullopt, true);
  ASSERT_TRUE(c->data);
  EXPECT_EQ(c->data->substr(0, 4), "\x89PNG");
  const std::string sc = c->response.header("sc");
  ASSERT_FALSE(sc.empty());
  EXPECT_TRUE(sim.account().state().captchas.count(sc));
  EXPECT_EQ(requests("cloud")[0].method, "GET");

  // An envelope on the bytes path, errno 0 included, gives nothing.
  c = send(1, {{"method", "CommonAccount.checkAccountExist"}, {"account", "new@sim.test"}, {"type", "1"}},
           std::nullopt, true);
  EXPECT_FALSE(c->error);
  EXPECT_FALSE(c->data);
}

TEST_F(DRUInterfaceTest, SignInFromStoredCookiesSendsThemUnchanged) {
  auto c = send(1, {{"method", "CommonAccount.getUserInfo"}}, std::string("Q=simq; T=simt"));
  auto reply = intf->getJsonDict(c->data, true);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["data"]["username"], "simuser");
  c = send(1, {{"method", "CommonAccount.getUserInfo"}}, std::string("Q=simq; T=other"));
  EXPECT_EQ((*intf->getJsonDict(c->data, true))["errno"], sim.config().account.codes.cookieInvalid);
  // The simulator's log keeps no cookie.
  for (const auto& e : requests("cloud")) EXPECT_EQ(e.header("Cookie"), "***");
}

TEST_F(DRUInterfaceTest, SetUpIsOnceAndTheFirstCallersValuesStay) {
  DRUInterface* again = DRUInterface::sharedDRUInterfaceWithSrc("other-src", "other-mid", "other-key", "x");
  EXPECT_EQ(again, intf);
  EXPECT_EQ(intf->from(), "zid_uradar_adi");
  EXPECT_EQ(intf->mid(), "test-machine");
  // A caller's "from", "mid" or "v" is replaced before signing, so the service accepts it.
  DRUParams p = loginParams();
  p["from"] = "forged";
  p["v"] = "0.0";
  auto reply = intf->getJsonDict(send(1, p)->data, true);
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["errno"], 0);
}

}  // namespace
}  // namespace velk::test
