/*
 * Checks the records of a session and the two singletons that hold the current account and router.
 * The plain tests read records from loose or broken JSON, write them back and compare them, and
 * need no loop. The tests on SessionManagersTest set a current account or router and follow the
 * change through the notifications, the saved copy and the router information provider. One
 * notification goes through the main queue, so the loop must be drained before it is counted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/data_persister.h"
#include "session/security_data_persister.h"
#include "platform/notification_center.h"
#include "platform/wifi.h"
#include "session/current_router.h"
#include "support/loop_fixture.h"

namespace {

using nlohmann::json;

// An unset password leaves "value" out of the form, while an empty one is written as "". The two
// have to stay apart when a record is saved and read back.
TEST(RouterBindInfo, WrittenForm) {
  VELKRouterBindInfo none;
  EXPECT_EQ(none.JSONDictionary(), json::parse(R"({"count": 0, "has_bind": false, "mac": "", "router_id": "",
                                                    "ssid": "", "bssid": "", "ticket": ""})"));
  VELKRouterBindInfo emptyPassword;
  emptyPassword.psw = "";
  EXPECT_EQ(emptyPassword.JSONDictionary().at("value"), "");

  VELKRouterBindInfo full;
  full.count = 7;
  full.hasBind = true;
  full.mac = "C8:EE:A6:10:20:30";
  full.routerId = "71860001";
  full.ssid = "家里的WiFi";
  full.bssid = "C8:EE:A6:10:20:31";
  full.ticket = "sid=abc";
  full.psw = "admin-1";
  const json form = full.JSONDictionary();
  EXPECT_EQ(form.at("count"), 7);
  EXPECT_EQ(form.at("has_bind"), true);
  EXPECT_EQ(form.at("value"), "admin-1");
  EXPECT_EQ(VELKRouterBindInfo(form).JSONDictionary(), form);  // round trip
}

// The reader converts between types: the text "12" becomes a number, the number 71860001 a text,
// and a missing bssid an empty text.
TEST(RouterBindInfo, ReadFormTakesLooseValues) {
  VELKRouterBindInfo info(json::parse(R"({"count": "12", "has_bind": "true", "router_id": 71860001, "value": ""})"));
  EXPECT_EQ(info.count, 12);
  EXPECT_TRUE(info.hasBind);
  EXPECT_EQ(info.routerId, "71860001");
  EXPECT_EQ(info.psw, "");  // present, though empty
  EXPECT_EQ(info.bssid, "");

  // A text counts by its content: " 007" is true through its 7 despite the space and the zeros,
  // "0" is false. An object or null reads as false and is no error.
  struct Case {
    json value;
    bool expected;
  } cases[] = {{true, true}, {1, true}, {0, false}, {"YES", true}, {"no", false}, {" 007", true}, {"0", false},
               {json::object(), false}, {nullptr, false}};
  for (const auto& c : cases)
    EXPECT_EQ(VELKRouterBindInfo(json{{"has_bind", c.value}}).hasBind, c.expected) << c.value.dump();

  // Not a dictionary at all: an empty record.
  EXPECT_EQ(VELKRouterBindInfo(json::array({1})).psw, std::nullopt);
}

TEST(Router, StoredFormAndComparisons) {
  // Without a bind record (missing or not a dictionary) nothing compares equal.
  for (const json& form : {json::object(), json{{"routerBindInfo", "x"}}, json::array()}) {
    // The base class leaves routerBindInfo null for such a form, so code holding a VELKRouter must
    // check it before reading through it. A default VELKCorvane, as used below, has a record from
    // the start.
    VELKRouter r(form);
    EXPECT_EQ(r.routerBindInfo, nullptr);
    EXPECT_FALSE(r.hasLocalLogin());
    EXPECT_FALSE(r.compareRouterBSSID("C8:EE:A6:10:20:31"));
    EXPECT_EQ(r.JSONDictionary(), json::object());
  }

  // The form names neither mode nor online state: a restored router starts as local with state 1.
  auto restored = VELKCorvane::initWithJSONDictionary(
      json{{"routerBindInfo", {{"bssid", "C8:EE:A6:10:20:31"}, {"ticket", "sid=1"}, {"value", "pw"}}}});
  EXPECT_TRUE(restored->isLocalMode);
  EXPECT_EQ(restored->onlineState, 1);
  EXPECT_TRUE(restored->hasLocalLogin());
  EXPECT_EQ(restored->JSONDictionary().at("routerBindInfo").at("bssid"), "C8:EE:A6:10:20:31");

  // Case, separator and a leading zero in a group do not matter, so 0A equals a. Two empty
  // addresses do not match, or all routers of unknown address would count as one.
  struct Case {
    std::string mine, other;
    bool same;
  } cases[] = {
      {"C8:EE:A6:10:20:31", "c8-ee-a6-10-20-31", true},
      {"C8:EE:A6:0A:20:31", "c8:ee:a6:a:20:31", true},  // a one-digit group
      {"C8:EE:A6:10:20:31", "C8:EE:A6:10:20", false},   // a group missing
      {"C8:EE:A6:10:20:31", "", false},
      {"", "C8:EE:A6:10:20:31", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    VELKCorvane a;
    a.routerBindInfo->bssid = c.mine;
    VELKCorvane b;
    b.routerBindInfo->bssid = c.other;
    EXPECT_EQ(a.compareRouterBSSID(c.other), c.same) << c.mine << " / " << c.other;
    EXPECT_EQ(a.compareRouter(&b), c.same) << c.mine << " / " << c.other;
  }
  VELKCorvane a;
  EXPECT_FALSE(a.compareRouter(nullptr));
  // The BSSID of this router is still empty, so the match below can come from the MAC address
  // alone.
  a.routerBindInfo->mac = "C8:EE:A6:10:20:30";
  EXPECT_TRUE(a.isTheSameRouter("c8-ee-a6-10-20-30"));
  // A password without a ticket is no local login.
  a.routerBindInfo->psw = "pw";
  EXPECT_FALSE(a.hasLocalLogin());
}

// Setting the wireless information also writes its wire_mac and AP_SSID into the bind record,
// which is what gets saved and compared.
TEST(Corvane, WirelessInfoNamesTheRouter) {
  VELKCorvane r;
  EXPECT_EQ(r.wirelessBaseInfo(), nullptr);
  auto info = std::make_shared<VELKCGIWirelessBaseInfo>();
  info->wire_mac = "C8:EE:A6:10:20:30";
  info->AP_SSID = "家里的WiFi";
  r.setWirelessBaseInfo(info);
  EXPECT_EQ(r.wirelessBaseInfo(), info);
  EXPECT_EQ(r.routerBindInfo->mac, "C8:EE:A6:10:20:30");
  EXPECT_EQ(r.routerBindInfo->ssid, "家里的WiFi");
}

// The first 11 characters of the first text are skipped and the rest is held against the whole
// second text. Greater is not dictionary order: "az" against "by" passes because z exceeds y,
// although a is below b.
TEST(Corvane, TailComparisons) {
  struct Case {
    std::string a, b;
    bool equal, greater;
  } cases[] = {
      {"01234567890abc", "abc", true, false},  // equal strings: not greater
      {"01234567890b", "a", false, true},      // the tail's first is greater
      {"01234567890az", "by", false, true},    // smaller first, greater later
      {"01234567890abc", "a", false, false},   // b ends first: read no further
      {"0123456789a", "", false, false},       // 11 characters: no tail
      {"01234567890路", "a", false, true},     // UTF-16 units
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VELKCorvane::equalString(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(VELKCorvane::compareString(c.a, c.b), c.greater) << c.a << " / " << c.b;
  }
}

// The number in qid is read as text, the text "1" as a number and null as an empty text. Something
// that is no dictionary gives a model with its defaults.
TEST(RouterModel, FromTheAccountsRouterList) {
  auto m = VELKRouterModel::initWithDictionary(json::parse(
      R"({"qid": 100200, "mac": "C8:EE:A6:10:20:30", "router_id": "", "ssid": "Home", "is_online": "1",
          "has_bind": "1", "rtoken": null})"));
  EXPECT_EQ(m->qid, "100200");
  EXPECT_EQ(m->mac, "C8:EE:A6:10:20:30");
  EXPECT_EQ(m->router_id, "");
  EXPECT_EQ(m->ssid, "Home");
  EXPECT_EQ(m->is_online, 1);
  EXPECT_TRUE(m->hasBind);
  EXPECT_EQ(m->rtoken, "");
  EXPECT_EQ(VELKRouterModel(json("not a dict")).is_online, 0);
}

// Both cookies are needed for qt(), which joins them with a semicolon. The e-mail goes before the
// user name when the nickname is empty.
TEST(Account, RecordFromAUserDictionary) {
  VELKAccount a(json{{"qid", "1"}, {"username", "zhang"}, {"nickname", ""}, {"loginemail", "z@x.cn"},
                     {"q", "u=1"}, {"t", "s=2"}});
  EXPECT_EQ(a.qt(), "u=1;s=2");
  EXPECT_EQ(a.accountName(), "z@x.cn");  // empty nick name: the e-mail
  EXPECT_TRUE(a.usingRemoteManagement);

  VELKAccount half(json{{"q", "u=1"}, {"t", ""}});  // one cookie without the other: neither
  EXPECT_EQ(half.q, "");
  EXPECT_EQ(half.qt(), std::nullopt);
  VELKAccount qOnly;
  qOnly.setQ("u=1");
  EXPECT_EQ(qOnly.qt(), std::nullopt);
  VELKAccount none(json(nullptr));
  EXPECT_EQ(none.accountName(), "");
  EXPECT_EQ(none.qid, "");
}

// The managers are the application's singletons; each test leaves them empty.
class SessionManagersTest : public velk::test::VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    for (const char* name : {kNotificationOrbAccountChanged, kNotificationCurrentRouterChanged,
                             kNotificationCurrentRouterRemoteStateChanged, kNotificationRouterOnlineStateChanged})
      tokens_.push_back(velk::NotificationCenter::defaultCenter().addObserver(
          name, nullptr, nullptr, [this](const velk::Notification& n) { posted_.push_back(n.name); }));
  }
  // The order matters: emptying the managers may queue further posts, and drain() delivers them
  // while the observers still stand. The observers hold this fixture's pointer, so they must be
  // gone before it is destroyed.
  void TearDown() override {
    VELKRouterManager::manager().setCurrentRouter(nullptr);
    VELKRouterManager::manager().setLocal_model_Info(nullptr);
    VELKAccountManager::shareInstance().setCurrentAccount(nullptr);
    velk::wifi::setNetworkOverride(std::nullopt);
    loop().drain();
    for (auto& t : tokens_) velk::NotificationCenter::defaultCenter().removeObserver(t);
    VirtualClockTest::TearDown();
  }
  int count(const std::string& name) const {
    return static_cast<int>(std::count(posted_.begin(), posted_.end(), name));
  }

  // Ticket and password together make a local login, so these routers differ by BSSID alone.
  static std::shared_ptr<VELKCorvane> router(const std::string& bssid) {
    auto r = std::make_shared<VELKCorvane>();
    r->routerBindInfo->bssid = bssid;
    r->routerBindInfo->ticket = "sid=1";
    r->routerBindInfo->psw = "pw";
    return r;
  }

  std::vector<velk::ObserverToken> tokens_;
  std::vector<std::string> posted_;
};

TEST_F(SessionManagersTest, CurrentAccountIsAnnouncedAndSaved) {
  auto& manager = VELKAccountManager::shareInstance();
  auto account = std::make_shared<VELKAccount>(json{{"qid", "9"}, {"username", "zhang"}, {"q", "u=1"}, {"t", "s=2"}});
  manager.setCurrentAccount(account);
  manager.setCurrentAccount(account);  // the same again: announced and saved again
  EXPECT_EQ(count(kNotificationOrbAccountChanged), 2);
  EXPECT_TRUE(manager.hasLogin());
  auto saved = VELKDataPersister::sharedInstance().getAccountInfo();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->at("q"), "u=1");
  // The saved record has the cookies but no qid, so code that restores an account must not count
  // on finding one.
  EXPECT_FALSE(saved->contains("qid"));

  // Signing out is announced like any other change and also erases the saved record.
  manager.setCurrentAccount(nullptr);
  EXPECT_EQ(count(kNotificationOrbAccountChanged), 3);
  EXPECT_FALSE(manager.hasLogin());
  EXPECT_EQ(VELKDataPersister::sharedInstance().getAccountInfo(), std::nullopt);
}

TEST_F(SessionManagersTest, CurrentRouterReachesTheProviderAndTheSecureStore) {
  auto& manager = VELKRouterManager::manager();
  auto& provider = VELKCurrentRouterInfoProvider::shareInstance();
  manager.setCurrentRouter(nullptr);  // none while none: nothing at all
  EXPECT_TRUE(posted_.empty());

  // The phone is on the router's own Wi-Fi: local, even without a recognition result.
  velk::wifi::setNetworkOverride(velk::wifi::Network{"Home", "c8-ee-a6-10-20-31"});
  // The Wi-Fi spells the same BSSID with small letters and dashes, so being local here rests on
  // the tolerant comparison.
  manager.setCurrentRouter(router("C8:EE:A6:10:20:31"));
  EXPECT_EQ(manager.currentDeviceType, 1);
  EXPECT_EQ(provider.currentRouter, manager.currentRouter());
  EXPECT_TRUE(provider.isInLocalMode);
  EXPECT_EQ(count(kNotificationCurrentRouterChanged), 1);
  EXPECT_EQ(count(kNotificationCurrentRouterRemoteStateChanged), 0);  // posted later, on the main queue
  loop().drain();
  EXPECT_EQ(count(kNotificationCurrentRouterRemoteStateChanged), 1);
  auto saved = VELKSecurityDataPersister::sharedInstance().getRouter();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->routerBindInfo->bssid, "C8:EE:A6:10:20:31");

  // Elsewhere, the device on the joined Wi-Fi reports this router as its own:
  // local only when the phone is on its main Wi-Fi.
  velk::wifi::setNetworkOverride(velk::wifi::Network{"Ext", "02:00:00:00:00:01"});
  auto info = std::make_shared<VELKWebOrbRecognizerInfo>();
  info->bind_bssid = "C8:EE:A6:10:20:31";
  info->mode = "1";
  manager.setLocal_model_Info(info);
  manager.updateCurrentRouterInfoProvider();
  EXPECT_FALSE(provider.isInLocalMode);
  EXPECT_EQ(provider.bind_bssid, "C8:EE:A6:10:20:31");
  // The manager shares this object, so the new mode is seen without setting the information again;
  // the update call then carries it to the provider.
  info->mode = "0";
  manager.updateCurrentRouterInfoProvider();
  EXPECT_TRUE(provider.isInLocalMode);

  manager.setCurrentRouter(nullptr);
  EXPECT_EQ(provider.currentRouter, nullptr);
  // Two in all: the router set and the router dropped. Setting none while there was none added
  // nothing.
  EXPECT_EQ(count(kNotificationCurrentRouterChanged), 2);
  // This one is posted at once, without a drain, and even with no current router.
  manager.currentRouterOnlineStateChanged();
  EXPECT_EQ(count(kNotificationRouterOnlineStateChanged), 1);
}

}  // namespace
