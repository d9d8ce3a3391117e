// Reading the replies of the router information, VPN, reboot schedule,
// firmware, link state, probe and LAN commands, shapes and edge values.
#include <gtest/gtest.h>

#include <cstdlib>

#include "api/firmware_update.h"
#include "api/network_status.h"
#include "api/router_status.h"
#include "api/vpn_reboot_commands.h"

namespace {

using Json = nlohmann::json;

// Runs parser P on a payload and gives its record, or null if the parser had no result. A result
// of a type other than T fails the test instead of passing as "no result". The shared pointer is
// copied out, so the record outlives the local result.
template <typename T, typename P>
std::shared_ptr<T> parse(const Json& payload) {
  P parser;
  VELKResult r = parser.parseResult(payload);
  if (!r.has_value()) return nullptr;
  const auto* p = velkResultAs<std::shared_ptr<T>>(r);
  EXPECT_TRUE(p) << "a result of another type";
  return p ? *p : nullptr;
}

std::shared_ptr<VELKRouterStatus> status(const Json& vdata) {
  return parse<VELKRouterStatus, VELKRouterStatusParser>(vdata);
}

// A safe_switch section with all eleven switches at one value. Six of these count toward the
// safety items; safe DNS, device update, privacy protection, the separate SSID and the visitor
// switch do not.
Json switches(const char* value) {
  Json s = Json::object();
  for (const char* k : {"stat_urlcheck", "stat_anti_stealer", "stat_safe_dns", "stat_anti_dns_cheat",
                        "stat_brute_attack_switch", "stat_update_dev", "stat_privacy_protect_switch",
                        "stat_anti_heart_bleed", "stat_arp_attack_switch", "diff_ssid", "visitor_auto_switch"}) {
    s[k] = value;
  }
  return s;
}

TEST(RouterStatusParserTest, SectionsFillTheirPartsAndOnlyThose) {
  // Only one section is given, so each of the other parts must stay null. The antenna comes as the
  // number 2 and must be read as the text "2".
  auto only = status({{"profile", {{"router_name", ""}, {"rom_version", "V1"}, {"antenna", 2}, {"5g_chip", "X"}}}});
  ASSERT_TRUE(only && only->hardwareInfo);
  EXPECT_TRUE(only->hardwareInfo->router_name.empty());  // an empty text leaves it unset
  EXPECT_EQ(only->hardwareInfo->rom_version, "V1");
  EXPECT_EQ(only->hardwareInfo->antenna, "2");
  EXPECT_EQ(only->hardwareInfo->chip_5g, "X");
  EXPECT_FALSE(only->wanConfig || only->wanStatus || only->lanConfig || only->lanStatus || only->twoGConfig ||
               only->fiveGConfig || only->dynamicInfo || only->staticInfo || only->safeSwitch || only->internetStatus);
  // No switch section and no station section: nothing counts as off, but the permit that is not
  // there counts as one, 0 + 1.
  EXPECT_EQ(only->unopenedSafeItemCount(), 1);

  EXPECT_FALSE(status(Json::array({Json::object()})));  // "vdata" of the wrong shape
  // An empty object still gives a record, only without parts, whereas the list above gives none at
  // all.
  auto empty = status(Json::object());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->hardwareInfo);
  // A section that is no object, or values of no usable shape, are skipped.
  auto odd = status({{"profile", "x"}, {"station_info", {{"need_permit", 1}, {"stat_client", 5}}}});
  ASSERT_TRUE(odd);
  EXPECT_FALSE(odd->hardwareInfo);
  ASSERT_TRUE(odd->staticInfo);
  // The permit is sent as the number 1, but this field takes text, so it stays 0; in the switch
  // test below the text "1" is read as on.
  EXPECT_EQ(odd->staticInfo->need_permit, 0);
  EXPECT_TRUE(odd->staticInfo->stat_client.empty());
}

TEST(RouterStatusParserTest, BandsKeepEmptyTextsAndReadTheirOwnKeys) {
  // The 2.4 GHz section also holds a 5 GHz key, which must not replace its own empty name.
  auto s = status({{"wifi_2gconfig", {{"wifi_ssid_2g", ""}, {"wifi_pw_2g", "p2"}, {"wifi_bandwith_2g_set", "40"},
                                      {"wifi_ssid_5g", "wrong band"}}},
                   {"wifi_5gconfig", {{"wifi_ssid_5g", "Home5"}, {"wifi_channel_quality_5g", "70"}}}});
  ASSERT_TRUE(s && s->twoGConfig && s->fiveGConfig);
  // The band fields are optional, so an empty text that was sent differs from a field that was
  // not: the name is set to "", while the channel below has no value. The router name above makes
  // no such difference.
  EXPECT_EQ(s->twoGConfig->wifi_ssid, std::optional<std::string>(""));
  EXPECT_EQ(s->twoGConfig->wifi_psw, "p2");
  EXPECT_EQ(s->twoGConfig->wifi_bandwidth_set, "40");
  EXPECT_FALSE(s->twoGConfig->wifi_channel);
  EXPECT_EQ(s->fiveGConfig->wifi_ssid, "Home5");
  EXPECT_EQ(s->fiveGConfig->wifi_channel_healthy, "70");
  EXPECT_EQ(s->description().find("p2"), std::string::npos);
}

TEST(RouterStatusParserTest, UnopenedSafeItemsCountSwitchesOffAndThePermit) {
  struct Row {
    // The expected unopened count is offCount plus one when the permit is not "1". With all
    // switches off and permit "0" that is 6 + 1 = 7; with all on and no station section it is 0 +
    // 1 = 1.
    Json safe;
    const char* permit;  // null: no station section
    int offCount;
    int unopened;
  };
  // Starts with all eleven off and turns on just the six that count, so a count above 0 would mean
  // that one of the other five was included.
  Json sixOn = switches("0");
  for (const char* k : {"stat_urlcheck", "stat_anti_stealer", "stat_anti_dns_cheat", "stat_brute_attack_switch",
                        "stat_anti_heart_bleed", "stat_arp_attack_switch"}) {
    sixOn[k] = "1";
  }
  Json emptyUrlCheck = switches("1");
  emptyUrlCheck["stat_urlcheck"] = "";
  const Row rows[] = {
      {switches("1"), "1", 0, 0},
      {switches("0"), "0", 6, 7},
      {sixOn, "1", 0, 0},         // the five uncounted switches off count for nothing
      {emptyUrlCheck, "1", 1, 1},  // an empty value reads 0: off
      {switches("1"), nullptr, 0, 1},
  };
  for (const auto& row : rows) {
    Json vdata = {{"safe_switch", row.safe}};
    if (row.permit) vdata["station_info"] = {{"need_permit", row.permit}};
    auto s = status(vdata);
    ASSERT_TRUE(s && s->safeSwitch);
    EXPECT_EQ(s->safeSwitch->safeSwitchOffCount(), row.offCount) << row.safe.dump();
    EXPECT_EQ(s->unopenedSafeItemCount(), row.unopened) << row.safe.dump();
  }
  // The same key in two sections means two things: the switch goes to safeSwitch, the counter to
  // dynamicInfo, and neither value may reach the other.
  auto heart = status({{"safe_switch", {{"stat_anti_heart_bleed", "1"}}}, {"dynamic_info", {{"stat_anti_heart_bleed", "9"}}}});
  EXPECT_EQ(heart->safeSwitch->stat_heart_bleed_switch, 1);
  EXPECT_EQ(heart->dynamicInfo->stat_anti_heart_bleed, 9);
}

TEST(RouterStatusParserTest, WanConfigNeverHoldsThePppoePassword) {
  auto s = status({{"wan_config", {{"wan_type", "2"}, {"wan_pppoe_acc", "user"}, {"wan_pppoe_pw", "secret"}}}});
  ASSERT_TRUE(s && s->wanConfig);
  EXPECT_EQ(s->wanConfig->wan_pppoe_acc, "user");
  // The account is kept but the password is dropped while reading, so it is absent from the record
  // itself and not just from its description.
  EXPECT_TRUE(s->wanConfig->wan_pppoe_pw.empty());
  EXPECT_EQ(s->description().find("secret"), std::string::npos);
}

TEST(RouterStatusCommandTest, DefaultFlagsAskForEightSections) {
  VELKQueryRouterStatusCmd cmd;
  const Json body = cmd.bodys();
  ASSERT_EQ(body.size(), 11u);
  for (const char* off : {"lan_config", "wan_config", "wan_status"}) EXPECT_EQ(body[off], "0") << off;
  int on = 0;
  // Adds 1 for each flag equal to "1". Eleven flags less the three checked above leave eight.
  for (const auto& [k, v] : body.items()) on += v == "1";
  EXPECT_EQ(on, 8);
  EXPECT_EQ(cmd.serviceTypeId, "vx10-customized-http-service");
}

TEST(VpnParsersTest, ClientReadNeedsAListStartingWithAnObject) {
  // In order: an empty list, a list that starts with a text, a bare object without the list around
  // it, and a bare text.
  for (const Json& wrong : {Json::array(), Json::array({"x"}), Json::object({{"id", "0"}}), Json("x")}) {
    EXPECT_FALSE((parse<VELKCGISSHInfo, VELKCGISSHInfoParser>(wrong))) << wrong.dump();
  }
  for (const auto& [value, on] : std::vector<std::pair<Json, bool>>{{"0", false}, {"1", true}, {1, true}, {0, false}}) {
    // The id is the number 3 and must come out as text. The second element has id "9", so reading
    // the wrong element would show.
    auto info = parse<VELKCGISSHInfo, VELKCGISSHInfoParser>(Json::array({{{"enable", value}, {"id", 3}}, {{"id", "9"}}}));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->enable, on) << value.dump();
    EXPECT_EQ(info->sshId, "3");  // further elements are ignored
  }
}

TEST(VpnParsersTest, ScheduleReadAndWriteReplies) {
  auto shown = parse<VELKCGIRebootTimerInfo, VELKCGIRebootTimeShowParser>({{"enable", "1"}, {"timer_day", ""}});
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->timer_day.empty());
  EXPECT_EQ(shown->enable, "1");
  EXPECT_FALSE((parse<VELKCGIRebootTimerInfo, VELKCGIRebootTimeShowParser>(Json::array())));

  struct Row {
    Json reply;
    int expected;  // -1: no record
  };
  // In a list the first text decides. An object counts as success, even an empty one. An empty
  // list and a bare text give no record, which is different from a failure.
  const Row rows[] = {{Json::array({"SUCCESS"}), 1}, {Json::array({"FAIL"}), 0}, {{{"err_no", 0}}, 1},
                      {Json::object(), 1},          {Json::array(), -1},         {Json("SUCCESS"), -1}};
  for (const auto& row : rows) {
    auto r = parse<VELKCGICommonSuccess, VELKCGIRebootTimeSetParser>(row.reply);
    EXPECT_EQ(r ? int(r->success) : -1, row.expected) << row.reply.dump();
  }
}

TEST(NetworkParsersTest, LinkStateReadsEachBlock) {
  auto wispOnly = parse<VELKCGIConnectStatusInfo, VELKCGIConnectStatusParser>(
      Json::array({{{"WISP", {{"status", 0}, {"ip", "192.168.10.5"}}}}}));
  ASSERT_TRUE(wispOnly);
  // Each block is read on its own: -1 says the block was absent, while 0 is a status that the
  // router reported. The WAN-only reply below shows the same the other way round.
  EXPECT_EQ(wispOnly->status, -1);
  EXPECT_EQ(wispOnly->status_wisp, 0);
  EXPECT_EQ(wispOnly->ip_wisp, "192.168.10.5");
  auto wanOnly =
      parse<VELKCGIConnectStatusInfo, VELKCGIConnectStatusParser>(Json::array({{{"WAN1", {{"status", "1"}}}}}));
  ASSERT_TRUE(wanOnly);
  EXPECT_EQ(wanOnly->status, 1);
  EXPECT_EQ(wanOnly->status_wisp, -1);
  EXPECT_NE(wanOnly->description().find("status:1"), std::string::npos);
  // No record if neither block can be read: an empty list, an empty first object, a first element
  // that is a text, an object without the list, and a block that is not an object.
  for (const Json& none : {Json::array(), Json::array({Json::object()}), Json::array({"x"}),
                           Json{{"WAN1", {{"status", 0}}}}, Json::array({{{"WAN1", "up"}}})}) {
    EXPECT_FALSE((parse<VELKCGIConnectStatusInfo, VELKCGIConnectStatusParser>(none))) << none.dump();
  }
}

TEST(NetworkParsersTest, HttpProbeLooksAtEachElementsOwnKey) {
  struct Row {
    Json reply;
    const char* expected;  // null: no result
  };
  // Element i is looked up under "res_i" only. In the first row the second element has res_1 = 1,
  // giving "1"; in the second row it has res_0 = 1, which is not its own key, giving "0". One
  // success is enough, and the text "1" counts like the number. Only a reply that is no object
  // gives no result.
  const Row rows[] = {
      {{{"urls", {{{"res_0", 0}}, {{"res_1", 1}}}}}, "1"},
      {{{"urls", {{{"res_0", 0}}, {{"res_0", 1}}}}}, "0"},
      {{{"urls", {{{"res_0", "1"}, {"res_1", 0}}}}}, "1"},
      {{{"urls", {{{"res_1", 1}}}}}, "0"},
      {{{"urls", Json::array()}}, "0"},
      {Json::object(), "0"},
      {{{"urls", {"x", 3}}}, "0"},
      {Json::array(), nullptr},
  };
  for (const auto& row : rows) {
    // Read directly and not through parse(), which expects a shared record; this result is a plain
    // string.
    VELKCGIWanHttpDetectResultParser p;
    VELKResult r = p.parseResult(row.reply);
    const auto* text = velkResultAs<std::string>(r);
    if (!row.expected) {
      EXPECT_FALSE(r.has_value()) << row.reply.dump();
    } else {
      ASSERT_TRUE(text) << row.reply.dump();
      EXPECT_EQ(*text, row.expected) << row.reply.dump();
    }
  }
}

TEST(NetworkParsersTest, ReadersOfObjects) {
  for (const auto& [value, on] : std::vector<std::pair<Json, bool>>{{"0", false}, {"1", true}, {1, true}}) {
    auto lan = parse<VELKCGILanInfo, VELKCGIGetLanParser>({{"dhcp_enable", value}, {"lan_ip", "1.2.3.4"}});
    ASSERT_TRUE(lan);
    EXPECT_EQ(lan->dhcpEnable, on);
  }
  EXPECT_FALSE((parse<VELKCGILanInfo, VELKCGIGetLanParser>(Json::array())));

  VELKCGIWanTypeParser wanType;
  EXPECT_FALSE(wanType.parseResult({{"err_no", 0}}).has_value());
  // The value is passed on as it came: the text "3" stays a text and is not turned into a number.
  // The temporary result lives until the end of this expression, long enough for the comparison.
  EXPECT_EQ(*velkResultAs<Json>(wanType.parseResult({{"wan_type", "3"}})), "3");

  auto sys = parse<VELKCGISystemStatus, VELKCGISystemStatusParser>(
      {{"up_time", {{"day", 2}, {"hour", 3}, {"min", 4}}}, {"cpu", "busy"}, {"version", "V9"}});
  ASSERT_TRUE(sys);
  EXPECT_EQ(sys->upTime.value("hour", 0), 3);
  EXPECT_TRUE(sys->cpu.is_null());  // not an object: not kept
  EXPECT_EQ(sys->version, "V9");
  EXPECT_TRUE(sys->model.empty());
}

TEST(FirmwareParsersTest, UpdateStateReaders) {
  // A step sent as text becomes a number, and numbers that were not sent stay 0. An empty object
  // or a list gives no record at all.
  auto info = parse<VELKROMUpdateInfo, VELKROMUpdateInfoParser>({{"step", "5"}, {"cur_version", "V1"}});
  ASSERT_TRUE(info);
  EXPECT_EQ(info->step, 5);
  EXPECT_EQ(info->status, 0);
  EXPECT_EQ(info->rom_size, 0);
  EXPECT_FALSE((parse<VELKROMUpdateInfo, VELKROMUpdateInfoParser>(Json::object())));
  EXPECT_FALSE((parse<VELKROMUpdateInfo, VELKROMUpdateInfoParser>(Json::array({{{"step", 1}}}))));

  // Here the sizes stay text while the step and the remaining time become numbers, whichever way
  // they were sent.
  auto dl = parse<VELKROMDownloadInfo, VELKROMDownloadInfoParser>(
      {{"step", 5}, {"cur_version", "V1"}, {"total_size", "1024"}, {"remain_time", "7"}});
  ASSERT_TRUE(dl);
  EXPECT_EQ(dl->step, 5);
  EXPECT_EQ(dl->version_cur, "V1");
  EXPECT_EQ(dl->total_size, "1024");
  EXPECT_EQ(dl->remain_time, 7);
}

TEST(FirmwareParsersTest, CloudVersionCheckAndProgress) {
  auto empty = parse<VELKWebOrbRomUpdateInfo, VELKWebOrbRomUpdateCheckParser>(Json::array());
  ASSERT_TRUE(empty);  // an empty list gives a record with nothing filled
  EXPECT_FALSE(empty->is_update);
  EXPECT_TRUE(empty->version.empty());
  // The reply's keys differ from the members: "distrub" fills disturb_interval and "uri" fills
  // url. The time is sent as a number but kept as text.
  auto obj = parse<VELKWebOrbRomUpdateInfo, VELKWebOrbRomUpdateCheckParser>(
      {{"is_update", 1}, {"distrub", "12"}, {"uri", "u"}, {"time", 1704110400000}});
  ASSERT_TRUE(obj);
  EXPECT_TRUE(obj->is_update);
  EXPECT_EQ(obj->disturb_interval, 12);
  EXPECT_EQ(obj->url, "u");
  EXPECT_EQ(obj->timeStr, "1704110400000");
  EXPECT_FALSE((parse<VELKWebOrbRomUpdateInfo, VELKWebOrbRomUpdateCheckParser>(Json("x"))));

  VELKWebOrbRomDownloadQueryParser q;
  EXPECT_EQ(*velkResultAs<Json>(q.parseResult(Json::array({{{"percent", 40}}}))), 40);
  EXPECT_FALSE(q.parseResult(Json::array()).has_value());
  // Progress is taken from the first element of a list, so the same object without the list gives
  // no result.
  EXPECT_FALSE(q.parseResult({{"percent", 40}}).has_value());
}

TEST(FirmwareRecordsTest, ReleaseDayAndCloudRecords) {
  const char* tz = std::getenv("TZ");
  // Copied before setenv(), which may invalidate the pointer that getenv() returned. The day
  // depends on the local time zone, so the zone is fixed to UTC for these checks and put back
  // afterwards; the checks between use EXPECT, so they cannot leave the test before that.
  const std::string saved = tz ? tz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  VELKWebOrbRomUpdateInfo info;
  // Milliseconds since 1970: divided by 1000 this is 1704110400 seconds. A text that is no number
  // counts as 0 and gives the first day of 1970.
  info.timeStr = "1704110400000";  // 2024-01-01 12:00 UTC
  EXPECT_EQ(info.getTime(), "2024/01/01");
  info.timeStr = "none";
  EXPECT_EQ(info.getTime(), "1970/01/01");
  // A variable that was not set must be removed again; setting it to an empty text would not be
  // the same state.
  if (tz) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();

  auto rom = VELKRouterRomUpdataInfo::initWithDictionary({{"version", ""}, {"time", 0}, {"is_update", "1"}});
  EXPECT_TRUE(rom->version.empty());
  // A time of 0 that was sent is a value; only a missing time leaves timeNum unset, as the empty
  // dictionary below shows.
  ASSERT_TRUE(rom->timeNum);
  EXPECT_EQ(*rom->timeNum, 0);
  EXPECT_EQ(rom->update_type, 1);
  // The empty version is shown as (null), just like the address and the notes that were not sent.
  EXPECT_EQ(rom->description(), "update type = 1, version = (null), url = (null), info = (null)");
  EXPECT_FALSE(VELKRouterRomUpdataInfo::initWithDictionary(Json::object())->timeNum);

  auto progress = VELKRouterRomUpdateProgressInfo::initWithDic({{"status", "2"}, {"progress", 55}});
  EXPECT_EQ(progress->status, 2);
  EXPECT_EQ(progress->progress, 55);
}

TEST(CommandBodiesTest, VpnAndScheduleWritesLeaveOutWhatIsUnset) {
  VELKCGIPPTPSetCommand add;
  add.deal = "add";
  Json body = add.bodys();
  // The id goes out even for a new client, as an empty text, while the fields that nobody set are
  // missing from the body.
  EXPECT_EQ(body["id"], "");
  EXPECT_FALSE(body.contains("pptp_mode"));
  EXPECT_FALSE(body.contains("enable"));
  EXPECT_FALSE(body.contains("pass"));
  EXPECT_FALSE(body.contains("server"));
  // Leaving out goes by whether enable was set, not by whether it is empty. The schedule write in
  // the command table is different: there an empty enable is left out.
  add.enable = "";  // set, even empty, it goes
  EXPECT_EQ(add.bodys()["enable"], "");

  VELKCGIRebootTimeSetCommand none;
  // Without a schedule record the body is empty; asking for it must not dereference the missing
  // record.
  EXPECT_EQ(none.bodys(), Json::object());

  VELKWebOrbRomDownloadCommand download;
  EXPECT_EQ(download.bodys(), Json::object());
}

}  // namespace
