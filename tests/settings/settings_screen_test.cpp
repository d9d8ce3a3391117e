// The settings list and its router and account actions, on the view layer
// against the simulated router and cloud.
#include <gtest/gtest.h>

#include "platform/crypto.h"
#include "platform/render/svg.h"
#include "platform/strings.h"
#include "sim/account_service.h"
#include "settings/settings_fixture.h"
#include "settings/settings_view_controller.h"
#include "support/pictures/contrast.h"
#include "uikit/pop_containers.h"
#include "uikit/popup_presenter.h"
#include "uikit/setting_cells.h"
#include "uikit/waiting.h"

namespace velk::settings_test {
namespace {

using velk::uikit::PopupPresenter;
using velk::localizedString;
using velk::session_test::NotificationLog;

// The list's own greys, blue and red on its white rows, as the design gives them.
const std::vector<velk::test::GivenColours> kSettingsDesignColours = {
    {velk::ui::Color::rgb(153, 153, 153), velk::ui::Color::whiteColor()},
    {velk::ui::Color::rgb(66, 139, 239), velk::ui::Color::whiteColor()},
    {velk::ui::Color::rgb(255, 127, 102), velk::ui::Color::whiteColor()},
};

// Shared steps for the settings list. Its section 0 is the account header, section 1 holds the
// settings rows and section 2 the actions: row 0 restarts the router, row 1 resets it to factory
// state, row 2 unbinds it.
class SettingsScreenTest : public SettingsTest {
 protected:
  // Gives null if the row holds another kind of cell, so callers that read through the result at
  // once must name a status row.
  std::shared_ptr<VELKStatusCell> settingRow(VELKSettingsViewController& s, int row) {
    return std::dynamic_pointer_cast<VELKStatusCell>(s.tableView()->cellForRow({1, row}));
  }
  // Null stands both for no pop-up and for a pop-up of another kind, so the tests also use it to
  // tell that a wait has ended.
  std::shared_ptr<VELKWaitingViewController> waiting(VELKSettingsViewController& s) {
    return std::dynamic_pointer_cast<VELKWaitingViewController>(PopupPresenter::popupViewController(s));
  }
  // Taps the action row and confirms its alert.
  void runAction(VELKSettingsViewController& s, int row, const std::string& confirm) {
    // Returns once the button is pressed, with the request perhaps still on its way; callers wait
    // for the outcome themselves. A failed ASSERT here leaves only this helper, not the test that
    // called it.
    ASSERT_TRUE(driver.selectRow(s.tableView(), 2, row));
    ASSERT_TRUE(answerAlert(confirm));
  }
};

TEST_F(SettingsScreenTest, LayoutFollowsTheFirmwareText) {
  {
    auto s = push<VELKSettingsViewController>();
    EXPECT_EQ(s->tableViewConfigFile(), VELKSettingsViewController::kOldLayout) << "no router";
    EXPECT_FALSE(s->isSupportReboot());
    EXPECT_EQ(settingRow(*s, 0)->contentView()->subviews().size() > 0, true);
    EXPECT_EQ(s->versionLB->text(), "当前版本:未知版本");
    EXPECT_EQ(s->indicatorView, nullptr) << "no spinner without a router";
  }
  auto router = manageLocally();
  // This screen is never pushed. It works out the layout from the current router's version text at
  // each call, so one screen serves for all the cases.
  auto s = std::make_shared<VELKSettingsViewController>();
  struct Case {
    const char* version;
    bool main;
  };
  for (const Case& c : {Case{"Orb-R2S-V1.0.8.138", true}, Case{"Orb-R2S-V1.0.8.137", false},
                        Case{"Orb-R2S-V1.0.10.2", true}, Case{"debug-R2S-V1.0.8.1", true},
                        Case{"lnk-R2S-V1.0.8.1", false}, Case{"link1.0.8.1", true}, Case{"V1.0.8.1381", false}}) {
    router->version = c.version;
    EXPECT_EQ(s->tableViewConfigFile(),
              c.main ? VELKSettingsViewController::kMainLayout : VELKSettingsViewController::kOldLayout)
        << c.version;
    EXPECT_EQ(s->isSupportReboot(), c.main) << c.version;
  }
  EXPECT_TRUE(VELKSettingsViewController::compareRomVersion("1.0.10.2", "1.0.9.30"));
  EXPECT_FALSE(VELKSettingsViewController::compareRomVersion("1.0.08.1", "1.0.8.1"));
  EXPECT_FALSE(VELKSettingsViewController::compareRomVersion("1.0.8", "1.0.8"));
  EXPECT_TRUE(VELKSettingsViewController::compareRomVersion("1.0.12.5", "1.0.12")) << "a missing part counts as 0";
}

TEST_F(SettingsScreenTest, RebootSummaryAndFirmwareRowFromTheRouter) {
  sim.updateRouter([](velk::sim::RouterState& r) {
    r.groups["system"]["reboot_timer"] = {{"enable", "1"}, {"type", "1"}, {"timer_day", "3"}, {"hour", "3"}, {"minute", "5"}};
  });
  manageLocally();
  auto s = std::make_shared<VELKSettingsViewController>();
  // Main-layout firmware: the system status answers the router's version.
  sim.updateRouter([](velk::sim::RouterState& r) { r.version = "Orb_R2S_G-V1.0.9.1"; });
  // The record and the simulator carry the same text. The record decides the layout at the first
  // look, and the status answer would otherwise replace it with a different version.
  VELKRouterManager::manager().currentRouter()->version = "Orb_R2S_G-V1.0.9.1";
  // The router takes a second over the firmware check, however quick the
  // machine, so that the check is still running when the screen is looked at.
  sim.addFault(velk::sim::Fault::delay("/router/version_check.cgi", 1, 1));
  home->navigationController()->pushViewController(s, false);
  driver.settle();
  EXPECT_TRUE(s->isSupportReboot());
  ASSERT_NE(s->indicatorView, nullptr) << "the firmware check runs";
  EXPECT_TRUE(s->indicatorView->isAnimating());
  EXPECT_TRUE(waitFor([&] { return s->romUpdateInfo != nullptr && s->isRequestOver; }));
  driver.settle();
  // Day 3 is Wednesday, and hour 3 and minute 5 are each filled up to two digits.
  EXPECT_EQ(settingRow(*s, 4)->statusLabel()->text(), "星期三 03:05");
  EXPECT_EQ(s->versionLB->text(), "当前版本:V1.0.9.1");
  EXPECT_EQ(settingRow(*s, 0)->flagImage()->image().name(), "tag_upgrade") << "1.0.17.32508 is offered";
  // The spinner is taken away when the check ends, not just stopped, so null here means that no
  // check is running.
  EXPECT_EQ(s->indicatorView, nullptr);
  // The row opens the update page in a pop-up without a close button.
  ASSERT_TRUE(driver.selectRow(s->tableView(), 1, 0));
  pass(1);
  auto pop = std::dynamic_pointer_cast<VELKPopViewController>(PopupPresenter::popupViewController(*s));
  ASSERT_TRUE(pop);
  EXPECT_FALSE(pop->showClose());
  EXPECT_EQ(pop->contentViewController()->className(), "VELKRomUpdateStartViewController");
  // The pop-up is closed and given a second to go, so that the next part finds the list uncovered.
  PopupPresenter::dismissPopupViewController(*s, 4);
  pass(1);

  // The same version on offer: the latest-version look.
  sim.updateRouter([](velk::sim::RouterState& r) { r.groups["system"]["firmware"]["new_version"] = "1.0.9.1"; });
  // Cleared first, or the wait below would be met at once by the earlier answer.
  s->romUpdateInfo.reset();
  s->checkRouterCanUpdate();
  EXPECT_TRUE(waitFor([&] { return s->romUpdateInfo != nullptr; }));
  driver.settle();
  EXPECT_EQ(settingRow(*s, 0)->statusLabel()->text(), "已是最新版本");
  EXPECT_TRUE(settingRow(*s, 0)->arrowView()->isHidden());
  // With nothing newer on offer the same row answers with a toast and opens no update page.
  ASSERT_TRUE(driver.selectRow(s->tableView(), 1, 0));
  EXPECT_EQ(toastOn(*s), "已是最新版本");

  // The first value is the switch: at "0" the summary is off, whatever day and time follow.
  // Switched on, day 7 gives Sunday, so the week runs from 1 for Monday.
  VELKCGIRebootTimerInfo off{"0", "1", "7", "3", "5"};
  EXPECT_EQ(VELKSettingsViewController::rebootSummary(off), "关闭");
  off.enable = "1";
  EXPECT_EQ(VELKSettingsViewController::rebootSummary(off), "星期日 03:05");
}

TEST_F(SettingsScreenTest, TheSimulatedFirmwareTextGivesEitherLayoutAndItsVersionLine) {
  struct Case {
    std::string firmware;  // empty: the simulated router's own
    bool main;
    std::string line;
  };
  const Case cases[] = {{"", true, "当前版本:V1.0.16.32120"},
                        {"HALO8_G7R-V1.0.8.137", false, "当前版本:V1.0.8.137"}};
  auto router = manageLocally();
  for (const auto& c : cases) {
    if (!c.firmware.empty()) sim.updateRouter([&](velk::sim::RouterState& r) { r.version = c.firmware; });
    // Emptied so that the first visit has to learn the text from the status answer. Otherwise the
    // text left from the login or the case before would satisfy the wait below at once.
    router->version.clear();
    // A first visit reads the router's status, which tells its firmware text
    // (on the home screen it is known before).
    push<VELKSettingsViewController>();
    ASSERT_TRUE(waitFor([&] { return !router->version.empty(); }));
    home->navigationController()->popViewController(false);
    driver.settle();
    // This second screen opens with the text already known, so its layout and row count can be
    // judged.
    auto s = push<VELKSettingsViewController>();
    ASSERT_TRUE(waitFor([&] { return s->romUpdateInfo != nullptr && s->isRequestOver; }));
    driver.settle();
    EXPECT_EQ(s->isSupportReboot(), c.main) << router->version;
    EXPECT_EQ(s->tableView()->numberOfRows(1), c.main ? 7 : 6) << "the reboot timer row of the main layout";
    EXPECT_EQ(s->versionLB->text(), c.line);
    EXPECT_EQ(settingRow(*s, 0)->flagImage()->image().name(), "tag_upgrade") << "1.0.17.32508 is offered";
    EXPECT_TRUE(velk::test::readableTexts(*s->view(), kSettingsDesignColours));
    // Each round ends with home alone on the stack, so the next case starts from the same place.
    home->navigationController()->popViewController(false);
    driver.settle();
  }
}

TEST_F(SettingsScreenTest, UnknownVersionIsAskedOncePerAppearance) {
  sim.updateRouter([](velk::sim::RouterState& r) { r.version = "V2.3.1"; });  // stays 10 characters or fewer
  manageLocally("V2.3.1");
  auto s = push<VELKSettingsViewController>();
  // Either outcome of the firmware check will do; the test only needs the opening requests to be
  // over before it counts.
  EXPECT_TRUE(waitFor([&] { return s->romUpdateInfo != nullptr || s->getRomUpdateInfoError; }));
  pass(2);
  // Each reload draws the version row again while the version is still unknown. If that started a
  // read, every answer followed by a redraw would ask once more without end.
  for (int i = 0; i < 5; ++i) s->tableView()->reloadData();
  pass(1);
  EXPECT_EQ(s->versionReadsAsked(), 1) << "answers that leave it unknown start no new read";
  s->viewDidDisappear(false);  // a new appearance asks again
  s->viewWillAppear(false);
  s->tableView()->reloadData();
  pass(1);
  // The count runs on across appearances: one read for the first and one for the second.
  EXPECT_EQ(s->versionReadsAsked(), 2);
}

TEST_F(SettingsScreenTest, RestartWaitsOneHundredFiftySecondsLocally) {
  manageLocally("Orb-R2S-V1.0.9.1");
  auto s = push<VELKSettingsViewController>();
  // Drops the requests made by the login and the opening screen, so the log holds just what the
  // restart sends.
  sim.clearLog();
  runAction(*s, 0, "继续重启");
  EXPECT_TRUE(waitFor([&] { return waiting(*s) != nullptr; }));
  EXPECT_EQ(requests("/router/reboot.cgi").size(), 1u);
  auto w = waiting(*s);
  EXPECT_EQ(w->seconds, 150);
  EXPECT_EQ(w->bigLabel()->text(), "路由器重启中...");
  // The flag is false for a plain restart and true for a factory reset, as the reset test below
  // checks.
  EXPECT_FALSE(w->isRouterRestart);
  // After 149 of the 150 seconds the wait must still stand. Two more bring it to 151, past its
  // end, and the last second leaves time for the pop-up to close.
  driver.advance(149);
  EXPECT_NE(waiting(*s), nullptr) << "the wait cannot end early";
  driver.advance(2);
  driver.advance(1);
  EXPECT_EQ(waiting(*s), nullptr);
  EXPECT_EQ(driver.topViewController(), s) << "back on the settings screen";
  EXPECT_EQ(sim.routerState().groups["system"]["reboots"], 1);
}

TEST_F(SettingsScreenTest, RemoteRestartWaitsThreeMinutesAndFactoryResetIsRefused) {
  manageRemotely();
  auto s = push<VELKSettingsViewController>();
  // Away from the router's Wi-Fi the reset is refused before any alert, so runAction, which
  // expects one, cannot be used here.
  ASSERT_TRUE(driver.selectRow(s->tableView(), 2, 1));
  EXPECT_EQ(toastOn(*s), "请回家后连上无线网WiFi再恢复出厂设置");
  EXPECT_FALSE(uikit::AlertView::isShown());

  ASSERT_TRUE(driver.selectRow(s->tableView(), 2, 0));
  ASSERT_EQ(uikit::AlertView::currentAlertView()->message(), "重启将中断当前所有连接，需要约2分钟才能恢复，是否继续？");
  ASSERT_TRUE(answerAlert("继续重启"));
  EXPECT_TRUE(waitFor([&] { return waiting(*s) != nullptr; }));
  // A remote restart goes through the cloud's address and not the router's own, and its wait is
  // 180 seconds where the local one is 150.
  EXPECT_EQ(requests("/api/router/ureboot").size(), 1u);
  EXPECT_EQ(waiting(*s)->seconds, 180);
  EXPECT_EQ(waiting(*s)->bigLabel()->text(), "重启中...");
  driver.advance(181);
  driver.advance(1);
  EXPECT_EQ(waiting(*s), nullptr);
}

TEST_F(SettingsScreenTest, FactoryResetResetsTheRouter) {
  manageLocally("Orb-R2S-V1.0.9.1");
  auto s = push<VELKSettingsViewController>();
  runAction(*s, 1, "恢复出厂设置");
  EXPECT_TRUE(waitFor([&] { return waiting(*s) != nullptr; }));
  EXPECT_TRUE(waiting(*s)->isRouterRestart);
  // Read after the wait has come up, which follows the router's answer, so the reset has already
  // taken effect in this state.
  auto r = sim.routerState();
  EXPECT_FALSE(r.initialised);
  EXPECT_EQ(r.adminPassword, sim.config().factoryPassword);
  EXPECT_EQ(r.groups["system"]["restores"], 1);
}

// The person confirms a restart or a factory reset and taps the back arrow
// while the request is on its way; the router's answer comes while the list
// still slides away, or once it has gone. No wait comes over the home screen
// (nothing there could end it): the home screen says what the router does,
// and nothing covers it, then or after the router's minute.
struct LeftCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  // Row in the action section: 1 resets, 0 restarts. It also decides whether the router's BSSID is
  // expected to be remembered.
  int row;
  const char* confirm;
  // The request that is held back by a delay and later looked for in the log.
  const char* path;
  const char* told;
  // True lets the answer go right after the tap on the back arrow, false only after one more
  // second.
  bool answerWhileSliding;
};

class SettingsLeftWhileOnItsWayTest : public SettingsScreenTest, public ::testing::WithParamInterface<LeftCase> {
 protected:
  // Searches everything on screen for the layer and does not ask one screen for its pop-up, so a
  // layer put up by the departed list is found too.
  bool popupLayerShown() {
    ui::ViewQuery layer = ui::ViewQuery::withId("PopupOverlay");
    layer.onScreenOnly = true;
    return driver.findFirst(layer) != nullptr;
  }
};

TEST_P(SettingsLeftWhileOnItsWayTest, TheHomeScreenTellsAndNothingCoversIt) {
  const LeftCase& c = GetParam();
  auto router = manageLocally("Orb-R2S-V1.0.9.1");
  // The detector is shared between tests. Emptying its BSSID here makes the check below speak for
  // this run alone, and the last line of the test leaves it empty again.
  VELKLocalRouterTypeDetector::shareInstance().setRestartLocalBSSID("");
  {
    // The block drops the test's own hold on the list, so the answer has to be handled even when
    // the screen itself is gone.
    auto s = push<VELKSettingsViewController>();
    pass(1);  // the list's own first reads answer first
    // Far longer than the slide: the delay holds the answer back until clearFaults lifts it.
    sim.addFault(velk::sim::Fault::delay(c.path, 60));
    runAction(*s, c.row, c.confirm);
    ASSERT_TRUE(driver.tap(s->navigationBar()->leftBarButtonItem()));
  }
  if (!c.answerWhileSliding) driver.advance(1);
  // True in both kinds of case, since the stack changes with the tap and does not wait for the
  // slide to finish.
  EXPECT_EQ(driver.topViewController(), home);
  sim.clearFaults(velk::sim::FaultKind::Delay);
  ASSERT_TRUE(waitFor([&] { return !requests(c.path).empty(); }));
  // Enough for the answer to become a toast, and short enough for the toast to be still showing.
  pass(0.1);
  EXPECT_EQ(toastOn(*home), c.told);
  EXPECT_FALSE(popupLayerShown()) << "a wait over the home screen";
  // Only a reset stores the BSSID; after a restart the empty text set above must remain.
  EXPECT_EQ(VELKLocalRouterTypeDetector::shareInstance().restartLocalBSSID(),
            c.row == 1 ? router->routerBindInfo->bssid : "")
      << "a reset router is looked at afresh when it comes back";
  // Outlasts the 150 seconds of a local wait, so a layer that came up late or never ended would
  // show.
  pass(200);
  EXPECT_FALSE(popupLayerShown());
  EXPECT_EQ(driver.topViewController(), home);
  EXPECT_FALSE(SettingsStore::standard().boolForKey(settings_keys::kNotAllowPop));
  VELKLocalRouterTypeDetector::shareInstance().setRestartLocalBSSID("");
}

INSTANTIATE_TEST_SUITE_P(
    ResetAndRestart, SettingsLeftWhileOnItsWayTest,
    ::testing::Values(
        LeftCase{"ResetAnsweredWhileSliding", 1, "恢复出厂设置", "/router/RestoreDefault.cgi", "路由器恢复出厂设置中...", true},
        LeftCase{"ResetAnsweredAfter", 1, "恢复出厂设置", "/router/RestoreDefault.cgi", "路由器恢复出厂设置中...", false},
        LeftCase{"RestartAnsweredWhileSliding", 0, "继续重启", "/router/reboot.cgi", "路由器重启中...", true},
        LeftCase{"RestartAnsweredAfter", 0, "继续重启", "/router/reboot.cgi", "路由器重启中...", false}),
    [](const ::testing::TestParamInfo<LeftCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsScreenTest, UnbindDropsTheRouterAndReturnsHome) {
  auto router = manageLocally("Orb-R2S-V1.0.9.1");
  // Without a bound account the unbind row only shows a toast, so the account must hold the router
  // before the action runs.
  signInWithRouter(router);
  auto s = push<VELKSettingsViewController>();
  // The screen's own first requests answer first: a late one, failing once the
  // router is dropped, would take the toast away through the common reaction.
  pass(1);
  // Created after the login, whose own router change must not be counted.
  NotificationLog notes({kNotificationCurrentRouterChanged});
  sim.clearLog();
  runAction(*s, 2, "确定");
  EXPECT_TRUE(waitFor([] { return VELKRouterManager::manager().currentRouter() == nullptr; }));
  ASSERT_EQ(requests("/api/user/unbind").size(), 1u);
  EXPECT_EQ(requests("/api/user/unbind")[0].form.value("rid", ""), sim.routerState().rid);
  EXPECT_TRUE(VELKAccountManager::shareInstance().getCurrentAccountRoutersList()->empty());
  EXPECT_EQ(notes.count(kNotificationCurrentRouterChanged), 1);
  // The cloud has let go of the router as well, not just the list kept in the application.
  for (const auto& a : sim.cloudState().accounts) EXPECT_TRUE(a.rids.empty());
  // The account's router and extender lists are asked for again.
  EXPECT_TRUE(waitFor([&] {
    return !requests("/api/user/getrouterlist").empty() && !requests("/api/repeater/uGetRepeaterData").empty();
  }));
  // The phone is on the unbound router's Wi-Fi: its cloud-drive user goes too.
  EXPECT_TRUE(waitFor([&] { return !requests("/app/cloud_Orb/torvex.cgi").empty(); }));
  EXPECT_EQ(requests("/app/cloud_Orb/torvex.cgi")[0].form.value("action", ""), "delclouduser");
  pass(2.5);
  EXPECT_EQ(driver.topViewController(), s) << "the loading toast stays 3 s";
  // Kept so that the same toast can be asked again once the screen has been left.
  auto loading = ShowToast::currentToast(*s);
  ASSERT_TRUE(loading);
  EXPECT_TRUE(loading->isShowing()) << "until the return home";
  // Makes 3.5 seconds in all, past the 3 seconds of the toast, so the return home is due.
  pass(1);
  driver.settle();
  EXPECT_EQ(driver.topViewController(), home);
  EXPECT_FALSE(loading->isShowing());
}

TEST_F(SettingsScreenTest, CloudDriveUserStaysOnAnotherRoutersWifi) {
  // Signed in, but the phone ends up on the other Wi-Fi, so the router is unbound through the
  // cloud while a different network is joined.
  auto router = manageRemotely();
  auto s = push<VELKSettingsViewController>();
  sim.clearLog();
  runAction(*s, 2, "确定");
  EXPECT_TRUE(waitFor([] { return VELKRouterManager::manager().currentRouter() == nullptr; }));
  // A request that must not come can only be judged after some time; 4 seconds also cover the
  // return home.
  pass(4);
  EXPECT_TRUE(requests("/app/cloud_Orb/torvex.cgi").empty()) << "the joined Wi-Fi is not the unbound router's";
  EXPECT_TRUE(requests("/router/get_rand_key.cgi").empty()) << "the account's cookie is not handed out";
}

TEST_F(SettingsScreenTest, RefusedUnbindKeepsTheRouter) {
  auto router = manageLocally("Orb-R2S-V1.0.9.1");
  signInWithRouter(router);
  // The application still lists the router while the cloud holds none, so the unbind request is
  // refused.
  sim.updateCloud([](velk::sim::CloudState& c) {
    for (auto& a : c.accounts) a.rids.clear();
  });  // the cloud no longer holds it
  auto s = push<VELKSettingsViewController>();
  sim.clearLog();
  runAction(*s, 2, "确定");
  EXPECT_TRUE(waitFor([&] { return !requests("/api/user/unbind").empty(); }));
  pass(0.3);
  EXPECT_NE(toastOn(*s), "") << "the refusal is told";
  // Longer than the 3 seconds after which a successful unbind goes home, so still being on the
  // list shows that no return was started.
  pass(4);
  EXPECT_EQ(VELKRouterManager::manager().currentRouter(), router);
  EXPECT_EQ(VELKAccountManager::shareInstance().getCurrentAccountRoutersList()->size(), 1u);
  EXPECT_EQ(driver.topViewController(), s);
}

TEST_F(SettingsScreenTest, UnbindAndLogOutGuardsAndTexts) {
  // Opened with neither router nor account: the header offers the login and unbinding is turned
  // down with a toast.
  auto s = push<VELKSettingsViewController>();
  ASSERT_TRUE(driver.selectRow(s->tableView(), 2, 2));
  EXPECT_EQ(toastOn(*s), "该设备目前没有绑定账号，无需解绑设备");
  auto header = std::dynamic_pointer_cast<VELKHeaderCell>(s->tableView()->cellForRow({0, 0}));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->actionBtn->currentTitle(), "立即登录");
  EXPECT_EQ(header->indicatorView()->image().name(), "public_redpoint");
  EXPECT_EQ(header->head_pic_view->image().name(), "settings_ic00");

  auto router = manageLocally("Orb-R2S-V1.0.12.30525");
  signInWithRouter(router);
  driver.settle();
  // Fetched anew, as the redraw may have put another cell in the row.
  header = std::dynamic_pointer_cast<VELKHeaderCell>(s->tableView()->cellForRow({0, 0}));
  EXPECT_EQ(header->actionBtn->currentTitle(), "退出") << "the account change redraws the header";
  ASSERT_TRUE(driver.tap(header->actionBtn));
  auto alert = uikit::AlertView::currentAlertView();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->message(), localizedString("make sure to quit OrbID with tesk"));
  ASSERT_TRUE(answerAlert("确定"));
  // Confirming signs out and leaves the settings list for the home screen in one step.
  EXPECT_FALSE(VELKAccountManager::shareInstance().hasLogin());
  EXPECT_EQ(driver.topViewController(), home);
}

// The avatar comes from the account's address (the simulated account service
// gives its demo account one) and is drawn as it came; an address without a
// picture leaves the placeholder.
TEST_F(SettingsScreenTest, TheHeaderDownloadsTheAccountsAvatar) {
  // Stays empty if the demo account is missing, and the check below then fails.
  std::string avatar;
  for (const auto& u : sim.account().state().users)
    if (u.username == "simuser") avatar = u.headPic;
  ASSERT_EQ(avatar, sim.cloudBase() + "/avatar/100001.png");
  auto account = signInWithRouter(manageLocally());
  // Set without announcing a change, which is enough here because the list is opened only
  // afterwards.
  account->head_pic = avatar;
  sim.clearLog();
  auto s = push<VELKSettingsViewController>();
  auto header = std::dynamic_pointer_cast<VELKHeaderCell>(s->tableView()->cellForRow({0, 0}));
  ASSERT_TRUE(header);
  ASSERT_TRUE(waitFor([&] { return header->head_pic_view->image().kind() == ui::Image::Kind::Remote; }));
  ASSERT_EQ(requests("/avatar/100001.png").size(), 1u);
  const auto served = velk::sim::avatarPng();
  // The image holds the served bytes themselves as a data address, so drawing it needs no further
  // request.
  EXPECT_EQ(header->head_pic_view->image().url(), "data:image/png;base64," + crypto::base64Encode(served));
  const std::string drawn = ui::renderViewSvg(*header->head_pic_view);
  EXPECT_NE(drawn.find(R"(href="data:image/png;base64,)"), std::string::npos) << drawn;
  EXPECT_EQ(drawn.find(R"(class="image remote")"), std::string::npos);
  EXPECT_EQ(requests("/avatar/100001.png")[0].method, "GET");

  account->head_pic = sim.cloudBase() + "/avatar/999999.png";
  // Setting the same account again is still announced as a change, which is what makes the header
  // look at the new address.
  VELKAccountManager::shareInstance().setCurrentAccount(account);  // the account change redraws the header
  driver.settle();
  header = std::dynamic_pointer_cast<VELKHeaderCell>(s->tableView()->cellForRow({0, 0}));
  ASSERT_TRUE(waitFor([&] { return !requests("/avatar/999999.png").empty(); }));
  // The log tells that the request arrived, not that its answer was dealt with, so a second passes
  // before the placeholder is checked.
  pass(1);
  EXPECT_EQ(header->head_pic_view->image().name(), "account_head");
}

}  // namespace
}  // namespace velk::settings_test
