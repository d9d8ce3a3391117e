// The firmware checker: "check" then "dump", one check at a time, the last
// record kept, and which records offer an update.
#include <gtest/gtest.h>

#include "session/rom_new_updater.h"
#include "session/session_fixture.h"

namespace velk::session_test {
namespace {

// The updater is one shared instance that outlives a test, so the fixture resets it on both sides
// of each one, and no kept record or running check carries over. The first test takes that
// instance through a full check and then a refused one, comparing call-back counts, the kept
// record and the requests the simulated router logged. The second hands made-up records straight
// to the static offersUpdate.
class RomUpdaterTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    VELKROMNewUpdater::shareInstance().resetForTesting();
  }
  void TearDown() override {
    VELKROMNewUpdater::shareInstance().resetForTesting();
    SessionTest::TearDown();
  }
};

TEST_F(RomUpdaterTest, ChecksThenReadsAndKeepsTheRecordOneCheckAtATime) {
  loginLocally();
  auto& updater = VELKROMNewUpdater::shareInstance();
  sim.clearLog();
  int successes = 0, failures = 0, seconds = 0;
  std::shared_ptr<VELKROMUpdateInfo> got;
  ASSERT_TRUE(updater.checkUpdate([&](const std::shared_ptr<VELKROMUpdateInfo>& i) { got = i, ++successes; },
                                  [&](const VELKErrorRef&) { ++failures; }));
  // A second call while the first runs sends nothing and calls nothing.
  EXPECT_FALSE(updater.checkUpdate([&](const auto&) { ++seconds; }, [&](const VELKErrorRef&) { ++seconds; }));
  // isChecking covers both requests of a check, so once it drops the counters are final.
  ASSERT_TRUE(waitFor([&] { return !updater.isChecking(); }));
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(seconds, 0);
  ASSERT_TRUE(got);
  // This compares pointers: the updater keeps the very object it handed to the success call-back.
  EXPECT_EQ(updater.nextRomInfo(), got);
  EXPECT_EQ(got->version_new, "1.0.17.32508");
  EXPECT_TRUE(VELKROMNewUpdater::offersUpdate(got));
  const auto sent = requests("/router/version_check.cgi");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].form.value("op", ""), "check");
  EXPECT_EQ(sent[1].form.value("op", ""), "dump");

  // A refused "check": the failure call-back once, no "dump", the record kept.
  auto refused = velk::sim::Fault::at(velk::sim::FaultKind::ErrorCode, "/router/version_check.cgi")
      .withCode(7).hits(1);
  sim.addFault(refused);
  sim.clearLog();
  ASSERT_TRUE(updater.checkUpdate([&](const auto&) { ++successes; }, [&](const VELKErrorRef&) { ++failures; }));
  ASSERT_TRUE(waitFor([&] { return !updater.isChecking(); }));
  // The counters run on from the first check: failures goes from 0 to 1 while successes stays at
  // 1.
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(requests("/router/version_check.cgi").size(), 1u);
  EXPECT_EQ(updater.nextRomInfo(), got);
}

TEST_F(RomUpdaterTest, WhichRecordsOfferAnUpdate) {
  struct Case {
    std::int64_t step, status;
    const char* versionNew;
    bool offers;
  };
  // Step 2, status 20 or status 21 is enough on its own when the version reads "V2.4.0". The last
  // two cases have both step 2 and status 20 and still offer nothing, so the version text can
  // overrule them.
  const Case cases[] = {
      {2, 0, "V2.4.0", true}, {0, 20, "V2.4.0", true}, {0, 21, "V2.4.0", true},
      {0, 0, "V2.4.0", false}, {2, 20, "V", false},    {2, 20, "", false},
  };
  for (const auto& c : cases) {
    auto info = std::make_shared<VELKROMUpdateInfo>();
    info->step = c.step;
    info->status = c.status;
    info->version_new = c.versionNew;
    EXPECT_EQ(VELKROMNewUpdater::offersUpdate(info), c.offers) << c.step << " " << c.status << " " << c.versionNew;
  }
  EXPECT_FALSE(VELKROMNewUpdater::offersUpdate(nullptr));
}

}  // namespace
}  // namespace velk::session_test
