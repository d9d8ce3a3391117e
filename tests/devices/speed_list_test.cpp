// The speed-management device list against the simulated router: its two
// sections and headers, its settings-store copy per router (written after a
// refresh, shown at once by the next visit), the loading toast that the
// 8-second check takes away once the load's reads have ended, and the
// notices (a list that cannot be read says why).
#include <gtest/gtest.h>

#include "devices/speed_list_screen.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "uikit/hud.h"
#include "devices_fixture.h"

namespace velk::devices_test {
namespace {

using Json = nlohmann::json;

class SpeedListTest : public DevicesTest {
 protected:
  std::shared_ptr<VELKDevicesListViewController> open() { return push(std::make_shared<VELKDevicesListViewController>()); }
  std::string key() { return "device_list_" + VELKRouterManager::manager().currentRouter()->routerBindInfo->mac; }
};

TEST_F(SpeedListTest, TheListShowsBothSectionsAndKeepsItsCopyForTheNextVisit) {
  loginAsPhone();
  auto list = open();
  ASSERT_TRUE(waitFor([&] { return list->publishCount() > 0 && list->deviceListOK && list->blackListOK; }));
  // The first publish may be the online hosts' alone: the blocked host's
  // identification, still on its way, publishes again.
  ASSERT_TRUE(driver.settleQuiet(60));
  EXPECT_EQ(list->deviceItems.size(), 8u);
  EXPECT_EQ(list->blackDeviceItems.size(), 1u);
  ASSERT_EQ(list->deviceTableView->numberOfSections(), 2);
  EXPECT_TRUE(showsText("共有8台手机/电脑上网中"));
  EXPECT_TRUE(showsText("共有1台手机/电脑被禁止上网"));
  EXPECT_TRUE(showsText("总网速:" + VELKCommonUtility::getSpeedStrForHomeSpeed(list->totalSpeed)));
  EXPECT_FALSE(ShowToast::isShowingToast(*list));
  EXPECT_TRUE(list->deviceItems.front()->isAdmin) << "the phone's own host";

  auto cached = SettingsStore::standard().object(key());
  ASSERT_TRUE(cached && cached->is_array() && cached->size() == 2);
  EXPECT_EQ((*cached)[0].size(), 8u);
  EXPECT_EQ((*cached)[1].size(), 1u);
  EXPECT_TRUE(VELKWebOrbDeviceInfo((*cached)[1][0]).inBlackList);
  EXPECT_TRUE((*cached)[0][0].contains("realDeviceName"));

  // The next visit shows the copy before the router answers, without the toast.
  driver.visibleNavigationController()->popViewController(false);
  driver.settle();
  auto next = std::make_shared<VELKDevicesListViewController>();
  next->view();
  EXPECT_EQ(next->deviceItems.size(), 8u);
  EXPECT_EQ(next->blackDeviceItems.size(), 1u);
  EXPECT_GT(next->totalSpeed, 0);
  push(next);
  EXPECT_FALSE(ShowToast::isShowingToast(*next)) << "something is shown: no loading toast";
  ASSERT_TRUE(waitFor([&] { return next->publishCount() > 0; }));

  // Monitor refreshes follow the hosts; one registration only.
  setHosts(Json::array({velk::sim::hosts::generated(0), velk::sim::hosts::generated(1)}));
  tick(3);
  ASSERT_TRUE(waitFor([&] { return next->deviceItems.size() == 2; }));
  EXPECT_EQ(VELKDeviceMonitor::monitor().observerCount(VELKDeviceMonitorObserver::Kind::DeviceList), 1u);
  ASSERT_TRUE(driver.tap(next->navigationBar()->leftBarButtonItem()));
  driver.settle();
  EXPECT_EQ(VELKDeviceMonitor::monitor().observerCount(VELKDeviceMonitorObserver::Kind::DeviceList), 0u);

  // The copy can be dropped.
  next->clearCacheDeviceList();
  EXPECT_FALSE(SettingsStore::standard().object(key()));
  EXPECT_FALSE(VELKDevicesListViewController::isFirstTimeUpdate());
}

TEST_F(SpeedListTest, TwoEmptyListsEndWithTheNoticeAtTheEightSecondCheck) {
  loginAsPhone();
  setHosts(Json::array(), Json::array());
  auto list = open();
  ASSERT_TRUE(waitFor([&] { return list->deviceListOK && list->blackListOK; }));
  driver.settle();
  EXPECT_TRUE(ShowToast::isShowingToast(*list)) << "nothing answered that the table could show";
  EXPECT_TRUE(showsText(VELKDevicesListViewController::kLoadingText));
  pass(VELKDevicesListViewController::kLoadingCheckSeconds);
  driver.settle();
  EXPECT_FALSE(ShowToast::isShowingToast(*list));
  EXPECT_FALSE(list->errorStatusView->isHidden());
  EXPECT_TRUE(showsText(VELKDevicesListViewController::kNoticeNoDevices));
}

TEST_F(SpeedListTest, CachedValuesOfAnotherShapeAreIgnored) {
  loginAsPhone();
  for (const Json& bad : {Json::object(), Json::array({Json::array()}), Json::array({1, 2}),
                          Json::array({Json::array({1, "x", Json::object({{"mac", "AA"}})}), Json::array()})}) {
    SettingsStore::standard().setObject(key(), bad);
    auto list = std::make_shared<VELKDevicesListViewController>();
    list->view();
    EXPECT_LE(list->deviceItems.size(), 1u) << bad.dump();
    EXPECT_TRUE(list->blackDeviceItems.empty()) << bad.dump();
  }
}

// A device list that cannot be read (refused, or timed out) says why, never
// that no host is connected.
TEST_F(SpeedListTest, AListThatCannotBeReadSaysWhy) {
  loginAsPhone();
  auto refused = velk::sim::Fault::at(velk::sim::FaultKind::Refuse, "/app/devices/webs/getdeviceslist.cgi")
      .hits(1);
  sim.addFault(refused);
  auto list = open();
  ASSERT_TRUE(waitFor([&] { return !list->errorStatusView->isHidden(); }));
  EXPECT_EQ(list->needConnectWiFiTipLB->text(), velk::localizedString("network exception"));
  EXPECT_FALSE(showsText(VELKDevicesListViewController::kNoticeNoDevices));
}

// A router that drips its device list, a byte a second, never ends it: the
// list keeps its loading state past its 8-second check, never blank, and
// ends in the read's own notice once the request's time is up.
TEST_F(SpeedListTest, UnderADripTheLoadingStateStaysUntilTheReadEnds) {
  loginAsPhone();
  SettingsStore::standard().removeObject(key());  // no copy of an earlier visit to show
  QuickCommandTimeouts quick(3);
  ASSERT_TRUE(quick.applied());
  sim.addFault(velk::sim::Fault::at(velk::sim::FaultKind::Spoil, "/app/devices/webs/getdeviceslist.cgi").spoiling("drip"));
  const std::size_t before = listRequests();
  auto list = open();
  ASSERT_TRUE(waitFor([&] { return listRequests() > before; }));
  // The check comes while the reply drips (the clock moves on without waiting for it).
  driver.nudge(VELKDevicesListViewController::kLoadingCheckSeconds + 0.5);
  EXPECT_TRUE(ShowToast::isShowingToast(*list)) << shown();
  EXPECT_TRUE(showsText(VELKDevicesListViewController::kLoadingText)) << shown();
  EXPECT_TRUE(list->errorStatusView->isHidden());
  const bool ended = loop().runUntil([&] { return !list->errorStatusView->isHidden(); }, 30, 20);
  quick.restore();
  sim.clearFaults(velk::sim::FaultKind::Spoil);
  ASSERT_TRUE(ended) << shown();
  EXPECT_EQ(list->needConnectWiFiTipLB->text(), "网络请求超时");
  EXPECT_FALSE(ShowToast::isShowingToast(*list));
}

TEST_F(SpeedListTest, OffTheRoutersWifiTheNoticeSaysSo) {
  auto list = open();
  EXPECT_FALSE(list->errorStatusView->isHidden());
  EXPECT_TRUE(list->deviceTableView->isHidden());
  EXPECT_TRUE(showsText(VELKDevicesListViewController::kNoticeOffRouterWifi));
}

}  // namespace
}  // namespace velk::devices_test
