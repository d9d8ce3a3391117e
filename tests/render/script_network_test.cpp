// The scripted mode's commands that change the phone's network: joining and
// leaving a Wi-Fi, going offline and online.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/notification_center.h"
#include "platform/reachability.h"
#include "platform/render/script_runner.h"
#include "platform/wifi.h"
#include "support/loop_fixture.h"

namespace velk::ui::test {
namespace {

// The network state is global and outlives a test, so it is put back here even when an assertion
// ends the test early.
class ScriptNetworkTest : public velk::test::VirtualClockTest {
 protected:
  void TearDown() override {
    network::setOnline(true);
    wifi::setNetworkOverride(std::nullopt);
    // Runs whatever the two resets queued on the main loop before the clock fixture is taken down.
    RunLoop::main().drain();
    VirtualClockTest::TearDown();
  }
};

TEST_F(ScriptNetworkTest, JoinLeaveOfflineOnline) {
  int changes = 0;
  auto token = NotificationCenter::defaultCenter().addObserver(wifi::kWiFiNetworkDidChangeNotification, nullptr,
                                                               nullptr, [&](const Notification&) { ++changes; });
  ScriptRunner runner;
  // The last word is the BSSID and everything before it the name, so the name may contain spaces;
  // the extra space between them is dropped.
  EXPECT_EQ(runner.execute("join-wifi My Home Wi-Fi  C8:EE:A6:10:20:31").output, "ok");
  EXPECT_EQ(changes, 1) << "posted before the command's result";
  auto joined = wifi::joinedNetwork();
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->ssid, "My Home Wi-Fi");
  EXPECT_EQ(joined->bssid, "C8:EE:A6:10:20:31");

  EXPECT_EQ(runner.execute("offline").output, "ok");
  EXPECT_FALSE(network::isOnline());
  ASSERT_TRUE(wifi::joinedNetwork()) << "offline, the phone stays on the Wi-Fi it joined";
  EXPECT_EQ(wifi::joinedNetwork()->ssid, "My Home Wi-Fi");
  EXPECT_EQ(runner.execute("online").output, "ok");
  EXPECT_EQ(wifi::joinedNetwork()->ssid, "My Home Wi-Fi");

  // Leaving the Wi-Fi while online falls back to the mobile network, not to no connection.
  EXPECT_EQ(runner.execute("leave-wifi").output, "ok");
  EXPECT_FALSE(wifi::joinedNetwork());
  EXPECT_EQ(network::currentStatus(), ReachableViaWWAN);

  // Joining needs both a name and a BSSID, and the other commands refuse extra words.
  for (const char* bad : {"join-wifi", "join-wifi OnlyOneWord", "leave-wifi now", "offline please"}) {
    SCOPED_TRACE(bad);
    auto r = runner.execute(bad);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.output.rfind("error: ", 0), 0u);
  }
  // The observer refers to the local counter, so it must be gone before the test returns.
  NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
}  // namespace velk::ui::test
