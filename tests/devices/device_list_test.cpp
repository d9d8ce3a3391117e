// The device list against the simulated router and identification service:
// reached from the home screen's grid, its two sections with their headers,
// the phone's own host first, names from the identification, the living
// world's hosts joining and leaving, its notices, remote management, and
// hostile host lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "devices_fixture.h"
#include "platform/reachability.h"
#include "platform/strings.h"
#include "sim/live_world.h"
#include "support/pictures/text_place.h"
#include "uikit/popup_presenter.h"

namespace velk::devices_test {
namespace {

using Json = nlohmann::json;

std::vector<std::string> names(const VELKWebOrbDeviceList& hosts) {
  std::vector<std::string> out;
  for (const auto& h : hosts) out.push_back(h->realDeviceName.value_or("?"));
  return out;
}

std::vector<std::string> macs(const VELKWebOrbDeviceList& hosts) {
  std::vector<std::string> out;
  for (const auto& h : hosts) out.push_back(h->mac.value_or(""));
  return out;
}

std::vector<std::string> texts(const std::shared_ptr<ui::View>& root) {
  std::vector<std::string> out;
  std::function<void(const ui::View&)> walk = [&](const ui::View& v) {
    if (v.isHidden()) return;
    for (const auto& t : v.shownTexts())
      if (!t.empty()) out.push_back(t);
    for (const auto& s : v.subviews()) walk(*s);
  };
  if (root) walk(*root);
  return out;
}

bool has(const std::vector<std::string>& all, const std::string& text) {
  return std::find(all.begin(), all.end(), text) != all.end();
}

TEST_F(DevicesTest, TheHomeGridOpensTheListWithItsSectionsThePhoneFirstAndTheBackArrowReturns) {
  joinAsPhone();
  saveRouter(sim.routerState().bssid, sim.config().adminPassword);
  showHome();
  ASSERT_TRUE(waitFor([&] { return home->routerCurrentState() == VELKHomeViewController::kStateNormal; }));
  ASSERT_TRUE(waitFor([&] { return home->deviceNum() == "8"; }));
  // The home screen offers the simulated router's newer firmware once a run: put it off.
  if (waitFor([&] { return uikit::PopupPresenter::hasPopup(*home); }, 3))
    uikit::PopupPresenter::dismissPopupViewController(*home, -1);
  driver.settle();
  auto grid = home->pageBoxView()->allCells();
  EXPECT_TRUE(has(texts(grid[0]), "8台在线")) << "the device count on the grid's entry";
  // A poll that finds the same count leaves the grid as it is; a new count redraws it.
  auto& monitor = VELKDeviceMonitor::monitor();
  auto poll = [&] {
    const std::size_t before = sim.log("/app/devices/webs/getdeviceslist.cgi").size();
    monitor.monitorTick();
    return waitFor([&] {
      return sim.log("/app/devices/webs/getdeviceslist.cgi").size() > before &&
             !monitor.inFlight(VELKDeviceMonitorObserver::Kind::DeviceList);
    });
  };
  auto hosts = [&](int n) { sim.updateRouter([&](velk::sim::RouterState& r) { r.groups["devices"]["host_count"] = n; }); };
  ASSERT_TRUE(poll());
  driver.settle();
  EXPECT_EQ(home->pageBoxView()->allCells().front(), grid.front());
  hosts(9);
  ASSERT_TRUE(poll());
  ASSERT_TRUE(waitFor([&] { return home->deviceNum() == "9"; }));
  driver.settle();
  EXPECT_TRUE(has(texts(home->pageBoxView()->allCells().front()), "9台在线"));
  hosts(8);
  ASSERT_TRUE(poll());
  ASSERT_TRUE(waitFor([&] { return home->deviceNum() == "8"; }));
  driver.settle();
  grid = home->pageBoxView()->allCells();
  EXPECT_TRUE(has(texts(grid[0]), "8台在线"));
  ASSERT_TRUE(driver.tap(grid[0]));
  pass(1);
  driver.settle();
  auto list = std::dynamic_pointer_cast<VELKDeviceListNewViewController>(driver.topViewController());
  ASSERT_TRUE(list) << "the grid's entry opens the device list, not a placeholder: " << (driver.topViewController() ? driver.topViewController()->className() : "none");
  ASSERT_TRUE(waitFor([&] { return list->refreshCount() > 0; }));

  // Online hosts, the phone's own first with its mark; the blocked host apart.
  auto table = list->deviceList;
  ASSERT_EQ(table->numberOfSections(), 2);
  ASSERT_EQ(table->numberOfRows(0), 8);
  ASSERT_EQ(table->numberOfRows(1), 1);
  EXPECT_EQ(names(list->finalNormalListItems),
            (std::vector<std::string>{"Phone 1", "MacBook Pro", "Redmi Note 11", "微星", "Galaxy S21", "iPad Air",
                                      "Mi TV 4A", "LaserJet Pro MFP M227fdw"}));
  auto header0 = texts(table->headerView(0));
  EXPECT_TRUE(has(header0, "共有8台手机/电脑上网中"));
  const std::string total = "总网速:" + VELKCommonUtility::getSpeedStrForHomeSpeed(static_cast<float>(list->totalSpeed));
  EXPECT_TRUE(has(header0, total));
  EXPECT_TRUE(has(texts(table->headerView(1)), "共有1台手机/电脑被禁止上网"));
  auto phoneRow = std::dynamic_pointer_cast<VELKDeviceTableViewCell>(table->cellForRow({0, 0}));
  ASSERT_TRUE(phoneRow);
  EXPECT_FALSE(phoneRow->deviceAdminBtn->isHidden());
  EXPECT_EQ(phoneRow->deviceAdminBtn->currentTitle(), "我的");
  EXPECT_TRUE(std::dynamic_pointer_cast<VELKDeviceTableViewCell>(table->cellForRow({0, 1}))->deviceAdminBtn->isHidden());
  // The MacBook (index 1) is on 5 GHz; the desktop PC (index 3) on a cable.
  EXPECT_EQ(std::dynamic_pointer_cast<VELKDeviceTableViewCell>(table->cellForRow({0, 1}))->deviceLogoImageView->image().name(),
            "devicelist_ic_phone_5G");
  EXPECT_EQ(std::dynamic_pointer_cast<VELKDeviceTableViewCell>(table->cellForRow({0, 3}))->deviceLogoImageView->image().name(),
            "devicelist_ic_pc");
  // The blocked host lies below the fold: its row gets its cell once scrolled into sight.
  ASSERT_FALSE(table->rectForRow({1, 0}).intersects(table->bounds()));
  EXPECT_FALSE(table->cellForRow({1, 0}));
  ASSERT_TRUE(driver.scrollTo(table, table->maxContentOffset(), false));
  driver.settle();
  auto blocked = std::dynamic_pointer_cast<VELKDeviceTableViewCell>(table->cellForRow({1, 0}));
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->hasInBlackBtn->currentTitle(), "蹭网");
  EXPECT_TRUE(blocked->deviceSpeedLB->isHidden()) << "no speed for a blocked host";
  EXPECT_EQ(blocked->deviceNameLB->text(), "unknown-device");
  EXPECT_TRUE(list->isObserving()) << "the first complete refresh starts the observation";

  // Back: the registration ends and the home screen shows again.
  ASSERT_TRUE(driver.tap(list->navigationBar()->leftBarButtonItem()));
  driver.settle();
  pass(0.5);
  EXPECT_EQ(driver.topViewController(), home);
  EXPECT_FALSE(list->isObserving());
}

TEST_F(DevicesTest, TheListFollowsHostsJoiningAndLeavingAndEveryRowOpensItsDetail) {
  sim.updateRouter([](velk::sim::RouterState& r) {
    std::string error;
    velk::sim::live::setPopulation(r, 30, &error);
    velk::sim::live::setEnabled(r, true, velk::sim::live::realNow());
  });
  loginAsPhone();
  auto list = showList();
  auto onlineNow = [&] {
    std::vector<std::string> expected;
    sim.updateRouter([&](velk::sim::RouterState& r) {
      for (long long i : velk::sim::hosts::onlineAt(velk::sim::live::clockOf(r), 30))
        expected.push_back(velk::sim::hosts::macOf(i));
    });
    return expected;
  };
  auto shownMacs = [&] {
    auto m = macs(list->finalNormalListItems);
    std::sort(m.begin(), m.end());
    return m;
  };
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  const auto before = shownMacs();
  EXPECT_EQ(before, sorted(onlineNow()));
  // Into the next slot of the world's clock: some leave, others join.
  sim.updateRouter([](velk::sim::RouterState& r) { velk::sim::live::advance(r, 45); });
  const auto after = sorted(onlineNow());
  ASSERT_NE(after, before);
  ASSERT_TRUE(waitFor([&] { return shownMacs() == after; }, 15)) << "the monitor's next refreshes show the change";
  EXPECT_EQ(list->finalNormalListItems.front()->mac, velk::sim::hosts::macOf(0)) << "the phone stays first";

  // A tap on a row opens that host's detail.
  const std::string mac = list->finalNormalListItems[2]->mac.value_or("");
  auto detail = openDetail(*list, mac);
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->macStr, mac);
  EXPECT_FALSE(list->isObserving()) << "the list rests while it is covered";
}

TEST_F(DevicesTest, NoticesReplaceTheListWhenThereIsNothingToShow) {
  // No router: the notice, and no request.
  sim.clearLog();
  auto list = push(std::make_shared<VELKDeviceListNewViewController>());
  EXPECT_FALSE(list->noticeView->isHidden());
  EXPECT_TRUE(list->deviceList->isHidden());
  EXPECT_EQ(list->noticeLabel->text(), VELKDeviceListNewViewController::kNoticeOffRouterWifi);
  pass(4);
  // The notice's lines lie under its picture, on the plain ground.
  EXPECT_TRUE(velk::test::textsOnPlainGround(*list->noticeView));
  EXPECT_EQ(listRequests(), 0u);
  driver.visibleNavigationController()->popViewController(false);
  driver.settle();

  // Nothing online and nothing blocked.
  loginAsPhone();
  setHosts(Json::array());
  list = push(std::make_shared<VELKDeviceListNewViewController>());
  ASSERT_TRUE(waitFor([&] { return !list->noticeView->isHidden(); }));
  EXPECT_EQ(list->noticeLabel->text(), VELKDeviceListNewViewController::kNoticeNoDevices);
  EXPECT_FALSE(list->isObserving());
  pass(1);
  EXPECT_TRUE(velk::test::textsOnPlainGround(*list->noticeView));
  driver.visibleNavigationController()->popViewController(false);
  driver.settle();

  // Blocked hosts only: an empty first section that counts 0 at 0 KB/s.
  setHosts(Json::array(), Json::array({{{"ip", "192.168.1.9"}, {"name", "guest-pad"}, {"mac", "02:00:00:00:00:09"},
                                        {"is_hacker", "0"}}}));
  list = showList();
  EXPECT_TRUE(list->noticeView->isHidden());
  EXPECT_EQ(list->deviceList->numberOfRows(0), 0);
  EXPECT_EQ(list->deviceList->numberOfRows(1), 1);
  auto header0 = texts(list->deviceList->headerView(0));
  EXPECT_TRUE(has(header0, "共有0台手机/电脑上网中"));
  EXPECT_TRUE(has(header0, "总网速:0 KB/s"));
  EXPECT_EQ(std::dynamic_pointer_cast<VELKDeviceTableViewCell>(list->deviceList->cellForRow({1, 0}))
                ->hasInBlackBtn->currentTitle(),
            "已禁网");
}

// A list that cannot be read says why, never that the router has no hosts;
// a shown list stays through polls that fail.
TEST_F(DevicesTest, AListThatCannotBeReadSaysWhyAndAShownListStays) {
  loginAsPhone();
  auto shownList = showList();
  const auto rows = shownList->deviceList->numberOfRows(0);
  ASSERT_GT(rows, 0);
  const std::string networkText = velk::localizedString("network exception");
  auto noticeOfANewList = [&]() -> std::string {
    auto list = push(std::make_shared<VELKDeviceListNewViewController>());
    EXPECT_TRUE(waitFor([&] { return !list->noticeView->isHidden(); }));
    const std::string notice = list->noticeLabel->text();
    const int before = shownList->refreshCount();
    driver.visibleNavigationController()->popViewController(false);
    driver.settle();
    if (network::isOnline()) {
      EXPECT_TRUE(waitFor([&] { return shownList->refreshCount() > before; }));
    }
    return notice;
  };

  auto refused = velk::sim::Fault::at(velk::sim::FaultKind::Refuse, "/app/devices/webs/getdeviceslist.cgi")
      .hits(1);
  sim.addFault(refused);
  EXPECT_EQ(noticeOfANewList(), networkText) << "the device list refused";
  refused.path = "/app/devices/webs/getblacklist.cgi";
  sim.addFault(refused);
  EXPECT_EQ(noticeOfANewList(), networkText) << "the block list refused";

  // Offline: the list shown stays through the polls that fail...
  network::setOnline(false);
  pass(7);
  EXPECT_TRUE(shownList->noticeView->isHidden()) << "a failed poll keeps the list";
  EXPECT_EQ(shownList->deviceList->numberOfRows(0), rows);
  // ...and a list opened now says that the phone has no network: it is still
  // on the router's Wi-Fi, so neither that there are no hosts nor to join it.
  EXPECT_EQ(noticeOfANewList(), networkText);
  EXPECT_EQ(VELKRouterManager::manager().currentRouter()->onlineState, 1);
}

// A list opened while the phone is offline shows the hosts by itself once the
// phone is online again, as the speed list does, and its polling runs from
// then on; a list shown with its hosts comes through the network going away
// and coming back without an error.
TEST_F(DevicesTest, AListOpenedOfflineShowsItsHostsOnceThePhoneIsOnlineAgain) {
  loginAsPhone();
  network::setOnline(false);
  auto list = push(std::make_shared<VELKDeviceListNewViewController>());
  ASSERT_TRUE(waitFor([&] { return !list->noticeView->isHidden(); }));
  EXPECT_EQ(list->noticeLabel->text(), velk::localizedString("network exception"));
  pass(7);
  EXPECT_FALSE(list->noticeView->isHidden()) << "offline, the polls fail and the notice stays";
  EXPECT_EQ(list->refreshCount(), 0);

  network::setOnline(true);
  // The monitor asks every 3 s.
  ASSERT_TRUE(waitFor([&] { return list->refreshCount() > 0; }, 4)) << shown();
  EXPECT_TRUE(list->noticeView->isHidden());
  EXPECT_FALSE(list->deviceList->isHidden());
  EXPECT_EQ(list->deviceList->numberOfRows(0), 8);
  EXPECT_TRUE(list->isObserving());
  const int shownOnce = list->refreshCount();
  EXPECT_TRUE(waitFor([&] { return list->refreshCount() > shownOnce; }, 4)) << "the polling goes on";

  network::setOnline(false);
  pass(7);
  EXPECT_TRUE(list->noticeView->isHidden()) << "the hosts shown stay while the polls fail";
  const int offline = list->refreshCount();
  network::setOnline(true);
  EXPECT_TRUE(waitFor([&] { return list->refreshCount() > offline; }, 4)) << "online again, the polls refresh it";
  EXPECT_TRUE(list->noticeView->isHidden());
  EXPECT_EQ(list->deviceList->numberOfRows(0), 8);
}

// A router that drips its reply, a byte a second, never ends it: meanwhile
// the list says it is loading, never that no host is online, and once the
// request's time is up it shows the time-out's notice.
TEST_F(DevicesTest, ADrippingRouterEndsInTheTimeOutNeverInACountOfNoHosts) {
  loginAsPhone();
  QuickCommandTimeouts quick(3);
  ASSERT_TRUE(quick.applied());
  auto drip = velk::sim::Fault::at(velk::sim::FaultKind::Spoil, "/app/devices/webs/getdeviceslist.cgi")
      .spoiling("drip");
  sim.addFault(drip);
  const std::size_t before = listRequests();
  auto list = push(std::make_shared<VELKDeviceListNewViewController>());
  auto countsNoHosts = [&] {
    const auto all = texts(list->view());
    return std::any_of(all.begin(), all.end(), [](const std::string& t) { return t.find("共有0台") != t.npos; });
  };
  // The reply has begun (its head is out): the loading toast, and no count.
  EXPECT_TRUE(waitFor([&] { return listRequests() > before; }));
  driver.settle();
  EXPECT_TRUE(has(texts(list->view()), "正在获取设备数据"));
  EXPECT_FALSE(countsNoHosts()) << shown();
  // The virtual clock stands still while the request is out: the loop waits
  // for it in real time (at most 20 s here).
  const bool ended = loop().runUntil([&] { return !list->noticeView->isHidden(); }, 30, 20);
  quick.restore();
  sim.clearFaults(velk::sim::FaultKind::Spoil);
  ASSERT_TRUE(ended) << shown();
  EXPECT_EQ(list->noticeLabel->text(), velk::localizedString("network request timeout"));
  EXPECT_EQ(list->noticeLabel->text(), "网络请求超时");
  EXPECT_TRUE(list->deviceList->isHidden());
  EXPECT_FALSE(countsNoHosts()) << shown();
}

TEST_F(DevicesTest, ThroughTheCloudNoHostIsThePhonesAndUnnamedHostsGetTheHomeNames) {
  loginAsPhone();
  setHosts(Json::array({{{"ip", kPhoneIp}, {"mac", "02:00:00:00:00:01"}, {"is_wifi", "1"}, {"is_5g", "1"},
                         {"up_speed", "1024"}, {"down_speed", "0"}, {"limit_up_speed", "0"}, {"limit_down_speed", "0"},
                         {"is_guest", "1"}},
                        {{"ip", "192.168.1.7"}, {"mac", "02:00:00:00:00:02"}, {"is_wifi", "0"},
                         {"limit_up_speed", "0"}, {"limit_down_speed", "64"}, {"is_guest", "2"}}}));
  auto router = VELKRouterManager::manager().currentRouter();
  signInWithRouter(router);
  router->isLocalMode = false;
  VELKCurrentRouterInfoProvider::shareInstance().isInLocalMode = false;
  sim.clearLog();
  auto list = showList();
  EXPECT_FALSE(sim.log("/api/device/ugetdevicelist").empty());
  EXPECT_EQ(names(list->finalNormalListItems), (std::vector<std::string>{"家里的手机", "家里的电脑"}));
  auto phone = std::dynamic_pointer_cast<VELKDeviceTableViewCell>(list->deviceList->cellForRow({0, 0}));
  EXPECT_TRUE(phone->deviceAdminBtn->isHidden()) << "no host is marked through the cloud";
  EXPECT_EQ(phone->deviceLogoImageView->image().name(), "devicelist_ic_phone_5G");
  EXPECT_TRUE(phone->hasLimitSpeedBtn->isHidden());
  EXPECT_EQ(phone->hasInOtherSSid->currentTitle(), "访客");
  EXPECT_EQ(phone->deviceSpeedLB->attributedText()->text, "1.00 KB/s");
  auto pc = std::dynamic_pointer_cast<VELKDeviceTableViewCell>(list->deviceList->cellForRow({0, 1}));
  EXPECT_FALSE(pc->hasLimitSpeedBtn->isHidden());
  EXPECT_EQ(pc->hasLimitSpeedBtn->currentTitle(), "已限速");
  EXPECT_EQ(pc->hasInOtherSSid->currentTitle(), "Tesk快连");
}

// A hostile list from the router: a thousand entries (within what the road
// lets through; longer lists are refused whole there), duplicates, missing
// and wrong fields, overlong names with control characters.
TEST_F(DevicesTest, AHostileHostListIsShownTrimmed) {
  loginAsPhone();
  Json hosts = Json::array();
  // A host nobody identifies, so that the router's own name is shown.
  hosts.push_back({{"mac", "02:00:00:00:FF:FF"}, {"ip", kPhoneIp}, {"name", std::string(300, 'n') + "\x1b[2J"}});
  hosts.push_back({{"mac", "02-00-00-00-ff-ff"}, {"name", "twin"}});
  hosts.push_back({{"name", "no mac"}, {"up_speed", {{"deep", {1, 2, 3}}}}});
  hosts.push_back({{"mac", true}, {"second", "NaN"}});
  for (int i = 0; i < 1000; ++i) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:00:00:00:%02X:%02X", (i >> 8) & 0xFF, i & 0xFF);
    hosts.push_back({{"mac", mac}, {"up_speed", "1e308"}, {"down_speed", "-5"}, {"limit_up_speed", "x"}});
  }
  setHosts(hosts);
  auto list = showList();
  ASSERT_EQ(list->finalNormalListItems.size(), velk::devices::kMaxHosts);
  const auto& phone = list->finalNormalListItems.front();
  EXPECT_TRUE(phone->isAdmin);
  EXPECT_EQ(phone->realDeviceName->size(), velk::devices::kMaxNameLength);
  EXPECT_EQ(phone->realDeviceName->find('\x1b'), std::string::npos);
  EXPECT_TRUE(std::isfinite(list->totalSpeed));
  driver.settle();
}

// MACs the identification service does not know are asked for once per run,
// not on every refresh.
TEST_F(DevicesTest, UnknownMacsAreNotAskedAgainOnEveryRefresh) {
  loginAsPhone();
  auto list = showList();
  auto askedFor = [&](const std::string& mac) {
    int n = 0;
    for (const auto& q : sim.log("/macquery")) {
      for (const auto& m : q.decrypted.value("request", Json()).value("macs", Json::array()))
        if (m.value("mac", std::string()) == mac) ++n;
    }
    return n;
  };
  std::string desktop = velk::sim::hosts::macOf(3);
  for (auto& c : desktop) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(askedFor(desktop), 1);
  const int refreshes = list->refreshCount();
  ASSERT_TRUE(waitFor([&] { return list->refreshCount() >= refreshes + 3; }, 15));
  EXPECT_EQ(askedFor(desktop), 1) << "the miss is remembered";
  EXPECT_EQ(list->finalNormalListItems[3]->realDeviceName, "微星") << "the vendor table names it meanwhile";
}

}  // namespace
}  // namespace velk::devices_test
