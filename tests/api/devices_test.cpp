// The connected-device, touch-to-connect, host-monitor, speed-rule and binding
// commands against the simulated router: on the LAN after the administrator
// login, and through the cloud where a command has a cloud form. Each step
// checks the form the router (or cloud) received and the record parsed from
// the reply; the steps write and then read back.
#include <gtest/gtest.h>

#include <functional>

#include "api/api_fixture.h"
#include "api/device_commands.h"
#include "api/host_monitor_commands.h"
#include "api/host_rule_commands.h"
#include "api/touch_link_commands.h"
#include "session/login_manager.h"

namespace velk::test {
namespace {

using Json = nlohmann::json;

// Must match the type that the list parsers store, since resultAs looks the result up by its exact
// type.
template <typename R>
using List = std::vector<std::shared_ptr<R>>;

// The record (or list) a step ended with; fails the test when it is missing.
template <typename T>
const T& resultAs(const Outcome& out) {
  // Static because the function returns a reference, which has to stay valid after a miss.
  // EXPECT_TRUE does not stop the test, so the caller goes on with this empty value; the checks on
  // lists therefore assert the size before they index.
  static const T kEmpty{};
  const T* r = out.as<T>();
  EXPECT_TRUE(r) << "no result of the expected type";
  return r ? *r : kEmpty;
}

// The last three bytes hold the host's index in hexadecimal, as the test with 1000 hosts also
// shows (index 999 ends in 00:03:E7). The steps below rely on these hosts being in the simulator's
// list.
constexpr const char* kHost0 = "3C:22:FB:00:00:00";
constexpr const char* kHost1 = "3C:22:FB:00:00:01";
constexpr const char* kHost2 = "28:6C:07:00:00:02";  // a Xiaomi phone
constexpr const char* kIp0 = "192.168.1.2";

// Finds a device by its MAC, so a check does not depend on list order. The pointer belongs to the
// list and is valid only as long as the list is; null means that no device has that MAC. A device
// whose mac is nil never matches.
const VELKWebOrbDeviceInfo* deviceWithMac(const VELKWebOrbDeviceList& list, const std::string& mac) {
  for (const auto& d : list) {
    if (d && d->mac == mac) return d.get();
  }
  return nullptr;
}

// The fixed keys of a rule change, with the inputs that were set.
Json ruleForm(Json inputs) {
  // All values are texts, because that is how they arrive in a form. The inputs are merged in
  // last, so they add keys and would replace a fixed one. An input that was not passed stays
  // absent, and the exact comparison in runSteps then proves that the command did not send it.
  Json form = {{"enable", "1"},          {"prio", "56"},        {"lan_host_flag", "host"},
               {"user_type", "1"},       {"lan_host_mask", "255.255.255.255"}, {"ugid", ""},
               {"up_share_speed", "0"},  {"down_share_speed", "0"}, {"max_count", "0"},
               {"g_time", "0"},          {"timer_enable", "0"}, {"timer_day", ""},
               {"start_hour", ""},       {"start_minute", ""},  {"end_hour", ""},
               {"end_minute", ""},       {"nr", "0"},           {"protocol", "all"},
               {"start_port", "1"},      {"end_port", "65535"}};
  form.update(inputs);
  return form;
}

// One request with what is expected of it. runSteps makes the command and parser, sends them,
// compares the logged request with the path and form, and passes the outcome to check.
struct Step {
  const char* name;
  // Factories, not objects: steps() is built anew for each run, and each step gets its own command
  // and parser when it is sent.
  MakeCommand make;
  MakeParser parse;
  std::string routerPath;  // the CGI path on the router
  std::string cloudPath;   // "" for commands that have no cloud form
  Json form;               // the body as received, without "rid" and "qt"
  // Runs last, after the received form was compared, and sees only the parsed outcome.
  std::function<void(const Outcome&)> check;
};

// The order is part of the test, because the simulated router keeps what earlier steps wrote: the
// blocked host is missing from the next device list, and the rule that is modified is the one
// added before it. The cloud run skips steps with an empty cloudPath, so a step with a cloud form
// must not depend on one without.
std::vector<Step> steps() {
  const std::string devs = "/app/devices/webs/";
  const std::string ql = "/app/touch_link/webs/";
  const std::string hm = "/app/host_monitor/webs/";
  const std::string qos = "/app/qos_limit/webs/";
  const std::string arp = "/app/arp_oversee/webs/";
  // The body that commands without inputs send, as the rule and binding lists do.
  const Json noneed = {{"noneed", "noneed"}};
  // For steps whose reply carries no record worth reading; a later step reads back the effect of
  // most of them.
  const auto ok = [](const Outcome& out) { EXPECT_EQ(out.successes, 1); };
  const auto commonSuccess = [](const Outcome& out) {
    EXPECT_TRUE(resultAs<std::shared_ptr<VELKCGICommonSuccess>>(out)->success);
  };
  // Used with kNoParser, where the result is the reply as plain JSON. The default of -1 makes a
  // reply without "err_no" fail, where a default of 0 would let it pass.
  const auto bareOk = [](const Outcome& out) { EXPECT_EQ(resultAs<Json>(out).value("err_no", -1), 0); };
  return {
      // ---- connected devices ----
      {"device list", command<VELKWebOrbDeviceListCommand>(), parser<VELKWebOrbDeviceListParser>(),
       devs + "getdeviceslist.cgi", "device/ugetdevicelist", Json::object(),
       [](const Outcome& out) {
         const auto& list = resultAs<VELKWebOrbDeviceList>(out);
         // The later counts build on this 8: one host blocked leaves 7, and binding all gives 8
         // bindings.
         ASSERT_EQ(list.size(), 8u);
         const auto& d = *list[0];
         EXPECT_EQ(d.ip, kIp0);
         EXPECT_EQ(d.mac, kHost0);
         EXPECT_EQ(d.alias, "Phone 1");
         EXPECT_EQ(d.is_wifi, "1");
         EXPECT_EQ(d.is_5G, "0");
         // "0" stands for no cap, so this is the state before the cap step below.
         EXPECT_EQ(d.limit_up_speed, "0");
         EXPECT_FALSE(d.device_label) << "not read from the device list";
         EXPECT_FALSE(d.inBlackList);
         // The last of the eight hosts is wired, in contrast to the first.
         EXPECT_EQ(list[8 - 1]->is_wifi, "0");
       }},
      {"rename", command<VELKWebOrbAliasSetCommand>([](auto& c) { c.mac = kHost1, c.aliasName = "Study PC"; }),
       parser<VELKWebOrbParser>(), devs + "setdevicealias.cgi", "device/usetdevicealias",
       {{"mac", kHost1}, {"name", "Study PC"}}, ok},
      {"cap download only", command<VELKWebOrbSpeedLimitCommand>([](auto& c) {
         // Both directions are sent, with "0" for the one that stays uncapped. The next device
         // list must show 0 and 200, in that order.
         c.mac = kHost1, c.uploadSpeed = "0", c.downloadSpeed = "200";
       }),
       parser<VELKWebOrbParser>(), devs + "setspeedlimit.cgi", "device/usetspeedlimit",
       {{"mac", kHost1}, {"upload", "0"}, {"download", "200"}}, ok},
      {"device list after rename and cap", command<VELKWebOrbDeviceListCommand>(),
       parser<VELKWebOrbDeviceListParser>(), devs + "getdeviceslist.cgi", "device/ugetdevicelist", Json::object(),
       [](const Outcome& out) {
         // The rename and the cap were two separate requests for this host, and both must show in
         // the one record.
         const auto* d = deviceWithMac(resultAs<VELKWebOrbDeviceList>(out), kHost1);
         ASSERT_TRUE(d);
         EXPECT_EQ(d->alias, "Study PC");
         EXPECT_EQ(d->limit_up_speed, "0");
         EXPECT_EQ(d->limit_down_speed, "200");
       }},
      {"block", command<VELKWebOrbBlackListSetCommand>([](auto& c) { c.mac = kHost2; }), parser<VELKWebOrbParser>(),
       devs + "setblacklist.cgi", "device/usetblacklist", {{"mac", kHost2}}, ok},
      {"block list", command<VELKWebOrbBlackListGetCommand>(), parser<VELKWebOrbBlackListParser>(),
       devs + "getblacklist.cgi", "device/ugetblacklist", Json::object(),
       [](const Outcome& out) {
         const auto& list = resultAs<VELKWebOrbDeviceList>(out);
         // The two entries are the one the router starts with and the host just blocked. After the
         // unblock step a single entry is left.
         ASSERT_EQ(list.size(), 2u);
         EXPECT_EQ(list[0]->is_hacker, "1");  // the router's own intruder
         const auto* d = deviceWithMac(list, kHost2);
         ASSERT_TRUE(d);
         EXPECT_TRUE(d->inBlackList);
         // "0" here and "1" on the preset entry show that a block made by the user is not marked
         // as an intruder.
         EXPECT_EQ(d->is_hacker, "0");
         EXPECT_EQ(d->device_label, "phone");
         // The block list parser writes these idle values itself, whatever the reply holds.
         EXPECT_EQ(d->down_speed, "0");
         EXPECT_EQ(d->second, "");
       }},
      {"device list without the blocked", command<VELKWebOrbDeviceListCommand>(),
       parser<VELKWebOrbDeviceListParser>(), devs + "getdeviceslist.cgi", "device/ugetdevicelist", Json::object(),
       [](const Outcome& out) {
         const auto& list = resultAs<VELKWebOrbDeviceList>(out);
         // The eight hosts less the blocked one: a blocked device moves from this list to the
         // block list.
         EXPECT_EQ(list.size(), 7u);
         EXPECT_FALSE(deviceWithMac(list, kHost2));
       }},
      {"unblock", command<VELKWebOrbBlackListRemoveCommand>([](auto& c) { c.mac = kHost2; }),
       parser<VELKWebOrbParser>(), devs + "cancelblacklist.cgi", "device/ucancelblacklist", {{"mac", kHost2}}, ok},
      {"block list after unblock", command<VELKWebOrbBlackListGetCommand>(), parser<VELKWebOrbBlackListParser>(),
       devs + "getblacklist.cgi", "device/ugetblacklist", Json::object(),
       [](const Outcome& out) { EXPECT_EQ(resultAs<VELKWebOrbDeviceList>(out).size(), 1u); }},
      {"WAN speed", command<VELKWebOrbWanSpeedGetCommand>(), parser<VELKWebOrbWanSpeedParser>(),
       devs + "getwanspeed.cgi", "", Json::object(),
       [](const Outcome& out) {
         const auto& s = resultAs<std::shared_ptr<VELKWebOrbWanSpeedInfo>>(out);
         // The half shows that the fraction is kept. The step has no cloud path, so this is
         // checked on the home network only.
         EXPECT_DOUBLE_EQ(s->up_speed, 131072.5);
         EXPECT_DOUBLE_EQ(s->down_speed, 2097152.0);
       }},
      // ---- touch-to-connect ----
      {"touch-to-connect settings", command<VELKCGIQueryQLConfCommand>(), parser<VELKWebOrbQuickLinkConfigParser>(),
       ql + "ql_get_conf.cgi", "addon/ugetqlconf", Json::object(),
       [](const Outcome& out) {
         // The starting values, which the read back two steps later is compared against.
         const auto& c = resultAs<std::shared_ptr<VELKWebOrbQLConfig>>(out);
         EXPECT_EQ(c->switch_set, 0);
         EXPECT_EQ(c->def_link, 0);
         EXPECT_EQ(c->ap, 1);
       }},
      {"touch-to-connect off", command<VELKCGISetQLSwitchCommand>([](auto& c) { c.switch_set = 0; }),
       parser<VELKWebOrbParser>(), ql + "ql_set_switch.cgi", "addon/usetqlswitch", {{"switch", "0"}}, ok},
      {"link setting", command<VELKCGISetQLPushSwitchCommand>([](auto& c) { c.def = 0; }), parser<VELKWebOrbParser>(),
       ql + "ql_set_link.cgi", "addon/usetqllink", {{"def", "0"}}, ok},
      {"settings read back", command<VELKCGIQueryQLConfCommand>(), parser<VELKWebOrbQuickLinkConfigParser>(),
       ql + "ql_get_conf.cgi", "addon/ugetqlconf", Json::object(),
       [](const Outcome& out) {
         const auto& c = resultAs<std::shared_ptr<VELKWebOrbQLConfig>>(out);
         EXPECT_EQ(c->switch_set, 0);
         // The link setting step sent def 0, and the value read is now 1, where it was 0 at the
         // start. The number sent is not the number that comes back, so do not compare the two
         // directly.
         EXPECT_EQ(c->def_link, 1);
       }},
      {"guest list", command<VELKCGIGetQLListCommand>(), parser<VELKWebOrbQuickLinkListParser>(),
       ql + "ql_get_list.cgi", "addon/ugetqlanoulist", Json::object(),
       [](const Outcome& out) {
         // The first guest starts at mode 0. The admit step below sends mode 1 for a guest, and
         // the list then gives mode 2 for this entry: the numbers in the request and in the list
         // have different meanings.
         const auto& list = resultAs<List<VELKWebOrbQuickLinkDevice>>(out);
         ASSERT_EQ(list.size(), 2u);
         EXPECT_EQ(list[0]->mode, 0);
         EXPECT_EQ(list[0]->touch_time, 1700000000);
         EXPECT_EQ(list[0]->hostname, "Guest-iPhone");
         EXPECT_EQ(list[1]->dev_alias, "Visitor pad");
         EXPECT_EQ(list[1]->dev_name, "iPad");
       }},
      {"admit guest", command<VELKCGIQLAddUserCommand>([](auto& c) { c.mac = "5C:11:22:33:44:01", c.mode = 1; }),
       parser<VELKWebOrbParser>(), ql + "ql_add_user.cgi", "addon/uaddqluser",
       {{"mac", "5C:11:22:33:44:01"}, {"mode", "1"}}, ok},
      {"guest admitted", command<VELKCGIGetQLListCommand>(), parser<VELKWebOrbQuickLinkListParser>(),
       ql + "ql_get_list.cgi", "addon/ugetqlanoulist", Json::object(),
       [](const Outcome& out) { EXPECT_EQ(resultAs<List<VELKWebOrbQuickLinkDevice>>(out).at(0)->mode, 2); }},
      // ---- host monitor ----
      {"WAN counters", command<VELKCGIHostMonitorConnectSpeedCommand>(),
       parser<VELKCGIHostMonitorConnectSpeedParser>(), hm + "interface_conn_speed_show.cgi", "router/ugetconnspeed",
       {{"noneed", "noneed"}, {"action", "get"}, {"uiname", "WAN1"}},
       [](const Outcome& out) {
         const auto& s = resultAs<std::shared_ptr<VELKCGIHostMonitorConnectSpeedInfo>>(out);
         // The expected values are the field's position times 1031: 1 for this field, 34 for
         // all_in_byte_speed and 40 for all_out_byte. A counter read into the wrong field
         // therefore gives a wrong number.
         EXPECT_EQ(s->tcp_in_pkt_speed, "1031");
         EXPECT_EQ(s->all_in_byte_speed, std::to_string(34 * 1031));
         EXPECT_EQ(s->all_out_byte, std::to_string(40 * 1031));
       }},
      {"host dump", command<VELKCGIDeviceDumpCommand>(), parser<VELKCGIDeviceDumpParser>(), hm + "filter_hosts_dump.cgi",
       "", {{"noneed", "noneed"}, {"action", "get"}},
       [](const Outcome& out) {
         const auto& list = resultAs<List<VELKCGIDeviceDumpInfo>>(out);
         ASSERT_EQ(list.size(), 8u);
         EXPECT_EQ(list[0]->ip, kIp0);
         EXPECT_TRUE(list[0]->isNormal);
         // The uptime is kept as a JSON object and not turned into a text.
         EXPECT_TRUE(list[0]->upTime.is_object());
         EXPECT_EQ(list[0]->uploadLimitSpeed, "0");
       }},
      {"connection limit", command<VELKCGIHostMonitorGetMaxNumCommand>([](auto& c) { c.curentHtml = "lan_netviewinfo"; }),
       parser<VELKCGIHostMonitorGetMaxNumParser>(), hm + "get_max_num.cgi", "",
       {{"current_html", "lan_netviewinfo"}, {"action", "get"}},
       [](const Outcome& out) { EXPECT_EQ(resultAs<Json>(out).value("max_num", ""), "4096"); }},
      {"host rename", command<VELKCGIHostMonitorModifyDeviceNameCommand>([](auto& c) {
         // The command adds "deal": "add" on its own, although a name is being set on a host that
         // already exists.
         c.mac = kHost0, c.hostName = "nas";
       }),
       parser<VELKCGICommonSuccessParser>(), hm + "igd_host_set_hostname.cgi", "",
       {{"deal", "add"}, {"mac", kHost0}, {"hostname", "nas"}}, commonSuccess},
      {"5 GHz clients", command<VELKCGIGetWirelessDeviceCommand>([](auto& c) {
         // The two inputs choose which radio's clients are dumped, and both appear unchanged in
         // the form.
         c.apId = std::string("1"), c.portId = std::string("WIFI1");
       }),
       parser<VELKCGIDeviceListParser>(), "/router/wireless_host_dump.cgi", "", {{"ap_id", "1"}, {"port_id", "WIFI1"}},
       [](const Outcome& out) {
         const auto& list = resultAs<List<VELKCGIDeviceInfo>>(out);
         // Needed before the loop, which would pass without checking anything on an empty list,
         // and before list[0].
         ASSERT_FALSE(list.empty());
         for (const auto& d : list) EXPECT_EQ(d->mode, "11ac");
         EXPECT_EQ(list[0]->hostName, "MacBook-Pro-2");
       }},
      // ---- default limit and speed-limit rules ----
      {"default limit", command<VELKCGIQOSGetUndefineDevicesCommand>(), parser<VELKCGIQOSUndefineDeviceParser>(),
       qos + "qos_xianz_ok_show.cgi", "", noneed,
       [](const Outcome& out) {
         // No limit before the next step, so the 100 read back later can only come from that
         // write.
         EXPECT_EQ(resultAs<std::shared_ptr<VELKCGIQOSUndefineDeviceInfo>>(out)->up_max_speed, 0);
       }},
      {"set default limit", command<VELKCGIQOSLimitUndefineDeviceCommand>([](auto& c) {
         // Set as numbers, received as texts. The request's names differ from the reply's:
         // qos_up_xianzhi_def is read back as up_max_speed, and qos_down_xianzhi_def as
         // down_max_speed.
         c.qos_up_xianzhi_def = 100, c.qos_down_xianzhi_def = 200, c.max_count = 50;
       }),
       kNoParser, qos + "qos_xianz_ok", "",
       {{"qos_up_xianzhi_def", "100"}, {"qos_down_xianzhi_def", "200"}, {"max_count", "50"}}, bareOk},
      {"default limit read back", command<VELKCGIQOSGetUndefineDevicesCommand>(),
       parser<VELKCGIQOSUndefineDeviceParser>(), qos + "qos_xianz_ok_show.cgi", "", noneed,
       [](const Outcome& out) {
         const auto& d = resultAs<std::shared_ptr<VELKCGIQOSUndefineDeviceInfo>>(out);
         EXPECT_EQ(d->up_max_speed, 100);
         EXPECT_EQ(d->down_max_speed, 200);
         EXPECT_EQ(d->max_count, 50);
       }},
      {"add rule", command<VELKCGIQOSAddORModifyDeviceCommand>([](auto& c) {
         // ruleForm supplies the fixed keys, so only these five inputs have to be listed in the
         // expected form. bindIP is sent as "lan_host_ip".
         c.deal = "add", c.deviceName = "iPhone-1", c.bindIP = kIp0, c.uploadSpeed = "100", c.downloadSpeed = "500";
       }),
       parser<VELKCGICommonSuccessParser>(), qos + "qos_xianz_add.cgi", "",
       ruleForm({{"deal", "add"}, {"name", "iPhone-1"}, {"lan_host_ip", kIp0}, {"up_max_speed", "100"},
                 {"down_max_speed", "500"}}),
       commonSuccess},
      {"modify rule", command<VELKCGIQOSAddORModifyDeviceCommand>([](auto& c) {
         // Only the download cap is set. deviceId goes out as "old_id", and the name, address and
         // upload cap are not sent at all.
         c.deal = std::string("modify"), c.deviceId = std::string("1"), c.downloadSpeed = std::string("800");
       }),
       parser<VELKCGICommonSuccessParser>(), qos + "qos_xianz_add.cgi", "",
       ruleForm({{"deal", "modify"}, {"old_id", "1"}, {"down_max_speed", "800"}}), commonSuccess},
      {"rules", command<VELKCGIQOSLimitDevicesCommand>(), parser<VELKCGIQOSLimitSpeedRuleParser>(),
       qos + "qos_xianz_show.cgi", "", noneed,
       [](const Outcome& out) {
         // Still one rule, because the modify step changed rule 1 and did not add a second. Its
         // name, address and upload cap of 100 are those of the add step, and only the download
         // cap moved from 500 to 800, so values left out of a change are kept.
         const auto& list = resultAs<List<VELKCGIQOSLimitRuleInfo>>(out);
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0]->id, "1");
         EXPECT_EQ(list[0]->name, "iPhone-1");
         EXPECT_EQ(list[0]->lan_host_ip, kIp0);
         EXPECT_EQ(list[0]->prot, "all");
         EXPECT_EQ(list[0]->up_max_speed, "100");
         EXPECT_EQ(list[0]->down_max_speed, "800");
       }},
      {"delete rule", command<VELKCGIQOSDelDeviceCommand>([](auto& c) { c.deviceId = std::string("1"); }), kNoParser,
       qos + "qos_xianz_del.cgi", "", {{"id", "1"}}, bareOk},
      {"clear rules", command<VELKCGIQOSDeleteAllLimit>(), kNoParser, qos + "qos_xianz_clean.cgi", "", noneed, bareOk},
      {"no rules left", command<VELKCGIQOSLimitDevicesCommand>(), parser<VELKCGIQOSLimitSpeedRuleParser>(),
       qos + "qos_xianz_show.cgi", "", noneed,
       [](const Outcome& out) { EXPECT_TRUE(resultAs<List<VELKCGIQOSLimitRuleInfo>>(out).empty()); }},
      // ---- IP-MAC bindings ----
      {"bind one", command<VELKCGIARPBindSingleCommand>([](auto& c) { c.deviceIP = kIp0, c.deviceMac = kHost0; }),
       parser<VELKCGICommonSuccessParser>(), arp + "arp_bind_settings.cgi", "",
       {{"ip", kIp0}, {"mac", kHost0}, {"host_name", "new_host_name"}, {"dev", "LAN"}, {"deal", "add"},
        {"old_ip", "0"}, {"old_dev", "LAN"}},
       commonSuccess},
      {"bindings", command<VELKCGIARPBindListCommand>(), parser<VELKCGIARPBindDeviceListParser>(),
       arp + "arp_bind_list_show.cgi", "", noneed,
       [](const Outcome& out) {
         // One binding, made by the step before. The host name was not set by the test:
         // "new_host_name" is what the command sends by itself.
         const auto& list = resultAs<List<VELKCGIARPBindDeviceInfo>>(out);
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0]->ip, kIp0);
         EXPECT_EQ(list[0]->mac, kHost0);
         EXPECT_EQ(list[0]->hostName, "new_host_name");
         EXPECT_EQ(list[0]->dev, "LAN");
       }},
      {"unbind one", command<VELKCGIARPCancelBindCommand>([](auto& c) { c.dev = "LAN", c.ip = kIp0; }), kNoParser,
       arp + "arp_del_bind.cgi", "", {{"dev", "LAN"}, {"ip", kIp0}}, bareOk},
      {"bind all", command<VLEKCGIARPBindAllCommand>(), kNoParser, arp + "arp_bind_del_all.cgi", "",
       {{"type", "bind"}, {"dev", "ALL"}}, bareOk},
      {"every host bound", command<VELKCGIARPBindListCommand>(), parser<VELKCGIARPBindDeviceListParser>(),
       arp + "arp_bind_list_show.cgi", "", noneed,
       [](const Outcome& out) { EXPECT_EQ(resultAs<List<VELKCGIARPBindDeviceInfo>>(out).size(), 8u); }},
      {"unbind all", command<VELKCGIARPCancelBindAllCommand>(), kNoParser, arp + "arp_bind_del_all.cgi", "",
       {{"type", "del"}, {"dev", "ALL"}}, bareOk},
      {"no binding left", command<VELKCGIARPBindListCommand>(), parser<VELKCGIARPBindDeviceListParser>(),
       arp + "arp_bind_list_show.cgi", "", noneed,
       [](const Outcome& out) { EXPECT_TRUE(resultAs<List<VELKCGIARPBindDeviceInfo>>(out).empty()); }},
  };
}

// Runs the table from steps() in either mode. The base fixture provides the simulator, the session
// helpers and the log of received requests.
class DevicesTest : public SimTest {
 protected:

  // Sends every step (only those with a cloud form when `cloud`) and checks
  // what was received and what was parsed.
  void runSteps(bool cloud) {
    const std::string rid = sim.routerState().rid;
    for (const auto& step : steps()) {
      // A step without a cloud path would go to the router directly, which the cloud run is not
      // about; LocalOnlyCommandsIgnoreTheCloudMode covers such commands.
      if (cloud && step.cloudPath.empty()) continue;
      SCOPED_TRACE(step.name);
      // Leaves only this step's requests in the log, which the count of exactly one below depends
      // on.
      sim.clearLog();
      auto out = send(step.make(), step.parse());
      // A fatal failure here leaves runSteps and drops the remaining steps, which would otherwise
      // run against a router that missed a write.
      ASSERT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
      auto logged = requests(cloud ? "/api/" + step.cloudPath : step.routerPath);
      ASSERT_EQ(logged.size(), 1u);
      Json form = logged[0].form;
      // In cloud mode each form also carries "rid" and "qt". Both are checked here and then
      // removed, so the same expected form serves both modes. For "qt" only its presence is
      // checked, not its value.
      if (cloud) {
        EXPECT_EQ(form.value("rid", ""), rid);
        EXPECT_FALSE(form.value("qt", "").empty());
        form.erase("rid");
        form.erase("qt");
        auto relayed = requests(step.routerPath);
        EXPECT_TRUE(relayed.empty()) << "the cloud relays; the phone does not call the router";
      }
      // The comparison covers the whole form, so a key the command should not send fails the step
      // too.
      EXPECT_EQ(form, step.form);
      // An ASSERT inside check returns from that function only, so the loop goes on with the next
      // step.
      step.check(*out);
    }
  }
};

TEST_F(DevicesTest, EveryCommandOnTheHomeNetwork) {
  // Must come before the steps, because the router's CGI commands are sent within the
  // administrator's session.
  loginLocally();
  runSteps(false);
}

TEST_F(DevicesTest, CommandsWithACloudFormThroughTheCloud) {
  manageThroughCloud();
  runSteps(true);
}

// Commands without a cloud form go to the router even while it is managed
// through the cloud; the WAN counters take their cloud path.
TEST_F(DevicesTest, LocalOnlyCommandsIgnoreTheCloudMode) {
  manageThroughCloud();
  // Held through the base class so that one loop can ask each command the same questions. Nothing
  // is sent: the routing is read from the command itself.
  std::vector<std::shared_ptr<VELKBaseHttpCommand>> localOnly = {
      velk::api::newCommand<VELKWebOrbWanSpeedGetCommand>(),       velk::api::newCommand<VELKCGIDeviceDumpCommand>(),
      velk::api::newCommand<VELKCGIHostMonitorGetMaxNumCommand>(), velk::api::newCommand<VELKCGIHostMonitorModifyDeviceNameCommand>(),
      velk::api::newCommand<VELKCGIGetWirelessDeviceCommand>(),    velk::api::newCommand<VELKCGIQOSLimitDevicesCommand>(),
      velk::api::newCommand<VELKCGIQOSLimitUndefineDeviceCommand>(), velk::api::newCommand<VELKCGIARPBindSingleCommand>(),
      velk::api::newCommand<VLEKCGIARPBindAllCommand>()};
  for (const auto& c : localOnly) {
    SCOPED_TRACE(c->className());
    EXPECT_TRUE(c->isLocalManageRouter());
    // An empty cloud address and an empty common body show that no cloud data, such as "rid", is
    // attached to these commands.
    EXPECT_TRUE(c->url().empty());
    EXPECT_EQ(c->commonBody(), Json::object());
  }
  // The counter-example: a CGI command that does have a cloud path and so follows the cloud mode.
  VELKCGIHostMonitorConnectSpeedCommand counters;
  EXPECT_FALSE(counters.isLocalManageRouter());
  EXPECT_EQ(counters.url(), sim.cloudApiBase() + "/router/ugetconnspeed");
  EXPECT_EQ(counters.serviceTypeId, "vx10-cgi-http");
  // Named like router CGI commands, the touch-to-connect commands are of the cloud command family.
  EXPECT_EQ(VELKCGIQLAddUserCommand().serviceTypeId, "vx10-webOrb-http");
  EXPECT_EQ(VELKWebOrbBlackListSetCommand().url(), sim.cloudApiBase() + "/device/usetblacklist");
}

// The weekly report goes to the cloud even on the home network, by the
// router's device id, and its "vdata" is the report itself.
TEST_F(DevicesTest, WeeklyReportComesFromTheCloudInEitherMode) {
  manageThroughCloud();
  // Set after the cloud session is in place, so the command has what it needs for the cloud while
  // the app counts as being at home. A command that followed the mode would now go to the router.
  VELKCurrentRouterInfoProvider::shareInstance().isInLocalMode = true;
  const std::string deviceId = sim.routerState().deviceId;

  auto report = velk::api::newCommand<VELKQueryWeeklyReportCommand>();
  report->setDeviceId(deviceId);
  // The command has no router path, so there is no local form it could fall back on.
  EXPECT_TRUE(report->cmd.empty());
  auto out = send(report, std::make_shared<VELKWeeklyReportParser>());
  ASSERT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
  auto logged = requests("/api/router/getscore");
  ASSERT_EQ(logged.size(), 1u);
  // The report is asked for by "device_id", and "stat_date" is sent only when a start date was
  // set, as the dated request below does.
  EXPECT_EQ(logged[0].form.value("device_id", ""), deviceId);
  EXPECT_FALSE(logged[0].form.contains("stat_date"));
  const auto& info = resultAs<std::shared_ptr<VELKWeeklyReportInfo>>(*out);
  // One week in seconds: 7 * 24 * 3600 = 604800.
  EXPECT_EQ(info->duration, 604800);
  EXPECT_EQ(info->maxSpeed, 12.5);
  // 0.87 has no exact binary form, so the value is compared with a tolerance.
  EXPECT_NEAR(info->rate, 0.87, 1e-6);
  ASSERT_EQ(info->deviceList.size(), 1u);
  EXPECT_EQ(info->deviceList[0]->alias, "Phone 1");
  EXPECT_EQ(info->deviceList[0]->wireless, "1");

  auto dated = velk::api::newCommand<VELKQueryWeeklyReportCommand>();
  dated->setDeviceId(deviceId);
  dated->startDate = "2024-01-01";
  out = send(dated, std::make_shared<VELKWeeklyReportParser>());
  ASSERT_EQ(out->successes, 1);
  logged = requests("/api/router/getscore");
  // The log was not cleared, so it still holds the first request, and the dated one is at index 1.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1].form.value("stat_date", ""), "2024-01-01");
  EXPECT_EQ(resultAs<std::shared_ptr<VELKWeeklyReportInfo>>(*out)->insertTime, "2024-01-01");

  // An unknown device id: the cloud's error reaches the failure callback.
  auto wrong = velk::api::newCommand<VELKQueryWeeklyReportCommand>();
  wrong->setDeviceId("not-this-router");
  out = send(wrong, std::make_shared<VELKWeeklyReportParser>());
  EXPECT_EQ(out->failures, 1);
  ASSERT_TRUE(out->error);
  // The same error type that a router's error code gives in EnvelopeErrorsAndWrongShapes.
  EXPECT_EQ(out->error->type, 1);
}

TEST_F(DevicesTest, JsonApiBlockListLocallyAndThroughTheCloud) {
  for (bool cloud : {false, true}) {
    SCOPED_TRACE(cloud ? "cloud" : "local");
    // Each pass starts from a fresh session, so the cloud pass does not build on the state the
    // local pass left.
    resetSession();
    if (cloud) manageThroughCloud();
    sim.clearLog();
    auto out = send(velk::api::newCommand<VELKRouterQueryBlackListCommand>(), std::make_shared<VELKRouterQueryBlackListParser>());
    ASSERT_EQ(out->successes, 1) << (out->error ? out->error->errorMsg : "");
    const auto& list = resultAs<std::shared_ptr<VELKRouterBlackDevicesList>>(*out);
    ASSERT_EQ(list->devicesList.size(), 1u);
    // The intruder that the simulated router has on its block list from the start. Both routes
    // must give the same entry.
    EXPECT_EQ(list->devicesList[0]->end_mac, "DE:AD:BE:EF:00:01");
    EXPECT_EQ(list->devicesList[0]->end_ipv4, "192.168.1.250");
    if (cloud) {
      EXPECT_EQ(requests("/device/getBlackList").size(), 1u);
    } else {
      // On the home network the path does not name the command. The name is inside the encrypted
      // body, so the test looks at the decrypted request, while in the cloud the path itself is
      // enough.
      auto logged = requests("/home1/");
      ASSERT_EQ(logged.size(), 1u);
      EXPECT_EQ(logged[0].decrypted.value("cmd", ""), "device.getBlackList");
    }
  }
}

// The number of simulated hosts is a knob of the router's state.
TEST_F(DevicesTest, HostCountKnobSizesTheDeviceList) {
  // Has to be set before the list is requested, and replaces the eight hosts that the other tests
  // count on.
  sim.updateRouter([](velk::sim::RouterState& r) { r.groups["devices"] = {{"host_count", 1000}}; });
  loginLocally();
  auto out = send(velk::api::newCommand<VELKWebOrbDeviceListCommand>(), std::make_shared<VELKWebOrbDeviceListParser>());
  ASSERT_EQ(out->successes, 1);
  const auto& list = resultAs<VELKWebOrbDeviceList>(*out);
  ASSERT_EQ(list.size(), 1000u);
  // The last index is 999, which is 0x3E7, hence the ending 00:03:E7. Checking the last element
  // shows that a long list arrives whole and in order.
  EXPECT_EQ(list[999]->mac, "98:41:5C:00:03:E7");  // a game console: its maker's prefix
  EXPECT_EQ(list[999]->ip, "192.168.4.251");
}

// Router errors fail the request with the mapped error; a reply of the wrong
// shape succeeds without a record.
TEST_F(DevicesTest, EnvelopeErrorsAndWrongShapes) {
  loginLocally();
  // The flag selects the command and parser for the path, so that one web and one CGI command go
  // through the same checks.
  for (const auto& [path, cgi] : {std::pair{"/app/devices/webs/getdeviceslist.cgi", false},
                                  std::pair{"/app/host_monitor/webs/filter_hosts_dump.cgi", true}}) {
    SCOPED_TRACE(path);
    // Called once per request, so the second send does not reuse a command or parser that has
    // already failed.
    auto make = [cgi = cgi]() -> std::pair<std::shared_ptr<VELKCommand>, std::shared_ptr<VELKBaseHttpParser>> {
      if (cgi) return {velk::api::newCommand<VELKCGIDeviceDumpCommand>(), std::make_shared<VELKCGIDeviceDumpParser>()};
      return {velk::api::newCommand<VELKWebOrbDeviceListCommand>(), std::make_shared<VELKWebOrbDeviceListParser>()};
    };
    // hits(1) limits the fault to a single request; otherwise it would still be there for the
    // second send, which has to succeed.
    auto fault = velk::sim::Fault::at(velk::sim::FaultKind::ErrorCode, path).withCode(3).hits(1);
    sim.addFault(fault);
    auto [c1, p1] = make();
    auto failed = send(c1, p1);
    ASSERT_EQ(failed->failures, 1);
    // The router's code was 3, but the error's type is 1: the type is not the code itself.
    EXPECT_EQ(failed->error->type, 1);

    // Only the kind changes. The fault keeps its path and its limit of one request, and is added
    // again because the first one is used up.
    fault.kind = velk::sim::FaultKind::WrongShape;
    sim.addFault(fault);
    auto [c2, p2] = make();
    auto shaped = send(c2, p2);
    ASSERT_EQ(shaped->successes, 1);
    // Success without a value: a caller has to test for a result even in its success callback.
    EXPECT_FALSE(shaped->result.has_value());
  }
  // A speed cap that is not a number is refused by the router.
  auto cap = velk::api::newCommand<VELKWebOrbSpeedLimitCommand>();
  cap->mac = kHost0;
  cap->uploadSpeed = "fast";
  EXPECT_EQ(send(cap, std::make_shared<VELKWebOrbParser>())->failures, 1);
}

}  // namespace
}  // namespace velk::test
