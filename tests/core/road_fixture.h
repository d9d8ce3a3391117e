// Shared ground of the request-road tests: a loopback "router" and "cloud",
// the current router and account as a test needs them (played by a session of
// the test's own: the road is tested without the session), the three services
// registered as the application registers them, and callbacks that record
// what they were given.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "core/app_config.h"
#include "core/cgi_family.h"
#include "core/data_persister.h"
#include "core/error_manager.h"
#include "core/json_api_service.h"
#include "core/road_session.h"
#include "core/service.h"
#include "core/weborb_family.h"
#include "platform/runloop.h"
#include "platform/wifi.h"
#include "support/loop_fixture.h"

namespace velk::test {

inline constexpr const char* kRouterBssid = "C8:EE:A6:10:20:31";
inline constexpr const char* kOtherBssid = "C8:EE:A6:99:99:99";

// What one request ended with.
struct Outcome {
  int successes = 0;
  int failures = 0;
  bool allOnMainThread = true;
  VELKResult result;
  VELKErrorRef error;
  bool done() const { return successes + failures > 0; }
  const nlohmann::json* json() const { return velkResultAs<nlohmann::json>(result); }
};

inline VELKSuccessBlock successInto(const std::shared_ptr<Outcome>& out) {
  return [out](const VELKResult& r) {
    out->successes++;
    out->allOnMainThread = out->allOnMainThread && RunLoop::main().isMainThread();
    out->result = r;
  };
}

inline VELKFailureBlock failureInto(const std::shared_ptr<Outcome>& out) {
  return [out](const VELKErrorRef& e) {
    out->failures++;
    out->allOnMainThread = out->allOnMainThread && RunLoop::main().isMainThread();
    out->error = e;
  };
}

// A command of a family that answers the class name the tables know it by.
template <typename Family>
class NamedCommand : public Family {
 public:
  NamedCommand(std::string name, std::string local) : name_(std::move(name)) { this->cmd = std::move(local); }
  std::string className() const override { return name_; }
  nlohmann::json bodys() const override { return body; }
  nlohmann::json body = nlohmann::json::object();

 private:
  std::string name_;
};

using CGICommand = NamedCommand<VELKCGICommand>;
using WebOrbCommand = NamedCommand<VELKWebOrbCommand>;
using JsonApiCommand = NamedCommand<VELKHttpCommand>;

// The session as the road tests play it: the router under management, its
// mode, the recognised device's bind BSSID and the signed-in account.
struct TestSession : VELKRoadSession {
  std::optional<Router> router;
  bool local = true;
  std::string bind;
  std::optional<Account> account;

  std::optional<Router> currentRouter() const override { return router; }
  bool isInLocalMode() const override { return local; }
  std::string bindBssid() const override { return bind; }
  std::optional<Account> currentAccount() const override { return account; }
};

class RoadTest : public RealClockTest {
 protected:
  void SetUp() override {
    RealClockTest::SetUp();
    previousSession_ = VELKRoadSession::installed();
    resetSession();
    VELKServiceDispacher::shareInstance().removeAllServices();
    auto& cgiMgr = VELKCGIHttpSystemErrorManager::sharedManager();
    auto& orbMgr = VELKWebOrbHttpSystemErrorManager::sharedManager();
    for (VELKErrorSystemManager* m : {static_cast<VELKErrorSystemManager*>(&cgiMgr),
                                      static_cast<VELKErrorSystemManager*>(&orbMgr)}) {
      m->removeAllHandlers();
    }
    cgiMgr.localErrorMaps = orbMgr.localErrorMaps = VELKErrorMapperLoader::shareInstance().getCGIErrors();
    cgiMgr.remoteErrorMaps = orbMgr.remoteErrorMaps = VELKErrorMapperLoader::shareInstance().getRemoteErrors();

    jsonApi = VELKHttpService::service();
    cgi = VELKCGIHttpService::service();
    cgi->errorSystemMgr = &cgiMgr;
    cgi->serviceChecker = std::make_shared<VELKCGIHttpServiceChecker>();
    orb = VELKWebOrbHttpService::service();
    orb->errorSystemMgr = &orbMgr;
    orb->serviceChecker = std::make_shared<VELKWebOrbHttpServiceChecker>();
    for (VELKServiceRef s : {VELKServiceRef(jsonApi), VELKServiceRef(cgi), VELKServiceRef(orb)}) {
      VELKServiceDispacher::shareInstance().addService(s);
    }
  }

  void TearDown() override {
    VELKServiceDispacher::shareInstance().removeAllServices();
    VELKCGIHttpSystemErrorManager::sharedManager().removeAllHandlers();
    VELKWebOrbHttpSystemErrorManager::sharedManager().removeAllHandlers();
    resetSession();
    VELKRoadSession::install(previousSession_);
    config::clearOverrides();
    RealClockTest::TearDown();
  }

  // No router, local mode, no account, off Wi-Fi, no router token.
  void resetSession() {
    session = std::make_shared<TestSession>();
    VELKRoadSession::install(session);
    wifi::setNetworkOverride(std::nullopt);
    VELKDataPersister::sharedInstance().saveTokenId("");
  }

  // A router under management with this bind record, local or through the cloud.
  void manageRouter(bool local, const std::string& bssid = kRouterBssid, const std::string& ticket = "sid=abc123",
                    const std::string& rid = "71860001") {
    session->router = VELKRoadSession::Router{rid, ticket, bssid};
    session->local = local;
    if (local) wifi::setNetworkOverride(wifi::Network{"Home", bssid});
  }

  void signIn(const std::string& q = "Q=u%3D1&x", const std::string& t = "T=s+2/y") {
    session->account = VELKRoadSession::Account{"", q.empty() || t.empty() ? "" : q + ";" + t};
  }

  // Sends through the dispatcher and runs the loop until a callback ran, then a
  // little longer so that a second callback would be seen.
  std::shared_ptr<Outcome> send(std::shared_ptr<VELKCommand> command, std::shared_ptr<VELKBaseHttpParser> parser,
                                double bound = 10) {
    auto out = std::make_shared<Outcome>();
    VELKServiceDispacher::shareInstance().sendCommand(std::move(command), std::move(parser), successInto(out),
                                                      failureInto(out));
    EXPECT_TRUE(waitFor([&] { return out->done(); }, bound));
    loop().drain();
    return out;
  }

  std::shared_ptr<VELKHttpService> jsonApi;
  std::shared_ptr<VELKCGIHttpService> cgi;
  std::shared_ptr<VELKWebOrbHttpService> orb;
  std::shared_ptr<TestSession> session;

 private:
  std::shared_ptr<const VELKRoadSession> previousSession_;
};

}  // namespace velk::test
