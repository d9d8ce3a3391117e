// The identity, login, random-key and account commands against the simulated
// router and cloud, locally and through the cloud.
#include <gtest/gtest.h>

#include <algorithm>

#include "api/api_fixture.h"
#include "platform/net/url_encoding.h"
#include "session/login_manager.h"

namespace velk::test {
namespace {

using Strings = std::vector<std::string>;

class RouterSessionTest : public SimTest {
 protected:
  Ended<nlohmann::json> login(const std::string& password) {
    return run<nlohmann::json>([&](auto ok, auto ko) { VELKLoginManager::doLogin(password, ok, ko); });
  }
  Ended<Strings> encrypt(Strings texts, bool forceLocal = false) {
    return run<Strings>([&](auto ok, auto ko) {
      if (forceLocal) {
        VELKSBEncryptAdapter::getForceLocalEncryptData(texts, ok, ko);
      } else {
        VELKSBEncryptAdapter::getEncryptData(texts, ok, ko);
      }
    });
  }
  Ended<Strings> decrypt(Strings values) {
    return run<Strings>([&](auto ok, auto ko) { VELKSBEncryptAdapter::getDecryptData(values, ok, ko); });
  }
};

TEST_F(RouterSessionTest, RecognisesTheRouterOnTheJoinedWifi) {
  joinRouterWifi();
  auto out = send(velk::api::newCommand<VELKWebOrbRecognizerCommand>(), std::make_shared<VELKWebOrbRecognizerParser>());
  ASSERT_EQ(out->successes, 1);
  const auto* info = out->as<std::shared_ptr<VELKWebOrbRecognizerInfo>>();
  ASSERT_TRUE(info && *info);
  EXPECT_EQ((*info)->model_name, "HALO8_G7");
  EXPECT_EQ((*info)->version, sim.routerState().version);
  EXPECT_EQ((*info)->mode, "0");
  EXPECT_TRUE((*info)->bind_bssid.empty());
  EXPECT_EQ(velk::api::routerModelNumber((*info)->model_name), 6);

  // (The Wi-Fi change monitor may have asked too when the Wi-Fi was joined.)
  auto logged = requests("/webnoauth/model.cgi");
  ASSERT_FALSE(logged.empty());
  for (const auto& request : logged) EXPECT_EQ(request.method, "GET");
}

// The login fetches a random key over the LAN, sends the enciphered password,
// and makes the router current: its cookie and token ride on later requests.
TEST_F(RouterSessionTest, AdministratorLoginCarriesCookieAndTokenOnLaterRequests) {
  joinRouterWifi();
  const std::string password = sim.config().adminPassword;
  auto ended = login(password);
  ASSERT_TRUE(ended.value) << (ended.error ? ended.error->errorMsg : "");
  const std::string cookie = ended.value->at("cookie");
  const std::string token = ended.value->at("tokenid");
  EXPECT_EQ(cookie.rfind("sid=", 0), 0u);
  EXPECT_EQ(token, sim.routerState().tokenId);
  EXPECT_EQ(VELKDataPersister::sharedInstance().getTokenId(), token);

  auto router = VELKRouterManager::manager().currentRouter();
  ASSERT_TRUE(router);
  EXPECT_EQ(router->routerBindInfo->ticket, cookie);
  EXPECT_EQ(router->routerBindInfo->bssid, sim.routerState().bssid);
  EXPECT_EQ(router->routerBindInfo->psw, password);
  EXPECT_TRUE(VELKCurrentRouterInfoProvider::shareInstance().isInLocalMode);

  // What went over the wire: the login page first, then the administrator and
  // a password that is not the plain one.
  auto logins = requests("/router/web_login.cgi");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].form.value("user", ""), sim.config().adminUser);
  const std::string pass = logins[0].form.value("pass", "");
  EXPECT_GT(pass.size(), 32u);
  EXPECT_EQ(pass.find(password), std::string::npos);
  auto pages = requests("/login.htm");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_LT(pages[0].seq, logins[0].seq);

  // The router manager asked for the new router's device id; this request
  // carries the same cookie and token.
  settleRouterData();
  auto devId = send(velk::api::newCommand<VELKCGIGetDevIDCommand>(), std::make_shared<VELKCGIDevIdParser>());
  ASSERT_EQ(devId->successes, 1) << (devId->error ? devId->error->errorMsg : "");
  ASSERT_TRUE(devId->as<std::string>());
  EXPECT_EQ(*devId->as<std::string>(), sim.routerState().deviceId);
  auto logged = requests("/router/get_devid.cgi");
  ASSERT_EQ(logged.size(), 2u);
  for (const auto& request : logged) {
    EXPECT_EQ(request.header("Cookie"), cookie);
    EXPECT_EQ(request.header("token_id"), token);
    EXPECT_EQ(request.form.value("noneed", ""), "noneed");
  }
}

TEST_F(RouterSessionTest, WrongAdministratorPasswordFailsWithTheMappedError) {
  joinRouterWifi();
  auto ended = login("not-the-password");
  ASSERT_TRUE(ended.error);
  EXPECT_EQ(ended.error->type, 1);
  EXPECT_EQ(ended.error->errorCode, 36);
  EXPECT_FALSE(VELKRouterManager::manager().currentRouter());
}

TEST_F(RouterSessionTest, FunctionListOfTheLoggedInRouter) {
  joinRouterWifi();
  ASSERT_TRUE(login(sim.config().adminPassword).value);
  auto out = send(velk::api::newCommand<VELKWebOrbGetFuncListInfoCMD>(), std::make_shared<VELKFuncListInfoParser>());
  ASSERT_EQ(out->successes, 1);
  const auto* list = out->as<std::shared_ptr<VELKFuncListInfo>>();
  ASSERT_TRUE(list && *list && (*list)->routerInfo);
  const auto& info = *(*list)->routerInfo;
  auto r = sim.routerState();
  EXPECT_EQ(info.model, r.model);
  EXPECT_EQ(info.fw_ver, r.version);
  EXPECT_EQ(info.ios_av, r.iosAv);
  EXPECT_EQ(info.feature, r.feature);
  EXPECT_EQ(info.getCurrentDeviceModel(), 6);
  auto names = (*list)->allPluginNames();
  ASSERT_TRUE(names);
  ASSERT_EQ(names->size(), r.plugins.size());
  EXPECT_EQ(names->front(), r.plugins.front().value("name", ""));
  EXPECT_TRUE((*list)->plugInfoForPluginName(names->back()));
  EXPECT_FALSE((*list)->plugInfoForPluginName("no such plug-in"));
}

// Values the adapter encrypts are read by the router: here it takes a new
// administrator password made of characters the form must escape.
TEST_F(RouterSessionTest, RouterDecryptsWhatTheAdapterEncrypts) {
  joinRouterWifi();
  const std::string oldPassword = sim.config().adminPassword;
  const std::string newPassword = "N3w&pass=word +%";
  ASSERT_TRUE(login(oldPassword).value);

  auto encrypted = encrypt({newPassword, oldPassword});
  ASSERT_TRUE(encrypted.value);
  ASSERT_EQ(encrypted.value->size(), 2u);
  const std::string& newCipher = (*encrypted.value)[0];
  const std::string& oldCipher = (*encrypted.value)[1];
  EXPECT_EQ(newCipher.substr(0, 32), oldCipher.substr(0, 32));  // one key for the call

  auto command = velk::api::newCommand<VELKCGISetPasswordCommand>();
  command->pwd1 = command->pwd2 = newCipher;
  command->old_psw = oldCipher;
  auto out = send(command, std::make_shared<VELKCGIParser>());
  ASSERT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
  EXPECT_EQ(sim.routerState().adminPassword, newPassword);
  auto logged = requests("/router/new_user_pass_set.cgi");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].form.value("user", ""), sim.config().adminUser);
  EXPECT_EQ(logged[0].form.value("action", ""), "1");
  EXPECT_EQ(logged[0].form.value("id", ""), "0");

  // And the adapter reads them back with the key of their index.
  auto decrypted = decrypt({newCipher, oldCipher});
  ASSERT_TRUE(decrypted.value);
  EXPECT_EQ(*decrypted.value, (Strings{newPassword, oldPassword}));
  auto keyRequests = requests("/router/get_rand_key.cgi");
  ASSERT_FALSE(keyRequests.empty());
  EXPECT_EQ(keyRequests.back().form.value("key_index", ""), newCipher.substr(0, 32));
}

TEST_F(RouterSessionTest, AdapterRefusesValuesWithoutAKeyIndex) {
  joinRouterWifi();
  for (const Strings& values : {Strings{}, Strings{"short"}, Strings{std::string(40, 'a'), "short"}}) {
    auto ended = decrypt(values);
    ASSERT_TRUE(ended.error);
    EXPECT_EQ(ended.error->type, 1);
    EXPECT_EQ(ended.error->errorCode, 110000);
  }
  EXPECT_TRUE(requests("/router/get_rand_key.cgi").empty());

  // An empty list of texts still fetches a key and succeeds with nothing.
  auto ended = encrypt({}, true);
  ASSERT_TRUE(ended.value);
  EXPECT_TRUE(ended.value->empty());
  EXPECT_EQ(requests("/router/get_rand_key.cgi").size(), 1u);
}

TEST_F(RouterSessionTest, ExtenderLoginTakesThePlainPasswordAtItsOwnAddress) {
  sim.updateRouter([](velk::sim::RouterState& r) { r.extender = true; });
  auto ended = run<nlohmann::json>([&](auto ok, auto ko) {
    VELKLoginManager::doLoginRepeter(sim.config().adminPassword, "http://127.0.0.1:" + std::to_string(sim.routerPort()),
                                     ok, ko);
  });
  ASSERT_TRUE(ended.value) << (ended.error ? ended.error->errorMsg : "");
  EXPECT_EQ(ended.value->value("cookie", "").rfind("sid=", 0), 0u);
  auto logins = requests("/router/web_login.cgi");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].form.value("pass", ""), sim.config().adminPassword);
  EXPECT_FALSE(VELKRouterManager::manager().currentRouter());  // the callers decide
}

// Through the cloud the same commands go to "/api/<path>" with the router id
// and the account ticket, and come back through the relay.
TEST_F(RouterSessionTest, CloudModeRelaysIdentityCommands) {
  manageThroughCloud();
  auto r = sim.routerState();
  const std::string qt = std::string(kQ) + ";" + kT;

  auto devId = send(velk::api::newCommand<VELKCGIGetDevIDCommand>(), std::make_shared<VELKCGIDevIdParser>());
  ASSERT_EQ(devId->successes, 1) << (devId->error ? devId->error->errorMsg : "");
  EXPECT_EQ(*devId->as<std::string>(), r.deviceId);
  auto logged = requests("/api/router/ugetdevid");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].form.value("rid", ""), r.rid);
  EXPECT_EQ(logged[0].form.value("qt", ""), qt);
  // The ticket is escaped once, by the form encoding.
  EXPECT_NE(logged[0].body.find("qt=" + velk::net::percentEncode(qt)), std::string::npos);
  EXPECT_TRUE(requests("/router/get_devid.cgi").empty());

  auto list = send(velk::api::newCommand<VELKWebOrbGetFuncListInfoCMD>(), std::make_shared<VELKFuncListInfoParser>());
  ASSERT_EQ(list->successes, 1);
  EXPECT_EQ((*list->as<std::shared_ptr<VELKFuncListInfo>>())->routerInfo->model, r.model);
  EXPECT_EQ(requests("/api/webnoauth/ugetrouterfunctionlist").size(), 1u);

  // The adapter fetches its key through the cloud and reads its values back.
  auto encrypted = encrypt({"wifi-key"});
  ASSERT_TRUE(encrypted.value);
  auto decrypted = decrypt(*encrypted.value);
  ASSERT_TRUE(decrypted.value);
  EXPECT_EQ(decrypted.value->front(), "wifi-key");
  EXPECT_EQ(requests("/api/router/ugetrandkey").size(), 2u);
  EXPECT_TRUE(requests("/router/get_rand_key.cgi").empty());

  // The model query has no cloud form: it always asks the joined Wi-Fi.
  // (Joining a Wi-Fi lets the Wi-Fi change monitor ask it too.)
  joinRouterWifi();
  auto model = send(velk::api::newCommand<VELKWebOrbRecognizerCommand>(), std::make_shared<VELKWebOrbRecognizerParser>());
  EXPECT_EQ(model->successes, 1);
  EXPECT_FALSE(requests("/webnoauth/model.cgi").empty());
}

TEST_F(RouterSessionTest, AccountRouterListAndUnbind) {
  manageThroughCloud();
  auto r = sim.routerState();
  auto out = send(velk::api::newCommand<VELKWebOrbQueryRoutersListCmd>(), std::make_shared<VELKWebOrbRouterListParser>());
  ASSERT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
  const auto* routers = out->as<velk::api::RecordList<VELKWebOrbRouter>>();
  ASSERT_TRUE(routers);
  ASSERT_EQ(routers->size(), 1u);
  EXPECT_EQ(routers->front()->rid, r.rid);
  EXPECT_EQ(routers->front()->wifi_mac, r.bssid);
  EXPECT_EQ(routers->front()->online, "1");
  EXPECT_EQ(routers->front()->ssid, r.ssid);

  auto unbind = velk::api::newCommand<VELKWebOrbUnbindRouterCmd>();
  unbind->rid = r.rid;
  EXPECT_EQ(send(unbind, std::make_shared<VELKCGIParser>())->successes, 1);
  auto after = send(velk::api::newCommand<VELKWebOrbQueryRoutersListCmd>(), std::make_shared<VELKWebOrbRouterListParser>());
  ASSERT_TRUE(after->as<velk::api::RecordList<VELKWebOrbRouter>>());
  EXPECT_TRUE(after->as<velk::api::RecordList<VELKWebOrbRouter>>()->empty());

  // Unbinding a router that is not bound fails with the cloud's mapped error.
  auto again = velk::api::newCommand<VELKWebOrbUnbindRouterCmd>();
  again->rid = r.rid;
  auto refused = send(again, std::make_shared<VELKCGIParser>());
  ASSERT_TRUE(refused->error);
  EXPECT_EQ(refused->error->type, 1);
}

// The router JSON API login gives the router's bind record; a wrong password
// is counted by the router.
TEST_F(RouterSessionTest, JsonApiLogin) {
  joinRouterWifi();
  auto command = velk::api::newCommand<VELKBindRouterCommand>();
  command->admpwd = sim.config().adminPassword;
  auto out = send(command, std::make_shared<VELKBindRouterParser>());
  ASSERT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
  const auto* bind = out->as<std::shared_ptr<VELKRouterBindInfo>>();
  ASSERT_TRUE(bind && *bind);
  auto r = sim.routerState();
  EXPECT_EQ((*bind)->routerId, r.rid);
  EXPECT_EQ((*bind)->bssid, r.bssid);
  EXPECT_EQ((*bind)->ticket.rfind("sid=", 0), 0u);

  auto wrong = velk::api::newCommand<VELKBindRouterCommand>();
  wrong->admpwd = "nope";
  auto refused = send(wrong, std::make_shared<VELKBindRouterParser>());
  ASSERT_TRUE(refused->error);
  EXPECT_EQ(refused->error->errorCode, 100009);

  auto init = send(velk::api::newCommand<VELKInitCheckCommand>(), std::make_shared<VELKInitCheckParser>());
  ASSERT_EQ(init->successes, 1);
  EXPECT_EQ((*init->as<std::shared_ptr<VELKRouterInit>>())->type, 1);

  // Through the cloud the same login goes to the older cloud API as a form.
  manageThroughCloud();
  auto remote = velk::api::newCommand<VELKBindRouterCommand>();
  remote->admpwd = sim.config().adminPassword;
  auto viaCloud = send(remote, std::make_shared<VELKBindRouterParser>());
  ASSERT_EQ(viaCloud->successes, 1) << (viaCloud->error ? viaCloud->error->errorMsg : "");
  EXPECT_EQ((*viaCloud->as<std::shared_ptr<VELKRouterBindInfo>>())->routerId, r.rid);
  auto logged = requests("/login/login");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].form.value("router_id", ""), r.rid);
  EXPECT_EQ(logged[0].form.value("qt", ""), std::string(kQ) + ";" + kT);
}

TEST_F(RouterSessionTest, BindAndHonourPage) {
  joinRouterWifi();
  ASSERT_TRUE(login(sim.config().adminPassword).value);
  const std::string qt = std::string(kQ) + ";" + kT;
  sim.updateCloud([&](velk::sim::CloudState& c) { c.accounts.push_back({"tester", qt, {}}); });
  auto account = std::make_shared<VELKAccount>();
  account->q = kQ;
  account->t = kT;
  VELKAccountManager::shareInstance().setCurrentAccount(account);

  auto out = send(velk::api::newCommand<VELKWebOrbRemoteBindCommand>(), std::make_shared<VELKWebOrbRemoteBindParser>());
  ASSERT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
  const auto* bound = out->as<std::shared_ptr<VELKWebOrbRouter>>();
  ASSERT_TRUE(bound && *bound);
  EXPECT_EQ((*bound)->rid, sim.routerState().rid);
  auto accounts = sim.cloudState().accounts;
  auto tester = std::find_if(accounts.begin(), accounts.end(), [&](const auto& a) { return a.qt == qt; });
  ASSERT_NE(tester, accounts.end());
  EXPECT_EQ(tester->rids, (std::vector<std::string>{sim.routerState().rid}));
  EXPECT_EQ(requests("/webOrb/bind.cgi").at(0).form.value("qt", ""), qt);

  auto honour = send(velk::api::newCommand<VELKWebOrbHonorInfoGetterCommand>(), std::make_shared<VELKWebOrbHonorInfoParser>());
  ASSERT_EQ(honour->successes, 1) << (honour->error ? honour->error->errorMsg : "");
  const auto* info = honour->as<std::shared_ptr<VELKWebOrbHonorInfo>>();
  ASSERT_TRUE(info && *info);
  EXPECT_FALSE((*info)->honorURLStr.empty());
  auto logged = requests("/honor.php");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].body.empty());  // no rid, no qt
}

}  // namespace
}  // namespace velk::test
