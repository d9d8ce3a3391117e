// Records and parsers of the device, touch-to-connect, host-monitor and rule
// commands on their own: wrong shapes, empty arrays, missing keys, the cache
// form of a device, and the bodies of commands whose inputs were left unset.
#include <gtest/gtest.h>

#include <functional>

#include "api/device_commands.h"
#include "api/host_monitor_commands.h"
#include "api/host_rule_commands.h"
#include "api/touch_link_commands.h"
#include "core/date_additions.h"
#include "core/settings_keys.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "session/current_router.h"

namespace velk::test {
namespace {

using Json = nlohmann::json;

// The list parsers hand back their records in this form. The type asked of as() has to match it
// exactly, including the shared_ptr around each record.
template <typename R>
using List = std::vector<std::shared_ptr<R>>;

// Makes a new parser for each call, so nothing carries over between cases. It goes straight to
// parseResult, so payloads here have no envelope such as the errcode that WeeklyReport passes
// through parseResponse. Having one signature for each parser also lets parsed<P> stand as an
// entry in a case table.
template <typename P>
VELKResult parsed(const Json& payload) {
  return P().parseResult(payload);
}

// Gives a pointer to the value of type T. Where r is a temporary, the pointer must not be kept
// past the statement, which is why callers write auto x = *as<T>(...) and hold a copy.
template <typename T>
const T* as(const VELKResult& r) {
  return velkResultAs<T>(r);
}

TEST(DevicesRecordsTest, WrongShapesGiveNoRecord) {
  // Each parser below is given the shape opposite to the one it reads: list parsers get the
  // object, single-record parsers get the array. WAN speed and touch settings count as array
  // readers, because they take their record from the first element.
  const Json object = {{"a", "1"}};
  const Json array = Json::array({object});
  struct Case {
    const char* name;
    std::function<VELKResult(const Json&)> parse;
    Json payload;
  };
  const Case cases[] = {
      {"device list object", parsed<VELKWebOrbDeviceListParser>, object},
      {"block list object", parsed<VELKWebOrbBlackListParser>, object},
      {"WAN speed object", parsed<VELKWebOrbWanSpeedParser>, object},
      {"JSON API block list array", parsed<VELKRouterQueryBlackListParser>, array},
      {"touch settings object", parsed<VELKWebOrbQuickLinkConfigParser>, object},
      {"guest list object", parsed<VELKWebOrbQuickLinkListParser>, object},
      {"weekly report array", parsed<VELKWeeklyReportParser>, array},
      {"WAN counters array", parsed<VELKCGIHostMonitorConnectSpeedParser>, array},
      {"host dump object", parsed<VELKCGIDeviceDumpParser>, object},
      {"connection limit array", parsed<VELKCGIHostMonitorGetMaxNumParser>, array},
      {"wireless clients object", parsed<VELKCGIDeviceListParser>, object},
      {"rules object", parsed<VELKCGIQOSLimitSpeedRuleParser>, object},
      {"default limit array", parsed<VELKCGIQOSUndefineDeviceParser>, array},
      {"bindings object", parsed<VELKCGIARPBindDeviceListParser>, object},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No result at all is expected here, which differs from the empty list or zeroed record that
    // an empty array gives in the next test.
    EXPECT_FALSE(c.parse(c.payload).has_value());
    // nullptr becomes a JSON null, so each parser is also tried with a payload that is neither
    // object nor array.
    EXPECT_FALSE(c.parse(nullptr).has_value());
  }
}

// Empty arrays give an empty list, or the record with nothing filled where the
// parser reads the first element; nothing reads past the end.
TEST(DevicesRecordsTest, EmptyArrays) {
  const Json empty = Json::array();
  // Both parsers return the same list type, so one loop can check them. The ASSERT_TRUE has to
  // come first, because the next line dereferences the pointer.
  for (const auto& r : {parsed<VELKWebOrbDeviceListParser>(empty), parsed<VELKWebOrbBlackListParser>(empty)}) {
    ASSERT_TRUE(as<VELKWebOrbDeviceList>(r));
    EXPECT_TRUE(as<VELKWebOrbDeviceList>(r)->empty());
  }
  // An empty array still yields a record here, with both speeds at 0, so a caller cannot tell it
  // from an idle line.
  auto wan = *as<std::shared_ptr<VELKWebOrbWanSpeedInfo>>(parsed<VELKWebOrbWanSpeedParser>(empty));
  EXPECT_EQ(wan->up_speed, 0);
  EXPECT_EQ(wan->down_speed, 0);
  auto conf = *as<std::shared_ptr<VELKWebOrbQLConfig>>(parsed<VELKWebOrbQuickLinkConfigParser>(empty));
  EXPECT_EQ(conf->switch_set + conf->def_link + conf->ap, 0);
  EXPECT_TRUE(as<List<VELKWebOrbQuickLinkDevice>>(parsed<VELKWebOrbQuickLinkListParser>(empty))->empty());
  // Unlike the two list parsers above, this one wants an object and reads the array under "list".
  auto black = *as<std::shared_ptr<VELKRouterBlackDevicesList>>(
      parsed<VELKRouterQueryBlackListParser>({{"list", Json::array()}}));
  EXPECT_TRUE(black->devicesList.empty());
  EXPECT_TRUE(as<List<VELKCGIQOSLimitRuleInfo>>(parsed<VELKCGIQOSLimitSpeedRuleParser>(empty))->empty());
}

TEST(DevicesRecordsTest, DeviceListKeepsMissingKeysNil) {
  // The payload mixes the cases that matter: a number where text is usual (1024), a key that is
  // absent (alias), a key that is present but null (name), a key this parser does not read
  // (device_label), and an element that is no object.
  const Json payload = Json::array({Json{{"ip", "192.168.1.5"},
                                         {"mac", "AA:BB:CC:00:11:22"},
                                         {"up_speed", 1024},
                                         {"down_speed", "2048"},
                                         {"is_5g", "1"},
                                         {"is_guest", "2"},
                                         {"device_label", "phone"},
                                         {"name", nullptr}},
                                    "not a device"});
  auto list = *as<VELKWebOrbDeviceList>(parsed<VELKWebOrbDeviceListParser>(payload));
  ASSERT_EQ(list.size(), 1u);  // the text element describes no device
  const auto& d = *list[0];
  EXPECT_EQ(d.ip, std::string("192.168.1.5"));
  // Numbers are turned into text, so 1024 and "2048" both end up as strings.
  EXPECT_EQ(d.up_speed, std::string("1024"));
  EXPECT_EQ(d.down_speed, std::string("2048"));
  EXPECT_EQ(d.is_5G, std::string("1"));
  // An absent key and an explicit null have the same effect: the field stays nil and does not
  // become an empty text.
  EXPECT_FALSE(d.alias);
  EXPECT_FALSE(d.name);
  // The payload did carry "phone", but the device list parser leaves the label unset. The block
  // list parser does read it.
  EXPECT_FALSE(d.device_label);
  EXPECT_FALSE(d.inBlackList || d.inSpeedLimit || d.isPC || d.isAdmin);
  // The tag follows from is_guest being "2"; OriginTagByGuestKind runs through the other values.
  EXPECT_EQ(d.from(), localizedString("Tesk", "Security"));

  // The cache form: a nil text leaves its key out, but the label, the band and
  // the intruder flag are written as empty texts.
  Json cache = d.JSONDictionary();
  EXPECT_FALSE(cache.contains("alias"));
  EXPECT_FALSE(cache.contains("name"));
  EXPECT_FALSE(cache.contains("band_id"));
  EXPECT_EQ(cache["device_label"], "");
  EXPECT_EQ(cache["is_hacker"], "");
  EXPECT_EQ(cache["is_5g"], "1");
  // Flags are stored as the numbers 0 and 1, not as JSON booleans.
  EXPECT_EQ(cache["inBlackList"], 0);
  // The text is compared to the last space. Nil fields print as (null), and a false flag prints as
  // NO.
  EXPECT_EQ(d.description(),
            "\n{   mac:AA:BB:CC:00:11:22    name:(null)   alias:(null)   realName:(null)   inSpeedLimit:NO}");
}

// The records of one list share one block: a record kept after the list (and
// the reply) is gone still reads, and each record is its own.
TEST(DevicesRecordsTest, ARecordOutlivesItsList) {
  std::shared_ptr<VELKWebOrbDeviceInfo> kept;
  {
    Json payload = Json::array();
    // Nulls are added after indexes 0, 7, 14, 21, 28 and 35, so the payload has 46 elements but
    // only 40 devices. The parser must skip the nulls without leaving gaps, or list[i] would no
    // longer match host-i. Starting at 10 keeps the last part of each MAC two digits wide, so
    // index 39 ends in 49.
    for (int i = 0; i < 40; ++i) {
      payload.push_back(Json{{"mac", "AA:BB:CC:00:00:" + std::to_string(10 + i)}, {"name", "host-" + std::to_string(i)}});
      if (i % 7 == 0) payload.push_back(nullptr);
    }
    auto list = *as<VELKWebOrbDeviceList>(parsed<VELKWebOrbDeviceListParser>(payload));
    ASSERT_EQ(list.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(list[i]->name, "host-" + std::to_string(i));
    // A write to one record must not show in its neighbour, although they share storage.
    list[3]->alias = "changed";
    EXPECT_FALSE(list[4]->alias);
    // Only this pointer leaves the block. The payload and the list are destroyed at the brace, and
    // the checks below then read through kept alone.
    kept = list[39];
  }
  EXPECT_EQ(kept->mac, std::string("AA:BB:CC:00:00:49"));
  EXPECT_EQ(kept->name, std::string("host-39"));
}

TEST(DevicesRecordsTest, DeviceCacheFormRoundTrip) {
  VELKWebOrbDeviceInfo d;
  d.ip = "10.0.0.2";
  d.mac = "AA:BB:CC:DD:EE:FF";
  d.alias = "Kitchen";
  d.is_5G = "1";
  // Set on purpose to a value that does not come back: band_id is nil after the round trip, unlike
  // the other texts set here.
  d.band_id = "apple";
  d.realDeviceName = "iPad";
  d.cloudQuery_Brand = "Apple";
  d.inBlackList = true;
  d.isAdmin = true;
  Json cache = d.JSONDictionary();
  // Removing the key shows that a flag missing from the cache reads as false and does not fail the
  // load.
  cache.erase("isPC");
  auto back = VELKWebOrbDeviceInfo::initWithJSONDictionary(cache);
  EXPECT_EQ(back->ip, d.ip);
  EXPECT_EQ(back->alias, d.alias);
  EXPECT_EQ(back->is_5G, d.is_5G);
  EXPECT_EQ(back->realDeviceName, d.realDeviceName);
  EXPECT_EQ(back->cloudQuery_Brand, d.cloudQuery_Brand);
  EXPECT_FALSE(back->band_id);
  // A name that was never set stays nil, because its key was left out. The label returns as an
  // empty text, so for that field nil and empty cannot be told apart after a round trip.
  EXPECT_FALSE(back->name);
  EXPECT_EQ(back->device_label, std::string());  // written as an empty text
  EXPECT_TRUE(back->inBlackList);
  EXPECT_TRUE(back->isAdmin);
  EXPECT_FALSE(back->isPC);
  // Input that is not an object still gives a record with nothing filled, not a null pointer, so
  // the member access is valid.
  EXPECT_FALSE(VELKWebOrbDeviceInfo::initWithJSONDictionary(Json::array())->mac);
}

TEST(DevicesRecordsTest, OriginTagByGuestKind) {
  // Only "1" and "2" have a tag. "0", an empty text and nil all give no tag. The expected texts go
  // through localizedString as well, so the check does not depend on the language in use.
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {"1", localizedString("访客", "Security")},
      {"2", localizedString("Tesk", "Security")},
      {"0", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [guest, tag] : cases) {
    VELKWebOrbDeviceInfo d;
    d.is_guest = guest;
    EXPECT_EQ(d.from(), tag) << guest.value_or("nil");
  }
}

// Whatever the router holds for a blocked device, it is offline and uncapped.
TEST(DevicesRecordsTest, BlockListRecordsAreBlockedAndIdle) {
  // The entry claims an upload speed of 500, a "second" of 77 and a wired link. The parser has to
  // override all three, and keep the label and the intruder flag as sent.
  const Json payload = Json::array({{{"ip", "1.2.3.4"},
                                     {"mac", "AA:00:00:00:00:01"},
                                     {"up_speed", "500"},
                                     {"second", "77"},
                                     {"is_wifi", "0"},
                                     {"device_label", "tv"},
                                     {"is_hacker", "1"}}});
  auto list = *as<VELKWebOrbDeviceList>(parsed<VELKWebOrbBlackListParser>(payload));
  ASSERT_EQ(list.size(), 1u);
  const auto& d = *list[0];
  EXPECT_TRUE(d.inBlackList);
  // Forced to "1" although the payload says "0".
  EXPECT_EQ(d.is_wifi, std::string("1"));
  EXPECT_EQ(d.second, std::string());
  // Of these six fields only up_speed was in the payload, so "0" has to replace a sent value as
  // well as fill in the missing ones.
  for (const auto* t : {&d.up_speed, &d.down_speed, &d.up_bytes, &d.down_bytes, &d.limit_up_speed, &d.limit_down_speed}) {
    EXPECT_EQ(*t, std::string("0"));
  }
  EXPECT_EQ(d.device_label, std::string("tv"));
  EXPECT_EQ(d.is_hacker, std::string("1"));
  EXPECT_FALSE(d.is_guest);
}

TEST(DevicesRecordsTest, WanSpeedFromTheFirstElement) {
  // The second element holds down_speed 9, yet the result is 0: elements after the first are
  // neither merged nor read.
  auto s = *as<std::shared_ptr<VELKWebOrbWanSpeedInfo>>(
      parsed<VELKWebOrbWanSpeedParser>(Json::array({{{"up_speed", 12.5}}, {{"down_speed", 9}}})));
  EXPECT_EQ(s->up_speed, 12.5);
  EXPECT_EQ(s->down_speed, 0);
}

TEST(DevicesRecordsTest, StoredDeviceListReadsBack) {
  VELKWebOrbDeviceListParser parser;
  // The save takes the raw JSON array, and getStoreDeviceList parses it again into records.
  parser.saveDeviceList(Json::array({{{"mac", "AA:00:00:00:00:09"}, {"alias", "TV"}}}));
  // The list has to survive a reload of the store, so the read does not lean on what the parser
  // object might still hold.
  SettingsStore::standard().reload();
  auto list = *as<VELKWebOrbDeviceList>(parser.getStoreDeviceList());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->alias, std::string("TV"));
  // Clears the key for the tests that follow. It also shows that with nothing stored there is no
  // result, as opposed to an empty list.
  SettingsStore::standard().removeObject(settings_keys::kDeviceList);
  EXPECT_FALSE(parser.getStoreDeviceList().has_value());
}

TEST(DevicesRecordsTest, GuestRecords) {
  // The texts change names on the way in: "alias" becomes dev_alias and "name" becomes dev_name.
  // The mode "2" becomes the number 2.
  auto list = *as<List<VELKWebOrbQuickLinkDevice>>(parsed<VELKWebOrbQuickLinkListParser>(
      Json::array({{{"mac", "M1"}, {"mode", "2"}, {"alias", "Pad"}, {"name", "iPad"}}, {{"touch_time", 0}}})));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->mode, 2);
  EXPECT_EQ(list[0]->dev_alias, "Pad");
  EXPECT_EQ(list[0]->dev_name, "iPad");
  // The first guest has no touch_time and so no time text. The second has 0, which counts as a
  // real time and is formatted. The expected text comes from the same formatter, so no time zone
  // is fixed here.
  EXPECT_FALSE(list[0]->touchTimeString());
  EXPECT_EQ(list[1]->touchTimeString(), TimeUtility::createDateStringFromNumber(0, "HH:mm"));
  EXPECT_EQ(list[1]->iconStr(), "");

  // Below 60 seconds there is no minute part. Minutes do not roll over into hours: 125 is 2*60+5,
  // and 3600 gives 60 minutes and 0 seconds.
  const std::pair<int, const char*> leftTimes[] = {
      {0, "0秒"}, {59, "59秒"}, {60, "1分0秒"}, {125, "2分5秒"}, {3599, "59分59秒"}, {3600, "60分0秒"}};
  for (const auto& [seconds, text] : leftTimes) EXPECT_EQ(VELKWebOrbQuickLinkDevice::formatedLeftTime(seconds), text);

  // The values are given in member order: switch_set, def_link, ap.
  VELKWebOrbQLConfig conf{1, 0, 3};
  EXPECT_EQ(conf.description(), "\n{\n   switch_set:1\n   def_link:0\n   ap:3\n}\n");
}

TEST(DevicesRecordsTest, WeeklyReport) {
  VELKWeeklyReportParser parser;
  // Must be set before parseResponse, so that the reply is read in the cloud's form, with
  // "errcode" outside and the report under "vdata".
  parser.isLocalRouterRequest = false;
  // Only "errcode" counts: an "err_no" inside "vdata" is part of the report.
  ASSERT_TRUE(parser.parseResponse(
      {{"errcode", 0},
       {"vdata", {{"err_no", 3}, {"router", {{"duration", 100}, {"rate", "0.5"}, {"shareNote", "hi"}}}}}}));
  auto report = *as<std::shared_ptr<VELKWeeklyReportInfo>>(parser.result);
  // duration, maxSpeed and score keep the JSON value and are null when absent. rate is a plain
  // number: the text "0.5" is converted, and a missing one reads as 0.
  EXPECT_EQ(report->duration, 100);
  EXPECT_EQ(report->rate, 0.5);
  EXPECT_TRUE(report->maxSpeed.is_null());
  EXPECT_TRUE(report->deviceList.empty());
  EXPECT_EQ(report->shareNote, "hi");
  EXPECT_FALSE(report->insertTime);

  Json stored = report->JSONDictionary();
  EXPECT_EQ(stored["duration"], 100);
  // Null members are left out of the stored form, and a report can be rebuilt from that form by
  // the constructor used below.
  EXPECT_FALSE(stored.contains("maxSpeed"));
  EXPECT_EQ(VELKWeeklyReportInfo(stored).shareNote, "hi");

  auto bare = *as<std::shared_ptr<VELKWeeklyReportInfo>>(parsed<VELKWeeklyReportParser>(Json::object()));
  EXPECT_TRUE(bare->duration.is_null() && bare->score.is_null());
  EXPECT_EQ(bare->rate, 0);

  // A nonzero errcode makes parseResponse return false and sets error, even though "vdata" is
  // present.
  VELKWeeklyReportParser refused;
  refused.isLocalRouterRequest = false;
  EXPECT_FALSE(refused.parseResponse({{"errcode", -1100}, {"vdata", Json::object()}}));
  EXPECT_TRUE(refused.error);
}

TEST(DevicesRecordsTest, HostMonitorRecords) {
  Json counters = Json::object();
  int n = 0;
// VELK_CONN_SPEED_FIELDS applies this to each field name in turn. The key is the name itself and
// the value its position, so the first field gets "1" and the last "40", and a mixed-up field
// shows as a wrong number.
#define VELK_TEST_COUNTER(name) counters[#name] = std::to_string(++n);
  VELK_CONN_SPEED_FIELDS(VELK_TEST_COUNTER)
#undef VELK_TEST_COUNTER
  ASSERT_EQ(n, 40);
  // One missing counter reads as an empty text and must not shift the rest: udp_in_byte still has
  // its own "14".
  counters.erase("udp_in_pkt");
  auto s = *as<std::shared_ptr<VELKCGIHostMonitorConnectSpeedInfo>>(parsed<VELKCGIHostMonitorConnectSpeedParser>(counters));
  EXPECT_EQ(s->tcp_in_pkt_speed, "1");
  EXPECT_EQ(s->udp_in_pkt, "");
  EXPECT_EQ(s->udp_in_byte, "14");
  EXPECT_EQ(s->all_out_byte, "40");

  // The text element is skipped. The missing limits become "0", not an empty text, and up_time is
  // kept as the JSON object it came as.
  auto dump = *as<List<VELKCGIDeviceDumpInfo>>(
      parsed<VELKCGIDeviceDumpParser>(Json::array({{{"is_normal", "1"}, {"up_time", {{"day", "1"}}}}, "text"})));
  ASSERT_EQ(dump.size(), 1u);
  EXPECT_TRUE(dump[0]->isNormal);
  EXPECT_EQ(dump[0]->upTime["day"], "1");
  EXPECT_EQ(dump[0]->uploadLimitSpeed, "0");
  EXPECT_EQ(dump[0]->downloadLimitSpeed, "0");
  EXPECT_FALSE(dump[0]->inBlackList || dump[0]->inWhiteList || dump[0]->inSpeedLimit);

  auto clients = *as<List<VELKCGIDeviceInfo>>(
      parsed<VELKCGIDeviceListParser>(Json::array({{{"mac", "M"}, {"send_speed", "9"}, {"con_time", "60"}}})));
  ASSERT_EQ(clients.size(), 1u);
  EXPECT_EQ(clients[0]->sendSpeed, "9");
  EXPECT_EQ(clients[0]->connTime, "60");
  EXPECT_EQ(clients[0]->deviceLabel, "");

  // The parser returns the object found under the page's key, without the key itself.
  EXPECT_EQ(*as<Json>(parsed<VELKCGIHostMonitorGetMaxNumParser>({{"lan_netviewinfo", {{"max", 5}}}})),
            (Json{{"max", 5}}));
}

TEST(DevicesRecordsTest, RuleAndBindingRecords) {
  // The JSON key "protocol" fills prot, the numeric id 7 becomes the text "7", and the stray 3
  // gives no rule.
  auto rules = *as<List<VELKCGIQOSLimitRuleInfo>>(
      parsed<VELKCGIQOSLimitSpeedRuleParser>(Json::array({{{"protocol", "tcp"}, {"id", 7}}, 3})));
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]->prot, "tcp");
  EXPECT_EQ(rules[0]->id, "7");
  // Here the conversion goes the other way: the text "64" and the number 8 both become numbers,
  // and a missing max_count is 0.
  auto limit = *as<std::shared_ptr<VELKCGIQOSUndefineDeviceInfo>>(
      parsed<VELKCGIQOSUndefineDeviceParser>({{"up_max_speed", "64"}, {"down_share_speed", 8}}));
  EXPECT_EQ(limit->up_max_speed, 64);
  EXPECT_EQ(limit->down_share_speed, 8);
  EXPECT_EQ(limit->max_count, 0);
  auto bindings = *as<List<VELKCGIARPBindDeviceInfo>>(
      parsed<VELKCGIARPBindDeviceListParser>(Json::array({{{"host_name", "pc"}, {"bind_mode", "1"}}})));
  ASSERT_EQ(bindings.size(), 1u);
  EXPECT_EQ(bindings[0]->hostName, "pc");
  EXPECT_EQ(bindings[0]->bind_mode, "1");
}

// Bodies of commands whose inputs were left unset (no router, so no common keys).
TEST(DevicesRecordsTest, BodiesWithUnsetInputs) {
  auto& provider = VELKCurrentRouterInfoProvider::shareInstance();
  // The bodies are built later, when the loop calls each body function, so clearing the router
  // here covers every row of the table.
  provider.currentRouter.reset();
  struct Case {
    const char* name;
    std::function<Json()> body;
    Json expected;
  };
  const Case cases[] = {
      {"block without mac", [] { return VELKWebOrbBlackListSetCommand().commandBodys(); }, {{"mac", ""}}},
      {"unblock without mac", [] { return VELKWebOrbBlackListRemoveCommand().commandBodys(); }, {{"mac", ""}}},
      {"rename without inputs", [] { return VELKWebOrbAliasSetCommand().commandBodys(); }, {{"mac", ""}, {"name", ""}}},
      {"cap without upload",
       [] {
         // uploadSpeed is never set, and "upload" is left out of the body instead of being sent as
         // an empty text or 0.
         VELKWebOrbSpeedLimitCommand c;
         c.mac = "M";
         c.downloadSpeed = "200";
         return c.commandBodys();
       },
       {{"mac", "M"}, {"download", "200"}}},
      {"guest answer without mac", [] { return VELKCGIQLAddUserCommand().commandBodys(); }, {{"mac", ""}, {"mode", 0}}},
      {"weekly report by device id",
       [] {
         VELKQueryWeeklyReportCommand c;
         c.setDeviceId("dev");
         return c.commandBodys();
       },
       {{"device_id", "dev"}}},
      {"rule delete names no rule", [] { return VELKCGIQOSDelDeviceCommand().commandBodys(); }, Json::object()},
      {"binding without address or MAC", [] { return VELKCGIARPBindSingleCommand().commandBodys(); },
       {{"host_name", "new_host_name"}, {"dev", "LAN"}, {"deal", "add"}, {"old_ip", "0"}, {"old_dev", "LAN"}}},
      {"binding with an empty address",
       [] {
         // An address set to an empty text is sent as "ip": "". In the row above it was never set,
         // and there the key is missing.
         VELKCGIARPBindSingleCommand c;
         c.deviceIP = "";
         return c.commandBodys();
       },
       {{"ip", ""}, {"host_name", "new_host_name"}, {"dev", "LAN"}, {"deal", "add"}, {"old_ip", "0"}, {"old_dev", "LAN"}}},
      {"counters", [] { return VELKCGIHostMonitorConnectSpeedCommand().commandBodys(); },
       {{"noneed", "noneed"}, {"action", "get"}, {"uiname", "WAN1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole bodies are compared, so an extra key fails just as a missing one does.
    EXPECT_EQ(c.body(), c.expected);
  }
  VELKCGIQOSAddORModifyDeviceCommand rule;
  rule.deal = "add";
  rule.bindIP = "192.168.1.9";
  Json body = rule.commandBodys();
  // The 22 keys are the 20 fixed ones of a rule plus "deal" and "lan_host_ip". The inputs left
  // unset add no key at all.
  EXPECT_EQ(body.size(), 22u);
  for (const char* absent : {"old_id", "name", "up_max_speed", "down_max_speed"}) EXPECT_FALSE(body.contains(absent));
  EXPECT_TRUE(VELKCGIQOSLimitUndefineDeviceCommand().cmd.ends_with("/app/qos_limit/webs/qos_xianz_ok"));
}

}  // namespace
}  // namespace velk::test
