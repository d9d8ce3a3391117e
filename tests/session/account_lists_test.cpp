// The account's router and extender lists from the simulated cloud, binding
// the router to the account through the simulated router, and extender
// finding with a stand-in of the smart-device link kit.
#include <gtest/gtest.h>

#include "api/wireless_uplink.h"
#include "session/security_data_persister.h"
#include "session/router_binder.h"
#include "session/router_data_hooks.h"
#include "session_fixture.h"
#include "support/forged_udp.h"

namespace velk::session_test {
namespace {

using nlohmann::json;

velk::sim::Fault fault(std::string server, std::string path, velk::sim::FaultKind kind, double seconds = 0) {
  auto f = velk::sim::Fault::at(kind, std::move(path)).on(std::move(server)).lasting(seconds).hits(1);
  return f;
}

constexpr const char* kOfficeRid = "71869999";
constexpr const char* kOfficeBssid = "C8:EE:A6:99:99:91";

// The smart-device link kit as the router manager drives it: answers chosen
// by the test, calls counted.
class KitStandIn : public BNSDKManager {
 public:
  std::optional<bool> gustbindReady;  // none: the router cannot answer
  json unconnected = json::array();
  int gustbindChecks = 0, unconnectedQueries = 0, scanStarts = 0, scanStops = 0, gustbindStops = 0;

  void checkIfRouterReadyForGustbind(std::function<void(bool)> success,
                                     std::function<void(const VELKErrorRef&)> failure) override {
    ++gustbindChecks;
    if (gustbindReady) success(*gustbindReady);
    else failure(nullptr);
  }
  void scanUnConnectedSmartDevicesWithBeaconSupport(bool, std::function<void(const json&)> success,
                                                    std::function<void(const VELKErrorRef&)>) override {
    ++unconnectedQueries;
    success(unconnected);
  }
  void startScanUnbindSmartDevicesWithTimIntelval(double) override { ++scanStarts; }
  void stopScanUnbindSmartDevices() override { ++scanStops; }
  void stopRouterGustbind(std::function<void()>, std::function<void(const VELKErrorRef&)>) override {
    ++gustbindStops;
  }
};

class AccountListsTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    VELKLocalRepeterDataManager::shareManager().removeAll();
    VELKSecurityDataPersister::sharedInstance().saveSelectRouterOfRouterList("", "");
    kit = std::make_shared<KitStandIn>();
    BNSDKManager::setSharedManager(kit);
  }
  void TearDown() override {
    BNSDKManager::setSharedManager(nullptr);
    VELKLocalRepeterDataManager::shareManager().removeAll();
    SessionTest::TearDown();
  }

  // A signed-in account that the cloud knows with these routers (and an
  // office router besides the simulated one).
  std::shared_ptr<VELKAccount> signIn(std::vector<std::string> rids) {
    sim.updateCloud([&](velk::sim::CloudState& c) {
      c.accounts.push_back({"tester", "testq;testt", rids});
      c.otherRouters.push_back({{"mac", "C8:EE:A6:99:99:90"},
                                {"rid", kOfficeRid},
                                {"wifi_mac", kOfficeBssid},
                                {"ssid", "Office"},
                                {"is_online", "1"}});
    });
    auto account = std::make_shared<VELKAccount>(json{{"qid", "1001"}, {"username", "tester"}, {"q", "testq"}, {"t", "testt"}});
    VELKAccountManager::shareInstance().setCurrentAccount(account);
    return account;
  }

  void refreshRouters() {
    NotificationLog log({kNotificationRouterListChanged});
    VELKRouterManager::manager().requestRoutersList();
    EXPECT_TRUE(waitFor([&] { return log.count(kNotificationRouterListChanged) > 0; }));
    settleRouterData();
    loop().drain();
  }

  std::string bssidOfCurrent() const {
    auto r = VELKRouterManager::manager().currentRouter();
    return r ? r->routerBindInfo->bssid : "";
  }

  std::shared_ptr<KitStandIn> kit;
};

TEST_F(AccountListsTest, AListWithTheCurrentRouterKeepsItAndRegistersTheTokenForEveryRouter) {
  loginLocally();
  auto& manager = VELKRouterManager::manager();
  auto current = manager.currentRouter();
  ASSERT_TRUE(current);
  const auto r = sim.routerState();
  VELKSecurityDataPersister::sharedInstance().saveDeviceToken("token-1");
  auto account = signIn({r.rid, kOfficeRid});

  refreshRouters();
  EXPECT_EQ(manager.currentRouter(), current);  // the same object, its mode and data kept
  EXPECT_TRUE(current->isLocalMode);
  EXPECT_EQ(current->routerBindInfo->routerId, r.rid);
  EXPECT_TRUE(current->routerBindInfo->hasBind);
  auto routers = VELKAccountManager::shareInstance().getRoutersList(account);
  ASSERT_TRUE(routers);
  ASSERT_EQ(routers->size(), 2u);
  EXPECT_EQ((*routers)[1]->routerBindInfo->routerId, kOfficeRid);
  EXPECT_FALSE((*routers)[1]->isLocalMode);
  EXPECT_EQ(VELKDeviceTokenUploadEngine::shareInstance().routerIds(), r.rid + "," + kOfficeRid);
  EXPECT_TRUE(waitFor([&] { return sim.cloudState().pushTokens.contains("token-1"); }));
  EXPECT_EQ(sim.cloudState().pushTokens["token-1"]["router_ids"], r.rid + "," + kOfficeRid);
  EXPECT_EQ(VELKSecurityDataPersister::sharedInstance().getSelectRouterOfRouterList("testq;testt"), r.bssid);
  VELKSecurityDataPersister::sharedInstance().saveDeviceToken("");
}

TEST_F(AccountListsTest, AListWithoutTheCurrentRouterPicksTheLastChosenOrTheFirst) {
  const auto r = sim.routerState();
  auto& persister = VELKSecurityDataPersister::sharedInstance();
  persister.saveRouterLoginPsw("office-admin", kOfficeBssid);
  persister.saveSelectRouterOfRouterList("testq;testt", kOfficeBssid);
  signIn({r.rid, kOfficeRid});

  refreshRouters();
  auto& manager = VELKRouterManager::manager();
  ASSERT_EQ(bssidOfCurrent(), kOfficeBssid);
  EXPECT_FALSE(manager.currentRouter()->isLocalMode);
  EXPECT_EQ(manager.currentRouter()->routerBindInfo->psw, "office-admin");  // a later local login needs no input

  // Nothing chosen before for this ticket: the first router.
  persister.saveSelectRouterOfRouterList("another ticket", kOfficeBssid);
  manager.setCurrentRouter(nullptr);
  refreshRouters();
  EXPECT_EQ(bssidOfCurrent(), r.bssid);
  EXPECT_EQ(persister.getSelectRouterOfRouterList("testq;testt"), r.bssid);  // the choice is saved
}

TEST_F(AccountListsTest, AnEmptyListOrAFailureChangesNothing) {
  signIn({});
  auto& manager = VELKRouterManager::manager();
  NotificationLog log({kNotificationRouterListChanged, kNotificationCurrentRouterChanged});
  manager.requestRoutersList();
  EXPECT_TRUE(waitFor([&] { return !requests("/api/user/getrouterlist").empty(); }));
  pass(1);
  sim.addFault(fault("cloud", "/api/user/getrouterlist", velk::sim::FaultKind::Http500));
  manager.requestRoutersList();
  pass(1);
  EXPECT_TRUE(log.posted.empty());
  EXPECT_FALSE(manager.currentRouter());

  // Signed out: nothing is asked.
  VELKAccountManager::shareInstance().setCurrentAccount(nullptr);
  sim.clearLog();
  manager.requestRoutersList();
  manager.requestRepeaterList();
  pass(1);
  EXPECT_TRUE(requests("/api/user/getrouterlist").empty());
  EXPECT_TRUE(requests("/api/repeater/uGetRepeaterData").empty());
}

TEST_F(AccountListsTest, BindingPutsTheRouterIdIntoTheCurrentRouter) {
  loginLocally();
  auto& manager = VELKRouterManager::manager();
  auto current = manager.currentRouter();
  current->routerBindInfo->routerId.clear();
  auto account = signIn({});
  const auto r = sim.routerState();

  NotificationLog log({kNotificationCurrentRouterChanged, kNotificationRouterListChanged});
  // The refreshed list is held back until the account's list has been looked at.
  sim.addFault(fault("cloud", "/api/user/getrouterlist", velk::sim::FaultKind::Delay, 2));
  int successes = 0, failures = 0;
  VELKRouterRemoteBinder().bindCurrentRouterWithRemoteAccount(
      account, [&](std::nullptr_t) { ++successes; }, [&](const VELKErrorRef&) { ++failures; });
  EXPECT_EQ(successes + failures, 0);  // after the call has returned
  EXPECT_TRUE(waitFor([&] { return successes + failures > 0; }));
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(current->routerBindInfo->routerId, r.rid);
  EXPECT_EQ(manager.currentRouter(), current);
  EXPECT_EQ(VELKCurrentRouterInfoProvider::shareInstance().currentRouter, current);
  ASSERT_GE(log.posted.size(), 2u);
  EXPECT_EQ(log.posted[0], kNotificationCurrentRouterChanged);
  EXPECT_EQ(log.posted[1], kNotificationRouterListChanged);
  // Until the refreshed list arrives the account holds exactly this router.
  auto routers = VELKAccountManager::shareInstance().getRoutersList(account);
  ASSERT_TRUE(routers);
  EXPECT_EQ(*routers, VELKAccountManager::Routers{current});
  auto bind = requests("/webOrb/bind.cgi");
  ASSERT_EQ(bind.size(), 1u);
  EXPECT_EQ(bind[0].server, "router");
  EXPECT_EQ(bind[0].form["qt"], "testq;testt");
  // The refreshed list then comes from the cloud, which now holds the router.
  EXPECT_TRUE(waitFor([&] { return log.count(kNotificationRouterListChanged) >= 2; }));
  auto refreshed = VELKAccountManager::shareInstance().getRoutersList(account)->front();
  EXPECT_TRUE(refreshed->compareRouter(current.get()));  // a record of the cloud's list
  EXPECT_EQ(refreshed->routerBindInfo->routerId, r.rid);
  EXPECT_EQ(manager.currentRouter(), current);
  EXPECT_EQ(sim.cloudState().accounts.back().rids, std::vector<std::string>{r.rid});
}

TEST_F(AccountListsTest, ARouterThatIsNotOnlineOrAbsentIsNotSentAnything) {
  auto account = signIn({});
  int successes = 0;
  VELKRouterRemoteBinder().bindCurrentRouterWithRemoteAccount(account, [&](std::nullptr_t) { ++successes; }, nullptr);
  EXPECT_EQ(successes, 1);  // no router: reported at once

  loginLocally();
  VELKRouterManager::manager().currentRouter()->onlineState = 3;
  sim.clearLog();
  VELKRouterRemoteBinder().bindCurrentRouterWithRemoteAccount(account, [&](std::nullptr_t) { ++successes; }, nullptr);
  EXPECT_EQ(successes, 2);
  pass(1);
  EXPECT_TRUE(requests("/webOrb/bind.cgi").empty());
  EXPECT_EQ(requests("/api/user/getrouterlist").size(), 1u);  // both lists asked for
  EXPECT_EQ(requests("/api/repeater/uGetRepeaterData").size(), 1u);
}

TEST_F(AccountListsTest, AFailedOrOvertakenBindChangesNothing) {
  loginLocally();
  auto& manager = VELKRouterManager::manager();
  auto current = manager.currentRouter();
  current->routerBindInfo->routerId = "old-rid";

  // No ticket: an empty body, refused by the router; nothing refreshed.
  VELKErrorRef error;
  sim.clearLog();
  VELKRouterRemoteBinder().bindCurrentRouterWithRemoteAccount(nullptr, nullptr,
                                                              [&](const VELKErrorRef& e) { error = e; });
  EXPECT_TRUE(waitFor([&] { return error != nullptr; }));
  EXPECT_EQ(requests("/webOrb/bind.cgi").at(0).body, "");
  EXPECT_TRUE(requests("/api/user/getrouterlist").empty());
  EXPECT_EQ(current->routerBindInfo->routerId, "old-rid");

  // Another router became current while the bind was on its way: its id stays.
  auto account = signIn({});
  error = nullptr;
  sim.addFault(fault("router", "/webOrb/bind.cgi", velk::sim::FaultKind::Delay, 0.5));
  VELKRouterRemoteBinder().bindCurrentRouterWithRemoteAccount(account, nullptr,
                                                              [&](const VELKErrorRef& e) { error = e; });
  auto other = std::make_shared<VELKCorvane>();
  other->routerBindInfo->bssid = kOfficeBssid;
  other->routerBindInfo->routerId = kOfficeRid;
  manager.setCurrentRouter(other);
  EXPECT_TRUE(waitFor([&] { return error != nullptr; }));
  EXPECT_EQ(other->routerBindInfo->routerId, kOfficeRid);
  EXPECT_EQ(current->routerBindInfo->routerId, "old-rid");
}

TEST_F(AccountListsTest, TheAccountsExtendersMeetTheLocalList) {
  signIn({});
  auto& local = VELKLocalRepeterDataManager::shareManager();
  local.addLocalFoundRepeter({"C8:EE:A6:50:00:01", "Local name", "192.168.1.20"});
  // The cloud learns two extenders (as an upload from the scan would tell it).
  for (auto [mac, ssid, ip] : {std::tuple{"C8:EE:A6:50:00:01", "Cloud name", "192.168.1.21"},
                               std::tuple{"C8:EE:A6:50:00:02", "Second", "192.168.1.22"}}) {
    auto upload = velk::api::newCommand<VELKWebOrbRepeaterUploadDataCommand>();
    upload->setParamsWithMac(mac, ssid, ip);
    send(upload, nullptr);
  }
  auto& manager = VELKRouterManager::manager();
  NotificationLog log({kNotificationCurrentRouterChanged});
  manager.requestRepeaterList();
  EXPECT_TRUE(waitFor([&] { return log.count(kNotificationCurrentRouterChanged) > 0; }));
  auto repeter = manager.currentRepeter();
  ASSERT_TRUE(repeter);
  EXPECT_EQ(repeter->routerBindInfo->ssid, "Local name");  // the name seen at home wins
  EXPECT_EQ(repeter->routerBindInfo->bssid, "C8:EE:A6:50:00:01");
  EXPECT_EQ(repeter->wanIP, "192.168.1.21");
  EXPECT_FALSE(repeter->isLocalMode);
  EXPECT_EQ(local.localRepeaterInfoWithMAC("c8:ee:a6:50:00:02")->ssid, "Second");  // joined the local list
  EXPECT_TRUE(VELKRouterManager::foundRepeterLookup()("C8-EE-A6-50-00-02"));

  // While a router is under management the list changes no extender.
  manager.setCurrentRepeter(nullptr);
  loginLocally();
  log.clear();
  manager.requestRepeaterList();
  pass(1);
  EXPECT_FALSE(manager.currentRepeter());
}

TEST_F(AccountListsTest, ExtenderFindingWaitsForTheRecognitionThenAsksTheRouter) {
  auto& manager = VELKRouterManager::manager();
  manager.findRepeterWithOrbRouter = -1;
  manager.startRepeterFindProtocol();
  pass(1.5);
  EXPECT_EQ(kit->gustbindChecks + kit->scanStarts, 0);
  manager.findRepeterWithOrbRouter = 1;
  pass(1);
  EXPECT_EQ(kit->gustbindChecks, 1);  // retried after 2 s
  EXPECT_EQ(kit->scanStarts, 1);      // the router could not answer: the scan

  // The router lists unconnected devices: the maker's extenders, each once.
  kit->gustbindReady = true;
  kit->unconnected = json::array({{{"model", "OrbT4"}, {"mac", "m1"}},
                                  {{"model", "orbt4q"}, {"mac", "m2"}},
                                  {{"model", "X5"}, {"mac", "m3"}}});
  NotificationLog log({kNotificationScanedUnconnectedDevice});
  manager.startRepeterFindProtocol();
  ASSERT_EQ(log.count(kNotificationScanedUnconnectedDevice), 1);
  auto announced = std::static_pointer_cast<const json>(log.last[kNotificationScanedUnconnectedDevice].object);
  EXPECT_EQ((*announced)["unconnectedDevices"].size(), 2u);
  EXPECT_EQ(kit->scanStarts, 1);
  EXPECT_EQ(kit->gustbindStops, 0);
  manager.startRepeterFindProtocol();  // the same devices again: the scan instead
  EXPECT_EQ(log.count(kNotificationScanedUnconnectedDevice), 1);
  EXPECT_EQ(kit->scanStarts, 2);
  EXPECT_GE(kit->gustbindStops, 1);  // a new start first stops the router's gustbind
  const int stops = kit->scanStops;
  pass(31);
  EXPECT_GT(kit->scanStops, stops);  // each scan ends 30 s after it began
}

TEST_F(AccountListsTest, ScanReportsUpdateKnownExtendersAndStopAtANewOne) {
  signIn({});
  auto& manager = VELKRouterManager::manager();
  auto& local = VELKLocalRepeterDataManager::shareManager();
  local.addLocalFoundRepeter({"C8:EE:A6:50:00:01", "Old name", ""});
  auto repeter = std::make_shared<VELKCorvane>();
  repeter->routerBindInfo->bssid = "C8:EE:A6:50:00:01";
  repeter->routerBindInfo->ssid = "Old name";
  manager.setCurrentRepeter(repeter);
  manager.startScanRepeater();

  NotificationLog log({kNotificationScanedDeviceUpdateSsid, kNotificationScanedNewLocalDevice});
  const auto device = [](const char* model, const char* mac, const char* ip, json custom) {
    BNSmartDeviceInfo d;
    d.model = model;
    d.mac = mac;
    d.ip = ip;
    d.customInfo = std::move(custom);
    return d;
  };
  BNSmartDeviceInfo known = device("OrbT4", "C8:EE:A6:50:00:01", "192.168.1.30", {{"ssid", "New name"}});
  BNSmartDeviceInfo other = device("Lamp", "C8:EE:A6:50:00:03", "192.168.1.31", json::object());
  manager.sdkManagerDidFindDevices({{known.mac, known}, {other.mac, other}});
  velk::RunLoop::main().drain();  // the report is handled on the main loop
  EXPECT_EQ(local.localRepeaterInfoWithMAC(known.mac)->ssid, "New name");
  EXPECT_EQ(repeter->routerBindInfo->ssid, "New name");
  EXPECT_EQ(repeter->wanIP, "192.168.1.30");
  EXPECT_EQ(log.count(kNotificationScanedDeviceUpdateSsid), 1);
  EXPECT_TRUE(waitFor([&] { return !requests("/api/repeater/uploadData").empty(); }));
  EXPECT_EQ(requests("/api/repeater/uploadData").back().form["ssid"], "New name");

  // An extender the local list does not know ends the report and the scan.
  BNSmartDeviceInfo fresh = device("OrbT4", "C8:EE:A6:50:00:00", "192.168.1.32", {{"ssid", "Fresh"}});
  const int stops = kit->scanStops;
  manager.sdkManagerDidFindDevices({{fresh.mac, fresh}, {known.mac, known}});
  velk::RunLoop::main().drain();
  EXPECT_EQ(log.count(kNotificationScanedNewLocalDevice), 1);
  EXPECT_EQ(kit->scanStops, stops + 1);
  EXPECT_FALSE(local.isRepeterInLocalFoundRepeterListByMac(fresh.mac));
}

// A known extender's scan reply repeated from many addresses over real UDP
// (each report carries the whole table again): its record is written and
// uploaded once, from the first reply, and again only a minute later.
TEST_F(AccountListsTest, RepeatedRepliesOfAKnownExtenderAreTakenOncePerInterval) {
  signIn({});
  config::setOverride(config::kSmartLinkDeviceScanPort, "9");  // no device hears the requests
  auto udp = BNUDPManager::makeForTesting();
  auto realKit = std::make_shared<BNSDKManager>();
  realKit->setManagersForTesting(udp, BNTCPManager::makeForTesting());
  BNSDKManager::setSharedManager(realKit);
  auto& manager = VELKRouterManager::manager();
  auto& local = VELKLocalRepeterDataManager::shareManager();
  const std::string mac = "C8:EE:A6:50:00:01";
  local.addLocalFoundRepeter({mac, "Old name", ""});
  manager.findRepeterWithOrbRouter = 2;  // straight to the scan
  manager.startRepeterFindProtocol();

  const auto uploads = [&] { return requests("/api/repeater/uploadData"); };
  // Replies from the i-th to the (first + count - 1)-th loopback address, each
  // with a name of its own; then every report handled and its upload answered.
  const auto flood = [&](std::size_t first, std::size_t count) {
    const std::uint16_t port = udp->scanLocalPort();
    ASSERT_NE(port, 0);
    for (std::size_t i = first; i < first + count; ++i) {
      std::string name = "Name ";
      name += std::to_string(i);
      const json reply = {{"mac", mac}, {"model", "OrbT4"}, {"ip", "192.168.1.30"}, {"ssid", name}};
      ASSERT_TRUE(velk::test::sendUdpFrom(velk::test::loopbackSourceAddress(i), port, reply.dump()));
      if (i % 50 == 49) loop().drain();  // read while the socket's buffer holds them
    }
    loop().drain();
    velk::DispatchQueue::global().waitIdle();
    loop().drain();
    pass(1);
  };
  flood(0, 200);
  EXPECT_EQ(udp->addressArray().size(), 200u);
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(uploads()[0].form["ssid"], "Name 0");
  EXPECT_EQ(local.localRepeaterInfoWithMAC(mac)->ssid, "Name 0") << "the later replies wrote nothing";

  // A new scan within the minute: nothing; after it, the reply is taken.
  pass(40);
  manager.startScanRepeater();
  flood(200, 1);
  EXPECT_EQ(uploads().size(), 1u);
  EXPECT_EQ(local.localRepeaterInfoWithMAC(mac)->ssid, "Name 0");
  pass(30);
  manager.startScanRepeater();
  flood(201, 1);
  ASSERT_EQ(uploads().size(), 2u);
  EXPECT_EQ(uploads()[1].form["ssid"], "Name 201");
  EXPECT_EQ(local.localRepeaterInfoWithMAC(mac)->ssid, "Name 201");
  manager.stopScanRepeater();
}

}  // namespace
}  // namespace velk::session_test
