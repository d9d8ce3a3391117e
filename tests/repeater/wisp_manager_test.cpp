// The wireless-uplink manager: the list it builds from a scan (signal levels,
// security, the five name groups in their order, the saved network merged
// out of the list), the scan throttle, and its round trips with the simulated
// router: the mode read with the password opened, a join with the right and
// with a wrong password, forgetting, and the status timer.
#include <gtest/gtest.h>

#include "api/api_fixture.h"
#include "repeater/wisp_manager.h"

namespace velk::test {
namespace {

// Fills one scan entry the way the reply carries it, with every value as text. An omitted or empty
// bssid becomes "B-" plus the name, so entries with different names also differ in address.
std::shared_ptr<VELKCGIWISPScanInfo> scanned(const std::string& ssid, const std::string& rssi = "",
                                             const std::string& auth = "0", const std::string& encrypt = "0",
                                             const std::string& bssid = "") {
  auto r = std::make_shared<VELKCGIWISPScanInfo>();
  r->ssid = ssid;
  r->rssi = rssi;
  r->auth = auth;
  r->encrypt = encrypt;
  r->bssid = bssid.empty() ? "B-" + ssid : bssid;
  return r;
}

// Keeps the manager's own order, so comparing the result checks the sorting as well as which
// networks are listed.
std::vector<std::string> names(const VELKWISPManager& m) {
  std::vector<std::string> out;
  for (const auto& e : m.arrWiFi) out.push_back(e->ssid);
  return out;
}

// Feeds scan entries straight into the manager, with no router involved. The manager is one shared
// instance, so it is reset on both sides of each test to keep a record or list from leaking into
// the next.
class WISPManagerListTest : public VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    VELKWISPManager::shareInstance().resetForTesting();
  }
  void TearDown() override {
    VELKWISPManager::shareInstance().resetForTesting();
    VirtualClockTest::TearDown();
  }
  VELKWISPManager& m = VELKWISPManager::shareInstance();
};

TEST_F(WISPManagerListTest, OrdersTheGroupsOtherDigitsLettersChineseHidden) {
  // The input is shuffled on purpose. Numbers compare by value, so "9" comes before "10", which a
  // plain text comparison would reverse. An empty name is listed as "隐藏网络" and flagged hidden; a
  // network whose real name merely starts with those words sorts after it without the flag.
  m.scanDealWithData({scanned("b"), scanned("_x"), scanned("2a"), scanned("中国"), scanned("A"), scanned("10"),
                      scanned("9"), scanned("あ"), scanned(""), scanned("隐藏网络-lab")});
  EXPECT_EQ(names(m), (std::vector<std::string>{"_x", "あ", "2a", "9", "10", "A", "b", "中国", "隐藏网络", "隐藏网络-lab"}));
  EXPECT_TRUE(m.arrWiFi[8]->isHideNetwork);
  EXPECT_FALSE(m.arrWiFi[9]->isHideNetwork);
}

TEST_F(WISPManagerListTest, SignalSecurityAndIntegerValues) {
  struct Case {
    std::string rssi, auth, encrypt;
    std::uint64_t level, type;
    bool secure;
  };
  // The signal cases sit on the boundaries: 70 gives level 2, 69 and 50 give 1, 49 and an empty
  // value give 0. The security type is held between 0 and 10, so "12" becomes 10 and "-3" becomes
  // 0. Either a positive auth or a nonzero encrypt makes a network secure, hence type 0 with
  // encrypt "1" still counts.
  const Case cases[] = {{"70", "0", "0", 2, 0, false}, {"69", "0", "1", 1, 0, true}, {"50", "12", "0", 1, 10, true},
                        {"49", "-3", "0", 0, 0, false}, {"", "4", "0", 0, 4, true},  {" 80dBm", "x", "", 2, 0, false}};
  for (const auto& c : cases) {
    m.scanDealWithData({scanned("n", c.rssi, c.auth, c.encrypt)});
    ASSERT_EQ(m.arrWiFi.size(), 1u);
    EXPECT_EQ(m.arrWiFi[0]->powerLevel, c.level) << c.rssi;
    EXPECT_EQ(m.arrWiFi[0]->secureType, c.type) << c.auth;
    EXPECT_EQ(m.arrWiFi[0]->isSecure, c.secure) << c.auth << "/" << c.encrypt;
  }
  // Leading spaces are skipped, a sign is accepted and reading stops at the first other character;
  // text without leading digits gives 0.
  EXPECT_EQ(velk::wisp::integerValue("  -12ab"), -12);
  EXPECT_EQ(velk::wisp::integerValue("abc"), 0);
}

TEST_F(WISPManagerListTest, TheSavedNetworkLeavesTheListAndLendsItsFlags) {
  auto record = std::make_shared<VELKCGIWISPModeInfo>();
  record->ssid = "Home";
  record->bssid = "AA";
  record->auth = "7";
  m.currentWISPStatus = record;
  m.hasWISPRecord = true;
  // The record has to be in place before the scan is processed, because the scan is matched
  // against it.
  ASSERT_TRUE(m.getRecordWifiInfo());
  auto saved = scanned("Home", "75", "7", "3", "AA");
  saved->is5G = "1";
  saved->save = "1";
  // The entry equals the record in name and address, so it is dropped from the list while its
  // band, saved flag and signal go to currentWISPWiFi.
  m.scanDealWithData({saved, scanned("Other")});
  EXPECT_EQ(names(m), std::vector<std::string>{"Other"});
  EXPECT_TRUE(m.currentWISPWiFi->is5G);
  EXPECT_TRUE(m.currentWISPWiFi->isSaved);
  EXPECT_EQ(m.currentWISPWiFi->powerLevel, 2u);
  EXPECT_EQ(m.currentWISPWiFi->secureType, 7u);
  record->ssid = "";
  m.hasWISPRecord = false;
  EXPECT_FALSE(m.getRecordWifiInfo());
}

TEST_F(WISPManagerListTest, SwitchWritesWithoutARecordFailAtOnceAndTheTimerNeedsAnObserver) {
  int failed = 0;
  m.modeActionSetSwitchToOpen(false, nullptr, [&] { ++failed; });
  m.modeActionSetAutoToOpen(true, nullptr, [&] { ++failed; });
  // The count is checked without running the clock, so both failure blocks must have been called
  // before the setters returned.
  EXPECT_EQ(failed, 2);
  EXPECT_FALSE(m.isModing);
  EXPECT_FALSE(m.startWISPStatusCheck());
  auto observer = std::make_shared<int>(0);
  m.addWISPStatusObserver(observer, [](const std::optional<std::string>&) {});
  // Starting returns true only when it really starts the timer: it is refused without an observer,
  // and again while already running.
  EXPECT_TRUE(m.startWISPStatusCheck());
  EXPECT_FALSE(m.startWISPStatusCheck());
  m.stopWISPStatusCheck();
  EXPECT_FALSE(m.timerRunning());
}

class WISPManagerSimTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    VELKWISPManager::shareInstance().resetForTesting();
    loginLocally();
  }
  void TearDown() override {
    VELKWISPManager::shareInstance().resetForTesting();
    SimTest::TearDown();
  }
  // Turns the callback pair into a plain result. Both blocks set done so that a failure also ends
  // the wait, but only success sets ok.
  bool readMode() {
    bool ok = false, done = false;
    m.modeActionGet([&](const std::shared_ptr<VELKCGIWISPModeInfo>&) { ok = done = true; }, [&] { done = true; });
    EXPECT_TRUE(waitFor([&] { return done; }));
    return ok;
  }
  // The write's own outcome is ignored, since accepting the settings says nothing about the link.
  // The result comes from reading the mode repeatedly until the status leaves 3, the joining
  // state; only 1 then counts as connected.
  bool joinWith(const std::string& password) {
    bool done = false;
    m.modeActionSetAndEnable(true, "Upstream-Home", password, std::nullopt,
                             [&](const std::shared_ptr<VELKCGIWISPModeInfo>&) { done = true; }, [&] { done = true; });
    EXPECT_TRUE(waitFor([&] { return done; }));
    // The router takes a few seconds to join.
    return waitFor([&] { return readMode() && m.connectStatus != 3; }, 20) && m.connectStatus == 1;
  }
  VELKWISPManager& m = VELKWISPManager::shareInstance();
};

TEST_F(WISPManagerSimTest, ScansJoinsWithThePasswordAndForgets) {
  ASSERT_TRUE(readMode());
  EXPECT_TRUE(m.isSwitchOpen());
  EXPECT_FALSE(m.hasWISPRecord);
  EXPECT_TRUE(m.canScan());
  bool scannedOk = false;
  m.scanWithSuccessBlock([&](const auto&) { scannedOk = true; }, [] {});
  // The flag is up as soon as the call returns, before any reply has arrived.
  EXPECT_TRUE(m.isScaning);
  ASSERT_TRUE(waitFor([&] { return scannedOk; }));
  EXPECT_EQ(names(m), (std::vector<std::string>{"Cafe Guest", "Upstream-5G", "Upstream-Home"}));
  EXPECT_FALSE(m.canScan());  // within 10 s of the reply

  // The failed join comes first, so the later success also shows that a wrong password does not
  // block another attempt. The internet field reads "1" here and "0" once the link is up.
  EXPECT_FALSE(joinWith("wrongpass"));
  EXPECT_EQ(m.currentWISPStatus->internet, "1");
  ASSERT_TRUE(joinWith("upstream1"));
  EXPECT_TRUE(m.hasWISPRecord);
  // The password comes back sealed and is opened for the screens.
  EXPECT_EQ(m.currentWISPStatus->key, "upstream1");
  auto record = m.getRecordWifiInfo();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->internet, "0");
  EXPECT_EQ(record->bssid, "A0:11:22:33:44:01");
  // The router reaches the Internet through the upstream network.
  const auto line = sim.routerState().groups["wan_line"];
  EXPECT_EQ(line.value("internet", false), true);
  EXPECT_NE(line.value("reason", std::string()).find("Upstream-Home"), std::string::npos);

  bool forgotten = false;
  m.connectActionDel(record->ssid, record->bssid, [&] { forgotten = true; }, [] {});
  ASSERT_TRUE(waitFor([&] { return forgotten; }));
  // The status is read from the router again, so the final 0 reflects its state after the
  // deletion.
  ASSERT_TRUE(readMode());
  EXPECT_EQ(m.connectStatus, 0u);
}

}  // namespace
}  // namespace velk::test
