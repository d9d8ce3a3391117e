// The rules under the touch-to-connect list and the weekly report page: which
// guests show under which name, how the week's devices are named, the object
// the page receives, the script text and the addresses the page may load.
#include <gtest/gtest.h>

#include "devices/guest_report_rules.h"

namespace velk::devices {
namespace {

using Json = nlohmann::json;

std::shared_ptr<VELKWebOrbQuickLinkDevice> guest(const std::string& mac, int mode, const std::string& alias,
                                                 const std::string& label, const std::string& name,
                                                 const std::string& host) {
  auto g = std::make_shared<VELKWebOrbQuickLinkDevice>();
  g->mac = mac;
  g->mode = mode;
  g->dev_alias = alias;
  g->dev_label = label;
  g->dev_name = name;
  g->hostname = host;
  return g;
}

std::shared_ptr<VELKWeeklyReportDeviceInfo> reportDevice(const std::string& mac, const std::string& alias,
                                                         const std::string& wireless, const std::string& isGuest) {
  auto d = std::make_shared<VELKWeeklyReportDeviceInfo>();
  d->mac = mac;
  d->name = "host-" + mac.substr(mac.size() - 2);
  d->alias = alias;
  d->wireless = wireless;
  d->guest = isGuest;
  return d;
}

CloudDeviceInfoRef found(const std::string& mac, const std::string& product, const std::string& model,
                         const std::string& brand) {
  auto r = std::make_shared<CloudDeviceInfo>();
  r->mac = mac;
  if (!product.empty()) r->product_name = product;
  if (!model.empty()) r->model = model;
  if (!brand.empty()) r->brand = brand;
  return r;
}

TEST(TouchLinkRules, OnlyAdmittedGuestsShowUnderAliasLabelNameOrHostName) {
  auto shown = touchLinkGuests({guest("A", 2, "Alias", "label", "name", "host"), guest("B", 0, "", "", "", "waiting"),
                                guest("C", 2, "", "label", "name", "host"), guest("D", 2, "", "", "name", "host"),
                                guest("E", 2, "", "", "", "host"), guest("F", 2, "", "", "", ""), nullptr,
                                guest("G", 1, "x", "", "", "")});
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& g : shown) got.emplace_back(g->mac, g->host_name);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"A", "Alias"}, {"C", "label"}, {"D", "name"}, {"E", "host"}, {"F", ""}}));
  EXPECT_EQ(friendsCountText(3), "3位朋友");
  EXPECT_EQ(touchLinkGuestName("Mate 40", "NOH-AN00", "old"), "Mate 40");
  EXPECT_EQ(touchLinkGuestName("", "NOH-AN00", "old"), "NOH-AN00");
  EXPECT_EQ(touchLinkGuestName("", "", "old"), "old");
  EXPECT_EQ(touchLinkGuestName("", "", ""), "家里的手机");
}

// A guest is named as the device list names the same host: by what the
// identification knows of it, else by its host name, else "家里的手机".
TEST(TouchLinkRules, AGuestIsNamedAsTheDeviceListNamesIt) {
  EXPECT_EQ(namelessGuestName(nullptr), "家里的手机");
  EXPECT_EQ(namelessGuestName(found("A", "", "", "").get()), "家里的手机");
  EXPECT_EQ(namelessGuestName(found("A", "Mate 40", "NOH-AN00", "huawei").get()), "Mate 40");
  EXPECT_EQ(namelessGuestName(found("A", "", "NOH-AN00", "huawei").get()), "NOH-AN00");
  EXPECT_EQ(guestHostName("android-7a41", nullptr), "android-7a41");
  EXPECT_EQ(guestHostName("android-7a41", found("A", "", "", "").get()), "android-7a41");
  EXPECT_EQ(guestHostName("android-7a41", found("A", "Galaxy S21", "SM-G991B", "Samsung").get()), "Galaxy S21");
  EXPECT_EQ(guestHostName("", nullptr), "家里的手机");
}

TEST(WeeklyReportRules, TheViewDataCarriesTheFiguresAsThePageExpectsThem) {
  VELKWeeklyReportInfo report;
  report.maxSpeed = 12.5;
  report.protect = 3;
  report.duration = "604800";
  report.totalTraffic = 53687091200LL;
  report.maxDevices = 9;
  report.score = 92;
  report.insertTime = "2024-01-08";
  report.deviceList = {reportDevice("AA:00:00:00:00:01", "", "1", "0"), reportDevice("AA:00:00:00:00:02", "", "1", "1"),
                       reportDevice("AA:00:00:00:00:03", "", "0", ""), reportDevice("AA:00:00:00:00:04", "", "0", "2x")};
  report.deviceList[0]->realName = "Phone";
  report.deviceList[0]->band_Id = "7";
  const Json data = weeklyReportViewData(report, "http://a/p.png", "owner");
  EXPECT_EQ(data["userInfo"], (Json{{"avatarUrl", "http://a/p.png"}, {"userName", "owner"}}));
  EXPECT_EQ(data["maxSpeed"], "12.500000");
  EXPECT_EQ(data["protectionAmount"], "3");
  EXPECT_EQ(data["runningTime"], "604800");
  EXPECT_EQ(data["routerTraffic"], "53687091200");
  EXPECT_EQ(data["maxDevicesCount"], 9);
  EXPECT_EQ(data["deviceCount"], data["maxDevicesCount"]);
  EXPECT_EQ(data["score"], 92);
  EXPECT_EQ(data["insertTime"], "2024-01-08");
  EXPECT_EQ(data["beatUsersCount"], "0.000000") << "no rate: zero with six decimals";
  EXPECT_EQ(data["otakus"], (Json::array({{{"deviceId", "7"}, {"deviceName", "Phone"}},
                                          {{"deviceId", ""}, {"deviceName", ""}}})));
  EXPECT_EQ(data["guests"].size(), 2u) << "\"1\" and \"2x\" are guests; \"0\" and \"\" are not";

  VELKWeeklyReportInfo speedOnly;
  speedOnly.maxSpeed = "3.25";
  speedOnly.rate = 0.87;
  const Json partial = weeklyReportViewData(speedOnly, "", "");
  EXPECT_TRUE(reportHasData(&speedOnly));
  EXPECT_FALSE(partial.contains("runningTime"));
  EXPECT_FALSE(partial.contains("maxDevicesCount"));
  EXPECT_FALSE(partial.contains("insertTime"));
  EXPECT_EQ(partial["beatUsersCount"], "0.870000");
  EXPECT_EQ(partial["otakus"], Json::array());
  VELKWeeklyReportInfo empty;
  EXPECT_FALSE(reportHasData(&empty));
  EXPECT_FALSE(reportHasData(nullptr));
}

TEST(WeeklyReportRules, MatchedDevicesAreNamedAndUnmatchedOnesStayUnnamed) {
  VELKWeeklyReportInfo report;
  report.deviceList = {reportDevice("AA:00:00:00:00:01", "Dad's phone", "1", "0"),
                       reportDevice("AA:00:00:00:00:02", "", "1", "0"), reportDevice("AA:00:00:00:00:03", "", "0", "0"),
                       reportDevice("AA:00:00:00:00:04", "Kept", "1", "0")};
  report.deviceList[2]->name.clear();
  nameReportDevices(report, {found("aa-00-00-00-00-01", "iPhone 13", "", "Apple"),
                             found("AA:00:00:00:00:02", "", "Redmi Note 11", "Xiaomi"), found("aa:00:00:00:00:03", "", "", "")});
  EXPECT_EQ(report.deviceList[0]->realName, "Dad's phone") << "the alias first";
  EXPECT_EQ(report.deviceList[0]->cloudQuery_Brand, "Apple");
  EXPECT_FALSE(report.deviceList[0]->band_Id.empty());
  EXPECT_FALSE(report.deviceList[1]->realName.empty());
  EXPECT_EQ(report.deviceList[2]->realName, "家里的电脑") << "a wired device named by nothing";
  EXPECT_EQ(report.deviceList[2]->band_Id, "36");
  EXPECT_EQ(report.deviceList[3]->realName, "") << "no result for it: it keeps no name";
  EXPECT_EQ(report.deviceList[3]->band_Id, "");
  for (const auto* t : {"1", "true", "Yes", " 7", "+1", "0010"}) EXPECT_TRUE(textTruth(t)) << t;
  for (const auto* t : {"0", "", "false", "no", "-0", "x1"}) EXPECT_FALSE(textTruth(t)) << t;
}

TEST(WeeklyReportRules, TheScriptIsOneCallWithLineSeparatorsEscaped) {
  const Json data = {{"userInfo", {{"userName", "a\u2028b\u2029c"}}}};
  const std::string script = setViewDataScript(data);
  EXPECT_EQ(script, "setViewData({\"userInfo\":{\"userName\":\"a\\u2028b\\u2029c\"}})");
}

TEST(WeeklyReportRules, OnlyAddressesOfTheReportHostMayLoad) {
  const std::string page = "http://Report.Example:8080/client_transcriptst.html";
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"http://report.example:8080/client_transcriptst.html", true},
      {"http://REPORT.example:8080/other?x=1", true},
      {"http://evil.example/?h=report.example:8080", false},
      {"http://report.example:8080@evil.example/", false},
      {"http://report.example.evil.example:8080/", false},
      {"https://report.example:8080/", false},
      {"http://report.example/", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isReportWebAddress(c.url, page), c.allowed) << c.url;
  EXPECT_TRUE(isReportWebAddress("http://127.0.0.1/x", "http://127.0.0.1:80/client_transcriptst.html"));
}

}  // namespace
}  // namespace velk::devices
