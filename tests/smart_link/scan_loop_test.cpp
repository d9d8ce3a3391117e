// The scan loop's timing on the virtual clock, and the local extender list.
#include <gtest/gtest.h>

#include "core/app_config.h"
#include "platform/netif.h"
#include "platform/settings.h"
#include "session/smart_link_hooks.h"
#include "smart_link/bn_udp_manager.h"
#include "support/loop_fixture.h"

namespace {

namespace config = velk::config;

class ScanLoopTest : public velk::test::VirtualClockTest {
 protected:
  void SetUp() override {
    // The base fixture goes up first and comes down last, so the overrides live inside its
    // lifetime.
    VirtualClockTest::SetUp();
    config::setOverride(config::kSmartLinkScanPort, "0");
    config::setOverride(config::kSmartLinkDeviceScanPort, "9");
  }
  void TearDown() override {
    // This also drops the overrides set inside the test bodies, which do not undo them; a leftover
    // host or key would reach the next test.
    config::clearOverrides();
    VirtualClockTest::TearDown();
  }
};

TEST_F(ScanLoopTest, RequestsLeaveAtOnceThenEveryIntervalWithRisingIds) {
  config::setOverride(config::kSmartLinkBroadcastHost, "127.0.0.1");
  auto udp = BNUDPManager::makeForTesting();
  udp->startScanLoopWithTimIntelval(5);
  EXPECT_EQ(udp->scanID(), 1) << "the first request leaves at once";
  // Requests fall due at 5 s and 10 s, taking the id from 1 to 3. The extra half second keeps the
  // check off the edge of a tick.
  loop().advance(10.5);
  EXPECT_EQ(udp->scanID(), 3);
  udp->stopScanLoop();
  EXPECT_FALSE(udp->isScanSocketReady());
  // Two whole intervals pass here, so a timer that outlived the stop would raise the id to 5.
  loop().advance(10);
  EXPECT_EQ(udp->scanID(), 3);
  udp->startScanLoopWithTimIntelval(5);
  EXPECT_EQ(udp->scanID(), 4) << "ids run on across loops";
  udp->stopScanLoop();
}

// While every send fails, at most one resend waits: the failures of the
// timer's own requests do not start more chains, and the stop ends it.
TEST_F(ScanLoopTest, FailedSendsKeepOneResendAndTheStopEndsIt) {
  // A name with spaces does not resolve, so no request can leave.
  config::setOverride(config::kSmartLinkBroadcastHost, "no such host");
  auto udp = BNUDPManager::makeForTesting();
  udp->startScanLoopWithTimIntelval(5);
  loop().advance(60);
  EXPECT_TRUE(udp->resendPending());
  // 13 requests of the timer and one resend every 2 s at most.
  EXPECT_LE(udp->scanID(), 13 + 31);
  // The lower bound shows that the resend chain keeps going. Over 60 s the timer accounts for 13
  // ids (0, 5, ... 60), so at least 20 more must come from resends.
  EXPECT_GE(udp->scanID(), 13 + 20);
  udp->stopScanLoop();
  EXPECT_FALSE(udp->resendPending());
  const auto id = udp->scanID();
  // Long enough for six timer requests and several resends, so either one surviving the stop would
  // move the id.
  loop().advance(30);
  EXPECT_EQ(udp->scanID(), id);
}

// The phone's own interface and the cipher's key come from the configuration.
TEST_F(ScanLoopTest, InterfaceAndKeyFollowTheConfiguration) {
  velk::netif::setAddressesOverride(std::vector<velk::netif::Address>{
      {"wlan7", velk::netif::Family::IPv4, "192.168.1.77"}, {"lo", velk::netif::Family::IPv4, "127.0.0.1"}});
  config::setOverride(config::kSmartLinkInterface, "wlan7");
  config::setOverride(config::kSmartLinkTeaKey, "00112233445566778899aabbccddeeff");
  auto udp = BNUDPManager::makeForTesting();
  // The override goes away once the manager exists, yet the address below is still expected: it is
  // taken when the manager is made, not looked up at each call.
  velk::netif::setAddressesOverride(std::nullopt);
  EXPECT_EQ(udp->localAddress(), "192.168.1.77");
  // The 32 hex digits are read as four 32-bit words, most significant digit first.
  EXPECT_EQ(udp->currentKey(), (BNTeaKey{0x00112233u, 0x44556677u, 0x8899aabbu, 0xccddeeffu}));
  udp->receiveScanDatagram(R"({"mac":"C8:EE:A6:00:00:01"})", "192.168.1.77");
  EXPECT_TRUE(udp->scanedDevice().empty()) << "the phone's own address is never a device";
  // The same datagram as before with only the sender changed, which shows that the address, not
  // the MAC, caused the first one to be dropped.
  udp->receiveScanDatagram(R"({"mac":"C8:EE:A6:00:00:01"})", "192.168.1.78");
  EXPECT_EQ(udp->scanedDevice().size(), 1u);

  // Set on a manager that already exists: unlike the address, the key follows later changes of the
  // configuration.
  config::setOverride(config::kSmartLinkTeaKey, "not hex");
  EXPECT_EQ(udp->currentKey(), *BNGlobalAddtions::teaKeyWithHex("5b1e9c47a02d6f83c4e7190b2a6d8f35"))
      << "a key that does not read falls back to the built-in default";
}

class LocalListTest : public ::testing::Test {
 protected:
  // The list is shared by the whole process and kept in the settings, so it is emptied on both
  // sides of each test.
  void SetUp() override { VELKLocalRepeterDataManager::shareManager().removeAll(); }
  void TearDown() override { VELKLocalRepeterDataManager::shareManager().removeAll(); }
};

TEST_F(LocalListTest, EntriesMergeByMacAndSurviveARestart) {
  auto& list = VELKLocalRepeterDataManager::shareManager();
  list.addLocalFoundRepeter({"C8:EE:A6:05:0A:01", "First", "192.168.1.20"});
  // Lower case, dashes and dropped leading zeros all name the same MAC.
  const char* same[] = {"c8:ee:a6:05:0a:01", "C8-EE-A6-05-0A-01", "C8:EE:A6:5:A:1"};
  for (const char* mac : same) {
    list.addLocalFoundRepeter({mac, std::string("as ") + mac, "192.168.1.21"});
    ASSERT_EQ(list.foundRepeters().size(), 1u) << mac;
    // The MAC is stored as it was given, so spellings have to be levelled when compared, not when
    // saved.
    EXPECT_EQ(list.foundRepeters()[0].mac, mac) << "the newer record replaces the stored one";
  }
  list.addLocalFoundRepeter({"C8:EE:A6:05:0A:02", "Second", ""});
  list.updateFoundRepeterInfoWithNewInfo({"C8:EE:A6:05:0A:03", "Nobody", ""});
  EXPECT_EQ(list.foundRepeters().size(), 2u) << "an update of an unknown MAC changes nothing";

  // A restart reads the settings file again.
  velk::SettingsStore::standard().reload();
  const auto again = list.foundRepeters();
  ASSERT_EQ(again.size(), 2u);
  // The last of the three merged records, still in first place: replacing an entry keeps its
  // position.
  EXPECT_EQ(again[0].ssid, "as C8:EE:A6:5:A:1");
  EXPECT_EQ(again[1].ssid, "Second");
  EXPECT_TRUE(list.isRepeterInLocalFoundRepeterListByMac("c8-ee-a6-05-0a-02"));
  // Five groups are not a whole MAC and must not match as a prefix.
  EXPECT_FALSE(list.isRepeterInLocalFoundRepeterListByMac("C8:EE:A6:05:0A"));
  list.removeLocalFoundRepeterByMac("c8:ee:a6:5:a:2");
  EXPECT_FALSE(list.localRepeaterInfoWithMAC("C8:EE:A6:05:0A:02"));
}

}  // namespace
