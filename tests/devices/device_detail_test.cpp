// The device detail against the simulated router: renaming, speed limits and
// blocking send their forms and show the outcome, their checks refuse what
// they must, an edit keeps the host it shows while polls arrive, and the
// IP-MAC binding path picks the rule to change.
#include <gtest/gtest.h>

#include <functional>

#include "devices_fixture.h"

namespace velk::devices_test {
namespace {

using Json = nlohmann::json;

class DetailTest : public DevicesTest {
 protected:
  // The detail of the MacBook (host 1), opened from the list.
  std::shared_ptr<VELKDeviceDetailViewController> openMacBook() {
    loginAsPhone();
    list = showList();
    auto detail = openDetail(*list, velk::sim::hosts::macOf(1));
    EXPECT_TRUE(detail);
    return detail;
  }
  Json lastForm(const std::string& path) {
    auto logged = sim.log(path);
    return logged.empty() ? Json() : logged.back().form;
  }
  std::string toastText(VELKDeviceDetailViewController& d) {
    auto hud = ShowToast::currentToast(d);
    return hud ? hud->detailsLabel()->text() + hud->label()->text() : std::string();
  }
  bool typeInto(const std::shared_ptr<ui::View>& field, const std::string& text) {
    if (!driver.tap(field)) return false;
    driver.settle();
    return driver.type(text) == static_cast<int>(ui::utf16::length(text));
  }
  std::shared_ptr<VELKDeviceListNewViewController> list;
};

TEST_F(DetailTest, TheHeaderAndRowsShowTheHostAndTheBackArrowReturns) {
  auto d = openMacBook();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->hostName, "MacBook Pro");
  EXPECT_EQ(d->headerNameLB->text(), "MacBook Pro");
  EXPECT_EQ(d->ipStr, "192.168.1.3");
  EXPECT_TRUE(d->canDragDeviceToBlack);
  auto table = d->deviceDetailTableView;
  EXPECT_EQ(table->numberOfRows(0), 4);
  EXPECT_EQ(table->numberOfRows(1), 2);
  EXPECT_EQ(table->numberOfRows(3), 1) << "a host that is not the phone has its block row";
  EXPECT_TRUE(showsText("禁止上网"));
  EXPECT_TRUE(showsText("流量统计"));
  EXPECT_TRUE(showsText("未限速"));
  ASSERT_TRUE(driver.tap(d->navigationBar()->leftBarButtonItem()));
  driver.settle();
  EXPECT_EQ(driver.topViewController(), list);
  EXPECT_FALSE(d->deviceListObserver) << "the back arrow ends the registration";

  // The phone's own host: no block row, the limit rows stay.
  auto phone = openDetail(*list, velk::sim::hosts::macOf(0));
  ASSERT_TRUE(phone);
  EXPECT_FALSE(phone->canDragDeviceToBlack);
  EXPECT_EQ(phone->deviceDetailTableView->numberOfRows(3), 0);
  EXPECT_EQ(phone->deviceDetailTableView->numberOfRows(1), 2);
}

// The rename overlay dims the screen but leaves its back arrow on top: a
// person who opened it is never without a way out.
TEST_F(DetailTest, TheRenameOverlayLeavesTheBackArrowAWayOut) {
  auto d = openMacBook();
  ASSERT_TRUE(d);
  ASSERT_TRUE(driver.tap(d->editNameBtn));
  driver.settle();
  ASSERT_TRUE(d->blurView->superview());
  // One tap on the back arrow, as a person taps it, leaves the screen.
  ASSERT_TRUE(driver.tap(d->navigationBar()->leftBarButtonItem()));
  ui::ViewController::finishTransitions();
  driver.settle();
  EXPECT_EQ(driver.topViewController(), list);
}

TEST_F(DetailTest, RenameChecksTheNameSendsItAndPutsTheOldOneBackOnFailure) {
  auto d = openMacBook();
  ASSERT_TRUE(d);
  struct Refusal {
    std::string typed;
    const char* toast;
  };
  const Refusal refusals[] = {
      {"   \t ", "设备名称不能为空"},
      {"---😀", "设备名称不能为空"},                  // characters that count 0
      {"一二三四五六七八九十一", "设备名称长度不能超过30个字符"},  // 33
      {std::string(31, 'a'), "设备名称长度不能超过30个字符"},
  };
  sim.clearLog();
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.typed);
    ASSERT_TRUE(driver.tap(d->editNameBtn));
    driver.settle();
    EXPECT_TRUE(d->inEditMode);
    d->headerNameTF->setText(r.typed);
    ASSERT_TRUE(driver.tap(d->blurOkBtn));
    driver.settle();
    EXPECT_EQ(toastText(*d), r.toast);
    EXPECT_TRUE(d->blurView->superview()) << "the overlay stays";
    ASSERT_TRUE(driver.tapAt({5, 600}));  // the backdrop closes it
    driver.settle();
    EXPECT_FALSE(d->blurView->superview());
    EXPECT_FALSE(d->inEditMode);
  }
  EXPECT_TRUE(sim.log("/app/devices/webs/setdevicealias.cgi").empty());

  // Ten Chinese characters (30) are taken: sent, shown at once, and the next list has the alias.
  ASSERT_TRUE(driver.tap(d->editNameBtn));
  driver.settle();
  d->headerNameTF->setText("  一二三四五六七八九十 ");
  ASSERT_TRUE(driver.pressReturn());
  driver.settle();
  EXPECT_EQ(d->headerNameLB->text(), "一二三四五六七八九十");
  ASSERT_TRUE(waitFor([&] { return !d->inEditMode; }));
  EXPECT_EQ(toastText(*d), "修改成功");
  auto form = lastForm("/app/devices/webs/setdevicealias.cgi");
  EXPECT_EQ(form.value("mac", ""), velk::sim::hosts::macOf(1));
  EXPECT_EQ(form.value("name", ""), "一二三四五六七八九十");
  ASSERT_TRUE(waitFor([&] { return d->deviceInfo()->alias == "一二三四五六七八九十"; }, 10));
  EXPECT_EQ(d->hostName, "一二三四五六七八九十");

  // The router refuses: the old name comes back with the message.
  auto refused = velk::sim::Fault::at(velk::sim::FaultKind::ErrorCode, "/app/devices/webs/setdevicealias.cgi")
      .withCode(4020).hits(1);
  sim.addFault(refused);
  velk::sim::Fault slow;  // slow enough to see the new name meanwhile
  slow.server = "router";
  slow.path = "/app/devices/webs/setdevicealias.cgi";
  slow.kind = velk::sim::FaultKind::Delay;
  slow.seconds = 0.3;
  slow.times = 1;
  sim.addFault(slow);
  ASSERT_TRUE(driver.tap(d->editNameBtn));
  driver.settle();
  d->headerNameTF->setText(std::string(30, 'b'));
  ASSERT_TRUE(driver.tap(d->blurOkBtn));
  driver.settle();
  EXPECT_EQ(d->hostName, std::string(30, 'b'));
  ASSERT_TRUE(waitFor([&] { return !d->inEditMode; }));
  EXPECT_EQ(d->hostName, "一二三四五六七八九十");
  EXPECT_EQ(d->headerNameLB->text(), "一二三四五六七八九十");
}

TEST_F(DetailTest, SpeedLimitsAreTypedConfirmedAndLifted) {
  auto d = openMacBook();
  ASSERT_TRUE(d);
  // A field takes no focus before its button is pressed.
  EXPECT_FALSE(driver.tap(d->downSpeedTF) && driver.firstResponder() == d->downSpeedTF);
  EXPECT_NE(driver.firstResponder(), d->downSpeedTF);

  ASSERT_TRUE(driver.tap(d->downSpeedLimitOrCancelBtn));
  driver.settle();
  EXPECT_TRUE(d->inEditMode);
  EXPECT_EQ(d->downSpeedLimitOrCancelBtn->currentTitle(), "确定");
  EXPECT_EQ(driver.firstResponder(), d->downSpeedTF);
  EXPECT_EQ(d->downSpeedTF->text(), "") << "cleared for typing";
  EXPECT_EQ(driver.type("0071"), 4);
  EXPECT_EQ(driver.type("23"), 1) << "a sixth character is refused";
  EXPECT_EQ(d->downSpeedTF->text(), "00712");
  driver.deleteBackward();
  driver.deleteBackward();
  driver.deleteBackward();  // "00" ... typed anew below
  d->downSpeedTF->setText("007");
  sim.clearLog();
  ASSERT_TRUE(driver.tap(d->downSpeedLimitOrCancelBtn));
  driver.settle();
  ASSERT_TRUE(waitFor([&] { return !d->inEditMode; }));
  auto form = lastForm("/app/devices/webs/setspeedlimit.cgi");
  EXPECT_EQ(form.value("download", ""), "7");
  EXPECT_EQ(form.value("upload", ""), "0");
  EXPECT_EQ(form.value("mac", ""), velk::sim::hosts::macOf(1));
  EXPECT_EQ(toastText(*d), "限速成功");
  EXPECT_EQ(d->downSpeedTF->text(), "7");
  EXPECT_EQ(d->downSpeedLimitOrCancelBtn->currentTitle(), "取消限速");
  EXPECT_TRUE(showsText("KB/s"));
  EXPECT_EQ(d->upSpeedTF->text(), "未限速");

  // Confirming an empty field sends nothing and puts the shown value back.
  ASSERT_TRUE(driver.tap(d->upSpeedLimitOrCancelBtn));
  driver.settle();
  sim.clearLog();
  ASSERT_TRUE(driver.tap(d->upSpeedLimitOrCancelBtn));
  driver.settle();
  pass(0.5);
  EXPECT_TRUE(sim.log("/app/devices/webs/setspeedlimit.cgi").empty());
  EXPECT_EQ(d->upSpeedTF->text(), "未限速");
  EXPECT_FALSE(d->inEditMode);

  // Upload limited to 50, then the download limit lifted: 0 and 50 go.
  ASSERT_TRUE(driver.tap(d->upSpeedLimitOrCancelBtn));
  driver.settle();
  driver.type("50");
  ASSERT_TRUE(driver.tap(d->upSpeedLimitOrCancelBtn));
  ASSERT_TRUE(waitFor([&] { return !d->inEditMode && d->upSpeedTF->text() == "50"; }));
  sim.clearLog();
  ASSERT_TRUE(driver.tap(d->downSpeedLimitOrCancelBtn));  // reads "取消限速"
  ASSERT_TRUE(waitFor([&] { return !d->inEditMode; }));
  form = lastForm("/app/devices/webs/setspeedlimit.cgi");
  EXPECT_EQ(form.value("download", ""), "0");
  EXPECT_EQ(form.value("upload", ""), "50");
  EXPECT_EQ(toastText(*d), "取消限速成功");
  EXPECT_EQ(d->downSpeedTF->text(), "未限速");

  // A refused limit: its own message, the shown values stay.
  auto refused = velk::sim::Fault::at(velk::sim::FaultKind::ErrorCode, "/app/devices/webs/setspeedlimit.cgi")
      .withCode(4020).hits(1);
  sim.addFault(refused);
  ASSERT_TRUE(driver.tap(d->downSpeedLimitOrCancelBtn));
  driver.settle();
  driver.type("9");
  ASSERT_TRUE(driver.tap(d->downSpeedLimitOrCancelBtn));
  ASSERT_TRUE(waitFor([&] { return !d->inEditMode; }));
  EXPECT_EQ(toastText(*d), "限速失败");
  EXPECT_EQ(d->downSpeedTF->text(), "未限速");
}

TEST_F(DetailTest, BlockingAndUnblockingChangeTheRouterAndTheRow) {
  auto d = openMacBook();
  ASSERT_TRUE(d);
  sim.clearLog();
  velk::sim::Fault slow;  // an answer slow enough to see the request under way
  slow.server = "router";
  slow.path = "/app/devices/webs/setblacklist.cgi";
  slow.kind = velk::sim::FaultKind::Delay;
  slow.seconds = 0.3;
  slow.times = 1;
  sim.addFault(slow);
  ASSERT_TRUE(driver.selectRow(d->deviceDetailTableView, 3, 0));
  EXPECT_TRUE(d->loading());
  EXPECT_TRUE(d->inEditMode);
  ASSERT_TRUE(waitFor([&] { return !d->inEditMode; }));
  EXPECT_EQ(lastForm("/app/devices/webs/setblacklist.cgi").value("mac", ""), velk::sim::hosts::macOf(1));
  EXPECT_TRUE(d->inBlackList);
  EXPECT_EQ(toastText(*d), "禁止上网成功");
  EXPECT_EQ(d->deviceDetailTableView->numberOfRows(1), 0) << "no limits for a blocked host";
  EXPECT_TRUE(showsText("允许上网"));
  // The router's lists show it blocked from now on.
  ASSERT_TRUE(waitFor([&] { return d->refreshCount() > 0 && d->deviceInfo()->inBlackList; }, 10));

  ASSERT_TRUE(driver.selectRow(d->deviceDetailTableView, 3, 0));
  ASSERT_TRUE(waitFor([&] { return !d->inEditMode; }));
  EXPECT_EQ(lastForm("/app/devices/webs/cancelblacklist.cgi").value("mac", ""), velk::sim::hosts::macOf(1));
  EXPECT_FALSE(d->inBlackList);
  EXPECT_EQ(toastText(*d), "允许上网成功");

  auto refused = velk::sim::Fault::at(velk::sim::FaultKind::ErrorCode, "/app/devices/webs/setblacklist.cgi")
      .withCode(4020).hits(1);
  sim.addFault(refused);
  ASSERT_TRUE(driver.selectRow(d->deviceDetailTableView, 3, 0));
  ASSERT_TRUE(waitFor([&] { return !d->inEditMode; }));
  EXPECT_EQ(toastText(*d), "禁止上网失败");
  EXPECT_FALSE(d->inBlackList);
}

// A poll that arrives during an edit never changes the host it shows.
TEST_F(DetailTest, PollsDuringAnEditLeaveTheShownHostAlone) {
  auto d = openMacBook();
  ASSERT_TRUE(d);
  ASSERT_TRUE(driver.tap(d->downSpeedLimitOrCancelBtn));
  driver.settle();
  ASSERT_TRUE(d->inEditMode);
  const auto shownRecord = d->deviceInfo();
  const int refreshes = d->refreshCount();
  sim.updateRouter([](velk::sim::RouterState& r) { r.groups["devices"]["hosts"][1]["alias"] = "changed meanwhile"; });
  pass(7);  // two polls
  EXPECT_GE(listRequests(), 2u);
  EXPECT_EQ(d->refreshCount(), refreshes);
  EXPECT_EQ(d->deviceInfo(), shownRecord);
  EXPECT_EQ(d->hostName, "MacBook Pro");
  EXPECT_EQ(driver.firstResponder(), d->downSpeedTF) << "the edit goes on";
  d->view()->endEditing(true);
  driver.settle();
  ASSERT_TRUE(waitFor([&] { return d->hostName == "changed meanwhile"; }, 10)) << "after the edit, polls apply again";
}

// A device list the router read before a write, whose refresh runs on past
// the write's confirmation, never puts back what the write set: not on
// screen, and so not into the next write either (the other direction of a
// limit goes with its shown value).
TEST_F(DetailTest, APollReadBeforeAConfirmedWriteNeverUndoesIt) {
  auto d = openMacBook();
  ASSERT_TRUE(d);
  auto& monitor = VELKDeviceMonitor::monitor();
  const std::string key = kDeviceListObserverKey;
  struct Edit {
    const char* name;
    std::function<void()> begin;    // the edit under way when the poll is read
    std::function<void()> confirm;  // the write the router confirms
    std::function<bool()> holds;    // what the write set, as shown
    const char* path;               // the write's form...
    Json form;                      // ...with these fields
  };
  auto typeLimit = [&](const std::shared_ptr<ui::Button>& button, const std::string& value) {
    ASSERT_TRUE(driver.tap(button));
    driver.settle();
    ASSERT_EQ(driver.type(value), static_cast<int>(value.size()));
  };
  const Edit edits[] = {
      {"download limit", [&] { typeLimit(d->downSpeedLimitOrCancelBtn, "444"); },
       [&] { ASSERT_TRUE(driver.tap(d->downSpeedLimitOrCancelBtn)); },
       [&] { return d->inDownloadSpeedLimit && d->downSpeedTF && d->downSpeedTF->text() == "444"; },
       "/app/devices/webs/setspeedlimit.cgi", {{"download", "444"}, {"upload", "0"}}},
      {"upload limit", [&] { typeLimit(d->upSpeedLimitOrCancelBtn, "60"); },
       [&] { ASSERT_TRUE(driver.tap(d->upSpeedLimitOrCancelBtn)); },
       [&] {
         return d->inUploadSpeedLimit && d->upSpeedTF && d->upSpeedTF->text() == "60" && d->inDownloadSpeedLimit &&
                d->downSpeedTF->text() == "444";
       },
       "/app/devices/webs/setspeedlimit.cgi", {{"download", "444"}, {"upload", "60"}}},
      {"rename",
       [&] {
         ASSERT_TRUE(driver.tap(d->editNameBtn));
         driver.settle();
         d->headerNameTF->setText("书房电脑");
       },
       [&] { ASSERT_TRUE(driver.tap(d->blurOkBtn)); },
       [&] { return d->hostName == "书房电脑" && d->headerNameLB->text() == "书房电脑"; },
       "/app/devices/webs/setdevicealias.cgi", {{"name", "书房电脑"}}},
      {"block", [] {}, [&] { ASSERT_TRUE(driver.selectRow(d->deviceDetailTableView, 3, 0)); },
       [&] { return d->inBlackList; }, "/app/devices/webs/setblacklist.cgi", Json::object()},
      {"unblock", [] {}, [&] { ASSERT_TRUE(driver.selectRow(d->deviceDetailTableView, 3, 0)); },
       [&] { return !d->inBlackList; }, "/app/devices/webs/cancelblacklist.cgi", Json::object()},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    ASSERT_TRUE(waitFor([&] { return !monitor.inFlight(key) && monitor.canObserve(key); }));
    edit.begin();
    // A poll read now, whose refresh (the block list comes slowly) is still
    // under way when the write is confirmed.
    auto slow = velk::sim::Fault::at(velk::sim::FaultKind::Delay, "/app/devices/webs/getblacklist.cgi")
        .lasting(1).hits(1);
    sim.addFault(slow);
    const auto sent = monitor.requestsSent(key);
    monitor.dispatchObserversWithKey(key);
    ASSERT_EQ(monitor.requestsSent(key), sent + 1);
    ASSERT_TRUE(waitFor([&] { return !monitor.inFlight(key); })) << "the poll is read before the write";
    edit.confirm();
    ASSERT_TRUE(waitFor([&] { return !d->inEditMode && !d->loading(); }));
    ASSERT_TRUE(edit.holds());
    auto form = lastForm(edit.path);
    EXPECT_EQ(form.value("mac", ""), velk::sim::hosts::macOf(1));
    for (const auto& [field, value] : edit.form.items()) EXPECT_EQ(form.value(field, ""), value) << field;
    // The late refresh ends, then fresh polls come: what the write set stays throughout.
    EXPECT_FALSE(waitFor([&] { return !edit.holds(); }, 4)) << "undone by a poll read before the write";
  }
}

TEST_F(DetailTest, OnlineTimeShowsTheLargestWholeUnit) {
  const std::pair<const char*, const char*> cases[] = {{"59", "59秒"},     {"60", "1分钟"},    {"3599", "59分钟"},
                                                       {"3600", "1小时"},  {"86399", "23小时"}, {"90000", "1天"},
                                                       {"", "0秒"},        {"junk", "0秒"}};
  for (const auto& [seconds, text] : cases)
    EXPECT_EQ(VELKDeviceDetailViewController::getOnlineItemStr(seconds), text) << seconds;
}

// The IP-MAC binding path: bind, read the rules, change the last rule of the
// host's address (or add one), with the speed fields' texts as they stand.
TEST_F(DetailTest, BindingTheHostWritesItsRule) {
  auto d = openMacBook();
  ASSERT_TRUE(d);
  std::optional<bool> bound;
  d->judgeCurrentDeviceBindARP([&](bool b) { bound = b; });
  ASSERT_TRUE(waitFor([&] { return bound.has_value(); }));
  EXPECT_FALSE(*bound);

  sim.clearLog();
  d->bindARP();
  ASSERT_TRUE(waitFor([&] { return !sim.log("/app/qos_limit/webs/qos_xianz_add.cgi").empty(); }));
  auto form = lastForm("/app/qos_limit/webs/qos_xianz_add.cgi");
  EXPECT_EQ(form.value("deal", ""), "add");
  EXPECT_EQ(form.value("lan_host_ip", ""), "192.168.1.3");
  EXPECT_EQ(form.value("name", ""), "MacBook Pro");
  EXPECT_EQ(form.value("down_max_speed", ""), "未限速") << "the field's text as it stands";
  EXPECT_FALSE(form.contains("old_id"));
  EXPECT_EQ(lastForm("/app/arp_oversee/webs/arp_bind_settings.cgi").value("mac", ""), velk::sim::hosts::macOf(1));

  // Two rules for the address: the later one is changed.
  sim.updateRouter([](velk::sim::RouterState& r) {
    auto& rules = r.groups["devices"]["qos_rules"];
    rules.push_back({{"id", "77"}, {"name", "second"}, {"lan_host_ip", "192.168.1.3"}});
  });
  sim.clearLog();
  d->bindARP();
  ASSERT_TRUE(waitFor([&] { return !sim.log("/app/qos_limit/webs/qos_xianz_add.cgi").empty(); }));
  form = lastForm("/app/qos_limit/webs/qos_xianz_add.cgi");
  EXPECT_EQ(form.value("deal", ""), "modify");
  EXPECT_EQ(form.value("old_id", ""), "77");
  EXPECT_EQ(form.value("name", ""), "second");

  // Bound now, when the MAC is written as the router writes it.
  bound.reset();
  d->judgeCurrentDeviceBindARP([&](bool b) { bound = b; });
  ASSERT_TRUE(waitFor([&] { return bound.has_value(); }));
  EXPECT_TRUE(*bound);
  d->macStr = velk::sim::hosts::macOf(1);
  for (auto& c : d->macStr) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bound.reset();
  d->judgeCurrentDeviceBindARP([&](bool b) { bound = b; });
  ASSERT_TRUE(waitFor([&] { return bound.has_value(); }));
  EXPECT_FALSE(*bound) << "letter case counts";
}

}  // namespace
}  // namespace velk::devices_test
