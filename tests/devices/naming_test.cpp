// Host display names with their brand and platform table, device pictures,
// and the trimming of hostile host lists.
#include <gtest/gtest.h>

#include <string>

#include "api/device_commands.h"
#include "api/json_api_records.h"
#include "devices/device_util.h"
#include "devices/host_list.h"
#include "devices/image_getter.h"

namespace velk::devices_test {
namespace {

using Json = nlohmann::json;
using Info = VELKWebOrbDeviceInfo;

// A small table: two brands, an exact platform name, a fragment one and the computers' entry.
const VELKDeviceBandMatchConfig& table() {
  // Built on the first call and shared by reference afterwards, so cases can keep its address. The
  // entries differ on purpose: huawei and pc have a number but an empty name, which tests that the
  // two are taken separately. The Apple identifier has a capital letter and so never matches the
  // lower-cased brand; a 99 or "never" in a result would mean that it had.
  static const VELKDeviceBandMatchConfig t(Json{
      {"band_match",
       {{{"band_identifier", "xiaomi"}, {"band_name", "小米"}, {"band_number", "3"}},
        {{"band_identifier", "huawei"}, {"band_name", ""}, {"band_number", "5"}},
        {{"band_identifier", "Apple"}, {"band_name", "never"}, {"band_number", "99"}}}},
      {"plat_match",
       {{{"plat_identifier", "android"}, {"plat_match_condition", "=="}, {"plat_name", "安卓手机"}, {"plat_number", "37"}},
        {{"plat_identifier", "desktop-"}, {"plat_match_condition", "contains"}, {"plat_name", "台式电脑"},
         {"plat_number", "40"}},
        {{"plat_identifier", "pc"}, {"plat_match_condition", "=="}, {"plat_name", ""}, {"plat_number", "36"}}}}});
  return t;
}
const VELKDeviceBandMatchConfig& noTable() {
  // An empty object gives a table without brands or platforms, so whatever a case still yields
  // with it comes from the code's own fallbacks.
  static const VELKDeviceBandMatchConfig t(Json{});
  return t;
}

// The cases fill this by position, so the field order matters: alias, label, product, model,
// brand, host name, then the two flags. An empty {} leaves a text unset while "" sets it to empty;
// the cases use both, since a router may send either.
struct Host {
  std::optional<std::string> alias, label, product, model, brand, name;
  bool pc = false, admin = false;
};

// Sets only the inputs of the naming. The shown name and band_id are left alone, so a test that
// finds them filled knows that the call under test did it.
Info make(const Host& h) {
  Info d;
  d.alias = h.alias;
  d.device_label = h.label;
  d.cloudQuery_ProductName = h.product;
  d.cloudQuery_Model = h.model;
  d.cloudQuery_Brand = h.brand;
  d.name = h.name;
  d.isPC = h.pc;
  d.isAdmin = h.admin;
  return d;
}

TEST(DeviceNaming, TheNameComesFromAliasLabelIdentificationHostNameAndFallbacksInThatOrder) {
  struct Case {
    const char* what;
    Host host;
    const VELKDeviceBandMatchConfig* table;
    std::string name;
    // nullopt demands that band_id stays unset, which is not the same as an empty text.
    std::optional<std::string> band;
  };
  // The brand is matched in lower case and by fragment: "XIAOMI Electronics,CO.,LTD" contains
  // "xiaomi" and gives 小米 with 3, although the host name is "redmi". The apple step instead wants
  // the whole brand to be "apple" in any case, so "Apple, Inc." passes it by and is shown as it
  // is. For "nas" no platform entry fits, so the host name stays and the isPC flag brings 36. The
  // same 36 appears without a table, so that number has a built-in fallback too.
  const Case cases[] = {
      {"alias wins, band untouched", {"我的书房", "tv-1", "iPhone 13", "M", "Apple", "host"}, &table(), "我的书房", std::nullopt},
      {"label with a hyphen", {"", "living-room", "iPhone 13", {}, {}, "host"}, &table(), "living-room", std::nullopt},
      {"label without one is ignored", {"", "phone", "Redmi Note 11", {}, {}, {}}, &table(), "Redmi Note 11", "1"},
      {"model without product", {{}, {}, "", "SM-G991B", "Samsung", "host"}, &table(), "SM-G991B", "1"},
      {"apple with a host name", {{}, {}, {}, {}, "APPLE", "Lin's iPhone"}, &table(), "Lin's iPhone", "1"},
      {"apple without a host name", {{}, {}, {}, {}, "apple", ""}, &table(), "apple", "1"},
      {"longer brand than apple takes the brand step", {{}, {}, {}, {}, "Apple, Inc.", "Lin's iPhone"}, &table(),
       "Apple, Inc.", "1"},
      {"brand in the table", {{}, {}, {}, {}, "XIAOMI Electronics,CO.,LTD", "redmi"}, &table(), "小米", "3"},
      {"brand entry without a name keeps the brand", {{}, {}, {}, {}, "Huawei Technologies", {}}, &table(),
       "Huawei Technologies", "5"},
      {"unknown brand", {{}, {}, {}, {}, "Acme", {}}, &table(), "Acme", "1"},
      {"host name", {{}, {}, {}, {}, {}, "Kindle-9"}, &table(), "Kindle-9", "1"},
      {"platform by exact name", {{}, {}, {}, {}, {}, "Android"}, &table(), "安卓手机", "37"},
      {"platform by fragment", {{}, {}, {}, {}, {}, "DESKTOP-7KQ3"}, &table(), "台式电脑", "40"},
      {"my computer", {{}, {}, {}, {}, {}, {}, true, true}, &table(), "我的电脑", "36"},
      {"home computer", {{}, {}, {}, {}, {}, {}, true, false}, &table(), "家里的电脑", "36"},
      {"my phone", {{}, {}, {}, {}, {}, {}, false, true}, &table(), "我的手机", "1"},
      {"home phone", {{}, {}, {}, {}, {}, "", false, false}, &table(), "家里的手机", "1"},
      {"a computer no entry names keeps its host name, the pc entry its number", {{}, {}, {}, {}, {}, "nas", true},
       &table(), "nas", "36"},
      {"no table: the fallback computer", {{}, {}, {}, {}, {}, {}, true, false}, &noTable(), "家里的电脑", "36"},
      {"no table: a brand", {{}, {}, {}, {}, "XIAOMI", {}}, &noTable(), "XIAOMI", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh host for each case, because the call writes its results into the object it is given.
    Info d = make(c.host);
    VELKDeviceUtil::complexDeviceNameDefination(d, *c.table);
    EXPECT_EQ(d.realDeviceName, c.name);
    EXPECT_EQ(d.band_id, c.band);
  }
}

TEST(DeviceNaming, BrandNumbersAndTheTableLookups) {
  // The lookup itself answers with an empty text here; the "1" that the naming cases expect for
  // the same brand is therefore a default added by the naming.
  Info unknown = make({{}, {}, {}, {}, "Acme", {}});
  EXPECT_EQ(VELKDeviceUtil::brandIDByDevice(unknown, table()), "") << "no brand and no platform entry";
  // Besides returning the number, the lookup stores the translated name in the device, as the
  // check of realDeviceName shows.
  Info xiaomi = make({{}, {}, {}, {}, "xiaomi inc", {}});
  EXPECT_EQ(VELKDeviceUtil::brandIDByDevice(xiaomi, table()), "3");
  EXPECT_EQ(xiaomi.realDeviceName, "小米");
  Info computer = make({{}, {}, {}, {}, {}, "Workstation", true});
  EXPECT_EQ(VELKDeviceUtil::brandIDByDevice(computer, table()), "36") << "the computers' entry";

  EXPECT_EQ(VELKDeviceUtil::translateBrand("Some XIAOMI phone", table()), "小米");
  EXPECT_EQ(VELKDeviceUtil::translateBrand("huawei", table()), std::nullopt) << "an entry without a name";
  EXPECT_EQ(VELKDeviceUtil::translateBrand("Apple", table()), std::nullopt) << "identifiers are compared as stored";
  EXPECT_EQ(VELKDeviceUtil::translatePlatName("ANDROID", table()), "安卓手机");
  // The "==" condition compares the whole name, so a suffix defeats it; only a "contains" entry
  // such as "desktop-" accepts one.
  EXPECT_EQ(VELKDeviceUtil::translatePlatName("android-5f2c", table()), std::nullopt) << "an exact entry";

  // The shipped table knows the makers of the simulated world by their registry names.
  const auto& shipped = VELKDeviceBandMatchConfig::shareInstance();
  // Checked first so that a shipped table that failed to load shows up as such, and not just as
  // five wrong brand names.
  EXPECT_FALSE(shipped.bands().empty());
  for (const auto& [brand, shown] : std::vector<std::pair<std::string, std::string>>{
           {"Micro-Star INTL CO., LTD.", "微星"}, {"Samsung Electronics Co.,Ltd", "三星"},
           {"Nintendo Co.,Ltd", "任天堂"}, {"Hewlett Packard", "惠普"}, {"Amazon Technologies Inc.", "亚马逊"}})
    EXPECT_EQ(VELKDeviceUtil::translateBrand(brand, shipped), shown) << brand;
  // A file that cannot be read gives an empty table.
  const auto missing = VELKDeviceBandMatchConfig::fromFile("/nonexistent/device_band_match.plist");
  EXPECT_TRUE(missing.bands().empty() && missing.plats().empty());
}

TEST(DeviceImages, PicturesByKindModelChannelQualityAndBreakdownCode) {
  EXPECT_EQ(VELKImageGetter::getDeviceIconByType(0).name(), "device_icon_phone");
  EXPECT_EQ(VELKImageGetter::getDeviceIconByType(1, false).name(), "device_icon_pad_gray");
  EXPECT_EQ(VELKImageGetter::getDeviceIconByType(2).name(), "device_icon_pc");
  // An unknown kind gives an empty image, unlike an unknown model below, which falls back to the
  // phone picture.
  EXPECT_TRUE(VELKImageGetter::getDeviceIconByType(3).isEmpty());
  EXPECT_EQ(VELKImageGetter::getDeviceModelIconById(1001).name(), "device_icon_model_1001");
  EXPECT_EQ(VELKImageGetter::getDeviceModelIconById(2).name(), "device_icon_phone") << "the table's entry for 2 is not read";
  EXPECT_EQ(VELKImageGetter(Json::array()).deviceModelIcon(1001).name(), "device_icon_phone") << "no table";
  // The entry is found, but its picture does not exist, so the fallback must also cover a bad
  // table row.
  EXPECT_EQ(VELKImageGetter(Json::array({{{"device_model_id", 1001}, {"device_icon", "no_such_picture"}}}))
                .deviceModelIcon(1001)
                .name(),
            "device_icon_phone");
  // The picture numbers run against the levels: level 1 gives home_wifi04 and level 5 gives
  // home_wifi00.
  for (int level = 1; level <= 5; ++level)
    EXPECT_EQ(VELKImageGetter::imageForChannelQualityLevel(level).name(), "home_wifi0" + std::to_string(5 - level));
  EXPECT_TRUE(VELKImageGetter::imageForChannelQualityLevel(0).isEmpty());
  EXPECT_TRUE(VELKImageGetter::imageForChannelQualityLevel(6).isEmpty());
  // Everything outside the listed codes shares picture 03. The neighbours 1, 4, 8, 645 and 650 are
  // there to catch a lookup that treats the codes as wider ranges.
  const std::pair<int, const char*> codes[] = {{2, "01"},   {3, "01"},   {6, "02"},   {7, "02"},  {646, "04"},
                                               {649, "04"}, {691, "05"}, {8, "03"},   {645, "03"}, {650, "03"},
                                               {0, "03"},   {1, "03"},   {-5, "03"},  {4, "03"}};
  for (const auto& [code, picture] : codes)
    EXPECT_EQ(VELKImageGetter::imageForBreakdownError(code).name(), std::string("home_yichang_ic_") + picture) << code;

  VELKRouterJoiningDevice d;
  d.end_name = "name";
  d.end_type = "type";
  d.alias = "alias";
  EXPECT_EQ(VELKImageGetter::getShowNameFromDevice(d), "alias");
  d.alias.clear();
  // The comma expression sets the id before the name is read, so one device serves all rows.
  for (const auto& [id, shown] : std::vector<std::pair<int, std::string>>{{1, "name"}, {1001, "name"}, {2001, "name"},
                                                                           {7, "type"}, {0, "type"}})
    EXPECT_EQ((d.end_type_id = id, VELKImageGetter::getShowNameFromDevice(d)), shown) << id;
  d.end_type.clear();
  EXPECT_EQ((d.end_type_id = 7, VELKImageGetter::getShowNameFromDevice(d)), "") << "another kind: its (empty) type";
  // Id 0 tries the type first and falls back to the name when it is empty; id 7 has no such
  // fallback.
  EXPECT_EQ((d.end_type_id = 0, VELKImageGetter::getShowNameFromDevice(d)), "name");
}

// A router's list with thousands of entries, missing fields, wrong types,
// duplicate MACs, overlong names and control characters: parsed and trimmed
// to a sound list, without a crash.
TEST(HostListTrimming, AHostileListBecomesABoundedListOfUsableHosts) {
  Json data = Json::array();
  data.push_back({{"mac", "3C:22:FB:00:00:01"}, {"name", std::string(5000, 'x')}, {"ip", "192.168.1.3"}});
  // MACs are compared in a normalised form, so other separators, lower case or short groups do not
  // make a new device. The first entry wins, which is why the long name survives at index 0.
  data.push_back({{"mac", "3c-22-fb-00-00-01"}, {"name", "duplicate"}});        // the same device again
  data.push_back({{"mac", "3C:22:FB:0:0:1"}, {"name", "short groups, same"}});   // and once more
  data.push_back({{"name", "no mac"}});
  data.push_back({{"mac", 12345}, {"name", "a number for a mac"}});
  data.push_back({{"mac", "not a mac"}});
  // This host stays because its MAC is usable; only its wrongly typed fields are lost. The bytes
  // C2 85 are one control character in UTF-8, so a filter for single bytes below 0x20 would miss
  // it.
  data.push_back({{"mac", "3C:22:FB:00:00:02"}, {"name", "Bell\x07\r\nTab\tEnd\xC2\x85"}, {"alias", {1, 2}},
                  {"up_speed", Json::object()}});
  data.push_back("not an object");
  for (int i = 0; i < 3000; ++i) {
    // Room for 17 characters and the terminating zero. The low three bytes of i fill the last
    // groups, so 300 becomes 02:00:00:00:01:2C and no two hosts collide.
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:00:00:%02X:%02X:%02X", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
    data.push_back({{"mac", mac}, {"name", "host" + std::to_string(i)}});
  }
  auto list = VELKWebOrbDeviceListParser::devicesOf(data);
  ASSERT_TRUE(list);
  velk::devices::trimHostList(*list);
  // Fatal on failure, since the lines below index into the list. 3002 distinct usable hosts went
  // in, so the cap decides the size.
  ASSERT_EQ(list->size(), velk::devices::kMaxHosts);
  EXPECT_EQ((*list)[0]->name->size(), velk::devices::kMaxNameLength);
  EXPECT_EQ((*list)[1]->mac, "3C:22:FB:00:00:02");
  EXPECT_EQ((*list)[1]->name, "BellTabEnd") << "control characters go";
  EXPECT_FALSE((*list)[1]->alias) << "a wrong type stays unset";
  EXPECT_FALSE((*list)[1]->up_speed);
  // The order of the router's list is kept and the surplus is cut from the end.
  EXPECT_EQ((*list)[2]->name, "host0");

  // Names are cut at whole characters.
  EXPECT_EQ(velk::devices::cleanText("我的设备名称", 3), "我的设");
  EXPECT_TRUE(velk::devices::isUsableMac("a-b-c-d-e-f"));
  // In turn: empty, five groups, seven groups, mixed separators, an empty group, a digit that is
  // not hexadecimal, and a group of three digits.
  for (const char* bad : {"", "3C:22:FB:00:00", "3C:22:FB:00:00:00:01", "3C:22-FB:00:00:00", "3C::22:FB:00:00",
                          "3C:22:FB:00:00:0G", "3C:22:FB:00:00:001"})
    EXPECT_FALSE(velk::devices::isUsableMac(bad)) << bad;
}

}  // namespace
}  // namespace velk::devices_test
