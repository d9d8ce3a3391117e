// Parsers and records: wrong shapes, empty arrays, missing keys, and the
// conversions the records make.
#include <gtest/gtest.h>

#include <functional>

#include "api/cloud_account.h"
#include "api/json_api_commands.h"
#include "api/router_identity.h"
#include "api/api_fixture.h"

namespace velk::test {
namespace {

using Json = nlohmann::json;

// The result of a parser's record filling alone.
VELKResult resultOf(const MakeParser& make, const Json& payload) { return make()->parseResult(payload); }

// Returns null when the parser gives no result of type std::shared_ptr<R>, so a test has to assert
// the pointer before reading fields. The shared pointer is copied out, which keeps the record
// alive after the local result is destroyed.
template <typename R>
std::shared_ptr<R> recordOf(const MakeParser& make, const Json& payload) {
  auto result = resultOf(make, payload);
  const auto* record = velkResultAs<std::shared_ptr<R>>(result);
  return record ? *record : nullptr;
}

// A payload of the wrong shape gives no record (and no error: the envelope was fine).
TEST(ParsersTest, WrongShapesGiveNoRecord) {
  // Braces around a key and value pair build the object {"a": 1}. For parsers that take an object
  // this has the right shape but lacks the key they need, as in "login without token" and "routers
  // list missing".
  const Json object = {{"a", 1}};
  // Json::array forces an array of one element; with plain braces around a single value, some
  // compilers copy the value instead of wrapping it.
  const Json array = Json::array({object});
  struct Case {
    const char* name;
    // A factory rather than a parser, so each case starts with a fresh object and no state carries
    // over from the case before.
    MakeParser make;
    Json payload;
  };
  const Case cases[] = {
      {"recognizer object", parser<VELKWebOrbRecognizerParser>(), object},
      {"recognizer text", parser<VELKWebOrbRecognizerParser>(), "x"},
      {"function list array", parser<VELKFuncListInfoParser>(), array},
      {"login array", parser<VELKCGILoginParser>(), array},
      {"login without token", parser<VELKCGILoginParser>(), object},
      {"rand key null", parser<VELKCGIRandKeyParser>(), nullptr},
      {"rand key object value", parser<VELKCGIRandKeyParser>(), {{"rand_key", object}}},
      {"dev id text", parser<VELKCGIDevIdParser>(), "devid"},
      {"password empty object", parser<VELKRouterPWDParser>(), Json::object()},
      {"password array", parser<VELKRouterPWDNewParser>(), array},
      {"init wifi array", parser<VELKCGIRouterInitWiFiInfoParser>(), array},
      {"common success text", parser<VELKCGICommonSuccessParser>(), "SUCCESS"},
      {"common success empty array", parser<VELKCGICommonSuccessParser>(), Json::array()},
      {"bind object", parser<VELKWebOrbRemoteBindParser>(), object},
      {"router list object", parser<VELKWebOrbRouterListParser>(), object},
      {"router status object", parser<VELKWebOrbRouterStautsParser>(), object},
      {"festival object", parser<VELKNewYearModeParser>(), object},
      {"preload empty info", parser<VELKPreloadPluginParser>(), {{"info", Json::array()}}},
      {"preload info object", parser<VELKPreloadPluginParser>(), {{"info", object}}},
      {"preload array", parser<VELKPreloadPluginParser>(), array},
      {"virus array", parser<VELKVirusLibraryParser>(), array},
      {"admin safety array", parser<VELKAdminPswSafetyParser>(), array},
      {"admin safety missing", parser<VELKAdminPswSafetyParser>(), object},
      {"safety indicator array", parser<VELKSafetyIndicatorParser>(), array},
      {"protect elapse text", parser<VELKProtectElapseParser>(), "5"},
      {"channel array", parser<VELKChannelDeviceNumParser>(), array},
      {"strength array", parser<VELKWiFiPswStrengthParser>(), array},
      {"device list array", parser<VELKRouterQueryDeviceListParser>(), array},
      {"bind info array", parser<VELKBindRouterParser>(), array},
      {"ticket check", parser<VELKTicketCheckParser>(), object},
      {"init check array", parser<VELKInitCheckParser>(), array},
      {"routers list empty", parser<VELKRoutersListParser>(), {{"list", Json::array()}}},
      {"routers list object", parser<VELKRoutersListParser>(), {{"list", object}}},
      {"routers list missing", parser<VELKRoutersListParser>(), object},
  };
  for (const auto& c : cases) {
    // The cases share one expectation line, so the trace is what tells a failing case apart in the
    // output.
    SCOPED_TRACE(c.name);
    auto p = c.make();
    EXPECT_FALSE(p->parseResult(c.payload).has_value());
  }
}

// Where a reply names one element, an empty array gives the record with
// nothing filled; where it names a list, an empty list. Nothing is read past
// the end.
TEST(ParsersTest, EmptyArrays) {
  auto model = recordOf<VELKWebOrbRecognizerInfo>(parser<VELKWebOrbRecognizerParser>(), Json::array());
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->model_name.empty());
  // The parser leaves the name empty, and the lookup must take that as an unknown model, -1,
  // instead of failing on it.
  EXPECT_EQ(velk::api::routerModelNumber(model->model_name), -1);
  EXPECT_TRUE(model->isMainSSID());

  auto bound = recordOf<VELKWebOrbRouter>(parser<VELKWebOrbRemoteBindParser>(), Json::array());
  ASSERT_TRUE(bound);
  EXPECT_TRUE(bound->rid.empty());

  auto status = recordOf<VELKWebOrbRouterStatusInfo>(parser<VELKWebOrbRouterStautsParser>(), Json::array());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->uptime, 0);

  // The two parsers give lists of different record types, so the shared loop checks only that a
  // result is present. An object in place of the array gives none, as WrongShapesGiveNoRecord
  // shows.
  for (const MakeParser& make : {parser<VELKWebOrbRouterListParser>(), parser<VELKNewYearModeParser>()}) {
    auto result = resultOf(make, Json::array());
    EXPECT_TRUE(result.has_value());
  }
}

TEST(ParsersTest, RecognizerAndModelNumbers) {
  // The reply has two elements and the record is filled from the first: the name is "OrbT4_X", not
  // "G6".
  auto info = recordOf<VELKWebOrbRecognizerInfo>(
      parser<VELKWebOrbRecognizerParser>(),
      Json::array({{{"model", "OrbT4_X"}, {"version", "1.0"}, {"mode", "2"}, {"bind_bssid", "AA:BB"}}, {{"model", "G6"}}}));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->model_name, "OrbT4_X");
  EXPECT_EQ(info->bind_bssid, "AA:BB");
  // This reply carries a bind_bssid and is not the main SSID; the unfilled record in EmptyArrays
  // is.
  EXPECT_FALSE(info->isMainSSID());

  // Each name goes through two lookups, the free function routerModelNumber and the function list
  // record's getCurrentDeviceModel. They agree on every row but "OrbT4_E1", which is 21 for the
  // first and unknown, -1, for the second.
  struct Case {
    const char* name;
    int recognition;
    int functionList;
  };
  // Letter case and trailing text are ignored: "halo8_g7abc" gives 6. The family comes before the
  // G part, so "HALO7_G8" is 10 and not the 3 of "G8". An unknown or absent suffix falls back to 4
  // for HALO8 but gives -1 for HALO7, so the two families can't share one rule.
  const Case cases[] = {
      {"G6_1", 1, 1},         {"vx10", 2, 2},       {"M88x", 2, 2},       {"G8", 3, 3},
      {"TR915S", 5, 5},       {"HALO7_G6", 8, 8},   {"HALO7_G7", 9, 9},   {"HALO7_G8", 10, 10},
      {"HALO7", -1, -1},      {"HALO7_G9", -1, -1}, {"HALO8_G6", 4, 4},   {"halo8_g7abc", 6, 6},
      {"HALO8_G8", 7, 7},     {"HALO8", 4, 4},      {"HALO8_G9", 4, 4},   {"G7", -1, -1},
      {"OrbT4_E1", 21, -1},   {"", -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(velk::api::routerModelNumber(c.name), c.recognition);
    VELKFuncRouterInfo router(Json{{"model", c.name}});
    EXPECT_EQ(router.getCurrentDeviceModel(), c.functionList);
  }
  // The family test ignores case and doesn't depend on the model number: "HALO7" passes here
  // although its number in the table above is -1.
  EXPECT_TRUE(velk::api::isOrbRouter("orbt4"));
  EXPECT_TRUE(velk::api::isOrbRouter("HALO7"));
  EXPECT_FALSE(velk::api::isOrbRouter("G7"));
}

TEST(ParsersTest, FunctionList) {
  // Numbers arrive as text or as JSON numbers ("3" for mode, 1 for ios_fu) and both must end up as
  // integers. The plug-in array holds a stray text between two objects to show that it is skipped
  // without ending the list.
  auto list = recordOf<VELKFuncListInfo>(
      parser<VELKFuncListInfoParser>(),
      {{"err_no", 0},
       {"router", {{"mode", "3"}, {"model", "G8"}, {"ios_fu", 1}}},
       {"plugins", Json::array({{{"name", "igd_ap"}, {"status", "1"}}, "not a plug-in", {{"name", "devices"}}})}});
  ASSERT_TRUE(list && list->routerInfo);
  EXPECT_EQ(list->routerInfo->mode, 3);
  EXPECT_EQ(list->routerInfo->ios_fu, 1);
  EXPECT_EQ(list->routerInfo->getCurrentDeviceModel(), 3);
  // Three elements went in and two names come out, in the order of the reply.
  EXPECT_EQ(list->allPluginNames(), (std::vector<std::string>{"igd_ap", "devices"}));
  EXPECT_EQ(list->plugInfoForPluginName("igd_ap")->status, 1);

  // Without a "router" key the record still gets a routerInfo, so callers can read it, while a
  // missing "plugins" key leaves the names unset.
  auto bare = recordOf<VELKFuncListInfo>(parser<VELKFuncListInfoParser>(), {{"err_no", 0}});
  ASSERT_TRUE(bare && bare->routerInfo);
  EXPECT_FALSE(bare->allPluginNames());  // nil, not an empty list
  EXPECT_FALSE(bare->plugInfoForPluginName("igd_ap"));
}

TEST(ParsersTest, TextResultsAndCommonSuccess) {
  // Puts a marker text in place of a missing result, so that case fails as a readable comparison
  // and not as a null dereference.
  auto text = [](const MakeParser& make, const Json& payload) {
    auto r = resultOf(make, payload);
    const auto* s = velkResultAs<std::string>(r);
    return s ? *s : std::string("<nil>");
  };
  EXPECT_EQ(text(parser<VELKCGILoginParser>(), {{"err_no", 0}, {"token_id", "t0k"}}), "t0k");
  EXPECT_EQ(text(parser<VELKCGIRandKeyParser>(), {{"rand_key", "abc"}}), "abc");
  // A numeric id is turned into text, since the result type is a string.
  EXPECT_EQ(text(parser<VELKCGIDevIdParser>(), {{"devid", 1234}}), "1234");

  // Keeps three outcomes apart: no record (nullopt), a record saying failure, and a record saying
  // success. An empty optional doesn't equal false, so the checks below can't confuse the first
  // two.
  auto success = [](const Json& payload) -> std::optional<bool> {
    auto r = recordOf<VELKCGICommonSuccess>(parser<VELKCGICommonSuccessParser>(), payload);
    return r ? std::optional<bool>(r->success) : std::nullopt;
  };
  // In an array the element must be the text "SUCCESS"; the number 1 is a failure. An object
  // counts as success even when empty, whereas an empty array gives no record.
  EXPECT_EQ(success(Json::array({"SUCCESS"})), true);
  EXPECT_EQ(success(Json::array({"FAILED"})), false);
  EXPECT_EQ(success(Json::array({1})), false);
  EXPECT_EQ(success({{"err_no", "0"}}), true);
  EXPECT_EQ(success(Json::object()), true);
  EXPECT_EQ(success(Json::array()), std::nullopt);

  // The same payload goes to both password parsers to pin down their different keys: "username"
  // fills user in this record and leaves it empty in the older one.
  auto pwd = recordOf<VELKRouterPWDNewInfo>(parser<VELKRouterPWDNewParser>(), {{"username", "u"}, {"password", "p"}});
  ASSERT_TRUE(pwd);
  EXPECT_EQ(pwd->user, "u");
  auto old = recordOf<VELKRouterPWDInfo>(parser<VELKRouterPWDParser>(), {{"username", "u"}, {"password", "p"}});
  ASSERT_TRUE(old);
  EXPECT_TRUE(old->user.empty());  // this one reads "user"
  EXPECT_EQ(old->password, "p");
}

// The parsers declared by name here go through parseResponse, which also judges the envelope and
// sets result and error; resultOf fills the record alone.
TEST(ParsersTest, CloudAccountReplies) {
  VELKWebOrbRouterListParser list;
  list.isLocalRouterRequest = false;
  ASSERT_TRUE(list.parseResponse(
      {{"errcode", 0},
       {"vdata", {{"list", Json::array({{{"rid", "1"}, {"is_online", 1}, {"wifi_mac", "AA"}, {"broad_id", "G8"}}})}}}}));
  const auto* routers = velkResultAs<velk::api::RecordList<VELKWebOrbRouter>>(list.result);
  ASSERT_TRUE(routers);
  ASSERT_EQ(routers->size(), 1u);
  // The number 1 is kept as the text "1", because online is a string in this record.
  EXPECT_EQ(routers->front()->online, "1");
  EXPECT_EQ(routers->front()->broad_id, "G8");

  // A reply without the list still parses, but leaves no result. That is neither an error nor an
  // empty list, so a caller has to check result as well as the return value.
  VELKWebOrbRouterListParser missing;
  ASSERT_TRUE(missing.parseResponse({{"errcode", 0}, {"vdata", Json::object()}}));
  EXPECT_FALSE(missing.result.has_value());

  // A non-zero errcode makes parseResponse return false and fill error.
  VELKWebOrbRouterListParser refused;
  EXPECT_FALSE(refused.parseResponse({{"errcode", -1102}}));
  ASSERT_TRUE(refused.error);

  auto status = recordOf<VELKWebOrbRouterStatusInfo>(
      parser<VELKWebOrbRouterStautsParser>(),
      Json::array({{{"uptime", "86400.5"}, {"cpu", 12}, {"mem", "40"}, {"model", "G8"}}}));
  ASSERT_TRUE(status);
  // Text is read as a floating-point number, so the half second of "86400.5" survives.
  EXPECT_DOUBLE_EQ(status->uptime, 86400.5);
  EXPECT_DOUBLE_EQ(status->cpu, 12);
  EXPECT_DOUBLE_EQ(status->memory, 40);

  // This reply has no error code at all and is still accepted. Even plain text such as "<html>"
  // succeeds, with neither a result nor an error.
  VELKWebOrbHonorInfoParser honour;
  EXPECT_TRUE(honour.parseResponse({{"img_url", "https://x/p.png"}, {"date", "2024"}}));
  ASSERT_TRUE(velkResultAs<std::shared_ptr<VELKWebOrbHonorInfo>>(honour.result));
  VELKWebOrbHonorInfoParser bare;
  EXPECT_TRUE(bare.parseResponse("<html>"));
  EXPECT_FALSE(bare.result.has_value());
  EXPECT_FALSE(bare.error);

  auto plugins = resultOf(parser<VELKPreloadPluginParser>(),
                          {{"info", Json::array({{{"app_sign", "s"}, {"load_status", "2"}}, {{"url", "u"}}})}});
  const auto* preloaded = velkResultAs<velk::api::RecordList<VELKPreInstalledPluginInfo>>(plugins);
  ASSERT_TRUE(preloaded);
  // The second entry has only a url and still becomes a record; entries aren't dropped for missing
  // keys.
  ASSERT_EQ(preloaded->size(), 2u);
  EXPECT_EQ(preloaded->front()->load_status, 2);

  auto festival = resultOf(parser<VELKNewYearModeParser>(), Json::array({{{"status", "yes"}, {"typeId", "3"}}}));
  const auto* types = velkResultAs<velk::api::RecordList<VELKNewYearValidTypeInfo>>(festival);
  ASSERT_TRUE(types);
  EXPECT_TRUE(types->front()->status);
  EXPECT_EQ(types->front()->typeId, 3);
}

TEST(ParsersTest, RoutersListOfTheJsonApi) {
  auto result = resultOf(parser<VELKRoutersListParser>(),
                         {{"list", Json::array({{{"router_id", "1"}, {"is_online", "1"}, {"ssid", ""}},
                                                {{"router_id", "2"}, {"has_bind", true}}})}});
  const auto* routers = velkResultAs<velk::api::RecordList<VELKRouterModel>>(result);
  ASSERT_TRUE(routers);
  ASSERT_EQ(routers->size(), 2u);
  EXPECT_EQ((*routers)[0]->router_id, "1");
  // Here is_online is a number, while VELKWebOrbRouter keeps the same key as text.
  EXPECT_EQ((*routers)[0]->is_online, 1);
  EXPECT_TRUE((*routers)[1]->hasBind);
}

TEST(ParsersTest, WiFiPasswordStrengthTakesTheWeakerBand) {
  struct Case {
    Json payload;
    Json expected;  // null: nil
  };
  // The lower value wins, whichever band it belongs to: 3 and 1 give 1 in either order. On a tie
  // the value of "type" is returned as it came, so "2" against 2 stays text. With one band
  // missing, the other decides alone, even at -1.
  const Case cases[] = {
      {{{"type", 3}, {"type_5g", 1}}, 1},
      {{{"type", 1}, {"type_5g", 3}}, 1},
      {{{"type", "2"}, {"type_5g", 2}}, "2"},
      {{{"type", 2}}, 2},
      {{{"type_5g", -1}}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    auto r = resultOf(parser<VELKWiFiPswStrengthParser>(), c.payload);
    // The result is the raw JSON value and not an integer, and JSON comparison tells "2" from 2,
    // so the expected type is checked too.
    const auto* v = velkResultAs<Json>(r);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, c.expected);
  }
}

TEST(RecordsTest, JoiningDevices) {
  VELKRouterJoiningDevice a({{"endmac", "AA:BB"}, {"endname", ""}, {"device_model", ""}, {"limitupload", 1023},
                             {"limitdownload", 4096}, {"endtdatdown", 77}, {"endsdatup", "66"}, {"endsdatdown", 5}});
  // Limits are divided by 1024 and the fraction dropped: 1023 gives 0 and 4096 gives 4. With the
  // upload at 0, the download limit alone doesn't set isLimitSpeed.
  EXPECT_EQ(a.uploadSpeed, 0);
  EXPECT_EQ(a.downloadSpeed, 4);
  EXPECT_FALSE(a.isLimitSpeed);
  EXPECT_TRUE(a.end_name.empty());
  EXPECT_TRUE(a.end_type.empty());
  // end_sdatdown is filled from "endtdatdown". The payload also has "endsdatdown" with 5, so
  // reading the other key would show up here.
  EXPECT_EQ(a.end_sdatdown, 77);
  EXPECT_EQ(a.end_sdatup, 66);

  VELKRouterJoiningDevice b({{"endmac", "AA:BB"}, {"endname", "tv"}, {"limitupload", "2048"}, {"limitdownload", 4096}});
  EXPECT_EQ(b.uploadSpeed, 2);
  EXPECT_TRUE(b.isLimitSpeed);
  EXPECT_EQ(a, b);  // same MAC, different names
  // The MAC comparison is exact, letter case included, so addresses have to be in one form before
  // devices are compared.
  EXPECT_FALSE(a == VELKRouterJoiningDevice(Json{{"endmac", "aa:bb"}}));
  // A negative limit keeps its sign: -2048 / 1024 is -2.
  EXPECT_EQ(VELKRouterJoiningDevice(Json{{"limitupload", -2048}}).uploadSpeed, -2);

  VELKRouterJoiningGuestDevice guest({{"endmac", "CC"}, {"connect_duration", "3600"}});
  EXPECT_EQ(guest.end_mac, "CC");
  // remainTime comes from "connect_duration" and stays text.
  EXPECT_EQ(guest.remainTime, "3600");

  // With no "boardinf" object the totals stay 0.
  VELKRouterJoiningDevicesList none({{"list", Json::array()}, {"accelerate_mac", ""}});
  EXPECT_TRUE(none.devicesList.empty());
  EXPECT_EQ(none.allSpeedDown, 0);
  EXPECT_TRUE(none.speedupMac.empty());

  // The totals are read from the nested "boardinf" object, as text or number. The 5 in the list
  // isn't an object and is skipped, so the device with MAC "2" moves up to index 1.
  auto list = recordOf<VELKRouterJoiningDevicesList>(
      parser<VELKRouterQueryDeviceListParser>(),
      {{"boardinf", {{"allspddown", 10}, {"allspdup", "20"}, {"allflowdown", 30}, {"allflowup", 40}}},
       {"accelerate_mac", "AA"},
       {"list", Json::array({{{"endmac", "1"}}, 5, {{"endmac", "2"}}})}});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->allSpeedUp, 20);
  EXPECT_EQ(list->allFlowUp, 40);
  ASSERT_EQ(list->devicesList.size(), 2u);
  EXPECT_EQ(list->devicesList[1]->end_mac, "2");
}

TEST(RecordsTest, SmallJsonApiRecords) {
  auto virus = recordOf<VELKVirusInfo>(parser<VELKVirusLibraryParser>(),
                                       {{"1167", "42"}, {"pub_time", "2024-01-01"}, {"trojan_num", 3}});
  ASSERT_TRUE(virus);
  EXPECT_EQ(virus->version, 42);
  EXPECT_EQ(virus->publishTime, "2024-01-01");
  EXPECT_EQ(virus->trojanNum, 3);
  // The version is read from the key "1167"; a "version" key is ignored, and the record is still
  // made with 0.
  EXPECT_EQ(recordOf<VELKVirusInfo>(parser<VELKVirusLibraryParser>(), {{"version", 9}})->version, 0);

  auto channels = recordOf<VELKChannelInfo>(parser<VELKChannelDeviceNumParser>(), {{"2.4G", 7}});
  ASSERT_TRUE(channels);
  EXPECT_EQ(channels->channelDeviceNumFor24G, 7);
  // A band missing from the reply counts as 0 devices.
  EXPECT_EQ(channels->channelDeviceNumFor50G, 0);

  auto safety = recordOf<VELKRouterSafeIndicator>(parser<VELKSafetyIndicatorParser>(), {{"error_passwd_num", "4"}});
  ASSERT_TRUE(safety);
  EXPECT_EQ(safety->err_pwd_num, 4);

  VELKRouterRadioPower power(Json{{"power", 87.5}});
  EXPECT_FLOAT_EQ(power.powerPercent, 87.5f);
  EXPECT_TRUE(power.frequency.empty());

  // Keys that are absent leave their switch off and their time empty.
  VELKWIFITime timer(Json{{"open_sw", 1}});
  EXPECT_TRUE(timer.isOpenWork);
  EXPECT_FALSE(timer.isCloseWork);
  EXPECT_TRUE(timer.openTime.empty());

  // Boolean texts: the first significant character decides.
  for (const char* yes : {"1", " +007", "yes", "True", "t"}) {
    // In " +007" the blank, the sign and the zeros are skipped and the 7 decides. Letters count in
    // either case, as "True" and "t" show.
    EXPECT_TRUE(VELKWIFITime(Json{{"close_sw", yes}}).isCloseWork) << yes;
  }
  for (const char* no : {"0", "000", "no", "", "-0", "false"}) {
    // "000" and "-0" have nothing left after sign and zeros, and an empty text has nothing to
    // begin with, so all of them are false.
    EXPECT_FALSE(VELKWIFITime(Json{{"close_sw", no}}).isCloseWork) << no;
  }
}

}  // namespace
}  // namespace velk::test
