// The screen-free texts and checks, and the simulated router's living
// protections (packet counts, children's hours, family-watch pushes).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/strings.h"
#include "security/rules/security_rules.h"
#include "sim/host_population.h"
#include "sim/live_world.h"
#include "sim/security_world.h"

namespace velk::security_test {
namespace {

namespace rules = velk::security_rules;
using nlohmann::json;

// The end counts as next day only when it is lower than the start: 0700 after 2100 does, 1200
// after 0800 does not. Equal times get neither the prefix nor a caption, in step with the
// simulated router, which blocks nothing for them.
TEST(SecurityRulesTest, ChildPeriods) {
  struct Case {
    const char *start, *end, *text, *caption;
  } cases[] = {{"2100", "0700", "21:00-次日07:00", "不允许上网"},
               {"0800", "1200", "08:00-12:00", "不允许上网"},
               {"0900", "0900", "09:00-09:00", ""},
               {"2215", "0645", "22:15-次日06:45", "不允许上网"},
               {"2100", "0000", "21:00-次日00:00", "不允许上网"}};
  for (const auto& c : cases) {
    VELKWebOrbChildrenInfo e;
    e.start_time = c.start;
    e.end_time = c.end;
    EXPECT_EQ(rules::periodText(e), c.text) << c.start << c.end;
    EXPECT_EQ(rules::periodCaption(e), c.caption) << c.start << c.end;
  }
  // Hour and minute are each padded to two digits, so 7 and 5 give "07" + "05".
  EXPECT_EQ(rules::fourDigits(7, 5), "0705");
  EXPECT_EQ(rules::fourDigits(21, 0), "2100");
  EXPECT_EQ(rules::readFourDigits("0730"), std::make_pair(7, 30));
  // Four digits are not enough: 24 and 60 are out of range for hour and minute. "7:30" has the
  // right length but holds a colon.
  EXPECT_FALSE(rules::readFourDigits("2460"));
  EXPECT_FALSE(rules::readFourDigits("7:30"));
}

TEST(SecurityRulesTest, DeviceNames) {
  std::string ten, eleven, thirty(30, 'a');
  // Each of these characters takes 3 bytes in UTF-8, so ten make 30 bytes and eleven make 33. Ten
  // pass and eleven fail, just as 30 and 31 letters do: the limit counts bytes, although its
  // message speaks of characters.
  for (int i = 0; i < 10; ++i) ten += "名";
  eleven = ten + "名";
  // A name of dashes alone is refused with the same text as a blank one.
  struct Case {
    std::string typed, problem;
  } cases[] = {{"   ", "设备名称不能为空"},
               {"---", "设备名称不能为空"},
               {ten, ""},
               {eleven, "设备名称长度不能超过30个字符"},
               {thirty, ""},
               {thirty + "a", "设备名称长度不能超过30个字符"},
               {"  Pad  ", ""}};
  // Trimming comes first, as in the rename screen; the three blanks reach the check as an empty
  // string.
  for (const auto& c : cases) EXPECT_EQ(rules::renameProblem(rules::trimName(c.typed)), c.problem) << c.typed;
  EXPECT_EQ(rules::trimName("  Pad \t"), "Pad");
  EXPECT_EQ(rules::trimName("\nPad"), "\nPad") << "line breaks stay";
}

// The real name wins, even one letter long. Next comes the alias, but a one-letter alias is passed
// over for the label, and with no label either the title stays empty rather than falling back to
// "M".
TEST(SecurityRulesTest, FamilyCardTitles) {
  struct Case {
    std::string real, alias, label, title;
  } cases[] = {{"iPhone", "Mum", "phone", "iPhone"},
               {"", "Mum", "phone", "Mum"},
               {"", "M", "phone", "phone"},
               {"X", "M", "", "X"},
               {"", "M", "", ""}};
  for (const auto& c : cases) {
    VELKFamilyMemberInfo m;
    m.realDeviceName = c.real;
    m.alias = c.alias;
    m.dev_label = c.label;
    EXPECT_EQ(rules::familyCardTitle(m), c.title) << c.real << "/" << c.alias << "/" << c.label;
  }
}

TEST(SecurityRulesTest, WatchCardSentences) {
  ::setenv("TZ", "UTC", 1);
  rules::FamilyWatchFields f;
  f.name = "Pad";
  f.action_type = 1;
  // 21 * 3600 + 5 * 60 = 75900 seconds after the epoch, passed as text; with the zone set to UTC
  // it reads 21:05.
  f.time = std::to_string(21 * 3600 + 5 * 60);
  auto s = rules::watchSentence(f);
  EXPECT_EQ(s.text, "您关注的 Pad 于 21:05 分 " + localizedString("上线"));
  EXPECT_EQ(s.name, "Pad");
  EXPECT_EQ(s.timeText, "21:05");

  // With neither name nor time, the sentence uses the general word for a device and drops the time
  // part, but keeps its trailing blank.
  rules::FamilyWatchFields none;
  none.action_type = 0;
  s = rules::watchSentence(none);
  EXPECT_EQ(s.text, "您关注的设备 " + localizedString("下线") + " ");
  EXPECT_TRUE(s.name.empty());
  EXPECT_TRUE(s.timeText.empty());

  // A missing action reads as going off line, the same as 0, while 2 gives both words.
  EXPECT_EQ(rules::watchActionText(std::nullopt), localizedString("下线"));
  EXPECT_EQ(rules::watchActionText(2), "下线/上线");
  // An empty end_ssid counts as absent, so ssid is used; a filled one takes precedence.
  none.end_ssid = "";
  none.ssid = "Home";
  EXPECT_EQ(rules::watchSsid(none), "Home");
  none.end_ssid = "Home-5G";
  EXPECT_EQ(rules::watchSsid(none), "Home-5G");

  // The router may report a word in place of a count, which is shown through its localized text; a
  // missing count is shown as 0.
  EXPECT_EQ(rules::packetLine(std::string("unknow")), localizedString("unknow"));
  EXPECT_NE(rules::packetLine(std::nullopt).find('0'), std::string::npos);
}

// ---- the simulated router's living protections --------------------------------------

class SecurityWorldTest : public ::testing::Test {
 protected:
  // These tests use a bare router state, with no screens or requests; time moves only when a test
  // calls advance.
  void SetUp() override { velk::sim::live::setEnabled(router, true, 1); }
  // The count is stored as text, and atoll turns text that is no number into 0. conn_speed must
  // already exist: [] would otherwise insert a null, on which value() throws.
  long long packets() {
    return std::atoll(router.groups["devices"]["conn_speed"].value("all_in_pkt", "0").c_str());
  }
  velk::sim::RouterState router;
};

TEST_F(SecurityWorldTest, PacketsRaceUnderAnAttack) {
  velk::sim::live::advance(router, 10);
  // The counter only accumulates, so rates are compared as growth over equal spans of 10 s: first
  // a baseline, then a quiet span, then one under attack.
  const long long a = packets();
  velk::sim::live::advance(router, 10);
  const long long quiet = packets() - a;
  EXPECT_GT(quiet, 0);
  velk::sim::security_world::setAttack(router, 10);
  velk::sim::live::advance(router, 10);
  const long long attacked = packets() - a - quiet;
  EXPECT_GT(attacked, 10 * quiet);
  velk::sim::live::advance(router, 10);
  EXPECT_FALSE(velk::sim::security_world::underAttack(router)) << "over after its 10 s";
}

TEST_F(SecurityWorldTest, ChildrenHoursCutTheDeviceOff) {
  json entry = {{"start_time", "2100"}, {"end_time", "0700"}, {"period", "MON,TUS,WED,THU,FRI,SAT,SUN"}};
  EXPECT_TRUE(velk::sim::security_world::blocks(entry, 22 * 3600, 2));
  // 06:00 lies in the part after midnight: it is below the start 21:00 but still before the end
  // 07:00.
  EXPECT_TRUE(velk::sim::security_world::blocks(entry, 6 * 3600, 2));
  EXPECT_FALSE(velk::sim::security_world::blocks(entry, 12 * 3600, 2));
  entry["period"] = "MON";
  // 22:00 is within the hours, so only the day can make this false.
  EXPECT_FALSE(velk::sim::security_world::blocks(entry, 22 * 3600, 3));
  entry["end_time"] = "2100";
  EXPECT_FALSE(velk::sim::security_world::blocks(entry, 21 * 3600, 0)) << "equal times block nothing";
}

TEST_F(SecurityWorldTest, AWatchedDeviceComingOnLineMakesAPush) {
  velk::sim::live::advance(router, 1);
  // Host 9 of the world's population comes and goes with its clock.
  const std::string mac = velk::sim::hosts::macOf(9);
  json& family = velk::sim::securityGroup(router)["family"];
  // The member starts with its last action as "0", and its empty name leaves the alias to identify
  // it in the push.
  family.push_back({{"mac", mac}, {"name", ""}, {"alias", "Tablet"}, {"dev_label", ""},
                    {"last_action_type", "0"}, {"last_time", "0"}});
  std::vector<json> pushes;
  // At most 40 steps of 45 s, half an hour of the world's time, ending at the first push.
  for (int i = 0; i < 40 && pushes.empty(); ++i) {
    velk::sim::live::advance(router, 45);
    pushes = velk::sim::security_world::takeFamilyWatchPushes(router);
  }
  ASSERT_FALSE(pushes.empty()) << "host 9 comes and goes with the world's clock";
  const json& zavo = pushes.front()["zavo"];
  EXPECT_EQ(zavo["type"], 15);
  EXPECT_EQ(zavo["rid"], router.rid);
  EXPECT_EQ(zavo["data"]["endmac"], mac);
  EXPECT_EQ(zavo["data"]["alias"], "Tablet");
  const json member = velk::sim::securityGroup(router)["family"].back();
  // The first push may report either direction, so the test only asks that the member's record
  // agree with it: a number in the push, text in the record.
  EXPECT_EQ(member["last_action_type"], zavo["data"]["action_type"].get<int>() == 1 ? "1" : "0");
  // No time passes between the two calls, so nothing new can have been queued.
  EXPECT_TRUE(velk::sim::security_world::takeFamilyWatchPushes(router).empty()) << "taken once";
}

}  // namespace
}  // namespace velk::security_test
