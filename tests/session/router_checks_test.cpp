// Whether a screen may use the router, and the router state monitor.
#include <gtest/gtest.h>

#include "api/router_status.h"
#include "platform/strings.h"
#include "session/session_fixture.h"
#include "uikit/hud.h"
#include "uikit/router_check.h"

namespace velk::session_test {
namespace {

using namespace VELKRouterCheck;

class RouterChecksTest : public SessionTest {
 protected:
  std::string toastOn(const ui::ViewController& vc) {
    auto hud = ShowToast::currentToast(vc);
    return hud && hud->isShowing() && hud->detailsLabel() ? hud->detailsLabel()->text() : "";
  }
};

TEST_F(RouterChecksTest, AvailabilityByOnlineStateAndThePhonesConnection) {
  auto screen = showScreen();
  const std::string notConnected = "您还没有连接Orb路由的WiFi，请连接后重试";
  EXPECT_FALSE(checkRouterAvailable(*screen));
  EXPECT_EQ(toastOn(*screen), "") << "no toast unless asked";
  EXPECT_EQ(checkRouterAvailableMsg(*screen, true), notConnected);
  EXPECT_EQ(toastOn(*screen), notConnected);
  EXPECT_FALSE(checkRouterInLocalManageModeWithShowErrorToast(*screen, false));

  auto router = std::make_shared<VELKCorvane>();
  router->routerBindInfo->bssid = "C8:EE:A6:10:20:31";
  VELKRouterManager::manager().setCurrentRouter(router);
  settleRouterData();
  struct Case {
    std::int32_t state;
    bool online;
    std::string message;
  };
  const Case cases[] = {
      {1, true, ""},
      {2, true, "当前路由器不在线"},
      {2, false, "当前手机处于不能上网状态"},
      {3, true, notConnected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    router->onlineState = c.state;
    network::setOnline(c.online);
    driver.settle();
    EXPECT_EQ(checkRouterAvailableMsg(*screen, false), c.message);
    EXPECT_EQ(checkRouterAvailable(*screen), c.message.empty());
  }
  network::setOnline(true);

  // Not on its Wi-Fi: the router is remote, so local-only features are refused.
  EXPECT_FALSE(router->isLocalMode);
  ShowToast::dismissToast(*screen);
  EXPECT_FALSE(checkRouterInLocalManageModeWithShowErrorToast(*screen, false));
  EXPECT_EQ(toastOn(*screen), "");
  EXPECT_FALSE(checkRouterInLocalManageModeWithShowErrorToast(*screen, true));
  EXPECT_EQ(toastOn(*screen), localizedString("remote manage can not use"));

  EXPECT_FALSE(currentrRouterIsInRemoteState()) << "nobody signed in";
  auto holder = std::make_shared<VELKCorvane>();
  holder->routerBindInfo->bssid = router->routerBindInfo->bssid;
  signInWithRouter(holder);
  router->routerBindInfo->routerId = holder->routerBindInfo->routerId;
  EXPECT_TRUE(currentrRouterIsInRemoteState());
}

// The monitor asks the router's status at once and every 5 ticks, one request
// at a time; the manager keeps the status of the current router and announces
// every answer.
TEST_F(RouterChecksTest, StateMonitorPollsTheCurrentRouter) {
  loginLocally();
  auto& manager = VELKRouterManager::manager();
  auto router = manager.currentRouter();
  NotificationLog log({kNotificationRouterStateInfoChanged});
  manager.startMonitorCurrentRouterStateInfo();
  ASSERT_TRUE(waitFor([&] { return log.count(kNotificationRouterStateInfoChanged) == 1; }));
  auto status = std::static_pointer_cast<const VELKRouterStatus>(log.last.at(kNotificationRouterStateInfoChanged).object);
  ASSERT_TRUE(status);
  EXPECT_EQ(router->routerStatus.get(), status.get());

  // A slow answer is not overlapped by the next ticks.
  auto slow = velk::sim::Fault::at(velk::sim::FaultKind::Delay, "router.getRouterInfo").lasting(0.5).hits(1);
  sim.addFault(slow);
  const auto asked = requests("/home1/").size();
  auto& monitor = *manager.stateInfoMonitor();
  monitor.requestRouterStatus();
  monitor.requestRouterStatus();  // still in flight: skipped
  ASSERT_TRUE(waitFor([&] { return log.count(kNotificationRouterStateInfoChanged) == 2; }));
  EXPECT_EQ(requests("/home1/").size(), asked + 1);
  pass(5);
  ASSERT_TRUE(waitFor([&] { return log.count(kNotificationRouterStateInfoChanged) == 3; }));

  // Another record of the router became current: the status is announced but
  // kept only on the very router the monitor was started for.
  auto other = std::make_shared<VELKCorvane>();
  *other->routerBindInfo = *router->routerBindInfo;
  manager.setCurrentRouter(other);
  settleRouterData();
  pass(5);
  ASSERT_TRUE(waitFor([&] { return log.count(kNotificationRouterStateInfoChanged) == 4; }));
  EXPECT_TRUE(std::static_pointer_cast<const VELKRouterStatus>(log.last.at(kNotificationRouterStateInfoChanged).object));
  EXPECT_FALSE(other->routerStatus);

  manager.stopMonitorCurrentRouterStateInfo();
  const auto stopped = log.count(kNotificationRouterStateInfoChanged);
  pass(12);
  EXPECT_EQ(log.count(kNotificationRouterStateInfoChanged), stopped);
}

}  // namespace
}  // namespace velk::session_test
