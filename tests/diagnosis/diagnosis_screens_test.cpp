// The network tools against the simulated router: the diagnosis finds what
// the router's world holds, repairs it so that the next run comes out clean,
// and the broadband test ends on its result page.
#include <gtest/gtest.h>

#include "diagnosis/diagnosis_screens.h"
#include "wizard/wizard_screens.h"
#include "settings/settings_fixture.h"
#include "support/pictures/contrast.h"
#include "sim/diagnosis_world.h"
#include "sim/live_world.h"
#include "sim/web_pages.h"
#include "sim/wifi_air.h"

namespace {

using Screen = VELKNetworkDiagnoseViewController;

// Fixture for tests that drive the real screens against the simulated router. Most set the
// router's state, open a management session, push a screen and wait for it to come to rest, then
// compare the rows shown with the requests the router logged.
class DiagnosisTest : public velk::settings_test::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    velk::diagnosis::registerDiagnosisScreens();
  }
  // True in any resting mode, the report as well as the finished state, so a test must still check
  // which of them was reached.
  bool done(const Screen& s) { return s.currentMode != Screen::kDiagnosing && s.currentMode != Screen::kRepairing; }
  // The channel sent in the latest set request, or an empty text when none was sent, so that a
  // repair that never happened fails the comparison instead of reading an empty log.
  std::string lastChannelSet() const {
    auto log = requests("/webOrb/setchannel.cgi");
    return log.empty() ? "" : log.back().form.value("chn", "");
  }
};

TEST_F(DiagnosisTest, WrongDnsAndLowPowerAreFoundRepairedAndCleanNextTime) {
  sim.updateRouter([](velk::sim::RouterState& r) {
    // Without neighbours the channel row stays good, which leaves exactly the two faults set
    // below.
    velk::sim::setNeighbours(r, {});
    velk::sim::diagnosis::breakDns(r);
    velk::sim::diagnosis::setRadioPower(r, 2);
  });
  manageLocally();
  auto s = push<Screen>();
  ASSERT_TRUE(waitFor([&] { return done(*s); }, 120));
  EXPECT_EQ(s->currentMode, Screen::kReport);
  EXPECT_EQ(s->rows.net->stateString, "正常");
  EXPECT_EQ(s->rows.dns->stateString, "存在故障");
  EXPECT_EQ(s->rows.power->stateString, "较弱");
  EXPECT_EQ(s->rows.quality->stateString, "无干扰");
  EXPECT_EQ(s->wrongItems.size(), 2u);
  // The steps ran in their order.
  const auto order = {"/app/igd_wisp/webs/wireless_sta_mode.cgi", "/router/detect_net.cgi", "/router/dns_check.cgi",
                      "/webOrb/getradiopower.cgi", "/app/igd_wisp/webs/wireless_sta_scan_show.cgi"};
  // Each path's first request must have a higher sequence number than the one before, so repeated
  // requests do not disturb the check. The log must be known to be non-empty before front() is
  // read.
  std::uint64_t last = 0;
  for (const char* path : order) {
    auto log = requests(path);
    ASSERT_FALSE(log.empty()) << path;
    EXPECT_GT(log.front().seq, last) << path;
    last = log.front().seq;
  }

  ASSERT_TRUE(driver.tap(s->operationBtn));
  // The report also counts as done, so this wait depends on the tap having already taken the
  // screen out of kReport.
  ASSERT_TRUE(waitFor([&] { return done(*s); }, 120));
  EXPECT_EQ(s->currentMode, Screen::kFinished);
  const auto rewrite = requests("/router/wan_config_set.cgi");
  ASSERT_EQ(rewrite.size(), 1u);
  EXPECT_EQ(rewrite[0].form.value("dns1", ""), velk::diagnosis::repairDns1());
  EXPECT_EQ(rewrite[0].form.value("dns2", ""), velk::diagnosis::repairDns2());
  EXPECT_EQ(rewrite[0].form.value("connect_type", ""), "DHCP");
  // at(0) throws when no power request was logged, which fails the test instead of reading past
  // the end.
  EXPECT_EQ(requests("/webOrb/updateradiopower.cgi").at(0).form.value("power", ""), "100");
  EXPECT_EQ(s->rows.dns->stateString, "正常");
  // A repaired power row has a text of its own, unlike the DNS row, which returns to the ordinary
  // good text.
  EXPECT_EQ(s->rows.power->stateString, "信号已增强");

  // A second run finds nothing.
  driver.tap(s->operationBtn);
  driver.settle();
  // A new screen starts with empty lists, so its result comes from the router's repaired state and
  // not from rows left by the first run.
  auto again = push<Screen>();
  ASSERT_TRUE(waitFor([&] { return done(*again); }, 120));
  EXPECT_EQ(again->currentMode, Screen::kFinished);
  EXPECT_TRUE(again->wrongItems.empty());
  // All four rows, link, DNS, power and channel, are good now.
  EXPECT_EQ(again->goodItems.size(), 4u);
}

TEST_F(DiagnosisTest, ThroughTheCloudAWrongDnsIsNotClaimedRepaired) {
  sim.updateRouter([](velk::sim::RouterState& r) {
    velk::sim::setNeighbours(r, {});
    velk::sim::diagnosis::breakDns(r);
  });
  manageRemotely();
  auto s = push<Screen>();
  ASSERT_TRUE(waitFor([&] { return done(*s); }, 120));
  ASSERT_EQ(s->currentMode, Screen::kReport);
  ASSERT_EQ(s->rows.dns->stateString, "存在故障");
  ASSERT_TRUE(driver.tap(s->operationBtn));
  ASSERT_TRUE(waitFor([&] { return done(*s); }, 120));
  EXPECT_EQ(s->rows.dns->stateString, "失败") << "the WAN settings cannot be rewritten through the cloud";
  // The failure is reported without sending the rewrite at all.
  EXPECT_TRUE(requests("/router/wan_config_set.cgi").empty());
}

TEST_F(DiagnosisTest, ACrowdedChannelMovesToTheBestOne) {
  // One neighbour at -40 dBm weighs 60 on channel 6, enough to mark the channel in use as
  // interfered.
  sim.updateRouter([](velk::sim::RouterState& r) { velk::sim::setNeighbours(r, {{6, -40, "Next-Door"}}); });
  manageLocally();
  auto s = push<Screen>();
  ASSERT_TRUE(waitFor([&] { return done(*s); }, 120));
  ASSERT_EQ(s->currentMode, Screen::kReport);
  EXPECT_EQ(s->rows.quality->stateString, "有干扰");
  // The choice is copied before the repair, so the channel sent later is compared with the one the
  // report was based on.
  const int best = s->channels.bestChannel;
  EXPECT_NE(best, 0);
  EXPECT_FALSE(velk::diagnosis::isChannelInterfered(s->channels, best));
  ASSERT_TRUE(driver.tap(s->operationBtn));
  ASSERT_TRUE(waitFor([&] { return done(*s); }, 120));
  EXPECT_EQ(lastChannelSet(), std::to_string(best));
  EXPECT_EQ(s->currentMode, Screen::kFinished);
  // After a repair the row reads "正常"; a channel that was fine from the start reads "无干扰".
  EXPECT_EQ(s->rows.quality->stateString, "正常");
}

TEST_F(DiagnosisTest, WanDownShowsTheWanRowAndTheHotlines) {
  manageLocally();
  // The link fails after the session is open, so the diagnosis itself is what meets the fault.
  sim.updateRouter([](velk::sim::RouterState& r) {
    std::string error;
    velk::sim::live::setFault(r, "wan_down", 0, &error);
    velk::sim::live::advance(r, 0);
  });
  auto s = push<Screen>();
  ASSERT_TRUE(waitFor([&] { return done(*s); }, 120));
  // The run goes straight to the finished state despite a wrong item, because a dead WAN link is
  // not offered for repair; the button therefore just acknowledges.
  EXPECT_EQ(s->currentMode, Screen::kFinished);
  ASSERT_EQ(s->wrongItems.size(), 1u);
  EXPECT_EQ(s->wrongItems[0], s->rows.net);
  EXPECT_EQ(s->rows.dns->stateString, "等待");
  EXPECT_TRUE(requests("/router/dns_check.cgi").empty()) << "the run ends after the WAN row";
  // Row 0 is the WAN row and row 1 the help cell with the hotlines.
  ASSERT_EQ(s->diagnoseReportTableView->numberOfRows(0), 2);
  auto help = std::dynamic_pointer_cast<VELKNetWrongSolveCell>(s->diagnoseReportTableView->cellForRow({0, 1}));
  ASSERT_TRUE(help);
  EXPECT_EQ(s->operationBtn->currentTitle(), "我知道了");
  help->dial(7);
  EXPECT_EQ(VELKNetWrongSolveCell::lastDialled(), "tel://010-84603993");
  // The content height is read after a forced layout, as the cell has not necessarily been laid
  // out yet.
  help->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(help->contentHeight(), 1020);
}

TEST_F(DiagnosisTest, LeavingStopsTheRun) {
  manageLocally();
  auto s = push<Screen>();
  // The screen is left in the middle of the run, once the link check has been asked for. The power
  // request checked below comes two steps later, so a step already under way at the tap does not
  // upset the result.
  ASSERT_TRUE(waitFor([&] { return !requests("/router/detect_net.cgi").empty(); }, 60));
  driver.tap(s->operationBtn);  // "取消诊断"
  driver.settle();
  pass(30);
  EXPECT_TRUE(requests("/webOrb/getradiopower.cgi").empty()) << "no step starts once the screen is left";
}

TEST_F(DiagnosisTest, BroadbandTestEndsOnItsResultPage) {
  // 100 Mbit/s is 12207 KB/s, and 12207 * 8 / 1024 = 95.4, which is why the page names 95~96M and
  // not 100M.
  velk::sim::web::setLineMbit(100);
  manageLocally();
  auto s = push<VELKNewSpeedViewController>();
  ASSERT_TRUE(waitFor([&] { return !s->loading(); }, 30));
  s->testSpeed();
  ASSERT_TRUE(waitFor([&] { return s->currentMode != VELKNewSpeedViewController::kTesting; }, 60));
  // The line rate is set through a free function and not through the fixture's simulator, so it is
  // put back before the checks below, which can leave the test early.
  velk::sim::web::setLineMbit(0);
  ASSERT_EQ(s->currentMode, VELKNewSpeedViewController::kResult);
  // The result holds ten samples whatever number was measured, and the chart draws one point for
  // each.
  EXPECT_EQ(s->speedDataArr.size(), 10u);
  ASSERT_TRUE(s->chartView);
  EXPECT_EQ(s->chartView->points().size(), 10u);
  EXPECT_TRUE(driver.findFirst(velk::ui::ViewQuery::withText("您家的网络相当于95~96M带宽")) != nullptr);
  EXPECT_FALSE(requests("/webOrb/speed_stop.cgi").empty());
}

TEST_F(DiagnosisTest, BroadbandRepliesWithoutFiguresCountAsFailedPollsAndEndTheTest) {
  manageLocally();
  auto s = push<VELKNewSpeedViewController>();
  ASSERT_TRUE(waitFor([&] { return !s->loading(); }, 30));
  // The replies arrive but lack the expected shape. They have to count as failures, or the screen
  // would go on polling without end.
  auto odd = velk::sim::Fault::at(velk::sim::FaultKind::WrongShape, "/webOrb/speed_get.cgi");
  sim.addFault(odd);
  s->testSpeed();
  ASSERT_TRUE(waitFor([&] { return s->currentMode != VELKNewSpeedViewController::kTesting; }, 60))
      << "the test ends instead of waiting for ever";
  sim.clearFaults();
  EXPECT_NE(s->currentMode, VELKNewSpeedViewController::kResult) << "no result from replies without figures";
  EXPECT_GE(requests("/webOrb/speed_get.cgi").size(), 11u) << "eleven failed polls end it";
  EXPECT_TRUE(s->speedDataArr.empty());
  EXPECT_NE(toastOn(*s).find("测速失败"), std::string::npos);
}

}  // namespace

namespace {

// Keeps what the measurement tells its delegate, call by call, so that the number and order of
// reports can be checked afterwards. The finished flag stays set once any report has carried it.
class Recorder : public SpeedCalcDelegate {
 public:
  void speedCalcConnectionError() override { ++connectionErrors; }
  void speedCalcDidFailWithError(const std::optional<SpeedCalcError>& e) override { failures.push_back(e); }
  void networkSpeed(const std::vector<double>& s, bool f) override {
    reports.push_back(s);
    finished = finished || f;
  }
  int connectionErrors = 0;
  std::vector<std::optional<SpeedCalcError>> failures;
  std::vector<std::vector<double>> reports;
  bool finished = false;
};

TEST_F(DiagnosisTest, PhoneMeasurementCountsTheLoopbackDownload) {
  velk::sim::web::setLineMbit(40);  // 5 MB/s
  auto wrap = std::make_shared<URLSpeedCalcWrap>();
  auto recorder = std::make_shared<Recorder>();
  wrap->setDelegate(recorder);
  // Four counted ticks follow two that are not told, which makes the six reports expected below.
  wrap->setTickCount(4);
  wrap->setTickTimeInterval(0.2);
  wrap->calcSpeedOfURLs({sim.identificationBase() + "/speedtest/104857600.bin"});
  ASSERT_TRUE(waitFor([&] { return recorder->finished; }, 30));
  velk::sim::web::setLineMbit(0);
  ASSERT_EQ(recorder->reports.size(), 6u);
  EXPECT_TRUE(recorder->reports[0].empty()) << "the first two samples are not told";
  EXPECT_TRUE(recorder->reports[1].empty());
  ASSERT_EQ(recorder->reports.back().size(), 4u);
  double sum = 0;
  for (double v : recorder->reports.back()) sum += v;
  // 5,000,000 / 1024 is about 4883 KB/s. The wide margin of 30%, roughly 3418 to 6348, allows for
  // uneven short ticks.
  EXPECT_NEAR(sum / 4, 5e6 / 1024, 5e6 / 1024 * 0.3) << "about the line's rate in KB/s";
  EXPECT_FALSE(wrap->running());

  // A host that refuses: the error is told on every tick until the owner cancels.
  auto refused = std::make_shared<Recorder>();
  // A fresh recorder takes over, so the failures counted are those of the second run alone.
  wrap->setDelegate(refused);
  wrap->calcSpeedOfURLs({"http://127.0.0.1:1/file"});
  // Two failures are awaited to show that the first one does not end the run; that is why cancel()
  // is needed at the end.
  ASSERT_TRUE(waitFor([&] { return refused->failures.size() >= 2; }, 30));
  ASSERT_TRUE(refused->failures[0].has_value());
  EXPECT_EQ(refused->failures[0]->code, -1004);
  wrap->cancel();
}

}  // namespace

namespace {

TEST(InterfaceCounters, WrapAroundAndLinkKinds) {
  // A counter that passed 2^32 between two snapshots adds its true increase.
  const nlohmann::json older = {{"WiFiSent", 4294967000u}, {"WiFiReceived", 10}, {"WWANSent", 0}, {"WWANReceived", 0}};
  const nlohmann::json newer = {{"WiFiSent", 200}, {"WiFiReceived", 20}, {"WWANSent", 5}, {"WWANReceived", 0}};
  EXPECT_EQ(InterfaceStats::bytesBetweenSnapshot(older, newer), 496u + 10u + 5u);
  // Only "en" and "pdp_ip" links count, each to its own pair.
  IFUtil::setLinksOverride(std::vector<IFUtil::LinkCounter>{{"en0", 1, 2}, {"en1", 10, 20}, {"pdp_ip0", 100, 200}, {"lo0", 7, 7}});
  std::uint32_t ws = 0, wr = 0, cs = 0, cr = 0;
  IFUtil::sharedObject()->getWiFiSent(ws, wr, cs, cr);
  // The override is static and would reach later tests, so it goes as soon as the counters are
  // read.
  IFUtil::setLinksOverride(std::nullopt);
  EXPECT_EQ(ws, 11u);
  EXPECT_EQ(wr, 22u);
  EXPECT_EQ(cs, 100u);
  EXPECT_EQ(cr, 200u);
  // Two entries go and the largest stays, despite the name. A list too short for that gives an
  // empty one.
  EXPECT_EQ(URLSpeedCalcWrap::removeMaxSpeedFromArray({1, 2, 3}), std::vector<double>{3});
  EXPECT_TRUE(URLSpeedCalcWrap::removeMaxSpeedFromArray({1}).empty());
}

}  // namespace

namespace {

// Every screen of the network tools in its main states keeps its texts readable.
TEST_F(DiagnosisTest, TextsStayReadable) {
  sim.updateRouter([](velk::sim::RouterState& r) {
    // No neighbours and a broken DNS give a report with both good and faulty rows, so the texts of
    // both kinds are examined.
    velk::sim::setNeighbours(r, {});
    velk::sim::diagnosis::breakDns(r);
  });
  manageLocally();
  auto menu = push<VELKNetDiagnoseMainViewController>();
  EXPECT_TRUE(velk::test::readableTexts(*menu->view()));
  auto s = push<Screen>();
  // Checked right after the push without waiting, while the run is still under way.
  EXPECT_TRUE(velk::test::readableTexts(*s->view())) << "while diagnosing";
  ASSERT_TRUE(waitFor([&] { return done(*s); }, 120));
  pass(1);
  EXPECT_TRUE(velk::test::readableTexts(*s->view())) << "the report";
  velk::sim::web::setLineMbit(100);
  auto speed = push<VELKNewSpeedViewController>();
  ASSERT_TRUE(waitFor([&] { return !speed->loading(); }, 30));
  pass(2);
  EXPECT_TRUE(velk::test::readableTexts(*speed->view())) << "ready";
  speed->testSpeed();
  ASSERT_TRUE(waitFor([&] { return speed->currentMode == VELKNewSpeedViewController::kResult; }, 60));
  velk::sim::web::setLineMbit(0);
  pass(2);
  EXPECT_TRUE(velk::test::readableTexts(*speed->view())) << "the result";
  auto phone = push<VELKSpeedViewController>();
  EXPECT_TRUE(velk::test::readableTexts(*phone->view()));
  auto help = push<VELKRouterInitHowToDoViewController>();
  EXPECT_TRUE(velk::test::readableTexts(*help->view()));
}

}  // namespace
