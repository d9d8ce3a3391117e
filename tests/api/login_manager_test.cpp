// Which router a successful administrator login makes current, and a login
// reply that carries no login cookie.
#include <gtest/gtest.h>

#include "api/api_fixture.h"
#include "session/login_manager.h"
#include "support/http_test_server.h"

namespace velk::test {
namespace {

class LoginManagerTest : public SimTest {
 protected:
  Ended<nlohmann::json> login() {
    return run<nlohmann::json>(
        [&](auto ok, auto ko) { VELKLoginManager::doLogin(sim.config().adminPassword, ok, ko); });
  }
};

TEST_F(LoginManagerTest, TheSameRouterStaysCurrentAnotherIsReplaced) {
  joinRouterWifi();
  auto r = sim.routerState();
  auto same = std::make_shared<VELKCorvane>();
  same->routerBindInfo->bssid = r.bssid;
  same->routerBindInfo->ticket = "sid=old";
  VELKRouterManager::manager().setCurrentRouter(same);
  auto first = login();
  ASSERT_TRUE(first.value);
  EXPECT_EQ(VELKRouterManager::manager().currentRouter(), same);
  EXPECT_EQ(same->routerBindInfo->ticket, first.value->at("cookie"));

  auto other = std::make_shared<VELKCorvane>();
  other->routerBindInfo->bssid = "C8:EE:A6:99:99:99";
  VELKRouterManager::manager().setCurrentRouter(other);
  ASSERT_TRUE(login().value);
  auto current = VELKRouterManager::manager().currentRouter();
  ASSERT_TRUE(current);
  EXPECT_NE(current, other);
  EXPECT_EQ(current->routerBindInfo->bssid, r.bssid);
  EXPECT_EQ(current->routerBindInfo->psw, sim.config().adminPassword);
  EXPECT_TRUE(current->isLocalMode);
}

// On the Wi-Fi of a device that reports the router it belongs to, the login
// is stored for that router's BSSID, not the joined one.
TEST_F(LoginManagerTest, BoundBssidOfTheRecognisedDeviceWins) {
  auto r = sim.routerState();
  wifi::setNetworkOverride(wifi::Network{"Extender", "C8:EE:A6:77:77:77"});
  auto recognised = std::make_shared<VELKWebOrbRecognizerInfo>();
  recognised->bind_bssid = r.bssid;
  VELKRouterManager::manager().setLocal_model_Info(recognised);
  ASSERT_TRUE(login().value);
  auto current = VELKRouterManager::manager().currentRouter();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->routerBindInfo->bssid, r.bssid);
}

// A router that answers the login without a login cookie has not logged the
// phone in: the login fails instead of leaving the caller waiting.
class LoginWithoutCookieTest : public RealClockTest {
 protected:
  void SetUp() override {
    RealClockTest::SetUp();
    resetSession();
    registerServices();
    auto json = [](nlohmann::json body) {
      return [body](const httplib::Request&, httplib::Response& res) { res.set_content(body.dump(), "application/json"); };
    };
    server.post("/router/get_rand_key.cgi",
                json({{"err_no", 0}, {"rand_key", std::string(32, 'a') + "00112233445566778899aabbccddeeff"}}));
    server.get("/login.htm", [](const httplib::Request&, httplib::Response& res) { res.set_content("<html/>", "text/html"); });
    server.post("/router/web_login.cgi", json({{"err_no", 0}, {"token_id", "t0k"}}));
    ASSERT_TRUE(server.start());
    config::setOverride(config::kRouterHost, "127.0.0.1:" + std::to_string(server.port()));
  }
  void TearDown() override {
    VELKServiceDispacher::shareInstance().removeAllServices();
    resetSession();
    config::clearOverrides();
    RealClockTest::TearDown();
  }
  HttpTestServer server;
};

TEST_F(LoginWithoutCookieTest, FailsWithTheRouterException) {
  auto error = std::make_shared<VELKErrorRef>();
  auto succeeded = std::make_shared<bool>(false);
  VELKLoginManager::doLogin(
      "pw", [succeeded](const nlohmann::json&) { *succeeded = true; },
      [error](const VELKErrorRef& e) { *error = e; });
  ASSERT_TRUE(waitFor([&] { return *error || *succeeded; }));
  ASSERT_TRUE(*error);
  EXPECT_EQ((*error)->errorCode, 110000);
  EXPECT_FALSE(VELKRouterManager::manager().currentRouter());
  EXPECT_EQ(VELKDataPersister::sharedInstance().getTokenId(), "");
}

}  // namespace
}  // namespace velk::test
