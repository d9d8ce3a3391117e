// The guest network screen against the simulated router: the opening write,
// the two-minute count and the closing write after it, guests as bubbles
// named as the device list names them, and a close that is never lost.
#include <gtest/gtest.h>

#include "wifi/guest_network_screen.h"
#include "schedule_fixture.h"

namespace velk::wifi_test {
namespace {

constexpr const char* kGuestBase = "/app/igd_ap/webs/wireless_ap_base.cgi";

class GuestScreenTest : public WifiScreenTest {
 protected:
  void guestNetwork(nlohmann::json patch) {
    nlohmann::json guest = {{"enable", 1},         {"ssid", "Home-Guest"}, {"broadcast_ssid", 0},
                            {"host_isolation", 1}, {"auth", 1},            {"wpa_key", "guest1234"},
                            {"auto_close_enable", 0}};
    if (patch.is_object()) guest.update(patch);
    sim.updateRouter([&](sim::RouterState& r) {
      if (!r.groups.is_object()) r.groups = nlohmann::json::object();
      r.groups["wifi_schedule"]["guest"] = guest;
    });
  }
  nlohmann::json routerGuest() { return sim.routerState().groups["wifi_schedule"]["guest"]; }

  // The forms of the writes, in order.
  std::vector<nlohmann::json> writes() const {
    std::vector<nlohmann::json> out;
    for (const auto& e : sim.log(kGuestBase)) {
      if (e.form.value("action", "") == "set") out.push_back(e.form);
    }
    return out;
  }

  std::shared_ptr<VELKGuestModeViewController> open() {
    auto screen = push(std::make_shared<VELKGuestModeViewController>());
    pass(2);
    return screen;
  }

  void tapRing(VELKGuestModeViewController& screen) { ASSERT_TRUE(driver.tap(screen.countDownView)); }

  std::vector<std::string> bubbleNames(VELKGuestModeViewController& screen) {
    std::vector<std::string> names;
    if (!screen.netView) return names;
    for (const auto& b : screen.netView->indicators()) names.push_back(b->vistorNameLabel()->text());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(GuestScreenTest, OpeningRenamesTheNetworkCountsTwoMinutesAndClosesItAgain) {
  manageLocally();
  guestNetwork({});
  auto screen = open();
  ASSERT_FALSE(screen->startGuestMode);
  ASSERT_TRUE(writes().empty());

  tapRing(*screen);
  pass(2);
  ASSERT_EQ(writes().size(), 1u);
  auto form = writes().back();
  EXPECT_EQ(form["ssid"], "Home-朋友专享");
  EXPECT_EQ(form["enable"], "1");
  EXPECT_EQ(form["broadcast_ssid"], "1");
  EXPECT_EQ(form["auth"], "1");
  EXPECT_EQ(form["host_isolation"], "1");
  const std::string key = form["wpa_key"];
  EXPECT_GT(key.size(), 32u);
  EXPECT_EQ(key.find("guest1234"), std::string::npos);
  // The router took the key out of its cipher.
  EXPECT_EQ(routerGuest()["wpa_key"], "guest1234");
  EXPECT_EQ(routerGuest()["broadcast_ssid"], 1);

  ASSERT_TRUE(screen->startGuestMode);
  EXPECT_EQ(screen->countDownView->counter(), 120);
  EXPECT_TRUE(screen->guestpswAttached->text().find("guest1234") != std::string::npos);

  // Two guests join and show with the names the identification gives them.
  routerAdvance(20);
  pass(12);
  EXPECT_EQ(bubbleNames(*screen), (std::vector<std::string>{"Galaxy S21", "iPad Air"}));
  EXPECT_NE(screen->countDownView->deviceNumberLabel()->text().find("2"), std::string::npos);
  // Two more: one the router gives no name and the identification does not
  // know, one known by its maker only. Each is named as the device list
  // names the host; no bubble goes without a name.
  routerAdvance(30);
  pass(12);
  EXPECT_EQ(bubbleNames(*screen), (std::vector<std::string>{"Galaxy S21", "iPad Air", "家里的手机", "小米"}));

  // The count runs out: the closing write keeps the new name and enable 1.
  pass(120);
  EXPECT_FALSE(screen->startGuestMode);
  ASSERT_EQ(writes().size(), 2u);
  form = writes().back();
  EXPECT_EQ(form["broadcast_ssid"], "0");
  EXPECT_EQ(form["enable"], "1");
  EXPECT_EQ(form["ssid"], "Home-朋友专享");
  EXPECT_EQ(routerGuest()["broadcast_ssid"], 0);
  EXPECT_FALSE(screen->netView);
}

TEST_F(GuestScreenTest, ATapOnTheOpenRingWhileAWriteRunsIsSentAfterIt) {
  manageLocally("HALO8_G7R-V1.0.8.131");
  guestNetwork({});
  auto screen = open();
  tapRing(*screen);
  pass(2);
  ASSERT_TRUE(screen->startGuestMode);
  ASSERT_FALSE(screen->countDownView->autoSwitchButton()->isHidden());

  // The check box rewrites the network open; the ring is tapped before that
  // ends (the router takes a second over it, however quick the machine).
  sim.addFault(velk::sim::Fault::delay(kGuestBase, 1, 1));
  screen->countDownView->upInside();
  ASSERT_TRUE(screen->isLoading);
  tapRing(*screen);
  EXPECT_FALSE(screen->startGuestMode);
  EXPECT_TRUE(screen->pendingClose());

  pass(3);
  const auto all = writes();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1]["auto_close_enable"], "1");
  EXPECT_EQ(all[1]["broadcast_ssid"], "1");
  EXPECT_EQ(all[2]["broadcast_ssid"], "0");
  EXPECT_EQ(routerGuest()["broadcast_ssid"], 0);
  EXPECT_FALSE(screen->isLoading);
  EXPECT_FALSE(screen->startGuestMode);
}

TEST_F(GuestScreenTest, LeavingTheScreenOrTheAppClosesAnOpenNetwork) {
  manageLocally();
  guestNetwork({});
  auto screen = open();
  tapRing(*screen);
  pass(2);
  ASSERT_TRUE(screen->startGuestMode);
  driver.enterBackground();
  pass(2);
  EXPECT_EQ(routerGuest()["broadcast_ssid"], 0);
  driver.enterForeground();
  pass(1);

  tapRing(*screen);
  pass(2);
  ASSERT_EQ(routerGuest()["broadcast_ssid"], 1);
  // Back while a check-box write still runs: the close follows it.
  screen->countDownView->upInside();
  screen->leftNavItemPressed();
  screen.reset();
  pass(3);
  EXPECT_EQ(routerGuest()["broadcast_ssid"], 0);
  EXPECT_EQ(writes().back()["broadcast_ssid"], "0");
}

TEST_F(GuestScreenTest, AnOpenNetworkWithoutAKeyShowsOpenWithNoPasswordLine) {
  manageLocally();
  guestNetwork({{"broadcast_ssid", 1}, {"auth", 0}, {"wpa_key", ""}});
  auto screen = open();
  EXPECT_TRUE(screen->startGuestMode);
  EXPECT_TRUE(writes().empty());
  EXPECT_TRUE(screen->guestpsw->isHidden());
  EXPECT_EQ(screen->countDownView->counter(), 120);
}

TEST_F(GuestScreenTest, AFailedReadShowsTheCommonReactionAndLeavesTheRingUsable) {
  manageLocally();
  guestNetwork({});
  failOnce(kGuestBase, sim::FaultKind::Http500);
  auto screen = push(std::make_shared<VELKGuestModeViewController>());
  pass(0.5);
  EXPECT_FALSE(screen->startGuestMode);
  EXPECT_FALSE(screen->isLoading);
  EXPECT_FALSE(toastOn(*screen).empty());
  tapRing(*screen);
  pass(2);
  EXPECT_TRUE(screen->startGuestMode);
}

}  // namespace
}  // namespace velk::wifi_test
