/*
 * Checks the format tests for addresses and the arithmetic on IPv4 texts: bytes, values, segments,
 * binary digits, masks and broadcast addresses. The format checks answer with a number, whereas
 * the mask and broadcast checks answer with a message that is empty when nothing is wrong. Several
 * rows pin lenient or unusual results on purpose, so a change that looks like a tidy-up can fail
 * here.
 */
#include "core/ip_utility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common_utility.h"
#include "core/data_format_checker.h"
#include "platform/strings.h"

namespace {

// Both checks return 0 for a match, 1 for an empty text and 2 for a wrong format, so 0 must not be
// read as false.
TEST(DataFormatChecker, AddressPatterns) {
  struct Case {
    const char* text;
    int ip;
    int email;
  };
  const Case cases[] = {
      {"", 1, 1},
      {"192.168.1.1", 0, 2},
      {"0.0.0.0", 0, 2},
      {"255.255.255.255", 0, 2},
      {"01.02.3.99", 0, 2},   // one or two digits below 100
      {"001.1.1.1", 2, 2},    // no three-digit form below 100
      {"256.1.1.1", 2, 2},
      {"249.250.199.100", 0, 2},
      {"192x168x1x1", 2, 2},
      {"192.168.1", 2, 2},
      {"192.168.1.1.", 2, 2},
      {"192.168..1", 2, 2},
      {" 192.168.1.1", 2, 2},
      {"a@b.c", 2, 0},
      {"First.Last-1@Mail.Example-2.COM", 2, 0},
      {"user@localhost", 2, 2},
      {"user@@b.c", 2, 2},
      {"a@b@c.d", 2, 2},
      {".a@b.c", 2, 2},
      {"a..b@c.d", 2, 2},
      {"a@b.c.", 2, 2},
      {"a_b@c.d", 2, 2},
      {"用户@b.c", 2, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CommonDataFormatChecker::checkIP(c.text), c.ip) << c.text;
    EXPECT_EQ(CommonDataFormatChecker::checkEmail(c.text), c.email) << c.text;
  }
  // Of the two texts tried, the empty one is refused and "x" passes: digits are not required.
  EXPECT_EQ(CommonDataFormatChecker::checkPhoneNum(""), 1);
  EXPECT_EQ(CommonDataFormatChecker::checkPhoneNum("x"), 0);
  // A very long text is refused without trouble.
  EXPECT_EQ(CommonDataFormatChecker::checkEmail(std::string(200000, 'a') + "@b"), 2);
}

TEST(IPUtility, ValuesAndSegments) {
  EXPECT_EQ(VELKIPUtility::getIpV4Bytes("192.168.1.300"), (std::vector<std::uint8_t>{192, 168, 1, 44}));
  EXPECT_EQ(VELKIPUtility::getIpV4Bytes("10.x.7"), (std::vector<std::uint8_t>{10, 0, 7}));
  EXPECT_EQ(VELKIPUtility::getIpV4Bytes("1.2.3.4.5"), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(VELKIPUtility::getIpV4Value("192.168.1.2"), 0xC0A80102u);
  EXPECT_EQ(VELKIPUtility::getIpV4Value("192.168.1"), 0u);
  EXPECT_TRUE(VELKIPUtility::checkSameSegment("192.168.1.2", "192.168.1.200", 0xFFFFFF00u));
  EXPECT_FALSE(VELKIPUtility::checkSameSegment("192.168.1.2", "192.168.2.2", 0xFFFFFF00u));
  EXPECT_EQ(VELKIPUtility::getSegmentValue("192.168.1.2", 0xFFFF0000u), 0xC0A80000u);
  // Writing wraps in the same way: 257 becomes 1 and -1 becomes 255.
  EXPECT_EQ(VELKIPUtility::trans2IpV4Str({192, 168, 257, -1}), "192.168.1.255");
  EXPECT_EQ(VELKIPUtility::trans2IpV4Str({}), "");

  struct Case {
    const char* address;
    int type;
  };
  const Case types[] = {{"192.168.0.0", 2},   {"192.168.255.255", 2}, {"128.0.0.1", 1}, {"191.255.255.254", 1},
                        {"128.0.0.0", 3},     {"1.0.0.1", 0},         {"126.255.255.254", 0},
                        {"127.0.0.1", 3},     {"1.0.0.0", 3},         {"200.1.1.1", 3},  {"10.0.0", 3}};
  for (const auto& c : types) EXPECT_EQ(VELKIPUtility::checkIpV4Type(c.address), c.type) << c.address;
}

TEST(IPUtility, BinaryDigits) {
  struct Case {
    const char* number;
    // Lowest bit first, without padding: 6 is 110 in binary and comes out as 011.
    const char* lsbFirst;
    // Highest bit first, padded with zeros to at least the given width.
    const char* aligned8;
    // One more than the number of 1 digits, as if counting the pieces of a split: 6 has two ones
    // and gives 3. Callers must subtract 1 to get the count.
    int ones;
    // Likewise one more than the number of 0 digits. The width is 0 here, so no padding zeros are
    // counted: 6 has one zero and gives 2.
    int zeros;
  };
  const Case cases[] = {
      {"0", "0", "00000000", 1, 2},   {"6", "011", "00000110", 3, 2},   {"255", "11111111", "11111111", 9, 1},
      {"254", "01111111", "11111110", 8, 2}, {"300", "001101001", "100101100", 5, 6},  // never cut
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VELKIPUtility::toDecimal2Binary(c.number), c.lsbFirst) << c.number;
    EXPECT_EQ(VELKIPUtility::toDecimal2Binary(c.number, 8), c.aligned8) << c.number;
    EXPECT_EQ(VELKIPUtility::toDecimal2Binary(c.number, 8, "1"), c.ones) << c.number;
    EXPECT_EQ(VELKIPUtility::toDecimal2Binary(c.number, 0, "0"), c.zeros) << c.number;
  }
}

TEST(IPUtility, MaskCheck) {
  // Built from the same localized entries, so the two expected texts follow the language in use;
  // the messages about a single part are fixed texts in the table.
  const std::string badFormat =
      velk::localizedString("mask address", "Security") + ":" + velk::localizedString("ip address format is wrong", "Security");
  const std::string empty =
      velk::localizedString("mask address", "Security") + ":" + velk::localizedString("ip address is nil", "Security");
  struct Case {
    const char* mask;
    std::string message;
  };
  // A part passes when its one-bits all stand at the left: 253 is 11111101 and 127 is 01111111, so
  // both fail. The format is judged first, which is why 255.255.0 gets the format message although
  // its three parts are fine.
  const Case cases[] = {
      {"255.255.255.0", ""},
      {"255.0.255.0", ""},  // parts are checked one by one
      {"0.0.0.0", ""},
      {"255.255.253.0", "子网掩码输入错误在第 3 段"},
      {"127.0.0.0", "子网掩码输入错误在第 1 段"},
      {"255.255.255.1", "子网掩码输入错误在第 4 段"},
      {"255.255.0", badFormat},
      {"", empty},
  };
  for (const auto& c : cases) EXPECT_EQ(VELKIPUtility::checkMask(c.mask), c.message) << c.mask;
}

TEST(IPUtility, BroadcastCheck) {
  struct Case {
    const char* address;
    const char* mask;
    // Chooses only the name in front of the message: 1 address, 2 mask, 3 gateway. Another number,
    // such as 9, gives the message without a name.
    int kind;
    const char* message;
  };
  const Case cases[] = {
      {"192.168.1.255", "255.255.255.0", 3, "网关地址:不能为广播地址"},
      {"192.168.1.255", "255.255.255.0", 1, "IP地址:不能为广播地址"},
      {"192.168.1.255", "255.255.255.0", 2, "子网掩码:不能为广播地址"},
      {"192.168.1.255", "255.255.255.0", 9, "不能为广播地址"},
      {"192.168.1.254", "255.255.255.0", 3, ""},
      {"192.168.255.1", "255.255.0.0", 3, "网关地址:不能为广播地址"},  // checks the first host part only
      {"192.168.1.255", "255.255.254.0", 3, "网关地址:不能为广播地址"},  // 254 (seven one-bits) is passed over
      {"192.168.1.255", "255.255.252.0", 3, ""},                      // 252 has six: the third part is checked
      {"255.1.1.1", "255.255.255.255", 3, "网关地址:不能为广播地址"},  // no host part: position 0
      // Short inputs: a part that is not there counts as 0.
      {"192.168", "255.255.255.0", 3, ""},
      {"", "255.255.255.0", 3, ""},
      {"192.168.1.255", "255.255", 3, ""},  // no host part in the mask: position 0, which holds 192
      {"255.168.1.1", "255.255", 3, "网关地址:不能为广播地址"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VELKIPUtility::checkGw(c.address, c.mask, c.kind), c.message) << c.address << " / " << c.mask;
}

}  // namespace
