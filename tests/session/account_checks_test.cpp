// The maker account's records and checks that need no peer: the input checks,
// the account manager's lists and sign-out, the saved account record across a
// restart, and the cloud list's router model.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/data_persister.h"
#include "session/security_data_persister.h"
#include "core/settings_keys.h"
#include "platform/notification_center.h"
#include "platform/secure_store.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "session/account.h"
#include "session/account_input_check.h"
#include "session/router_records.h"
#include "support/loop_fixture.h"

namespace {

using nlohmann::json;
using Check = VELKUserCenterFormatterCheck;
using Utility = VELKUserCenterUtility;

// Expected messages come from the same strings table as the checks, so a change of wording there
// does not break these tests.
std::string text(const char* key) { return velk::localizedString(key, "Security"); }

TEST(AccountInputChecks, Passwords) {
  // The codes used are 0 for accepted, 1 for a wrong length, 3 for Chinese characters and 4 for
  // nothing but spaces. Lengths 6 and 20 pass, 5 and 21 do not. The emoji literal is split in two
  // because "\x80bcd" would be read as one long hex escape.
  struct Case {
    std::string password;
    int code;
  } cases[] = {
      {"", 1},         {"12345", 1},        {std::string(21, 'a'), 1}, {"      ", 4}, {"abcdef", 0},
      {std::string(20, 'x'), 0}, {"密码abcdefgh", 3}, {"ab中", 3},  // CJK before the length
      {"a\xF0\x9F\x98\x80" "bcd", 0},  // an emoji counts two units: 6 in all
  };
  for (const auto& c : cases) EXPECT_EQ(Check::validatePassword(c.password), c.code) << c.password;

  EXPECT_EQ(Utility::checkPswValid("      "), text("all chars of password can not be whitespace"));
  EXPECT_EQ(Utility::checkPswValid("abcde"), text("password length cann't fit"));
  EXPECT_EQ(Utility::checkPswValid("我的密码是这个"), text("password can not include chinese"));
  EXPECT_EQ(Utility::checkPswValid("password"), text("password is weak"));
  EXPECT_EQ(Utility::checkPswValid("Password"), text("password is weak"));
  EXPECT_EQ(Utility::checkPswValid("PASSWORD"), "");  // another letter case passes unless listed
  EXPECT_EQ(Utility::checkPswValid("123456"), text("password is weak"));
  EXPECT_EQ(Utility::checkPswValid("12345"), text("password length cann't fit"));  // weak list only after the classification
  EXPECT_EQ(Utility::checkPswValid("Tr0ub4dor"), "");
  // A lookup that merely returned its key would let the comparisons above pass without a strings
  // table, and this line rules that out.
  EXPECT_NE(text("password is weak"), "password is weak");  // the strings table holds the text
}

TEST(AccountInputChecks, UserNamesNickNamesAndPhoneNumbers) {
  EXPECT_EQ(Utility::checkUserNameValid(""), text("user name can't be nil"));
  EXPECT_EQ(Utility::checkUserNameValid("   "), text("user name can't be all whitespace"));
  EXPECT_EQ(Utility::checkUserNameValid("  zhang"), "");
  // Only spaces are refused as whitespace here: three spaces fail above, while a lone tab passes.
  EXPECT_EQ(Utility::checkUserNameValid("\t"), "");

  // Code 1 is the length, 2 all digits, 3 a leading "user" in any letter case, 4 an invalid
  // character. The results fit a width in which a Chinese character counts two: one is 2 and
  // passes where "a" fails, seven make 14 and pass, eight make 16 and fail. Fifteen digits give 1
  // and not 2, so the length is judged before the digits.
  struct Case {
    std::string nick;
    int code;
  } cases[] = {
      {"", 1},          {"a", 1},           {"中", 0},     {"一二三四五六七", 0}, {"一二三四五六七八", 1},
      {"ab-c", 4},      {"a-" + std::string(20, 'b'), 4},  // invalid characters before the length
      {"12", 2},        {"1234567", 2},     {std::string(15, '1'), 1}, {"user_zhang", 3}, {"UsErX", 3},
      {"zhang.san_1", 0}, {"用户zhang", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Check::validUserName(c.nick), c.code) << c.nick;
  // The sum is 1 + 1 + 2, and the "-" adds nothing. Invalid characters therefore have to be looked
  // for separately, as the length does not show them.
  EXPECT_EQ(Check::lengthOfUcUserName("ab中-"), 4u);
  EXPECT_EQ(Utility::checkNickNameValid("ab-c"), text("nick name should be in valid characters"));
  EXPECT_EQ(Utility::checkNickNameValid("userx"), text("nick name cann't not begin with USER"));
  EXPECT_EQ(Utility::checkNickNameValid("99"), text("nick name cann't be all digits"));
  EXPECT_EQ(Utility::checkNickNameValid("zhang"), "");

  // Eleven plain digits are not enough, because the prefix counts too: 138 and 189 pass, 169 does
  // not.
  EXPECT_TRUE(Check::PhoneNumberCheck("13800000001"));
  EXPECT_TRUE(Check::PhoneNumberCheck("18912345678"));
  EXPECT_FALSE(Check::PhoneNumberCheck("16912345678"));
  EXPECT_FALSE(Check::PhoneNumberCheck("1380000000\xEF\xBC\x91"));  // a full-width digit
  EXPECT_FALSE(Check::PhoneNumberCheck("1380000000"));
  EXPECT_FALSE(Check::PhoneNumberCheck(""));
}

TEST(RouterModelRecord, IdentityAndBssidMatch) {
  VELKRouterModel m(json{{"mac", "AA:BB:CC:DD:EE:13"}, {"router_id", "r1"}});
  // The first five bytes must agree, letter case aside, and the last byte has a small range. For a
  // MAC ending in 13 (hex), 10 and 13 match, while 0f and 14 just outside do not. Texts that are
  // too short or not hexadecimal match nothing.
  struct Case {
    std::string bssid;
    bool match;
  } cases[] = {{"aa:bb:cc:dd:ee:10", true},  {"aa:bb:cc:dd:ee:13", true}, {"aa:bb:cc:dd:ee:14", false},
               {"aa:bb:cc:dd:ee:0f", false}, {"aa:bb:cc:dd:ef:13", false}, {"aa:bb", false},
               {"AA:BB:CC:DD:EE:1", false},  {"", false},                  {"aa:bb:cc:dd:ee:zz", false}};
  for (const auto& c : cases) EXPECT_EQ(m.isEqualBSSID(c.bssid), c.match) << c.bssid;
  m.bssid = "12";  // the held BSSID matches as it is, whatever its length
  EXPECT_TRUE(m.isEqualBSSID("12"));
  VELKRouterModel shortMac(json{{"mac", "AA:BB"}});
  EXPECT_FALSE(shortMac.isEqualBSSID("AA:BB:CC:DD:EE:10"));  // never read past the shorter text

  VELKRouterModel other(json{{"mac", "11:22:33:44:55:66"}, {"router_id", "r1"}});
  EXPECT_TRUE(m.isEqualToRouter(&other));  // different MACs, the same router id
  VELKRouterModel sameMac(json{{"mac", "aa:bb:cc:dd:ee:13"}, {"router_id", "r2"}});
  // Either the MAC or the router id is enough. Here the ids differ and the MACs are equal but for
  // letter case.
  EXPECT_TRUE(m.isEqualToRouter(&sameMac));
  VELKRouterModel noMac(json{{"router_id", "r3"}});
  // The missing MAC must not count as equal to anything, and the ids r1 and r3 differ.
  EXPECT_FALSE(m.isEqualToRouter(&noMac));

  // The three results fit a division by four that drops the remainder toward zero: -3 and 3 both
  // give 0, 4 and 7 both give 1, but 3 and 4 give 0 and 1. Neighbours can thus be different
  // routers.
  EXPECT_TRUE(VELKRouterModel::isTheSameRouter(-3, 3));
  EXPECT_TRUE(VELKRouterModel::isTheSameRouter(4, 7));
  EXPECT_FALSE(VELKRouterModel::isTheSameRouter(3, 4));
}

TEST(RouterModelRecord, AdministratorPasswordLivesInTheSecureStore) {
  auto& settings = velk::SettingsStore::standard();
  auto& store = velk::SecureItemStore::standard();
  // The store outlives a single test, so an earlier password is removed before the first record is
  // made.
  VELKRouterModel::saveAdminPswToFile(std::nullopt);
  VELKRouterModel m;
  EXPECT_EQ(m.adminPsw(), std::nullopt);
  m.setAdminPsw("admin-密码");
  auto stored = store.get("router_admin_psw");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->find("admin"), std::string::npos);  // encrypted
  EXPECT_FALSE(settings.object(velk::settings_keys::kRouterAdminPsw));  // never in the plain settings
  VELKRouterModel fresh;
  EXPECT_EQ(fresh.adminPsw(), "admin-密码");  // one value for all records

  // The held value again writes nothing: a changed file stays changed.
  store.set("router_admin_psw", "tampered");
  m.setAdminPsw("admin-密码");
  EXPECT_EQ(store.get("router_admin_psw"), "tampered");
  // Reads the store itself, while the setter above compared with the value in memory; that is why
  // the same password was skipped although the stored bytes had changed.
  EXPECT_EQ(VELKRouterModel::getAdminPswFromFile(), std::nullopt);  // unreadable bytes: none

  // No password removes the stored entry altogether; no empty one is left in its place.
  m.setAdminPsw(std::nullopt);
  EXPECT_FALSE(store.get("router_admin_psw"));
}

// The account manager is one shared object, so its state is reset before and after each test to
// keep accounts and lists from leaking into the next.
class AccountManagerTest : public velk::test::VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    VELKAccountManager::shareInstance().resetForTesting();
  }
  // Runs in the reverse order of SetUp: the account is dropped and the manager reset while the
  // base fixture still stands, and the base goes last.
  void TearDown() override {
    VELKAccountManager::shareInstance().setCurrentAccount(nullptr);
    VELKAccountManager::shareInstance().resetForTesting();
    VirtualClockTest::TearDown();
  }
  static std::shared_ptr<VELKCorvane> router(const std::string& rid, const std::string& bssid) {
    auto r = std::make_shared<VELKCorvane>();
    r->routerBindInfo->routerId = rid;
    r->routerBindInfo->bssid = bssid;
    return r;
  }
};

TEST_F(AccountManagerTest, TheSavedRecordComesBackAfterARestartAndFindsItsRouters) {
  auto& manager = VELKAccountManager::shareInstance();
  auto full = std::make_shared<VELKAccount>(
      json{{"qid", "100001"}, {"username", "simuser"}, {"nickname", "Sim"}, {"q", "u=a=b"}, {"t", "s=2"}});
  manager.setCurrentAccount(full);

  // A new process: a persister over the same stores reads what was written.
  VELKDataPersister restarted(velk::SettingsStore::standard(), velk::SecureItemStore::standard());
  auto saved = restarted.getAccountInfo();
  ASSERT_TRUE(saved);
  // The qid is not part of the saved record, while fields the account lacked are saved as empty
  // texts. The second "=" in q has to survive; a value cut there would come back as "u=a".
  EXPECT_EQ(*saved, (json{{"username", "simuser"}, {"nickname", "Sim"}, {"head_pic", ""}, {"loginemail", ""},
                          {"q", "u=a=b"}, {"t", "s=2"}}));
  EXPECT_EQ(restarted.getQ(), "u=a=b");
  auto restored = VELKAccount::initWithDictionary(*saved);
  EXPECT_EQ(restored->qid, "");
  EXPECT_EQ(restored->qt(), "u=a=b;s=2");

  // Filed under the restored account (no qid), found again once the service's
  // full record is current.
  manager.resetForTesting();
  manager.setCurrentAccount(restored);
  auto r = router("rid-1", "C8:EE:A6:00:00:01");
  manager.addAccount(restored, {r});
  // The two records agree in username, q and t but not in qid, so a lookup by qid alone would lose
  // the list filed under the restored account.
  manager.setCurrentAccount(full);
  auto list = manager.getCurrentAccountRoutersList();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front(), r);
  EXPECT_EQ(manager.accounts().front().account, restored);  // the stored account object stays
  list->clear();  // a copy
  EXPECT_EQ(manager.getCurrentAccountRoutersList()->size(), 1u);
}

// The login cookies go back as "Q=...; T=..." and as the ticket "Q;T": a value
// that could end its cookie, start another or break the header is no ticket.
TEST_F(AccountManagerTest, ATicketThatCannotTravelAsCookiesIsNeitherKeptNorSent) {
  // The text with a zero byte is given its length, 3; without it the string would end at that byte
  // and be a harmless "x".
  const std::string bad[] = {"a; T=evil", "x\r\nSet-Cookie: y=1", std::string("x\0y", 3), "two words",
                             "quo\"te", "com,ma", "back\\slash", "caf\xc3\xa9", std::string(5000, 'q'), ""};
  for (const std::string& value : bad) {
    // Names the failing value in the output. The JSON form escapes line breaks and zero bytes, and
    // the replace handler keeps the dump from throwing on broken UTF-8.
    SCOPED_TRACE(json(value).dump(-1, ' ', false, json::error_handler_t::replace));
    // Spoils one half at a time beside a good one: a single bad half empties both, so no half
    // ticket is left.
    for (const char* key : {"q", "t"}) {
      json dict = {{"qid", "1"}, {"q", "u=a=b"}, {"t", "s=2+/"}};
      dict[key] = value;
      VELKAccount account(dict);
      EXPECT_EQ(account.qt(), std::nullopt);
      EXPECT_TRUE(account.q.empty() && account.t.empty());
    }
    VELKAccount set(json{{"q", "u=a=b"}, {"t", "s=2+/"}});
    // Has to hold first, or the missing ticket after setT could have been missing from the start.
    // It also shows that "=", "+" and "/" are allowed.
    ASSERT_EQ(set.qt(), "u=a=b;s=2+/");
    set.setT(value);
    EXPECT_EQ(set.qt(), std::nullopt);
  }

  // One stored before (an older file, a file edited by hand) is not sent.
  auto& manager = VELKAccountManager::shareInstance();
  auto account = std::make_shared<VELKAccount>(json{{"username", "simuser"}, {"q", "u=1"}, {"t", "s=2"}});
  account->setQ("u=1; T=evil");
  manager.setCurrentAccount(account);
  VELKDataPersister restarted(velk::SettingsStore::standard(), velk::SecureItemStore::standard());
  ASSERT_TRUE(restarted.getAccountInfo());
  // The halves come back separately: the bad q is empty and the good t is kept. A record built
  // from the two then has no ticket, since it needs both.
  EXPECT_EQ(restarted.getQ(), "");
  EXPECT_EQ(restarted.getT(), "s=2");
  EXPECT_EQ(VELKAccount(*restarted.getAccountInfo()).qt(), std::nullopt);
}

TEST_F(AccountManagerTest, LookupsAndSignOutInItsOrder) {
  auto& manager = VELKAccountManager::shareInstance();
  auto account = std::make_shared<VELKAccount>(json{{"qid", "AbC"}, {"q", "q"}, {"t", "t"}});
  manager.setCurrentAccount(account);
  auto a = router("Rid-A", "C8:EE:A6:00:00:0A");
  auto b = router("rid-b", "C8:EE:A6:00:00:0B");
  // Filed under another account object whose qid differs from the current "AbC" in letter case
  // alone. The lookups below find the routers only if that difference is ignored.
  manager.addAccount(std::make_shared<VELKAccount>(json{{"qid", "abc"}}), {a, b});  // letter case ignored
  EXPECT_EQ(manager.accounts().size(), 1u);
  EXPECT_TRUE(manager.isRouterInCurrentRemoteAccount("Rid-A"));
  // Letter case matters for the router id here, but not in getAccountContainRouter below, which
  // finds "Rid-A" by "rid-a".
  EXPECT_FALSE(manager.isRouterInCurrentRemoteAccount("rid-a"));
  ASSERT_TRUE(manager.getAccountContainRouter("rid-a"));
  EXPECT_EQ(manager.getAccountContainRouter("rid-a")->qid, "abc");  // the collection's own account
  EXPECT_FALSE(manager.getAccountContainRouter(""));
  // The MAC was stored in capitals with colons, so both the letter case and the separator are
  // evened out before comparing.
  EXPECT_TRUE(manager.isRouterInCurrentRemoteAccountByMac("c8-ee-a6-00-00-0b"));
  EXPECT_EQ(manager.getRouterIDByMac("C8:EE:A6:00:00:0B"), "rid-b");
  manager.removeAccount(account, {a});
  EXPECT_EQ(manager.getCurrentAccountRoutersList()->size(), 1u);

  std::vector<std::string> posted;
  std::vector<velk::ObserverToken> tokens;
  for (const char* name : {kNotificationOrbAccountChanged, kNotificationRouterListChanged, kNotificationLogoutOrbAccount})
    tokens.push_back(velk::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, nullptr, [&posted](const velk::Notification& n) { posted.push_back(n.name); }));
  manager.logoutOrb();
  // The observers write to a local vector by reference, so they must go before it does. The three
  // notices are compared right after, with no wait, so logoutOrb has to post them before it
  // returns.
  for (auto& t : tokens) velk::NotificationCenter::defaultCenter().removeObserver(t);
  EXPECT_EQ(posted, (std::vector<std::string>{kNotificationOrbAccountChanged, kNotificationRouterListChanged,
                                              kNotificationLogoutOrbAccount}));
  // No list at all, which differs from an account with an empty list.
  EXPECT_EQ(manager.getCurrentAccountRoutersList(), std::nullopt);
  EXPECT_FALSE(VELKDataPersister::sharedInstance().getAccountInfo());
}

TEST_F(AccountManagerTest, WithoutTheAdapterEveryRequestIsRefused) {
  auto& manager = VELKAccountManager::shareInstance();
  // Put back at the end because the manager is shared with later tests. The checks in between are
  // non-fatal, so a failing one does not skip that.
  auto kept = manager.druAdapter();
  manager.setDruAdapter(nullptr);
  EXPECT_EQ(manager.login("simuser", "simpass1"), text("account service is unavailable"));
  EXPECT_TRUE(manager.requestRegSmsCode("13800000001"));
  manager.setDruAdapter(kept);
}

}  // namespace
