// The security centre and the protection switches against the simulated
// router: the states they show, what a switch and the recovery send, the
// packet line and the ways out of the centre.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/strings.h"
#include "security/safety_screens.h"
#include "security/security_fixture.h"
#include "session/current_router.h"
#include "session/security_info_getter.h"

namespace velk::security_test {
namespace {

namespace sec = velk::security;
using velk::localizedString;

class SwitchesTest : public SecurityTest {
 protected:
  std::shared_ptr<VELKCorvane> readRouter() {
    auto router = manageLocally();
    auto& m = VELKRouterManager::manager();
    EXPECT_TRUE(waitFor([&] { return m.securityGetter() && m.securityGetter()->isBusy(); }));
    pass(1);
    return router;
  }
  std::shared_ptr<VELKSwitchCell> switchRow(VELKSecurityInfoSettingViewController& s, int item) {
    return std::dynamic_pointer_cast<VELKSwitchCell>(s.tableView->cellForRow({2 * item, 0}));
  }
  // Flips the item's switch as a tap does: the switch moves, then the row tells the screen.
  bool flip(VELKSecurityInfoSettingViewController& s, int item) {
    pass(1);  // the last change's spinner has gone
    auto row = switchRow(s, item);
    if (!row) return false;
    row->switchControl()->setOn(!row->switchControl()->isOn(), false);
    row->onSwicthValueChanged();
    driver.settle();
    return true;
  }
};

TEST_F(SwitchesTest, SixItemsWithTheRoutersStatesAndTheArpSwitch) {
  setRouterSecurity([](nlohmann::json& s) { s["arp"]["arp_mode"] = "0"; });
  auto router = readRouter();
  auto s = push<VELKSecurityInfoSettingViewController>();
  ASSERT_EQ(s->tableView->numberOfSections(), 12);
  const std::vector<std::pair<const char*, bool>> expected = {
      {sec::kPhoneNetworkItem, true}, {sec::kShoppingItem, true},      {sec::kArpItem, false},
      {sec::kDnsItem, true},          {sec::kWiFiPasswordItem, true}, {sec::kNetPermitItem, true}};
  for (int i = 0; i < 6; ++i) {
    auto row = switchRow(*s, i);
    ASSERT_TRUE(row) << i;
    EXPECT_EQ(row->settingTitle()->text(), localizedString(expected[i].first));
    EXPECT_EQ(row->switchControl()->isOn(), expected[i].second) << expected[i].first;
  }
  auto sub = std::dynamic_pointer_cast<VELKStatusCell>(s->tableView->cellForRow({5, 0}));
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->statusLabel()->text(), localizedString("not in protection"));
  EXPECT_EQ(s->tableView->rectForRow({5, 0}).height(), 44) << "one sub-line: the taller row";
  EXPECT_EQ(s->tableView->rectForRow({7, 0}).height(), 28);

  // Switching ARP defence on sends the mode and the preset rate.
  sim.clearLog();
  auto arp = switchRow(*s, 2);
  ASSERT_TRUE(flip(*s, 2));
  ASSERT_TRUE(waitFor([&] { return stateOf(router, sec::kArpItem) == 1; }));
  const auto form = lastForm("/app/arp_oversee/webs/arp_defence.cgi");
  EXPECT_EQ(form.value("arp_mode", ""), "1");
  EXPECT_EQ(form.value("arp_rate", ""), "1");
  EXPECT_TRUE(switchRow(*s, 2)->switchControl()->isOn());

  // Switching a home item off turns both home items off.
  ASSERT_TRUE(flip(*s, 1));
  ASSERT_TRUE(waitFor([&] { return stateOf(router, sec::kPhoneNetworkItem) == 0; }));
  EXPECT_EQ(stateOf(router, sec::kShoppingItem), 0);
  EXPECT_EQ(lastForm("/app/kz_Orb/webs/kzOrb_set.cgi").value("enable", ""), "0");
  EXPECT_FALSE(switchRow(*s, 0)->switchControl()->isOn());
}

TEST_F(SwitchesTest, ARouterErrorSpringsTheSwitchBack) {
  auto router = readRouter();
  auto s = push<VELKSecurityInfoSettingViewController>();
  auto refused = velk::sim::Fault::at(velk::sim::FaultKind::ErrorCode, "/app/dns_tramper/webs/dns_set_switch.cgi")
      .withCode(4001).hits(1);
  sim.addFault(refused);
  ASSERT_TRUE(flip(*s, 3));
  auto dns = switchRow(*s, 3);
  ASSERT_TRUE(waitFor([&] { return requests("/app/dns_tramper/webs/dns_set_switch.cgi").size() == 1; }));
  ASSERT_TRUE(waitFor([&] { return dns->switchControl()->isOn(); })) << "back where it was";
  EXPECT_EQ(stateOf(router, sec::kDnsItem), 1);
  EXPECT_FALSE(toastOn(*s).empty()) << "the error's toast";

  // Off the router's Wi-Fi nothing is sent and the sub-lines read "已就绪".
  router->onlineState = 3;
  sim.clearLog();
  ASSERT_TRUE(flip(*s, 0));
  EXPECT_TRUE(switchRow(*s, 0)->switchControl()->isOn());
  pass(1);
  EXPECT_TRUE(requests("/app/kz_Orb/webs/kzOrb_set.cgi").empty());
  s->tableView->reloadData();
  auto sub = std::dynamic_pointer_cast<VELKStatusCell>(s->tableView->cellForRow({1, 0}));
  EXPECT_EQ(sub->statusLabel()->text(), localizedString("已就绪"));
}

class CentreTest : public SwitchesTest {
 protected:
  std::string topName() const {
    auto top = driver.topViewController();
    return top ? top->className() : "(none)";
  }
  bool topIs(const std::string& name) const { return topName() == name; }
};

TEST_F(CentreTest, ShieldPacketLineAndRecovery) {
  setRouterSecurity([](nlohmann::json& s) { s["arp"]["arp_mode"] = "0"; });
  sim.updateRouter([](velk::sim::RouterState& r) { r.groups["devices"]["conn_speed"]["all_in_pkt"] = "1000"; });
  auto router = readRouter();
  auto s = push<VELKSafetyProtectionViewController>();
  ASSERT_TRUE(waitFor([&] { return s->prefixLabel->text().find("1000") != std::string::npos; }));
  EXPECT_FALSE(s->showsAllOn()) << "ARP defence is off";
  EXPECT_EQ(s->warningView->alpha(), 1);

  // The line follows the router's count every 5 s.
  sim.updateRouter([](velk::sim::RouterState& r) { r.groups["devices"]["conn_speed"]["all_in_pkt"] = "2000"; });
  pass(4);
  EXPECT_NE(s->prefixLabel->text().find("1000"), std::string::npos);
  ASSERT_TRUE(waitFor([&] { return s->prefixLabel->text().find("2000") != std::string::npos; }, 3));
  sim.updateRouter([](velk::sim::RouterState& r) { r.groups["devices"]["conn_speed"]["all_in_pkt"] = "unknow"; });
  ASSERT_TRUE(waitFor([&] { return s->prefixLabel->text() == localizedString("unknow"); }, 6));

  // The recovery turns the one item on and the shield follows.
  sim.clearLog();
  ASSERT_TRUE(driver.tap(s->recoveryButton));
  ASSERT_TRUE(waitFor([&] { return s->showsAllOn(); }));
  EXPECT_EQ(requests("/app/arp_oversee/webs/arp_defence.cgi").size(), 1u);
  EXPECT_EQ(stateOf(router, sec::kArpItem), 1);
}

TEST_F(CentreTest, BoxesOpenTheSwitchesTheGuestNetworkAndChildren) {
  readRouter();
  auto s = push<VELKSafetyProtectionViewController>();
  const std::vector<std::string> targets = {"VELKSecurityInfoSettingViewController", "VELKGuestModeViewController",
                                            "VELKChildrenModeViewController"};
  // Back from the screen before, the centre shows again and its box is tapped. An answer
  // about the router's security reloads the boxes, so the box is found afresh each try.
  auto tapBox = [&](int i) {
    return waitFor([&] {
      if (!topIs("VELKSafetyProtectionViewController")) return false;
      auto box = driver.findFirst(ui::ViewQuery::withId("security.box." + std::to_string(i)));
      return box && box->isOnScreen() && driver.tap(box);
    });
  };
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(tapBox(i)) << i << ": shown instead: " << topName();
    ASSERT_TRUE(waitFor([&] { return topIs(targets[i]); })) << "shown instead: " << topName();
    driver.topViewController()->navigationController()->popViewController(false);
    driver.settle();
  }
  SettingsStore::standard().setBool("first use children mode", false);
  ASSERT_TRUE(tapBox(2));
  EXPECT_TRUE(waitFor([&] { return topIs("VELKChildrenListViewController"); })) << "shown instead: " << topName();
}

TEST_F(CentreTest, WithoutARouterTheCatalogueShowsAndTheRecoveryOnlyToasts) {
  auto s = push<VELKSafetyProtectionViewController>();
  pass(1);
  EXPECT_TRUE(s->showsAllOn()) << "the catalogue's initial states";
  EXPECT_FALSE(s->errLabel->isHidden()) << "the not-connected text";
  EXPECT_FALSE(s->cicleView->isInAnimating());
  s->recoveryAll();
  EXPECT_EQ(toastOn(*s), localizedString("您还没有连接Orb路由的WiFi，请连接后重试"));
}

// A category row: one dot per protection, on for a status of 1 or more,
// each 115 points after the one before it.
TEST(SecurityCategoryRowTest, EachProtectionGetsItsDotAndTitleColour) {
  const std::vector<VELKSecuritySwitchItem> items = {{"防蹭网", 2}, {"防钓鱼", 1}, {"ARP防护", 0}, {"DNS防护", -1}};
  const bool on[] = {true, true, false, false};
  auto cell = std::make_shared<VELKSecurityTableViewCell>("security cell");
  cell->setFrame({0, 0, 600, 80});
  cell->iconImageView->setImage(ui::Image::named("safe_point"));
  cell->categoryLabel->setText("WiFi安全防护");
  cell->setItems(items);
  cell->layoutSubviews();
  ASSERT_EQ(cell->indicators().size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& dot = *cell->indicators()[i];
    EXPECT_EQ(dot.className(), "__StatusIndicator");
    EXPECT_EQ(dot.dotView->image().name(), on[i] ? "safe_point" : "home_menu_redpoint") << items[i].title;
    EXPECT_EQ(dot.dotView->frame().width(), 6);
    EXPECT_EQ(dot.titleLabel->text(), items[i].title);
    const ui::Color c = dot.titleLabel->textColor();
    EXPECT_EQ(c.r > c.g + 0.3, !on[i]) << items[i].title << ": red only when off";
    if (i > 0) {
      EXPECT_DOUBLE_EQ(dot.frame().x() - cell->indicators()[i - 1]->frame().x(), 115);
    }
  }
  // Filled again: the old dots go.
  cell->setItems({{"防蹭网", 1}});
  EXPECT_EQ(cell->indicators().size(), 1u);
  std::size_t shown = 0;
  for (const auto& v : cell->contentView()->subviews()) shown += v->className() == "__StatusIndicator";
  EXPECT_EQ(shown, 1u);
}

}  // namespace
}  // namespace velk::security_test
