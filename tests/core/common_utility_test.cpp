/*
 * Exercises the helpers of VELKCommonUtility: address and version comparison, input checks,
 * character classes, emoji detection, screen facts and random numbers. Nearly every test walks a
 * table of inputs with their expected results, and uses EXPECT with the input as the message, so a
 * failing row is named and the remaining rows still run. The input checks return a message, with
 * an empty string meaning that the input is accepted. The device test replaces the process-wide
 * device profile and has to put it back before it ends.
 */
#include "core/common_utility.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/device.h"
#include "platform/strings.h"

namespace {

// Expected messages go through the same kind of lookup by key instead of being spelled out, so
// these rows do not depend on the wording or language.
std::string byKey(const char* key) { return velk::localizedString(key, "Security"); }

// Two addresses match when their keys match: parts are lower-cased, one-digit parts get a leading
// zero, and both separators become "-". So "A-b:C" and "0a:0B-0c" share the key "0a-0b-0c". Two
// empty addresses are the exception, since they must not count as the same device.
TEST(CommonUtilityMac, ComparesAddressesWrittenDifferently) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"AA:BB:CC:DD:EE:FF", "aa-bb-cc-dd-ee-ff", true},
      {"a:b:c:d:e:f", "0a-0b-0c-0d-0e-0f", true},
      {"aabbccddeeff", "aa:bb:cc:dd:ee:ff", false},  // one part against six
      {"aa:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:fe", false},
      {"aa:bb:cc:dd:ee", "aa:bb:cc:dd:ee:ff", false},
      {"A-b:C", "0a:0B-0c", true},  // mixed separators and case
      {"a::b", "0a--0b", true},     // an empty part stays a part
      {"a::b", "a:b", false},
      {"abc:d", "abc-0d", true},    // only one-digit parts are padded
      {"0:1", "00:01", true},
      {"", "", false},
      {"aa:bb:cc:dd:ee:ff", "", false},
      // Twelve one-digit parts, padded; long texts compared as keys too.
      {"a:b:c:d:e:f:1:2:3:4:5:6", "A-B-C-D-E-F-1-2-3-4-5-6", true},
      {"a:b:c:d:e:f:1:2:3:4:5:6", "0a-0b-0c-0d-0e-0f-01-02-03-04-05-06", true},
      {"a:b:c:d:e:f:1:2:3:4:5:6", "0a-0b-0c-0d-0e-0f-01-02-03-04-05-07", false},
  };
  // Each pair is compared in both orders, because the result must not depend on which address
  // comes first.
  for (const auto& c : cases) {
    EXPECT_EQ(VELKCommonUtility::compareMac(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(VELKCommonUtility::compareMac(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
  EXPECT_EQ(VELKCommonUtility::macKey("A:b-0:1C"), "0a-0b-00-1c");
  // getValidMac has to unify the separators, and an empty address stays empty.
  EXPECT_EQ(VELKCommonUtility::getValidMac("aa:bb:cc-dd"), "aa-bb-cc-dd");
  EXPECT_EQ(VELKCommonUtility::getValidMac(""), "");
}

// v is the number formed by the last two parts, read as hex: 0e:10 is 14 * 256 + 16 = 3600. With
// the right leading parts, remainders 2 and 3 of v mod 6 are accepted, while 4 and 0 are refused.
// The row with 21 in fourth place has an accepted remainder but fails on its prefix.
TEST(CommonUtilityMac, RecognisesGuestWiFiAddresses) {
  struct Case {
    const char* bssid;
    bool guest;
  };
  const Case cases[] = {
      {"02:c5:e7:20:00:02", true},   {"02-C5-E7-20-00-03", true}, {"2:c5:e7:20:0:8", true},  // v = 8, 8 mod 6 = 2
      {"02:c5:e7:20:0e:10", false},  // v = 3600
      {"02:c5:e7:20:00:04", false},  {"02:c5:e7:21:00:02", false}, {"", false},
      {"02:c5:e7:20:0", false},      // v = 0
  };
  for (const auto& c : cases) EXPECT_EQ(VELKCommonUtility::isOrbGuestWiFi(c.bssid), c.guest) << c.bssid;
}

// The flag is not a plain "newer than". Identical texts give true, while texts that are equal in
// number but written differently, such as "1.02" and "1.2", give false. A caller that needs
// strictly newer must rule out identical texts itself.
TEST(CommonUtilityVersion, ComparesVersionsPartByPart) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  // Parts compare as numbers: 10 is above 9, although "1.2.10" sorts before "1.2.9" as text.
  const Case cases[] = {
      {"1.2.10", "1.2.9", true}, {"1.02", "1.2", false}, {"1.2", "1.2", true},  {"1.2.9", "1.2.10", false},
      {"2.0", "1.9.9", true},
      // b shorter than a: its missing parts count as 0, nothing is read past its end.
      {"1.2.3", "1.2", true},    {"1.2.0", "1.2", false}, {"1.2", "", true},    {"0", "", false},
      // a shorter than b: only a's parts are walked.
      {"1.2", "1.2.1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(VELKCommonUtility::compareRomVersion(c.a, c.b), c.newer) << c.a << " vs " << c.b;
  // Leading zeros do not matter, and a part without digits counts as 0 instead of failing.
  EXPECT_EQ(VELKCommonUtility::transferVersionStringToNumber("007"), 7);
  EXPECT_EQ(VELKCommonUtility::transferVersionStringToNumber("beta"), 0);
}

TEST(CommonUtilityChecks, ReturnMessagesByKey) {
  EXPECT_EQ(VELKCommonUtility::checkEmail(""), byKey("the email address is nil"));
  EXPECT_EQ(VELKCommonUtility::checkEmail("user@example"), byKey("the email format is invalid"));
  EXPECT_EQ(VELKCommonUtility::checkEmail("first.last@mail.example.com"), "");
  EXPECT_EQ(VELKCommonUtility::checkPhoneNum(""), byKey("phone number can't be nil"));
  // Letters pass, so an empty message from checkPhoneNum does not promise that the text consists
  // of digits.
  EXPECT_EQ(VELKCommonUtility::checkPhoneNum("abc"), "");
  EXPECT_EQ(VELKCommonUtility::checkIPValid(""), byKey("ip address is nil"));
  // 256 is one above the largest value a part of an IPv4 address can hold.
  EXPECT_EQ(VELKCommonUtility::checkIPValid("192.168.1.256"), byKey("ip address format is wrong"));
  EXPECT_EQ(VELKCommonUtility::checkIPValid("192.168.1.1"), "");
}

TEST(CommonUtilityChecks, AdministratorPassword) {
  // These two messages are compared as fixed texts, not looked up by key, so a change of their
  // wording has to be made here as well.
  const std::string emoji = "您输入的密码不可以包含emoji表情字符";
  const std::string special = "您输入的密码不可以包含特殊字符'\"\\<>及空格和中文";
  const std::string length = byKey("router pwd length is wrong");
  struct Case {
    std::string password;
    std::string message;
  };
  // The accepted length is 8 to 30 UTF-16 units, both ends included. Length is judged before
  // forbidden characters: the seven Chinese characters get the length message, and only the row
  // with eight units reaches the special-character message.
  const Case cases[] = {
      {"abc12345", ""},
      {"abc1234", length},
      {std::string(30, 'a'), ""},
      {std::string(31, 'a'), length},
      {"😀😀😀😀", emoji},                // four emoji are eight UTF-16 units
      {"abcdefg中", special},             // eight units, one of them three bytes in UTF-8
      {"中文中文中文中", length},         // seven units, although 21 bytes
      {"abcd 1234", special},
      {"abcd<1234", special},
      {"abcd\\1234", special},
      {"abc12345\xE2\x84\xA2", emoji},  // U+2122 stands alone
  };
  for (const auto& c : cases) EXPECT_EQ(VELKCommonUtility::checkRouterAdminPwd(c.password), c.message) << c.password;
}

TEST(CommonUtilityChecks, WiFiNameWeightedLength) {
  const std::string cjk10 = "中中中中中中中中中中";
  struct Case {
    std::string ssid;
    std::string message;
  };
  // Weights are summed and the total must lie between 1 and 31. A Chinese character weighs three
  // and a plain letter one, so ten Chinese characters plus "a" give 31 and pass, and one more
  // letter makes 32 and fails. Text made only of weightless characters is treated like an empty
  // name.
  const Case cases[] = {
      {"", byKey("ssid can't be nil")},
      {"----", byKey("ssid can't be nil")},     // "-" weighs nothing
      {"😀", byKey("ssid can't be nil")},
      {cjk10, ""},                               // weight 30
      {cjk10 + "中", byKey("ssid length is outline")},
      {cjk10 + "a", ""},                         // 31
      {cjk10 + "ab", byKey("ssid length is outline")},
      {"my_wifi.5G", ""},
      {std::string(31, 'x'), ""},
      {std::string(32, 'x'), byKey("ssid length is outline")},
      {"|||||||||||", byKey("ssid length is outline")},  // "|" weighs three: 33
  };
  for (const auto& c : cases) EXPECT_EQ(VELKCommonUtility::checkSSIDNameValid(c.ssid), c.message) << c.ssid;

  struct LengthCase {
    const char* text;
    int length;
  };
  // The same weights seen directly: "中 a" is 3 + 1 + 1 = 5. Tab and newline weigh one like a
  // blank, while the ideographic space U+3000 weighs three.
  const LengthCase lengths[] = {{"", 0}, {"a b", 3}, {"a\tb\n", 4}, {"中 a", 5}, {"-#", 0}, {"\xE3\x80\x80", 3}};
  for (const auto& c : lengths) EXPECT_EQ(VELKCommonUtility::calcStringLength(c.text), c.length) << c.text;
}

// Both ratings give 0 to the seven-character password. From eight on, the vx10 rating follows the
// number of character classes, capped at 3. The wifi rating is stricter: "Abcd1234" with three
// classes gets 2, and only the row with all four gets 3. A listed password drops to 1, and twelve
// characters lift a single class to 2 unless they form a run.
TEST(CommonUtilityChecks, PasswordStrength) {
  struct Case {
    const char* password;
    int vx10;
    int wifi;
  };
  const Case cases[] = {
      {"abcdefg", 0, 0},
      {"zqxwvrtm", 1, 1},       // one class
      {"abcd1234", 2, 1},       // on the deny list
      {"Abcd1234", 3, 2},
      {"abcdefghijkl", 1, 1},   // a run of consecutive letters
      {"qmzxwkrvtpyh", 1, 2},   // one class, but twelve long
      {"Ab1!Ab1!", 3, 3},
      {"87654321", 1, 1},       // a descending run
      {"aaaaaaaa", 1, 1},
      {"Abcdefgh", 2, 2},
      {"中中中中中中中中", 1, 1},  // class 8 only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VELKCommonUtility::checkVX10WifiPswStrength(c.password), c.vx10) << c.password;
    EXPECT_EQ(VELKCommonUtility::checkWifiPswStrength(c.password), c.wifi) << c.password;
  }
}

// The class values are separate bits: digit 1, upper case 2, lower case 4, anything else 8.
// countCharType returns how many classes occur, not their sum, so "a1B!" gives 4 and not 15.
TEST(CommonUtilityChecks, CharacterClassesAndRuns) {
  EXPECT_EQ(VELKCommonUtility::getCharType(u'7'), 1);
  EXPECT_EQ(VELKCommonUtility::getCharType(u'Q'), 2);
  EXPECT_EQ(VELKCommonUtility::getCharType(u'q'), 4);
  EXPECT_EQ(VELKCommonUtility::getCharType(u'_'), 8);
  EXPECT_EQ(VELKCommonUtility::getCharType(u'\u4E2D'), 8);

  struct Case {
    const char* text;
    int classes;
    bool run;
  };
  // A run needs at least two characters, and the whole text must keep to it: repeated, rising by
  // one or falling by one. "abcdeg" fails at its last step. The codes of !"#$ are consecutive too,
  // yet they are no run, as only letters and digits qualify.
  const Case cases[] = {
      {"", 0, false},         {"a", 1, false},           {"ab", 1, true},          {"ba", 1, true},
      {"aa", 1, true},        {"ac", 1, false},          {"aA", 2, false},         {"12345678", 1, true},
      {"9a", 2, false},       {"a1B!", 4, false},        {"!\"#$", 1, false},      {"中文", 1, false},
      {"abcdeg", 1, false},   {"ABCDEF", 1, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VELKCommonUtility::countCharType(c.text), c.classes) << c.text;
    EXPECT_EQ(VELKCommonUtility::isContinuousCommonChars(c.text), c.run) << c.text;
  }
  EXPECT_TRUE(VELKCommonUtility::isWeakPassword("p@ssword"));
  EXPECT_FALSE(VELKCommonUtility::isWeakPassword("Password"));  // case-sensitive

  // These are the six characters that the special-character message of the password check names;
  // Chinese text is tested for separately.
  for (const char* s : {" ", "\\", "'", "\"", "<", ">"}) EXPECT_TRUE(VELKCommonUtility::hasSpecChar(std::string("ab") + s));
  EXPECT_FALSE(VELKCommonUtility::hasSpecChar("ab!@#$%^&*()"));

  // What counts is the UTF-8 length of a unit, not its script, which is why the euro sign is
  // reported as well.
  EXPECT_TRUE(VELKCommonUtility::hasChineseChar("ab中"));
  EXPECT_TRUE(VELKCommonUtility::hasChineseChar("\xE2\x82\xAC"));   // U+20AC, three bytes
  EXPECT_FALSE(VELKCommonUtility::hasChineseChar("\xC3\xA9"));      // U+00E9, two bytes
  EXPECT_FALSE(VELKCommonUtility::hasChineseChar("😀"));            // two surrogate units, neither three bytes
}

TEST(CommonUtilityChecks, EmojiOverComposedSequences) {
  struct Case {
    const char* text;
    bool emoji;
  };
  // Each composed sequence is judged by its first units, not by every unit in it. U+1F600 is the
  // surrogate pair D83D DE00 and is matched by its code point; a sequence that starts with an
  // ordinary unit is matched by a second unit U+20E3. A selector in second place therefore hides
  // both the keycap and U+263A.
  const Case cases[] = {
      {"plain text", false},
      {"😀", true},                          // U+1F600
      {"a🚀b", true},                        // U+1F680
      {"🤔", false},                          // U+1F914 lies above the range
      {"1\xE2\x83\xA3", true},               // 1 + U+20E3 keycap
      {"1\xEF\xB8\x8F\xE2\x83\xA3", false},  // 1 + U+FE0F + U+20E3: the second unit is the selector
      {"\xE2\x98\xBA", true},                // U+263A alone
      {"\xE2\x98\xBA\xEF\xB8\x8F", false},   // U+263A + U+FE0F is a sequence of two units
      {"\xC2\xA9", true},                    // U+00A9
      {"\xE2\xAD\x90", true},                // U+2B50
      {"\xE3\x80\xBD", true},                // U+303D
      {"\xE3\x80\x81", false},               // U+3001
      {"👍🏽", true},                           // U+1F44D + skin tone
      {"e\xCC\x81", false},                  // e + combining acute
      {"中文", false},
  };
  for (const auto& c : cases) EXPECT_EQ(VELKCommonUtility::hasEmojiChar(c.text), c.emoji) << c.text;
}

TEST(CommonUtilityDevice, ScreenAndSystemFacts) {
  const velk::DeviceProfile saved = velk::currentDevice();
  struct Case {
    double height;
    const char* version;
    bool fourInch, above7, low;
  };
  // A height above 480 counts as four-inch, so 736 does too. The system version is compared by
  // number and includes 7 itself; as text, "10.3" would sort below "7". A device is
  // low-performance when it has the short screen and system 7 or later, so 480 with 6.1.3 is not.
  const Case cases[] = {
      {480, "9.0", false, true, true}, {568, "9.0", true, true, false}, {736, "7", true, true, false},
      {480, "6.1.3", false, false, false}, {481, "10.3", true, true, false},
  };
  for (const auto& c : cases) {
    // Starting from the saved profile keeps its other fields at their real values.
    velk::DeviceProfile p = saved;
    p.height = c.height;
    p.systemVersion = c.version;
    velk::setCurrentDevice(p);
    EXPECT_EQ(VELKCommonUtility::is4InchScreen(), c.fourInch) << c.height;
    EXPECT_EQ(VELKCommonUtility::isAboveIOS7(), c.above7) << c.version;
    EXPECT_EQ(VELKCommonUtility::isLowPerformanceDevice(), c.low) << c.height << " " << c.version;
  }
  // Later tests in this process read the same profile. The loop uses EXPECT, not ASSERT, because
  // an early return would skip this line and leave the made-up device in place.
  velk::setCurrentDevice(saved);
}

// Both ends of the range must turn up. With seven equally likely values, missing a given end in
// 500 draws has a chance of (6/7)^500, which is practically zero.
TEST(CommonUtilityRandom, StaysWithinTheRange) {
  bool sawLow = false, sawHigh = false;
  for (int i = 0; i < 500; ++i) {
    const int r = VELKCommonUtility::getRandomNumber(-3, 3);
    ASSERT_GE(r, -3);
    ASSERT_LE(r, 3);
    sawLow = sawLow || r == -3;
    sawHigh = sawHigh || r == 3;
  }
  EXPECT_TRUE(sawLow && sawHigh);
  EXPECT_EQ(VELKCommonUtility::getRandomNumber(5, 5), 5);
  EXPECT_EQ(VELKCommonUtility::getRandomNumber(5, 4), 5);  // an empty range
  // The range holds 2^32 values, a count that becomes 0 in 32 bits. There is no result to assert,
  // since any int is valid; the call only has to return.
  const int wide = VELKCommonUtility::getRandomNumber(INT32_MIN, INT32_MAX);
  (void)wide;  // the full range neither overflows nor divides by zero
}

}  // namespace
