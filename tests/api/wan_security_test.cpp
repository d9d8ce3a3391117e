// The WAN, wireless uplink, speed test and security commands against the
// simulated router and cloud: every command in local and in cloud mode with
// its form as the peer received it and its parsed record, then the bodies
// that depend on their inputs, write-then-read, and the records' own logic.
#include <gtest/gtest.h>

#include <functional>

#include "api/api_fixture.h"
#include "api/security_protection.h"
#include "api/speed_test.h"
#include "api/wan_settings.h"
#include "api/wireless_uplink.h"
#include "core/date_additions.h"
#include "platform/strings.h"
#include "sim/routes.h"

namespace velk::test {
namespace {

using Json = nlohmann::json;

// Unwraps a shared record from a result. velkResultAs hands back a null pointer when the result
// holds no such record, and that becomes a null shared_ptr here, so a wrong type and a missing
// result look alike. Callers assert on the pointer before they read through it.
template <typename R>
std::shared_ptr<R> record(const VELKResult& result) {
  const auto* r = velkResultAs<std::shared_ptr<R>>(result);
  return r ? *r : nullptr;
}

// The record's value, or an empty one (and a failure) when there is none.
template <typename R>
R value(const VELKResult& result) {
  // Reports through ADD_FAILURE because the ASSERT macros return without a value and so cannot be
  // used in a function that returns one. The test goes on with a default R, which lets callers
  // read a member straight off the call without a null check.
  auto r = record<R>(result);
  if (!r) ADD_FAILURE() << "no record";
  return r ? *r : R{};
}

// The list form of record. A result that holds no list and a result that holds an empty list both
// come out as an empty vector, so a test that must tell them apart checks has_value() on the
// result itself.
template <typename R>
std::vector<std::shared_ptr<R>> records(const VELKResult& result) {
  const auto* r = velkResultAs<std::vector<std::shared_ptr<R>>>(result);
  return r ? *r : std::vector<std::shared_ptr<R>>{};
}

// The simulated router, logged in on the LAN and bound to a signed-in account,
// so that a test switches between local and cloud management by one flag.
class CommandGroupsTest : public SimTest {
 protected:
  // The session cookie is created inside the router's own state and then stored as the ticket of
  // the bound account, so both sides know the same session. The callback fills cookie and the next
  // statement reads it, so updateRouter has to run the callback before it returns. The last step
  // puts every test of this fixture in local mode at its start.
  void SetUp() override {
    SimTest::SetUp();
    manageThroughCloud();
    std::string cookie;
    sim.updateRouter([&](velk::sim::RouterState& r) { cookie = velk::sim::startSession(r); });
    VELKCurrentRouterInfoProvider::shareInstance().currentRouter->routerBindInfo->ticket = cookie;
    joinRouterWifi();
    setLocal(true);
  }

  // The flag lives in a shared singleton, so it outlasts a single test and applies to whatever is
  // sent next. A test that ends in cloud mode does not affect the next one of this fixture,
  // because SetUp sets it again.
  static void setLocal(bool local) { VELKCurrentRouterInfoProvider::shareInstance().isInLocalMode = local; }

  // Sends and expects success.
  VELKResult ok(std::shared_ptr<VELKBaseHttpCommand> c, std::shared_ptr<VELKBaseHttpParser> p) {
    // The expected count is exactly one, so a success reported twice fails just like none at all.
    // The check is an EXPECT because the function returns a value; after a failure the caller
    // still gets the result, which is why the callers go on to check what it holds.
    auto out = send(std::move(c), std::move(p));
    EXPECT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
    return out->result;
  }

  // The form of the last request on a path.
  Json lastForm(const std::string& path) {
    // With nothing logged this returns a null Json after recording the failure. Comparing that
    // with an expected object simply fails, but calling value() on it throws, since nlohmann
    // allows value() on objects only.
    auto logged = requests(path);
    EXPECT_FALSE(logged.empty()) << path;
    return logged.empty() ? Json() : logged.back().form;
  }

  // The value that requests through the cloud carry under the key qt: the two fixture constants
  // joined by a semicolon. The table test adds it to the expected form, so the rows do not list
  // it.
  std::string qt() const { return std::string(kQ) + ";" + kT; }
};

// ---- every command, both roads -----------------------------------------------------

struct GroupCase {
  // One row of the table test. The name serves twice: it labels failures and it is the text that
  // className() must return.
  const char* name;
  MakeCommand make;
  MakeParser parser;  // null: sent without one
  std::string local;  // path on the router ("" none)
  std::string cloud;  // path below the cloud API base ("" none)
  // Holds neither qt nor rid, which the loop adds when the request goes through the cloud. Values
  // are text even where the command has a number, because they are compared with the form as the
  // peer logged it.
  Json form;          // the command's own pairs
  // Runs only on the result of the request just sent, before the form is compared. An ASSERT
  // inside it leaves the lambda, not the test, so the form check and the remaining rows still run.
  std::function<void(const VELKResult&)> check;
  bool rid = true;  // cloud requests carry the router id
};

// The rows run in table order against one router that keeps its state, so their order matters.
// Each switch is read before the row that changes it, the speed test is started before it is
// queried, and a child is added before the list is read and removed afterwards. A new row that
// writes must not come before a read that expects the initial value.
TEST_F(CommandGroupsTest, EveryCommandLocallyAndThroughTheCloud) {
  const Json noneed = {{"noneed", "noneed"}};
  const Json none = Json::object();
  // Shared by the rows whose reply is parsed into a plain success record. The ASSERT needs a
  // lambda without a return value, and it keeps a missing record from being dereferenced.
  const auto succeeded = [](const VELKResult& r) {
    auto s = record<VELKCGICommonSuccess>(r);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->success);
  };
  // Builds a new record for each command. connectTypeId 0 selects the dynamic body of 27 keys;
  // left at -1 the command would have an empty body. The MTU is not set here, yet the row expects
  // 1500, because the body takes it from the mode.
  auto wanInfo = [] {
    auto w = std::make_shared<VELKCGIWanInfo>();
    w->connectTypeId = 0;
    w->uiname = "WAN1";
    w->macCurrent = "C8:EE:A6:10:20:32";
    return w;
  };
  const GroupCase cases[] = {
      // WAN
      {"VELKCGIGetWanConfigCommand", command<VELKCGIGetWanConfigCommand>(), parser<VELKCGIGetWanConfigParser>(),
       "/router/wan_config_show.cgi", "router/ugetwanconfig", {{"uiname", "WAN1"}},
       [](const VELKResult& r) {
         auto w = record<VELKCGIWanInfo>(r);
         ASSERT_TRUE(w);
         EXPECT_EQ(w->uiname, "WAN1");
         EXPECT_EQ(w->connectType, "DHCP");
         EXPECT_EQ(w->mtu, "1500");
         // Reading leaves the chosen mode at -1, since that field is for the caller to set before
         // a write. getConnectType() then falls back to the text, and DHCP gives 0.
         EXPECT_EQ(w->connectTypeId, -1);
         EXPECT_EQ(w->getConnectType(), 0);
         ASSERT_TRUE(w->DHCP && w->PPOE && w->Static && w->xingKongInfo && w->wangTongPPOE && w->guangDianStatic &&
                     w->hnDHCP && w->hnPPOE && w->hLJStatic);
         EXPECT_EQ(w->DHCP->dnsArr, (std::vector<std::string>{"202.96.128.86", "202.96.134.133"}));
       }},
      {"VELKCGISetWanConfigCommand", command<VELKCGISetWanConfigCommand>([&](auto& c) { c.wanInfo = wanInfo(); }),
       parser<VELKCGIParser>(), "/router/wan_config_set.cgi", "router/usetwanconfig",
       {{"mac", "C8:EE:A6:10:20:32"}, {"mtu", "1500"}, {"up_bandwidth", ""}, {"down_bandwidth", ""}, {"isp", ""},
        {"isp_radio", ""}, {"line_detect", ""}, {"time", ""}, {"timer_enable", ""}, {"monday", "1"},
        {"tuesday", "2"}, {"wednesday", "3"}, {"thursday", "4"}, {"friday", "5"}, {"saturday", "6"},
        {"sunday", "7"}, {"timer_day", ""}, {"start_hour", ""}, {"end_hour", ""}, {"start_minute", ""},
        {"end_minute", ""}, {"work_mode_radio", ""}, {"work_mode", ""}, {"dns1", ""}, {"dns2", ""},
        {"uiname", "WAN1"}, {"connect_type", "DHCP"}},
       [](const VELKResult& r) {
         // This parser passes the reply on as Json instead of building a record. The default of -1
         // makes a reply without err_no fail, where a default of 0 would let it pass.
         const auto* reply = velkResultAs<Json>(r);
         ASSERT_TRUE(reply);
         EXPECT_EQ(reply->value("err_no", -1), 0);
       }},
      {"VELKDNSOptimizeCommand", command<VELKDNSOptimizeCommand>([](auto& c) {
         // The cloud path of this command does not name a router script, so the form has to:
         // cgi_path carries it. The command adds that pair itself and sends it on the local road
         // too, although the address already says the same there.
         c.parameters = {{"connect_type", "DHCP"}, {"dns1", "1.1.1.1"}, {"dns2", "8.8.8.8"}};
       }),
       parser<VELKCGIParser>(), "/router/wan_config_set.cgi", "router/ucallcgi",
       {{"cgi_path", "/router/wan_config_set.cgi"}, {"connect_type", "DHCP"}, {"dns1", "1.1.1.1"}, {"dns2", "8.8.8.8"}},
       [](const VELKResult& r) { EXPECT_TRUE(velkResultAs<Json>(r)); }},
      // wireless uplink
      {"VELKCGIWISPCommand", command<VELKCGIWISPCommand>([](auto& c) { c.action = "get"; }),
       parser<VELKCGIWISPParser>(), "/app/igd_wisp/webs/wireless_sta_mode.cgi", "addon/uwlstamode",
       {{"action", "get"}},
       [](const VELKResult& r) {
         auto w = record<VELKCGIWISPInfo>(r);
         ASSERT_TRUE(w);
         EXPECT_FALSE(w->enable);
         EXPECT_EQ(w->status, 0);
       }},
      {"VELKCGIWISPModeCommand", command<VELKCGIWISPModeCommand>(), parser<VELKCGIWISPModeParser>(),
       "/app/igd_wisp/webs/wireless_sta_mode.cgi", "", {{"action", "get"}},
       [](const VELKResult& r) {
         // This row has no cloud path, so it goes to the router in both passes. It expects the
         // application to be enabled, while a later row sends app_enable 0, so the second pass
         // depends on the reset at the start of the pass.
         auto m = record<VELKCGIWISPModeInfo>(r);
         ASSERT_TRUE(m);
         EXPECT_TRUE(m->appEnable);
         EXPECT_TRUE(m->isAuto);
         EXPECT_EQ(m->status, "0");
       }},
      {"VELKCGIWISPScanCommand", command<VELKCGIWISPScanCommand>(), parser<VELKCGIWISPScanParser>(),
       "/app/igd_wisp/webs/wireless_sta_scan_show.cgi", "", {{"action", "get"}, {"b64", "0"}},
       [](const VELKResult& r) {
         auto list = records<VELKCGIWISPScanInfo>(r);
         ASSERT_EQ(list.size(), 3u);
         EXPECT_EQ(list[0]->ssid, "Upstream-Home");
         EXPECT_EQ(list[1]->is5G, "1");
         EXPECT_EQ(list[0]->save, "0");
       }},
      {"VELKCGIWISPSwitchCommand", command<VELKCGIWISPSwitchCommand>([](auto& c) { c.appEnable = "0"; }),
       parser<VELKCGIWISPSwitchParser>(), "/app/igd_wisp/webs/wireless_sta_adv.cgi", "",
       {{"action", "set"}, {"app_enable", "0"}}, [](const VELKResult& r) { EXPECT_FALSE(r.has_value()); }},
      {"VELKCGIScanApsCommand", command<VELKCGIScanApsCommand>(), parser<VELKCGIScanApsParser>(),
       "/app/igd_wisp/webs/wireless_sta_scan_show.cgi", "wifi/getnearbyapinfo", {{"action", "get"}},
       [](const VELKResult& r) {
         // Asks the same router script as the scan row above but without the b64 pair, and reads
         // the reply into another record type, in which channel, bandwidth and auth are numbers
         // while rssi stays text.
         auto list = records<VELKCGIScanedAp>(r);
         ASSERT_EQ(list.size(), 3u);
         EXPECT_EQ(list[1]->channel, 149);
         EXPECT_EQ(list[1]->bandwidth, 80);
         EXPECT_EQ(list[2]->auth, 0);
         EXPECT_EQ(list[0]->rssi, "-48");
       }},
      {"VELKWebOrbRepeaterUploadDataCommand", command<VELKWebOrbRepeaterUploadDataCommand>([](auto& c) {
         // Has no router path, so it goes through the cloud even in the local pass. It is sent
         // without a parser, in which case the result is the reply as Json, and the closing false
         // of the row says that no rid is expected.
         c.setParamsWithMac("C8:EE:A6:AA:00:01", "Ext-1", "192.168.0.20");
       }),
       nullptr, "", "repeater/uploadData", {{"mac", "C8:EE:A6:AA:00:01"}, {"ssid", "Ext-1"}, {"ip", "192.168.0.20"}},
       [](const VELKResult& r) {
         const auto* reply = velkResultAs<Json>(r);
         ASSERT_TRUE(reply);  // the raw reply
         EXPECT_EQ(reply->value("errcode", -1), 0);
       },
       false},
      {"VELKWebOrbRepeaterGetRepeaterDataCommand", command<VELKWebOrbRepeaterGetRepeaterDataCommand>(),
       parser<VELKWebOrbRepeaterGetRepeaterDataParser>(), "", "repeater/uGetRepeaterData", none,
       [](const VELKResult& r) {
         // Expects the values that the upload row above has sent, so the two rows must stay in
         // this order. The same extender is uploaded again in the second pass, and the list must
         // still have one entry.
         auto list = records<VELKWebOrbRepeaterGetRepeaterDataInfo>(r);
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0]->mac, "C8:EE:A6:AA:00:01");
         EXPECT_EQ(list[0]->ssid, "Ext-1");
         EXPECT_EQ(list[0]->ip, "192.168.0.20");
       },
       false},
      // speed test
      {"VELKWebOrbSpeedStopCommand", command<VELKWebOrbSpeedStopCommand>(), parser<VELKWebOrbParser>(),
       "/webOrb/speed_stop.cgi", "router/ustopspeed", none, [](const VELKResult&) {}},
      {"VELKWebOrbSpeedStartCommand", command<VELKWebOrbSpeedStartCommand>(), parser<VELKWebOrbParser>(),
       "/webOrb/speed_start.cgi", "router/ustartspeed", none, [](const VELKResult&) {}},
      {"VELKWebOrbSpeedGetCommand", command<VELKWebOrbSpeedGetCommand>(), parser<VELKWebOrbParser>(),
       "/webOrb/speed_get.cgi", "router/ugetspeed", none,
       [](const VELKResult& r) {
         const auto* data = velkResultAs<Json>(r);
         // The emptiness check has to come before front(), which is undefined on an empty array.
         ASSERT_TRUE(data && data->is_array() && !data->empty());
         EXPECT_EQ(data->front().value("status", -1), 0);  // the first query of a new test has no figure
       }},
      // security switches
      {"VELKCGIOrbInterceptCommand", command<VELKCGIOrbInterceptCommand>(), parser<VELKCGIOrbInterceptParser>(),
       "/app/kz_Orb/webs/kzOrb_dump.cgi", "router/ugetinterceptinfo", noneed,
       [](const VELKResult& r) {
         auto i = record<VELKCGIOrbInterceptInfo>(r);
         ASSERT_TRUE(i);
         EXPECT_TRUE(i->enable);
         EXPECT_EQ(i->protect_days, "12");
         EXPECT_EQ(i->today_http_trojan_down, "8");
       }},
      {"VELKCGIOrbSetInterceptSwitchCommand", command<VELKCGIOrbSetInterceptSwitchCommand>(),
       parser<VELKCGICommonSuccessParser>(), "/app/kz_Orb/webs/kzOrb_set.cgi", "router/usetinterceptsw",
       {{"enable", "0"}},
       succeeded},
      {"VELKCGIDDOSStatusCommand", command<VELKCGIDDOSStatusCommand>(), parser<VELKCGIDDOSStatusParser>(),
       "/app/anti_ddos/webs//attack_config_show.cgi", "router/ugetddosinfo", noneed,
       [](const VELKResult& r) {
         auto d = record<VELKCGIDDOSInfo>(r);
         ASSERT_TRUE(d);
         EXPECT_EQ(d->wanping_status, 1);
         EXPECT_EQ(d->attack_application, 1);
         EXPECT_EQ(d->filter, "0");
       }},
      {"VELKCGISetDDOSStatusCommand", command<VELKCGISetDDOSStatusCommand>(), parser<VELKCGIParser>(),
       "/app/anti_ddos/webs//attack_status_set.cgi", "router/usetddossw", {{"wanping_status", "0"}},
       [](const VELKResult&) {}},
      {"VELKCGIAPRGetStatusCommand", command<VELKCGIAPRGetStatusCommand>(), parser<VELKCGIARPStatusParser>(),
       "/app/arp_oversee/webs/arp_defence_show.cgi", "router/ugetarpinfo", noneed,
       [](const VELKResult& r) {
         // The mode and the rate come back as text here, while the command that writes the mode
         // takes a number. The write row below sets only arp_mode and still expects arp_rate 1 in
         // the form, so the command supplies the rate itself.
         auto a = record<VELKCGIARPStatusInfo>(r);
         ASSERT_TRUE(a);
         EXPECT_EQ(a->arp_mode, "0");
         EXPECT_EQ(a->arp_rate, "1");
       }},
      {"VELKCGISetARPStatusCommand", command<VELKCGISetARPStatusCommand>([](auto& c) { c.arp_mode = 1; }),
       parser<VELKCGIParser>(), "/app/arp_oversee/webs/arp_defence.cgi", "router/usetarpsw",
       {{"arp_mode", "1"}, {"arp_rate", "1"}}, [](const VELKResult&) {}},
      {"VELKCGINetPermitCommand", command<VELKCGINetPermitCommand>(), parser<VELKCGINetPermitInfoParser>(),
       "/app/safety_wireless/webs/safe_question_dump.cgi", "router/ugetsafetyquestion",
       {{"action", "0"}, {"dump_flag", "1"}},
       [](const VELKResult& r) {
         auto n = record<VELKCGINetPermitInfo>(r);
         ASSERT_TRUE(n);
         EXPECT_EQ(n->enable_deny_router, 0);
       }},
      {"VELKCGISetNetPermitCommand", command<VELKCGISetNetPermitCommand>([](auto& c) { c.enable_deny_router = 1; }),
       parser<VELKCGIParser>(), "/app/safety_wireless/webs/safe_question.cgi", "router/usetsafetyquestion",
       {{"enable_deny_router", "1"}, {"enable_deny_computer", "0"}}, [](const VELKResult&) {}},
      {"VELKWebOrbDNSTramperStateCommand", command<VELKWebOrbDNSTramperStateCommand>(),
       parser<VELKWebOrbDNSTramperStateParser>(), "/app/dns_tramper/webs/dns_get_switch.cgi", "router/ugetdnssw",
       none, [](const VELKResult& r) { EXPECT_EQ(velkResultAs<Json>(r) ? *velkResultAs<Json>(r) : Json(), "1"); }},
      {"VELKWebOrbSetDNSTramperStateCommand", command<VELKWebOrbSetDNSTramperStateCommand>(),
       parser<VELKCGIParser>(), "/app/dns_tramper/webs/dns_set_switch.cgi", "router/usetdnssw", {{"switch", "0"}},
       [](const VELKResult&) {}},
      // family watch and children
      {"VELKWebOrbGetFamilyListCommond", command<VELKWebOrbGetFamilyListCommond>(), parser<VELKCGIFamilyListPaser>(),
       "/app/push_msg/webs/getfamilylist.cgi", "addon/ugetfamilylist", none,
       [](const VELKResult& r) {
         // This member is there before the following rows add and remove another one. Those rows
         // use a different MAC and undo each other, so the list is back to this one entry
         // afterwards.
         auto list = records<VELKFamilyMemberInfo>(r);
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0]->alias, "Mum");
         EXPECT_EQ(list[0]->last_action_type, "1");
         EXPECT_TRUE(list[0]->ip.empty());
       }},
      {"VELKWebOrbAddFamilyMemberCommand",
       command<VELKWebOrbAddFamilyMemberCommand>([](auto& c) { c.macs = {"AA:00:00:00:00:01"}; }),
       parser<VELKCGICommonSuccessParser>(), "/app/push_msg/webs/setfamilylist.cgi", "addon/usetfamilylist",
       {{"mac0", "AA:00:00:00:00:01"}}, succeeded},
      {"VELKWebOrbDelFamilyMemberCommand",
       command<VELKWebOrbDelFamilyMemberCommand>([](auto& c) { c.macs = {"AA:00:00:00:00:01"}; }),
       parser<VELKCGICommonSuccessParser>(), "/app/push_msg/webs/delfamilylist.cgi", "addon/udelfamilylist",
       {{"mac0", "AA:00:00:00:00:01"}}, succeeded},
      {"VELKWebOrbAddChildrenCommand", command<VELKWebOrbAddChildrenCommand>([](auto& c) {
         c.info = std::make_shared<VELKWebOrbChildrenInfo>();
         c.info->mac = "BB:00:00:00:00:02";
         // The address and the alias are set on the record but do not appear in the expected form.
         // The command sends five keys only, and the exact comparison fails if either of these two
         // slips in.
         c.info->ip = "192.168.0.30";
         c.info->alias_name = "Tablet";
         c.info->start_time = "0800";
         c.info->end_time = "2100";
         c.info->period = "MON,TUS,WED,THU,FRI,SAT,SUN";
         c.info->sex = 1;
       }),
       parser<VELKWebOrbParser>(), "/app/devices/webs/setchildlist.cgi", "addon/usetchildlist",
       {{"mac", "BB:00:00:00:00:02"}, {"sex", "1"}, {"start_time", "0800"}, {"end_time", "2100"},
        {"period", "MON,TUS,WED,THU,FRI,SAT,SUN"}},
       [](const VELKResult&) {}},
      {"VELKWebOrbGetChildrenListCommand", command<VELKWebOrbGetChildrenListCommand>(),
       parser<VELKWebOrbChildrenListParser>(), "/app/devices/webs/getchildlist.cgi", "addon/ugetchildlist", none,
       [](const VELKResult& r) {
         // Reads back the child that the row above has added. The window is stored as 0800 without
         // a separator, and getStartTime() puts the colon in for display, which gives 08:00.
         auto list = records<VELKWebOrbChildrenInfo>(r);
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0]->mac, "BB:00:00:00:00:02");
         EXPECT_EQ(list[0]->sex, 1);
         EXPECT_EQ(list[0]->getStartTime(), "08:00");
         EXPECT_EQ(list[0]->period, "MON,TUS,WED,THU,FRI,SAT,SUN");
       }},
      {"VELKWebOrbDeleteChildrenCommand",
       command<VELKWebOrbDeleteChildrenCommand>([](auto& c) { c.mac = "BB:00:00:00:00:02"; }),
       parser<VELKWebOrbParser>(), "/app/devices/webs/delchildlist.cgi", "addon/udelchildlist",
       {{"mac", "BB:00:00:00:00:02"}}, [](const VELKResult&) {}},
  };
  const std::string routerBase = "http://" + config::routerHost();
  for (bool local : {true, false}) {
    // Each pass starts from the router's factory settings.
    sim.updateRouter([](velk::sim::RouterState& r) { r.groups = Json::object(); });
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (local ? " local" : " cloud"));
      setLocal(local);
      auto cmd = c.make();
      EXPECT_EQ(cmd->className(), c.name);
      // Both addresses are checked in both passes, which shows that they do not depend on the
      // mode: the flag decides only which of them is used for sending. A command without one of
      // the two roads must leave that address empty.
      EXPECT_EQ(cmd->cmd, c.local.empty() ? "" : routerBase + c.local);
      EXPECT_EQ(cmd->url(), c.cloud.empty() ? "" : sim.cloudApiBase() + "/" + c.cloud);
      // Cloud mode alone does not decide the road. A row with both paths follows the mode, a row
      // without a router path uses the cloud in both passes, and a row without a cloud path goes
      // to the router in both. The repeater rows are examples of the second kind, the uplink scan
      // of the third.
      const bool viaCloud = !c.cloud.empty() && (!local || c.local.empty());
      if (!viaCloud && c.local.empty()) continue;
      // Several rows share a router path, such as the two that write the WAN settings, and the
      // second pass visits the same rows again. With old entries left in the log, lastForm could
      // return another row's request and the check that the router was not contacted would fail.
      sim.clearLog();
      auto result = ok(cmd, c.parser ? c.parser() : nullptr);
      c.check(result);
      // A copy, because the row is const and is used again in the next pass, where it may need no
      // additions. The comparison below covers the whole form, so an extra key fails as surely as
      // a missing one.
      Json expected = c.form;
      if (viaCloud) {
        expected["qt"] = qt();
        if (c.rid) expected["rid"] = sim.routerState().rid;
        EXPECT_EQ(lastForm("/api/" + c.cloud), expected);
        // A request through the cloud must not reach the router directly as well. A row without a
        // router path has nothing to look up, hence the second half of the condition.
        EXPECT_TRUE(requests(c.local).empty() || c.local.empty());
      } else {
        EXPECT_EQ(lastForm(c.local), expected);
      }
    }
  }
}

// ---- WAN ----------------------------------------------------------------------------

// The write's keys by mode: 27 dynamic, 30 static, 35 PPPoE, with the MTU
// fixed per mode whatever the record says; what is written reads back.
TEST_F(CommandGroupsTest, WanWriteKeysByModeAndReadBack) {
  // Sends a new read on whichever road the flag selects at that moment, so inside the loop below a
  // write and its read take the same road.
  auto read = [&] {
    return record<VELKCGIWanInfo>(ok(velk::api::newCommand<VELKCGIGetWanConfigCommand>(),
                                     std::make_shared<VELKCGIGetWanConfigParser>()));
  };
  auto current = read();
  ASSERT_TRUE(current);
  current->mtu = "1400";  // never sent
  current->ispRadio = "2";
  current->Static = VELKCGIStaticInfo::initWithSelf(*current->Static);
  current->Static->ip = "10.0.0.9";
  current->Static->mask = "255.255.255.0";
  current->Static->gw = "10.0.0.1";
  // The position in the list decides the key: the first entry goes out as dns1 and the second as
  // dns2. The empty first entry shows that it is sent as empty text and that the second one does
  // not move up.
  current->Static->dnsArr = {"", "9.9.9.9"};
  current->PPOE->user = "acct";
  current->PPOE->pass = "enciphered";
  current->PPOE->outTime = "30";
  current->PPOE->pppoeConfRadio = "1";
  // One mode with what its write must contain. The number of keys leaves out rid and qt, which the
  // test strips from cloud forms before it counts.
  struct Mode {
    std::int32_t id;
    std::size_t keys;
    const char* mtu;
    const char* type;
  };
  for (const Mode m : {Mode{0, 27, "1500", "DHCP"}, Mode{1, 30, "1500", "STATIC"}, Mode{2, 35, "1480", "PPPOE"}}) {
    SCOPED_TRACE(m.type);
    for (bool local : {true, false}) {
      setLocal(local);
      // Only this number changes between the rounds; the text connectType of the record remains as
      // it was first read. The connect_type sent must therefore follow the number, and the rounds
      // for STATIC and PPPOE would fail if it followed the text.
      current->connectTypeId = m.id;
      auto write = velk::api::newCommand<VELKCGISetWanConfigCommand>();
      write->wanInfo = current;
      write->dns1 = "1.0.0.1";
      ok(write, std::make_shared<VELKCGIParser>());
      Json form = lastForm(local ? "/router/wan_config_set.cgi" : "/api/router/usetwanconfig");
      // These two belong to the cloud road and not to the body. Removing them lets one key count
      // serve both roads: a dynamic write has 27 keys in either case.
      if (!local) form.erase("rid"), form.erase("qt");
      EXPECT_EQ(form.size(), m.keys);
      EXPECT_EQ(form.value("mtu", ""), m.mtu);
      EXPECT_EQ(form.value("connect_type", ""), m.type);
      EXPECT_EQ(form.value("isp_radio", ""), "2");
      // The fields of the other modes must be absent, not merely empty, although the record holds
      // static and PPPoE values in every round.
      EXPECT_EQ(form.contains("ip"), m.id == 1);
      EXPECT_EQ(form.contains("user"), m.id == 2);
      // Static names its own servers; the others send the command's.
      EXPECT_EQ(form.value("dns1", ""), m.id == 1 ? "" : "1.0.0.1");
      EXPECT_EQ(form.value("dns2", ""), m.id == 1 ? "9.9.9.9" : "");
      if (m.id == 2) {
        EXPECT_EQ(form.value("out_time", ""), "30");
        // The single outTime of the record is sent under two keys, out_time and out_time_dr, and
        // both have to carry it.
        EXPECT_EQ(form.value("out_time_dr", ""), "30");
        EXPECT_EQ(form.value("pass", ""), "enciphered");
        EXPECT_EQ(form.value("pppoe_conf_radio", ""), "1");
      }

      auto back = read();
      ASSERT_TRUE(back);
      EXPECT_EQ(back->connectType, m.type);
      EXPECT_EQ(back->getConnectType(), m.id);
      // The record says 1400 throughout, so reading 1500 or 1480 here confirms that the value of
      // the mode was both sent and stored.
      EXPECT_EQ(back->mtu, m.mtu);
      if (m.id == 1) {
        EXPECT_EQ(back->Static->ip, "10.0.0.9");
        EXPECT_EQ(back->Static->dnsArr, (std::vector<std::string>{"9.9.9.9"}));
      }
      if (m.id == 2) {
        EXPECT_EQ(back->PPOE->user, "acct");
        EXPECT_EQ(back->PPOE->pass, "enciphered");
        EXPECT_EQ(back->PPOE->dnsArr, (std::vector<std::string>{"1.0.0.1"}));
      }
    }
  }
}

TEST(WanRecordTest, BodiesWithoutAModeAndModeCodes) {
  resetSession();
  VELKCGISetWanConfigCommand write;
  EXPECT_EQ(write.bodys().size(), 27u);  // no record: the dynamic body, all empty
  // The default given to value() differs from the expected text on purpose of the check: an absent
  // key would give x, so an empty result proves that the key is there and empty.
  EXPECT_EQ(write.bodys().value("mac", "x"), "");
  write.wanInfo = std::make_shared<VELKCGIWanInfo>();  // a freshly read record: no mode chosen
  EXPECT_EQ(write.bodys(), Json::object());
  write.wanInfo->connectTypeId = 1;
  // The static body reads from this section, so it is filled before bodys() is called. The list
  // has one server only, and the missing second one must come out as an empty dns2 instead of a
  // read past the end.
  write.wanInfo->Static = std::make_shared<VELKCGIStaticInfo>();
  write.wanInfo->Static->dnsArr = {"8.8.4.4"};
  EXPECT_EQ(write.bodys().value("dns1", ""), "8.8.4.4");
  EXPECT_EQ(write.bodys().value("dns2", "x"), "");

  VELKDNSOptimizeCommand dns;
  // Without parameters the body still names the default script. A cgi_path given by the caller
  // replaces that default, as the next check shows, so the default is applied only where the key
  // is missing.
  EXPECT_EQ(dns.bodys(), (Json{{"cgi_path", "/router/wan_config_set.cgi"}}));
  dns.parameters = {{"cgi_path", "/router/other.cgi"}};
  EXPECT_EQ(dns.bodys(), (Json{{"cgi_path", "/router/other.cgi"}}));

  struct Code {
    const char* text;
    std::int32_t id;
    std::int32_t expected;
  };
  // A number other than -1 wins over the text, so PPPOE with 1 gives 1. With -1 the text decides,
  // in either letter case: pppoe gives 2 and Static gives 1. An empty text counts as dynamic, 0,
  // while an unknown one such as L2TP gives -1.
  for (const Code c : {Code{"", -1, 0}, Code{"pppoe", -1, 2}, Code{"Static", -1, 1}, Code{"L2TP", -1, -1},
                       Code{"PPPOE", 1, 1}}) {
    VELKCGIWanInfo w;
    w.connectType = c.text;
    w.connectTypeId = c.id;
    EXPECT_EQ(w.getConnectType(), c.expected) << c.text;
  }
}

TEST(WanRecordTest, ParserFillsEverySectionAndRefusesOtherShapes) {
  VELKCGIGetWanConfigParser p;
  EXPECT_FALSE(p.parseResult(Json::array()).has_value());
  // The input mixes types deliberately within the sections: a numeric MTU of 1492 and a DNS entry
  // of 5 both have to end up as text. Each section also has its own key names, such as
  // wangtong_version and hlj_gw_ip, which map to the plain fields version and gwIp.
  auto w = record<VELKCGIWanInfo>(p.parseResult(
      {{"COMMON", {{"mac_current", "AA"}, {"mtu", 1492}}},
       {"WANGTONG_PPPOE", {{"wangtong_version", "3"}, {"user", "u"}, {"dns", {"1.1.1.1", 5}}}},
       {"HLJ_STATIC", {{"hlj_server_ip", "s"}, {"hlj_gw_ip", "g"}, {"ip", "i"}}},
       {"XINGKONG", {{"host_name", "h"}, {"pppoe_conf", "c"}}},
       {"DHCP", {{"user", "ignored"}, {"dns", "not a list"}}}}));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->macCurrent, "AA");
  EXPECT_EQ(w->mtu, "1492");
  EXPECT_TRUE(w->connectType.empty());
  EXPECT_EQ(w->wangTongPPOE->version, "3");
  EXPECT_EQ(w->wangTongPPOE->dnsArr, (std::vector<std::string>{"1.1.1.1", "5"}));
  EXPECT_EQ(w->hLJStatic->serverIp, "s");
  EXPECT_EQ(w->hLJStatic->gwIp, "g");
  EXPECT_EQ(w->xingKongInfo->ppoeConf, "c");
  EXPECT_TRUE(w->DHCP->user.empty());  // the dynamic section gives its DNS list only
  EXPECT_TRUE(w->DHCP->dnsArr.empty());
  // These sections are absent from the input and must exist all the same, as empty records. Code
  // that reads a section after parsing relies on this, since it would otherwise follow a null
  // pointer.
  ASSERT_TRUE(w->hnPPOE && w->guangDianStatic && w->hnDHCP);
  EXPECT_TRUE(w->hnPPOE->user.empty());
}

// ---- wireless uplink ----------------------------------------------------------------

TEST(UplinkBodiesTest, BodiesByAction) {
  resetSession();
  VELKCGIWISPModeCommand mode;
  mode.action = "dump";
  // An action the command does not know gives an empty body, not a partial one. For set, the
  // enable, ssid and key fields are sent even when empty, whereas isAuto, which is left unset
  // here, adds no key.
  EXPECT_EQ(mode.bodys(), Json::object());
  mode.action = "set";
  mode.appEnable = "0";
  EXPECT_EQ(mode.bodys(), (Json{{"action", "set"}, {"enable", ""}, {"ssid", ""}, {"key", ""}, {"app_enable", "0"}}));

  VELKCGIWISPCommand wisp;
  EXPECT_EQ(wisp.bodys(), Json::object());
  wisp.action = "set";
  wisp.enable = true;
  wisp.channel = 6;
  // Numbers remain numbers in the body and become text only in the form that is sent. The flag
  // true goes out as 1, and encrypt goes out as 3 although the test never sets it.
  EXPECT_EQ(wisp.bodys(), (Json{{"enable", 1}, {"ssid", ""}, {"key", ""}, {"action", "set"}, {"auth", 0},
                                {"channel", 6}, {"bandwidth", 0}, {"rssi", ""}, {"bssid", ""}, {"encrypt", 3}}));

  VELKCGIWISPConnCommand conn;
  conn.key = "k";
  // The action starts as con, and for con the key is left out even though the caller has set one.
  // Only after the change to mod does the body carry it.
  EXPECT_EQ(conn.bodys(), (Json{{"action", "con"}, {"ssid", ""}, {"bssid", ""}}));
  conn.action = "mod";
  EXPECT_EQ(conn.bodys().value("key", ""), "k");

  EXPECT_EQ(VELKCGIWISPSwitchCommand().bodys(), (Json{{"action", "set"}}));

  VELKWebOrbRepeaterUploadDataCommand upload;
  upload.mac = "M";
  EXPECT_EQ(upload.bodys(), (Json{{"mac", "M"}}));

  // Scans: an empty array is an empty list, an object is no list.
  EXPECT_TRUE(records<VELKCGIWISPScanInfo>(VELKCGIWISPScanParser().parseResult(Json::array())).empty());
  // The helper above returns an empty vector in both cases, so this line checks the result itself:
  // an empty scan is a valid answer with a value, while a reply of the wrong shape gives no value.
  EXPECT_TRUE(VELKCGIWISPScanParser().parseResult(Json::array()).has_value());
  EXPECT_FALSE(VELKCGIScanApsParser().parseResult(Json::object()).has_value());
  EXPECT_FALSE(VELKCGIWISPParser().parseResult(Json::array()).has_value());
  EXPECT_FALSE(VELKWebOrbRepeaterGetRepeaterDataParser().parseResult(Json::object()).has_value());
}

// Joining an upstream network, re-keying it, the switches, and forgetting it.
TEST_F(CommandGroupsTest, UplinkWriteThenRead) {
  // Falls back to a blank record when none was read, so the callers that read a member directly
  // from the call report a failed check instead of following a null pointer.
  auto readMode = [&] {
    auto m = record<VELKCGIWISPModeInfo>(
        ok(velk::api::newCommand<VELKCGIWISPModeCommand>(), std::make_shared<VELKCGIWISPModeParser>()));
    EXPECT_TRUE(m);
    return m ? m : std::make_shared<VELKCGIWISPModeInfo>();
  };
  auto set = velk::api::newCommand<VELKCGIWISPModeCommand>();
  set->action = "set";
  set->enable = "1";
  set->ssid = "Upstream-5G";
  set->key = "upstream1";  // the network's own password: another leaves the link down
  set->isAuto = "0";
  ok(set, std::make_shared<VELKCGIParser>());
  auto m = readMode();
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->enable);
  EXPECT_FALSE(m->isAuto);
  EXPECT_EQ(m->status, "1");
  // The address and the channel were not part of the write. The router fills them in from the
  // network it has joined, so they show that the link was resolved by its name.
  EXPECT_EQ(m->bssid, "A0:11:22:33:44:02");
  EXPECT_EQ(m->channel, "149");
  EXPECT_EQ(m->key, "upstream1");
  EXPECT_FALSE(m->ip.empty());

  // Through the cloud the mode query reports relay mode.
  setLocal(false);
  auto wisp = velk::api::newCommand<VELKCGIWISPCommand>();
  wisp->action = "get";
  auto info = record<VELKCGIWISPInfo>(ok(wisp, std::make_shared<VELKCGIWISPParser>()));
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->enable);
  EXPECT_EQ(info->status, 1);
  // This record has the channel and the status as numbers, while the mode record above gives the
  // same values as the text 149 and 1.
  EXPECT_EQ(info->channel, 149);
  setLocal(true);

  auto scan = records<VELKCGIWISPScanInfo>(
      ok(velk::api::newCommand<VELKCGIWISPScanCommand>(), std::make_shared<VELKCGIWISPScanParser>()));
  ASSERT_EQ(scan.size(), 3u);
  // The second scan entry is the network joined above. Its save mark was 0 for the networks
  // checked before any join and must be 1 now.
  EXPECT_EQ(scan[1]->save, "1");

  auto conn = velk::api::newCommand<VELKCGIWISPConnCommand>();
  conn->action = "mod";
  conn->ssid = "Upstream-5G";
  conn->bssid = "A0:11:22:33:44:02";
  // This is not the network's own password, so the next check covers only that the stored key was
  // replaced and makes no statement about the link.
  conn->key = "k2";
  ok(conn, std::make_shared<VELKCGIWISPConnParser>());
  EXPECT_EQ(readMode()->key, "k2");

  auto sw = velk::api::newCommand<VELKCGIWISPSwitchCommand>();
  // The join above turned isAuto off, so reading it as true afterwards can only come from this
  // write.
  sw->autoSwitch = "1";
  ok(sw, std::make_shared<VELKCGIWISPSwitchParser>());
  EXPECT_TRUE(readMode()->isAuto);

  conn = velk::api::newCommand<VELKCGIWISPConnCommand>();
  conn->action = "del";
  // The saved network is identified by its address alone; no name is needed to forget it.
  // Afterwards both the enable flag and the status have to drop back.
  conn->bssid = "A0:11:22:33:44:02";
  ok(conn, std::make_shared<VELKCGIWISPConnParser>());
  m = readMode();
  EXPECT_FALSE(m->enable);
  EXPECT_EQ(m->status, "0");

  // Connecting to a network that is no longer saved is refused with a mapped error.
  conn = velk::api::newCommand<VELKCGIWISPConnCommand>();
  // The action is not set and is therefore con. The request is sent with send() and not ok(),
  // because ok() would count the expected refusal as a failure of the test.
  conn->bssid = "A0:11:22:33:44:02";
  auto refused = send(conn, std::make_shared<VELKCGIWISPConnParser>());
  EXPECT_EQ(refused->failures, 1);
  ASSERT_TRUE(refused->error);
  EXPECT_EQ(refused->error->type, 1);
}

// ---- speed test ---------------------------------------------------------------------

// The screen's order: stop, start, queries until finished, stop. Each query
// of a running test moves it on.
TEST_F(CommandGroupsTest, SpeedTestProgressesPerQuery) {
  for (bool local : {true, false}) {
    SCOPED_TRACE(local ? "local" : "cloud");
    setLocal(local);
    // The cloud pass uses the same router after the local pass has finished a test there, so each
    // pass stops whatever is left and starts anew. Only then does the sequence begin with status 0
    // again.
    ok(velk::api::newCommand<VELKWebOrbSpeedStopCommand>(), std::make_shared<VELKWebOrbParser>());
    ok(velk::api::newCommand<VELKWebOrbSpeedStartCommand>(), std::make_shared<VELKWebOrbParser>());
    std::vector<long long> statuses;
    Json last;
    // The limit of 20 lies above the 12 queries expected, so a test that never finishes ends the
    // loop and then fails in the comparison instead of hanging. The check for an empty list comes
    // first because back() must not be called on one.
    for (int i = 0; i < 20 && (statuses.empty() || statuses.back() != 2); ++i) {
      auto r = ok(velk::api::newCommand<VELKWebOrbSpeedGetCommand>(), std::make_shared<VELKWebOrbParser>());
      const auto* data = velkResultAs<Json>(r);
      ASSERT_TRUE(data && data->is_array() && !data->empty());
      last = data->front();
      statuses.push_back(last.value("status", -1LL));
    }
    // Twelve entries of 1, then the first is set to 0 and the last to 2: one query without a
    // figure, ten samples and the result. Any change in how many queries the simulated test takes
    // has to be matched here.
    std::vector<long long> expected(12, 1);
    expected.front() = 0;
    expected.back() = 2;
    EXPECT_EQ(statuses, expected) << "no figure yet, ten samples, the result";
    // Read from the last entry received, the one with the finished status. A missing max would
    // default to 0 and fail the check.
    EXPECT_GT(last.value("max", 0.0), 0.0);
    ok(velk::api::newCommand<VELKWebOrbSpeedStopCommand>(), std::make_shared<VELKWebOrbParser>());
  }
}

// ---- security and family protection ---------------------------------------------

TEST_F(CommandGroupsTest, SwitchesWriteThenRead) {
  for (bool local : {true, false}) {
    SCOPED_TRACE(local ? "local" : "cloud");
    setLocal(local);
    const int on = local ? 0 : 1;  // the cloud pass turns back what the local one turned
    auto intercept = velk::api::newCommand<VELKCGIOrbSetInterceptSwitchCommand>();
    intercept->enable = on == 1;
    ok(intercept, std::make_shared<VELKCGIParser>());
    // value() makes it possible to read the switch directly from the call. If no record comes back
    // it adds a failure of its own, and the comparison goes on with a default record.
    EXPECT_EQ(value<VELKCGIOrbInterceptInfo>(
                  ok(velk::api::newCommand<VELKCGIOrbInterceptCommand>(), std::make_shared<VELKCGIOrbInterceptParser>()))
                  .enable,
              on == 1);

    auto ddos = velk::api::newCommand<VELKCGISetDDOSStatusCommand>();
    ddos->wanping_status = on;
    ok(ddos, std::make_shared<VELKCGIParser>());
    EXPECT_EQ(value<VELKCGIDDOSInfo>(
                  ok(velk::api::newCommand<VELKCGIDDOSStatusCommand>(), std::make_shared<VELKCGIDDOSStatusParser>()))
                  .wanping_status,
              on);

    auto arp = velk::api::newCommand<VELKCGISetARPStatusCommand>();
    arp->arp_mode = on;
    ok(arp, std::make_shared<VELKCGIParser>());
    auto arpInfo = value<VELKCGIARPStatusInfo>(
        ok(velk::api::newCommand<VELKCGIAPRGetStatusCommand>(), std::make_shared<VELKCGIARPStatusParser>()));
    EXPECT_EQ(arpInfo.arp_mode, std::to_string(on));
    // The command was given a mode only, so this confirms that the rate it adds by itself leaves
    // the stored rate unchanged.
    EXPECT_EQ(arpInfo.arp_rate, "1");

    auto permit = velk::api::newCommand<VELKCGISetNetPermitCommand>();
    // Sets one of the two flags. The command sends both, as its row in the table test shows, so
    // the flag that is not set here is written as well, with the value the command starts with.
    permit->enable_deny_computer = on;
    ok(permit, std::make_shared<VELKCGIParser>());
    EXPECT_EQ(value<VELKCGINetPermitInfo>(
                  ok(velk::api::newCommand<VELKCGINetPermitCommand>(), std::make_shared<VELKCGINetPermitInfoParser>()))
                  .enable_deny_computer,
              on);

    auto dns = velk::api::newCommand<VELKWebOrbSetDNSTramperStateCommand>();
    dns->on_off = on;
    ok(dns, std::make_shared<VELKCGIParser>());
    auto state = ok(velk::api::newCommand<VELKWebOrbDNSTramperStateCommand>(),
                    std::make_shared<VELKWebOrbDNSTramperStateParser>());
    ASSERT_TRUE(velkResultAs<Json>(state));
    // The switch is written as a number but is read back as text, so the comparison needs
    // to_string. Json does not treat the text 1 and the number 1 as equal.
    EXPECT_EQ(*velkResultAs<Json>(state), std::to_string(on));
  }
  // A switch value other than 0 or 1 is refused with a mapped error.
  auto bad = velk::api::newCommand<VELKCGISetDDOSStatusCommand>();
  bad->wanping_status = 7;
  auto out = send(bad, std::make_shared<VELKCGIParser>());
  EXPECT_EQ(out->failures, 1);
}

// Add bodies carry mac0, mac1, ...; a removal carries the newest MAC of its
// list under mac0, so the watch removes A, B, C with three requests.
TEST_F(CommandGroupsTest, FamilyAddAndRemoveBodies) {
  VELKWebOrbAddFamilyMemberCommand add;
  add.macs = {"A", "", "C"};
  // An empty MAC keeps its place, so the number in each key is the index in the list and C stays
  // mac2.
  EXPECT_EQ(add.bodys(), (Json{{"mac0", "A"}, {"mac1", ""}, {"mac2", "C"}}));
  VELKWebOrbDelFamilyMemberCommand del;
  del.macs = {"A", "B"};
  EXPECT_EQ(del.bodys(), (Json{{"mac0", "B"}}));
  del.macs = {"A", ""};
  // The last entry is taken as it is, even when it is empty; the body does not go back to the
  // nearest filled one. With no entries at all there is no mac0 key.
  EXPECT_EQ(del.bodys(), (Json{{"mac0", ""}}));
  EXPECT_EQ(VELKWebOrbDelFamilyMemberCommand().bodys(), Json::object());

  auto macsOnRouter = [&] {
    std::vector<std::string> out;
    for (const auto& m : records<VELKFamilyMemberInfo>(
             ok(velk::api::newCommand<VELKWebOrbGetFamilyListCommond>(), std::make_shared<VELKCGIFamilyListPaser>()))) {
      out.push_back(m->mac);
    }
    return out;
  };
  const std::vector<std::string> members = {"AA:00:00:00:00:0A", "AA:00:00:00:00:0B", "AA:00:00:00:00:0C"};
  for (bool local : {true, false}) {
    SCOPED_TRACE(local ? "local" : "cloud");
    setLocal(local);
    sim.clearLog();
    auto addAll = velk::api::newCommand<VELKWebOrbAddFamilyMemberCommand>();
    addAll->macs = members;
    ok(addAll, std::make_shared<VELKCGICommonSuccessParser>());
    // One member from before plus the three just added. In the cloud pass the count is again 4
    // only because the local pass has removed its three.
    EXPECT_EQ(macsOnRouter().size(), 4u);  // with the member the router already watched

    // The list grows and is not cleared between the requests: {A}, {A, B}, {A, B, C}. As each body
    // takes only the newest entry, the three requests remove A, then B, then C, and sending the
    // complete list once would remove C alone.
    std::vector<std::string> collected;
    for (const auto& mac : members) {
      collected.push_back(mac);
      auto remove = velk::api::newCommand<VELKWebOrbDelFamilyMemberCommand>();
      remove->macs = collected;
      ok(remove, std::make_shared<VELKCGICommonSuccessParser>());
    }
    auto logged = requests(local ? "/app/push_msg/webs/delfamilylist.cgi" : "/api/addon/udelfamilylist");
    ASSERT_EQ(logged.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(logged[i].form.value("mac0", ""), members[i]);
      EXPECT_FALSE(logged[i].form.contains("mac1"));
    }
    EXPECT_EQ(macsOnRouter(), std::vector<std::string>{"3C:22:FB:01:02:03"});
  }
}

TEST(SecurityRecordsTest, ChildrenWindowsAndMemberTexts) {
  struct Window {
    const char* start;
    const char* end;
    bool nextDay;
  };
  // The window runs into the next day when its end lies before its start. 2130 to 2115 shows that
  // the minutes count within the same hour, and equal times stay on the same day. Empty texts give
  // false, and an end that is not a number, such as x after 9, counts as earlier.
  for (const Window w : {Window{"2100", "0000", true}, Window{"0800", "0800", false}, Window{"2130", "2115", true},
                         Window{"0800", "2100", false}, Window{"", "", false}, Window{"9", "x", true}}) {
    VELKWebOrbChildrenInfo c;
    c.start_time = w.start;
    c.end_time = w.end;
    EXPECT_EQ(c.isThoughtDay(), w.nextDay) << w.start << "-" << w.end;
  }
  VELKWebOrbChildrenInfo c;
  c.start_time = "0905";
  c.end_time = "2100";
  EXPECT_EQ(c.getStartTime(), "09:05");
  EXPECT_EQ(c.getEndTime(), "21:00");
  // The leading zero must not turn the text into an octal number, in which 09 would be invalid.
  EXPECT_EQ(VELKWebOrbChildrenInfo::getInt("09"), 9);
  EXPECT_EQ(VELKWebOrbChildrenInfo::getInt("10"), 10);

  VELKWebOrbAddChildrenCommand add;  // no info: five keys, empty
  // In the body sex is the number 0, whereas the form that the router logs shows it as text, as in
  // the table test.
  EXPECT_EQ(add.bodys(), (Json{{"mac", ""}, {"sex", 0}, {"start_time", ""}, {"end_time", ""}, {"period", ""}}));

  VELKFamilyMemberInfo m;
  EXPECT_FALSE(m.getActionDesc());
  EXPECT_FALSE(m.getActionTimeDesc());
  m.last_action_type = "2";
  // Only 0 and 1 have a text. Any description for another type would be wrong, so the result is
  // empty, just as it is for a member without a type.
  EXPECT_FALSE(m.getActionDesc());
  m.last_action_type = "0";
  // Compared with the localized string and not with a fixed text, so the check holds whichever
  // language is active.
  EXPECT_EQ(m.getActionDesc(), localizedString("下线"));
  m.last_action_type = "1";
  EXPECT_EQ(m.getActionDesc(), localizedString("上线"));
  m.last_time = "0";
  // A time of 0 stands for no event and gives no text, where formatting it would show the start of
  // the epoch as a time of day.
  EXPECT_FALSE(m.getActionTimeDesc());
  m.last_time = "1700000000";
  // The expected text comes from the same formatting function, so the result does not depend on
  // the time zone of the machine that runs the test.
  EXPECT_EQ(m.getActionTimeDesc(), TimeUtility::createDateStringFromNumber(1700000000, "HH:mm"));
  // A type given as a number reads the same.
  auto listed = records<VELKFamilyMemberInfo>(
      VELKCGIFamilyListPaser().parseResult(Json::array({{{"mac", "M"}, {"last_action_type", 0}}})));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]->getActionDesc(), localizedString("下线"));

  VELKSafetyLog log(Json{{"desc", "d"}, {"url", ""}, {"dns_ip", 5}, {"host", "h"}});
  EXPECT_EQ(log.desc(), "d");
  EXPECT_TRUE(log.url().empty());
  // A number is not converted here: dns_ip 5 leaves the field empty. The WAN parser above behaves
  // differently and turns a 5 in its DNS list into text.
  EXPECT_TRUE(log.dnsIp.empty());
  EXPECT_EQ(log.host, "h");
}

TEST(SecurityRecordsTest, ParsersOfOtherShapesAndLooseValues) {
  EXPECT_FALSE(VELKWebOrbDNSTramperStateParser().parseResult(Json::array()).has_value());
  EXPECT_FALSE(VELKWebOrbDNSTramperStateParser().parseResult(Json::object()).has_value());
  // The parser expects an array whose first object has the switch. It hands the value on without
  // changing its type, so the number 1 remains a number here, while the simulated router's reply
  // yields the text 1.
  auto sw = VELKWebOrbDNSTramperStateParser().parseResult(Json::array({{{"switch", 1}}}));
  ASSERT_TRUE(velkResultAs<Json>(sw));
  EXPECT_EQ(*velkResultAs<Json>(sw), 1);  // as received

  // The text 1 becomes the number 1, and a field that the reply does not have reads as 0. The
  // intercept parser below does the same kind of conversion from text to a flag.
  auto ddos = record<VELKCGIDDOSInfo>(VELKCGIDDOSStatusParser().parseResult({{"wanping_status", "1"}}));
  ASSERT_TRUE(ddos);
  EXPECT_EQ(ddos->wanping_status, 1);
  EXPECT_EQ(ddos->lan2lan_status, 0);
  auto intercept = record<VELKCGIOrbInterceptInfo>(VELKCGIOrbInterceptParser().parseResult({{"enable", "1"}}));
  ASSERT_TRUE(intercept);
  EXPECT_TRUE(intercept->enable);

  // Each parser gets a shape other than the one it reads: arrays or a bare string for the parsers
  // of single records, objects for the parsers of lists. The result must have no value at all,
  // since a record full of defaults would look like a router with everything switched off.
  for (VELKResult r : {VELKCGIOrbInterceptParser().parseResult(Json::array()),
                       VELKCGIDDOSStatusParser().parseResult("x"),
                       VELKCGIARPStatusParser().parseResult(Json::array()),
                       VELKCGINetPermitInfoParser().parseResult(Json::array()),
                       VELKCGIFamilyListPaser().parseResult(Json::object()),
                       VELKWebOrbChildrenListParser().parseResult(Json::object())}) {
    EXPECT_FALSE(r.has_value());
  }
}

}  // namespace
}  // namespace velk::test
