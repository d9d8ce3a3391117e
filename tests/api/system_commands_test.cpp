// VPN, reboot and schedule, firmware, detection, status, LAN and web
// management commands against the simulated router, locally and through the
// cloud; and the router information of the JSON API.
#include <gtest/gtest.h>

#include <functional>

#include "api/api_fixture.h"
#include "api/firmware_update.h"
#include "api/network_status.h"
#include "api/router_status.h"
#include "api/vpn_reboot_commands.h"
#include "platform/crypto.h"
#include "sim/routes.h"

namespace velk::test {
namespace {

using Json = nlohmann::json;

// Gives a reference to the record inside the outcome, so the outcome must outlive it; the tests
// therefore keep the result of send() in a named local, or read the field within the same
// expression. With no result, a result of another type or a null record, the test fails but goes
// on with an empty T instead of dereferencing null.
template <typename T>
const T& record(const Outcome& out) {
  // Static because the function returns a reference: a local fallback would be gone by the time
  // the caller read it. There is one for each record type T.
  static const T kEmpty{};
  const auto* p = out.as<std::shared_ptr<T>>();
  EXPECT_TRUE(p && *p) << "no record";
  return p && *p ? **p : kEmpty;
}

// False for an outcome without a result, with a result of another type, with a null record, or
// with a record whose success flag is off. It records no failure itself, so callers wrap it in
// EXPECT_TRUE or ASSERT_TRUE.
bool succeeded(const Outcome& out) {
  const auto* r = out.as<std::shared_ptr<VELKCGICommonSuccess>>();
  return r && *r && (*r)->success;
}

// The form the simulated peer received, without the cloud's account pair.
Json sentForm(const velk::sim::LogEntry& e) {
  // Works on a copy, so the log entry keeps its rid for later checks. Erasing an absent key does
  // nothing, so the same function serves requests that went straight to the router.
  Json form = e.form;
  form.erase("rid");
  form.erase("qt");
  return form;
}

// Adds to the simulator fixture the choice of route: after manage() the singleton provider holds a
// current router with a ticket, and the commands under test take their route from that shared
// state.
class SystemCommandsTest : public SimTest {
 protected:
  // The simulated router as the current router, with a live login session;
  // locally on its Wi-Fi, or through the cloud by a signed-in account.
  void manage(bool local) {
    // Filled from inside the callback, because the session is started on the simulator's own
    // router state; the value is needed again at the end, when the ticket is set.
    std::string cookie;
    sim.updateRouter([&](velk::sim::RouterState& r) { cookie = velk::sim::startSession(r); });
    auto r = sim.routerState();
    if (local) {
      joinRouterWifi();
      // Locally the router object is built by hand with just the BSSID and router id of the
      // simulated router. The cloud branch leaves setting up the current router to
      // manageThroughCloud().
      auto router = std::make_shared<VELKCorvane>();
      router->routerBindInfo->bssid = r.bssid;
      router->routerBindInfo->routerId = r.rid;
      auto& p = VELKCurrentRouterInfoProvider::shareInstance();
      p.currentRouter = router;
      p.isInLocalMode = true;
    } else {
      manageThroughCloud();
    }
    // Has to come after both branches: each of them decides which object is the current router,
    // and the ticket must land on that one. Without a current router this line would dereference
    // null.
    VELKCurrentRouterInfoProvider::shareInstance().currentRouter->routerBindInfo->ticket = cookie;
  }

  // Falls back to an empty object when the group does not exist, so callers can go on to read
  // members with value() and a default; value() on a JSON null would throw.
  Json systemGroup() { return sim.routerState().groups.value("system", Json::object()); }
};

// One row of the command table. The command and the parser are held as factories rather than
// objects, because the table is built once and run for two routes, and each run needs fresh ones.
struct SystemCase {
  const char* name;
  MakeCommand make;
  MakeParser parse;
  const char* local;  // the router path
  const char* cloud;  // the cloud path; null: always sent to the router
  // The exact form expected after sentForm() has removed the cloud's pair. It is the same for both
  // routes, so a row also states that the route does not change the form.
  Json body;
  std::function<void(const Outcome&)> check;
};

// Runs each row locally and then through the cloud, checking the parsed reply, the server, the
// path, the method and the form. Order matters within the table: a row that reads a setting stands
// before the row that writes it, so the reads see the seeded or default values, and the restore
// comes last.
TEST_F(SystemCommandsTest, EveryCommandSendsItsFormAndReadsItsReply) {
  // Two ways to ask without parameters: some commands send this filler pair, others an empty form.
  // The comparison is exact, so a row must name the right one.
  const Json noneed = {{"noneed", "noneed"}};
  const Json none = Json::object();
  const std::vector<SystemCase> cases = {
      // VPN clients
      {"VELKCGIPPTPGetCommand", command<VELKCGIPPTPGetCommand>(), parser<VELKCGISSHInfoParser>(),
       "app/pptp_client/webs/pptp_client_config_show.cgi", "device/ugetpptpclientconfig", noneed,
       [](const Outcome& o) {
         // These values are the ones put into the "pptp" record before each round, not defaults of
         // the parser.
         const auto& info = record<VELKCGISSHInfo>(o);
         EXPECT_EQ(info.server, "vpn.example.net");
         EXPECT_EQ(info.user, "alice");
         EXPECT_EQ(info.sshId, "0");
         EXPECT_TRUE(info.enable);
         EXPECT_EQ(info.port, "1723");
       }},
      {"VELKCGIL2TPGetCommand", command<VELKCGIL2TPGetCommand>(), parser<VELKCGISSHInfoParser>(),
       "app/l2tp_client/webs/l2tp_client_config_show.cgi", "device/ugetl2tpclientconfig", noneed,
       [](const Outcome& o) {
         const auto& info = record<VELKCGISSHInfo>(o);
         EXPECT_EQ(info.server, "l2tp.example.net");
         // The seed holds enable as the number 0 here, while the PPTP seed holds it as the text
         // "1"; between them the two rows cover both forms of the flag.
         EXPECT_FALSE(info.enable);
       }},
      {"VELKCGIPPTPSetCommand",
       command<VELKCGIPPTPSetCommand>([](auto& c) {
         // With deal "mod" the expected form carries id "0" and a pptp_mode, though neither is set
         // here; the command adds them itself, as it does port, encrypt and the other fixed
         // fields.
         c.deal = "mod", c.enable = "1", c.server = "vpn2.example.net", c.username = "bob", c.password = "enc";
       }),
       parser<VELKCGICommonSuccessParser>(), "app/pptp_client/webs/pptp_client_add.cgi", "device/umodifypptpclient",
       {{"server", "vpn2.example.net"}, {"user", "bob"}, {"pass", "enc"}, {"deal", "mod"}, {"enable", "1"},
        {"port", "1723"}, {"encrypt", "1"}, {"enable_nat", "1"}, {"pptp_mode", "isp"}, {"mode", "isp"},
        {"uiname", "WAN1"}, {"servernet", ""}, {"servermask", ""}, {"is_ipaddr", "0"}, {"id", "0"}},
       [](const Outcome& o) { EXPECT_TRUE(succeeded(o)); }},
      // A new client: no id, no PPTP mode; an empty password is left out.
      {"VELKCGIL2TPSetCommand",
       command<VELKCGIL2TPSetCommand>([](auto& c) {
         c.deal = "add", c.enable = "1", c.server = "l2tp2.example.net", c.username = "amy";
       }),
       parser<VELKCGICommonSuccessParser>(), "app/l2tp_client/webs/l2tp_client_add.cgi", "device/umodifyl2tpclient",
       {{"server", "l2tp2.example.net"}, {"user", "amy"}, {"deal", "add"}, {"enable", "1"}, {"port", "1723"},
        {"encrypt", "1"}, {"enable_nat", "1"}, {"mode", "isp"}, {"uiname", "WAN1"}, {"servernet", ""},
        {"servermask", ""}, {"is_ipaddr", "0"}, {"id", ""}},
       [](const Outcome& o) { EXPECT_TRUE(succeeded(o)); }},
      // reboot and its schedule
      {"VELKCGIRebootCommand", command<VELKCGIRebootCommand>(), parser<VELKCGIParser>(), "router/reboot.cgi",
       "router/ureboot", noneed,
       [](const Outcome& o) {
         // The default -1 makes a reply without err_no fail the check instead of passing as 0.
         const auto* reply = o.as<Json>();
         ASSERT_TRUE(reply);
         EXPECT_EQ(reply->value("err_no", -1), 0);
       }},
      {"VELKCGIRebootTimeShowCommand", command<VELKCGIRebootTimeShowCommand>(), parser<VELKCGIRebootTimeShowParser>(),
       "router/reboot_timer_show.cgi", "router/ushowreboottimer", none,
       [](const Outcome& o) {
         // Seeded before each round. The row below writes another schedule, so it must stay after
         // this one.
         const auto& t = record<VELKCGIRebootTimerInfo>(o);
         EXPECT_EQ(t.enable, "1");
         EXPECT_EQ(t.timer_day, "6");
         EXPECT_EQ(t.hour, "03");
         EXPECT_EQ(t.minute, "15");
       }},
      // An empty enable is left out.
      {"VELKCGIRebootTimeSetCommand", command<VELKCGIRebootTimeSetCommand>([](auto& c) {
         // Fields in order: enable, type, timer_day, hour, minute. The empty first one is why the
         // expected form has four keys and no "enable".
         c.rebootInfo = std::make_shared<VELKCGIRebootTimerInfo>(VELKCGIRebootTimerInfo{"", "1", "3", "04", "30"});
       }),
       parser<VELKCGIRebootTimeSetParser>(), "router/reboot_timer_set.cgi", "router/usetreboottimer",
       {{"type", "1"}, {"timer_day", "3"}, {"hour", "04"}, {"minute", "30"}},
       [](const Outcome& o) { EXPECT_TRUE(succeeded(o)); }},
      // firmware: the router's updater (relayed through the cloud) and the cloud's service
      {"VELKCGIRomUpdateCheckNewCommand", command<VELKCGIRomUpdateCheckNewCommand>([](auto& c) { c.op = "check"; }),
       parser<VELKCGIParser>(), "router/version_check.cgi", "router/ucallcgi",
       {{"cgi_path", "/router/version_check.cgi"}, {"op", "check"}}, [](const Outcome& o) { EXPECT_TRUE(o.as<Json>()); }},
      {"VELKCGIRomUpdateCheckNewCommand", command<VELKCGIRomUpdateCheckNewCommand>([](auto& c) { c.op = "dump"; }),
       parser<VELKROMUpdateInfoParser>(), "router/version_check.cgi", "router/ucallcgi",
       {{"cgi_path", "/router/version_check.cgi"}, {"op", "dump"}},
       [](const Outcome& o) {
         // Reads what the "check" row above made the updater do: the system group is emptied
         // before each round, so step 2 depends on that row having run first.
         const auto& info = record<VELKROMUpdateInfo>(o);
         EXPECT_EQ(info.step, 2);
         EXPECT_EQ(info.status, 20);
         EXPECT_EQ(info.version_new, "1.0.17.32508");
         // The router's own version text is HALO8_G7R-V1.0.16.32120, as the system status row
         // shows; the updater reports what follows the V.
         EXPECT_EQ(info.version_cur, "1.0.16.32120") << "the dotted part of the firmware text";
         EXPECT_EQ(info.statement, velk::crypto::base64Encode("修复已知问题\r\n提升稳定性")) << "Base64 of the notes";
       }},
      {"VELKWebOrbCheckUpdateCommand", command<VELKWebOrbCheckUpdateCommand>([](auto& c) { c.rom_version = "1.0.16.32120"; }),
       parser<VELKWebOrbRomUpdateCheckParser>(), "webOrb/checkupdate.cgi", "system/checkupdate",
       {{"rom_version", "1.0.16.32120"}},
       [](const Outcome& o) {
         const auto& info = record<VELKWebOrbRomUpdateInfo>(o);
         EXPECT_TRUE(info.is_update);
         EXPECT_EQ(info.version, "1.0.17.32508");
         EXPECT_EQ(info.disturb_interval, 3);
         EXPECT_EQ(info.recommendPercent, 80);
         EXPECT_EQ(info.downloadkey, "dlkey-1");
       }},
      {"VELKWebOrbRomDownloadCommand", command<VELKWebOrbRomDownloadCommand>([](auto& c) {
         // This row must precede the percent query below, which reads the progress of the download
         // started here. Its own check is empty because the loop already asserts the success and
         // the form.
         c.uri = "https://127.0.0.1/rom/1.0.17.32508.bin", c.iplist = "127.0.0.1", c.downloadkey = "dlkey-1", c.md5 = "ab";
       }),
       parser<VELKWebOrbParser>(), "webOrb/download.cgi", "upd/uromdownload",
       {{"uri", "https://127.0.0.1/rom/1.0.17.32508.bin"}, {"iplist", "127.0.0.1"}, {"downloadkey", "dlkey-1"}, {"md5", "ab"}},
       [](const Outcome&) {}},
      {"VELKWebOrbRomDownloadQueryCommand", command<VELKWebOrbRomDownloadQueryCommand>(),
       parser<VELKWebOrbRomDownloadQueryParser>(), "webOrb/download_percent.cgi", "upd/ugetdownloadpercent", none,
       [](const Outcome& o) {
         const auto* percent = o.as<Json>();
         ASSERT_TRUE(percent);
         // The first query after the download order reads a quarter. Progress moves with the
         // queries, not with time: in the firmware test below the fourth query reads 100.
         EXPECT_EQ(*percent, 25);
       }},
      // detection and status
      {"VELKCGIQueryWanTypeCommand", command<VELKCGIQueryWanTypeCommand>(), parser<VELKCGIWanTypeParser>(),
       "router/get_wan_type.cgi", nullptr, {{"uiname", "WAN1"}},
       [](const Outcome& o) {
         // The parser hands on the bare JSON value of the type, not a record, so it is read with
         // as<Json>() and compared as a number.
         const auto* type = o.as<Json>();
         ASSERT_TRUE(type);
         EXPECT_EQ(*type, 1);
       }},
      {"VELKDNSCheckCommand", command<VELKDNSCheckCommand>(), parser<VELKCGIParser>(), "router/dns_check.cgi",
       "router/ucallcgi", {{"cgi_path", "/router/dns_check.cgi"}},
       [](const Outcome& o) {
         ASSERT_TRUE(o.as<Json>());
         // The default differs from the expected value on purpose: a reply lacking check_dns_res
         // gives -1 and fails.
         EXPECT_EQ(o.as<Json>()->value("check_dns_res", -1), 0);
       }},
      {"VELKCGINetStatusCheckCommand", command<VELKCGINetStatusCheckCommand>(), parser<VELKCGIParser>(),
       "router/detect_net.cgi", "wifi/udetectnet", none,
       [](const Outcome& o) {
         ASSERT_TRUE(o.as<Json>());
         EXPECT_EQ(o.as<Json>()->value("detect_res", -1), 1);
       }},
      {"VELKCGIWanHttpDetectSetCommand", command<VELKCGIWanHttpDetectSetCommand>(), parser<VELKCGIParser>(),
       "router/set_wan_http_detect.cgi", nullptr, {{"num", "2"}, {"url_0", "www.bing.com"}, {"url_1", "www.yahoo.com"}},
       [](const Outcome& o) { EXPECT_TRUE(o.as<Json>()); }},
      {"VELKCGIDoWanHttpDetectCommand", command<VELKCGIDoWanHttpDetectCommand>(),
       parser<VELKCGIWanHttpDetectResultParser>(), "router/dump_wan_http_detect.cgi", nullptr, none,
       [](const Outcome& o) {
         // This parser's result is a plain string, so neither record() nor as<Json>() would find
         // it.
         ASSERT_TRUE(o.as<std::string>());
         EXPECT_EQ(*o.as<std::string>(), "1");
       }},
      {"VELKCGIConnectStatusCommand", command<VELKCGIConnectStatusCommand>(), parser<VELKCGIConnectStatusParser>(),
       "router/interface_status_show.cgi", "router/ugetifstatus", noneed,
       [](const Outcome& o) {
         const auto& link = record<VELKCGIConnectStatusInfo>(o);
         EXPECT_EQ(link.status, 0);
         EXPECT_EQ(link.ip, "100.64.0.2");
         // The value -1 means that the reply had no WISP block, as opposed to status 0, which the
         // WAN link above really reports.
         EXPECT_EQ(link.status_wisp, -1);
       }},
      {"VELKCGISystemStatusCommand", command<VELKCGISystemStatusCommand>(), parser<VELKCGISystemStatusParser>(),
       "router/ajax_show_system_status.cgi", "router/ugetsystemstatus", noneed,
       [](const Outcome& o) {
         const auto& s = record<VELKCGISystemStatus>(o);
         EXPECT_EQ(s.model, "HALO8_G7");
         EXPECT_EQ(s.version, "HALO8_G7R-V1.0.16.32120");
         // The up time stays a JSON object with its own members, while connects is kept as text,
         // so 12 is compared as a string.
         EXPECT_EQ(s.upTime.value("day", -1), 1);
         EXPECT_EQ(s.connects, "12");
       }},
      // LAN and web management
      {"VELKCGIGetLanCommand", command<VELKCGIGetLanCommand>(), parser<VELKCGIGetLanParser>(), "router/lan_show.cgi",
       "device/ugetlaninfo", {{"nonneed", "nonneed"}},
       [](const Outcome& o) {
         // Must run before the LAN write below, which moves the router's address to 10.0.0.1.
         const auto& lan = record<VELKCGILanInfo>(o);
         EXPECT_EQ(lan.lanIp, "192.168.0.1");
         EXPECT_TRUE(lan.dhcpEnable);
         EXPECT_EQ(lan.dhcpEnd, "192.168.0.200");
       }},
      {"VELKCGISetLanCommand", command<VELKCGISetLanCommand>([](auto& c) {
         // Fields in order: address, mask, DHCP switch, first and last DHCP address. The bool true
         // goes out as dhcp_enable "1", together with a dhcp_enable_radio of "0".
         c.lanInfo = std::make_shared<VELKCGILanInfo>(
             VELKCGILanInfo{"10.0.0.1", "255.255.255.0", true, "10.0.0.10", "10.0.0.99"});
       }),
       parser<VELKCGICommonSuccessParser>(), "router/lan_set.cgi", nullptr,
       {{"lan_ip", "10.0.0.1"}, {"lan_mask", "255.255.255.0"}, {"dhcp_enable_radio", "0"}, {"dhcp_enable", "1"},
        {"dhcp_start", "10.0.0.10"}, {"dhcp_end", "10.0.0.99"}},
       [](const Outcome& o) { EXPECT_TRUE(succeeded(o)); }},
      {"VELKCGIGetWebportCommand", command<VELKCGIGetWebportCommand>(), parser<VELKCGIGetWebPortParser>(),
       "router/WebPortSet_show.cgi", nullptr, noneed,
       [](const Outcome& o) { EXPECT_EQ(record<VELKCGIWebPortInfo>(o).port, "80"); }},
      {"VELKCGISetWebportCommand", command<VELKCGISetWebportCommand>([](auto& c) {
         c.webPortInfo = std::make_shared<VELKCGIWebPortInfo>(VELKCGIWebPortInfo{"8081"});
       }),
       parser<VELKCGICommonSuccessParser>(), "router/WebPortSet.cgi", nullptr, {{"webport", "8081"}},
       [](const Outcome& o) { EXPECT_TRUE(succeeded(o)); }},
      {"VELKCGIGetWebRemoteCommand", command<VELKCGIGetWebRemoteCommand>(), parser<VELKCGIGetWebRemoteParser>(),
       "router/WebRemotePortShow.cgi", nullptr, noneed,
       [](const Outcome& o) {
         const auto& remote = record<VELKCGIWebRemoteInfo>(o);
         EXPECT_EQ(remote.remotemE, "0");
         EXPECT_EQ(remote.remotemPort, "8080");
       }},
      {"VELKCGISetWebRemoteCommand", command<VELKCGISetWebRemoteCommand>([](auto& c) {
         // The middle field is the port. It goes out under the all-lowercase key remotemport,
         // unlike the member remotemPort that the read above fills.
         c.remoteInfo = std::make_shared<VELKCGIWebRemoteInfo>(VELKCGIWebRemoteInfo{1, "8443", "1"});
       }),
       parser<VELKCGICommonSuccessParser>(), "router/WebRemotePortSet.cgi", nullptr,
       {{"remotemE_radio", "1"}, {"remotemE", "1"}, {"remotemport", "8443"}},
       [](const Outcome& o) { EXPECT_TRUE(succeeded(o)); }},
      // last: it puts the settings back to their defaults
      {"VELKCGIRestoreDefaultCommand", command<VELKCGIRestoreDefaultCommand>(), parser<VELKCGICommonSuccessParser>(),
       "router/RestoreDefault.cgi", "router/urestore", noneed, [](const Outcome& o) { EXPECT_TRUE(succeeded(o)); }},
  };

  // The local round goes first; the cloud round then repeats the same rows, which works because
  // the whole system group is seeded anew.
  for (bool local : {true, false}) {
    SCOPED_TRACE(local ? "local" : "cloud");
    sim.updateRouter([](velk::sim::RouterState& r) {
      // Replaces the group instead of merging into it. This drops what the write rows of the
      // previous round left and also the reboots and restores counters, which are expected to be
      // exactly 1 after each round.
      r.groups["system"] = Json::object();
      r.groups["system"]["pptp"] = {{"id", "0"}, {"enable", "1"}, {"server", "vpn.example.net"}, {"user", "alice"},
                                    {"pass", "x"}, {"port", "1723"}};
      r.groups["system"]["l2tp"] = {{"id", "0"}, {"enable", 0}, {"server", "l2tp.example.net"}};
      r.groups["system"]["reboot_timer"] = {
          {"enable", "1"}, {"type", "1"}, {"timer_day", "6"}, {"hour", "03"}, {"minute", "15"}};
    });
    // The session is reset before manage(), because manage() then sets up the router, the route
    // and the ticket that the commands of this round use.
    resetSession();
    manage(local);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Several rows share a path: both version checks go to router/version_check.cgi, and in the
      // cloud round the DNS check also goes to router/ucallcgi. Without clearing, the count of
      // exactly one request below would fail.
      sim.clearLog();
      auto cmd = c.make();
      EXPECT_EQ(cmd->className(), c.name);
      auto out = send(cmd, c.parse());
      // Stops the whole test, since the row's check would otherwise read a result that is not
      // there. The message prints the error text when there is one.
      ASSERT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
      c.check(*out);

      // A row without a cloud path goes to the router in both rounds. In the cloud round the
      // reboot is thus expected at /api/router/ureboot, but the WAN type query still at
      // /router/get_wan_type.cgi.
      const bool toRouter = local || !c.cloud;
      const std::string path = toRouter ? std::string("/") + c.local : std::string("/api/") + c.cloud;
      auto logged = requests(path);
      ASSERT_EQ(logged.size(), 1u) << path;
      EXPECT_EQ(logged[0].server, toRouter ? "router" : "cloud");
      EXPECT_EQ(logged[0].method, "POST");
      // Compares whole objects, so an additional key fails just as a missing or changed one does.
      EXPECT_EQ(sentForm(logged[0]), c.body);
      if (!toRouter) {
        // The router id was stripped for the comparison above, so it is checked here on the
        // untouched log entry; it must name the simulated router.
        EXPECT_EQ(logged[0].form.value("rid", ""), sim.routerState().rid);
      }
    }
    auto g = systemGroup();
    // Exactly one of each per round: a command carried out twice would show as 2. The reboot count
    // is still there although the restore ran after it.
    EXPECT_EQ(g.value("reboots", 0), 1);
    EXPECT_EQ(g.value("restores", 0), 1);
  }
}

// A write followed by a read gives back what was written.
TEST_F(SystemCommandsTest, WritesAreReadBack) {
  manage(true);
  auto vpn = velk::api::newCommand<VELKCGIL2TPSetCommand>();
  // A complete new client, so that the partial change that follows has stored values it could
  // damage.
  vpn->deal = "add", vpn->enable = "1", vpn->server = "10.8.0.1", vpn->username = "carol", vpn->password = "cipher";
  ASSERT_TRUE(succeeded(*send(vpn, std::make_shared<VELKCGICommonSuccessParser>())));
  auto off = velk::api::newCommand<VELKCGIL2TPSetCommand>();
  // Server, user name and password stay unset and are left out of the form. The read below proves
  // that leaving them out keeps the stored values: only the enable flag differs from what was
  // added.
  off->deal = "mod", off->enable = "0";  // switch the client off, nothing else
  ASSERT_TRUE(succeeded(*send(off, std::make_shared<VELKCGICommonSuccessParser>())));
  auto client = send(velk::api::newCommand<VELKCGIL2TPGetCommand>(), std::make_shared<VELKCGISSHInfoParser>());
  const auto& info = record<VELKCGISSHInfo>(*client);
  EXPECT_EQ(info.server, "10.8.0.1");
  EXPECT_EQ(info.user, "carol");
  EXPECT_EQ(info.pass, "cipher");
  EXPECT_FALSE(info.enable);
  // The other protocol's client is untouched: none was set up.
  auto none = send(velk::api::newCommand<VELKCGIPPTPGetCommand>(), std::make_shared<VELKCGISSHInfoParser>());
  // Nothing seeded a PPTP record in this test. The request itself succeeds, and the parser yields
  // no result for it, which is not reported as a failure.
  EXPECT_EQ(none->successes, 1);
  EXPECT_FALSE(none->result.has_value());

  auto timer = velk::api::newCommand<VELKCGIRebootTimeSetCommand>();
  timer->rebootInfo = std::make_shared<VELKCGIRebootTimerInfo>(VELKCGIRebootTimerInfo{"1", "1", "7", "02", "05"});
  ASSERT_TRUE(succeeded(*send(timer, std::make_shared<VELKCGIRebootTimeSetParser>())));
  auto shown = send(velk::api::newCommand<VELKCGIRebootTimeShowCommand>(), std::make_shared<VELKCGIRebootTimeShowParser>());
  const auto& t = record<VELKCGIRebootTimerInfo>(*shown);
  // Joins the five fields to compare them at once: enable 1, type 1, day 7, hour 02, minute 05.
  // The two adjacent literals form the one string "1170205".
  EXPECT_EQ(t.enable + t.type + t.timer_day + t.hour + t.minute, "11702" "05");

  auto lan = velk::api::newCommand<VELKCGISetLanCommand>();
  // DHCP is off here, the opposite of the table test, yet both range addresses are still sent and
  // must read back unchanged.
  lan->lanInfo = std::make_shared<VELKCGILanInfo>(VELKCGILanInfo{"172.16.1.1", "255.255.0.0", false, "172.16.1.2", "172.16.1.9"});
  ASSERT_TRUE(succeeded(*send(lan, std::make_shared<VELKCGICommonSuccessParser>())));
  auto lanRead = send(velk::api::newCommand<VELKCGIGetLanCommand>(), std::make_shared<VELKCGIGetLanParser>());
  const auto& l = record<VELKCGILanInfo>(*lanRead);
  EXPECT_EQ(l.lanIp, "172.16.1.1");
  EXPECT_EQ(l.lanMask, "255.255.0.0");
  EXPECT_FALSE(l.dhcpEnable);
  EXPECT_EQ(l.dhcpStart + "-" + l.dhcpEnd, "172.16.1.2-172.16.1.9");

  auto port = velk::api::newCommand<VELKCGISetWebportCommand>();
  port->webPortInfo = std::make_shared<VELKCGIWebPortInfo>(VELKCGIWebPortInfo{"8888"});
  ASSERT_TRUE(succeeded(*send(port, std::make_shared<VELKCGICommonSuccessParser>())));
  auto portRead = send(velk::api::newCommand<VELKCGIGetWebportCommand>(), std::make_shared<VELKCGIGetWebPortParser>());
  EXPECT_EQ(record<VELKCGIWebPortInfo>(*portRead).port, "8888");

  auto remote = velk::api::newCommand<VELKCGISetWebRemoteCommand>();
  // Differs from the defaults read in the table test, "0" and "8080", so the values read back can
  // only come from this write.
  remote->remoteInfo = std::make_shared<VELKCGIWebRemoteInfo>(VELKCGIWebRemoteInfo{1, "9443", "1"});
  ASSERT_TRUE(succeeded(*send(remote, std::make_shared<VELKCGICommonSuccessParser>())));
  auto remoteRead = send(velk::api::newCommand<VELKCGIGetWebRemoteCommand>(), std::make_shared<VELKCGIGetWebRemoteParser>());
  const auto& rr = record<VELKCGIWebRemoteInfo>(*remoteRead);
  EXPECT_EQ(rr.remotemE, "1");
  EXPECT_EQ(rr.remotemPort, "9443");
}

// The router's updater: check, offer, update, then the download progresses on
// every state query until the new version runs. The cloud's service follows
// the same download to its install order.
TEST_F(SystemCommandsTest, FirmwareUpdatesRunToTheNewVersion) {
  for (bool local : {true, false}) {
    SCOPED_TRACE(local ? "local" : "cloud");
    // Emptying the group makes the updater start over, and the version has to go back too: the
    // rounds end with an installed or offered 1.0.17, and there would be nothing newer to find.
    sim.updateRouter([](velk::sim::RouterState& r) {
      r.groups["system"] = Json::object();
      r.version = "HALO8_G7R-V1.0.16.32120";  // as before the last round's install
    });
    resetSession();
    manage(local);
    // Sends the updater one operation. The parser is the caller's choice because the same "dump"
    // reply is read in two ways: as the offer at step 2 and as the download state from step 5 on.
    auto op = [&](const char* name, std::shared_ptr<VELKBaseHttpParser> p) {
      auto c = velk::api::newCommand<VELKCGIRomUpdateCheckNewCommand>();
      c->op = name;
      return send(c, std::move(p));
    };
    ASSERT_EQ(op("check", std::make_shared<VELKCGIParser>())->successes, 1);
    // The outcome is a temporary that lives until the end of this expression, so reading the step
    // here is fine, but a reference from record() could not be kept.
    ASSERT_EQ(record<VELKROMUpdateInfo>(*op("dump", std::make_shared<VELKROMUpdateInfoParser>())).step, 2);
    ASSERT_EQ(op("update", std::make_shared<VELKCGIParser>())->successes, 1);
    std::vector<std::string> sizes;
    // Starts at 5 so that the loop is entered; step 5 is the one in which the download runs. The
    // limit of ten dumps ends the loop if the updater never leaves that step.
    std::int64_t step = 5;
    while (step == 5 && sizes.size() < 10) {
      auto dumped = op("dump", std::make_shared<VELKROMDownloadInfoParser>());
      const auto& d = record<VELKROMDownloadInfo>(*dumped);
      step = d.step;
      // The dump that reports the next step is not part of the download, so its size is not
      // collected.
      if (step != 5) break;
      sizes.push_back(d.cur_size);
      EXPECT_EQ(d.total_size, "16777216");
    }
    // Each dump advances the download by a quarter of 16777216, which is 4194304. Four dumps
    // therefore report step 5, and the fifth reports step 6 and ends the loop.
    EXPECT_EQ(sizes, (std::vector<std::string>{"4194304", "8388608", "12582912", "16777216"}));
    EXPECT_EQ(step, 6);
    auto status = send(velk::api::newCommand<VELKCGISystemStatusCommand>(), std::make_shared<VELKCGISystemStatusParser>());
    EXPECT_EQ(record<VELKCGISystemStatus>(*status).version, "HALO8_G7R-V1.0.17.32508") << "the installed firmware";

    // The cloud's service: offer for the old version, download, progress, install.
    sim.updateRouter([](velk::sim::RouterState& r) {
      r.groups["system"] = Json::object();
      r.version = "HALO8_G7R-V1.0.16.32120";  // the old firmware again
    });
    auto check = velk::api::newCommand<VELKWebOrbCheckUpdateCommand>();
    auto offered = send(check, std::make_shared<VELKWebOrbRomUpdateCheckParser>());
    // Refers into the outcome held by "offered", which has to live until the download command has
    // copied its fields.
    const auto& offer = record<VELKWebOrbRomUpdateInfo>(*offered);
    ASSERT_TRUE(offer.is_update);
    auto download = velk::api::newCommand<VELKWebOrbRomDownloadCommand>();
    // The download key is left unset on purpose; the check after the send shows that an unset key
    // is omitted from the form and that the order is accepted without it.
    download->uri = offer.url, download->iplist = offer.iplist, download->md5 = offer.md5;
    ASSERT_EQ(send(download, std::make_shared<VELKWebOrbParser>())->successes, 1);
    EXPECT_FALSE(requests(local ? "/webOrb/download.cgi" : "/api/upd/uromdownload").back().form.contains("downloadkey"));
    // Called twice, once before the download is complete and once after, with a new command each
    // time.
    auto install = [&] { return send(velk::api::newCommand<VELKWebOrbUpdateRomCommand>(), std::make_shared<VELKWebOrbParser>()); };
    EXPECT_EQ(install()->failures, 1);  // not downloaded yet
    Json percent;
    // Progress moves on with each query, so four of them take the download from its start to 100;
    // with fewer, the install below would still be refused.
    for (int i = 0; i < 4; ++i) {
      auto q = send(velk::api::newCommand<VELKWebOrbRomDownloadQueryCommand>(),
                    std::make_shared<VELKWebOrbRomDownloadQueryParser>());
      ASSERT_TRUE(q->as<Json>());
      percent = *q->as<Json>();
    }
    EXPECT_EQ(percent, 100);
    auto installed = install();
    ASSERT_EQ(installed->successes, 1);
    // Both install orders reached the server, the refused one as well, so the refusal was the
    // server's answer and not a check made before sending. The two rounds use different paths, so
    // the earlier round does not add to the count.
    EXPECT_EQ(requests(local ? "/webOrb/update.cgi" : "/api/upd/uromupdateprogress").size(), 2u);
    auto progress = installed->as<Json>();
    ASSERT_TRUE(progress && progress->is_array());
    // The reply is a list; its first element is the progress record.
    EXPECT_EQ(VELKRouterRomUpdateProgressInfo::initWithDic(progress->at(0))->progress, 100);
  }
}

// Without an operation the command still names its CGI and sends "op" empty;
// the router refuses the unknown operation with a mapped error.
TEST_F(SystemCommandsTest, VersionCheckWithoutOperationSendsAnEmptyOne) {
  for (bool local : {true, false}) {
    SCOPED_TRACE(local ? "local" : "cloud");
    resetSession();
    manage(local);
    sim.clearLog();
    auto out = send(velk::api::newCommand<VELKCGIRomUpdateCheckNewCommand>(), std::make_shared<VELKCGIParser>());
    // Must stop here if no error came back, since the next line dereferences it.
    ASSERT_TRUE(out->error);
    EXPECT_EQ(out->error->type, 1);
    auto logged = requests(local ? "/router/version_check.cgi" : "/api/router/ucallcgi");
    ASSERT_EQ(logged.size(), 1u);
    // The form names the CGI on the local route too, although the path already says it, so the
    // expected form is the same for both routes.
    EXPECT_EQ(sentForm(logged[0]), (Json{{"cgi_path", "/router/version_check.cgi"}, {"op", ""}}));
  }
}

// A write that lacks the inputs it needs fails through the failure callback
// and sends nothing.
TEST_F(SystemCommandsTest, WritesWithoutTheirInputsAreRefusedUnsent) {
  manage(true);
  // Builds a complete LAN write and empties the one field that the member pointer names. With a
  // null pointer nothing is emptied, which gives the counterpart at the end of the test that must
  // be sent.
  auto lanWithout = [](std::string VELKCGILanInfo::*field) {
    auto c = velk::api::newCommand<VELKCGISetLanCommand>();
    c->lanInfo = std::make_shared<VELKCGILanInfo>(VELKCGILanInfo{"10.0.0.1", "255.0.0.0", true, "10.0.0.2", "10.0.0.3"});
    if (field) (*c->lanInfo).*field = "";
    return c;
  };
  auto remote = velk::api::newCommand<VELKCGISetWebRemoteCommand>();
  // The switch is on but the port is empty, so the record exists and only its content is lacking.
  remote->remoteInfo = std::make_shared<VELKCGIWebRemoteInfo>(VELKCGIWebRemoteInfo{1, "", "1"});
  auto download = velk::api::newCommand<VELKWebOrbRomDownloadCommand>();
  download->uri = "https://127.0.0.1/rom.bin";
  download->iplist = "127.0.0.1";  // no md5
  // Pairs each command with the path it would have used. Two kinds of gap are covered: commands
  // whose record was never set, such as the first LAN and the web port write, and commands whose
  // record or fields are incomplete.
  const std::vector<std::pair<std::shared_ptr<VELKBaseHttpCommand>, const char*>> refused = {
      {velk::api::newCommand<VELKCGISetLanCommand>(), "/router/lan_set.cgi"},
      {lanWithout(&VELKCGILanInfo::lanIp), "/router/lan_set.cgi"},
      {lanWithout(&VELKCGILanInfo::dhcpEnd), "/router/lan_set.cgi"},
      {velk::api::newCommand<VELKCGISetWebportCommand>(), "/router/WebPortSet.cgi"},
      {remote, "/router/WebRemotePortSet.cgi"},
      {download, "/webOrb/download.cgi"},
  };
  for (const auto& [cmd, path] : refused) {
    SCOPED_TRACE(cmd->className());
    // The parser does not matter for these commands, as there is no reply to read.
    auto out = send(cmd, std::make_shared<VELKCGICommonSuccessParser>());
    EXPECT_EQ(out->successes, 0);
    ASSERT_EQ(out->failures, 1);
    ASSERT_TRUE(out->error);
    // The error type and the code -1000 mark a failure raised on the client's side; the message
    // has to say that something is missing.
    EXPECT_EQ(out->error->type, VELKError::kTypeSystem);
    EXPECT_EQ(out->error->errorCode, -1000);
    EXPECT_NE(out->error->errorMsg.find("missing"), std::string::npos) << out->error->errorMsg;
    EXPECT_TRUE(requests(path).empty());
  }
  // Complete, the same LAN write goes out.
  EXPECT_TRUE(succeeded(*send(lanWithout(nullptr), std::make_shared<VELKCGICommonSuccessParser>())));
  // Exactly one request, although three LAN writes were refused before it: this also confirms that
  // none of those was sent late.
  EXPECT_EQ(requests("/router/lan_set.cgi").size(), 1u);
}

// router.getRouterInfo: the section flags go out as sent and the record holds
// the sections the router returned.
TEST_F(SystemCommandsTest, RouterInformationOverTheJsonApi) {
  // The eleven flags a new command sends by default. Three of them are "0", and the sections
  // checked below follow from this table.
  const Json flags = {{"profile", "1"},      {"wifi_2gconfig", "1"}, {"wifi_5gconfig", "1"}, {"lan_config", "0"},
                      {"lan_status", "1"},   {"wan_config", "0"},    {"wan_status", "0"},    {"dynamic_info", "1"},
                      {"station_info", "1"}, {"safe_switch", "1"},   {"internet_status", "1"}};
  for (bool local : {true, false}) {
    SCOPED_TRACE(local ? "local" : "cloud");
    resetSession();
    manage(local);
    sim.clearLog();
    auto cmd = velk::api::newCommand<VELKQueryRouterStatusCmd>();
    EXPECT_EQ(cmd->cmd, "router.getRouterInfo");
    EXPECT_EQ(cmd->url(), "router/getRouterInfo");
    auto out = send(cmd, std::make_shared<VELKRouterStatusParser>());
    ASSERT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
    const auto& status = record<VELKRouterStatus>(*out);
    auto r = sim.routerState();
    // Asserted rather than expected, because the lines below dereference these parts. The
    // station_info section is the one that fills staticInfo.
    ASSERT_TRUE(status.hardwareInfo && status.twoGConfig && status.fiveGConfig && status.lanStatus);
    ASSERT_TRUE(status.dynamicInfo && status.staticInfo && status.safeSwitch && status.internetStatus);
    EXPECT_FALSE(status.lanConfig || status.wanConfig || status.wanStatus);  // asked to be left out
    EXPECT_EQ(status.hardwareInfo->rom_version, r.version);
    EXPECT_EQ(status.hardwareInfo->antenna, "4");
    EXPECT_EQ(status.hardwareInfo->chip_5g, "MT7612E");
    EXPECT_EQ(status.twoGConfig->wifi_ssid, r.ssid);
    EXPECT_EQ(status.fiveGConfig->wifi_bandwidth_set, "80");
    EXPECT_EQ(status.dynamicInfo->stat_anti_hacking, 3);
    EXPECT_EQ(status.internetStatus->topSpeed, "100");
    EXPECT_EQ(status.safeSwitch->safeSwitchOffCount(), 1);  // ARP attack protection is off
    // The sum of the switches that are off and one more if the station permit is not on: here 1 +
    // 0.
    EXPECT_EQ(status.unopenedSafeItemCount(), 1);
    EXPECT_EQ(status.description().find(r.wpaKey), std::string::npos);  // no password in logs

    Json sent;
    // The local request goes to a path under /home1/ with an encrypted body, so the flags are read
    // from the decrypted copy in the log; the cloud request carries them in its plain form.
    if (local) {
      auto logged = requests("/home1/");
      ASSERT_EQ(logged.size(), 1u);
      sent = logged[0].decrypted;
      EXPECT_EQ(sent.value("cmd", ""), "router.getRouterInfo");
      // Removes the fields that accompany each request, so that only the section flags remain for
      // the comparison.
      for (const char* k : {"cmd", "ticket", "router_id", "plat", "user_mac", "versioncode"}) sent.erase(k);
    } else {
      auto logged = requests("/router/getRouterInfo");
      ASSERT_EQ(logged.size(), 1u);
      sent = logged[0].form;
      EXPECT_EQ(sent.value("router_id", ""), r.rid);
      // This list has no "cmd" and no "ticket", unlike the local one, so either of them in the
      // cloud form would make the comparison below fail.
      for (const char* k : {"qt", "router_id", "plat", "user_mac", "versioncode"}) sent.erase(k);
    }
    EXPECT_EQ(sent, flags);
  }

  // Other sections when the caller asks for them.
  auto cmd = velk::api::newCommand<VELKQueryRouterStatusCmd>();
  // Replaces the default flags instead of adding to them: the profile section is on by default,
  // and it is absent from the reply checked below. The route is still the cloud's, from the last
  // round.
  cmd->configDic = {{"wan_config", "1"}, {"lan_config", "1"}};
  auto out = send(cmd, std::make_shared<VELKRouterStatusParser>());
  const auto& status = record<VELKRouterStatus>(*out);
  EXPECT_TRUE(status.wanConfig && status.lanConfig);
  EXPECT_FALSE(status.hardwareInfo);
  // The expectation above does not end the test, so the pointer is checked again before it is
  // used.
  if (status.lanConfig) {
    EXPECT_EQ(status.lanConfig->dhcp_ip_prefix, "192.168.0.");
  }
}

}  // namespace
}  // namespace velk::test
