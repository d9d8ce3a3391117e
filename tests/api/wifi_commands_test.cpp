// The Wi-Fi, guest network, MAC filter, channel, radio power, LED and Wi-Fi
// schedule commands against the simulated router, locally and through the
// cloud: what goes over the wire, what the parsers make of the replies, and
// that what a write sends a later read gives back.
#include <gtest/gtest.h>

#include <functional>

#include "api/api_fixture.h"
#include "api/guest_network.h"
#include "api/radio_commands.h"
#include "api/wifi_commands.h"
#include "session/login_manager.h"
#include "sim/routes.h"

namespace velk::test {
namespace {

using Json = nlohmann::json;

// Gives the record a parser delivered, or nullptr when the result holds something of another type.
// Tests therefore assert on the pointer before they read a field.
template <typename R>
std::shared_ptr<R> recordOf(const VELKResult& result) {
  const auto* r = velkResultAs<std::shared_ptr<R>>(result);
  return r ? *r : nullptr;
}

// Gives an empty vector both for an empty list and for a result of another type. Where that
// difference matters, as in readGuestClients() and the "mac list" case, velkResultAs is tested
// first.
template <typename R>
std::vector<std::shared_ptr<R>> listOf(const VELKResult& result) {
  const auto* r = velkResultAs<std::vector<std::shared_ptr<R>>>(result);
  return r ? *r : std::vector<std::shared_ptr<R>>{};
}

// Compared and sent character for character, so the order and the single spaces count. It is both
// the router's factory value in the read cases and the value the schedule and LED writes send.
const char* const kWeek = "7 1 2 3 4 5 6";

class WifiTest : public SimTest {
 protected:
  // The request road encrypts the fields of its table with the router's device id.
  void knowDeviceId() {
    // Two entries are needed, the bssid and the device id under their own keys. It has to run
    // before the request whose field is to be encrypted, and
    // FieldTableKeysAreEncryptedWithTheDeviceId runs it again after resetSession().
    auto r = sim.routerState();
    VELKDataPersister::sharedInstance().addDevIDDic({{"bssid for dev id", r.bssid}, {"dev_id for dev id", r.deviceId}});
  }

  // A key as a caller hands it to a command: encrypted with one of the router's random keys.
  std::string seal(const std::string& plain) {
    // issueRandKey returns one text: the first 32 characters are the index of the key, the rest is
    // the key itself. The sealed value is that index followed by the encrypted text, so whoever
    // holds the router's key table can look the key up. Each call issues a key of its own.
    std::string indexAndKey;
    sim.updateRouter([&](velk::sim::RouterState& r) { indexAndKey = velk::sim::issueRandKey(r); });
    return indexAndKey.substr(0, 32) + sim.cipher().encrypt(plain, indexAndKey.substr(32));
  }
  // The reverse of seal(), also used on keys the router sends in its replies. Each way it can go
  // wrong returns a different text in angle brackets instead of failing here, so the caller's
  // EXPECT_EQ prints which step broke. A value of 32 characters or fewer has no room for anything
  // after the index and counts as not sealed.
  std::string unseal(const std::string& value) {
    if (value.size() <= 32) return "<not sealed: " + value + ">";
    auto keys = sim.routerState().randKeys;
    auto it = keys.find(value.substr(0, 32));
    if (it == keys.end()) return "<unknown key index>";
    return sim.cipher().decrypt(value.substr(32), it->second).value_or("<undecryptable>");
  }

  // Sends a command that has to succeed exactly once. The check is an EXPECT, so the outcome is
  // returned after a failure too, and callers still assert on the record they take from it.
  std::shared_ptr<Outcome> ok(std::shared_ptr<VELKCommand> c, std::shared_ptr<VELKBaseHttpParser> p) {
    auto out = send(std::move(c), std::move(p));
    EXPECT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
    return out;
  }
  // The form of the one request logged on a path.
  Json formAt(const std::string& path) {
    // Exactly one request may be logged on the path. A test that used the path before has to call
    // sim.clearLog() first, and has to look at the form before it sends another command to the
    // same path. With nothing logged a null Json comes back, which equals no expected form.
    auto logged = requests(path);
    EXPECT_EQ(logged.size(), 1u) << path;
    return logged.empty() ? Json() : logged.back().form;
  }
  // The two fields the cloud road adds to a command's own form. They are merged into the expected
  // form with update(), which keeps the command's keys.
  Json cloudCommon() {
    return {{"rid", sim.routerState().rid}, {"qt", std::string(kQ) + ";" + kT}};
  }

  // The same read serves both roads, because the command does not say where it goes: the session
  // set up beforehand decides that. The result is nullptr if the reply gave no record.
  std::shared_ptr<VELKCGIWirelessBaseInfo> readBase() {
    return recordOf<VELKCGIWirelessBaseInfo>(
        ok(velk::api::newCommand<VELKCGIQueryWirelessBaseInfoCmd>(), std::make_shared<VELKCGIWirelessBaseInfoParser>())->result);
  }
  std::shared_ptr<VELKCGIVisitorStatus> readGuest() {
    return recordOf<VELKCGIVisitorStatus>(
        ok(velk::api::newCommand<VELKCGIVisitorModeStatusCommand>(), std::make_shared<VELKCGIVisitorStatusParser>())->result);
  }
  // The type is checked before listOf() flattens it, so an empty vector from here stands for an
  // empty client list and not for a reply the parser could not use.
  std::vector<std::shared_ptr<VELKCGIVisitorDevice>> readGuestClients() {
    auto out = ok(velk::api::newCommand<VELKCGIQueryVisitorDevicesCommand>(), std::make_shared<VELKCGIVisitorDevicesParser>());
    EXPECT_TRUE(velkResultAs<std::vector<std::shared_ptr<VELKCGIVisitorDevice>>>(out->result));
    return listOf<VELKCGIVisitorDevice>(out->result);
  }

  // One command of the table: how it is made and read, where it goes, and
  // the form the peer receives (without the cloud's "rid" and "qt").
  struct Case {
    const char* name;
    // Factories rather than objects, so that each run of a case gets a new command and a new
    // parser.
    MakeCommand make;
    MakeParser parse;
    const char* local;  // router path
    const char* cloud;  // below "/api/"; null: always sent locally
    // Values are texts, because that is how form fields arrive. A command that holds the integer
    // 50 for "power" is expected here as "50", while the tests that call commandBodys() directly
    // see the integer.
    Json form;
    // May be empty, for writes whose success is all there is to check. runCases() tests it before
    // the call, since calling an empty std::function throws.
    std::function<void(const VELKResult&)> check;
  };

  // The order of the table matters: the reads expect factory values, so they must stay ahead of
  // the writes that change them. The router state is copied when the table is built, and the
  // checks capture that copy by value, so they compare with the state from before the first write.
  std::vector<Case> cases() {
    auto r = sim.routerState();
    // Reads of the router's factory state first, then writes.
    return {
        {"base read", command<VELKCGIQueryWirelessBaseInfoCmd>(), parser<VELKCGIWirelessBaseInfoParser>(),
         "/router/wireless_base_show.cgi", "router/ugetwirelessinfo",
         {{"ap_id", "0"}, {"network_mode", "999"}, {"port_id", "WIFI1"}},
         [r](const VELKResult& res) {
           auto info = recordOf<VELKCGIWirelessBaseInfo>(res);
           // ASSERT in a lambda leaves the lambda and nothing more. It guards the dereferences
           // below, while the loop in runCases() goes on to the next case.
           ASSERT_TRUE(info && info->timer);
           EXPECT_EQ(info->AP_SSID, r.ssid);
           EXPECT_EQ(info->wire_mac, r.bssid);
           EXPECT_EQ(info->wire_enable, 1);
           EXPECT_EQ(info->status_channel_num, 6);
           EXPECT_EQ(info->noise, -92);
           EXPECT_EQ(info->sSID_broadcast, 1);
           EXPECT_EQ(info->region, "CN");
           EXPECT_EQ(info->timer->day, kWeek);
           EXPECT_EQ(info->timer->start_hour + ":" + info->timer->start_min, "23:00");
           EXPECT_EQ(info->timer->end_hour + ":" + info->timer->end_min, "07:00");
         }},
        {"security read", command<VELKCGIQueryWirelessSecInfoCmd>(), parser<VELKCGIWirelessSecInfoParser>(),
         "/router/wireless_sec_show.cgi", nullptr, {{"app_id", "0"}, {"network_mode", "999"}, {"port_id", "WIFI1"}},
         [this, r](const VELKResult& res) {
           auto sec = recordOf<VELKCGIWirelessSecInfo>(res);
           ASSERT_TRUE(sec);
           // The reply carries the key sealed, so the raw text cannot be compared with the
           // router's plain key. It is unsealed first, which is why this check captures the
           // fixture.
           EXPECT_EQ(unseal(sec->wpa_key), r.wpaKey);
           EXPECT_EQ(sec->ap_mode, 4);
           EXPECT_EQ(sec->wpa_keytime, "86400");
         }},
        {"both bands read", command<VELKGetSSIDInfoAllCommand>(), parser<VELKGetSSIDInfoParser>(),
         "/router/wireless_all_config.cgi", "router/ucallcgi",
         {{"cgi_path", "/router/wireless_all_config.cgi"}, {"action", "get"}},
         [this, r](const VELKResult& res) {
           // Both band records are asserted, since the parser leaves a band's pointer null when
           // the reply has no such section (see RecordsFromReplies).
           auto all = recordOf<VELKAllSSIDInfo>(res);
           ASSERT_TRUE(all && all->ssidInfo24 && all->ssidInfo5);
           EXPECT_EQ(all->ssidInfo24->SSID, r.ssid);
           EXPECT_TRUE(all->ssidInfo24->enable);
           EXPECT_EQ(all->ssidInfo24->channel, 6);
           EXPECT_EQ(unseal(all->ssidInfo24->pwd), r.wpaKey);
           EXPECT_EQ(all->ssidInfo5->SSID, "Sim-WiFi-5G");
           EXPECT_EQ(all->ssidInfo5->channel, 149);
         }},
        {"guest read", command<VELKCGIVisitorModeStatusCommand>(), parser<VELKCGIVisitorStatusParser>(),
         "/app/igd_ap/webs/wireless_ap_base.cgi", "device/ugetapbase", {{"action", "get"}},
         [this](const VELKResult& res) {
           auto guest = recordOf<VELKCGIVisitorStatus>(res);
           ASSERT_TRUE(guest);
           // Enabled but not broadcasting is how a stopped guest network looks: enable stays 1 and
           // broadcast_ssid is 0. The next case relies on this state to get an empty client list.
           EXPECT_EQ(guest->enable, 1);
           EXPECT_EQ(guest->ssid, "Sim-Guest");
           EXPECT_EQ(guest->broadcast_ssid, 0);
           EXPECT_EQ(guest->host_isolation, 1);
           EXPECT_EQ(guest->auth, 1);
           EXPECT_EQ(unseal(guest->wpa_key), "guest1234");
         }},
        {"guest clients", command<VELKCGIQueryVisitorDevicesCommand>(), parser<VELKCGIVisitorDevicesParser>(),
         "/app/igd_ap/webs/wireless_connect_list_show.cgi", "device/ugetconnectlist", {{"action", "get"}},
         [](const VELKResult& res) {  // the guest network is stopped: an empty list, not nil
           ASSERT_TRUE((velkResultAs<std::vector<std::shared_ptr<VELKCGIVisitorDevice>>>(res)));
           EXPECT_TRUE(listOf<VELKCGIVisitorDevice>(res).empty());
         }},
        {"mac list", command<VELKCGIMacListCommand>([](auto& c) { c.type = kVELKMacFilterBlackList; }),
         parser<VELKCGIMacFilterParser>(), "/app/wifi_mac_filter/web/wireless_mac_filter_show.cgi", nullptr,
         {{"type", "1"}},
         [](const VELKResult& res) {
           // Same two steps as for the guest clients: first that a list arrived at all, then that
           // it is empty, because listOf() alone would hide the difference.
           ASSERT_TRUE((velkResultAs<std::vector<std::shared_ptr<VELKCGIMacFilterInfo>>>(res)));
           EXPECT_TRUE(listOf<VELKCGIMacFilterInfo>(res).empty());
         }},
        {"survey", command<VELKCGIScanChannelCommand>(), parser<VELKAllChannelInfoParser>(),
         "/router/wireless_best_ch.cgi", "router/ucallcgi", {{"cgi_path", "/router/wireless_best_ch.cgi"}},
         [](const VELKResult& res) {
           auto all = recordOf<VELKAllChannelInfo>(res);
           ASSERT_TRUE(all && all->wirelessInfo24 && all->wirelessInfo5);
           EXPECT_EQ(all->wirelessInfo24->selectChannel, 6);
           // Rated from the networks the router hears: a strong one on 6, weaker ones on 11 and 149.
           EXPECT_EQ(all->wirelessInfo24->bestChannel(), (std::vector<Json>{1, 2, 3, 4, 8, 9, 10, 12, 13}));
           // Channels 5, 6, 7 and 11 are missing from the list above. The selected channel is 6,
           // so it is not among the best.
           EXPECT_FALSE(all->wirelessInfo24->currentChannelIsInBest());
           EXPECT_EQ(all->wirelessInfo5->selectChannel, 149);
           EXPECT_FALSE(all->wirelessInfo5->currentChannelIsInBest());
           EXPECT_EQ(all->wirelessInfo5->bestChannel().front(), 36);
         }},
        {"channel read", command<VELKWebOrbWiFiChannelGetCommand>(), parser<VELKWebOrbWiFiChannelParser>(),
         "/webOrb/getchannel.cgi", "wifi/ugetchannel", Json::object(),
         [](const VELKResult& res) { EXPECT_EQ(*velkResultAs<Json>(res), 6); }},
        {"power read", command<VELKWebOrbRadioPowerGetCommand>(), parser<VELKWebOrbRadioPowerParser>(),
         "/webOrb/getradiopower.cgi", "wifi/ugetradiopower", Json::object(),
         [](const VELKResult& res) { EXPECT_EQ(*velkResultAs<Json>(res), 100); }},
        {"led read", command<VELKCGILedLightTimerGetCommand>(), parser<VELKCGILedLightGetParser>(),
         "/app/universal_app/webs/led_ctrl_get.cgi", "device/ugetledctrl", Json::object(),
         [](const VELKResult& res) {
           // The LED reply fills numbers and texts of one record. The status read here has no
           // counterpart in the "led write" form below.
           auto led = recordOf<VELKCGILedLightTimerInfo>(res);
           ASSERT_TRUE(led);
           EXPECT_EQ(led->enable, 1);
           EXPECT_EQ(led->timer_enable, 0);
           EXPECT_EQ(led->timer_day, kWeek);
           EXPECT_EQ(led->status, 1);
         }},
        {"schedule read", command<VELKNewTimerCommand>([](auto& c) { c.action = "get"; }),
         parser<VELKNewTimerInfoParser>(), "/app/new_ap_timer/webs/ap_timer.cgi", "router/ucallcgi",
         {{"cgi_path", "/app/new_ap_timer/webs/ap_timer.cgi"}, {"action", "get"}},
         [](const VELKResult& res) {
           auto t = recordOf<VELKNewTimerInfo>(res);
           ASSERT_TRUE(t);
           EXPECT_EQ(t->ntp_time_ok, 1);
           EXPECT_EQ(t->timer_day, kWeek);
           EXPECT_EQ(t->start_hour, "23");
         }},
        // writes
        {"wifi switch off", command<VELKWebOrbWiFiSwitchCommand>(), parser<VELKCGICommonSuccessParser>(),
         "/webOrb/wifiswitch.cgi", "wifi/wifiswitch", {{"apidx", "0"}, {"switch", "0"}},
         [](const VELKResult& res) {
           // The command is used as constructed: isOn starts false, which gives "switch" as "0".
           // The parser for this reply yields a record with a success flag, unlike the other
           // writes of the table.
           auto s = recordOf<VELKCGICommonSuccess>(res);
           ASSERT_TRUE(s);
           EXPECT_TRUE(s->success);
         }},
        {"single-band name unset", command<VELKWebOrbSetWiFiSSIDAndPswCmd>(), parser<VELKWebOrbParser>(),
         "/webOrb/wifiset.cgi", "wifi/usetwifi", {{"ssid", ""}, {"pwd", ""}}, {}},
        {"channel write", command<VELKWebOrbWiFiChannelSetCommand>([](auto& c) { c.currentChannel = 11; }),
         parser<VELKWebOrbParser>(), "/webOrb/setchannel.cgi", "wifi/usetchannel", {{"chn", "11"}}, {}},
        {"power write", command<VELKWebOrbRadioPowerSetCommand>([](auto& c) { c.radioPower = 50; }),
         parser<VELKWebOrbParser>(), "/webOrb/updateradiopower.cgi", "wifi/usetradiopower", {{"power", "50"}}, {}},
        {"band channel write", command<VELKCGISetChannelCommand>([](auto& c) { c.channel24 = 1; }),
         parser<VELKCGIParser>(), "/router/wireless_all_config.cgi", "router/ucallcgi",
         {{"cgi_path", "/router/wireless_all_config.cgi"}, {"action", "set"}, {"channel_0_0", "1"}},
         [](const VELKResult& res) { EXPECT_EQ(velkResultAs<Json>(res)->value("err_no", -1), 0); }},
        {"both bands write", command<VELK24And5WiFiSetingCommand>([](auto& c) {
           // Only the 2.4 GHz fields are filled, yet all six band fields go out: the unset 5 GHz
           // name and key as empty texts, its radio as "0". A caller who edits one band must fill
           // in the other as well, in contrast to the channel write above, which leaves an unset
           // band out.
           c.ssid24G = "Home";
           c.enable24G = true;
         }),
         parser<VELKCGIParser>(), "/router/wireless_all_config.cgi", "router/ucallcgi",
         {{"cgi_path", "/router/wireless_all_config.cgi"},
          {"action", "set"},
          {"SSID_0_0", "Home"},
          {"pwd_0_0", ""},
          {"enable_0_0", "1"},
          {"SSID_1_0", ""},
          {"pwd_1_0", ""},
          {"enable_1_0", "0"}},
         {}},
        {"led write", command<VELKCGILedLightTimerSetCommand>([](auto& c) {
           // The record has to be created first, as the command starts without one. Seven of its
           // fields make up the form.
           c.info = std::make_shared<VELKCGILedLightTimerInfo>();
           c.info->enable = 1;
           c.info->timer_enable = 1;
           c.info->timer_day = kWeek;
           c.info->start_hour = "23", c.info->start_minute = "00", c.info->end_hour = "07", c.info->end_minute = "00";
           c.info->status = 1;  // read only: never sent
         }),
         parser<VELKCGIParser>(), "/app/universal_app/webs/led_ctrl_set.cgi", "device/usetledctrl",
         {{"enable", "1"}, {"timer_enable", "1"}, {"timer_day", kWeek}, {"start_hour", "23"}, {"start_minute", "00"},
          {"end_hour", "07"}, {"end_minute", "00"}},
         {}},
        {"schedule write", command<VELKNewTimerCommand>([](auto& c) {
           // One command class serves reading and writing, and the action decides. With "get" the
           // form is just the path and the action, with "set" the six schedule fields of timerInfo
           // are added.
           c.action = "set";
           c.timerInfo = std::make_shared<VELKNewTimerInfo>();
           c.timerInfo->timer_enable = 1;
           c.timerInfo->timer_day = kWeek;
           c.timerInfo->start_hour = "22", c.timerInfo->start_minute = "30";
           c.timerInfo->end_hour = "06", c.timerInfo->end_minute = "15";
           c.timerInfo->ntp_time_ok = 1;  // never sent
         }),
         parser<VELKCGIParser>(), "/app/new_ap_timer/webs/ap_timer.cgi", "router/ucallcgi",
         {{"cgi_path", "/app/new_ap_timer/webs/ap_timer.cgi"}, {"action", "set"}, {"timer_enable", "1"},
          {"timer_day", kWeek}, {"start_hour", "22"}, {"start_minute", "30"}, {"end_hour", "06"}, {"end_minute", "15"}},
         {}},
        {"guest write", command<VELKCGIVisitorModeSetCommand>([](auto& c) {
           // Fields left unset still go out, here host_isolation and auth as "0" and wpa_key as an
           // empty text. To change one setting and keep the others, start from a copy of the
           // record read, as GuestNetworkStartsAndStops does.
           c.status = std::make_shared<VELKCGIVisitorStatus>();
           c.status->enable = 1;
           c.status->ssid = "Friends";
           c.status->broadcast_ssid = 1;
           c.status->auto_close_enable = 1;
         }),
         parser<VELKCGIParser>(), "/app/igd_ap/webs/wireless_ap_base.cgi", "device/usetapbase",
         {{"action", "set"}, {"enable", "1"}, {"ssid", "Friends"}, {"broadcast_ssid", "1"}, {"host_isolation", "0"},
          {"auth", "0"}, {"wpa_key", ""}, {"auto_close_enable", "1"}},
         {}},
        {"guest write by the read command",
         [] {
           // Built by hand because the action is a constructor argument. "put" is not "get", so
           // the command becomes a write and sends "set". Its cloud path stays the one of the
           // read, device/ugetapbase, while VELKCGIVisitorModeSetCommand goes to
           // device/usetapbase.
           auto c = std::make_shared<VELKCGIVisitorModeStatusCommand>("put");
           c->info = std::make_shared<VELKCGIVisitorStatus>();
           c->info->enable = 1;
           return c;
         },
         parser<VELKCGIParser>(), "/app/igd_ap/webs/wireless_ap_base.cgi", "device/ugetapbase",
         {{"action", "set"}, {"enable", "1"}, {"ssid", ""}, {"broadcast_ssid", "0"}, {"host_isolation", "0"},
          {"auth", "0"}, {"wpa_key", ""}, {"auto_close_enable", "0"}},
         {}},
        {"mac add", command<VELKCGIMacOperationCommand>([](auto& c) {
           // An add carries old_mac and old_ap_id as empty texts, though the caller never set
           // them, and ap_id defaults to "0". The white list goes out as type "2"; the black list
           // is "1", as the "mac list" case shows.
           c.deal = "add", c.mac = "00:11:22:33:44:55", c.type = kVELKMacFilterWhiteList;
         }),
         parser<VELKCGIParser>(), "/app/wifi_mac_filter/web/wireless_mac_filter_set.cgi", nullptr,
         {{"deal", "add"}, {"mac", "00:11:22:33:44:55"}, {"ap_id", "0"}, {"old_mac", ""}, {"old_ap_id", ""}, {"type", "2"}},
         {}},
        {"security write", command<VELKCGISetWirelessSecInfoCmd>([](auto& c) {
           // The security commands spell their key "app_id", where the base and MAC filter forms
           // have "ap_id". Both spellings are part of the wire format and are not interchangeable.
           c.app_id = std::string("0"), c.port_id = std::string("WIFI1");
           c.secInfo = std::make_shared<VELKCGIWirelessSecInfo>();
           c.secInfo->ap_mode = 4, c.secInfo->wpa_mode = 2, c.secInfo->wpa_tkaes_flag = 2;
           c.secInfo->wpa_keytime = "3600";
           c.secInfo->wep_key = "never sent";
         }),
         parser<VELKCGIParser>(), "/router/wireless_sec_set.cgi", nullptr,
         {{"app_id", "0"}, {"port_id", "WIFI1"}, {"ap_mode", "4"}, {"wpa_key", ""}, {"wpa_keytime", "3600"},
          {"wpa_mode", "2"}, {"wpa_tkaes_flag", "2"}},
         {}},
    };
  }

  // Runs the whole table over one road. For each case it compares the logged form first and the
  // parsed result afterwards, so a wrong request is reported even when the reply fails too.
  void runCases(bool cloud) {
    // The session must be set up before the first command, since it decides which road the
    // commands take.
    manageIn(cloud);
    for (const auto& c : cases()) {
      SCOPED_TRACE(c.name);
      // Several cases share a path, for instance router/ucallcgi in the cloud. Without a new log
      // for each case formAt() would count the requests of earlier ones.
      sim.clearLog();
      auto out = send(c.make(), c.parse());
      // Applies to the four cases without a cloud path: security read and write, mac list and mac
      // add. Their form is compared without "rid" and "qt", as those belong to the cloud road.
      if (cloud && !c.cloud) {
        // No cloud form: the command still goes to the router's own address.
        EXPECT_EQ(formAt(c.local), c.form);
        // Nor may the command also have gone out through the cloud's general call path.
        EXPECT_TRUE(requests("/api/router/ucallcgi").empty());
        continue;
      }
      Json expected = c.form;
      // The common fields are merged into a copy, so the form in the table stays as it is.
      if (cloud) expected.update(cloudCommon());
      EXPECT_EQ(formAt(cloud ? std::string("/api/") + c.cloud : std::string(c.local)), expected);
      if (cloud) {
        // On the cloud road the router's own path must stay untouched; for ucallcgi the path
        // travels inside the form as "cgi_path" instead.
        EXPECT_TRUE(requests(c.local).empty());
      }
      // A failed ASSERT returns from runCases(), so the remaining cases are not run. The form
      // mismatches above are EXPECTs and let the loop continue.
      ASSERT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
      if (c.check) c.check(out->result);
    }
  }
};

TEST_F(WifiTest, EveryCommandLocally) { runCases(false); }

// The table changes the router's settings and its reads expect factory values, so the two roads
// are separate tests and not two passes of a loop.
TEST_F(WifiTest, EveryCommandThroughTheCloud) { runCases(true); }

// The schedule feature writes back the record it read with an edited timer:
// 26 keys, every setting as read, whatever the mode.
TEST_F(WifiTest, WirelessBaseWriteSendsTheWholeRecordAs26Keys) {
  for (bool cloud : {false, true}) {
    SCOPED_TRACE(cloud ? "cloud" : "local");
    manageIn(cloud);
    auto info = readBase();
    ASSERT_TRUE(info && info->timer);
    // The edit goes into a new timer made from the one read. It brings along the fields not edited
    // here, such as the day list, which is why "timer_day" is still expected as kWeek.
    auto timer = VELKCGITimer::initWithSelf(info->timer);
    timer->start_hour = "22", timer->start_min = "30", timer->end_hour = "06", timer->end_min = "45";
    info->timer = timer;
    info->timer_enable = 1;
    auto write = velk::api::newCommand<VELKCGISetWirelessBaseInfoCmd>();
    write->baseInfo = info;
    sim.clearLog();
    ok(write, std::make_shared<VELKCGIParser>());

    auto r = sim.routerState();
    // Some keys differ from the field names: start_min goes out as "start_minute", end_min as
    // "end_minute" and sSID_broadcast as "SSID_broadcast". A mix-up there would show here as an
    // extra and a missing key.
    Json expected = {{"ap_id", "0"},          {"port_id", "WIFI1"},        {"wire_enable", "1"},
                     {"br_enable", "0"},      {"AP_SSID", r.ssid},         {"channel_band", "0"},
                     {"channel_width", "1"},  {"channel_num", "0"},        {"wire_mac", r.bssid},
                     {"network_mode", "9"},   {"network_type", "0"},       {"radio_criterion", "0"},
                     {"SSID_broadcast", "1"}, {"repeater_SSID", ""},       {"status_channel_num", "6"},
                     {"noise", "-92"},        {"region", "CN"},            {"waln_partition", "0"},
                     {"timer_enable", "1"},   {"timer_day", kWeek},        {"end_hour", "06"},
                     {"end_minute", "45"},    {"start_hour", "22"},        {"start_minute", "30"},
                     {"nr", "0"},             {"need_reboot", "0"}};
    // Counted before the cloud adds its two fields. A key listed twice by mistake would collapse
    // into one and make the count fall short.
    ASSERT_EQ(expected.size(), 26u);
    if (cloud) expected.update(cloudCommon());
    EXPECT_EQ(formAt(cloud ? "/api/device/usetwirebaseap" : "/router/wire_bas_ap_set.cgi"), expected);

    auto again = readBase();
    ASSERT_TRUE(again && again->timer);
    // The write is judged by a new read as well as by its form: the edited schedule must be there,
    // and the network name must have come through unchanged.
    EXPECT_EQ(again->timer_enable, 1);
    EXPECT_EQ(again->timer->start_hour + ":" + again->timer->start_min, "22:30");
    EXPECT_EQ(again->timer->end_hour + ":" + again->timer->end_min, "06:45");
    EXPECT_EQ(again->AP_SSID, r.ssid);
  }
}

// Unset texts still go out, empty; without a record every integer is 0.
TEST_F(WifiTest, WirelessBaseWriteOfEmptyRecords) {
  // 9 texts, 15 integers and the two fixed keys "ap_id" and "port_id" make the 26 keys of the
  // form.
  const char* texts[] = {"AP_SSID", "wire_mac", "region", "repeater_SSID", "timer_day",
                         "start_hour", "start_minute", "end_hour", "end_minute"};
  const char* integers[] = {"wire_enable", "br_enable", "channel_band", "channel_width", "channel_num",
                            "network_mode", "network_type", "radio_criterion", "SSID_broadcast",
                            "status_channel_num", "noise", "waln_partition", "timer_enable", "nr", "need_reboot"};
  Json zero = {{"ap_id", "0"}, {"port_id", "WIFI1"}};
  for (const char* k : texts) zero[k] = "";
  // An integer here, not the text "0": commandBodys() keeps numbers as numbers, and they become
  // texts on their way into the form. Json does not treat 0 and "0" as equal.
  for (const char* k : integers) zero[k] = 0;
  ASSERT_EQ(zero.size(), 26u);

  // No record is set at all. The command must still give the complete set of keys and must not
  // follow the null pointer.
  VELKCGISetWirelessBaseInfoCmd none;
  EXPECT_EQ(none.commandBodys(), zero);

  // A reply without schedule keys gives a timer whose texts are empty; written
  // back, they go out empty.
  auto read = velk::api::wirelessBaseInfoFrom({{"wire_enable", "5"}, {"noise", -90}});
  ASSERT_TRUE(read->timer);
  EXPECT_TRUE(read->timer->day.empty());
  VELKCGISetWirelessBaseInfoCmd back;
  // The command shares the record and does not copy it. Clearing read->timer further down
  // therefore changes what this command sends next.
  back.baseInfo = read;
  Json expected = zero;
  // The reply gave wire_enable as the text "5" and noise as the number -90. Both become integers
  // in the record and go out as integers.
  expected["wire_enable"] = 5;
  expected["noise"] = -90;
  EXPECT_EQ(back.commandBodys(), expected);

  read->timer = nullptr;  // no timer at all
  EXPECT_EQ(back.commandBodys(), expected);
}

// -1 leaves a band out of the channel write; 0 is sent as given.
TEST_F(WifiTest, ChannelWriteLeavesUnsetBandsOut) {
  const Json head = {{"cgi_path", "/router/wireless_all_config.cgi"}, {"action", "set"}};
  struct Case {
    std::int64_t c24, c5;
    Json extra;
  };
  // 2.4 GHz is "channel_0_0" and 5 GHz is "channel_1_0". The pair 6/-1 adds just "channel_0_0": 6,
  // and -1/-1 leaves the two head fields alone. The row 0/-1 keeps the test for "unset" at -1: a
  // test for non-zero would drop its 0.
  const Case cases[] = {
      {6, -1, {{"channel_0_0", 6}}},
      {-1, 149, {{"channel_1_0", 149}}},
      {1, 157, {{"channel_0_0", 1}, {"channel_1_0", 157}}},
      {0, -1, {{"channel_0_0", 0}}},
      {-1, -1, Json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.c24) + "/" + std::to_string(c.c5));
    VELKCGISetChannelCommand command;
    command.channel24 = c.c24;
    command.channel5 = c.c5;
    // Copied from head for each row, so the keys of one row do not leak into the next.
    Json expected = head;
    expected.update(c.extra);
    EXPECT_EQ(command.commandBodys(), expected);
  }

  // On the wire, in both modes: only the 2.4 GHz band is named and changes.
  for (bool cloud : {false, true}) {
    SCOPED_TRACE(cloud ? "cloud" : "local");
    manageIn(cloud);
    sim.clearLog();
    auto set = velk::api::newCommand<VELKCGISetChannelCommand>();
    // Each road writes a channel of its own, 13 locally and then 11 through the cloud, so the
    // second read cannot be satisfied by the value the first pass left behind.
    set->channel24 = cloud ? 11 : 13;
    ok(set, std::make_shared<VELKCGIParser>());
    // Must come before the read below. Reading both bands uses the same path as this write on
    // either road, and formAt() accepts one request.
    Json form = formAt(cloud ? "/api/router/ucallcgi" : "/router/wireless_all_config.cgi");
    // The key must be absent, not merely empty.
    EXPECT_FALSE(form.contains("channel_1_0"));
    EXPECT_EQ(form.value("channel_0_0", ""), cloud ? "11" : "13");

    auto all = recordOf<VELKAllSSIDInfo>(
        ok(velk::api::newCommand<VELKGetSSIDInfoAllCommand>(), std::make_shared<VELKGetSSIDInfoParser>())->result);
    ASSERT_TRUE(all && all->ssidInfo24 && all->ssidInfo5);
    EXPECT_EQ(all->ssidInfo24->channel, cloud ? 11 : 13);
    EXPECT_EQ(all->ssidInfo5->channel, 149);
  }
}

// Names, keys and radios of both bands: keys travel encrypted with the random
// key and come back so; a key the router cannot decrypt changes nothing.
TEST_F(WifiTest, BothBandsWriteIsReadBack) {
  loginLocally();
  auto set = velk::api::newCommand<VELK24And5WiFiSetingCommand>();
  set->ssid24G = "Home-24";
  // Each key is sealed by its own call, so the two bands travel under different random keys and
  // indexes.
  set->password24G = seal("pass-24g!");
  set->enable24G = true;
  set->ssid5G = "Home-5";
  set->password5G = seal("pass-5g!");
  ok(set, std::make_shared<VELKCGIParser>());
  // Taken before the read that follows, which goes to this same path and would make it two
  // requests.
  Json form = formAt("/router/wireless_all_config.cgi");
  EXPECT_EQ(form.value("pwd_0_0", ""), set->password24G);  // carried unchanged
  // The 5 GHz radio was never set on the command, and an unset radio goes out as off. The read
  // below finds it switched off.
  EXPECT_EQ(form.value("enable_1_0", ""), "0");

  auto all = recordOf<VELKAllSSIDInfo>(
      ok(velk::api::newCommand<VELKGetSSIDInfoAllCommand>(), std::make_shared<VELKGetSSIDInfoParser>())->result);
  ASSERT_TRUE(all && all->ssidInfo24 && all->ssidInfo5);
  EXPECT_EQ(all->ssidInfo24->SSID, "Home-24");
  EXPECT_TRUE(all->ssidInfo24->enable);
  // Compared in plain text, because the reply need not be sealed with the key that the write used.
  EXPECT_EQ(unseal(all->ssidInfo24->pwd), "pass-24g!");
  EXPECT_EQ(all->ssidInfo5->SSID, "Home-5");
  EXPECT_FALSE(all->ssidInfo5->enable);
  EXPECT_EQ(unseal(all->ssidInfo5->pwd), "pass-5g!");
  EXPECT_EQ(readBase()->AP_SSID, "Home-24");  // the main access point is the 2.4 GHz band

  auto bad = velk::api::newCommand<VELK24And5WiFiSetingCommand>();
  bad->ssid24G = "Other";
  // Has the shape of a sealed value, 32 characters of index and something after it, but the index
  // is not one the router issued.
  bad->password24G = std::string(32, 'f') + "00";
  auto refused = send(bad, std::make_shared<VELKCGIParser>());
  EXPECT_EQ(refused->failures, 1);
  // The refused write also carried the new name "Other". The old name must still be there, so the
  // write is rejected as a whole and not applied up to the bad key.
  EXPECT_EQ(sim.routerState().ssid, "Home-24");
}

// The single-band name and key, the Wi-Fi switch, channel, power, LED and the
// schedule plug-in through the cloud: what is written is read back.
TEST_F(WifiTest, RadioSettingsAreReadBackThroughTheCloud) {
  manageThroughCloud();
  auto name = velk::api::newCommand<VELKWebOrbSetWiFiSSIDAndPswCmd>();
  name->ssid = "Single";
  name->psw = seal("single-key");
  ok(name, std::make_shared<VELKWebOrbParser>());
  auto sw = velk::api::newCommand<VELKWebOrbWiFiSwitchCommand>();
  // Sent as constructed, so it switches the radio off. That shows up below as wire_enable 0 in a
  // record read by a different command.
  ok(sw, std::make_shared<VELKCGICommonSuccessParser>());
  auto base = readBase();
  ASSERT_TRUE(base);
  EXPECT_EQ(base->AP_SSID, "Single");
  EXPECT_EQ(base->wire_enable, 0);
  // The base record is not used for the key; it is looked up in the router's own state, where it
  // is held in plain text.
  EXPECT_EQ(sim.routerState().wpaKey, "single-key");

  auto power = velk::api::newCommand<VELKWebOrbRadioPowerSetCommand>();
  power->radioPower = 2;
  ok(power, std::make_shared<VELKWebOrbParser>());
  // The power and channel parsers deliver a bare Json value and not a record, so it is compared
  // with a number directly.
  EXPECT_EQ(*velkResultAs<Json>(
                ok(velk::api::newCommand<VELKWebOrbRadioPowerGetCommand>(), std::make_shared<VELKWebOrbRadioPowerParser>())
                    ->result),
            2);
  auto channel = velk::api::newCommand<VELKWebOrbWiFiChannelSetCommand>();
  channel->currentChannel = 1;
  ok(channel, std::make_shared<VELKWebOrbParser>());
  EXPECT_EQ(*velkResultAs<Json>(
                ok(velk::api::newCommand<VELKWebOrbWiFiChannelGetCommand>(), std::make_shared<VELKWebOrbWiFiChannelParser>())
                    ->result),
            1);

  auto led = velk::api::newCommand<VELKCGILedLightTimerSetCommand>();
  led->info = std::make_shared<VELKCGILedLightTimerInfo>();
  led->info->enable = 1;
  led->info->timer_enable = 1;
  led->info->timer_day = kWeek;
  // Hours and minutes are texts of two digits with a leading zero, as in "05" and "08". They come
  // back exactly as sent.
  led->info->start_hour = "21", led->info->start_minute = "05", led->info->end_hour = "08", led->info->end_minute = "00";
  ok(led, std::make_shared<VELKCGIParser>());
  auto ledBack = recordOf<VELKCGILedLightTimerInfo>(
      ok(velk::api::newCommand<VELKCGILedLightTimerGetCommand>(), std::make_shared<VELKCGILedLightGetParser>())->result);
  ASSERT_TRUE(ledBack);
  EXPECT_EQ(ledBack->timer_enable, 1);
  EXPECT_EQ(ledBack->start_hour + ":" + ledBack->start_minute, "21:05");
  EXPECT_EQ(ledBack->end_hour + ":" + ledBack->end_minute, "08:00");

  // Makes a new command for every read. The action has to be set, since without one the form
  // carries an empty action.
  auto readTimer = [&] {
    auto get = velk::api::newCommand<VELKNewTimerCommand>();
    get->action = "get";
    return recordOf<VELKNewTimerInfo>(ok(get, std::make_shared<VELKNewTimerInfoParser>())->result);
  };
  auto before = readTimer();
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->isEqualToTimerInfo(*readTimer()));  // polled twice, unchanged
  // An independent copy. Editing the record from the first read directly would spoil "before",
  // which is needed below to show that the schedule really changed.
  auto edited = VELKNewTimerInfo::initWithTimerInfo(before);
  edited->timer_enable = 1;
  edited->end_minute = "30";
  auto set = velk::api::newCommand<VELKNewTimerCommand>();
  set->action = "set";
  set->timerInfo = edited;
  ok(set, std::make_shared<VELKCGIParser>());
  auto after = readTimer();
  ASSERT_TRUE(after);
  // Compared with the copy that was sent. ntp_time_ok is not part of the write, but the copy took
  // it over from the first read.
  EXPECT_TRUE(after->isEqualToTimerInfo(*edited));
  EXPECT_FALSE(after->isEqualToTimerInfo(*before));

  // A schedule the router cannot read is refused and changes nothing.
  edited->start_hour = "7";
  // Sends the copy again with an hour of one digit, "7", where the accepted ones have two.
  auto wrong = velk::api::newCommand<VELKNewTimerCommand>();
  wrong->action = "set";
  wrong->timerInfo = edited;
  EXPECT_EQ(send(wrong, std::make_shared<VELKCGIParser>())->failures, 1);
  // Compared with "after", the last accepted schedule, and not with the copy, which now holds the
  // bad hour.
  EXPECT_TRUE(readTimer()->isEqualToTimerInfo(*after));
}

// The guest network feature: read, copy, start (broadcast on) and stop
// (broadcast off, still enabled); clients are listed only while it runs.
TEST_F(WifiTest, GuestNetworkStartsAndStops) {
  for (bool cloud : {false, true}) {
    SCOPED_TRACE(cloud ? "cloud" : "local");
    manageIn(cloud);
    auto read = readGuest();
    ASSERT_TRUE(read);
    // Starting from a copy of the record read keeps the name and the other settings, which the
    // write would otherwise send as zeros and empty texts.
    auto start = VELKCGIVisitorStatus::initWithSelf(read);
    start->enable = 1;
    start->broadcast_ssid = 1;
    start->wpa_key = seal("guest-key-2");
    auto set = velk::api::newCommand<VELKCGIVisitorModeSetCommand>();
    set->status = start;
    // Locally the guest read and the guest write share one path. The log has to be cleared after
    // readGuest() above, and the form has to be taken before readGuest() is called again.
    sim.clearLog();
    ok(set, std::make_shared<VELKCGIParser>());
    Json form = formAt(cloud ? "/api/device/usetapbase" : "/app/igd_ap/webs/wireless_ap_base.cgi");
    EXPECT_EQ(form.value("enable", ""), "1");
    EXPECT_EQ(form.value("broadcast_ssid", ""), "1");
    EXPECT_EQ(form.value("wpa_key", ""), start->wpa_key);

    // The simulated router's first visitor joins as the network opens (the
    // others arrive later on its clock).
    auto clients = readGuestClients();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0]->mac, "3C:22:FB:0A:00:04");
    EXPECT_EQ(clients[0]->mode, 2);
    EXPECT_EQ(clients[0]->host_name, "android-7a41");
    // A text, not a number, like the other counters of a client record.
    EXPECT_EQ(clients[0]->elapsed, "0");

    auto running = readGuest();
    ASSERT_TRUE(running);
    EXPECT_EQ(unseal(running->wpa_key), "guest-key-2");
    // Made from the running record, so the key goes back exactly as the router sealed it in its
    // reply. The last check of the loop shows that the router accepts this and keeps the same
    // plain key.
    auto stop = VELKCGIVisitorStatus::initWithSelf(running);
    stop->broadcast_ssid = 0;
    set = velk::api::newCommand<VELKCGIVisitorModeSetCommand>();
    set->status = stop;
    ok(set, std::make_shared<VELKCGIParser>());
    // An empty list and not a failed parse, since readGuestClients() checks the type.
    EXPECT_TRUE(readGuestClients().empty());
    auto stopped = readGuest();
    EXPECT_EQ(stopped->enable, 1);
    EXPECT_EQ(stopped->broadcast_ssid, 0);
    EXPECT_EQ(unseal(stopped->wpa_key), "guest-key-2");
  }
}

// Keys of the request road's field table: the guest settings path through the
// cloud and the security write locally carry "wpa_key" encrypted with the
// router's device id on top of the caller's encryption.
TEST_F(WifiTest, FieldTableKeysAreEncryptedWithTheDeviceId) {
  knowDeviceId();
  manageThroughCloud();
  // The read command, built with "set", is used for this write. It goes to device/ugetapbase,
  // which readGuest() below uses too, so the form must be taken before that read.
  auto guest = std::make_shared<VELKCGIVisitorModeStatusCommand>("set");
  guest->info = std::make_shared<VELKCGIVisitorStatus>();
  guest->info->enable = 1;
  guest->info->ssid = "Friends";
  guest->info->auth = 1;
  guest->info->wpa_key = seal("by-cloud");
  ok(guest, std::make_shared<VELKCGIParser>());
  const std::string sentGuestKey = formAt("/api/device/ugetapbase").value("wpa_key", "");
  EXPECT_FALSE(sentGuestKey.empty());
  // The record still holds the key as the caller sealed it, while the form holds it encrypted once
  // more. They would be equal if the device id step had not run.
  EXPECT_NE(sentGuestKey, guest->info->wpa_key);
  // The router has to take off both layers, first the device id's and then the random key's, to
  // get back to the plain key.
  EXPECT_EQ(unseal(readGuest()->wpa_key), "by-cloud");

  // Ends the cloud session so that the second half can run locally. The device id is registered
  // again before the login.
  resetSession();
  knowDeviceId();
  loginLocally();
  auto sec = velk::api::newCommand<VELKCGISetWirelessSecInfoCmd>();
  sec->app_id = "0";
  sec->port_id = "WIFI1";
  sec->secInfo = std::make_shared<VELKCGIWirelessSecInfo>();
  sec->secInfo->ap_mode = 4;
  sec->secInfo->wpa_mode = 2;
  sec->secInfo->wpa_tkaes_flag = 3;
  sec->secInfo->wpa_key = seal("new-wpa-key");
  ok(sec, std::make_shared<VELKCGIParser>());
  // The security write goes straight to the router, and its "wpa_key" is encrypted a second time
  // there as well.
  EXPECT_NE(formAt("/router/wireless_sec_set.cgi").value("wpa_key", ""), sec->secInfo->wpa_key);
  auto read = recordOf<VELKCGIWirelessSecInfo>(
      ok(velk::api::newCommand<VELKCGIQueryWirelessSecInfoCmd>(), std::make_shared<VELKCGIWirelessSecInfoParser>())->result);
  ASSERT_TRUE(read);
  EXPECT_EQ(unseal(read->wpa_key), "new-wpa-key");
  EXPECT_EQ(read->wpa_tkaes_flag, 3);
  // Looks at the stored key too, so the check does not rest on the read reply alone.
  EXPECT_EQ(sim.routerState().wpaKey, "new-wpa-key");
}

TEST_F(WifiTest, MacFilterEntriesAreAddedListedAndDeleted) {
  loginLocally();
  // Uses send() and not ok(), leaving it to the caller to check the outcome.
  auto change = [&](const char* deal) {
    auto c = velk::api::newCommand<VELKCGIMacOperationCommand>();
    c->deal = deal;
    c->mac = "00:11:22:33:44:55";
    c->type = kVELKMacFilterWhiteList;
    return send(c, std::make_shared<VELKCGIParser>());
  };
  // The type picks the list to read. An entry added to the white list must not turn up in the
  // black one.
  auto list = [&](std::int32_t type) {
    auto c = velk::api::newCommand<VELKCGIMacListCommand>();
    c->type = type;
    return listOf<VELKCGIMacFilterInfo>(ok(c, std::make_shared<VELKCGIMacFilterParser>())->result);
  };
  EXPECT_EQ(change("add")->successes, 1);
  auto white = list(kVELKMacFilterWhiteList);
  ASSERT_EQ(white.size(), 1u);
  // The caller never set an access point; "0" is what the command fills in.
  EXPECT_EQ(white[0]->ap_id, "0");
  EXPECT_EQ(white[0]->mac, "00:11:22:33:44:55");
  EXPECT_TRUE(list(kVELKMacFilterBlackList).empty());

  // The add went to the same path as the delete that follows, and formAt() accepts one request.
  sim.clearLog();
  EXPECT_EQ(change("del")->successes, 1);
  // A delete has four keys. old_mac and old_ap_id, which an add sends as empty texts, are left
  // out.
  EXPECT_EQ(formAt("/app/wifi_mac_filter/web/wireless_mac_filter_set.cgi"),
            (Json{{"deal", "del"}, {"mac", "00:11:22:33:44:55"}, {"ap_id", "0"}, {"type", "2"}}));
  EXPECT_TRUE(list(kVELKMacFilterWhiteList).empty());

  VELKCGIMacOperationCommand other;
  // An unknown operation gives an empty form, without even the MAC address that was set, so
  // nothing half-filled is built for it.
  other.deal = "mod";
  other.mac = "00:11:22:33:44:55";
  EXPECT_EQ(other.commandBodys(), Json::object());
}

TEST_F(WifiTest, GuestCommandBodies) {
  // init: with "get" reads; with anything else writes the record.
  EXPECT_EQ(VELKCGIVisitorModeStatusCommand("get").commandBodys(), (Json{{"action", "get"}}));
  // The comparison with "get" is exact, so "GET" already counts as a write. The action is replaced
  // by "set", and the form has eight keys, the action and seven settings, although no record was
  // given.
  VELKCGIVisitorModeStatusCommand other("GET");
  EXPECT_EQ(other.action, "set");
  EXPECT_EQ(other.commandBodys().size(), 8u);
  // Without a record the numbers are integer zeros and the texts are empty; the keys are still
  // complete.
  VELKCGIVisitorModeSetCommand none;
  EXPECT_EQ(none.commandBodys(), (Json{{"action", "set"}, {"enable", 0}, {"ssid", ""}, {"broadcast_ssid", 0},
                                       {"host_isolation", 0}, {"auth", 0}, {"wpa_key", ""}, {"auto_close_enable", 0}}));
  VELKWebOrbWiFiSwitchCommand on;
  on.isOn = true;
  EXPECT_EQ(on.commandBodys(), (Json{{"apidx", 0}, {"switch", 1}}));
  VELKNewTimerCommand noAction;  // refused by the router, never malformed
  EXPECT_EQ(noAction.commandBodys(), (Json{{"cgi_path", "/app/new_ap_timer/webs/ap_timer.cgi"}, {"action", ""}}));
}

// ---- parsers on their own --------------------------------------------------------

TEST(WifiParsersTest, WrongShapesGiveNoRecord) {
  const Json object = {{"a", 1}};
  // One object inside a list: a usable shape for the parsers that read lists, a wrong one for
  // those that expect a single record.
  const Json array = Json::array({object});
  struct Case {
    const char* name;
    MakeParser make;
    Json payload;
  };
  // What each parser insists on, seen from the refused side. The MAC filter needs an object whose
  // "mac_info" is a list, so a text there or a missing key is refused. Channel and power need a
  // list that is not empty, and the power entry must not be a bare text. The schedule parser
  // refuses even an empty object.
  const Case cases[] = {
      {"base array", parser<VELKCGIWirelessBaseInfoParser>(), array},
      {"security text", parser<VELKCGIWirelessSecInfoParser>(), "x"},
      {"both bands array", parser<VELKGetSSIDInfoParser>(), array},
      {"guest array", parser<VELKCGIVisitorStatusParser>(), array},
      {"guest clients object", parser<VELKCGIVisitorDevicesParser>(), {{"err_no", 0}}},
      {"mac filter array", parser<VELKCGIMacFilterParser>(), array},
      {"mac filter text list", parser<VELKCGIMacFilterParser>(), {{"mac_info", "00:11:22:33:44:55"}}},
      {"mac filter missing list", parser<VELKCGIMacFilterParser>(), object},
      {"survey array", parser<VELKAllChannelInfoParser>(), array},
      {"channel object", parser<VELKWebOrbWiFiChannelParser>(), {{"channel", 6}}},
      {"channel empty", parser<VELKWebOrbWiFiChannelParser>(), Json::array()},
      {"power empty", parser<VELKWebOrbRadioPowerParser>(), Json::array()},
      {"power element text", parser<VELKWebOrbRadioPowerParser>(), Json::array({"50"})},
      {"led array", parser<VELKCGILedLightGetParser>(), array},
      {"schedule empty", parser<VELKNewTimerInfoParser>(), Json::object()},
      {"schedule array", parser<VELKNewTimerInfoParser>(), array},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused reply leaves the result without a value, which differs from a result that holds an
    // empty list.
    EXPECT_FALSE(c.make()->parseResult(c.payload).has_value());
  }
}

TEST(WifiParsersTest, RecordsFromReplies) {
  // The radio is on for any non-zero integer text.
  for (auto [text, on] : {std::pair{"0", 0}, std::pair{"1", 1}, std::pair{"3", 3}}) {
    auto info = recordOf<VELKCGIWirelessBaseInfo>(VELKCGIWirelessBaseInfoParser().parseResult({{"wire_enable", text}}));
    ASSERT_TRUE(info);
    // The number is kept as it came: "3" stays 3 and is not reduced to 1, so code that asks
    // whether the radio is on should test for non-zero.
    EXPECT_EQ(info->wire_enable, on);
  }

  auto only24 = recordOf<VELKAllSSIDInfo>(VELKGetSSIDInfoParser().parseResult(
      {{"2.4G", {{"enable", "0"}, {"SSID", "A"}, {"channel", "6"}, {"pwd", "p"}}}, {"roaming", "1"}}));
  ASSERT_TRUE(only24 && only24->ssidInfo24);
  // A band missing from the reply gives a null pointer, not an empty record. The survey parser
  // below differs: there "5G" is present but empty, and a record without grades comes back.
  EXPECT_FALSE(only24->ssidInfo5);
  EXPECT_FALSE(only24->ssidInfo24->enable);
  EXPECT_EQ(only24->ssidInfo24->channel, 6);
  EXPECT_EQ(only24->roaming, 1);

  auto client = listOf<VELKCGIVisitorDevice>(
      VELKCGIVisitorDevicesParser().parseResult(Json::array({{{"mac", "AA"}, {"tx_rate", 72}}})));
  ASSERT_EQ(client.size(), 1u);
  // Fields missing from the reply get a default, 0 for the mode and an empty text for the name.
  // The rate came as the number 72 and is kept as the text "72".
  EXPECT_EQ(client[0]->mode, 0);
  EXPECT_EQ(client[0]->tx_rate, "72");
  EXPECT_TRUE(client[0]->host_name.empty());

  auto survey = recordOf<VELKAllChannelInfo>(VELKAllChannelInfoParser().parseResult(
      {{"24G",
        {{"channel_quality",
          Json::array({{{"channel", 1}, {"quality", 2}}, {{"channel", 6}, {"quality", "1"}}, {{"channel", 11}, {"quality", 1}}})}}},
       {"24gselect", 6},
       {"5G", Json::object()}}));
  ASSERT_TRUE(survey && survey->wirelessInfo24 && survey->wirelessInfo5);
  // Channels 6 and 11 have grade 1 and are best, channel 1 has grade 2 and is not. Grade "1" as a
  // text counts the same as the number. The selected channel 6 is in the list, so the next check
  // holds.
  EXPECT_EQ(survey->wirelessInfo24->bestChannel(), (std::vector<Json>{6, 11}));
  EXPECT_TRUE(survey->wirelessInfo24->currentChannelIsInBest());
  EXPECT_TRUE(survey->wirelessInfo5->bestChannel().empty());  // no grades
  EXPECT_FALSE(survey->wirelessInfo5->currentChannelIsInBest());

  // Just the first entry of the list counts: 50 is taken and the 2 after it is ignored.
  EXPECT_EQ(*velkResultAs<Json>(VELKWebOrbRadioPowerParser().parseResult(Json::array({{{"power", 50}}, {{"power", 2}}}))),
            50);
  // The type of the reply is kept, so a channel sent as the text "11" stays a text. Callers must
  // be ready for both forms.
  EXPECT_EQ(*velkResultAs<Json>(VELKWebOrbWiFiChannelParser().parseResult(Json::array({{{"channel", "11"}}}))), "11");

  auto led = recordOf<VELKCGILedLightTimerInfo>(VELKCGILedLightGetParser().parseResult({{"status", "1"}, {"enable", 1}}));
  ASSERT_TRUE(led);
  EXPECT_EQ(led->status, 1);
  EXPECT_EQ(led->timer_enable, 0);

  // A changed field in the copy must not reach the original, and one differing field, "00" against
  // "01", is enough to make the two unequal.
  auto a = VELKNewTimerInfo::initWithDictionary({{"timer_enable", "1"}, {"end_minute", "00"}, {"ntp_time_ok", 1}});
  auto b = VELKNewTimerInfo::initWithTimerInfo(a);
  EXPECT_TRUE(a->isEqualToTimerInfo(*b));
  b->end_minute = "01";
  EXPECT_FALSE(a->isEqualToTimerInfo(*b));
}

TEST(WifiParsersTest, Descriptions) {
  VELKCGITimer timer;
  timer.day = kWeek;
  timer.start_hour = "23";
  // Fixed layout: one field per line in a set order, three spaces in front. Unset fields are
  // printed with nothing after the colon and not skipped.
  EXPECT_EQ(timer.description(),
            "\n{\n   day:7 1 2 3 4 5 6\n   start_hour:23\n   start_min:\n   end_hour:\n   end_min:\n   weekStr:\n   "
            "starStr:\n}\n");
  VELKCGIWirelessBaseInfo info;
  info.sSID_broadcast = 1;
  info.timer_enable = 1;
  // Holds a copy of the timer above, so its day list should appear inside the description of the
  // base record.
  info.timer = std::make_shared<VELKCGITimer>(timer);
  const std::string text = info.description();
  // Searching backwards from position 0 can match at the start alone, so a result of 0 means that
  // the text begins with this prefix.
  EXPECT_EQ(text.rfind("\n{\n   AP_SSID:\n   wire_enable:0\n", 0), 0u);
  EXPECT_NE(text.find("\n   sSID_broadcast:1\n"), std::string::npos);
  // The timer is printed inside the record, on the line of timer_enable. Its description starts
  // with a newline when printed alone, but here the brace follows "timer:" directly.
  EXPECT_NE(text.find("\n   timer_enable:1 timer:{\n"), std::string::npos);
  EXPECT_NE(text.find("day:7 1 2 3 4 5 6\n"), std::string::npos);
}

}  // namespace
}  // namespace velk::test
