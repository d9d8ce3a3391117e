// The Wi-Fi name and password screens, single-band and dual-band, against the
// simulated router and cloud: what is read, checked, enciphered and written,
// and what follows a write (the stored name, the restart wait, the phone
// joining the renamed network).
#include <gtest/gtest.h>

#include "app/embedded_sim.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "platform/wifi.h"
#include "session/security_data_persister.h"
#include "wifi/dual_band_wifi_screen.h"
#include "wifi/rules/wifi_input_rules.h"
#include "wifi/wifi_fixture.h"
#include "wifi/wifi_name_password_screen.h"
#include "wifi/wifi_restart_wait.h"

namespace velk::wifi_test {
namespace {

using velk::localizedString;
using velk::session_test::NotificationLog;

// Types names and passwords into the single-band and dual-band screens and follows a write to its
// end: input check, enciphered form, the simulated router's new state, the stored router record,
// and the restart wait with the phone's rejoining. The log is cleared before a step so that the
// requests counted afterwards belong to it. Answers arrive over simulated time, so tests wait for
// a visible result, and let some time pass before claiming that nothing was sent or shown. A
// router must be taken over, locally or through the cloud, before a write can succeed.
class WiFiNameScreenTest : public WiFiTest {};

TEST_F(WiFiNameScreenTest, ANewNameAndPasswordReachTheRouterAndThePhoneRejoinsIt) {
  // Ties the phone's Wi-Fi to the router's restarts; without it set before the write, the loss and
  // rejoining checked at the end would not happen.
  velk::app::followRadioRestarts(sim, 6);
  auto router = manageLocally();
  // Starts listening before the write, so that the one notification can be counted.
  NotificationLog log({kNotificationRouterWirelessInfoChanged});
  auto s = push<VELKWiFiSettingViewController>();
  EXPECT_EQ(s->ssidTextFiled->textFiled()->text(), sim.routerState().ssid) << "the stored name";
  EXPECT_EQ(s->wifiPswTextFiled->textFiled()->text(), "");

  // The field opens with the stored name, so it is emptied before typing to leave just the new
  // one.
  s->ssidTextFiled->textFiled()->setText("");
  typeInto(s->ssidTextFiled->textFiled(), "Home_5G");
  typeInto(s->wifiPswTextFiled->textFiled(), "Abcd1234");
  EXPECT_EQ(s->pswStrengthLabel->text(), "密码强度：强");
  sim.clearLog();
  ASSERT_TRUE(driver.pressReturn()) << "the password's return key confirms";
  ASSERT_TRUE(waitFor([&] { return waitingOn(*s) != nullptr; }));

  const auto form = lastForm("/webOrb/wifiset.cgi");
  EXPECT_EQ(form.value("ssid", ""), "Home_5G");
  const std::string pwd = form.value("pwd", "");
  // The password has 8 characters, so more than 32 cannot be the plain text.
  EXPECT_GT(pwd.size(), 32u);
  EXPECT_EQ(pwd.find("Abcd1234"), std::string::npos) << "enciphered";
  EXPECT_EQ(sim.routerState().ssid, "Home_5G");
  EXPECT_EQ(sim.routerState().wpaKey, "Abcd1234") << "deciphered back by the router";
  EXPECT_EQ(router->routerBindInfo->ssid, "Home_5G");
  // The name must reach the saved copy as well as the router object in memory, or the next start
  // would bring back the old one.
  auto saved = VELKSecurityDataPersister::sharedInstance().getRouter();
  ASSERT_TRUE(saved && saved->routerBindInfo);
  EXPECT_EQ(saved->routerBindInfo->ssid, "Home_5G");
  EXPECT_EQ(log.count(kNotificationRouterWirelessInfoChanged), 1);
  EXPECT_TRUE(shows(localizedString("modification is ok")));
  EXPECT_EQ(waitingOn(*s)->seconds, velk::wifi_screens::kWiFiRestartSeconds);

  // The radio restarts: the phone loses the Wi-Fi, then joins it again under its new name.
  EXPECT_TRUE(waitFor([] { return !wifi::joinedNetwork(); }, 2));
  // One second beyond the wait, so that the countdown has ended and closed the screen.
  pass(velk::wifi_screens::kWiFiRestartSeconds + 1);
  EXPECT_EQ(driver.topViewController(), home) << "the wait ends on the home screen";
  auto joined = wifi::joinedNetwork();
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->ssid, "Home_5G");
  EXPECT_EQ(joined->bssid, sim.routerState().bssid);
}

TEST_F(WiFiNameScreenTest, ThroughTheCloudTheNameArrivesWholeAndTheScreenStays) {
  auto router = manageRemotely();
  auto s = push<VELKWiFiSettingViewController>();
  // These characters have a meaning of their own in a form body; unescaped, the & would end the
  // value after its first letter.
  s->ssidTextFiled->textFiled()->setText("a&b=c+d%e#f");
  // A space is refused before anything is sent.
  s->wifiPswTextFiled->textFiled()->setText("pass word");
  sim.clearLog();
  ASSERT_TRUE(driver.tap(s->modifyButton));
  EXPECT_EQ(toastOn(*s), "您输入的WiFi密码不可以包含特殊字符'\"\\<>及空格和中文");
  // Gives a request sent by mistake time to show up in the log.
  pass(1);
  EXPECT_TRUE(requests("/api/wifi/usetwifi").empty());

  s->wifiPswTextFiled->textFiled()->setText("p&w=1+2%#");
  ASSERT_TRUE(driver.tap(s->modifyButton));
  // The stored name changes after the answer, so this waits for the whole exchange and not just
  // for the sending.
  ASSERT_TRUE(waitFor([&] { return router->routerBindInfo->ssid == "a&b=c+d%e#f"; }));
  EXPECT_EQ(requests("/api/wifi/usetwifi").size(), 1u);
  // Managed through the cloud, the write must not also go to the router's own address.
  EXPECT_TRUE(requests("/webOrb/wifiset.cgi").empty());
  EXPECT_EQ(sim.routerState().ssid, "a&b=c+d%e#f") << "the form escapes the name and the router decodes it";
  EXPECT_EQ(sim.routerState().wpaKey, "p&w=1+2%#");
  // Time for a wait screen to appear, if one were to come.
  pass(2);
  EXPECT_FALSE(waitingOn(*s)) << "no wait while managed through the cloud for the account";
  EXPECT_EQ(driver.topViewController(), s);
  EXPECT_EQ(s->ssidTextFiled->textFiled()->text(), "a&b=c+d%e#f");
}

TEST_F(WiFiNameScreenTest, RefusalsAndFailuresKeepTheStoredNameAndTheInputs) {
  // Off the router's Wi-Fi: the check's own toast, nothing sent.
  {
    // Opened before manageLocally, while the phone is not yet managing a router.
    auto s = push<VELKWiFiSettingViewController>();
    s->wifiPswTextFiled->textFiled()->setText("Abcd1234");
    ASSERT_TRUE(driver.tap(s->modifyButton));
    EXPECT_EQ(toastOn(*s), localizedString("您还没有连接Orb路由的WiFi，请连接后重试"));
    driver.swipeBack();
  }
  auto router = manageLocally();
  const std::string before = router->routerBindInfo->ssid;
  auto s = push<VELKWiFiSettingViewController>();
  // The router refuses the write.
  auto refuse = velk::sim::Fault::at(velk::sim::FaultKind::ErrorCode, "/webOrb/wifiset.cgi")
      .withCode(3).hits(1);
  // One refusal, for the next write.
  sim.addFault(refuse);
  s->ssidTextFiled->textFiled()->setText("Other");
  s->wifiPswTextFiled->textFiled()->setText("Abcd1234");
  ASSERT_TRUE(driver.tap(s->modifyButton));
  ASSERT_TRUE(waitFor([&] { return !requests("/webOrb/wifiset.cgi").empty(); }));
  // The request is logged before its answer is handled, so the error reaction needs this moment.
  pass(0.5);
  EXPECT_FALSE(toastOn(*s).empty()) << "the common error reaction";
  EXPECT_FALSE(waitingOn(*s));
  EXPECT_EQ(router->routerBindInfo->ssid, before);
  EXPECT_EQ(sim.routerState().ssid, before);
  // The typed name stays for another try, although the stored one has not moved.
  EXPECT_EQ(s->ssidTextFiled->textFiled()->text(), "Other");

  // Typing stops at 30 characters; with the strength check off no strength shows.
  SettingsStore::standard().setBool("key for wifi detect", false);
  // Pushed after the setting was switched off. SetUp removes that key, so other tests in this
  // fixture start without it.
  auto quiet = push<VELKWiFiSettingViewController>();
  quiet->wifiPswTextFiled->textFiled()->setText(std::string(29, 'a'));
  typeInto(quiet->wifiPswTextFiled->textFiled(), "Bcd");
  // 29 characters are in place, so B is the 30th and c and d are dropped.
  EXPECT_EQ(quiet->wifiPswTextFiled->textFiled()->text(), std::string(29, 'a') + "B");
  EXPECT_EQ(quiet->pswStrengthLabel->text(), "");
  EXPECT_TRUE(driver.deleteBackward());
  // Deleting must still work at the limit.
  EXPECT_EQ(quiet->wifiPswTextFiled->textFiled()->text(), std::string(29, 'a'));
}

// ---- two bands -------------------------------------------------------------------------

class DualBandWiFiTest : public WiFiTest {};

TEST_F(DualBandWiFiTest, ShowsBothPasswordsAndWritesTheSixKeysOnce) {
  auto router = manageLocally();
  // A copy of the state before the change, kept to compare with afterwards.
  const auto r = sim.routerState();
  sim.clearLog();
  auto s = push<VELKWiFiSetting24And5GViewController>();
  // The passwords need a key and deciphering after the record arrives, so a filled password field
  // is the sign that reading is done.
  ASSERT_TRUE(waitFor([&] { return !s->wifiPSW5GTextField->text().empty(); }));
  driver.settle();
  EXPECT_EQ(s->wifiName24GTextField->text(), r.ssid);
  EXPECT_EQ(s->wifiPSW24GTextFiled->text(), r.wpaKey) << "deciphered";
  EXPECT_EQ(s->wifiName5GTextFiled->text(), "Sim-WiFi-5G");
  EXPECT_EQ(s->wifiPSW5GTextField->text(), "simwifi123");
  EXPECT_EQ(requests("/router/get_rand_key.cgi").size(), 1u) << "one key for both bands";
  EXPECT_GT(s->pwd5GTipCellHeight, 0);
  EXPECT_EQ(s->pwd5GTipLabel->text(), "密码强度：中等");

  // The 2.4 GHz band off: its inputs grey and locked, its strength row gone, its checks skipped.
  ASSERT_TRUE(driver.tap(s->status24GSwitch));
  EXPECT_EQ(s->pwd24GTipCellHeight, 0);
  EXPECT_FALSE(s->wifiName24GTextField->isEnabled());
  // Both names now hold a forbidden quote. The 2.4 GHz one is locked and belongs to a band that is
  // off, so it must not be what stops the write.
  s->wifiName24GTextField->setText("bad\"name");
  s->wifiName5GTextFiled->setText("Five\"G");
  // The bands are read and written on the same path, so the earlier read is cleared out of the
  // count.
  sim.clearLog();
  ASSERT_TRUE(driver.tap(s->confirmBtn));
  EXPECT_EQ(toastOn(*s), "您输入的WiFi名称不可以包含特殊字符'\"\\<>") << "the 5 GHz band is checked";
  pass(1);
  EXPECT_TRUE(requests("/router/wireless_all_config.cgi").empty());

  s->wifiName24GTextField->setText(r.ssid);
  s->wifiName5GTextFiled->setText("Home_5G");
  ASSERT_TRUE(driver.focus(s->wifiPSW5GTextField));
  // Emptied after the focus, so that the typed text replaces the old password and is not added to
  // it.
  s->wifiPSW5GTextField->setText("");
  driver.type("Abcd1234");
  EXPECT_EQ(s->pwd5GTipLabel->text(), "密码强度：强");
  ASSERT_TRUE(driver.tap(s->confirmBtn));
  ASSERT_TRUE(waitFor([&] { return waitingOn(*s) != nullptr; }));
  const auto sets = requests("/router/wireless_all_config.cgi");
  // Both bands go in a single request; two would make the router take up its settings twice.
  ASSERT_EQ(sets.size(), 1u);
  const auto& form = sets.front().form;
  EXPECT_EQ(form.value("action", ""), "set");
  EXPECT_EQ(form.value("SSID_0_0", ""), r.ssid);
  // The band that is off is still sent with its name and password, just with its flag at 0.
  EXPECT_EQ(form.value("enable_0_0", ""), "0");
  EXPECT_EQ(form.value("SSID_1_0", ""), "Home_5G");
  EXPECT_EQ(form.value("enable_1_0", ""), "1");
  EXPECT_GT(form.value("pwd_0_0", "").size(), 32u);
  EXPECT_GT(form.value("pwd_1_0", "").size(), 32u);
  const auto after = sim.routerState();
  EXPECT_EQ(after.wireEnable, "0");
  // The password was deciphered for display and enciphered again for the write, so this proves the
  // round trip.
  EXPECT_EQ(after.wpaKey, r.wpaKey) << "an unchanged password written back unchanged";
  EXPECT_EQ(after.groups["wifi"]["bands"]["5G"].value("SSID", ""), "Home_5G");
  EXPECT_EQ(after.groups["wifi"]["bands"]["5G"].value("pwd", ""), "Abcd1234");
  // The stored name follows the 2.4 GHz band, not the renamed 5 GHz one.
  EXPECT_EQ(router->routerBindInfo->ssid, r.ssid);
  pass(velk::wifi_screens::kWiFiRestartSeconds + 1);
  EXPECT_EQ(driver.topViewController(), home);
}

TEST_F(DualBandWiFiTest, APasswordOnlyForFiveGigahertzAndAFailedRead) {
  // Clears the 2.4 GHz key before a screen reads it, so that one band has a password and the other
  // none.
  sim.updateRouter([](velk::sim::RouterState& r) { r.wpaKey.clear(); });
  manageLocally();
  {
    auto s = push<VELKWiFiSetting24And5GViewController>();
    ASSERT_TRUE(waitFor([&] { return !s->wifiPSW5GTextField->text().empty(); }));
    EXPECT_EQ(s->wifiPSW24GTextFiled->text(), "");
    EXPECT_EQ(s->wifiPSW5GTextField->text(), "simwifi123");
    EXPECT_EQ(s->pwd24GTipLabel->text(), "密码强度：弱") << "an empty password reads as weak";
    // Leaves the first screen, so that the next one makes a read of its own.
    driver.swipeBack();
  }
  // A reply without a record: the toast, empty inputs, both bands off.
  auto odd = velk::sim::Fault::at(velk::sim::FaultKind::WrongShape, "/router/wireless_all_config.cgi")
      .hits(1);
  // Added after the first screen has finished reading, so the single fault meets the second one.
  sim.addFault(odd);
  auto s = push<VELKWiFiSetting24And5GViewController>();
  // The toast marks the end of the failed read; the switches and fields are checked after it.
  ASSERT_TRUE(waitFor([&] { return toastOn(*s) == "获取wifi信息失败"; }));
  EXPECT_FALSE(s->status24GSwitch->isOn());
  EXPECT_FALSE(s->status5GSwitch->isOn());
  EXPECT_EQ(s->wifiName5GTextFiled->text(), "");
  EXPECT_FALSE(s->wifiPSW5GTextField->isEnabled());
}

TEST_F(DualBandWiFiTest, TheSecondLayoutShowsAndHidesItsPasswords) {
  // No router is taken over here: showing and hiding passwords works without one.
  auto s = push<VELKWiFiSetting5GViewController>();
  ASSERT_TRUE(s->pwdField24->isSecureTextEntry());
  // The upper "显示" is the 2.4 GHz band's.
  auto query = ui::ViewQuery::withText("显示");
  // Limits the search to buttons, as other views could carry the same text.
  query.type = "Button";
  // This local name hides the fixture's method of the same name, which is why the method is called
  // with its class further down.
  auto shows = driver.findAll(query);
  ASSERT_EQ(shows.size(), 2u);
  // Sorted by height on the screen, so the test does not rely on the order in which views are
  // found.
  auto upper = shows[0]->frameInWindow().y() < shows[1]->frameInWindow().y() ? shows[0] : shows[1];
  ASSERT_TRUE(driver.tap(upper));
  EXPECT_FALSE(s->pwdField24->isSecureTextEntry());
  EXPECT_TRUE(WiFiTest::shows("隐藏"));
  EXPECT_TRUE(s->pwdField5->isSecureTextEntry()) << "each band its own";
  sim.clearLog();
  ASSERT_TRUE(driver.selectRow(s->tableViewWiFi, 2, 0));
  pass(1);
  // Looks at the whole log, not at one path, so a request to any address would fail it.
  EXPECT_TRUE(sim.log().empty()) << "it sends nothing";
}

}  // namespace
}  // namespace velk::wifi_test
