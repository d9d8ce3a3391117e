// The home screen against the simulated router and cloud: the start flow to a
// local login or to the signed-in account, the live header with its states,
// figures and chart, the feature grid, and pictures of the header's states.
#include <gtest/gtest.h>

#include "session/login_manager.h"
#include "session/rom_new_updater.h"

#include "api/network_status.h"
#include "home/home_fixture.h"
#include "platform/reachability.h"
#include "platform/wifi.h"

namespace velk::home_test {
namespace {

using ui::Rect;
using velk::uikit::PopupPresenter;

bool sawPath(const velk::sim::Simulator& sim, const std::string& path) { return !sim.log(path).empty(); }

// Start with no saved account, on the Wi-Fi of a set-up router (mode 0) whose
// password was saved for this BSSID: the screen logs in by itself.
class HomeLocalStartTest : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    joinRouterWifi();
    saveRouter(sim.routerState().bssid, sim.config().adminPassword);
  }
  void startAndLogIn() {
    showHome();
    ASSERT_TRUE(waitFor([&] { return VELKRouterManager::manager().currentRouter() != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return home->routerCurrentState() == VELKHomeViewController::kStateNormal; }));
  }
};

TEST_F(HomeLocalStartTest, SavedPasswordLogsInLocallyAndTheChartSlidesIntoTheNormalHeader) {
  // The router holds its answer to the login until the test has seen the
  // header's first state (showing the screen lets the loop run, which could
  // otherwise carry the login and the first status to their end).
  sim.addFault(velk::sim::Fault::delay("/router/web_login.cgi", 600, 1));
  showHome();
  EXPECT_EQ(home->routerCurrentState(), VELKHomeViewController::kStateUnknown);
  sim.clearFaults(velk::sim::FaultKind::Delay);
  ASSERT_TRUE(waitFor([&] { return VELKRouterManager::manager().currentRouter() != nullptr; }));
  auto router = VELKRouterManager::manager().currentRouter();
  EXPECT_TRUE(router->isLocalMode);
  EXPECT_TRUE(sawPath(sim, "/router/web_login.cgi"));
  EXPECT_FALSE(PopupPresenter::hasPopup(*home)) << "no password prompt with a saved password";
  ASSERT_TRUE(waitFor([&] { return home->routerCurrentState() == VELKHomeViewController::kStateNormal; }));
  ASSERT_TRUE(home->speedChartView());
  EXPECT_FALSE(home->errorStatusView());
  // The chart starts one width to the right and slides in within 0.6 s.
  const double w = home->baseInfoView()->bounds().width();
  pass(1);
  EXPECT_LE(home->speedChartView()->frame().x(), 0);
  EXPECT_GT(home->speedChartView()->frame().x(), -w * 0.2);
  EXPECT_EQ(home->speedChartView()->xAxisMaxValue, 300);
}

// The quiet firmware check runs once per run of the application, after the
// router's status; the router offers a newer version, so the update pop-up
// opens, without a close button, with the checker's record.
TEST_F(HomeLocalStartTest, TheQuietFirmwareCheckRunsOnceAndOffersTheUpdate) {
  auto& updater = VELKROMNewUpdater::shareInstance();
  updater.resetForTesting();
  sim.clearLog();
  startAndLogIn();
  ASSERT_TRUE(waitFor([&] { return updater.doneQuietChecking() && !updater.isChecking(); }));
  EXPECT_EQ(sim.log("/router/version_check.cgi").size(), 2u);
  EXPECT_TRUE(home->romInfoCanUpdate());
  pass(1);
  auto pop = std::dynamic_pointer_cast<VELKPopViewController>(PopupPresenter::popupViewController(*home));
  ASSERT_TRUE(pop) << "the offer opens";
  EXPECT_FALSE(pop->showClose());
  EXPECT_EQ(pop->contentViewController()->className(), "VELKRomUpdateStartViewController");
  pass(10);
  EXPECT_EQ(sim.log("/router/version_check.cgi").size(), 2u) << "once per run";
  updater.resetForTesting();
}

TEST_F(HomeLocalStartTest, SpeedRepliesShowFigureAndUnitAndAddChartPoints) {
  setDownloadSpeed("1536");
  startAndLogIn();
  const std::size_t before = home->chartSpeedData().size();
  ASSERT_TRUE(waitFor([&] { return home->currentSpeedLB()->text() == "1.50"; }));
  EXPECT_EQ(home->currentSpeedUnitLB()->text(), "KB/s");
  EXPECT_GT(home->chartSpeedData().size(), before);
  EXPECT_EQ(home->chartSpeedData().back().yValue, 1);
  // One point per poll: three more polls, three more points.
  const std::size_t now = home->chartSpeedData().size();
  const double x = home->xTime();
  pass(9.5);
  EXPECT_EQ(home->chartSpeedData().size(), now + 3);
  EXPECT_EQ(home->xTime(), x + 9);

  // A speed of 0 shows "0" and adds a point at 0.
  setDownloadSpeed("0");
  ASSERT_TRUE(waitFor([&] { return home->currentSpeedLB()->text() == "0"; }));
  EXPECT_EQ(home->chartSpeedData().back().yValue, 0);
  // Devices, run time and traffic come with the same polls.
  EXPECT_EQ(home->deviceNum(), "8");
  EXPECT_EQ(home->routerStatusLB()->attributedText()->text, "路由器正常工作1天");
  EXPECT_EQ(home->routerFlowLB()->text(), "上网流量1.5MB");
}

TEST_F(HomeLocalStartTest, WanStatusOneWithoutUplinkShowsTheCableBandAndStatusZeroReturns) {
  startAndLogIn();
  setLink({{"WAN1", {{"status", "1"}, {"ip", ""}}}});
  ASSERT_TRUE(waitFor([&] { return home->routerCurrentState() == VELKHomeViewController::kStateCable; }));
  ASSERT_TRUE(home->tipLB());
  EXPECT_EQ(home->tipLB()->text(), "网线没有插好,无法上网!");
  EXPECT_EQ(home->tipLB()->frame(), Rect((home->baseInfoView()->bounds().width() - 280) / 2, 35, 280, 20));
  EXPECT_TRUE(home->howBtn()->isHidden());
  EXPECT_FALSE(home->speedChartView()) << "no chart while an error band is shown";
  EXPECT_EQ(home->chartSpeedData().size(), 101u) << "the chart data was cleared";

  // Wireless uplink up: the normal header although the WAN port has no link.
  setLink({{"WAN1", {{"status", "1"}, {"ip", ""}}}, {"WISP", {{"status", "0"}, {"ip", "10.0.0.2"}}}});
  ASSERT_TRUE(waitFor([&] { return home->routerCurrentState() == VELKHomeViewController::kStateNormal; }));
  EXPECT_TRUE(home->speedChartView());

  // Another WAN status is stored without a change of the header.
  setLink({{"WAN1", {{"status", "3"}, {"ip", ""}}}});
  ASSERT_TRUE(waitFor([&] { return home->routerCurrentState() == 3; }));
  EXPECT_FALSE(home->errorStatusView());
}

TEST_F(HomeLocalStartTest, PollingFollowsTheScreenAndStopsAfterALoginFailure) {
  startAndLogIn();
  auto& monitor = VELKDeviceMonitor::monitor();
  EXPECT_EQ(monitor.observerCount(VELKDeviceMonitorObserver::Kind::ConnectStatus), 1u);
  EXPECT_EQ(monitor.observerCount(VELKDeviceMonitorObserver::Kind::DeviceList), 1u);
  // A second load replaces the screen's own observation instead of doubling the replies.
  home->allowAllRequestToRouter();
  EXPECT_EQ(monitor.observerCount(VELKDeviceMonitorObserver::Kind::ConnectStatus), 1u);
  EXPECT_EQ(monitor.observerCount(VELKDeviceMonitorObserver::Kind::DeviceList), 1u);
  // An expired login stops the polling before the common reaction.
  auto expired = velk::sim::Fault::at(velk::sim::FaultKind::ErrorCode, "/router/interface_status_show.cgi")
      .withCode(110002).hits(1);
  sim.addFault(expired);
  ASSERT_TRUE(waitFor([&] { return monitor.observerCount(VELKDeviceMonitorObserver::Kind::ConnectStatus) == 0; }));
}

TEST_F(HomeLocalStartTest, GridEntriesOpenTheirScreensAndTheSettingsCellCarriesTheDot) {
  // No firmware offer over the grid in this run.
  VELKROMNewUpdater::shareInstance().resetForTesting();
  VELKROMNewUpdater::shareInstance().setDoneQuietChecking(true);
  startAndLogIn();
  auto grid = home->pageBoxView();
  ASSERT_EQ(grid->allCells().size(), 6u);
  // No account signed in: the settings cell carries the red dot.
  auto settings = std::dynamic_pointer_cast<VELKIndicatorBoxCell>(grid->allCells()[5]);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->indicatorImageView()->image().name(), "public_redpoint");
  const char* const screens[] = {"VELKDeviceListNewViewController", "VELKSafetyProtectionViewController",
                                 "VELKSmartHomeViewController",     "VELKNetDiagnoseMainViewController",
                                 "VELKAppCenterViewController",     "VELKSettingsViewController"};
  for (std::size_t i = 0; i < 6; ++i) {
    ASSERT_TRUE(driver.tap(home->pageBoxView()->allCells()[i])) << i;
    pass(1);
    driver.settle();
    EXPECT_EQ(driver.topViewController()->className(), screens[i]);
    home->navigationController()->popViewController(false);
    pass(1);
    driver.settle();
    EXPECT_EQ(driver.topViewController().get(), home.get());
  }
  VELKROMNewUpdater::shareInstance().resetForTesting();
}

TEST_F(HomeLocalStartTest, TheLivingRouterMovesTheFiguresAndItsFaultsChangeTheHeader) {
  startAndLogIn();
  sim.updateRouter([](velk::sim::RouterState& r) {
    velk::sim::live::setEnabled(r, true, velk::sim::live::realNow());
    velk::sim::live::advance(r, 50);  // into the second 45-s slot of connected hosts
  });
  ASSERT_EQ(velk::sim::live::hostCountAt(50), 9);
  ASSERT_TRUE(waitFor([&] { return home->currentSpeedLB()->text() != "0" && home->deviceNum() == "9"; }));
  const std::string first = home->currentSpeedLB()->text();
  sim.updateRouter([](velk::sim::RouterState& r) { velk::sim::live::advance(r, 4); });
  ASSERT_TRUE(waitFor([&] { return home->currentSpeedLB()->text() != first; }));
  std::string error;
  sim.updateRouter([&](velk::sim::RouterState& r) { velk::sim::live::setFault(r, "cable", 30, &error); });
  ASSERT_TRUE(waitFor([&] { return home->routerCurrentState() == VELKHomeViewController::kStateCable; }));
  sim.updateRouter([](velk::sim::RouterState& r) { velk::sim::live::advance(r, 31); });
  ASSERT_TRUE(waitFor([&] { return home->routerCurrentState() == VELKHomeViewController::kStateNormal; }));
}

// The phone loses its network while it stays on the router's Wi-Fi: the
// header says the phone has no network, not to join the Wi-Fi it is on, and
// the router stays on line; back on line, the normal header.
TEST_F(HomeLocalStartTest, APhoneWithoutNetworkOnTheRoutersWiFiSaysSo) {
  startAndLogIn();
  auto router = VELKRouterManager::manager().currentRouter();
  network::setOnline(false);
  ASSERT_TRUE(waitFor([&] { return home->routerCurrentState() != VELKHomeViewController::kStateNormal; }));
  pass(4);
  EXPECT_EQ(home->routerCurrentState(), VELKHomeViewController::kStatePhoneOffline);
  ASSERT_TRUE(home->tipLB());
  EXPECT_EQ(home->tipLB()->text(), "当前手机处于不能上网状态");
  EXPECT_TRUE(home->howBtn()->isHidden());
  EXPECT_EQ(router->onlineState, 1);
  EXPECT_TRUE(router->isLocalMode);
  network::setOnline(true);
  ASSERT_TRUE(waitFor([&] { return home->routerCurrentState() == VELKHomeViewController::kStateNormal; }));
  EXPECT_EQ(router->onlineState, 1);
}

TEST_F(HomeLocalStartTest, PicturesOfTheHeaderInItsStates) {
  startAndLogIn();
  // A few polls of changing speed (KB/s under the chart's first scale of 100).
  for (const char* speed : {"40960", "92160", "20480", "71680", "51200", "81920"}) {
    setDownloadSpeed(speed);
    const std::size_t points = home->chartSpeedData().size();
    ASSERT_TRUE(waitFor([&] { return home->chartSpeedData().size() > points; }));
  }
  drawHeader("header_normal");
  // The states below are set by hand: no poll may answer meanwhile.
  VELKDeviceMonitor::monitor().stopMonitor();
  VELKDeviceMonitor::monitor().clearObservers();
  home->routerNotConnectWiFi();
  drawHeader("header_cable");
  home->remoteRouterNotOnline();
  drawHeader("header_offline");
  home->routerConnectWiFi();
  home->routerSwitched();
  drawHeader("header_switching");
  home->routerConnectWiFi();
  home->mobileNotConnectOrbRouter();
  drawHeader("header_not_on_wifi");
  EXPECT_EQ(home->routerCurrentState(), VELKHomeViewController::kStateNotOnWiFi);
  EXPECT_EQ(home->tipLB()->text(), "请连接OrbCorvane器的无线网WiFi");
  for (const char* name : {"header_normal", "header_cable", "header_offline", "header_switching", "header_not_on_wifi"})
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(VELK_PICTURE_DIR) / (std::string(name) + ".png")));
}

TEST_F(HomeTest, WithoutSavedPasswordTheAdministratorPromptOpens) {
  joinRouterWifi();
  saveRouter("00:11:22:33:44:55", "other-router");
  showHome();
  ASSERT_TRUE(waitFor([&] { return PopupPresenter::hasPopup(*home); }));
  EXPECT_EQ(PopupPresenter::popupViewController(*home)->className(), "VELKLocalLoginViewController");
  EXPECT_FALSE(sawPath(sim, "/router/web_login.cgi"));
}

// A start that finds nothing to manage says why on the header, instead of a
// router's empty figures: off the router's Wi-Fi, or without any network.
TEST_F(HomeTest, AStartWithNothingToManageSaysWhyOnTheHeader) {
  struct Case {
    bool online;
    std::int32_t state;
    const char* tip;
    bool button;
  } cases[] = {
      {true, VELKHomeViewController::kStateNotOnWiFi, "请连接OrbCorvane器的无线网WiFi", true},
      {false, VELKHomeViewController::kStatePhoneOffline, "当前手机处于不能上网状态", false},
  };
  for (const auto& c : cases) {
    VELKRouterManager::manager().resetForTesting();
    VELKLoginManager::resetForTesting();
    network::setOnline(c.online);
    wifi::join({kOtherSsid, kOtherBssid});
    sim.addFault(velk::test::fault("router", "/webnoauth/model.cgi", velk::sim::FaultKind::Refuse));
    showHome();
    ASSERT_TRUE(waitFor([&] { return !home->isOrbRouter(); })) << c.tip;
    EXPECT_EQ(VELKRouterManager::manager().findRepeterWithOrbRouter, 2);
    EXPECT_EQ(home->routerCurrentState(), c.state) << c.tip;
    ASSERT_TRUE(home->tipLB()) << c.tip;
    EXPECT_EQ(home->tipLB()->text(), c.tip);
    EXPECT_EQ(home->howBtn()->isHidden(), !c.button) << c.tip;
    EXPECT_FALSE(home->speedChartView()) << c.tip;
    sim.clearFaults();
  }
  // Back on line (still off the router's Wi-Fi): the header follows.
  network::setOnline(true);
  driver.settle();
  EXPECT_EQ(home->routerCurrentState(), VELKHomeViewController::kStateNotOnWiFi);
  EXPECT_EQ(home->tipLB()->text(), "请连接OrbCorvane器的无线网WiFi");
  EXPECT_EQ(home->howBtn()->currentTitle(), "立即连接");
}

// ---- the signed-in account ----

class HomeAccountTest : public HomeTest {
 protected:
  void saveAccount(const std::string& q, const std::string& t) {
    VELKAccount account;
    account.qid = "10001";
    account.username = "simuser";
    account.q = q;
    account.t = t;
    VELKDataPersister::sharedInstance().saveAccountInfo(&account);
  }
  void bindRouterToAccount() {
    auto rid = sim.routerState().rid;
    sim.updateCloud([&](velk::sim::CloudState& c) {
      for (auto& a : c.accounts)
        if (a.username == "simuser") a.rids.push_back(rid);
    });
  }
};

TEST_F(HomeAccountTest, ASavedAccountSignsInRemotelyAndAnOfflineRouterShowsTheOfflineBand) {
  bindRouterToAccount();
  saveAccount("simq", "simt");
  velk::session_test::NotificationLog posted({kNotificationDruAutoLoginOk, kNotificationDruAutoLoginNg});
  showHome();
  // The account is current at once, before the service answers.
  EXPECT_TRUE(VELKAccountManager::shareInstance().hasLogin());
  ASSERT_TRUE(waitFor([&] { return posted.count(kNotificationDruAutoLoginOk) == 1; }, 30))
      << posted.last[kNotificationDruAutoLoginNg].userInfo.dump();
  ASSERT_TRUE(waitFor([&] { return VELKRouterManager::manager().currentRouter() != nullptr; })) << [&] {
    std::string out;
    for (const auto& e : sim.log()) out += e.server + " " + e.path + " " + e.body.substr(0, 200) + " -> " + e.reply.substr(0, 200) + "\n";
    return out;
  }();
  auto router = VELKRouterManager::manager().currentRouter();
  EXPECT_FALSE(router->isLocalMode) << "the phone is not on the router's Wi-Fi";
  EXPECT_FALSE(sawPath(sim, "/router/web_login.cgi")) << "no local login on the remote path";
  EXPECT_FALSE(sawPath(sim, "/router/igd_param_status.cgi")) << "no initialisation check on the remote path";
  EXPECT_TRUE(sawPath(sim, "/api/repeater/uGetRepeaterData")) << "the account's extenders are asked for too";
  ASSERT_TRUE(waitFor([&] { return home->routerCurrentState() == VELKHomeViewController::kStateNormal; }));

  // The phone loses its network: the header says so, not that the router is
  // off line, and the router keeps its state. Back on line, the normal header.
  network::setOnline(false);
  ASSERT_TRUE(waitFor([&] { return home->routerCurrentState() == VELKHomeViewController::kStatePhoneOffline; }));
  EXPECT_EQ(home->tipLB()->text(), "当前手机处于不能上网状态");
  EXPECT_TRUE(home->howBtn()->isHidden());
  EXPECT_EQ(router->onlineState, 1);
  drawHeader("header_phone_offline");
  network::setOnline(true);
  ASSERT_TRUE(waitFor([&] { return home->routerCurrentState() == VELKHomeViewController::kStateNormal; }));

  // The cloud reports the router offline (-1101): the flat offline band.
  sim.updateRouter([](velk::sim::RouterState& r) { r.online = false; });
  ASSERT_TRUE(waitFor([&] { return home->routerCurrentState() == VELKHomeViewController::kStateOffline; })) << [&] {
    std::string out;
    for (const auto& e : sim.log()) out += e.server + " " + e.path + " " + e.reply.substr(0, 120) + "\n";
    return out;
  }();
  EXPECT_EQ(home->tipLB()->text(), "路由器离线了");
  EXPECT_EQ(home->howBtn()->currentTitle(), "如何解决?");
  EXPECT_FALSE(home->howBtn()->isHidden());
  EXPECT_EQ(router->onlineState, 2);
  EXPECT_EQ(home->topView()->colorBottomRight(), home->topView()->colorTopLeft()) << "the offline header is flat";
  drawHeader("header_offline_remote");

  // Back online: the next poll restores the normal header.
  sim.updateRouter([](velk::sim::RouterState& r) { r.online = true; });
  ASSERT_TRUE(waitFor([&] { return home->routerCurrentState() == VELKHomeViewController::kStateNormal; }));
  EXPECT_EQ(router->onlineState, 1);
}

TEST_F(HomeAccountTest, AnUnreachableServiceKeepsTheSavedAccountAndARefusalSignsOut) {
  saveAccount("simq", "simt");
  velk::session_test::NotificationLog posted({kNotificationDruAutoLoginNg});
  for (const char* server : {"cloud", "router"})
    sim.addFault(velk::test::fault(server, "/request.php", velk::sim::FaultKind::Refuse));
  showHome();
  ASSERT_TRUE(waitFor([&] { return posted.count(kNotificationDruAutoLoginNg) == 1; }, 60));
  EXPECT_FALSE(posted.last[kNotificationDruAutoLoginNg].userInfo.value("refused", true));
  EXPECT_TRUE(VELKAccountManager::shareInstance().hasLogin());
  EXPECT_EQ(VELKDataPersister::sharedInstance().getQ(), "simq") << "the saved account is kept";
  EXPECT_EQ(driver.topViewController().get(), home.get()) << "no sign-in screen for a network failure";

  // Cookies that the service turns down: signed out, the record gone, the sign-in screen.
  sim.clearFaults();
  saveAccount("stale-q", "stale-t");
  home->loadData();
  ASSERT_TRUE(waitFor([&] { return posted.count(kNotificationDruAutoLoginNg) == 2; }, 60));
  EXPECT_TRUE(posted.last[kNotificationDruAutoLoginNg].userInfo.value("refused", false));
  EXPECT_FALSE(VELKAccountManager::shareInstance().hasLogin());
  EXPECT_EQ(VELKDataPersister::sharedInstance().getQ(), "");
  driver.settle();
  EXPECT_EQ(driver.topViewController()->className(), "VELKRemoteAccountLoginViewController");
}

}  // namespace
}  // namespace velk::home_test

namespace velk::home_test {
namespace {

// The device monitor: one request per kind in flight, every observer of the
// kind gets the reply, and cleared observations drop replies still on the way.
TEST_F(HomeTest, TheMonitorSendsOneRequestPerKindAndDropsRepliesOfClearedObservations) {
  loginLocally();
  auto& monitor = VELKDeviceMonitor::monitor();
  int first = 0, second = 0, failures = 0;
  monitor.observeConnectStatusSuccess([&](const VELKResult&) { ++first; }, [&](const VELKErrorRef&) { ++failures; });
  monitor.observeConnectStatusSuccess([&](const VELKResult&) { ++second; }, [&](const VELKErrorRef&) { ++failures; });
  sim.clearLog();
  monitor.monitorTick();
  monitor.monitorTick();  // the kind is in flight: nothing more is sent
  EXPECT_TRUE(monitor.inFlight(VELKDeviceMonitorObserver::Kind::ConnectStatus));
  ASSERT_TRUE(waitFor([&] { return first == 1 && second == 1; }));
  EXPECT_EQ(requests("/router/interface_status_show.cgi").size(), 1u);
  EXPECT_TRUE(requests("/app/devices/webs/getdeviceslist.cgi").empty()) << "no observer of the device list";

  monitor.monitorTick();
  monitor.clearObservers();
  int late = 0;
  monitor.observeConnectStatusSuccess([&](const VELKResult&) { ++late; }, [&](const VELKErrorRef&) { ++late; });
  ASSERT_TRUE(waitFor([&] { return requests("/router/interface_status_show.cgi").size() == 2; }));
  pass(1);
  EXPECT_EQ(first, 1) << "a cleared observer heard a reply";
  EXPECT_EQ(late, 0) << "the reply of the earlier observation reached the new one";
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace velk::home_test
