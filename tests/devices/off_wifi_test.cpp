// Both device lists (the home screen's and the speed-management one) over
// the home screen while the phone leaves the router's Wi-Fi and joins it
// again: off it, the list says so and shows no host as connected; back on
// it, the list reads again by itself and keeps polling. A list opened off the
// Wi-Fi comes back the same way, a router of the signed-in account is read
// through the cloud meanwhile, and another router's turn never shows the
// hosts read from the one before.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "devices/speed_list_screen.h"
#include "devices_fixture.h"
#include "platform/reachability.h"
#include "platform/strings.h"
#include "uikit/popup_presenter.h"

namespace velk::devices_test {
namespace {

// What the test reads of either list.
struct ListKind {
  const char* name;
  std::function<std::shared_ptr<VELKBaseViewController>()> make;
  // The notice's text while it is shown, else "".
  std::function<std::string(VELKBaseViewController&)> notice;
  // The online hosts the list holds to show, and those its visible table shows.
  std::function<std::size_t(VELKBaseViewController&)> held;
  std::function<int(VELKBaseViewController&)> shownRows;
  // Complete refreshes so far.
  std::function<int(VELKBaseViewController&)> refreshes;
  std::function<std::shared_ptr<VELKDeviceMonitorObserver>(VELKBaseViewController&)> observer;
};

VELKDeviceListNewViewController& deviceList(VELKBaseViewController& s) {
  return dynamic_cast<VELKDeviceListNewViewController&>(s);
}
VELKDevicesListViewController& speedList(VELKBaseViewController& s) {
  return dynamic_cast<VELKDevicesListViewController&>(s);
}

const ListKind kLists[] = {
    {"the device list", [] { return std::make_shared<VELKDeviceListNewViewController>(); },
     [](VELKBaseViewController& s) {
       auto& l = deviceList(s);
       return l.noticeView->isHidden() ? std::string() : l.noticeLabel->text();
     },
     [](VELKBaseViewController& s) { return deviceList(s).finalNormalListItems.size(); },
     [](VELKBaseViewController& s) {
       auto& l = deviceList(s);
       return l.deviceList->isHidden() ? 0 : l.deviceList->numberOfRows(0);
     },
     [](VELKBaseViewController& s) { return deviceList(s).refreshCount(); },
     [](VELKBaseViewController& s) { return deviceList(s).deviceObserver; }},
    {"the speed list", [] { return std::make_shared<VELKDevicesListViewController>(); },
     [](VELKBaseViewController& s) {
       auto& l = speedList(s);
       return l.errorStatusView->isHidden() ? std::string() : l.needConnectWiFiTipLB->text();
     },
     [](VELKBaseViewController& s) { return speedList(s).deviceItems.size(); },
     [](VELKBaseViewController& s) {
       auto& l = speedList(s);
       return l.deviceTableView->isHidden() ? 0 : l.deviceTableView->numberOfRows(0);
     },
     [](VELKBaseViewController& s) { return speedList(s).publishCount(); },
     [](VELKBaseViewController& s) { return speedList(s).deviceListObserver; }},
};

class OffWifiTest : public DevicesTest, public ::testing::WithParamInterface<int> {
 protected:
  const ListKind& kind() const { return kLists[GetParam()]; }

  // The home screen on the router's Wi-Fi, logged in, with its Wi-Fi monitor running.
  void showHomeOnTheRouter() {
    joinAsPhone();
    saveRouter(sim.routerState().bssid, sim.config().adminPassword);
    showHome();
    ASSERT_TRUE(waitFor([&] { return home->routerCurrentState() == VELKHomeViewController::kStateNormal; }));
    // The home screen offers the simulated router's newer firmware once a run: put it off.
    if (waitFor([&] { return uikit::PopupPresenter::hasPopup(*home); }, 3))
      uikit::PopupPresenter::dismissPopupViewController(*home, -1);
    driver.settle();
    VELKRouterManager::manager().startMonitorLocalRouterChanged();
    driver.settle();
  }

  std::shared_ptr<VELKBaseViewController> open() {
    auto list = kind().make();
    driver.visibleNavigationController()->pushViewController(list, false);
    driver.settle();
    return list;
  }
  void close() {
    driver.visibleNavigationController()->popViewController(false);
    driver.settle();
  }

  // The list shows the router's 8 online hosts and polls for them.
  void expectLive(VELKBaseViewController& list, const char* when) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(waitFor([&] { return kind().shownRows(list) == 8; }, 8)) << shown();
    EXPECT_EQ(kind().notice(list), "");
    const int before = kind().refreshes(list);
    EXPECT_TRUE(waitFor([&] { return kind().refreshes(list) > before; }, 4)) << "the monitor's polls refresh it";
    EXPECT_TRUE(VELKDeviceMonitor::monitor().isRegistered(kind().observer(list), kDeviceListObserverKey));
  }
  // The list says that the phone is off the router's Wi-Fi and shows no
  // host; the hosts it had read are dropped (a speed list opened off the
  // Wi-Fi keeps the copy of its last visit for when the router answers).
  void expectNotice(VELKBaseViewController& list, const char* when, bool dropped = true) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(waitFor([&] { return !kind().notice(list).empty(); }, 3)) << shown();
    EXPECT_EQ(kind().notice(list), VELKDeviceListNewViewController::kNoticeOffRouterWifi);
    EXPECT_EQ(kind().shownRows(list), 0);
    if (dropped) {
      EXPECT_EQ(kind().held(list), 0u) << "no figure kept as if live";
    }
    auto count = ui::ViewQuery::withText("共有8台手机/电脑上网中");
    count.onScreenOnly = true;
    EXPECT_FALSE(driver.findFirst(count)) << shown();
  }
};

TEST_P(OffWifiTest, TheListSaysThePhoneLeftTheWifiAndReadsAgainOnceBack) {
  showHomeOnTheRouter();
  auto& manager = VELKRouterManager::manager();
  const auto router = sim.routerState();
  auto list = open();
  expectLive(*list, "opened on the router's Wi-Fi");

  // Off the Wi-Fi: the notice at once, and it stays while polls would come.
  wifi::leave();
  expectNotice(*list, "off the Wi-Fi");
  EXPECT_EQ(manager.currentRouter()->onlineState, 3);
  pass(10);
  expectNotice(*list, "10 s off the Wi-Fi");

  // Back on it: the hosts without a step of the user's, and the polling again.
  wifi::join({router.ssid, router.bssid, "", kPhoneIp});
  expectLive(*list, "back on the Wi-Fi");

  // Opened off the Wi-Fi: the notice, then the hosts once the phone is back.
  close();
  wifi::leave();
  driver.settle();
  list = open();
  expectNotice(*list, "opened off the Wi-Fi", false);
  pass(5);
  expectNotice(*list, "5 s after opening off the Wi-Fi", false);
  wifi::join({router.ssid, router.bssid, "", kPhoneIp});
  expectLive(*list, "opened off the Wi-Fi, then back on it");

  // Another router becomes current (one the phone reaches only through the
  // cloud): the first router's hosts are gone at once, whatever its reads say.
  auto other = std::make_shared<VELKCorvane>();
  other->routerBindInfo->bssid = "02:00:00:00:0b:01";
  other->routerBindInfo->mac = "02:00:00:00:0b:02";
  manager.setCurrentRouter(other);
  driver.settle();
  EXPECT_EQ(kind().held(*list), 0u) << "the router before's hosts, shown as the new one's";
  EXPECT_EQ(kind().shownRows(*list), 0);
  // Its reads through the cloud fail (the cloud knows no such router): they say so.
  ASSERT_TRUE(waitFor([&] { return !kind().notice(*list).empty(); }, 6)) << shown();
  EXPECT_EQ(kind().held(*list), 0u);
  // The home screen's header, redrawn for the new router, ends its animation.
  settleDrawing();
}

// A router of the signed-in account is managed through the cloud once the
// phone leaves its Wi-Fi: the list goes on reading by itself, through the
// cloud (where no host is the phone's), and back on the Wi-Fi locally again.
TEST_P(OffWifiTest, ARouterOfTheAccountIsReadThroughTheCloudOffItsWifi) {
  showHomeOnTheRouter();
  auto& manager = VELKRouterManager::manager();
  const auto router = sim.routerState();
  signInWithRouter(manager.currentRouter());
  auto list = open();
  expectLive(*list, "on the Wi-Fi");
  sim.clearLog();
  wifi::leave();
  ASSERT_TRUE(waitFor([&] { return !manager.currentRouter()->isLocalMode; }, 3));
  expectLive(*list, "through the cloud");
  EXPECT_FALSE(sim.log("/api/device/ugetdevicelist").empty()) << "read through the cloud";
  EXPECT_EQ(manager.currentRouter()->onlineState, 1);
  auto mine = ui::ViewQuery::withText("我的");
  mine.onScreenOnly = true;
  EXPECT_FALSE(driver.findFirst(mine)) << "through the cloud no host is the phone's";
  wifi::join({router.ssid, router.bssid, "", kPhoneIp});
  ASSERT_TRUE(waitFor([&] { return manager.currentRouter()->isLocalMode; }, 6));
  expectLive(*list, "back on the Wi-Fi");
  EXPECT_TRUE(waitFor([&] { return driver.findFirst(mine) != nullptr; }, 4)) << "the phone's own host again";
  settleDrawing();
}

// Seeded walks of the phone on and off the router's Wi-Fi and the network,
// in bursts of changes a fraction of a second apart (some while a read or a
// poll is on its way): once the phone stays put, the list shows what is
// true. Off the Wi-Fi, the notice and no host; on it and on line, the hosts,
// polled; on it without network, never the notice to join the Wi-Fi.
TEST_P(OffWifiTest, AfterAnyWalkOnAndOffTheWifiTheListShowsWhatIsTrue) {
  showHomeOnTheRouter();
  const auto router = sim.routerState();
  const std::string offline = velk::localizedString("network exception");
  for (unsigned seed = 1; seed <= 10; ++seed) {
    std::mt19937 rng(seed);
    bool onWifi = true, online = true;
    wifi::join({router.ssid, router.bssid, "", kPhoneIp});
    network::setOnline(true);
    pass(6);
    auto list = open();
    for (int burst = 0; burst < 8; ++burst) {
      std::string steps;
      for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n) {
        switch (rng() % 4) {
          case 0: wifi::leave(), onWifi = false, steps += " leave"; break;
          case 1: wifi::join({router.ssid, router.bssid, "", kPhoneIp}), onWifi = true, steps += " join"; break;
          case 2: network::setOnline(false), online = false, steps += " offline"; break;
          default: network::setOnline(true), online = true, steps += " online"; break;
        }
        const double gap = static_cast<double>(rng() % 1500) / 1000;
        driver.nudge(gap);
        steps += " (" + std::to_string(gap).substr(0, 5) + " s)";
      }
      SCOPED_TRACE("seed " + std::to_string(seed) + ", burst " + std::to_string(burst) + ":" + steps);
      if (!onWifi) {
        expectNotice(*list, "off the Wi-Fi", false);
        // Nothing polls while off it: the hosts the list held are gone for good.
        EXPECT_FALSE(VELKDeviceMonitor::monitor().isRegistered(kind().observer(*list), kDeviceListObserverKey));
      } else if (online) {
        expectLive(*list, "on the Wi-Fi, on line");
      } else {
        pass(8);
        const std::string notice = kind().notice(*list);
        EXPECT_TRUE(notice.empty() ? kind().shownRows(*list) == 8 : notice == offline) << notice << "\n" << shown();
      }
    }
    close();
  }
}

INSTANTIATE_TEST_SUITE_P(BothLists, OffWifiTest, ::testing::Range(0, 2), [](const auto& info) {
  return std::string(info.param == 0 ? "DeviceList" : "SpeedList");
});

}  // namespace
}  // namespace velk::devices_test
