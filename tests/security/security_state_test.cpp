// The security catalogue, its reading from the simulated router and the
// one-step recovery: what the router is asked and sent, what each item's state
// becomes and how often the change is announced.
#include <gtest/gtest.h>

#include "platform/strings.h"
#include "session/current_router.h"
#include "session/security_data_persister.h"
#include "session/security_info_getter.h"
#include "session/security_info_setter.h"
#include "security/security_fixture.h"

namespace velk::security_test {
namespace {

namespace sec = velk::security;
using velk::session_test::NotificationLog;

// A pass over a newly managed router has to ask each of these at least once. The first, the
// interception switch, is also the read whose answer brings the single notice of a quiet pass.
const std::vector<std::string> kReads = {
    "/app/kz_Orb/webs/kzOrb_dump.cgi", "/app/arp_oversee/webs/arp_defence_show.cgi",
    "/app/anti_ddos/webs//attack_config_show.cgi", "/app/dns_tramper/webs/dns_get_switch.cgi"};

// Requests to a path, "//" read as "/" (the anti-attack module's addresses carry one).
int readsLogged(const velk::sim::Simulator& sim, const std::string& path) {
  // Each round drops one slash and searches again from the start, so "a///b" becomes "a//b" and
  // then "a/b"; the loop ends when no pair is left.
  auto plain = [](std::string p) {
    for (auto at = p.find("//"); at != std::string::npos; at = p.find("//")) p.erase(at, 1);
    return p;
  };
  int n = 0;
  // Both sides go through plain, so a caller may pass either spelling of an address. The
  // comparison adds 0 or 1.
  for (const auto& e : sim.log()) n += plain(e.path) == plain(path);
  return n;
}

TEST(SecurityCatalogueTest, ShippedItemsCountsAndLookups) {
  VELKSecuritySwitchInfo info;
  // A fatal check, because the loop below indexes the categories by the expected table and would
  // run past the end of a shorter list. The check on the items' size does the same for the inner
  // loop.
  ASSERT_EQ(info.getCategories().size(), 3u);
  const std::vector<std::pair<const char*, std::vector<const char*>>> expected = {
      {sec::kHomeCategory, {sec::kPhoneNetworkItem, sec::kShoppingItem}},
      {sec::kRouterCategory, {sec::kArpItem, sec::kDnsItem}},
      {sec::kWiFiCategory, {sec::kWiFiPasswordItem, sec::kNetPermitItem}}};
  for (std::size_t c = 0; c < expected.size(); ++c) {
    EXPECT_EQ(info.getCategories()[c]->name, expected[c].first);
    ASSERT_EQ(info.getCategories()[c]->items.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      auto item = info.getCategories()[c]->items[i];
      EXPECT_EQ(item->name, expected[c].second[i]);
      EXPECT_FALSE(item->subItems.empty()) << item->name;
      EXPECT_FALSE(item->onIcon.empty());
    }
  }
  // This has to stand before the first getProtectionOnItemCount(), since that call fills the
  // totals compared here.
  EXPECT_TRUE(info.areAllProtectionItemsOn()) << "before any count: 0 >= 0";
  EXPECT_EQ(info.getProtectionOnItemCount(), 6);
  // State 2 counts as on, -1 as off.
  info.getItemByName(sec::kArpItem)->state = 2;
  info.getItemByName(sec::kDnsItem)->state = -1;
  // Six items with the DNS one at -1 leave five; the ARP one at 2 still counts. The total stays 6,
  // and 5 >= 6 is false, so not all are on.
  EXPECT_EQ(info.getProtectionOnItemCount(), 5);
  EXPECT_EQ(info.allItemsCount, 6);
  EXPECT_FALSE(info.areAllProtectionItemsOn());
  EXPECT_EQ(info.getItemByName("no such item"), nullptr);
  EXPECT_EQ(info.getCategoryByName("no such category"), nullptr);
}

TEST(SecurityCatalogueTest, ReadingRulesOfAnyCatalogue) {
  auto& config = VELKSecurityInfoConfig::shareInstance();
  const auto shipped = config.content;
  // Numeric texts, missing keys, duplicates: the first of a name wins.
  config.setContentForTesting(nlohmann::json::parse(R"([
    {"category_name": "A", "category": [
      {"item_name": "x", "item_state": "1"},
      {"item_name": "x", "item_state": 0, "item_content_list": [{"item_content_desc": "d", "item_content_state": "7"}]},
      {"item_state": "abc"}]}])"));
  VELKSecuritySwitchInfo info;
  // The catalogue took its content in when it was built, so the shared configuration can go back
  // at once. Restoring it before the assertions keeps a failed ASSERT from leaving the test's
  // content behind for later tests.
  config.setContentForTesting(shipped);
  auto& items = info.getCategories().at(0)->items;
  ASSERT_EQ(items.size(), 3u);
  // Compares pointers: the lookup hands out the catalogue's own object, so a state set through it
  // is seen by later counts. The second "x", with state 0, stays in the list but is not found by
  // name.
  EXPECT_EQ(info.getItemByName("x"), items[0]);
  EXPECT_EQ(items[0]->state, 1);
  EXPECT_TRUE(items[0]->subItems.empty()) << "no content list, no sub-lines";
  EXPECT_EQ(items[1]->subItems.at(0)->state, 7);
  // A text that is no number gives 0 and does not stop the reading; the missing name becomes an
  // empty text.
  EXPECT_EQ(items[2]->state, 0);
  EXPECT_TRUE(items[2]->name.empty());
  EXPECT_TRUE(info.getCategories()[0]->icon.empty());

  config.setContentForTesting(std::nullopt);
  VELKSecuritySwitchInfo none;
  config.setContentForTesting(shipped);
  EXPECT_TRUE(none.getCategories().empty());
  // Called for its effect on the totals, so the next check rests on a finished count of 0 out of 0
  // and not on totals that were not yet filled.
  none.getProtectionOnItemCount();
  EXPECT_TRUE(none.areAllProtectionItemsOn()) << "an empty catalogue is all on";
}

class SecurityStateTest : public SecurityTest {};

TEST_F(SecurityStateTest, ANewRouterIsReadIntoItsOwnCatalogue) {
  // Set before the router is managed, so that its first pass already meets these values. They
  // differ from the catalogue's starting states where the test needs to tell a read value from an
  // untouched one.
  setRouterSecurity([](nlohmann::json& s) {
    s["intercept"]["enable"] = "0";
    s["arp"]["arp_mode"] = "2";
    s["ddos"]["wanping_status"] = "0";
    s["dns"]["switch"] = "1";
  });
  SettingsStore::standard().setBool("key for wifi detect", false);
  sim.clearLog();
  auto router = manageLocally();
  // The getter may not exist yet, hence the null test first. The states are asserted straight
  // after isBusy() turns true, so here true goes with answers that have arrived.
  ASSERT_TRUE(waitFor([&] { return VELKRouterManager::manager().securityGetter() &&
                                   VELKRouterManager::manager().securityGetter()->isBusy() &&
                                   stateOf(router, sec::kNetPermitItem) == 0; }));
  // At least one, not exactly one, so a repeated pass does not break the test.
  for (const auto& path : kReads) EXPECT_GE(readsLogged(sim, path), 1) << path;
  EXPECT_EQ(stateOf(router, sec::kPhoneNetworkItem), 0);
  EXPECT_EQ(stateOf(router, sec::kShoppingItem), 0) << "the interception switch rules both home items";
  EXPECT_EQ(stateOf(router, sec::kArpItem), 2) << "the router's value as read";
  EXPECT_EQ(stateOf(router, sec::kWiFiPasswordItem), 0);
  EXPECT_EQ(stateOf(router, sec::kDnsItem), 1);
  EXPECT_EQ(stateOf(router, sec::kNetPermitItem), 0) << "the phone's own flag";

  // Another router record starts from the catalogue's states.
  VELKCorvane other;
  // The first router's item is at 0 by now, so a 1 here shows that states belong to each router
  // record and are not shared.
  EXPECT_EQ(other.safeSwitch()->getItemByName(sec::kPhoneNetworkItem)->state, 1);
}

TEST_F(SecurityStateTest, AnAnswerForARouterNoLongerCurrentNeverReachesTheNewOne) {
  auto router = manageLocally();
  auto& manager = VELKRouterManager::manager();
  ASSERT_TRUE(waitFor([&] { return manager.securityGetter() && manager.securityGetter()->isBusy(); }));
  // Changed after the first pass has ended, so a 2 can come from the second reading alone.
  setRouterSecurity([](nlohmann::json& s) { s["arp"]["arp_mode"] = "2"; });
  const std::string arp = "/app/arp_oversee/webs/arp_defence_show.cgi";
  // Holds back one answer to the ARP read, which leaves time to change the current router while
  // the request is under way.
  auto slow = velk::sim::Fault::at(velk::sim::FaultKind::Delay, arp).lasting(1).hits(1);
  sim.addFault(slow);
  // The first pass has already logged this address, so the wait below looks for growth and not for
  // a count above zero.
  const int before = readsLogged(sim, arp);
  auto getter = std::make_shared<VELKSecurityInfoGetter>();
  getter->requestSecurityInfo();
  // Another router becomes current while the answer is on its way.
  auto other = std::make_shared<VELKCorvane>();
  const auto untouched = other->safeSwitch()->getItemByName(sec::kArpItem)->state;
  // The request must be out before the current router changes; switching earlier would let the
  // reading start for the other router and test nothing.
  ASSERT_TRUE(waitFor([&] { return readsLogged(sim, arp) > before; }, 10));
  manager.setCurrentRouter(other);
  // Without waiting for the end of the reading, the checks below could pass just because the
  // delayed answer had not come yet.
  ASSERT_TRUE(waitFor([&] { return getter->isBusy(); }, 10));
  // The router it was read for takes the answer, unless the road dropped it as
  // stale; the router now current never does.
  EXPECT_TRUE(stateOf(router, sec::kArpItem) == 2 || stateOf(router, sec::kArpItem) == 0);
  EXPECT_EQ(other->safeSwitch()->getItemByName(sec::kArpItem)->state, untouched)
      << "the router now current is left alone";
}

TEST_F(SecurityStateTest, NoticesOneForAQuietPassNoneWhenTheInterceptionReadFails) {
  auto router = manageLocally();
  auto& manager = VELKRouterManager::manager();
  ASSERT_TRUE(waitFor([&] { return manager.securityGetter() && manager.securityGetter()->isBusy(); }));
  // Lets late notices of the first pass go out before the log starts listening, so that they are
  // not counted as the next pass's.
  pass(1);
  NotificationLog log({kNotificationRouterSecurityInfoChanged});
  manager.requestCurrentRouterSecurityInfo();
  ASSERT_TRUE(waitFor([&] { return manager.securityGetter()->isBusy(); }));
  pass(1);
  EXPECT_EQ(log.count(kNotificationRouterSecurityInfoChanged), 1) << "nothing changed: the interception read's notice";
  EXPECT_EQ(log.last[kNotificationRouterSecurityInfoChanged].object.get(), router->safeSwitch().get());

  velk::sim::Fault down;
  down.path = "/app/kz_Orb/webs/kzOrb_dump.cgi";
  down.times = 1;
  sim.addFault(down);
  log.clear();
  manager.requestCurrentRouterSecurityInfo();
  ASSERT_TRUE(waitFor([&] { return manager.securityGetter()->isBusy(); }));
  // A count of zero means something only after time has passed in which a late notice could have
  // come.
  pass(1);
  EXPECT_EQ(log.count(kNotificationRouterSecurityInfoChanged), 0);
}

// ---- the one-step recovery ---------------------------------------------------------

struct RecoveryEnd {
  // Counters instead of flags, so a callback that runs twice shows up as 2.
  int successes = 0, failures = 0;
  VELKErrorRef error;
};

class RecoveryTest : public SecurityTest {
 protected:
  // Returns without waiting; the caller waits on the result. Both callbacks share ownership of it,
  // so one that comes late still writes to a living object. The caller keeps the setter.
  std::shared_ptr<RecoveryEnd> run(const std::shared_ptr<VELKSecurityInfoSetter>& setter) {
    auto end = std::make_shared<RecoveryEnd>();
    setter->recoverySecurityOneStep([end] { end->successes++; },
                                    [end](const VELKErrorRef& e) {
                                      end->failures++;
                                      end->error = e;
                                    });
    return end;
  }
  std::shared_ptr<VELKCorvane> routerWithAllOn() {
    auto router = manageLocally();
    auto& manager = VELKRouterManager::manager();
    EXPECT_TRUE(waitFor([&] { return manager.securityGetter() && manager.securityGetter()->isBusy(); }));
    // Answers still on their way must land before the states are overwritten below, or they would
    // put the router's values back.
    pass(1);
    // Changes the catalogue alone: the simulated router keeps its settings and the totals are not
    // recounted, so each test recounts after its own changes.
    for (const auto& c : router->safeSwitch()->getCategories())
      for (const auto& i : c->items) i->state = 1;
    return router;
  }
  static int writes(const velk::sim::Simulator& sim) {
    int n = 0;
    // Matches by file name. "arp_defence.cgi" is not part of "arp_defence_show.cgi", so the reads
    // add nothing to the count.
    for (const auto& e : sim.log())
      for (const char* p : {"kzOrb_set.cgi", "arp_defence.cgi", "attack_status_set.cgi", "dns_set_switch.cgi"})
        n += e.path.find(p) != std::string::npos;
    return n;
  }
};

TEST_F(RecoveryTest, ThreeOffThreeWritesOneReport) {
  auto router = routerWithAllOn();
  for (const char* item : {sec::kShoppingItem, sec::kArpItem, sec::kDnsItem})
    router->safeSwitch()->getItemByName(item)->state = 0;
  // Brings the stored totals in line with the states just set, 3 on out of 6, before the recovery
  // starts.
  router->safeSwitch()->getProtectionOnItemCount();
  sim.clearLog();
  NotificationLog log({kNotificationRouterSecurityInfoChanged});
  auto setter = std::make_shared<VELKSecurityInfoSetter>();
  auto end = run(setter);
  // Waits for either outcome, so a failed run shows in the counts below and not as a timeout.
  ASSERT_TRUE(waitFor([&] { return end->successes + end->failures > 0; }));
  pass(1);
  EXPECT_EQ(end->successes, 1);
  EXPECT_EQ(end->failures, 0);
  // One write for each item that was off; the three items left on cause none.
  EXPECT_EQ(writes(sim), 3);
  EXPECT_EQ(lastForm("/app/kz_Orb/webs/kzOrb_set.cgi").value("enable", ""), "1");
  const auto arp = lastForm("/app/arp_oversee/webs/arp_defence.cgi");
  EXPECT_EQ(arp.value("arp_mode", ""), "1");
  EXPECT_EQ(arp.value("arp_rate", ""), "1");
  EXPECT_EQ(lastForm("/app/dns_tramper/webs/dns_set_switch.cgi").value("switch", ""), "1");
  EXPECT_EQ(log.count(kNotificationRouterSecurityInfoChanged), 1);
  EXPECT_EQ(router->safeSwitch()->getProtectionOnItemCount(), 6);
  EXPECT_EQ(routerSecurity()["arp"].value("arp_mode", ""), "1") << "the router took it";
}

TEST_F(RecoveryTest, OneFailedWriteFailsTheRunOnceAfterTheLastAnswer) {
  auto router = routerWithAllOn();
  for (const char* item : {sec::kPhoneNetworkItem, sec::kArpItem, sec::kWiFiPasswordItem})
    router->safeSwitch()->getItemByName(item)->state = 0;
  router->safeSwitch()->getProtectionOnItemCount();
  // Refuses the ARP write once and leaves the other two alone.
  auto refused = velk::sim::Fault::at(velk::sim::FaultKind::ErrorCode, "/app/arp_oversee/webs/arp_defence.cgi")
      .withCode(4001).hits(1);
  sim.addFault(refused);
  auto setter = std::make_shared<VELKSecurityInfoSetter>();
  auto end = run(setter);
  ASSERT_TRUE(waitFor([&] { return end->successes + end->failures > 0; }));
  // Gives a second report time to arrive, so the count of 1 also shows that the run ends once.
  pass(2);
  EXPECT_EQ(end->failures, 1);
  EXPECT_EQ(end->successes, 0);
  ASSERT_TRUE(end->error);
  // The caller gets the setter's own code, not the 4001 the router answered with.
  EXPECT_EQ(end->error->errorCode, VELKSecurityInfoSetter::kRecoveryFailedCode);
  EXPECT_EQ(end->error->errorMsg, velk::localizedString("fail to recovery security setting"));
  // Nothing is rolled back: the two writes that succeeded keep their items on, and the refused one
  // stays at 0.
  EXPECT_EQ(stateOf(router, sec::kPhoneNetworkItem), 1);
  EXPECT_EQ(stateOf(router, sec::kWiFiPasswordItem), 1);
  EXPECT_EQ(stateOf(router, sec::kArpItem), 0);
}

TEST_F(RecoveryTest, AllOnOrOnlyTheFlagOffSendsNothing) {
  auto router = routerWithAllOn();
  router->safeSwitch()->getProtectionOnItemCount();
  sim.clearLog();
  NotificationLog log({kNotificationRouterSecurityInfoChanged});
  auto setter = std::make_shared<VELKSecurityInfoSetter>();
  auto end = run(setter);
  // Checked with no wait in between, so the success callback has to run inside the call itself
  // when nothing is off.
  EXPECT_EQ(end->successes, 1) << "at once";
  pass(1);
  EXPECT_EQ(log.count(kNotificationRouterSecurityInfoChanged), 0);

  // The stored flag and the item's state are separate values, so both are turned off to make a
  // consistent start.
  SettingsStore::standard().setBool("key for wifi detect", false);
  router->safeSwitch()->getItemByName(sec::kNetPermitItem)->state = 0;
  router->safeSwitch()->getProtectionOnItemCount();
  setter = std::make_shared<VELKSecurityInfoSetter>();
  end = run(setter);
  EXPECT_EQ(end->successes, 0) << "the flag changes in a later main-queue task";
  ASSERT_TRUE(waitFor([&] { return end->successes == 1; }));
  EXPECT_TRUE(VELKSecurityDataPersister::sharedInstance().getWiFiPswDetectionValue());
  // The log was cleared before the first run, so this covers both runs. The single notice below is
  // likewise the second run's, as the first gave none.
  EXPECT_EQ(writes(sim), 0);
  EXPECT_EQ(log.count(kNotificationRouterSecurityInfoChanged), 1);
}

}  // namespace
}  // namespace velk::security_test
