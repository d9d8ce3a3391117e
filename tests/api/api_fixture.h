// Shared ground of the command-set tests: the simulated router and cloud on
// loopback, the application's configuration pointed at them, the three
// services registered as at start-up, and a clean session.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/cloud_account.h"
#include "app/embedded_sim.h"
#include "api/encrypt_adapter.h"
#include "api/json_api_commands.h"
#include "api/router_identity.h"
#include "core/app_config.h"
#include "core/data_persister.h"
#include "core/error_manager.h"
#include "core/json_api_service.h"
#include "core/service.h"
#include "platform/reachability.h"
#include "platform/runloop.h"
#include "platform/wifi.h"
#include "session/current_router.h"
#include "session/login_manager.h"
#include "sim/simulator.h"
#include "support/loop_fixture.h"

namespace velk::test {

// Commands and parsers made anew for each request, for tables of cases.
using MakeCommand = std::function<std::shared_ptr<VELKBaseHttpCommand>()>;
using MakeParser = std::function<std::shared_ptr<VELKBaseHttpParser>()>;

template <typename C>
MakeCommand command(std::function<void(C&)> set = {}) {
  return [set] {
    auto c = std::make_shared<C>();
    if (set) set(*c);
    return c;
  };
}

template <typename P>
MakeParser parser() {
  return [] { return std::make_shared<P>(); };
}
inline const MakeParser kNoParser = [] { return std::shared_ptr<VELKBaseHttpParser>(); };

// What one request ended with.
struct Outcome {
  int successes = 0;
  int failures = 0;
  VELKResult result;
  VELKErrorRef error;
  bool done() const { return successes + failures > 0; }
  template <typename T>
  const T* as() const {
    return velkResultAs<T>(result);
  }
};

// Puts the session back to no router, no account, no device ids, online but
// off Wi-Fi, with no monitor running and replies of earlier tests ignored.
inline void resetSession() {
  VELKRouterManager::manager().resetForTesting();
  VELKLoginManager::resetForTesting();
  VELKAccountManager::shareInstance().setCurrentAccount(nullptr);
  VELKAccountManager::shareInstance().resetForTesting();
  network::setOnline(true);
  wifi::setNetworkOverride(std::nullopt);
  VELKDataPersister::sharedInstance().saveTokenId("");
  VELKDataPersister::sharedInstance().removeAllDevIDs();
}

// Registers the three services as the application does at start-up.
inline void registerServices() {
  auto& dispatcher = VELKServiceDispacher::shareInstance();
  dispatcher.removeAllServices();
  auto& cgiMgr = VELKCGIHttpSystemErrorManager::sharedManager();
  auto& orbMgr = VELKWebOrbHttpSystemErrorManager::sharedManager();
  cgiMgr.removeAllHandlers();
  orbMgr.removeAllHandlers();
  cgiMgr.localErrorMaps = orbMgr.localErrorMaps = VELKErrorMapperLoader::shareInstance().getCGIErrors();
  cgiMgr.remoteErrorMaps = orbMgr.remoteErrorMaps = VELKErrorMapperLoader::shareInstance().getRemoteErrors();

  auto cgi = VELKCGIHttpService::service();
  cgi->errorSystemMgr = &cgiMgr;
  cgi->serviceChecker = std::make_shared<VELKCGIHttpServiceChecker>();
  auto orb = VELKWebOrbHttpService::service();
  orb->errorSystemMgr = &orbMgr;
  orb->serviceChecker = std::make_shared<VELKWebOrbHttpServiceChecker>();
  for (VELKServiceRef s : {VELKServiceRef(VELKHttpService::service()), VELKServiceRef(cgi), VELKServiceRef(orb)}) {
    dispatcher.addService(s);
  }
}

// A test against the simulated router and cloud.
class SimTest : public RealClockTest {
 protected:
  SimTest() = default;
  // A simulator with other deployment values than the defaults.
  explicit SimTest(velk::sim::SimConfig config) : simConfig(std::move(config)) {}

  static constexpr const char* kQ = "Q=u%3D1&x";  // cookies with characters the form must escape
  static constexpr const char* kT = "T=s+2/y";

  void SetUp() override {
    RealClockTest::SetUp();
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    velk::app::useSimulator(sim);
    velk::api::routerWebSite();  // registers its key before the override
    config::setOverride("router_web_site", sim.cloudBase());
    resetSession();
    registerServices();
  }

  void TearDown() override {
    VELKServiceDispacher::shareInstance().removeAllServices();
    resetSession();
    config::clearOverrides();
    sim.stop();
    RealClockTest::TearDown();
  }

  // The account "tester" (its id `qid`) signed in, with the cookies kQ and kT.
  static void signInTester(const char* qid) {
    auto account = std::make_shared<VELKAccount>();
    account->qid = qid;
    account->username = "tester";
    account->q = kQ;
    account->t = kT;
    VELKAccountManager::shareInstance().setCurrentAccount(account);
  }

  // The phone on the simulated router's Wi-Fi.
  void joinRouterWifi() {
    auto r = sim.routerState();
    wifi::setNetworkOverride(wifi::Network{r.ssid, r.bssid});
  }

  // On the router's Wi-Fi, logged in as administrator.
  void loginLocally() {
    joinRouterWifi();
    auto ended = run<nlohmann::json>(
        [&](auto ok, auto ko) { VELKLoginManager::doLogin(sim.config().adminPassword, ok, ko); });
    ASSERT_TRUE(ended.value) << (ended.error ? ended.error->errorMsg : "");
    settleRouterData();
  }
  // Waits until the data the router manager asks for a new current router has come.
  void settleRouterData() {
    EXPECT_TRUE(waitFor([] { return VELKRouterManager::manager().pendingDataRequests() == 0; }));
  }
  // Managed locally after a login, or through the cloud.
  void manageIn(bool cloud) {
    if (cloud) {
      manageThroughCloud();
    } else {
      loginLocally();
    }
  }

  // The simulated router managed through the cloud by a signed-in account.
  void manageThroughCloud() {
    auto r = sim.routerState();
    sim.updateCloud([&](velk::sim::CloudState& c) {
      c.accounts.push_back({"tester", std::string(kQ) + ";" + kT, {r.rid}});
    });
    auto account = std::make_shared<VELKAccount>();
    account->username = "tester";
    account->q = kQ;
    account->t = kT;
    VELKAccountManager::shareInstance().setCurrentAccount(account);
    auto router = std::make_shared<VELKCorvane>();
    router->routerBindInfo->bssid = r.bssid;
    router->routerBindInfo->routerId = r.rid;
    auto& p = VELKCurrentRouterInfoProvider::shareInstance();
    p.currentRouter = router;
    p.isInLocalMode = false;
  }

  // Sends through the dispatcher and runs the loop until a callback ran.
  std::shared_ptr<Outcome> send(std::shared_ptr<VELKCommand> command, std::shared_ptr<VELKBaseHttpParser> parser) {
    auto out = std::make_shared<Outcome>();
    VELKServiceDispacher::shareInstance().sendCommand(
        std::move(command), std::move(parser),
        [out](const VELKResult& r) {
          out->successes++;
          out->result = r;
        },
        [out](const VELKErrorRef& e) {
          out->failures++;
          out->error = e;
        });
    EXPECT_TRUE(waitFor([&] { return out->done(); }));
    return out;
  }

  // Runs an operation that takes a success and a failure callback to its end.
  template <typename Value>
  struct Ended {
    std::optional<Value> value;
    VELKErrorRef error;
    int calls = 0;
  };
  template <typename Value, typename Start>
  Ended<Value> run(Start start) {
    auto ended = std::make_shared<Ended<Value>>();
    start([ended](const Value& v) { ended->value = v, ended->calls++; },
          [ended](const VELKErrorRef& e) { ended->error = e, ended->calls++; });
    EXPECT_TRUE(waitFor([&] { return ended->calls > 0; }));
    loop().drain();
    EXPECT_EQ(ended->calls, 1);
    return *ended;
  }

  // The requests the simulated peers received on one path.
  std::vector<velk::sim::LogEntry> requests(const std::string& path) const { return sim.log(path); }

  // The simulator's deployment values, named before it is made (a temporary
  // there trips a false "maybe uninitialized" of g++ 12 at -O3).
  velk::sim::SimConfig simConfig;
  velk::sim::Simulator sim{simConfig};
};

}  // namespace velk::test
