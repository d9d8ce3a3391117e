// The router session against the simulated router: the Wi-Fi change monitor
// and the notifications of a Wi-Fi switch, the local device detector, the
// administrator login with the data fetched for a new current router, replies
// for a router no longer current, and the automatic re-login.
#include <gtest/gtest.h>

#include "api/network_status.h"
#include "core/common_utility.h"
#include "api/wifi_commands.h"
#include "session/security_data_persister.h"
#include "uikit/hud.h"
#include "session/session_fixture.h"
#include "sim/routes.h"
#include "uikit/common_handle_error.h"

namespace velk::session_test {
namespace {

const std::string kFunctionList = kNotificationRouterFunctionListChanged;

velk::sim::Fault fault(const std::string& path, velk::sim::FaultKind kind, int times = 0, int code = 0) {
  auto f = velk::sim::Fault::at(kind, path).withCode(code).hits(times);
  return f;
}

class RouterSessionTest : public SessionTest {
 protected:
  // The Wi-Fi change monitor running, as the home screen runs it, after its first check.
  void startMonitor() {
    VELKLocalRouterTypeDetector::shareInstance().setReadyToCheck(true);
    VELKRouterManager::manager().startMonitorLocalRouterChanged();
    ASSERT_TRUE(waitFor([] { return VELKLocalRouterTypeDetector::shareInstance().lastLocalBSID().has_value(); }));
    settleRouterData();
  }
};

// Away from home and back: the phone leaves the router's Wi-Fi (online state
// 3), signs in to an account that holds the router (managed through the
// cloud), and comes home (managed locally again).
TEST_F(RouterSessionTest, SwitchingTheJoinedWifiPostsTheChangesInTheirOrder) {
  loginLocally();
  auto& manager = VELKRouterManager::manager();
  auto router = manager.currentRouter();
  ASSERT_TRUE(router);
  startMonitor();
  NotificationLog log({kChanged, kRemote, kOnline});
  auto& provider = VELKCurrentRouterInfoProvider::shareInstance();

  wifi::join({kOtherSsid, kOtherBssid});
  ASSERT_TRUE(waitFor([&] { return router->onlineState == 3; }, 6));
  pass(1);
  EXPECT_EQ(log.posted, (Names{kOnline}));
  EXPECT_TRUE(router->isLocalMode);
  pass(10);
  EXPECT_EQ(log.count(kOnline), 1) << "no further notice while the state stays 3";

  log.clear();
  signInWithRouter(router);
  ASSERT_TRUE(waitFor([&] { return log.count(kRemote) > 0; }, 6));
  EXPECT_EQ(log.posted, (Names{kChanged, kOnline, kRemote}));
  EXPECT_FALSE(router->isLocalMode);
  EXPECT_EQ(router->onlineState, 1);
  EXPECT_EQ(provider.currentRouter, router);
  EXPECT_FALSE(provider.isInLocalMode);
  settleRouterData();

  log.clear();
  joinRouterWifi();
  ASSERT_TRUE(waitFor([&] { return log.count(kRemote) > 0; }, 6));
  EXPECT_EQ(log.posted, (Names{kChanged, kRemote}));
  EXPECT_TRUE(router->isLocalMode);
  EXPECT_TRUE(provider.isInLocalMode);
  EXPECT_EQ(manager.currentRouter(), router);
}

// Each new Wi-Fi is examined once; a first failed recognition is tried again
// once, 10 s of clock time later; a second failure of the same Wi-Fi is not.
TEST_F(RouterSessionTest, DetectionOncePerNewBssidAndOnceMoreTenSecondsAfterAFirstFailure) {
  NotificationLog log({kDetection});
  auto& detector = VELKLocalRouterTypeDetector::shareInstance();
  wifi::join({"First", "02:00:00:00:00:01"});
  startMonitor();
  ASSERT_TRUE(waitFor([&] { return log.count(kDetection) == 1; }, 6));
  pass(16);
  EXPECT_EQ(log.count(kDetection), 1);
  const auto& detection = log.last.at(kDetection);
  EXPECT_TRUE(detection.userInfo.value("hasInit", false));
  EXPECT_EQ(detection.userInfo["modelInfo"].value("model", ""), sim.routerState().model);
  auto object = std::static_pointer_cast<const VELKLocalDeviceDetection>(detection.object);
  ASSERT_TRUE(object && object->modelInfo);
  EXPECT_TRUE(object->hasInit);

  wifi::join({"Second", "02:00:00:00:00:02"});
  ASSERT_TRUE(waitFor([&] { return log.count(kDetection) == 2; }, 6));
  pass(11);
  EXPECT_EQ(log.count(kDetection), 2);

  // A first failure: no device answers the recognition.
  const std::string third = "02:00:00:00:00:03";
  sim.addFault(fault("/webnoauth/model.cgi", velk::sim::FaultKind::Http500));
  wifi::join({"Third", third});
  ASSERT_TRUE(waitFor([&] { return detector.retriedBssid() == third && detector.retryCount() == 1; }, 6));
  const double failedAt = loop().now();
  sim.clearFaults();
  pass(9);
  EXPECT_EQ(log.count(kDetection), 2) << "no retry before 10 s";
  ASSERT_TRUE(waitFor([&] { return log.count(kDetection) == 3; }, 7));
  EXPECT_GE(loop().now() - failedAt, 10);
  pass(20);
  EXPECT_EQ(log.count(kDetection), 3);

  // A failure of the retry too: that Wi-Fi is not tried a third time.
  const std::string fourth = "02:00:00:00:00:04";
  sim.addFault(fault("/webnoauth/model.cgi", velk::sim::FaultKind::Http500));
  wifi::join({"Fourth", fourth});
  ASSERT_TRUE(waitFor([&] { return detector.retriedBssid() == fourth; }, 6));
  pass(16);  // the retry, failing again
  const auto tried = requests("/webnoauth/model.cgi").size();
  sim.clearFaults();
  pass(30);
  EXPECT_EQ(log.count(kDetection), 3);
  EXPECT_TRUE(detector.lastLocalBSID() && *detector.lastLocalBSID() == fourth);
  EXPECT_GT(requests("/webnoauth/model.cgi").size(), tried) << "the monitor still asks every 5 s";
}

// A router that still reports no parameters has not been set up; while
// "kNotAllowPop" is set the answer is dropped and the Wi-Fi examined again.
TEST_F(RouterSessionTest, SetUpStateAndPopUpBarrierOfTheDetection) {
  NotificationLog log({kDetection});
  sim.updateRouter([](velk::sim::RouterState& r) { r.initialised = false; });
  wifi::join({"Fresh", "02:00:00:00:00:0a"});
  startMonitor();
  ASSERT_TRUE(waitFor([&] { return log.count(kDetection) == 1; }, 6));
  EXPECT_FALSE(log.last.at(kDetection).userInfo.value("hasInit", true));

  SettingsStore::standard().setBool(settings_keys::kNotAllowPop, true);
  const auto before = requests("/webnoauth/model.cgi").size();
  wifi::join({"Other", "02:00:00:00:00:0b"});
  pass(11);
  EXPECT_EQ(requests("/webnoauth/model.cgi").size(), before) << "checks are skipped";
  SettingsStore::standard().setBool(settings_keys::kNotAllowPop, false);
  ASSERT_TRUE(waitFor([&] { return log.count(kDetection) == 2; }, 6));
}

// The router under management reset to its factory settings: once back (the
// restart BSSID set as the waiting screen sets it) it answers as not set up,
// is announced so, and is no longer current; its Wi-Fi is not announced again
// at once, but again each time the phone comes back to it.
TEST_F(RouterSessionTest, AManagedRouterFoundResetIsDroppedAndOfferedAgainOnEachReturn) {
  loginLocally();
  auto& manager = VELKRouterManager::manager();
  auto& detector = VELKLocalRouterTypeDetector::shareInstance();
  ASSERT_TRUE(manager.currentRouter());
  startMonitor();
  NotificationLog log({kDetection});
  const std::string bssid = sim.routerState().bssid;
  sim.factoryReset();
  detector.setRestartLocalBSSID(bssid);
  ASSERT_TRUE(waitFor([&] { return log.count(kDetection) == 1; }, 6));
  EXPECT_FALSE(log.last.at(kDetection).userInfo.value("hasInit", true));
  EXPECT_EQ(manager.currentRouter(), nullptr);
  EXPECT_TRUE(detector.lastLocalBSID() && VELKCommonUtility::compareMac(*detector.lastLocalBSID(), bssid));
  pass(16);
  EXPECT_EQ(log.count(kDetection), 1) << "not again while the phone stays";

  for (int back = 2; back <= 3; ++back) {
    wifi::join({kOtherSsid, kOtherBssid});
    pass(6);
    joinRouterWifi();
    ASSERT_TRUE(waitFor([&] { return log.count(kDetection) == back; }, 11)) << "return " << back - 1;
    EXPECT_FALSE(log.last.at(kDetection).userInfo.value("hasInit", true));
  }
}

// A factory reset told at once (the person left the settings before its
// wait): the router goes away and comes back reset. The checks made while it
// is away do not use up its mark: back, it is examined, announced as not set
// up and no longer current; the mark is spent only then.
TEST_F(RouterSessionTest, AResetRoutersMarkOutlastsItsAbsence) {
  loginLocally();
  auto& manager = VELKRouterManager::manager();
  auto& detector = VELKLocalRouterTypeDetector::shareInstance();
  startMonitor();
  NotificationLog log({kDetection});
  const std::string bssid = sim.routerState().bssid;
  sim.addFault(velk::sim::Fault::at(velk::sim::FaultKind::Refuse, ""));  // away, restarting
  detector.setRestartLocalBSSID(bssid);
  pass(16);
  EXPECT_EQ(log.count(kDetection), 0);
  EXPECT_EQ(detector.restartLocalBSSID(), bssid) << "spent while the router was away";
  sim.factoryReset();
  sim.clearFaults(velk::sim::FaultKind::Refuse);
  ASSERT_TRUE(waitFor([&] { return log.count(kDetection) == 1; }, 6));
  EXPECT_FALSE(log.last.at(kDetection).userInfo.value("hasInit", true));
  EXPECT_EQ(manager.currentRouter(), nullptr);
  EXPECT_EQ(detector.restartLocalBSSID(), "");
}

// The router under management forgot its login and refuses the remembered
// password: reset to its factory settings, it takes no password at all, so
// none is asked for; it is no longer current and its set-up is announced.
// (A router still set up has its password asked for, as below.)
TEST_F(RouterSessionTest, AnAutomaticLoginRefusedByAResetRouterOffersItsSetUp) {
  loginLocally();
  startMonitor();
  NotificationLog log({kNotificationRequiringBind, kDetection});
  sim.factoryReset();
  auto& logins = VELKLoginManager::shareInstance();
  logins.handleLoginEvent();
  ASSERT_TRUE(waitFor([&] { return !logins.isInAutoLogining; }));
  EXPECT_EQ(log.count(kNotificationRequiringBind), 0);
  EXPECT_EQ(VELKRouterManager::manager().currentRouter(), nullptr);
  ASSERT_TRUE(waitFor([&] { return log.count(kDetection) == 1; }, 6));
  EXPECT_FALSE(log.last.at(kDetection).userInfo.value("hasInit", true));
}

// The administrator password as typed logs in; the router becomes current,
// local and saved, and the data of a new current router arrives: the function
// list, the wireless settings (its MAC and Wi-Fi name), the LAN settings and
// the device id, with which the password fields of the command set are sealed.
TEST_F(RouterSessionTest, TypedPasswordMakesTheRouterCurrentLocalAndSaved) {
  joinRouterWifi();
  NotificationLog log({kChanged, kRemote, kFunctionList, kNotificationRouterWirelessInfoChanged});
  const std::string password = sim.config().adminPassword;
  auto ended = login(password);
  ASSERT_TRUE(ended.value) << (ended.error ? ended.error->errorMsg : "");
  auto r = sim.routerState();
  auto router = VELKRouterManager::manager().currentRouter();
  ASSERT_TRUE(router);
  EXPECT_TRUE(router->isLocalMode);
  EXPECT_TRUE(VELKCurrentRouterInfoProvider::shareInstance().isInLocalMode);
  EXPECT_EQ(router->routerBindInfo->bssid, r.bssid);
  EXPECT_EQ(router->routerBindInfo->psw, password);
  auto saved = VELKSecurityDataPersister::sharedInstance().getRouter();
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->compareRouter(router.get()));
  EXPECT_EQ(saved->routerBindInfo->ticket, router->routerBindInfo->ticket);

  settleRouterData();
  pass(2);
  ASSERT_GE(log.posted.size(), 2u);
  EXPECT_EQ(log.posted[0], kChanged);
  EXPECT_EQ(log.count(kRemote), 1);
  EXPECT_EQ(log.count(kFunctionList), 1);
  ASSERT_TRUE(router->funcListInfo && router->funcListInfo->routerInfo);
  EXPECT_EQ(router->funcListInfo->routerInfo->model, r.model);
  EXPECT_EQ(router->funcListInfoErrCode, -1);
  ASSERT_TRUE(router->wirelessBaseInfo());
  EXPECT_EQ(router->routerBindInfo->ssid, r.ssid);
  EXPECT_EQ(router->routerBindInfo->mac, router->wirelessBaseInfo()->wire_mac);
  ASSERT_TRUE(router->routerLanInfo);
  EXPECT_EQ(VELKDataPersister::sharedInstance().getDevIdByBSSID(r.bssid), r.deviceId);
  EXPECT_TRUE(requests("/api/router/ugetuserpass").empty()) << "no account holds the router";

  // A field-encrypted command works with the device id just fetched.
  std::string indexAndKey;
  sim.updateRouter([&](velk::sim::RouterState& s) { indexAndKey = velk::sim::issueRandKey(s); });
  auto sec = velk::api::newCommand<VELKCGISetWirelessSecInfoCmd>();
  sec->app_id = "0";
  sec->port_id = "WIFI1";
  sec->secInfo = std::make_shared<VELKCGIWirelessSecInfo>();
  sec->secInfo->ap_mode = 4;
  sec->secInfo->wpa_mode = 2;
  sec->secInfo->wpa_tkaes_flag = 3;
  sec->secInfo->wpa_key = indexAndKey.substr(0, 32) + sim.cipher().encrypt("fresh-wpa-key", indexAndKey.substr(32));
  auto out = send(sec, std::make_shared<VELKCGIParser>());
  ASSERT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
  EXPECT_EQ(sim.routerState().wpaKey, "fresh-wpa-key");

  // The same router logged in again keeps its object and asks only for the function list.
  const auto wireless = requests("/router/wireless_base_show.cgi").size();
  ASSERT_TRUE(login(password).value);
  settleRouterData();
  EXPECT_EQ(VELKRouterManager::manager().currentRouter(), router);
  EXPECT_EQ(requests("/router/wireless_base_show.cgi").size(), wireless);
  EXPECT_EQ(requests("/webnoauth/router_function_list.cgi").size(), 2u);
}

// A router of the signed-in account also gets its administrator password
// from the cloud, one second after it became current.
TEST_F(RouterSessionTest, RouterOfTheAccountTakesItsPasswordFromTheCloud) {
  auto r = sim.routerState();
  auto router = std::make_shared<VELKCorvane>();
  router->routerBindInfo->bssid = r.bssid;
  signInWithRouter(router);
  auto fresh = std::make_shared<VELKCorvane>();
  fresh->routerBindInfo->bssid = r.bssid;
  VELKRouterManager::manager().setCurrentRouter(fresh);
  EXPECT_EQ(fresh->routerBindInfo->routerId, r.rid) << "taken from the account's list";
  EXPECT_FALSE(fresh->isLocalMode) << "the phone is not on its Wi-Fi";
  ASSERT_TRUE(waitFor([&] { return !requests("/api/router/ugetuserpass").empty(); }, 3));
  settleRouterData();
  EXPECT_EQ(fresh->routerBindInfo->psw, r.adminPassword);
  EXPECT_EQ(VELKSecurityDataPersister::sharedInstance().getRouterLoginPsw(r.bssid), r.adminPassword);
}

// A reply that comes after another router became current is dropped: the
// function list's notice is the new router's only.
TEST_F(RouterSessionTest, RepliesForARouterNoLongerCurrentAreDropped) {
  loginLocally();
  auto& manager = VELKRouterManager::manager();
  auto first = manager.currentRouter();
  auto delay = fault("/webnoauth/router_function_list.cgi", velk::sim::FaultKind::Delay, 1);
  delay.seconds = 0.5;
  sim.addFault(delay);
  manager.requestFuncListInfo();
  NotificationLog log({kFunctionList});
  auto other = std::make_shared<VELKCorvane>();
  other->routerBindInfo->bssid = "C8:EE:A6:99:99:99";
  manager.setCurrentRouter(other);
  settleRouterData();
  pass(1);
  EXPECT_EQ(log.count(kFunctionList), 1);
  EXPECT_EQ(other->funcListInfoErrCode, -1);
  EXPECT_FALSE(other->funcListInfo);
  EXPECT_EQ(first->funcListInfoErrCode, -1) << "the first router's reply went nowhere";
}

// A check still in flight when the monitor stops (a reset of the session,
// another router) answers into nothing: the device recognised since stands.
TEST_F(RouterSessionTest, AStoppedMonitorsLateAnswerChangesNothing) {
  startMonitor();
  auto& manager = VELKRouterManager::manager();
  auto monitor = manager.localRouterChangedMonitor();
  ASSERT_TRUE(monitor);
  auto late = fault("/webnoauth/model.cgi", velk::sim::FaultKind::Delay, 1);
  late.seconds = 0.5;
  sim.addFault(late);
  sim.addFault(fault("/webnoauth/model.cgi", velk::sim::FaultKind::Http500, 1));
  const auto asked = requests("/webnoauth/model.cgi").size();
  monitor->doMornitorWifi();
  manager.stopMonitorLocalRouterChanged();
  auto recognised = std::make_shared<VELKWebOrbRecognizerInfo>();
  recognised->bind_bssid = "C8:EE:A6:12:34:56";
  manager.setLocal_model_Info(recognised);
  const int found = manager.findRepeterWithOrbRouter;
  ASSERT_TRUE(waitFor([&] { return requests("/webnoauth/model.cgi").size() > asked; }));
  pass(1);
  EXPECT_EQ(manager.local_model_Info(), recognised);
  EXPECT_EQ(manager.findRepeterWithOrbRouter, found);
}

// A function list the router does not offer (code 53) marks the router.
TEST_F(RouterSessionTest, UnsupportedFunctionListMarksTheRouter) {
  sim.updateRouter([](velk::sim::RouterState& r) { r.functionListSupported = false; });
  loginLocally();
  auto router = VELKRouterManager::manager().currentRouter();
  ASSERT_TRUE(router);
  EXPECT_EQ(router->funcListInfoErrCode, 53);
  EXPECT_FALSE(router->funcListInfo);
}

// "Router is asking for a login" twice in a row on a screen: one automatic
// login, with its two notices, and the screen holds back and then resumes.
TEST_F(RouterSessionTest, ExpiredLoginStartsExactlyOneAutomaticLogin) {
  loginLocally();
  auto screen = showScreen();
  NotificationLog log({kNotificationLoginCookieUneffect, kNotificationLoginCookieEffect, kNotificationRequiringBind});
  sim.addFault(fault("/router/lan_show.cgi", velk::sim::FaultKind::ErrorCode, 2, 10005));
  // The automatic login's answer comes late enough for both refusals to
  // reach the screen while it is under way (both requests run at once).
  auto hold = fault("/router/web_login.cgi", velk::sim::FaultKind::Delay, 1);
  hold.seconds = 0.5;
  sim.addFault(hold);
  const auto logins = requests("/router/web_login.cgi").size();
  int refusals = 0;
  for (int i = 0; i < 2; ++i) {
    VELKServiceDispacher::shareInstance().sendCommand(
        velk::api::newCommand<VELKCGIGetLanCommand>(), std::make_shared<VELKCGIGetLanParser>(), [](const VELKResult&) {},
        [screen, &refusals](const VELKErrorRef& error) {
          EXPECT_EQ(error->errorCode, 110001);
          ++refusals;
          CommonHandleError::doCommonHandleForError(*screen, error);
        });
  }
  ASSERT_TRUE(waitFor([&] { return refusals == 2 && log.count(kNotificationLoginCookieEffect) > 0; }));
  settleRouterData();
  pass(2);
  EXPECT_EQ(log.posted, (Names{kNotificationLoginCookieUneffect, kNotificationLoginCookieEffect}));
  EXPECT_EQ(requests("/router/web_login.cgi").size(), logins + 1);
  EXPECT_FALSE(VELKLoginManager::shareInstance().isInAutoLogining);
  EXPECT_EQ(screen->bans, 1);
  EXPECT_EQ(screen->allows, 1);
}

// An automatic login that cannot log in (no router, or the login fails) asks
// for the password by hand and ends, so the next expired login tries again.
TEST_F(RouterSessionTest, AutomaticLoginThatCannotLogInAsksForThePassword) {
  NotificationLog log({kNotificationLoginCookieUneffect, kNotificationRequiringBind, kNotificationLoginCookieEffect});
  auto& logins = VELKLoginManager::shareInstance();
  logins.handleLoginEvent();
  EXPECT_EQ(log.posted, (Names{kNotificationLoginCookieUneffect, kNotificationRequiringBind}));
  EXPECT_FALSE(logins.isInAutoLogining);

  loginLocally();
  log.clear();
  sim.addFault(fault("/router/web_login.cgi", velk::sim::FaultKind::Html, 1));
  logins.handleLoginEvent();
  logins.handleLoginEvent();  // ignored while the first runs
  ASSERT_TRUE(waitFor([&] { return !logins.isInAutoLogining; }));
  EXPECT_EQ(log.posted, (Names{kNotificationLoginCookieUneffect, kNotificationRequiringBind}));

  log.clear();
  logins.handleLoginEvent();
  ASSERT_TRUE(waitFor([&] { return !logins.isInAutoLogining; }));
  EXPECT_EQ(log.posted, (Names{kNotificationLoginCookieUneffect, kNotificationLoginCookieEffect}));
}

// Going offline on the router's Wi-Fi: the phone is still on that Wi-Fi, so
// the local router keeps its online state and nothing is announced. A request
// to it, like a request of no router, fails as "not connected" with its
// toast. Back online the router answers again, still online.
TEST_F(RouterSessionTest, GoingOfflineOnTheRoutersWiFiFailsAsNotConnected) {
  loginLocally();
  startMonitor();
  auto router = VELKRouterManager::manager().currentRouter();
  auto screen = showScreen();
  NotificationLog log({kOnline});

  network::setOnline(false);
  driver.settle();
  EXPECT_EQ(router->onlineState, 1);
  EXPECT_TRUE(router->isLocalMode);

  for (auto failed : {send(velk::api::newCommand<VELKCGIGetLanCommand>(), std::make_shared<VELKCGIGetLanParser>()),
                      send(velk::api::newCommand<VELKWebOrbRecognizerCommand>(),
                           std::make_shared<VELKWebOrbRecognizerParser>())}) {
    ASSERT_EQ(failed->failures, 1);
    EXPECT_EQ(failed->error->errorCode, 200001);
    CommonHandleError::doCommonHandleForError(*screen, failed->error);
    auto toast = ShowToast::currentToast(*screen);
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->detailsLabel()->text(), failed->error->errorMsg);
    EXPECT_EQ(router->onlineState, 1);
  }
  pass(12);  // the Wi-Fi monitor's checks while offline change nothing
  EXPECT_EQ(router->onlineState, 1);

  network::setOnline(true);
  driver.settle();
  auto answered = send(velk::api::newCommand<VELKCGIGetLanCommand>(), std::make_shared<VELKCGIGetLanParser>());
  EXPECT_EQ(answered->successes, 1);
  EXPECT_EQ(router->onlineState, 1);
  EXPECT_TRUE(log.posted.empty());
}

}  // namespace
}  // namespace velk::session_test
