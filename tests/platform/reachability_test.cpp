// The phone's connectivity as it changes at run time: the Wi-Fi facts, the
// two reachability watchers and their change notifications on the main loop.
#include "platform/reachability.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/notification_center.h"
#include "platform/wifi.h"
#include "support/loop_fixture.h"

namespace velk {
namespace {

class ReachabilityTest : public test::VirtualClockTest {
 protected:
  void TearDown() override {
    network::setOnline(true);
    wifi::setNetworkOverride(std::nullopt);
    RunLoop::main().drain();
    VirtualClockTest::TearDown();
  }
};

TEST_F(ReachabilityTest, JoiningLeavingAndGoingOfflineAreReportedOnTheMainLoop) {
  wifi::join({"Home", "C8:EE:A6:10:20:31"});
  RunLoop::main().drain();
  auto local = Reachability::reachabilityForLocalWiFi();
  auto internet = Reachability::reachabilityForInternetConnection();
  local->startNotifier();
  internet->startNotifier();
  auto quiet = Reachability::reachabilityForLocalWiFi();  // never started: never posts

  std::vector<std::pair<const void*, int>> changes;
  int wifiChanges = 0;
  auto& center = NotificationCenter::defaultCenter();
  auto t1 = center.addObserver(kReachabilityChangedNotification, nullptr, nullptr, [&](const Notification& n) {
    auto watcher = std::static_pointer_cast<const Reachability>(n.object);
    changes.emplace_back(watcher.get(), watcher->currentReachabilityStatus());
  });
  auto t2 = center.addObserver(wifi::kWiFiNetworkDidChangeNotification, nullptr, nullptr,
                               [&](const Notification&) { ++wifiChanges; });
  EXPECT_EQ(local->currentReachabilityStatus(), ReachableViaWiFi);
  EXPECT_EQ(internet->currentReachabilityStatus(), ReachableViaWiFi);

  // Another Wi-Fi: the facts change, the statuses do not.
  wifi::join({"Cafe", "00:11:22:33:44:55"});
  EXPECT_TRUE(changes.empty()) << "posted on the main loop, not at once";
  RunLoop::main().drain();
  EXPECT_EQ(wifiChanges, 1);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(wifi::joinedNetwork()->bssid, "00:11:22:33:44:55");

  // Leaving Wi-Fi: cellular for the internet watcher, nothing for the local one.
  wifi::leave();
  RunLoop::main().drain();
  EXPECT_FALSE(wifi::joinedNetwork());
  EXPECT_EQ(changes, (std::vector<std::pair<const void*, int>>{{local.get(), NotReachable},
                                                               {internet.get(), ReachableViaWWAN}}));

  // Offline: no connection at all, while the phone stays on the Wi-Fi it
  // joined. The local watcher's status stays, but the Wi-Fi under it came:
  // it tells so.
  changes.clear();
  wifi::join({"Home", "C8:EE:A6:10:20:31"});
  network::setOnline(false);
  RunLoop::main().drain();
  EXPECT_EQ(wifi::joinedNetwork()->bssid, "C8:EE:A6:10:20:31");
  EXPECT_EQ(wifi::currentNetworkInfo("en0").value("SSID", ""), "Home");
  EXPECT_EQ(internet->currentReachabilityStatus(), NotReachable);
  EXPECT_EQ(changes, (std::vector<std::pair<const void*, int>>{{local.get(), NotReachable},
                                                               {internet.get(), NotReachable}}));

  // Leaving the Wi-Fi and joining it again while offline: no status changes,
  // each watcher hears the Wi-Fi go and come.
  for (bool join : {false, true}) {
    changes.clear();
    if (join) {
      wifi::join({"Home", "C8:EE:A6:10:20:31"});
    } else {
      wifi::leave();
    }
    RunLoop::main().drain();
    EXPECT_EQ(changes, (std::vector<std::pair<const void*, int>>{{local.get(), NotReachable},
                                                                 {internet.get(), NotReachable}}))
        << (join ? "joined" : "left");
  }
  // Another Wi-Fi while offline: on Wi-Fi before and after, nothing to tell.
  changes.clear();
  wifi::join({"Cafe", "00:11:22:33:44:55"});
  RunLoop::main().drain();
  EXPECT_TRUE(changes.empty());
  wifi::join({"Home", "C8:EE:A6:10:20:31"});
  RunLoop::main().drain();

  changes.clear();
  network::setOnline(true);
  local->stopNotifier();
  RunLoop::main().drain();
  EXPECT_EQ(wifi::joinedNetwork()->ssid, "Home");
  EXPECT_EQ(changes, (std::vector<std::pair<const void*, int>>{{internet.get(), ReachableViaWiFi}}));
  center.removeObserver(t1);
  center.removeObserver(t2);
}

}  // namespace
}  // namespace velk
