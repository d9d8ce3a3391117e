// What every login passes, whatever road it takes, and what a login reply may
// leave behind: the login page fetched first, the extender login only towards
// a literal IPv4 address, a router token that can always be sent back, and the
// random key of the administrator login fetched on the home network.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "api/api_fixture.h"
#include "core/reply_limits.h"
#include "core/road_facts.h"
#include "core/settings_keys.h"
#include "platform/settings.h"
#include "session/login_manager.h"

namespace velk::test {
namespace {

using Strings = std::vector<std::string>;

class LoginRoadTest : public SimTest {
 protected:
  Ended<nlohmann::json> login() {
    return run<nlohmann::json>(
        [&](auto ok, auto ko) { VELKLoginManager::doLogin(sim.config().adminPassword, ok, ko); });
  }
  Ended<nlohmann::json> loginExtender(const std::string& address) {
    return run<nlohmann::json>([&](auto ok, auto ko) {
      VELKLoginManager::doLoginRepeter(sim.config().adminPassword, address, ok, ko);
    });
  }
  std::string port() const { return std::to_string(sim.routerPort()); }
  // Paths of every request the simulated peers received, in order.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& e : sim.log()) out.push_back(e.path);
    return out;
  }
  // Only the login's own requests: a new router's data that the router
  // manager fetches after a login may arrive in between.
  std::vector<std::string> loginPaths() const {
    std::vector<std::string> out;
    for (const auto& path : paths())
      if (path == "/login.htm" || path == "/router/web_login.cgi" || path == "/router/get_rand_key.cgi") out.push_back(path);
    return out;
  }
};

// ---- the extender's address ------------------------------------------------

TEST_F(LoginRoadTest, ExtenderLoginGoesOnlyToALiteralIpv4Address) {
  sim.updateRouter([](velk::sim::RouterState& r) { r.extender = true; });
  const std::string p = port();
  // Each of these once sent the password (and the router's cookie) elsewhere,
  // or to a path of the attacker's choosing; now nothing at all is sent.
  const std::vector<std::string> hostile = {
      "127.0.0.1:" + p + "/steal#",
      "127.0.0.1:" + p + "/steal?",
      "http://127.0.0.1:" + p + "/steal",
      "127.0.0.1:" + p + "#",
      "127.0.0.1:" + p + "?x=1",
      "127.0.0.1:" + p + "/",
      "admin@127.0.0.1:" + p,
      "127.0.0.1@evil.example:" + p,
      "localhost:" + p,
      "https://127.0.0.1:" + p,
      "[::1]:" + p,
      "127.0.0.1:" + p + ":" + p,
      "127.0.0.1:" + p + " ",
      " 127.0.0.1:" + p,
      "127.0.0.1:" + p + "\r\nX-Evil: 1",
      std::string("127.0.0.1:") + p + std::string(1, '\0') + "/steal",
      "127.0.0.1:99999",
      "127.0.0.1:0",
      "127.0.0.1:",
      "127.0.0.1:+80",
      "127.0.0.1:0080",
      "256.0.0.1",
      "127.1",
      "127.0.0.0.1",
      "127.0.0.01",
      "0x7f.0.0.1",
      "127.0..1",
      "http://",
  };
  auto router = std::make_shared<VELKCorvane>();
  router->routerBindInfo->ticket = "sid=router-secret";
  VELKCurrentRouterInfoProvider::shareInstance().currentRouter = router;
  sim.clearLog();
  for (const auto& address : hostile) {
    SCOPED_TRACE(address);
    EXPECT_EQ(VELKLoginManager::extenderAddress(address), std::nullopt);
    auto ended = loginExtender(address);
    ASSERT_TRUE(ended.error);
    EXPECT_FALSE(ended.value);
    EXPECT_EQ(ended.error->type, VELKError::kTypeSystem);
    EXPECT_EQ(ended.error->errorCode, 200000);
    EXPECT_EQ(ended.error->sourceError->code, velk::net::HttpErrorCode::BadUrl);
  }
  EXPECT_TRUE(sim.log().empty()) << "first request: " << sim.log().front().path;

  // A literal address, with or without a port and "http://", takes the login;
  // the router's own cookie does not go to the extender.
  for (const std::string& address : {"127.0.0.1:" + p, "http://127.0.0.1:" + p, "HTTP://127.0.0.1:" + p}) {
    SCOPED_TRACE(address);
    sim.clearLog();
    auto ended = loginExtender(address);
    ASSERT_TRUE(ended.value) << (ended.error ? ended.error->errorMsg : "");
    auto logins = requests("/router/web_login.cgi");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].form.value("pass", ""), sim.config().adminPassword);
    EXPECT_EQ(logins[0].header("Cookie"), "");
  }
  EXPECT_EQ(VELKLoginManager::extenderAddress("http://192.168.10.254:8080"), "192.168.10.254:8080");
  EXPECT_EQ(VELKLoginManager::extenderAddress("0.0.0.0"), "0.0.0.0");
  EXPECT_EQ(VELKLoginManager::extenderAddress("255.255.255.255:65535"), "255.255.255.255:65535");
}

// ---- the login page -----------------------------------------------------------

// The login page is fetched by the road, not by the login manager: a login
// command handed straight to the dispatcher (as the console's "send" does)
// or to the CGI service is preceded by it too, once.
TEST_F(LoginRoadTest, EveryLoginIsPrecededByTheLoginPageOnce) {
  joinRouterWifi();
  ASSERT_TRUE(login().value);
  EXPECT_EQ(loginPaths(), (Strings{"/router/get_rand_key.cgi", "/login.htm", "/router/web_login.cgi"}));

  for (bool dispatcher : {true, false}) {
    SCOPED_TRACE(dispatcher ? "through the dispatcher" : "through the CGI service");
    sim.clearLog();
    auto command = velk::api::newCommand<VELKCGILoginCommand>();
    command->password = "whatever";
    auto out = std::make_shared<Outcome>();
    auto ok = [out](const VELKResult& r) { out->successes++, out->result = r; };
    auto ko = [out](const VELKErrorRef& e) { out->failures++, out->error = e; };
    if (dispatcher) {
      VELKServiceDispacher::shareInstance().sendCommand(command, std::make_shared<VELKCGILoginParser>(), ok, ko);
    } else {
      VELKCGIHttpService::service()->sendCommand(command, std::make_shared<VELKCGILoginParser>(), ok, ko);
    }
    ASSERT_TRUE(waitFor([&] { return out->done(); }));
    EXPECT_EQ(loginPaths(), (Strings{"/login.htm", "/router/web_login.cgi"}));
  }

  // The extender login fetches the management host's page, whatever its address.
  sim.clearLog();
  sim.updateRouter([](velk::sim::RouterState& r) { r.extender = true; });
  ASSERT_TRUE(loginExtender("127.0.0.1:" + port()).value);
  // Only the login's own requests: what the router session asks meanwhile (its
  // security poll, say) is not the extender's.
  EXPECT_EQ(loginPaths(), (Strings{"/login.htm", "/router/web_login.cgi"}));
}

TEST_F(LoginRoadTest, TheLoginPageNeverDecidesTheLoginButCancellingStopsIt) {
  joinRouterWifi();
  // A broken login page is of no interest.
  auto broken = velk::sim::Fault::at(velk::sim::FaultKind::Http500, "/login.htm");
  sim.addFault(broken);
  ASSERT_TRUE(login().value);
  sim.clearFaults();

  // A login cancelled while its page is still loading is never sent.
  sim.clearLog();
  auto slow = velk::sim::Fault::at(velk::sim::FaultKind::Delay, "/login.htm").lasting(1);
  sim.addFault(slow);
  auto out = std::make_shared<Outcome>();
  auto handle = VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGILoginCommand>(), std::make_shared<VELKCGILoginParser>(),
      [out](const VELKResult&) { out->successes++; }, [out](const VELKErrorRef& e) { out->failures++, out->error = e; });
  ASSERT_TRUE(handle);
  handle->cancelService();
  ASSERT_TRUE(waitFor([&] { return out->done(); }));
  loop().drain();
  EXPECT_EQ(out->failures, 1);
  EXPECT_EQ(out->successes, 0);
  EXPECT_EQ(out->error->errorCode, 200000);
  EXPECT_EQ(out->error->sourceError->code, velk::net::HttpErrorCode::Cancelled);
  EXPECT_TRUE(requests("/router/web_login.cgi").empty());
}

// ---- the router token -----------------------------------------------------------

// A token that could not travel back as the "token_id" header would make every
// later request fail: the login that brings it fails, and nothing is kept.
TEST_F(LoginRoadTest, UnsendableTokenFailsTheLoginAndIsNotSaved) {
  joinRouterWifi();
  const std::vector<std::string> tokens = {"abc\rdef", "abc\ndef", std::string("abc\0def", 7), "abc\x01", "ab\xc3\xa9",
                                           std::string(200 * 1024, 'x'),
                                           std::string(road::kMaxTokenIdLength + 1, 't')};
  VELKDataPersister::sharedInstance().saveTokenId("earlier-token");
  for (const auto& token : tokens) {
    SCOPED_TRACE(token.size() > 40 ? std::to_string(token.size()) + " bytes" : token);
    sim.updateRouter([&](velk::sim::RouterState& r) { r.loginToken = token; });
    auto ended = login();
    ASSERT_TRUE(ended.error);
    if (token.size() > road::kReplyLimits.stringBytes) {
      // Longer than any text of a reply may be: the road refuses the reply itself.
      EXPECT_EQ(ended.error->type, VELKError::kTypeSystem);
      EXPECT_EQ(ended.error->errorCode, 200000);
    } else {
      EXPECT_EQ(ended.error->type, VELKError::kTypeRouter);
      EXPECT_EQ(ended.error->errorCode, 110000);
    }
    EXPECT_EQ(VELKDataPersister::sharedInstance().getTokenId(), "earlier-token");
    EXPECT_FALSE(VELKRouterManager::manager().currentRouter());
  }

  // The longest token that can go is taken, and goes.
  const std::string longest(road::kMaxTokenIdLength, 't');
  sim.updateRouter([&](velk::sim::RouterState& r) { r.loginToken = longest; });
  ASSERT_TRUE(login().value);
  EXPECT_EQ(VELKDataPersister::sharedInstance().getTokenId(), longest);
  auto devId = send(velk::api::newCommand<VELKCGIGetDevIDCommand>(), std::make_shared<VELKCGIDevIdParser>());
  EXPECT_EQ(devId->successes, 1);
  EXPECT_EQ(requests("/router/get_devid.cgi").back().header("token_id"), longest);
}

// A bad value already in the settings (an older version's, or a file edited
// by hand) is dropped when read: requests go on without it, and the login
// that follows works.
TEST_F(LoginRoadTest, UnsendableStoredTokenIsDroppedNotSent) {
  auto& settings = SettingsStore::standard();
  for (const std::string& stored : {std::string("bad\r\ntoken"), std::string(200 * 1024, 'x')}) {
    settings.setString(settings_keys::kTokenId, stored);
    EXPECT_EQ(VELKDataPersister::sharedInstance().getTokenId(), "");
    EXPECT_FALSE(settings.object(settings_keys::kTokenId).has_value());
  }
  EXPECT_FALSE(VELKDataPersister::sharedInstance().saveTokenId("bad\ntoken"));
  EXPECT_EQ(VELKDataPersister::sharedInstance().getTokenId(), "");

  // A stored login cookie that could not go as a header is not sent either.
  auto router = std::make_shared<VELKCorvane>();
  router->routerBindInfo->ticket = "sid=1\r\nX-Evil: 1";
  VELKCurrentRouterInfoProvider::shareInstance().currentRouter = router;
  EXPECT_EQ(VELKCGIGetDevIDCommand().ticket, "");

  settings.setString(settings_keys::kTokenId, "bad\r\ntoken");
  joinRouterWifi();
  auto model = send(velk::api::newCommand<VELKWebOrbRecognizerCommand>(), std::make_shared<VELKWebOrbRecognizerParser>());
  EXPECT_EQ(model->successes, 1) << (model->error ? model->error->errorMsg : "");
  EXPECT_EQ(requests("/webnoauth/model.cgi").back().header("token_id"), "");
  VELKRouterManager::manager().setCurrentRouter(nullptr);
  VELKCurrentRouterInfoProvider::shareInstance().currentRouter.reset();
  ASSERT_TRUE(login().value);
  EXPECT_EQ(VELKDataPersister::sharedInstance().getTokenId(), sim.routerState().tokenId);
}

// A login reply without a token leaves the empty token: the one of an
// earlier login is not kept, and later requests send "token_id" empty.
TEST_F(LoginRoadTest, LoginReplyWithoutATokenSavesAnEmptyToken) {
  joinRouterWifi();
  VELKDataPersister::sharedInstance().saveTokenId("earlier-token");
  sim.updateRouter([](velk::sim::RouterState& r) { r.loginWithoutToken = true; });
  auto ended = login();
  ASSERT_TRUE(ended.value) << (ended.error ? ended.error->errorMsg : "");
  EXPECT_EQ(ended.value->at("tokenid"), "");
  EXPECT_FALSE(nlohmann::json::parse(requests("/router/web_login.cgi").back().reply).contains("token_id"));
  EXPECT_EQ(VELKDataPersister::sharedInstance().getTokenId(), "");
  EXPECT_TRUE(SettingsStore::standard().object(settings_keys::kTokenId).has_value());

  auto devId = send(velk::api::newCommand<VELKCGIGetDevIDCommand>(), std::make_shared<VELKCGIDevIdParser>());
  EXPECT_EQ(devId->successes, 1);
  // The simulator drops empty header fields: read it off the request as built.
  VELKCGIGetDevIDCommand next;
  auto request = VELKCGIHttpService::service()->buildRequest(next);
  ASSERT_TRUE(request);
  std::map<std::string, std::string> fields(request->headers.begin(), request->headers.end());
  ASSERT_EQ(fields.count("token_id"), 1u);
  EXPECT_EQ(fields["token_id"], "");
}

// ---- the administrator login's random key -------------------------------------

// While the router is managed through the cloud, the key for the administrator
// password is still asked of the router on the home network, never of the
// cloud; the value it gives reads back with the router's key.
TEST_F(LoginRoadTest, ForcedLocalKeyIsFetchedOnTheHomeNetworkInCloudMode) {
  manageThroughCloud();
  joinRouterWifi();
  ASSERT_FALSE(VELKCurrentRouterInfoProvider::shareInstance().isInLocalMode);
  auto encrypted = run<Strings>(
      [&](auto ok, auto ko) { VELKSBEncryptAdapter::getForceLocalEncryptData({"admin-password"}, ok, ko); });
  ASSERT_TRUE(encrypted.value) << (encrypted.error ? encrypted.error->errorMsg : "");
  ASSERT_EQ(encrypted.value->size(), 1u);
  auto local = requests("/router/get_rand_key.cgi");
  ASSERT_EQ(local.size(), 1u);
  EXPECT_TRUE(requests("/api/router/ugetrandkey").empty());
  // A local request: neither the router id nor the account ticket go with it.
  EXPECT_FALSE(local[0].form.contains("rid"));
  EXPECT_FALSE(local[0].form.contains("qt"));

  // The value is the router's: its key index finds the key again (here through the cloud).
  auto decrypted = run<Strings>(
      [&](auto ok, auto ko) { VELKSBEncryptAdapter::getDecryptData(*encrypted.value, ok, ko); });
  ASSERT_TRUE(decrypted.value) << (decrypted.error ? decrypted.error->errorMsg : "");
  EXPECT_EQ(*decrypted.value, Strings{"admin-password"});
  EXPECT_EQ(requests("/api/router/ugetrandkey").size(), 1u);

  // The plain variant follows the mode: through the cloud.
  auto plain =
      run<Strings>([&](auto ok, auto ko) { VELKSBEncryptAdapter::getEncryptData({"wifi-key"}, ok, ko); });
  ASSERT_TRUE(plain.value);
  EXPECT_EQ(requests("/api/router/ugetrandkey").size(), 2u);
  EXPECT_EQ(requests("/router/get_rand_key.cgi").size(), 1u);
}

}  // namespace
}  // namespace velk::test
