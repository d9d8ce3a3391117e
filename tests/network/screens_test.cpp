// The network and system screens on the view layer against the simulated
// router: the WAN chooser and form, the VPN client, the router information,
// the firmware update page and the reboot schedule.
#include <gtest/gtest.h>

#include "api/encrypt_adapter.h"
#include "network/reboot_screens.h"
#include "network/rom_update_screen.h"
#include "network/router_info_screens.h"
#include "network/vpn_screens.h"
#include "network/wan_screens.h"
#include "session/rom_new_updater.h"
#include "settings/settings_fixture.h"
#include "settings/settings_view_controller.h"
#include "sim/network_world.h"
#include "uikit/pop_containers.h"
#include "uikit/popup_presenter.h"

namespace velk::network_test {
namespace {

using velk::uikit::PopupPresenter;

// Runs the screens against the simulated router. VELKROMNewUpdater is a shared instance and would
// carry one test's offered firmware into the next, so it is reset on both sides of a test.
class NetworkScreensTest : public velk::settings_test::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    VELKROMNewUpdater::shareInstance().resetForTesting();
  }
  void TearDown() override {
    // Reset before the base class takes its world down, the reverse of SetUp.
    VELKROMNewUpdater::shareInstance().resetForTesting();
    SettingsTest::TearDown();
  }

  // The last form the router received on the path.
  nlohmann::json lastForm(const std::string& path) {
    auto log = requests(path);
    // No request yet gives a null JSON, and value() on null throws, so callers first make sure
    // that the path was requested.
    return log.empty() ? nlohmann::json() : log.back().form;
  }
  // Sets the WAN mode the simulated router reports.
  void routerWanMode(const std::string& type) {
    // This read is a request of its own, so a test that counts requests clears the log after
    // calling this.
    send(velk::api::newCommand<VELKCGIGetWanConfigCommand>(), std::make_shared<VELKCGIGetWanConfigParser>());
    sim.updateRouter([&](velk::sim::RouterState& r) { r.groups["wan"]["COMMON"]["connect_type"] = type; });
  }
  void typeInto(const std::shared_ptr<CommonTextFiled>& field, const std::string& text) {
    // Emptied first so that a field can be typed into twice, as the gateway field is, without the
    // old text staying in front. The text then goes in by focus and typing, the way a user enters
    // it.
    field->textFiled()->setText("");
    driver.focus(field->textFiled());
    driver.type(text);
  }
};

TEST_F(NetworkScreensTest, ChooserMarksTheModeAndAStaticSaveIsCheckedSentAndMarked) {
  manageLocally();
  routerWanMode("PPPOE");
  sim.clearLog();
  auto chooser = push<VELKNetworkCardSettingViewController>();
  ASSERT_TRUE(waitFor([&] { return chooser->wanInfo != nullptr; }));
  // By index: 0 is PPPoE, 1 dynamic, 2 static.
  ASSERT_EQ(chooser->cardsView.size(), 3u);
  EXPECT_TRUE(chooser->cardsView[0]->isSelect()) << "the PPPoE card";
  EXPECT_FALSE(chooser->cardsView[2]->isSelect());
  EXPECT_EQ(chooser->ppoeInfo, chooser->wanInfo->PPOE);
  EXPECT_EQ(chooser->staticInfo, nullptr) << "only the current mode's record is passed on";
  // The cards' texts wrap without a line that begins with closing punctuation.
  driver.settle();
  // Counts the labels laid out on more than one line. Were it 0, the check on line beginnings
  // would have no wrapped text to examine, which is why at least 3 are asked for below.
  int wrapped = 0;
  for (const auto& label : driver.findAllOf<ui::Label>(chooser->view())) {
    const auto lines = label->textLayout().lines;
    wrapped += lines.size() > 1;
    // rfind(mark, 0) can match at position 0 alone, so it tests the beginning of the line and not
    // a mark further in.
    for (const auto& line : lines)
      for (const char* mark : {"。", "，", "、", "；", "：", "？", "！", "）"})
        EXPECT_NE(line.rfind(mark, 0), 0u) << "a line begins with " << mark << ": " << line;
  }
  EXPECT_GE(wrapped, 3) << "each card's description wraps";

  pass(1);
  ASSERT_TRUE(driver.tap(chooser->cardsView[2]));
  driver.settle();
  // The cast gives null, and the assertion below stops the test, if the tap opened some other
  // screen.
  auto form = std::dynamic_pointer_cast<VELKNetworkCardSettingDetailViewController>(
      home->navigationController()->topViewController());
  ASSERT_TRUE(form);
  EXPECT_EQ(form->wanInfo, chooser->wanInfo) << "the same record, not a copy";
  EXPECT_FALSE(form->staticIpScrollView->isHidden());
  EXPECT_EQ(form->staticTextFields[0]->textFiled()->text(), "") << "the static form opens empty";

  const char* good[] = {"10.0.0.2", "255.255.255.0", "10.0.0.1", "114.114.114.114", "0.0.0.0"};
  for (int i = 0; i < 5; ++i) typeInto(form->staticTextFields[static_cast<std::size_t>(i)], good[i]);
  typeInto(form->staticTextFields[2], "10.0.1.1");
  // saveButtons[1] belongs to the static form, saveButtons[0] to the PPPoE form.
  ASSERT_TRUE(driver.tap(form->saveButtons[1]));
  EXPECT_EQ(toastOn(*form), "IP地址和网关必须在同一网段");
  EXPECT_EQ(chooser->wanInfo->connectTypeId, -1) << "a refused save changes nothing";
  EXPECT_TRUE(requests("/router/wan_config_set.cgi").empty());

  typeInto(form->staticTextFields[2], "10.0.0.1");
  ASSERT_TRUE(driver.tap(form->saveButtons[1]));
  // A successful save shows itself by the form leaving the stack.
  ASSERT_TRUE(waitFor([&] { return home->navigationController()->topViewController() == chooser; }));
  const auto sent = lastForm("/router/wan_config_set.cgi");
  EXPECT_EQ(sent.size(), 30u) << sent.dump();
  EXPECT_EQ(sent.value("connect_type", ""), "STATIC");
  EXPECT_EQ(sent.value("mtu", ""), "1500");
  EXPECT_EQ(sent.value("gw", ""), "10.0.0.1");
  // The fallback "x" tells a missing key from an empty one: dns2 must be sent, with no value.
  EXPECT_EQ(sent.value("dns2", "x"), "") << "a backup DNS of 0.0.0.0 is left out";
  driver.settle();
  EXPECT_TRUE(chooser->cardsView[2]->isSelect()) << "the saved mode is marked";
  EXPECT_FALSE(chooser->cardsView[0]->isSelect());
  // The one read is the chooser's own on opening, as the log was cleared just before it was
  // pushed.
  EXPECT_EQ(requests("/router/wan_config_show.cgi").size(), 1u) << "without reading again";
  // The simulated line has no such gateway: the router is offline now.
  auto router = sim.routerState();
  EXPECT_FALSE(velk::sim::network_world::wanReachesInternet(router));
}

TEST_F(NetworkScreensTest, PPPoEChecksAndRemoteManagementRefuseBeforeSending) {
  manageLocally();
  routerWanMode("DHCP");
  auto chooser = push<VELKNetworkCardSettingViewController>();
  ASSERT_TRUE(waitFor([&] { return chooser->wanInfo != nullptr; }));
  EXPECT_TRUE(chooser->cardsView[1]->isSelect()) << "the dynamic card";
  // Opens the PPPoE form directly, without a tap on its card.
  chooser->gotoPPPoe("宽带拨号上网");
  driver.settle();
  auto form = std::dynamic_pointer_cast<VELKNetworkCardSettingDetailViewController>(
      home->navigationController()->topViewController());
  ASSERT_TRUE(form);
  struct Case {
    std::string account, password, message;
  };
  const Case cases[] = {
      {"", "secret", "请输入宽带帐号和密码"},
      {std::string(32, 'a'), "secret", "您输入的宽带名称长度超过了最大限制31"},
      {"my user", "secret", "您输入的宽带帐号不可以包含特殊字符'\"\\<>及空格"},
      {"user", "密码", "您输入的宽带密码不可以包含特殊字符'\"\\<>及空格和中文"},
  };
  for (const auto& c : cases) {
    form->ssidTextFiled->textFiled()->setText(c.account);
    form->wifiPswTextFiled->textFiled()->setText(c.password);
    ASSERT_TRUE(driver.tap(form->saveButtons[0]));
    EXPECT_EQ(toastOn(*form), c.message) << c.account;
  }
  EXPECT_TRUE(requests("/router/wan_config_set.cgi").empty());

  // A save through the cloud is refused even with nothing typed.
  VELKRouterManager::manager().currentRouter()->isLocalMode = false;
  // With the account empty, a form that checked its fields first would show the message for
  // missing input; the remote refusal must come before it.
  form->ssidTextFiled->textFiled()->setText("");
  ASSERT_TRUE(driver.tap(form->saveButtons[0]));
  EXPECT_EQ(toastOn(*form), "本功能不支持远程修改");
  VELKRouterManager::manager().currentRouter()->isLocalMode = true;

  // A good account is enciphered and sent; the form shows the plain password again.
  form->ssidTextFiled->textFiled()->setText(std::string(31, 'a'));
  form->wifiPswTextFiled->textFiled()->setText("right-pass");
  ASSERT_TRUE(driver.tap(form->saveButtons[0]));
  ASSERT_TRUE(waitFor([&] { return home->navigationController()->topViewController() == chooser; }));
  const auto sent = lastForm("/router/wan_config_set.cgi");
  EXPECT_EQ(sent.size(), 35u);
  // PPPoE goes out with an MTU of 1480, the static mode with 1500.
  EXPECT_EQ(sent.value("mtu", ""), "1480");
  EXPECT_NE(sent.value("pass", ""), "right-pass") << "enciphered on the wire";
  EXPECT_EQ(chooser->wanInfo->PPOE->pass, "right-pass");
  driver.settle();
  EXPECT_TRUE(chooser->cardsView[0]->isSelect());
}

TEST_F(NetworkScreensTest, APPPoESaveWhoseEncipherStepFailsPutsTheSharedRecordBack) {
  manageLocally();
  routerWanMode("DHCP");
  auto chooser = push<VELKNetworkCardSettingViewController>();
  ASSERT_TRUE(waitFor([&] { return chooser->wanInfo != nullptr; }));
  ASSERT_TRUE(chooser->cardsView[1]->isSelect());
  // Kept as a pointer, so the comparison after the failure is about identity: the same record
  // object must be back in place, not an equal one.
  const auto recordBefore = chooser->wanInfo->PPOE;
  chooser->gotoPPPoe("宽带拨号上网");
  driver.settle();
  auto form = std::dynamic_pointer_cast<VELKNetworkCardSettingDetailViewController>(
      home->navigationController()->topViewController());
  ASSERT_TRUE(form);

  // The router gives no random key for the password once.
  auto noKey = velk::sim::Fault::at(velk::sim::FaultKind::ErrorCode, "/router/get_rand_key.cgi")
      .withCode(9).hits(1);
  // hits(1) lets the fault strike once, so the second try below works without removing it.
  sim.addFault(noKey);
  sim.clearLog();
  form->ssidTextFiled->textFiled()->setText("user");
  form->wifiPswTextFiled->textFiled()->setText("right-pass");
  ASSERT_TRUE(driver.tap(form->saveButtons[0]));
  // Both are needed: the request can be in the log before its failure has been handled, and the
  // toast marks that handling.
  ASSERT_TRUE(waitFor([&] { return !requests("/router/get_rand_key.cgi").empty() && !toastOn(*form).empty(); }));
  EXPECT_TRUE(requests("/router/wan_config_set.cgi").empty()) << "nothing was saved";
  EXPECT_EQ(chooser->wanInfo->PPOE, recordBefore) << "the shared record is the router's again";
  EXPECT_EQ(chooser->wanInfo->connectTypeId, -1);
  EXPECT_EQ(chooser->wanInfo->getConnectType(), 0);

  // Back on the chooser the router's own mode stays marked.
  home->navigationController()->popViewController(false);
  // The marks are looked at once the chooser is on top again, where a leftover PPPoE choice in the
  // shared record would show.
  driver.settle();
  EXPECT_TRUE(chooser->cardsView[1]->isSelect()) << "the dynamic card";
  EXPECT_FALSE(chooser->cardsView[0]->isSelect()) << "PPPoE was never saved";

  // The next try goes through.
  chooser->gotoPPPoe("宽带拨号上网");
  driver.settle();
  // The first form was popped, so the pointer must be taken again from the new one.
  form = std::dynamic_pointer_cast<VELKNetworkCardSettingDetailViewController>(
      home->navigationController()->topViewController());
  ASSERT_TRUE(form);
  form->ssidTextFiled->textFiled()->setText("user");
  form->wifiPswTextFiled->textFiled()->setText("right-pass");
  ASSERT_TRUE(driver.tap(form->saveButtons[0]));
  ASSERT_TRUE(waitFor([&] { return home->navigationController()->topViewController() == chooser; }));
  EXPECT_EQ(lastForm("/router/wan_config_set.cgi").value("connect_type", ""), "PPPOE");
  driver.settle();
  EXPECT_TRUE(chooser->cardsView[0]->isSelect());
}

TEST_F(NetworkScreensTest, RouterInformationShowsTheWanMacAndTheModelFigures) {
  manageLocally();
  auto page = std::make_shared<VELKRouterInfoViewController>();
  // The model is set before the page is pushed, as the figures depend on it: model 4 shows 32MB
  // and 4MB, model 8 a dash.
  page->setDeviceModel(4);
  home->navigationController()->pushViewController(page, false);
  ASSERT_TRUE(waitFor([&] { return !page->isLoadingMac; }));
  bool spinner = false;
  // The path is section 1, row 0; spinner is an output that this test does not look at.
  EXPECT_EQ(page->shownValue({1, 0}, spinner), "C8:EE:A6:10:20:32") << "COMMON.mac_current";
  EXPECT_EQ(page->infos[0][0].second, "Velmora智能路由");
  EXPECT_EQ(page->infos[3][1].second, "32MB");
  EXPECT_EQ(page->infos[3][2].second, "4MB");

  // Figures the model has none of show a dash; a failed read asks to connect.
  auto refused = velk::sim::Fault::at(velk::sim::FaultKind::ErrorCode, "/router/wan_config_show.cgi")
      .withCode(9);
  // Without hits() the fault is not limited to one request, so a repeated read fails too.
  sim.addFault(refused);
  auto other = std::make_shared<VELKRouterInfoViewController>();
  other->setDeviceModel(8);
  home->navigationController()->pushViewController(other, false);
  ASSERT_TRUE(waitFor([&] { return !other->isLoadingMac; }, 60));
  EXPECT_EQ(other->shownValue({1, 0}, spinner), "请连接OrbCorvane");
  EXPECT_EQ(other->infos[3][1].second, "-");
}

TEST_F(NetworkScreensTest, ARunningL2tpClientIsLockedAndStopsWithItsSettings) {
  manageLocally();
  // The router starts with an L2TP client that is switched on (enable 1) and has no stored
  // password.
  sim.updateRouter([](velk::sim::RouterState& r) {
    r.groups["system"]["l2tp"] = {{"id", "0"},         {"enable", "1"},   {"is_ipaddr", "0"}, {"server", "vpn.example.net"},
                                  {"user", "alice"},   {"pass", ""},      {"port", "1723"},   {"mode", "isp"},
                                  {"uiname", "WAN1"},  {"enable_nat", "1"}, {"encrypt", "1"}};
  });
  auto vpn = push<VELKSSHViewController>();
  // Both the record and the end of the busy state are awaited, since the checks below read the
  // redrawn fields.
  ASSERT_TRUE(waitFor([&] { return vpn->L2TPHasContent && !vpn->loading(); }));
  driver.settle();
  EXPECT_EQ(vpn->currentProtocolMode, 1);
  EXPECT_EQ(vpn->serverTF->text(), "vpn.example.net");
  EXPECT_EQ(vpn->operationBtn->currentTitle(), "关闭 ");
  // A running client locks its fields: focus is refused and a toast says why.
  EXPECT_FALSE(driver.focus(vpn->serverTF));
  EXPECT_EQ(toastOn(*vpn), "请先关闭SSH,再进行修改");

  // setText goes past the lock, which holds for focus.
  vpn->passwordTF->setText("pw");
  sim.clearLog();
  ASSERT_TRUE(driver.tap(vpn->operationBtn));
  ASSERT_TRUE(waitFor([&] { return !requests("/app/l2tp_client/webs/l2tp_client_add.cgi").empty() && !vpn->loading(); }));
  const auto sent = lastForm("/app/l2tp_client/webs/l2tp_client_add.cgi");
  // The router already has an entry, so the change goes out as "mod", with the server sent along
  // beside enable.
  EXPECT_EQ(sent.value("deal", ""), "mod");
  EXPECT_EQ(sent.value("enable", ""), "0");
  EXPECT_EQ(sent.value("server", ""), "vpn.example.net");
  EXPECT_FALSE(vpn->L2TPHasStart);
  EXPECT_EQ(vpn->operationBtn->currentTitle(), "开启 ");

  // Now editable; a one-label server is refused before anything is sent.
  vpn->serverTF->setText("vpnhost");
  // Cleared so that the empty log further down speaks of this tap alone.
  sim.clearLog();
  ASSERT_TRUE(driver.tap(vpn->operationBtn));
  EXPECT_EQ(toastOn(*vpn), "服务器地址不正确:域名段数小于2");
  EXPECT_TRUE(requests("/app/l2tp_client/webs/l2tp_client_add.cgi").empty());
}

TEST_F(NetworkScreensTest, TheVpnBusyStateEndsOnAFailedDecipherAndOnAReplyWithoutARecord) {
  manageLocally();
  std::string sealed;
  // Seals a password through the app's own adapter, so that the router holds one the screen has to
  // decipher. The result comes by callback, hence the wait.
  VELKSBEncryptAdapter::getEncryptData(
      {"vpn-pass"}, [&](const std::vector<std::string>& out) { sealed = out.empty() ? "" : out.front(); }, nullptr);
  ASSERT_TRUE(waitFor([&] { return !sealed.empty(); }));
  sim.updateRouter([&](velk::sim::RouterState& r) {
    r.groups["system"]["pptp"] = {{"id", "0"},        {"enable", "0"},     {"is_ipaddr", "0"}, {"server", "vpn.example.net"},
                                  {"user", "alice"},  {"pass", sealed},    {"port", "1723"},   {"mode", "isp"},
                                  {"uiname", "WAN1"}, {"enable_nat", "1"}, {"encrypt", "1"}};
    // An L2TP entry that is off: the screen reads it after the PPTP one and keeps showing PPTP.
    r.groups["system"]["l2tp"] = {{"id", "0"},       {"enable", "0"},    {"is_ipaddr", "0"}, {"server", "l2tp.example.net"},
                                  {"user", "bob"},   {"pass", ""},       {"port", "1701"},   {"mode", "isp"},
                                  {"uiname", "WAN1"}, {"enable_nat", "1"}, {"encrypt", "1"}};
  });
  // The key to decipher the stored password cannot be had.
  auto noKey = velk::sim::Fault::at(velk::sim::FaultKind::ErrorCode, "/router/get_rand_key.cgi")
      .withCode(9).hits(1);
  // Added only after the sealing is done, so the single hit is left for the screen's own key
  // request.
  sim.addFault(noKey);
  sim.clearLog();
  auto vpn = push<VELKSSHViewController>();
  ASSERT_TRUE(waitFor([&] { return !requests("/router/get_rand_key.cgi").empty() && !vpn->loading(); }))
      << "the busy state ends";
  // The L2TP read lands too (it redraws the fields) before anything is typed.
  ASSERT_TRUE(waitFor([&] { return vpn->L2TPHasContent; }));
  driver.settle();
  // Mode 0 is PPTP, 1 is L2TP.
  EXPECT_EQ(vpn->currentProtocolMode, 0);
  EXPECT_EQ(vpn->serverTF->text(), "vpn.example.net");
  EXPECT_EQ(vpn->passwordTF->text(), "") << "the field keeps what it had";
  EXPECT_EQ(toastOn(*vpn), "") << "no toast for it";

  // A change whose reply holds no record ends the busy state as well.
  auto shapeless = velk::sim::Fault::at(velk::sim::FaultKind::WrongShape, "/app/pptp_client/webs/pptp_client_add.cgi")
      .hits(1);
  sim.addFault(shapeless);
  // The failed decipher left the field empty, so a password is filled in before the change.
  vpn->passwordTF->setText("new-pass");
  ASSERT_TRUE(driver.tap(vpn->operationBtn));
  // The count of requests tells the two changes apart: 1 here, 2 after the second tap.
  ASSERT_TRUE(waitFor([&] { return requests("/app/pptp_client/webs/pptp_client_add.cgi").size() == 1 && !vpn->loading(); }));
  EXPECT_NE(toastOn(*vpn), "代理设置成功");
  EXPECT_FALSE(vpn->PPTPHasStart);

  // So the next change is sent, and takes.
  ASSERT_TRUE(driver.tap(vpn->operationBtn));
  // Sent with the password still in the field; the reply is whole this time, as the fault was good
  // for one hit.
  ASSERT_TRUE(waitFor([&] { return requests("/app/pptp_client/webs/pptp_client_add.cgi").size() == 2 && !vpn->loading(); }));
  EXPECT_EQ(toastOn(*vpn), "代理设置成功");
  EXPECT_TRUE(vpn->PPTPHasStart);
  EXPECT_EQ(lastForm("/app/pptp_client/webs/pptp_client_add.cgi").value("enable", ""), "1");
}

TEST_F(NetworkScreensTest, TheUpdateRunsThroughItsStepsAndTheRestartEndsAtHome) {
  manageLocally();
  auto& updater = VELKROMNewUpdater::shareInstance();
  // No callbacks are passed; the outcome is read from nextRomInfo() and isChecking().
  updater.checkUpdate(nullptr, nullptr);
  ASSERT_TRUE(waitFor([&] { return updater.nextRomInfo() != nullptr && !updater.isChecking(); }));
  EXPECT_EQ(updater.nextRomInfo()->version_new, "1.0.17.32508");
  EXPECT_EQ(updater.nextRomInfo()->version_cur, "1.0.16.32120");

  auto page = std::make_shared<VELKRomUpdateStartViewController>();
  // The offer is handed over before the page is presented, and the notes checked below come from
  // it.
  page->setRomUpdateInfo(updater.nextRomInfo());
  auto pop = VELKPopViewController::initWithContentViewController(page);
  pop->setShowClose(false);
  pop->delegate = home;
  PopupPresenter::presentPopupViewController(*home, pop, 1, true);
  pass(1);
  EXPECT_EQ(page->shownView(), "offer");
  ASSERT_EQ(page->noteLabels().size(), 2u) << "the notes decoded from Base64";
  EXPECT_EQ(page->noteLabels()[0]->text(), "修复已知问题");
  // The setting is on while this page is up and must be false again however the page ends, or
  // other pop-ups would stay held back.
  EXPECT_TRUE(SettingsStore::standard().boolForKey(settings_keys::kNotAllowPop));

  ASSERT_TRUE(driver.pressButton("立即升级"));
  ASSERT_TRUE(waitFor([&] { return page->shownView() == "progress" && page->progress().value() >= 10; }));
  // waitFor ends at the first change, so comparing the new value with this one measures a single
  // step.
  const float first = page->progress().value();
  ASSERT_TRUE(waitFor([&] { return page->progress().value() > first; }));
  EXPECT_EQ(page->progress().value(), first + 10) << "10 per poll";
  ASSERT_TRUE(waitFor([&] { return page->shownView() == "restart"; }, 120));
  EXPECT_EQ(page->seconds, 150) << "any other model, managed locally";
  // The restart view counts down from 150 s, so the limit of 200 has to exceed it.
  ASSERT_TRUE(waitFor([&] { return !PopupPresenter::hasPopup(*home); }, 200));
  EXPECT_EQ(home->navigationController()->topViewController(), home) << "back at home";
  EXPECT_FALSE(SettingsStore::standard().boolForKey(settings_keys::kNotAllowPop));
  EXPECT_EQ(sim.routerState().groups["system"]["firmware"].value("cur_version", ""), "1.0.17.32508")
      << "the router runs the new firmware";

  // The settings list, opened from home afterwards, shows the new version and nothing more to offer.
  auto settings = push<VELKSettingsViewController>();
  ASSERT_TRUE(waitFor([&] { return settings->romUpdateInfo != nullptr; }));
  driver.settle();
  ASSERT_TRUE(settings->versionLB);
  EXPECT_EQ(settings->versionLB->text(), "当前版本:V1.0.17.32508");
  auto firmwareRow = std::dynamic_pointer_cast<VELKStatusCell>(settings->tableView()->cellForRow({1, 0}));
  ASSERT_TRUE(firmwareRow);
  EXPECT_EQ(firmwareRow->statusLabel()->text(), "已是最新版本");
}

TEST_F(NetworkScreensTest, ARefusedPollClosesThePageAndTellsTheScreenBeneath) {
  manageLocally();
  auto& updater = VELKROMNewUpdater::shareInstance();
  updater.checkUpdate(nullptr, nullptr);
  ASSERT_TRUE(waitFor([&] { return updater.nextRomInfo() != nullptr && !updater.isChecking(); }));
  auto page = std::make_shared<VELKRomUpdateStartViewController>();
  page->setRomUpdateInfo(updater.nextRomInfo());
  auto pop = VELKPopViewController::initWithContentViewController(page);
  pop->setShowClose(false);
  pop->delegate = home;
  PopupPresenter::presentPopupViewController(*home, pop, 1, true);
  pass(1);
  ASSERT_TRUE(driver.pressButton("立即升级"));
  ASSERT_TRUE(waitFor([&] { return page->shownView() == "progress"; }, 60));
  EXPECT_TRUE(SettingsStore::standard().boolForKey(settings_keys::kNotAllowPop));

  // The router refuses the progress polls from now on with a code of its own.
  auto refused = velk::sim::Fault::at(velk::sim::FaultKind::ErrorCode, "/router/version_check.cgi")
      .withCode(7);
  // Added only once the progress view is up, so that it strikes the polls and not the earlier
  // steps of the update.
  sim.addFault(refused);
  // From here the log counts just the polls made after the fault was added.
  sim.clearLog();
  ASSERT_TRUE(waitFor([&] { return !PopupPresenter::hasPopup(*home); }, 60)) << "the page does not strand the user";
  EXPECT_FALSE(toastOn(*home).empty()) << "the error is told on the screen beneath";
  EXPECT_NE(page->shownView(), "restart");
  EXPECT_FALSE(SettingsStore::standard().boolForKey(settings_keys::kNotAllowPop)) << "pop-ups may show again";
  // Nothing polls on behind the closed page.
  const auto polls = requests("/router/version_check.cgi").size();
  // One refused poll is enough: the page closes at it and does not try again.
  EXPECT_EQ(polls, 1u);
  // More time passes so that a timer that had outlived the page would show itself by another
  // request.
  pass(10);
  EXPECT_EQ(requests("/router/version_check.cgi").size(), polls);
}

TEST_F(NetworkScreensTest, AFailedImageCheckClosesThePageWithItsMessage) {
  manageLocally();
  // Set up before the check for updates; the offer still appears, and the failure comes after the
  // user has started the update.
  sim.updateRouter([](velk::sim::RouterState& r) { velk::sim::network_world::setUpdateFailure(r, "check"); });
  auto& updater = VELKROMNewUpdater::shareInstance();
  updater.checkUpdate(nullptr, nullptr);
  ASSERT_TRUE(waitFor([&] { return updater.nextRomInfo() != nullptr && !updater.isChecking(); }));
  auto page = std::make_shared<VELKRomUpdateStartViewController>();
  page->setRomUpdateInfo(updater.nextRomInfo());
  auto pop = VELKPopViewController::initWithContentViewController(page);
  pop->setShowClose(false);
  pop->delegate = home;
  PopupPresenter::presentPopupViewController(*home, pop, 1, true);
  pass(1);
  ASSERT_TRUE(driver.pressButton("立即升级"));
  ASSERT_TRUE(waitFor([&] { return !PopupPresenter::hasPopup(*home); }, 120));
  EXPECT_EQ(toastOn(*home), "固件统校验失败");
  EXPECT_NE(page->shownView(), "restart");
  EXPECT_FALSE(SettingsStore::standard().boolForKey(settings_keys::kNotAllowPop));
}

TEST_F(NetworkScreensTest, TheScheduleIsSwitchedOnAndAPickedWeekdayIsWritten) {
  manageLocally();
  sim.updateRouter([](velk::sim::RouterState& r) {
    // The stored time 3:07 comes with a weekday of 9. As the day is not valid, the screen shows
    // its defaults, Wednesday and 00:00, in place of the whole record.
    r.groups["system"]["reboot_timer"] = {{"enable", "0"}, {"type", "1"}, {"timer_day", "9"}, {"hour", "3"}, {"minute", "7"}};
  });
  auto screen = push<VELKRoutRebootController>();
  pass(1);
  EXPECT_EQ(screen->weekdayValue(), "星期三") << "a weekday outside 1-7 counts as none";
  EXPECT_EQ(screen->timeValue(), "00:00");
  EXPECT_FALSE(screen->startWeebBtn->isEnabled());

  sim.clearLog();
  // setOn() moves the switch; the handler is then called by hand with the switch and its cell.
  screen->switchCell->switchControl()->setOn(true);
  screen->onSwithChanged(*screen->switchCell->switchControl(), *screen->switchCell);
  // The handler asks first, and the schedule is sent after the alert is confirmed.
  ASSERT_TRUE(answerAlert("继续开启"));
  ASSERT_TRUE(waitFor([&] { return !requests("/router/reboot_timer_set.cgi").empty(); }));
  pass(1);
  const auto sent = lastForm("/router/reboot_timer_set.cgi");
  // The whole form is compared: it carries the shown defaults, day 3 at 00:00, and not the stored
  // 3:07.
  EXPECT_EQ(sent, (nlohmann::json{{"enable", "1"}, {"type", "1"}, {"timer_day", "3"}, {"hour", "00"}, {"minute", "00"}}));
  EXPECT_TRUE(screen->switchCell->switchControl()->isOn());
  EXPECT_TRUE(screen->startWeebBtn->isEnabled());

  ASSERT_TRUE(driver.tap(screen->startWeebBtn));
  pass(1);
  auto picker = std::dynamic_pointer_cast<VELKPickerViewController>(PopupPresenter::popupViewController(*screen));
  ASSERT_TRUE(picker);
  // Rows repeat every 7 with row 0 as Monday: 422 = 60 * 7 + 2 is weekday 3, Wednesday, and 424 is
  // weekday 5.
  EXPECT_EQ(picker->picker()->selectedRow(), 422);
  picker->picker()->selectRow(424);  // Friday
  ASSERT_TRUE(driver.tap(picker->isOkButton()));
  // The log already holds the form from switching on, so the wait looks for the new day and not
  // just for a request.
  ASSERT_TRUE(waitFor([&] { return lastForm("/router/reboot_timer_set.cgi").value("timer_day", "") == "5"; }));
  EXPECT_EQ(screen->weekdayValue(), "星期五");

  // The router restarts at that time on its own clock.
  const int reboots = sim.routerState().groups["system"].value("reboots", 0);
  const double wait = [&] {
    // due is an absolute time on the simulated wall clock, so the difference is the wait in
    // seconds. If no due time is stored, s becomes 0 and the assertion on a positive wait fails.
    double s = -1;
    sim.updateRouter([&](velk::sim::RouterState& r) { s = r.groups["system"]["scheduled_reboot"].value("due", 0.0); });
    return s - sim.wallClock();
  }();
  ASSERT_GT(wait, 0);
  // A weekly schedule can be at most 7 days away.
  EXPECT_LE(wait, 7 * 24 * 3600.0);
  // One second past the due time; exactly one more restart must be counted.
  sim.advanceClock(wait + 1);
  EXPECT_EQ(sim.routerState().groups["system"].value("reboots", 0), reboots + 1);
}

}  // namespace
}  // namespace velk::network_test
