// The setup wizard's rules without screens: the WAN forms' tests, the Wi-Fi
// page's tests (the last failing one decides), the strength display, the
// preselected form and the hotlines.
#include <gtest/gtest.h>

#include "platform/strings.h"
#include "wizard/rules/wizard_rules.h"

namespace velk::wizard_rules {
namespace {

// Only type 1 selects index 1. Every other value tried, including negative and unknown ones, falls
// back to the PPPoE form at index 0.
TEST(WizardRules, TheDetectedTypeOpensTheDynamicFormOnlyForOne) {
  EXPECT_EQ(calcSelectIndex(1), 1);
  for (int type : {0, 2, 3, -1, 99}) EXPECT_EQ(calcSelectIndex(type), 0) << type;
}

// Here the first failure wins, unlike on the Wi-Fi page. The first row has no account and a
// password of 40 characters, and the empty account is reported. In the fourth row the account has
// 31 characters and passes the length test, so its space is reported before the long password.
TEST(WizardRules, PPPoETestsTheFirstFailureDecides) {
  const std::string special = "'\"\\<>";
  struct Case {
    std::string account, password, message;
  } cases[] = {
      {"", std::string(40, 'a'), "请输入宽带帐号和密码"},
      {"user", "", "请输入宽带帐号和密码"},
      {std::string(32, 'a'), "secret", "您输入的宽带名称长度超过了最大限制31"},
      {std::string(30, 'a') + " ", std::string(40, 'a'), "您输入的宽带帐号不可以包含特殊字符" + special + "及空格"},
      {"user", std::string(32, 'a'), "您输入的宽带密码长度超过了最大限制31"},
      {"user", "pass\xF0\x9F\x98\x80", "您输入的宽带密码不可以包含emoji表情字符"},
      {"user", "pa ss", "您输入的宽带密码不可以包含特殊字符" + special + "及空格和中文"},
      {"user", "pass\xE2\x82\xAC", "您输入的宽带密码不可以包含特殊字符" + special + "及空格和中文"},  // euro sign
      {"user", "caf\xC3\xA9pass", ""},  // e acute: two bytes
      {std::string(31, 'a'), std::string(31, 'b'), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(checkPPPoE(c.account, c.password), c.message) << c.account << "/" << c.password;
}

TEST(WizardRules, TheAddressTestNamesTheKindAndTheFirstRule) {
  struct Case {
    std::string address;
    int kind;
    std::string message;
  } cases[] = {
      {"", kAddressIp, "IP地址:不能为空"},
      {"10.0.0", kAddressIp, "IP地址:格式不正确"},
      {"0.1.1.1", kAddressGateway, "网关地址:第一位不能为0或空"},
      {"10.1.1.0", kAddressFirstDns, "首选DNS:第四位不能为0或空"},
      {"255.255.255.255", kAddressIp, "IP地址:不能为：255.255.255.255"},
      {"127.0.0.1", kAddressIp, "IP地址:不能为回环地址"},
      {"230.1.1.1", kAddressIp, "IP地址:不能为组播地址"},
      {"250.1.1.1", kAddressBackupDns, "备用DNS:为保留地址"},
      {"192.168.1.20", kAddressIp, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(checkStatic(c.address, c.kind), c.message) << c.address;

  const LanInfo lan{"192.168.1.1", "255.255.255.0"};
  EXPECT_EQ(checkStatic("192.168.1.1", kAddressIp, lan), "IP地址:不能与路由器地址相同");
  EXPECT_EQ(checkStatic("192.168.1.255", kAddressIp, lan), "IP地址:不能为广播地址");
  EXPECT_EQ(checkStatic("192.168.0.1", kAddressIp), "") << "without the router's LAN every address passes rule 9";
}

TEST(WizardRules, TheStaticFormTestsInOrder) {
  const std::string nil = localizedString("first DNS") + ":" + localizedString("ip address is nil");
  struct Case {
    std::string ip, mask, gw, dns1, dns2, message;
  } cases[] = {
      {"192.168.1.1", "255.255.255.0", "192.168.2.1", "8.8.8.8", "", "IP地址和网关必须在同一网段"},
      {"192.168.1.1", "255.255.255.0", "192.168.1.1", "8.8.8.8", "", "IP地址不能与网关相同"},
      {"192.168.1.2", "255.255.255.0", "192.168.1.1", "", "", nil},
      {"192.168.1.2", "255.255.255.0", "192.168.1.1", "8.8.8.8", "", ""},
      {"192.168.1.2", "255.255.255.0", "192.168.1.1", "8.8.8.8", "0.0.0.0", ""},
      {"192.168.1.2", "255.255.255.0", "192.168.1.1", "8.8.8.8", "8.8.8.8", "首选DNS和备用DNS不能相同"},
      {"192.168.1.2", "255.255.255.0", "192.168.1.1", "8.8.8.0", "", "DNS格式不正确"},
      {"127.0.0.1", "255.255.255.0", "127.0.0.2", "8.8.8.8", "", "IP地址:不能为回环地址"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(checkStaticSetting(c.ip, c.mask, c.gw, {c.dns1, c.dns2}), c.message) << c.ip << " " << c.gw;
}

// Ten Chinese characters weigh 30 and pass, eleven weigh 33 and fail. A space in the name is
// refused here, though the Wi-Fi settings' check accepts it. "my home" with seven letters as
// password breaks two rules, and the password's message wins because its test comes later.
TEST(WizardRules, TheWiFiPageShowsTheLastFailingTest) {
  const std::string special = "'\"\\<>";
  const std::string tenChinese = "一二三四五六七八九十";
  struct Case {
    std::string ssid, password, message;
  } cases[] = {
      {tenChinese, "abcdefgh", ""},
      {tenChinese + "一", "abcdefgh", localizedString("ssid length is outline")},
      {"--", "abcdefgh", localizedString("ssid can't be nil")},
      {"my home", "abcdefg", localizedString("密码长度应为8-30位，请重新输入")},
      {"home", std::string(30, 'a') + "\xF0\x9F\x98\x80", "您输入的WiFi密码不可以包含emoji表情字符"},
      {"home", "caf\xC3\xA9pass", ""},
      {"home", "pass\xE2\x82\xACword", "您输入的WiFi密码不可以包含特殊字符" + special + "及空格和中文"},
      {"my home", "abcdefgh", "您输入的WiFi名称不可以包含特殊字符" + special + "及空格"},
  };
  for (const auto& c : cases) EXPECT_EQ(checkWiFiPage(c.ssid, c.password), c.message) << c.ssid << "/" << c.password;
}

TEST(WizardRules, StrengthLevelsAndTheirLook) {
  EXPECT_EQ(strengthLevel("abc"), 0);
  EXPECT_EQ(strengthLevel("abcdefgh"), 1);
  EXPECT_EQ(strengthLevel("abcdefG1"), 3);
  EXPECT_STREQ(strengthOf(0).image, "password_red");
  // The word begins with a space, which is part of the compared text.
  EXPECT_STREQ(strengthOf(1).word, " 弱");
  EXPECT_STREQ(strengthOf(2).image, "password_orange");
  EXPECT_STREQ(strengthOf(3).word, " 强");
}

TEST(WizardRules, HotlinesAndTheFailedTestsErrorPage) {
  ASSERT_EQ(hotlines().size(), 12u);
  EXPECT_EQ(dialUrl(7), "tel://010-84603993");
  EXPECT_EQ(dialUrl(0), dialUrl(1));
  // The valid indexes are 0 to 11, so 12 is the first one past the end and gives an empty address
  // instead of reading outside the list.
  EXPECT_EQ(dialUrl(12), "");
  EXPECT_EQ(errTypeAfterFailedTest(0), 1);
  EXPECT_EQ(errTypeAfterFailedTest(1), 0);
  // Type 2 is the plain page, the one the wizard's walk finds without a back button or help link.
  EXPECT_FALSE(errorPageOf(2).complex);
  EXPECT_TRUE(errorPageOf(0).complex);
}

}  // namespace
}  // namespace velk::wizard_rules
