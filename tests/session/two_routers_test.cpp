// Two simulated routers and an extender, each on its own Wi-Fi: joining a
// network makes its device the router the phone reaches locally, and the
// session follows from one router to the other.
#include <gtest/gtest.h>

#include "app/embedded_sim.h"
#include "session/security_data_persister.h"
#include "session/session_fixture.h"

namespace velk::session_test {
namespace {


class TwoRoutersTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    std::string error;
    ASSERT_TRUE(world.start(&error)) << error;
    velk::app::useSimulatedWorld(world);
  }

  void TearDown() override {
    wifi::setNetworksInRange({});
    SessionTest::TearDown();
    world.stop();
  }

  void join(const std::string& device) {
    auto s = world.deviceState(device);
    ASSERT_TRUE(s);
    wifi::join({s->ssid, s->bssid});
  }

  velk::sim::Simulator world{velk::sim::worldConfig()};
};

TEST_F(TwoRoutersTest, JoiningTheOtherRoutersWifiSwitchesRouters) {
  auto& manager = VELKRouterManager::manager();
  auto& detector = VELKLocalRouterTypeDetector::shareInstance();
  auto a = *world.deviceState("router-a");
  auto b = *world.deviceState("router-b");

  // Router A, on its Wi-Fi, logged in.
  join("router-a");
  ASSERT_TRUE(login(a.adminPassword).value);
  settleRouterData();
  auto first = manager.currentRouter();
  ASSERT_TRUE(first && first->isLocalMode);
  EXPECT_EQ(first->routerBindInfo->bssid, a.bssid);
  detector.setReadyToCheck(true);
  manager.startMonitorLocalRouterChanged();
  ASSERT_TRUE(waitFor([&] { return detector.lastLocalBSID().has_value(); }));
  settleRouterData();
  NotificationLog log({kChanged, kRemote, kOnline, kDetection});

  // Router B's Wi-Fi: A is off its Wi-Fi, B is detected (once).
  join("router-b");
  ASSERT_TRUE(waitFor([&] { return log.count(kDetection) == 1; }, 12));
  pass(11);
  EXPECT_EQ(log.posted, (Names{kOnline, kDetection}));
  EXPECT_EQ(first->onlineState, 3);
  EXPECT_EQ(log.last.at(kDetection).userInfo["modelInfo"].value("model", ""), b.model);
  EXPECT_EQ(world.log("/router/igd_param_status.cgi").back().device, "router-b");

  // B's password logs in to B, which becomes current, local and saved.
  log.clear();
  EXPECT_FALSE(login(a.adminPassword).value) << "router A's password on router B";
  auto ended = login(b.adminPassword);
  ASSERT_TRUE(ended.value) << (ended.error ? ended.error->errorMsg : "");
  settleRouterData();
  pass(2);
  auto second = manager.currentRouter();
  ASSERT_TRUE(second && second != first);
  EXPECT_EQ(second->routerBindInfo->bssid, b.bssid);
  EXPECT_TRUE(second->isLocalMode);
  EXPECT_TRUE(VELKCurrentRouterInfoProvider::shareInstance().isInLocalMode);
  EXPECT_EQ(log.posted, (Names{kChanged, kRemote}));
  auto saved = VELKSecurityDataPersister::sharedInstance().getRouter();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->routerBindInfo->bssid, b.bssid);
  EXPECT_EQ(world.deviceState("router-b")->sessions.size(), 1u);
  EXPECT_EQ(world.log("/router/get_devid.cgi").back().device, "router-b");
  EXPECT_EQ(VELKDataPersister::sharedInstance().getDevIdByBSSID(b.bssid), b.deviceId);

  // A Wi-Fi with no device of the maker: B is off its Wi-Fi, nothing is detected.
  log.clear();
  wifi::join({kOtherSsid, kOtherBssid});
  ASSERT_TRUE(waitFor([&] { return second->onlineState == 3; }, 12));
  pass(25);
  EXPECT_EQ(log.posted, (Names{kOnline}));
  EXPECT_EQ(manager.currentRouter(), second);

  // Back on A's Wi-Fi: A is detected again as a new device; B stays current.
  join("router-a");
  ASSERT_TRUE(waitFor([&] { return log.count(kDetection) == 1; }, 12));
  EXPECT_EQ(log.last.at(kDetection).userInfo["modelInfo"].value("model", ""), a.model);
  EXPECT_EQ(manager.currentRouter(), second);
}

}  // namespace
}  // namespace velk::session_test
