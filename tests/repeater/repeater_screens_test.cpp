// The extender and wireless-uplink screens against the simulated router and
// the simulated factory-fresh extender: adding an extender that the router's
// provisioning plug-in puts on the Wi-Fi, an upstream network joined with a
// wrong password shown as not connected, the details of a listed network and
// forgetting a saved one, and the extender's own menu.
#include <gtest/gtest.h>

#include "platform/device.h"
#include "platform/strings.h"
#include "repeater/repeater_screens.h"
#include "repeater/wisp_screens.h"
#include "session/session_fixture.h"
#include "session/smart_link_hooks.h"
#include "sim/smart_device.h"
#include "support/pictures/contrast.h"
#include "uikit/alert.h"
#include "uikit/navigation.h"
#include "uikit/setting_cells.h"

namespace velk::repeater_test {
namespace {

using velk::ui::ViewQuery;

// The query limited to what is on screen.
ViewQuery shown(ViewQuery q) {
  q.onScreenOnly = true;
  return q;
}

class RepeaterScreensTest : public velk::session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    VELKWISPManager::shareInstance().resetForTesting();
    VELKLocalRepeterDataManager::shareManager().removeAll();
    home = showScreen();
    loginLocally();
  }
  void TearDown() override {
    home.reset();
    VELKWISPManager::shareInstance().resetForTesting();
    SessionTest::TearDown();
  }

  template <typename T>
  std::shared_ptr<T> push() {
    auto screen = std::make_shared<T>();
    home->navigationController()->pushViewController(screen, false);
    driver.settle();
    return screen;
  }
  std::string topName() const {
    auto top = driver.topViewController();
    return top ? top->className() : "(none)";
  }
  nlohmann::json smartLinkState() { return sim.routerState().groups["smart_link"]; }

  std::shared_ptr<velk::session_test::PlainScreen> home;
};

TEST_F(RepeaterScreensTest, TheRoutersPlugInProvisionsTheExtenderAndTheScanOpensTheBindScreen) {
  sim.updateRouter([](velk::sim::RouterState& r) {
    r.plugins.push_back({{"name", "gustbind_app"}, {"ver", "1.0"}, {"status", 1}, {"feature", "app_support beacon"}});
  });
  velk::sim::SmartDevice* device = sim.smartDevice();
  ASSERT_NE(device, nullptr);
  ASSERT_FALSE(device->state().joined);
  sim.clearLog();

  auto add = push<VELKAddRepeaterViewController>();
  {
    // The extender answers the scan over UDP, which no request in flight
    // stands for: the clock stays put until it has.
    RunLoop::ExternalWork answering(loop());
    ASSERT_TRUE(waitFor([&] { return topName() == "VELKBindRepeaterViewController"; }))
        << "shown instead: " << topName();
  }
  EXPECT_TRUE(add->routerSupported());
  EXPECT_EQ(requests("/webnoauth/router_function_list.cgi").size(), 1u);
  const auto starts = requests("/app/gustbind_app/webs/gb_con_gustbind_dev.cgi");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].form.value("timeout", ""), "40");
  EXPECT_EQ(starts[0].form.value("key", "x"), "");
  EXPECT_EQ(starts[0].form.value("user", "x"), "");
  EXPECT_TRUE(device->state().joined) << "the router handed its Wi-Fi to the extender";
  EXPECT_TRUE(device->state().provisioned.empty()) << "the phone sent no provisioning stream";
  EXPECT_EQ(driver.findFirst(ViewQuery::withId("repeater.wifiPassword")), nullptr) << "no Wi-Fi password was asked";

  auto bind = std::dynamic_pointer_cast<VELKBindRepeaterViewController>(driver.topViewController());
  ASSERT_TRUE(bind);
  ASSERT_EQ(bind->repeaterArr().size(), 1u);
  EXPECT_EQ(bind->repeaterArr()[0].mac, device->config().mac);
  // Leaving the add screen ends the router's provisioning.
  ASSERT_TRUE(waitFor([&] { return !requests("/app/gustbind_app/webs/gb_stop_con_gustbind_dev.cgi").empty(); }));
  EXPECT_EQ(smartLinkState()["provisioning"], false);
  EXPECT_EQ(smartLinkState()["stops"], 1);
  EXPECT_FALSE(add->scanning());
}

TEST_F(RepeaterScreensTest, AWrongPasswordLeavesTheSavedNetworkShownAsNotConnected) {
  auto& manager = VELKWISPManager::shareInstance();
  auto screen = push<VELKWISPNewViewController>();
  ASSERT_TRUE(waitFor([&] { return screen->isOpen() && manager.arrWiFi.size() == 3 && !manager.isScaning; }));
  int row = -1;
  for (std::size_t i = 0; i < manager.arrWiFi.size(); ++i)
    if (manager.arrWiFi[i]->ssid == "Upstream-5G") row = static_cast<int>(i);
  ASSERT_GE(row, 0);
  ASSERT_TRUE(driver.selectRow(screen->wifiList(), 1, row));
  ASSERT_TRUE(waitFor([&] { return topName() == "VELKWISPConnectViewController"; })) << topName();
  {
    // The listed network joined, in its plain row above the password: its
    // name, the lock of an encrypted network and the signal.
    auto join = std::dynamic_pointer_cast<VELKWISPConnectViewController>(driver.topViewController());
    ASSERT_TRUE(join);
    auto row = std::dynamic_pointer_cast<VELKApListCell>(driver.findFirst(ViewQuery::ofType("VELKApListCell")));
    ASSERT_TRUE(row);
    row->layoutIfNeeded();
    const double W = row->contentView()->bounds().width();
    EXPECT_EQ(row->label->text(), "Upstream-5G");
    EXPECT_FALSE(row->lockImage->isHidden());
    EXPECT_EQ(row->label->frame(), (velk::ui::Rect{20, 0, 200, 48}));
    EXPECT_EQ(row->signalImage->frame(), (velk::ui::Rect{W - 38, 16.5, 19, 15}));
    EXPECT_EQ(row->lockImage->frame(), (velk::ui::Rect{W - 38 - 20 - 9, 18, 9, 12}));
    // An open network's row shows no lock.
    VELKWISPWiFiInfo open;
    open.ssid = "Cafe";
    row->bindModel(open);
    EXPECT_TRUE(row->lockImage->isHidden());
    EXPECT_EQ(row->label->text(), "Cafe");
  }
  ASSERT_TRUE(driver.focus(driver.findFirst(ViewQuery::withId("wisp.password"))));
  driver.type("wrongpass1");
  ASSERT_TRUE(driver.tap(driver.findFirst(ViewQuery::withId("wisp.join"))));
  auto alert = uikit::AlertView::currentAlertView();
  ASSERT_TRUE(alert);
  ASSERT_TRUE(alert->pressButton(localizedString("WISP AlertReboot Continue", "Security")));
  driver.settle();

  // The router is given the network; after the 20-second wait the screen reads the uplink again.
  ASSERT_TRUE(waitFor([&] { return sim.routerState().groups["repeater"].value("ssid", "") == "Upstream-5G"; }));
  pass(21);
  ASSERT_TRUE(waitFor([&] { return topName() == "VELKWISPNewViewController" && manager.hasWISPRecord; })) << topName();
  EXPECT_EQ(sim.routerState().groups["repeater"].value("status", ""), "0");
  EXPECT_EQ(manager.connectStatus, 0u);
  EXPECT_FALSE(screen->reflashFailed());

  // The saved network's row: its name, the not-connected line under it, a taller row.
  std::shared_ptr<VELKWISPWiFiListCell> saved;
  ASSERT_TRUE(waitFor([&] {
    for (const auto& c : screen->wifiList()->visibleCells())
      if (auto cell = std::dynamic_pointer_cast<VELKWISPWiFiListCell>(c); cell && cell->type == 2) saved = cell;
    return saved != nullptr;
  }));
  EXPECT_EQ(saved->status, 0u);
  EXPECT_EQ(saved->ssidLabel->text(), "Upstream-5G");
  EXPECT_FALSE(saved->detailLabel->isHidden());
  EXPECT_EQ(saved->detailLabel->text(), "未连接，请检查密码或上级网络");
  EXPECT_TRUE(saved->checkImage->isHidden()) << "no check mark for a link that is down";
  EXPECT_EQ(saved->frame().height(), 72);
  EXPECT_TRUE(saved->detailLabel->isOnScreen());

  // The status timer keeps the row as it is while the link stays down.
  pass(11);
  EXPECT_EQ(manager.connectStatus, 0u);
  EXPECT_FALSE(screen->reflashFailed());
}

// The ⓘ of a scanned network opens that network's details, never its join:
// an unsaved network offers to join; a saved one that is not the connected
// network offers to forget it, which the router does, and the list shows it
// unsaved afterwards.
TEST_F(RepeaterScreensTest, TheInfoButtonOfAListedNetworkOpensItsDetailsAndASavedOneIsForgottenThere) {
  auto& manager = VELKWISPManager::shareInstance();
  auto screen = push<VELKWISPNewViewController>();
  ASSERT_TRUE(waitFor([&] { return screen->isOpen() && manager.arrWiFi.size() == 3 && !manager.isScaning; }));
  auto rowOf = [&](const std::string& ssid) {
    for (std::size_t i = 0; i < manager.arrWiFi.size(); ++i)
      if (manager.arrWiFi[i]->ssid == ssid) return static_cast<int>(i);
    return -1;
  };
  // A finger on the ⓘ, drawn at the right end of the row.
  auto tapInfo = [&](const std::string& ssid) {
    auto cell = screen->wifiList()->cellForRow({1, rowOf(ssid)});
    if (!cell) return false;
    const ui::Rect f = cell->frameInWindow();
    return driver.tapAt({f.maxX() - 25, f.midY()});
  };
  auto shownDetail = [&] { return std::dynamic_pointer_cast<VELKWISPWiFiDetailViewController>(driver.topViewController()); };
  const std::string join = localizedString("WISP DetailPage Join", "Security");
  const std::string ignore = localizedString("WISP DetailPage Ignore", "Security");
  auto shows = [&](const std::string& text) { return driver.findFirst(shown(ViewQuery::withText(text))) != nullptr; };

  sim.clearLog();
  ASSERT_TRUE(tapInfo("Upstream-5G"));
  ASSERT_TRUE(waitFor([&] { return shownDetail() != nullptr; })) << "shown instead: " << topName();
  EXPECT_FALSE(uikit::AlertView::currentAlertView()) << "no join confirmation";
  auto detail = shownDetail();
  EXPECT_EQ(detail->type, 0);
  EXPECT_EQ(detail->titleText, "Upstream-5G");
  EXPECT_EQ(detail->info->bssid, "A0:11:22:33:44:02");
  EXPECT_TRUE(shows(join));
  EXPECT_FALSE(shows(ignore));
  EXPECT_TRUE(requests("/app/igd_wisp/webs/wireless_sta_connect.cgi").empty());
  detail->leftNavItemPressed();
  ASSERT_TRUE(waitFor([&] { return topName() == "VELKWISPNewViewController"; })) << topName();

  // Upstream-Home saved on the router while nothing is connected.
  sim.updateRouter([](velk::sim::RouterState& r) {
    for (auto& n : r.groups["repeater"]["scan"])
      if (n.value("bssid", "") == "A0:11:22:33:44:01") n["save"] = "1";
  });
  pass(11);  // past the scan throttle
  screen->WISPReflashWiFiList();
  ASSERT_TRUE(waitFor([&] { return rowOf("Upstream-Home") >= 0 && manager.arrWiFi[rowOf("Upstream-Home")]->isSaved; }));
  ASSERT_TRUE(tapInfo("Upstream-Home"));
  ASSERT_TRUE(waitFor([&] { return shownDetail() != nullptr; })) << "shown instead: " << topName();
  detail = shownDetail();
  EXPECT_EQ(detail->type, 1);
  EXPECT_TRUE(shows(join));
  ASSERT_TRUE(shows(ignore));
  ASSERT_TRUE(driver.tap(driver.findFirst(shown(ViewQuery::withText(ignore)))));
  ASSERT_TRUE(waitFor([&] { return topName() == "VELKWISPNewViewController"; })) << topName();
  const auto forgets = requests("/app/igd_wisp/webs/wireless_sta_connect.cgi");
  ASSERT_EQ(forgets.size(), 1u);
  EXPECT_EQ(forgets[0].form.value("action", ""), "del");
  EXPECT_EQ(forgets[0].form.value("bssid", ""), "A0:11:22:33:44:01");
  const auto state = sim.routerState();
  for (const auto& n : state.groups["repeater"]["scan"])
    if (n.value("bssid", "") == "A0:11:22:33:44:01") {
      EXPECT_EQ(n.value("save", ""), "0");
    }
  ASSERT_GE(rowOf("Upstream-Home"), 0);
  EXPECT_FALSE(manager.arrWiFi[rowOf("Upstream-Home")]->isSaved);
}

// The extender's menu on a narrow and a wide screen: its bar, its purple
// head, three rows with icons over two centred ones under a grey header; a
// tap on any row flashes it and does nothing else.
TEST_F(RepeaterScreensTest, TheExtenderMenuShowsItsFiveRowsAndEachRowOnlyFlashes) {
  const ui::Color purple{0.5, 0.0, 0.5, 1.0};
  const std::vector<std::pair<std::string, std::string>> top = {
      {"settings_ic06", "放大器升级"}, {"settings_ic04", "密码设置"}, {"settings_ic05", "放大器信息"}};
  const std::vector<std::string> bottom = {"重启放大器", "放大器回复出厂设置"};
  for (const auto& [device, f] : {std::pair<std::string, double>{"320x568", 1.0}, {"414x736", 1.15}}) {
    SCOPED_TRACE(device);
    setCurrentDevice(deviceProfile(device));
    auto menu = std::make_shared<VELKWiFiExtenderHomeViewController>();
    window = std::make_shared<ui::Window>();
    window->setRootViewController(std::make_shared<VELKNavigationController>(std::make_shared<velk::session_test::PlainScreen>()));
    window->makeKeyAndVisible();
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController());
    nav->pushViewController(menu, false);
    driver.settle();

    EXPECT_TRUE(driver.findFirst(shown(ViewQuery::withText("WiFi信号放大器"))));
    auto tv = menu->wifiExntenderTableView();
    ASSERT_TRUE(tv);
    EXPECT_EQ(tv->separatorStyle, ui::TableViewSeparatorStyle::None);
    EXPECT_FALSE(tv->showsVerticalScrollIndicator);
    ASSERT_TRUE(tv->tableHeaderView());
    EXPECT_DOUBLE_EQ(tv->tableHeaderView()->frame().height(), 120 * f);
    // The table lies below the bar: the whole head shows.
    EXPECT_DOUBLE_EQ(tv->frame().minY(), 64);
    EXPECT_DOUBLE_EQ(tv->frame().maxY(), menu->view()->bounds().height());
    EXPECT_GE(tv->tableHeaderView()->frameInWindow().minY(), menu->navigationBar()->frameInWindow().maxY());
    EXPECT_EQ(tv->tableHeaderView()->backgroundColor(), purple);
    ASSERT_EQ(tv->numberOfSections(), 2);
    ASSERT_EQ(tv->numberOfRows(0), 3);
    ASSERT_EQ(tv->numberOfRows(1), 2);
    EXPECT_FALSE(tv->headerView(0));
    ASSERT_TRUE(tv->headerView(1));
    EXPECT_DOUBLE_EQ(tv->headerView(1)->frame().height(), 33 * f);
    EXPECT_EQ(tv->headerView(1)->backgroundColor(), ui::Color::rgb(241, 241, 241));
    for (int r = 0; r < 3; ++r) {
      auto cell = std::dynamic_pointer_cast<VELKStatusCell>(tv->cellForRow({0, r}));
      ASSERT_TRUE(cell) << "row " << r;
      EXPECT_EQ(cell->reuseIdentifier(), "top extender cell");
      EXPECT_EQ(cell->iconImage()->image().name(), top[static_cast<std::size_t>(r)].first);
      EXPECT_EQ(cell->settingTitle()->text(), top[static_cast<std::size_t>(r)].second);
      EXPECT_DOUBLE_EQ(tv->rectForRow({0, r}).height(), 54 * f);
    }
    for (int r = 0; r < 2; ++r) {
      auto cell = tv->cellForRow({1, r});
      ASSERT_TRUE(cell) << "row " << r;
      EXPECT_EQ(cell->reuseIdentifier(), "bottom extender cell");
      EXPECT_EQ(cell->textLabel()->text(), bottom[static_cast<std::size_t>(r)]);
      EXPECT_EQ(cell->textLabel()->textAlignment(), ui::TextAlignment::Center);
      EXPECT_DOUBLE_EQ(cell->textLabel()->font().size, 16 * f);
      EXPECT_EQ(cell->textLabel()->textColor(), ui::Color::rgb(66, 139, 239));
      EXPECT_DOUBLE_EQ(tv->rectForRow({1, r}).height(), 54 * f);
    }
    for (const auto& cell : tv->visibleCells()) {
      ASSERT_TRUE(cell->selectedBackgroundView());
      EXPECT_EQ(cell->selectedBackgroundView()->backgroundColor(), ui::Color::rgb(221, 221, 221));
      EXPECT_EQ(UITableViewCellSeperator::space_internal_alignment(*cell), 0);
      EXPECT_EQ(UITableViewCellSeperator::space_outer_alignment(*cell), 0);
    }
    EXPECT_TRUE(velk::test::readableTexts(*menu->view(), {{ui::Color::rgb(66, 139, 239), ui::Color::whiteColor()}}));

    // Each row: picked, let go, and nothing follows.
    sim.clearLog();
    for (int section = 0; section < 2; ++section) {
      for (int row = 0; row < tv->numberOfRows(section); ++row) {
        ASSERT_TRUE(driver.selectRow(tv, section, row));
        pass(1);
        EXPECT_FALSE(tv->indexPathForSelectedRow()) << section << "." << row;
        EXPECT_EQ(driver.topViewController(), menu);
        EXPECT_EQ(nav->viewControllers().size(), 2u);
        EXPECT_FALSE(uikit::AlertView::currentAlertView());
      }
    }
    // Only the device detection's own model query may come meanwhile.
    for (const auto& e : sim.log())
      if (e.path != "/webnoauth/model.cgi") ADD_FAILURE() << "the menu sent " << e.path;

    // The back arrow leaves it.
    ASSERT_TRUE(driver.tap(driver.findFirst(shown(ViewQuery::withAsset("topbar_ic_back")))));
    pass(1);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
  }
}

}  // namespace
}  // namespace velk::repeater_test
