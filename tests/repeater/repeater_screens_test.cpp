// The extender and wireless-uplink screens against the simulated router and
// the simulated factory-fresh extender: adding an extender that the router's
// provisioning plug-in puts on the Wi-Fi, and an upstream network joined with
// a wrong password shown as not connected.
#include <gtest/gtest.h>

#include "platform/strings.h"
#include "repeater/repeater_screens.h"
#include "repeater/wisp_screens.h"
#include "session/session_fixture.h"
#include "session/smart_link_hooks.h"
#include "sim/smart_device.h"

namespace velk::repeater_test {
namespace {

using velk::ui::ViewQuery;

class RepeaterScreensTest : public velk::session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    VELKWISPManager::shareInstance().resetForTesting();
    VELKLocalRepeterDataManager::shareManager().removeAll();
    home = showScreen();
    loginLocally();
  }
  void TearDown() override {
    home.reset();
    VELKWISPManager::shareInstance().resetForTesting();
    SessionTest::TearDown();
  }

  template <typename T>
  std::shared_ptr<T> push() {
    auto screen = std::make_shared<T>();
    home->navigationController()->pushViewController(screen, false);
    driver.settle();
    return screen;
  }
  std::string topName() const {
    auto top = driver.topViewController();
    return top ? top->className() : "(none)";
  }
  nlohmann::json smartLinkState() { return sim.routerState().groups["smart_link"]; }

  std::shared_ptr<velk::session_test::PlainScreen> home;
};

TEST_F(RepeaterScreensTest, TheRoutersPlugInProvisionsTheExtenderAndTheScanOpensTheBindScreen) {
  sim.updateRouter([](velk::sim::RouterState& r) {
    r.plugins.push_back({{"name", "gustbind_app"}, {"ver", "1.0"}, {"status", 1}, {"feature", "app_support beacon"}});
  });
  velk::sim::SmartDevice* device = sim.smartDevice();
  ASSERT_NE(device, nullptr);
  ASSERT_FALSE(device->state().joined);
  sim.clearLog();

  auto add = push<VELKAddRepeaterViewController>();
  {
    // The extender answers the scan over UDP, which no request in flight
    // stands for: the clock stays put until it has.
    RunLoop::ExternalWork answering(loop());
    ASSERT_TRUE(waitFor([&] { return topName() == "VELKBindRepeaterViewController"; }))
        << "shown instead: " << topName();
  }
  EXPECT_TRUE(add->routerSupported());
  EXPECT_EQ(requests("/webnoauth/router_function_list.cgi").size(), 1u);
  const auto starts = requests("/app/gustbind_app/webs/gb_con_gustbind_dev.cgi");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].form.value("timeout", ""), "40");
  EXPECT_EQ(starts[0].form.value("key", "x"), "");
  EXPECT_EQ(starts[0].form.value("user", "x"), "");
  EXPECT_TRUE(device->state().joined) << "the router handed its Wi-Fi to the extender";
  EXPECT_TRUE(device->state().provisioned.empty()) << "the phone sent no provisioning stream";
  EXPECT_EQ(driver.findFirst(ViewQuery::withId("repeater.wifiPassword")), nullptr) << "no Wi-Fi password was asked";

  auto bind = std::dynamic_pointer_cast<VELKBindRepeaterViewController>(driver.topViewController());
  ASSERT_TRUE(bind);
  ASSERT_EQ(bind->repeaterArr().size(), 1u);
  EXPECT_EQ(bind->repeaterArr()[0].mac, device->config().mac);
  // Leaving the add screen ends the router's provisioning.
  ASSERT_TRUE(waitFor([&] { return !requests("/app/gustbind_app/webs/gb_stop_con_gustbind_dev.cgi").empty(); }));
  EXPECT_EQ(smartLinkState()["provisioning"], false);
  EXPECT_EQ(smartLinkState()["stops"], 1);
  EXPECT_FALSE(add->scanning());
}

TEST_F(RepeaterScreensTest, AWrongPasswordLeavesTheSavedNetworkShownAsNotConnected) {
  auto& manager = VELKWISPManager::shareInstance();
  auto screen = push<VELKWISPNewViewController>();
  ASSERT_TRUE(waitFor([&] { return screen->isOpen() && manager.arrWiFi.size() == 3 && !manager.isScaning; }));
  int row = -1;
  for (std::size_t i = 0; i < manager.arrWiFi.size(); ++i)
    if (manager.arrWiFi[i]->ssid == "Upstream-5G") row = static_cast<int>(i);
  ASSERT_GE(row, 0);
  ASSERT_TRUE(driver.selectRow(screen->wifiList(), 1, row));
  ASSERT_TRUE(waitFor([&] { return topName() == "VELKWISPConnectViewController"; })) << topName();
  ASSERT_TRUE(driver.focus(driver.findFirst(ViewQuery::withId("wisp.password"))));
  driver.type("wrongpass1");
  ASSERT_TRUE(driver.tap(driver.findFirst(ViewQuery::withId("wisp.join"))));
  auto alert = uikit::AlertView::currentAlertView();
  ASSERT_TRUE(alert);
  ASSERT_TRUE(alert->pressButton(localizedString("WISP AlertReboot Continue", "Security")));
  driver.settle();

  // The router is given the network; after the 20-second wait the screen reads the uplink again.
  ASSERT_TRUE(waitFor([&] { return sim.routerState().groups["repeater"].value("ssid", "") == "Upstream-5G"; }));
  pass(21);
  ASSERT_TRUE(waitFor([&] { return topName() == "VELKWISPNewViewController" && manager.hasWISPRecord; })) << topName();
  EXPECT_EQ(sim.routerState().groups["repeater"].value("status", ""), "0");
  EXPECT_EQ(manager.connectStatus, 0u);
  EXPECT_FALSE(screen->reflashFailed());

  // The saved network's row: its name, the not-connected line under it, a taller row.
  std::shared_ptr<VELKWISPWiFiListCell> saved;
  ASSERT_TRUE(waitFor([&] {
    for (const auto& c : screen->wifiList()->visibleCells())
      if (auto cell = std::dynamic_pointer_cast<VELKWISPWiFiListCell>(c); cell && cell->type == 2) saved = cell;
    return saved != nullptr;
  }));
  EXPECT_EQ(saved->status, 0u);
  EXPECT_EQ(saved->ssidLabel->text(), "Upstream-5G");
  EXPECT_FALSE(saved->detailLabel->isHidden());
  EXPECT_EQ(saved->detailLabel->text(), "未连接，请检查密码或上级网络");
  EXPECT_TRUE(saved->checkImage->isHidden()) << "no check mark for a link that is down";
  EXPECT_EQ(saved->frame().height(), 72);
  EXPECT_TRUE(saved->detailLabel->isOnScreen());

  // The status timer keeps the row as it is while the link stays down.
  pass(11);
  EXPECT_EQ(manager.connectStatus, 0u);
  EXPECT_FALSE(screen->reflashFailed());
}

}  // namespace
}  // namespace velk::repeater_test
