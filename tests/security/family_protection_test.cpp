// Children protection and family watch against the simulated router: the
// entries and members it is sent, what the lists show, and the push card.
#include <gtest/gtest.h>

#include "core/settings_keys.h"
#include "platform/strings.h"
#include "security/children_screens.h"
#include "security/family_watch_screens.h"
#include "security/security_fixture.h"
#include "sim/host_population.h"
#include "support/pictures/text_place.h"
#include "session/security_data_persister.h"
#include "uikit/popup_presenter.h"

namespace velk::security_test {
namespace {

using velk::localizedString;

// The tests follow one path: seed or read the router's security group, call manageLocally() to
// choose the router, open a screen and wait for its replies, then act by tap or direct call.
// Results are compared in up to three places: the last form sent, the list's items and the
// router's own stored state. The fixture's SetUp removes the first-use flag, so a ChildrenTest
// that needs a phone already past the introduction has to set it to false itself.
class ChildrenTest : public SecurityTest {};

TEST_F(ChildrenTest, ANewEntrySavedFromADeviceRow) {
  manageLocally();
  auto intro = push<VELKChildrenModeViewController>();
  EXPECT_EQ(intro->sexLabel->text(), localizedString("男孩"));
  intro->sexPageView->scrollToPage(1, false);
  // Page number and sex value run in opposite directions: page 1 gives 0. That 0 is then followed
  // through list->sex to the form's "sex" field.
  EXPECT_EQ(intro->currentSex, 0) << "page 1 is the girl";
  ASSERT_TRUE(driver.tap(intro->detailButton));
  pass(1);
  auto list = std::dynamic_pointer_cast<VELKChildrenListViewController>(driver.topViewController());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->sex, 0);
  // Devices and entries come in separate replies, so both flags are needed; the list must also be
  // non-empty because item 0 is read below.
  ASSERT_TRUE(waitFor([&] { return list->deviceListReady && list->childrenListReady && !list->deviceItems.empty(); }));
  pass(1);
  EXPECT_FALSE(list->loading());
  // Without entries the devices are section 0. Once an entry exists, the entries take section 0,
  // which is why the card is looked up at {0, 0} after the save.
  EXPECT_EQ(list->deviceTableView->numberOfSections(), 1) << "no entries yet";
  // Read now, while the device is still item 0, to compare with the form sent later.
  const std::string mac = list->deviceItems[0]->mac.value_or("");

  auto manage = driver.findFirst(ui::ViewQuery::withId("children.manage.0"));
  ASSERT_TRUE(manage);
  ASSERT_TRUE(driver.tap(manage));
  pass(1);
  auto editor = std::dynamic_pointer_cast<VELKChildrenDetailInfoViewController>(driver.topViewController());
  ASSERT_TRUE(editor);
  ASSERT_TRUE(editor->time_picker);
  // The picker counts minutes from midnight: 21 * 60 = 1260 is sent as "2100", and an end at
  // midnight is 0, not 1440, sent as "0000".
  EXPECT_EQ(editor->time_picker->from(), 21 * 60);
  EXPECT_EQ(editor->time_picker->to(), 0);
  EXPECT_FALSE(editor->navigationBar()->rightBarButtonItem()) << "no delete button for a new entry";
  sim.clearLog();
  ASSERT_TRUE(driver.tap(editor->okButton));
  // The return to the list marks the end of the save, so the log is read only after it. With no
  // request logged, lastForm gives null, and value() on null throws.
  ASSERT_TRUE(waitFor([&] { return driver.topViewController() == list; }));
  const auto form = lastForm("/app/devices/webs/setchildlist.cgi");
  EXPECT_EQ(form.value("mac", ""), mac);
  EXPECT_EQ(form.value("start_time", ""), "2100");
  EXPECT_EQ(form.value("end_time", ""), "0000");
  // "TUS" is the spelling that goes over the wire, so the string has to match letter for letter. A
  // new entry covers all seven days without any being picked.
  EXPECT_EQ(form.value("period", ""), "MON,TUS,WED,THU,FRI,SAT,SUN");
  EXPECT_EQ(form.value("sex", ""), "0");
  EXPECT_FALSE(form.contains("alias")) << "the name is not sent";
  EXPECT_TRUE(shows("添加成功！"));

  ASSERT_EQ(list->childrenItems.size(), 1u);
  auto card = std::dynamic_pointer_cast<VELKChildrenCardTableViewCell>(list->deviceTableView->cellForRow({0, 0}));
  ASSERT_TRUE(card);
  // The end 0000 is lower than the start 2100, so the period runs past midnight and the end gets
  // the next-day prefix.
  EXPECT_EQ(card->periodLabel->text(), "21:00-次日00:00");
  EXPECT_EQ(card->captionLabel->text(), "不允许上网");
  EXPECT_FALSE(VELKSecurityDataPersister::sharedInstance().isFirstUseChildrenMode());
  // The whole stack is searched, not just the top: the list itself is on top either way, and only
  // a deeper look shows that going back cannot reach the introduction.
  for (const auto& vc : list->navigationController()->viewControllers())
    EXPECT_NE(vc->className(), "VELKChildrenModeViewController") << "the introduction left the stack";
  // The list could show a card the router never kept, so the router's own state is checked as
  // well.
  EXPECT_EQ(routerSecurity()["children"].size(), 1u);
}

TEST_F(ChildrenTest, AnExistingEntryIsChangedAndDeleted) {
  // Seeded before the router is chosen and the list is pushed, so that the list's first read
  // already finds the entry.
  setRouterSecurity([](nlohmann::json& s) {
    s["children"] = nlohmann::json::array({{{"mac", "3C:22:FB:00:00:01"},
                                            {"ip", "192.168.1.3"},
                                            {"alias", "Pad"},
                                            {"name", "iPad"},
                                            {"start_time", "0730"},
                                            {"end_time", "1700"},
                                            {"sex", 1},
                                            {"period", "MON"}}});
  });
  // Stands for a phone that has used the children mode before; the list is then pushed directly,
  // without the introduction.
  SettingsStore::standard().setBool("first use children mode", false);
  manageLocally();
  auto list = push<VELKChildrenListViewController>();
  ASSERT_TRUE(waitFor([&] { return list->deviceListReady && list->childrenListReady && !list->childrenItems.empty(); }));
  pass(1);
  EXPECT_EQ(list->deviceTableView->numberOfSections(), 2);
  // Section 0 holds the entries, so this row opens the stored one and the editor starts from its
  // times, not from the defaults of a new entry.
  ASSERT_TRUE(driver.selectRow(list->deviceTableView, 0, 0));
  pass(1);
  auto editor = std::dynamic_pointer_cast<VELKChildrenDetailInfoViewController>(driver.topViewController());
  ASSERT_TRUE(editor && editor->time_picker);
  // "0730" becomes 7 * 60 + 30 = 450 minutes and "1700" becomes 1020.
  EXPECT_EQ(editor->time_picker->from(), 7 * 60 + 30);
  EXPECT_EQ(editor->time_picker->to(), 17 * 60);
  ASSERT_TRUE(editor->navigationBar()->rightBarButtonItem());
  // The end one hour later, by the wheel.
  editor->time_picker->endHour->step(1);
  ASSERT_TRUE(driver.tap(editor->okButton));
  ASSERT_TRUE(waitFor([&] { return driver.topViewController() == list; }));
  // One step of the hour wheel adds 60 minutes: 1020 + 60 = 1080, sent as "1800".
  EXPECT_EQ(lastForm("/app/devices/webs/setchildlist.cgi").value("end_time", ""), "1800");
  // The entry was stored with "MON" alone; saving it sends the whole week, so the stored days do
  // not survive an edit.
  EXPECT_EQ(lastForm("/app/devices/webs/setchildlist.cgi").value("period", ""), "MON,TUS,WED,THU,FRI,SAT,SUN");

  ASSERT_TRUE(driver.selectRow(list->deviceTableView, 0, 0));
  pass(1);
  // The first editor was popped by the save, so the new one on top has to be fetched again before
  // it is used.
  editor = std::dynamic_pointer_cast<VELKChildrenDetailInfoViewController>(driver.topViewController());
  ASSERT_TRUE(editor);
  // The delete button only raises a question; the request goes out once the alert is answered with
  // the delete choice.
  editor->rightNavItemPressed();
  ASSERT_TRUE(answerAlert(localizedString("删除")));
  ASSERT_TRUE(waitFor([&] { return driver.topViewController() == list; }));
  EXPECT_EQ(lastForm("/app/devices/webs/delchildlist.cgi").value("mac", ""), "3C:22:FB:00:00:01");
  EXPECT_TRUE(list->childrenItems.empty());
  EXPECT_TRUE(routerSecurity()["children"].empty());
}

TEST_F(ChildrenTest, RenameChecksTheNameBeforeSending) {
  manageLocally();
  auto editor = std::make_shared<VELKChildrenDetailInfoViewController>();
  // No list opens this editor, so the test supplies the entry itself, with the address of a host
  // from the simulated population for the rename to refer to.
  editor->childrenInfo = std::make_shared<VELKWebOrbChildrenInfo>();
  editor->childrenInfo->mac = velk::sim::hosts::macOf(2);
  editor->childrenInfo->alias_name = "Phone";
  home->navigationController()->pushViewController(editor, false);
  pass(1);
  sim.clearLog();
  editor->beingRenameDevice();
  // Three blanks trim to an empty name. The check refuses it and leaves the overlay open, so the
  // name can be corrected and confirmed again on the same screen.
  editor->headerNameTF->setText("   ");
  editor->okToChanged();
  EXPECT_FALSE(editor->blurView->isHidden());
  EXPECT_TRUE(shows("设备名称不能为空"));
  editor->headerNameTF->setText("  小明的平板  ");
  editor->okToChanged();
  // hostName takes the trimmed text, without the two blanks on either side; if it never does, the
  // failure prints the screen's toast.
  ASSERT_TRUE(waitFor([&] { return editor->hostName == "小明的平板"; }))
      << toastOn(*editor);
  EXPECT_EQ(lastForm("/app/devices/webs/setdevicealias.cgi").value("name", ""), "小明的平板");
}

// The rename and head overlays dim the screen but leave its back arrow on
// top: a person who opened one is never without a way out.
TEST_F(ChildrenTest, TheOverlaysLeaveTheBackArrowAWayOut) {
  manageLocally();
  // Pointers to member functions let one loop run both overlays. Each round builds a new editor,
  // because the tap on the arrow has popped the last one.
  for (auto open : {&VELKChildrenDetailInfoViewController::beingRenameDevice,
                    &VELKChildrenDetailInfoViewController::chooseSex}) {
    auto editor = std::make_shared<VELKChildrenDetailInfoViewController>();
    editor->childrenInfo = std::make_shared<VELKWebOrbChildrenInfo>();
    editor->childrenInfo->alias_name = "Phone";
    home->navigationController()->pushViewController(editor, false);
    pass(1);
    ((*editor).*open)();
    driver.settle();
    // One tap on the back arrow, as a person taps it, leaves the screen.
    ASSERT_TRUE(driver.tap(editor->navigationBar()->leftBarButtonItem()));
    pass(1);
    // Being back at home after a single tap shows that the arrow left the screen instead of just
    // closing the overlay, and gives the next round the same starting stack.
    EXPECT_EQ(driver.topViewController(), home);
  }
}

class FamilyWatchTest : public SecurityTest {};

TEST_F(FamilyWatchTest, AddingTwoDevicesAndRemovingOne) {
  manageLocally();
  auto list = push<VELKFamilyWatchListViewController>();
  ASSERT_TRUE(waitFor([&] { return list->familyListReady && list->deviceListReady && !list->familyItems.empty(); }));
  pass(1);
  // This member stays at index 0; the two added below become 1 and 2, which the later row and item
  // lookups rely on.
  ASSERT_EQ(list->familyItems.size(), 1u) << "the router's own member";
  list->rightNavItemPressed();
  pass(1);
  auto add = std::dynamic_pointer_cast<VELKFamilyWatchAddViewController>(driver.topViewController());
  ASSERT_TRUE(add);
  // At least two devices are needed, since rows 0 and 1 are both read and tapped.
  ASSERT_TRUE(waitFor([&] { return add->deviceListReady && add->familyListReady && add->deviceItems.size() >= 2; }));
  pass(1);
  const std::string mac0 = add->deviceItems[0]->mac.value_or(""), mac1 = add->deviceItems[1]->mac.value_or("");
  ASSERT_TRUE(driver.tap(driver.findFirst(ui::ViewQuery::withId("family.pick.0"))));
  ASSERT_TRUE(driver.tap(driver.findFirst(ui::ViewQuery::withId("family.pick.1"))));
  EXPECT_EQ(add->selectedItems.size(), 2u);
  sim.clearLog();
  add->rightNavItemPressed();
  // One member plus two picked makes three.
  ASSERT_TRUE(waitFor([&] { return list->familyItems.size() == 3; }));
  // Each list's reply starts an identification that ends in a reload of its
  // own (which ends any deletion under way): the last one lands first.
  ASSERT_TRUE(driver.settleQuiet(60));
  pass(1);
  const auto form = lastForm("/app/push_msg/webs/setfamilylist.cgi");
  // Both picks travel in one request as numbered fields, in the order of their rows. The absent
  // mac2 shows that the member already watched is not sent again.
  EXPECT_EQ(form.value("mac0", ""), mac0);
  EXPECT_EQ(form.value("mac1", ""), mac1);
  EXPECT_FALSE(form.contains("mac2"));
  EXPECT_EQ(driver.topViewController(), list);
  // Row 1 is the first added device, the one whose address is mac0; row 0 is the router's own
  // member.
  auto card = std::dynamic_pointer_cast<VELKFamilyWatchCardCell>(list->deviceTableView->cellForRow({0, 1}));
  ASSERT_TRUE(card);
  EXPECT_NE(card->nameLabel->text(), localizedString("家里的设备")) << "the list reloads with the devices' names";
  EXPECT_FALSE(list->familyItems[1]->name.empty()) << "the router watches it under its host name";

  // The swiped card's button removes its member, one request with mac0. The
  // router holds its answer until the test has seen the deletion under way
  // (a tap lets the loop run, which could otherwise carry the whole deletion
  // and the reload after it to their end).
  card->setOpen(true, false);
  sim.addFault(sim::Fault::delay("/app/push_msg/webs/delfamilylist.cgi", 600, 1));
  ASSERT_TRUE(driver.tap(card->deleteButton));
  EXPECT_TRUE(list->isDeleting);
  sim.clearFaults(sim::FaultKind::Delay);
  ASSERT_TRUE(waitFor([&] { return list->familyItems.size() == 2; }));
  // Numbering starts at 0 in each request, so the card in row 1 is also sent as mac0.
  EXPECT_EQ(lastForm("/app/push_msg/webs/delfamilylist.cgi").value("mac0", ""), mac0);
  EXPECT_FALSE(list->isDeleting);
}

TEST_F(FamilyWatchTest, TheTipWithoutARouterAndWithoutMembers) {
  auto list = push<VELKFamilyWatchListViewController>();
  EXPECT_TRUE(list->deviceTableView->isHidden());
  EXPECT_EQ(list->needConnectWiFiTipLB->text(),
            "请将手机连接到OrbCorvane器\nWiFi连接并登陆Orb账号后可设置家人特别关注");
  // The tip's lines lie under its picture, on the plain ground.
  pass(1);
  EXPECT_TRUE(velk::test::textsOnPlainGround(*list->errorStatusView));
  // The first list goes away so that the second is built anew, with a router chosen and an empty
  // family.
  list->navigationController()->popViewController(false);
  setRouterSecurity([](nlohmann::json& s) { s["family"] = nlohmann::json::array(); });
  manageLocally();
  list = push<VELKFamilyWatchListViewController>();
  // The family stays empty here, so the wait cannot ask for items as the other tests do; the two
  // flags alone tell that the replies have arrived.
  ASSERT_TRUE(waitFor([&] { return list->familyListReady && list->deviceListReady; }));
  pass(1);
  EXPECT_TRUE(list->deviceTableView->isHidden());
  EXPECT_EQ(list->needConnectWiFiTipLB->text(), "家里还没有手机/电脑设置为家人特别关注, 添加关注后可进行管理");
  EXPECT_TRUE(velk::test::textsOnPlainGround(*list->errorStatusView));
}

TEST_F(FamilyWatchTest, ThePushCardSaysWhoCameOnLine) {
  auto card = std::make_shared<VELKFamilyWatchPushViewController>();
  velk::security_rules::FamilyWatchFields f;
  f.alias = "Tom";
  f.action_type = 1;
  // Time 0 is the epoch, whose hour depends on the machine's time zone (00:00 in UTC, 08:00 at
  // UTC+8). The sentence is therefore checked only around the hour.
  f.time = "0";
  f.ssid = "Sim-WiFi";
  card->setDeviceInfo(f);
  card->delegate = std::static_pointer_cast<VELKBasePopViewControllerDelegate>(home);
  uikit::PopupPresenter::presentPopupViewController(*home, card, 1, true);
  pass(1);
  // The flag is true while the card is up and must be false again once the button has closed it,
  // as the last line checks.
  EXPECT_TRUE(SettingsStore::standard().boolForKey(settings_keys::kNotAllowPop));
  const std::string sentence = card->deviceIntroduceLabel->text();
  // rfind with position 0 can match only at the start, so this is a starts-with test.
  EXPECT_EQ(sentence.rfind("您关注的 Tom 于 ", 0), 0u) << sentence;
  EXPECT_NE(sentence.find(" 分 上线"), std::string::npos) << sentence;
  EXPECT_EQ(card->ssidLabel->text(), "Sim-WiFi");
  EXPECT_FALSE(card->routerImgView->isHidden());
  ASSERT_TRUE(driver.tap(card->knownBtn));
  pass(1);
  EXPECT_FALSE(uikit::PopupPresenter::hasPopup(*home));
  EXPECT_FALSE(SettingsStore::standard().boolForKey(settings_keys::kNotAllowPop));
}

}  // namespace
}  // namespace velk::security_test
