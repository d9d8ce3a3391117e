// The network settings' rules without screens: the WAN address and PPPoE
// checks, the VPN input checks, the reboot schedule's texts and record, and
// the firmware page's countdown, texts, notes and progress.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/rules/reboot_schedule.h"
#include "network/rules/rom_update_rules.h"
#include "network/rules/vpn_input_checks.h"
#include "network/rules/wan_address_checks.h"
#include "platform/crypto.h"

namespace velk::network {
namespace {

const WanLan kLan{"192.168.1.1", "255.255.255.0"};

TEST(WanAddressChecks, OneAddressFirstRuleWins) {
  struct Case {
    const char* value;
    int kind;
    WanLan lan;
    const char* message;
  };
  const Case cases[] = {
      {"", kWanIp, kLan, "IP地址:不能为空"},
      {"10.0.1", kWanGateway, kLan, "网关地址:格式不正确"},
      {"0.1.2.3", kWanIp, kLan, "IP地址:第一位不能为0或空"},
      {"10.0.0.0", kWanIp, kLan, "IP地址:第四位不能为0或空"},
      {"1.0.0.0", kWanMask, kLan, "子网掩码:不能为：1.0.0.0"},
      {"255.255.255.255", kWanIp, kLan, "IP地址:不能为：255.255.255.255"},
      {"127.0.0.1", kWanIp, kLan, "IP地址:不能为回环地址"},
      {"230.1.1.1", kWanIp, kLan, "IP地址:不能为组播地址"},
      {"250.1.1.1", kWanIp, kLan, "IP地址:为保留地址"},
      {"255.255.0.255", kWanIp, kLan, "IP地址:为保留地址"},
      {"192.168.1.1", kWanIp, kLan, "IP地址:不能与路由器地址相同"},
      // The mask rule is reached only with a LAN mask whose last octet is not 0.
      {"10.0.0.5", kWanGateway, {"192.168.1.1", "10.0.0.5"}, "网关地址:不能为掩码地址"},
      {"255.255.255.0", kWanGateway, kLan, "网关地址:第四位不能为0或空"},
      {"192.168.1.255", kWanIp, kLan, "IP地址:不能为广播地址"},
      {"192.168.255.255", kWanIp, {"192.168.0.1", "255.255.255.0"}, "IP地址:不能为广播地址"},
      // With every octet of the LAN network non-zero it is its own broadcast
      // address (rule 12 first); the network rule needs a 0 octet in it.
      {"192.168.1.4", kWanIp, {"192.168.1.5", "255.255.255.252"}, "IP地址:不能为广播地址"},
      {"10.0.1.4", kWanIp, {"10.0.1.5", "255.0.255.252"}, "IP地址:不能为网段地址"},
      // Octets are not bounded; five parts pass the format rule.
      {"192.168.1.300", kWanIp, kLan, ""},
      {"10.1.2.3.4", kWanIp, kLan, ""},
      // Without the router's LAN the rules that compare with it are left out.
      {"192.168.1.1", kWanIp, {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(checkStatic(c.value, c.kind, c.lan), c.message) << c.value;
  EXPECT_EQ(lanBroadcastAddress({"192.168.0.1", "255.255.255.0"}), "192.168.255.255");
  EXPECT_EQ(lanNetworkAddress(kLan), "192.168.1.0");
}

TEST(WanAddressChecks, StaticSettingTable) {
  struct Case {
    const char *ip, *mask, *gw;
    std::vector<std::string> dns;
    const char* message;
  };
  const Case cases[] = {
      {"10.0.0.2", "255.255.255.0", "10.0.0.1", {"8.8.8.8"}, ""},
      {"10.0.0.2", "255.255.255.0", "10.0.0.1", {"8.8.8.8", "0.0.0.0"}, ""},
      {"10.0.0.2", "255.255.255.0", "10.0.0.1", {"8.8.8.8", ""}, ""},
      {"127.0.0.1", "255.255.255.0", "10.0.0.1", {"8.8.8.8"}, "IP地址:不能为回环地址"},
      {"10.0.0.2", "", "10.0.0.1", {"8.8.8.8"}, "子网掩码:IP地址不能为空"},
      {"10.0.0.2", "255.255.253.0", "10.0.0.1", {"8.8.8.8"}, "子网掩码输入错误在第 3 段"},
      // Each mask octet is judged alone, and the segments agree under it.
      {"10.0.0.2", "255.0.255.0", "10.9.0.1", {"8.8.8.8"}, ""},
      {"10.0.0.255", "255.255.0.0", "10.0.0.1", {"8.8.8.8"}, ""},
      {"10.0.255.2", "255.255.0.0", "10.0.0.1", {"8.8.8.8"}, "IP地址:不能为广播地址"},
      {"10.0.0.2", "255.255.255.0", "", {"8.8.8.8"}, "网关地址:不能为空"},
      {"10.0.0.2", "255.255.255.0", "10.0.0.2", {"8.8.8.8"}, "IP地址不能与网关相同"},
      {"10.0.0.2", "255.255.255.0", "10.0.1.1", {"8.8.8.8"}, "IP地址和网关必须在同一网段"},
      {"192.168.1.20", "255.255.255.0", "192.168.1.30", {"8.8.8.8"},
       "设置的IP地址与路由器网关IP在同一网段，设置后会无法上网，请重设静态IP地址"},
      {"10.0.0.2", "255.255.255.0", "10.0.0.1", {""}, "首选DNS:IP地址不能为空"},
      {"10.0.0.2", "255.255.255.0", "10.0.0.1", {"8.8.8"}, "首选DNS:IP地址格式不正确"},
      {"10.0.0.2", "255.255.255.0", "10.0.0.1", {"0.0.0.0"}, "DNS格式不正确"},
      {"10.0.0.2", "255.255.255.0", "10.0.0.1", {"192.168.1.1"}, "DNS格式不正确"},
      {"10.0.0.2", "255.255.255.0", "10.0.0.1", {"8.8.8.8", "8.8.8.8"}, "首选DNS和备用DNS不能相同"},
      {"10.0.0.2", "255.255.255.0", "10.0.0.1", {"8.8.8.8", "8.8.4"}, "备用DNS:IP地址格式不正确"},
      {"10.0.0.2", "255.255.255.0", "10.0.0.1", {"8.8.8.8", "127.0.0.1"}, "DNS格式不正确"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkStaticSetting(c.ip, c.mask, c.gw, c.dns, kLan), c.message) << c.ip << " " << c.mask << " " << c.gw;
  }
  EXPECT_EQ(staticDnsList("8.8.8.8", "0.0.0.0"), std::vector<std::string>{"8.8.8.8"});
  EXPECT_EQ(staticDnsList("", "8.8.4.4"), (std::vector<std::string>{"", "8.8.4.4"}));
  EXPECT_EQ(checkMaskIP(""), "子网掩码不能为空");
  EXPECT_EQ(checkMaskIP("255.255.255.255"), "");
  EXPECT_EQ(checkMaskIP("255.255.255.0"), "子网掩码不符合规范");
}

TEST(WanAddressChecks, PPPoEAccountAndPassword) {
  // 31 characters is the longest account and password allowed; one more makes 32 and is refused.
  const std::string a31(31, 'a');
  struct Case {
    std::string account, password;
    const char* message;
  };
  const Case cases[] = {
      {a31, "secret12", ""},
      {a31 + "b", "secret12", "您输入的宽带名称长度超过了最大限制31"},
      {"", "secret12", "请输入宽带帐号和密码"},
      {"user", "", "请输入宽带帐号和密码"},
      {"us er", "secret12", "您输入的宽带帐号不可以包含特殊字符'\"\\<>及空格"},
      {"user", std::string(32, 'p'), "您输入的宽带密码长度超过了最大限制31"},
      {"user", "pa ss", "您输入的宽带密码不可以包含特殊字符'\"\\<>及空格和中文"},
      {"user", "密码12", "您输入的宽带密码不可以包含特殊字符'\"\\<>及空格和中文"},
      {"user", "pass\xF0\x9F\x98\x80", "您输入的宽带密码不可以包含emoji表情字符"},
      // The account gets no emoji or Chinese check.
      {"宽带\xF0\x9F\x98\x80", "secret12", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(checkPPPoEInput(c.account, c.password), c.message) << c.account;
}

TEST(VpnInputChecks, FirstFailureWins) {
  struct Case {
    int mode;
    VpnInputs typed;
    const char* message;
  };
  const Case cases[] = {
      {kVpnNone, {"10.0.0.1", "u", "p"}, "请选择隧道协议"},
      {kVpnPPTP, {"10.0.0.1 ", "u", "p"}, ""},
      {kVpnPPTP, {"10.0 .0.1", "u", "p"}, "服务器或账户不能含有空格"},
      {kVpnPPTP, {"", "", ""}, "信息不能为空"},
      {kVpnPPTP, {"", "u", "p"}, "服务器地址不能为空"},
      {kVpnPPTP, {"vpn.example.com", "", "p"}, "账户不能为空"},
      {kVpnL2TP, {"vpn.example.com", "u", "\t "}, "密码不能为空"},
      {kVpnPPTP, {"vpn\xE2\x9C\x88.com", "u", "p"}, "服务器地址不能包含emoji表情字符"},
      {kVpnPPTP, {"中文.com", "u", "p"}, "服务器地址不能包含中文字符"},
      {kVpnPPTP, {"vpn.example.com", "\xF0\x9F\x98\x80", "p"}, "帐户不能包含emoji表情字符"},
      {kVpnPPTP, {"vpn.example.com", "用户", "p"}, "帐户不能包含中文字符"},
      {kVpnPPTP, {"vpn.example.com", "u", "\xF0\x9F\x98\x80"}, "密码不能包含emoji表情字符"},
      {kVpnPPTP, {"vpn.example.com", "u", "密码"}, "密码不能包含中文字符"},
      {kVpnPPTP, {"vpn..example.com", "u", "p"}, "服务器地址不正确,不能包含<>(),;+[]{}等非法字符"},
      {kVpnPPTP, {"0.1.2.3", "u", "p"}, "服务器地址不正确:不能以0开始"},
      {kVpnPPTP, {"00.1.2.3", "u", "p"}, ""},
      {kVpnPPTP, {"127.0.0.1", "u", "p"}, "服务器地址不正确:不能为回环地址"},
      {kVpnPPTP, {"224.1.1.1", "u", "p"}, "服务器地址不正确:不能为组播地址"},
      {kVpnPPTP, {"255.255.255.255", "u", "p"}, "服务器地址不正确:不能为广播地址"},
      {kVpnPPTP, {"250.1.1.1", "u", "p"}, "服务器地址不正确:不能为保留地址"},
      {kVpnPPTP, {"1.0.0.0", "u", "p"}, "服务器地址不正确:不能为保留地址"},
      {kVpnPPTP, {"vpnhost", "u", "p"}, "服务器地址不正确:域名段数小于2"},
      {kVpnPPTP, {"vpn.host", "u", "p"}, ""},
      {kVpnPPTP, {"vpn(a).host.com", "u", "p"}, "服务器地址不正确:不能包含<>(),;+[]{}\\'空格等非法字符"},
      {kVpnPPTP, {"10.0.0.1;", "u", "p"}, "不能包含非法字符<>(),;+[]{}和空格"},
      {kVpnPPTP, {"vpn.host", "a|b", "p"}, "不能包含非法字符<>(),;+[]{}和空格"},
      {kVpnPPTP, {"vpn.host", "u", "p|q"}, ""},
      {kVpnPPTP, {"vpn.host", "u", "it's"}, "密码不能包含'\"\\<> "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(checkVpnInputs(c.mode, c.typed).message, c.message)
        << c.typed.server << " / " << c.typed.account << " / " << c.typed.password;
  }
  // The texts tested are the ones sent: trimmed of spaces and tabs, line breaks kept.
  auto check = checkVpnInputs(kVpnPPTP, {"\t10.0.0.1\xE3\x80\x80", " user ", "pass\n"});
  // The server was typed with a tab in front and the bytes E3 80 80, the ideographic space U+3000,
  // behind; both are trimmed.
  EXPECT_EQ(check.trimmed.server, "10.0.0.1");
  EXPECT_EQ(check.trimmed.account, "user");
  EXPECT_EQ(check.trimmed.password, "pass\n");
  EXPECT_EQ(trimSpacesAndTabs("\xFF a \xFF"), "\xFF a \xFF") << "bytes that are no UTF-8 stay";
}

TEST(VpnInputChecks, HelperRoutines) {
  EXPECT_EQ(isValidIPAddress(""), "服务器地址不正确:不能为空");
  EXPECT_EQ(isValidIPAddress("vpn..host"), "服务器地址不正确:不能包含..");
  EXPECT_EQ(isValidIPAddress("a.b.c."), "") << "three dots: the address branch, nothing more is tested";
  EXPECT_TRUE(haSpecialChar("a+b"));
  EXPECT_FALSE(haSpecialChar("a-b_c.d"));
  EXPECT_TRUE(PWDhaSpecialChar("a\\b"));
  EXPECT_FALSE(PWDhaSpecialChar("a|b"));
  // The result tells where the mark stands: 2 for both ends, 3 for the start alone, 4 for the end
  // alone, and 0 when the text is nothing but the mark.
  EXPECT_EQ(determineOfTheChar("abcab", "ab"), 2);
  EXPECT_EQ(determineOfTheChar("abc", "ab"), 3);
  EXPECT_EQ(determineOfTheChar("cab", "ab"), 4);
  EXPECT_EQ(determineOfTheChar("ab", "ab"), 0);
}

TEST(RebootSchedule, TimerDayTimeAndRecord) {
  EXPECT_EQ(weekdayOfTimerDay("5"), 5);
  // Weekdays run from 1 to 7; numbers outside that and text that is no number give no weekday, not
  // a default.
  for (const char* bad : {"", "0", "8", "9", "abc", "-1"}) EXPECT_FALSE(weekdayOfTimerDay(bad)) << bad;
  EXPECT_EQ(timeText("3", "7"), "03:07");
  EXPECT_EQ(timeText("", ""), "00:00");
  EXPECT_EQ(hourPart("23:59"), "23");
  EXPECT_EQ(minutePart("23:59"), "59");
  EXPECT_FALSE(hourPart("2359"));

  auto r = rebootRecord(3, "00:00", true);
  EXPECT_EQ(r->timer_day, "3");
  EXPECT_EQ(r->hour, "00");
  EXPECT_EQ(r->minute, "00");
  EXPECT_EQ(r->type, "1");
  EXPECT_EQ(r->enable, "1");
  EXPECT_EQ(rebootRecord(8, "03:07", false)->timer_day, "0") << "modulo 8";

  // Weekdays start at 1 and weekNames() at index 0, hence the minus 1: weekday 7 reads index 6.
  EXPECT_EQ(weekNames()[weekdayOfWheelRow(weekWheelRowFor(7)) - 1], "星期日");
  EXPECT_EQ(weekdayOfWheelRow(kWeekWheelLoadRow), 3);
  EXPECT_EQ(weekdayOfWheelRow(kWeekWheelRows - 1), 7);
  EXPECT_EQ(weekdayOfWheelRow(0), 1);
  // The bases are whole multiples of the cycle, so a row of base + 7 is again 7 modulo 24 and
  // needs no offset correction.
  EXPECT_EQ(kHourWheelBase % 24, 0);
  EXPECT_EQ(kMinuteWheelBase % 60, 0);
}

TEST(RomUpdateRules, CountdownByModelAndMode) {
  struct Case {
    // nullopt is a model not known yet. With no model, code 53 is enough for known to be true,
    // whereas -1 and 0 are not.
    std::optional<int> model;
    long long code;
    bool local;
    int seconds;
    bool known;
  };
  // A router not managed locally gets 30 s more: model 3 waits 180 locally and 210 otherwise.
  const Case cases[] = {
      {1, -1, true, 120, true},  {4, -1, false, 150, true}, {5, -1, true, 120, true},
      {3, -1, true, 180, true},  {3, -1, false, 210, true}, {6, -1, true, 150, true},
      {-1, -1, false, 180, true}, {std::nullopt, 53, true, 150, true},
      // No model yet: the wait of any other model, and the page says so.
      {std::nullopt, -1, true, 150, false}, {std::nullopt, 0, false, 180, false},
  };
  for (const auto& c : cases) {
    auto r = restartCountdown(c.model, c.code, c.local);
    EXPECT_EQ(r.seconds, c.seconds);
    EXPECT_EQ(r.modelKnown, c.known);
  }
}

TEST(RomUpdateRules, SizeAndTimeTexts) {
  // The unit moves up only past its threshold, not at it: 1024 shows a dash and not yet 1.0KB, and
  // 1048576 stays 1024.0KB instead of becoming 1.0MB.
  EXPECT_EQ(caculateSize(1024), "-");
  EXPECT_EQ(caculateSize(1536), "1.5KB");
  EXPECT_EQ(caculateSize(1048576), "1024.0KB");
  EXPECT_EQ(caculateSize(4194304), "4.0MB");
  EXPECT_EQ(caculateSize(3.0f * 1024 * 1024 * 1024), "3.0GB");
  // The rest is estimated from the pace so far: 10 percent in 20 s leaves 90 percent at 2 s each,
  // 180 s or 3.0 minutes; 50 percent in 5 s leaves 5 s.
  EXPECT_EQ(remainingTimeText(10, 20), "3.0分钟");
  EXPECT_EQ(remainingTimeText(50, 5), "5.0秒钟");
}

TEST(RomUpdateRules, ReleaseNotes) {
  EXPECT_FALSE(releaseNoteLines("", "1.0.16.32120")) << "no notes, no block";
  // This one version has notes of its own in the program, used when none are given.
  auto builtIn = releaseNoteLines("", kBuiltInNoteVersion);
  ASSERT_TRUE(builtIn);
  ASSERT_EQ(builtIn->size(), 6u);
  EXPECT_EQ((*builtIn)[1], "1、【新增】访客限速,访客网络变的更加智能~");
  auto lines = releaseNoteLines(velk::crypto::base64Encode("修复已知问题\r\n提升稳定性"), "1.0.16.32120");
  EXPECT_EQ(*lines, (std::vector<std::string>{"修复已知问题", "提升稳定性"}));
  // Not Base64, or not UTF-8: the block stays, without lines.
  EXPECT_EQ(*releaseNoteLines("!!not base64!!", "1.0.16.32120"), std::vector<std::string>{});
  EXPECT_EQ(*releaseNoteLines(velk::crypto::base64Encode("\xC0\xAF"), "1.0.16.32120"), std::vector<std::string>{});
}

TEST(RomUpdateRules, ProgressFollowsTheStep) {
  RomUpdateProgress p;
  p.begin(2);
  EXPECT_EQ(p.takeStep(5), RomUpdateProgress::StepChange::None) << "from the offer into the update";
  EXPECT_FALSE(p.advance());
  EXPECT_EQ(p.value(), 10);
  EXPECT_EQ(p.lowerText(), "10%");
  p.setTotalSize("4194304");
  // Four more steps bring the value to 50, and half of 4194304 bytes is 2.0MB. With the total
  // changed to 2097152, half is 1048576, which is written as 1024.0KB.
  for (int i = 0; i < 4; ++i) p.advance();
  EXPECT_EQ(p.lowerText(), "2.0MB/4.0MB");
  p.setTotalSize("2097152");
  EXPECT_EQ(p.lowerText(), "1024.0KB/2.0MB");
  EXPECT_EQ(p.initialLowerText(), "0MB/2.0MB");
  // These five go from 50 to 100 and still return false; the call after that, which finds the bar
  // full, returns true.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(p.advance());
  EXPECT_TRUE(p.advance()) << "full: the restart view is due";

  // begin(5) starts anew in the updating step. It is repeated below because takeStep has moved the
  // step on, and a change is judged against the step before it: 5 to 0 or 2 is a failed
  // verification, 5 to 6 is leaving.
  p.begin(5);
  EXPECT_EQ(p.takeStep(5), RomUpdateProgress::StepChange::None);
  EXPECT_EQ(p.takeStep(0), RomUpdateProgress::StepChange::VerificationFailed);
  p.begin(5);
  EXPECT_EQ(p.takeStep(2), RomUpdateProgress::StepChange::VerificationFailed);
  p.begin(5);
  EXPECT_EQ(p.takeStep(6), RomUpdateProgress::StepChange::Left);
  EXPECT_EQ(p.takeStep(0), RomUpdateProgress::StepChange::None) << "only a change out of the updating step counts";
}

}  // namespace
}  // namespace velk::network
