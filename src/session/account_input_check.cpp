/*
 * Sorts typed account text into small codes or a yes or no, and maps the refusing codes to
 * localized sentences, keeping no state between calls. The classifiers decode the text into code
 * points and test it in a fixed order. The first test that fails decides the code, so that order
 * settles which message a text with several faults gets. An empty message means that the tests
 * behind it have passed.
 */
#include "session/account_input_check.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/utf16.h"
#include "platform/strings.h"

namespace {

std::string byKey(const std::string& key) { return velk::localizedString(key, "Security"); }

// Both ends are included. Ideographs outside this block, such as U+3400, are not counted, so they
// make a nick name fail with 4 but do not make a password fail with 3.
bool isCjk(char32_t c) { return c >= 0x4E00 && c <= 0x9FA5; }
bool isNameCharacter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}
bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Made of one or more characters, every one of which passes.
template <typename Pred>
bool allOf(const std::u32string& text, Pred pred) {
  // std::all_of is true for an empty range, so without the first test an empty text would count as
  // all spaces or all digits.
  return !text.empty() && std::all_of(text.begin(), text.end(), pred);
}

bool onlySpaces(const std::u32string& text) { return allOf(text, [](char32_t c) { return c == U' '; }); }

// Common choices of users: keyboard runs, digit runs and repeats, numbers read
// as love phrases or dates, pinyin phrases, letter-and-digit pairs and forms
// of the word password. Compared exactly, letter case included.
constexpr std::array<const char*, 78> kWeakPasswords = {
    "asdasd",    "qwerty",    "zxcvbn",     "1qaz2wsx",  "qweqwe",    "asdfgh",   "qazwsx",    "qwertyui",
    "asdfghjk",  "zxcvbnm",   "1q2w3e",     "1q2w3e4r",  "qwe123",    "asd123",   "zxc123",    "qweasd",
    "qweasdzxc", "123456",    "654321",     "111111",    "112233",    "000000",   "222222",    "333333",
    "444444",    "555555",    "666666",     "777777",    "888888",    "999999",   "1234567",   "12345678",
    "123456789", "1234567890", "987654321", "123123",    "123321",    "121212",   "11223344",  "147258",
    "147258369", "159357",    "123654",     "789456",    "456789",    "101010",   "010203",    "5201314",
    "1314520",   "520520",    "521521",     "1314521",   "5211314",   "201314",   "woaini1314", "19491001",
    "Woaini",    "Wodemima",  "Woaiwojia",  "Woaini520", "Aini1314",  "Nihao123", "abc123",    "a1b2c3",
    "abcabc",    "abcdef",    "abc123456",  "aaaaaa",    "a123456",   "qq123456", "abcd1234",  "Password",
    "password",  "Passwd",    "passwd",     "password1", "Password1", "passw0rd",
};

}  // namespace

std::int32_t VELKUserCenterFormatterCheck::validatePassword(std::string_view password) {
  if (password.empty()) return 1;
  const std::u32string points = velk::utf16::codePoints(password);
  // Tested before the length, so a two-character Chinese password is answered with 3 and not with
  // 1.
  if (std::any_of(points.begin(), points.end(), isCjk)) return 3;
  const std::size_t length = velk::utf16::length(password);
  // Five spaces are too short and give 1, six give 4. A character beyond U+FFFF takes two units,
  // so three of them reach the minimum of 6.
  if (length >= 6 && length <= 20) return onlySpaces(points) ? 4 : 0;
  return 1;
}

std::int32_t VELKUserCenterFormatterCheck::validUserName(std::string_view nickName) {
  if (nickName.empty()) return 1;
  const std::u32string points = velk::utf16::codePoints(nickName);
  if (!allOf(points, [](char32_t c) { return isNameCharacter(c) || isCjk(c); })) return 4;
  // Only name characters and CJK remain: the upper-case form of the first four
  // is that of their ASCII letters.
  const std::string prefix = kReservedPrefix;
  if (points.size() >= prefix.size() &&
      std::equal(prefix.begin(), prefix.end(), points.begin(), [](char p, char32_t c) {
        // The range test comes before the narrowing cast: U+4E55 would otherwise shrink to 0x55,
        // which is 'U'. Only the typed side is raised to upper case, so the prefix constant has to
        // stay in capitals.
        return c < 0x80 && std::toupper(static_cast<unsigned char>(c)) == static_cast<unsigned char>(p);
      })) {
    return 3;
  }
  const std::size_t weighted = lengthOfUcUserName(nickName);
  // Seven CJK characters weigh 14 and pass, eight weigh 16 and give 1. "42" gives 2, but a lone
  // "7" weighs 1 and gives 1, since the length is judged first.
  if (weighted >= 2 && weighted <= 14) return allOf(points, isDigit) ? 2 : 0;
  return 1;
}

std::size_t VELKUserCenterFormatterCheck::lengthOfUcUserName(std::string_view text) {
  std::size_t n = 0;
  for (char32_t c : velk::utf16::codePoints(text)) {
    if (isNameCharacter(c)) n += 1;
    else if (isCjk(c)) n += 2;
  }
  return n;
}

bool VELKUserCenterFormatterCheck::PhoneNumberCheck(std::string_view phoneNumber) {
  // 11 bytes of ASCII: a full-width digit or any other character fails here.
  if (phoneNumber.size() != 11) return false;
  if (phoneNumber[0] != '1') return false;
  const char second = phoneNumber[1];
  if (second != '3' && second != '4' && second != '5' && second != '8') return false;
  return std::all_of(phoneNumber.begin() + 2, phoneNumber.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool VELKUserCenterFormatterCheck::isWeakPassword(std::string_view password) {
  // The comparison is of the whole contents, so "qwerty" is refused while "qwerty1" and "PASSWORD"
  // are not.
  return std::any_of(kWeakPasswords.begin(), kWeakPasswords.end(),
                     [&](const char* weak) { return password == weak; });
}

std::string VELKUserCenterUtility::checkUserNameValid(std::string_view userName) {
  if (userName.empty()) return byKey("user name can't be nil");
  if (userName.find_first_not_of(' ') == std::string_view::npos) return byKey("user name can't be all whitespace");
  return {};
}

std::string VELKUserCenterUtility::checkPswValid(std::string_view password) {
  switch (VELKUserCenterFormatterCheck::validatePassword(password)) {
    case 1: return byKey("password length cann't fit");
    case 3: return byKey("password can not include chinese");
    case 4: return byKey("all chars of password can not be whitespace");
    default: break;
  }
  // Reached only by a password with code 0: "111111" has a fitting length and is caught here.
  if (VELKUserCenterFormatterCheck::isWeakPassword(password)) return byKey("password is weak");
  return {};
}

std::string VELKUserCenterUtility::checkNickNameValid(std::string_view nickName) {
  switch (VELKUserCenterFormatterCheck::validUserName(nickName)) {
    case 1: return byKey("nick name length should be 2-14");
    case 2: return byKey("nick name cann't be all digits");
    // The prefix is part of the lookup key, so changing kReservedPrefix also changes which
    // localized entry is asked for.
    case 3: return byKey(std::string("nick name cann't not begin with ") + VELKUserCenterFormatterCheck::kReservedPrefix);
    case 4: return byKey("nick name should be in valid characters");
    default: return {};
  }
}
