/*
 * Checks phone numbers, passwords, e-mail addresses and codes typed by the user, and picks the
 * localised message for the first rule that is broken. Apart from the password check, the
 * validating methods judge a copy trimmed of spaces and tabs, test for emptiness first and for
 * form second. The password is taken as typed, and its optional strength check returns a number
 * that validPassword maps to a message. Nothing is stored between calls.
 */
#include "account_sdk/dru_validator.h"

#include <cctype>
#include <set>

#include "core/utf16.h"
#include "platform/strings.h"

namespace {

std::string localText(const char* key) { return velk::localizedString(key, "Localizable"); }

// The common passwords, as one comma-separated text.
constexpr const char* kWeakPasswordsText =
    "123456,123456789,12345678,1234567,1234567890,111111,000000,888888,666666,123123,112233,121212,"
    "5201314,147258369,147258,159357,520520,1314520,654321,987654321,qwerty,asdfgh,zxcvbn,qwertyuiop,"
    "asdfghjkl,zxcvbnm,1q2w3e4r5t,1q2w3e4r,1qaz2wsx,qazwsx,qweasd,qweasdzxc,abcdef,abcdefg,abc123,"
    "abc123456,123abc,123qwe,qwe123,a123456,a12345678,aa123456,qq123456,woaini,Woaini,woaini1314,"
    "woaini520,password,Password,password1,passw0rd,iloveyou,Iloveyou,admin,admin123,administrator,"
    "root123,letmein,welcome,monkey,dragon,master,sunshine,princess,football,baseball,shadow,superman,"
    "michael,trustno1,whatever,qwerty123,qwe123456,asd123,zxc123,aaaaaa,a1b2c3,1a2b3c,Aa123456,"
    "000000000,11111111,88888888";

bool isChinese(char32_t c) { return c >= 0x4E00 && c <= 0x9FA5; }

// The range test must come first, because isalnum is defined only for values that fit an unsigned
// char (and EOF), and a code point can be far larger.
bool isAsciiAlnum(char32_t c) { return c < 0x80 && std::isalnum(static_cast<int>(c)) != 0; }

// 1 to 7 ASCII letters or digits, or 1 to 5 Chinese characters.
bool captchaMatches(std::string_view s) {
  // Counting code points rather than bytes makes the limits mean characters: a Chinese character
  // takes three bytes in UTF-8 but counts once.
  std::u32string cps = velk::utf16::codePoints(s);
  if (cps.empty()) return false;
  bool allAlnum = true, allChinese = true;
  for (char32_t c : cps) {
    allAlnum = allAlnum && isAsciiAlnum(c);
    allChinese = allChinese && isChinese(c);
  }
  // "ab12" passes and so do five Chinese characters, but a mix such as one letter and one Chinese
  // character fails, as neither flag survives.
  return (allAlnum && cps.size() <= 7) || (allChinese && cps.size() <= 5);
}

// [A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4}, matched against the whole text.
bool emailMatches(std::string_view s) {
  // Splits at the first "@". A second one ends up in the domain part, where neither host nor
  // ending allows it, so the whole address fails.
  auto at = s.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  for (char c : s.substr(0, at)) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) != 0 && static_cast<unsigned char>(c) < 0x80) &&
        std::string_view("._%+-").find(c) == std::string_view::npos)
      return false;
  }
  std::string_view domain = s.substr(at + 1);
  auto asciiAlnum = [](char c) { return static_cast<unsigned char>(c) < 0x80 && std::isalnum(static_cast<unsigned char>(c)) != 0; };
  auto asciiAlpha = [](char c) { return static_cast<unsigned char>(c) < 0x80 && std::isalpha(static_cast<unsigned char>(c)) != 0; };
  // The host takes every character up to a dot that begins the 2-4 letter end.
  for (std::size_t dot = 1; dot < domain.size(); ++dot) {
    // Each dot is tried as the last one. In "mail.example.com" the dot at 4 leaves "example.com",
    // too long for an ending; the dot at 12 leaves "com" and matches. Starting at 1 keeps the host
    // from being empty.
    if (domain[dot] != '.') continue;
    std::string_view host = domain.substr(0, dot), tld = domain.substr(dot + 1);
    bool ok = tld.size() >= 2 && tld.size() <= 4;
    for (char c : host) ok = ok && (asciiAlnum(c) || c == '.' || c == '-');
    for (char c : tld) ok = ok && asciiAlpha(c);
    if (ok) return true;
  }
  return false;
}

}  // namespace

std::string DRUValidator::trimSpacesAndTabs(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return std::string(t);
}

bool DRUValidator::isAsciiString(std::string_view t) {
  for (char c : t) {
    if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool DRUValidator::isValidPhoneNum(std::string_view t) {
  // The length test comes first, so front is not called on an empty text.
  if (t.size() != 11 || t.front() != '1') return false;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<std::string> DRUValidator::validPhoneNum(std::string_view raw) {
  std::string t = trimSpacesAndTabs(raw);
  // An empty field and a malformed number get different messages, so emptiness has to be tested
  // before the form.
  if (t.empty()) return localText("请输入您的手机号");
  if (!isValidPhoneNum(t)) return localText("手机号格式有误");
  return std::nullopt;
}

bool DRUValidator::hasChineseChar(std::string_view t) {
  for (char32_t c : velk::utf16::codePoints(t)) {
    if (isChinese(c)) return true;
  }
  return false;
}

bool DRUValidator::isAllRepeatPassword(std::string_view t) {
  // Works on composed sequences, so a letter with a combining accent is compared as one character
  // and not as two different units.
  std::u16string units = velk::utf16::fromUtf8(t);
  auto seqs = velk::utf16::composedSequences(units);
  if (seqs.empty()) return false;
  std::set<std::u16string> distinct;
  // Each pair holds the start and length of one sequence in UTF-16 units; the set then keeps one
  // copy of each different character.
  for (auto [at, n] : seqs) distinct.insert(units.substr(at, n));
  return distinct.size() == 1;
}

bool DRUValidator::isPasswordOrdered(std::string_view t) {
  std::u16string units = velk::utf16::fromUtf8(t);
  for (std::size_t i = 1; i < units.size(); ++i) {
    // "abcd" has steps of 1 and "4321" steps of -1, so both count as ordered, while "1123" does
    // not because of its step of 0. The conversion to int allows negative differences.
    int d = static_cast<int>(units[i]) - static_cast<int>(units[i - 1]);
    if (d != 1 && d != -1) return false;
  }
  return true;
}

std::vector<std::string> DRUValidator::getWeakPasswords() {
  std::vector<std::string> out;
  std::string_view all = kWeakPasswordsText;
  std::size_t pos = 0;
  while (pos <= all.size()) {
    std::size_t comma = all.find(',', pos);
    // The last entry has no comma after it, so it is taken up to the end of the text before the
    // loop stops.
    out.emplace_back(all.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

// The first matching rule decides the code. "111111" and "123456" are in the common list too but
// return 2 and 3; "1234567890" returns 4, since the step from 9 to 0 breaks the order.
int DRUValidator::checkPwdextraForReg(std::string_view password) {
  const std::size_t len = velk::utf16::length(password);
  if (len < 6 || len > 20) return 1;
  if (isAllRepeatPassword(password)) return 2;
  if (isPasswordOrdered(password)) return 3;
  for (const auto& weak : getWeakPasswords()) {
    // The comparison is exact and case-sensitive, which is why the list holds both "password" and
    // "Password".
    if (weak == password) return 4;
  }
  return 0;
}

std::optional<std::string> DRUValidator::validPassword(std::string_view password, bool checkWeakPassword) {
  if (password.empty()) return localText("请输入密码");
  if (hasChineseChar(password)) return localText("密码不能包含中文");
  // Without the strength check the length is not tested either, so a three-character password
  // passes; emptiness and Chinese characters are refused in both modes.
  if (!checkWeakPassword) return std::nullopt;
  switch (checkPwdextraForReg(password)) {
    case 1: return localText("密码长度应为6-20个字符");
    case 2: return localText("密码不能全为相同字符");
    case 3: return localText("密码不能为连续字符");
    case 4: return localText("密码弱，有风险，请重新输入");
    default: return std::nullopt;
  }
}

std::optional<std::string> DRUValidator::validLoginAccount(std::string_view raw) {
  // Only a blank field is refused; the form of the account name is not judged here.
  if (trimSpacesAndTabs(raw).empty()) return localText("请输入帐号信息");
  return std::nullopt;
}

std::optional<std::string> DRUValidator::validSmsCode(std::string_view raw) {
  if (trimSpacesAndTabs(raw).empty()) return localText("请输入校验码");
  return std::nullopt;
}

std::optional<std::string> DRUValidator::validEmail(std::string_view raw) {
  std::string t = trimSpacesAndTabs(raw);
  if (t.empty()) return localText("请输入邮箱");
  if (!emailMatches(t)) return localText("邮箱格式有误");
  return std::nullopt;
}

std::optional<std::string> DRUValidator::validCaptcha(std::string_view raw) {
  std::string t = trimSpacesAndTabs(raw);
  if (t.empty()) return localText("请输入验证码");
  // Runs on the trimmed text, so spaces around the code do not count towards its length, while one
  // inside it makes the check fail.
  if (!captchaMatches(t)) return localText("验证码输入有误");
  return std::nullopt;
}
