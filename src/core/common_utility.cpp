/*
 * Helpers for MAC addresses, version texts, display formatting, device facts and the checking of
 * user input. They keep no state: each works from its arguments, apart from the device facts,
 * which read the current device, and the random number, which reads the kernel. The input checks
 * answer a message to show, and an empty string means the input is accepted. Text is measured in
 * UTF-16 units, not bytes, so one Chinese character counts as one unit; the Wi-Fi name measure
 * then gives such a unit a weight of three.
 */
#include "core/common_utility.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <sys/random.h>
#include <vector>

#include "core/data_format_checker.h"
#include "core/string_additions.h"
#include "core/utf16.h"
#include "platform/device.h"
#include "platform/strings.h"

namespace {

// Powers of two are exact in a float, so dividing by them only changes the exponent and adds no
// rounding error for ordinary sizes.
constexpr float kKB = 1024.0f;
constexpr float kMB = 1048576.0f;
constexpr float kGB = 1073741824.0f;

std::string byKey(const char* key) { return velk::localizedString(key, "Security"); }

std::string formatted(const char* format, double value) {
  // 64 bytes are enough for any float at two decimals: at most a sign, 39 digits, the point, two
  // decimals and the terminator.
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// The unit a size or rate is shown in: above 1 GB (strictly) in GB, from 1 MB in MB, else KB.
struct Unit {
  float divisor;
  const char* name;
};
Unit unitFor(float value) {
  // Exactly 1073741824 is not above the limit and so shows as 1024 MB, while exactly 1048576
  // already shows as 1 MB. A value of 512 stays in KB, as 0.5.
  if (value > kGB) return {kGB, "GB"};
  if (value >= kMB) return {kMB, "MB"};
  return {kKB, "KB"};
}

// Empty parts are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty part. The
// parts are views into the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A one-character MAC part is taken with a leading "0".
std::string fullMacPart(std::string_view part) {
  return part.size() == 1 ? std::string("0").append(part) : std::string(part);
}

// An integer duration value from a dictionary: numbers, or texts read by their leading integer.
int durationValue(const nlohmann::json& duration, const char* key) {
  if (!duration.is_object()) return 0;
  const auto it = duration.find(key);
  if (it == duration.end()) return 0;
  if (it->is_number_integer()) return static_cast<int>(it->get<long long>());
  if (it->is_number_float()) {
    const double d = it->get<double>();
    // The range test comes before the cast because converting a double that does not fit an int is
    // undefined. NaN fails both comparisons and gives 0 as well.
    return (d > -2147483648.0 && d < 2147483648.0) ? static_cast<int>(d) : 0;
  }
  if (it->is_boolean()) return it->get<bool>() ? 1 : 0;
  if (it->is_string()) return velk::intValue(it->get<std::string>());
  return 0;
}

bool isAsciiWordChar(char16_t u) {
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '.';
}

// Characters that take three places in a Wi-Fi name: CJK, symbols, punctuation, full width forms and "|".
bool isWide(char16_t u) {
  return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x3300 && u <= 0x33FF) ||
         (u >= 0x3000 && u <= 0x303F) || (u >= 0x2000 && u <= 0x206F) || (u >= 0xFF00 && u <= 0xFFEF) || u == '|';
}

bool isWhiteSpace(char16_t u) {
  return u == ' ' || (u >= 0x09 && u <= 0x0D) || u == 0x85 || u == 0xA0 || u == 0x1680 ||
         (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
}

// "中文a" measures 3 + 3 + 1 = 7. The wide test stands before the white-space test, so the
// ideographic space U+3000 counts 3 even when white space is not counted.
int weightedLength(std::string_view text, bool countWhiteSpace) {
  int length = 0;
  for (char16_t u : velk::utf16::fromUtf8(text)) {
    if (isAsciiWordChar(u))
      length += 1;
    else if (isWide(u))
      length += 3;
    else if (countWhiteSpace && isWhiteSpace(u))
      length += 1;
  }
  return length;
}

std::uint32_t randomUInt32() {
  std::uint32_t r = 0;
  auto* p = reinterpret_cast<char*>(&r);
  std::size_t got = 0;
  while (got < sizeof r) {
    const ssize_t n = getrandom(p + got, sizeof r - got, 0);
    if (n <= 0) break;  // only interrupted or unsupported; what was read stays random enough
    got += static_cast<std::size_t>(n);
  }
  return r;
}

}  // namespace

// --- MAC addresses ---

std::string VELKCommonUtility::getValidMac(std::string_view mac) {
  std::string out(mac);
  std::replace(out.begin(), out.end(), ':', '-');
  return out;
}

namespace {

// The key's characters one by one: each part lower-cased, a one-digit part
// padded with "0", the parts joined by "-".
template <class Push>
void writeMacKey(std::string_view mac, Push push) {
  // "A:b-0C" becomes "0a-0b-0c". An empty part stays empty, and text without a separator is
  // treated as one part.
  std::size_t start = 0;
  while (true) {
    const std::size_t end = mac.find_first_of(":-", start);
    const std::string_view part = mac.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.size() == 1) push('0');
    for (char c : part) push((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
    if (end == std::string_view::npos) return;
    push('-');
    start = end + 1;
  }
}

}  // namespace

std::string VELKCommonUtility::macKey(std::string_view mac) {
  std::string key;
  // The six extra places cover an address of six one-digit parts, each of which gains a "0".
  key.reserve(mac.size() + 6);
  writeMacKey(mac, [&](char c) { key.push_back(c); });
  return key;
}

bool VELKCommonUtility::compareMac(std::string_view mac, std::string_view withTarget) {
  // Two empty addresses do not match, so devices with unknown addresses are not taken for the same
  // one.
  if (mac.empty() || withTarget.empty()) return false;
  // Addresses of ordinary length are compared without building their keys.
  constexpr std::size_t kShort = 24;
  if (mac.size() > kShort || withTarget.size() > kShort) return macKey(mac) == macKey(withTarget);
  struct Key {
    // Twice the input length is always enough: a character yields at most itself and one padding
    // "0". With inputs capped at 24 characters the unchecked writes below stay within 48.
    char text[2 * kShort];
    std::size_t size = 0;
  } a, b;
  writeMacKey(mac, [&](char c) { a.text[a.size++] = c; });
  writeMacKey(withTarget, [&](char c) { b.text[b.size++] = c; });
  return std::string_view(a.text, a.size) == std::string_view(b.text, b.size);
}

bool VELKCommonUtility::isOrbGuestWiFi(std::string_view bssid) {
  if (bssid.empty()) return false;
  // The named variable is needed because split returns views into it.
  const std::string mac = getValidMac(bssid);
  std::string joined;
  for (auto part : split(mac, '-')) joined += fullMacPart(part);
  joined = lowered(joined);
  static constexpr std::string_view kPrefix = "02c5e7200";
  if (joined.compare(0, kPrefix.size(), kPrefix) != 0) return false;
  // The hexadecimal digits after the prefix; anything at or above 3600 is no guest address.
  unsigned long v = 0;
  for (std::size_t i = kPrefix.size(); i < joined.size(); ++i) {
    const char c = joined[i];
    const int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (d < 0) break;
    v = v * 16 + static_cast<unsigned long>(d);
    // Testing inside the loop also keeps v from overflowing on a long tail. The highest tail that
    // passes is e0f, which is 3599.
    if (v >= 3600) return false;
  }
  // A tail of 008 gives 8, and 8 % 6 is 2, so it is a guest address; 00a gives 10 with remainder 4
  // and is not.
  return v % 6 == 2 || v % 6 == 3;
}

// --- Versions ---

int VELKCommonUtility::transferVersionStringToNumber(std::string_view part) { return velk::intValue(part); }

bool VELKCommonUtility::compareRomVersion(std::string_view a, std::string_view withString) {
  if (a == withString) return true;
  const auto partsA = split(a, '.');
  const auto partsB = split(withString, '.');
  for (std::size_t i = 0; i < partsA.size(); ++i) {
    const int x = transferVersionStringToNumber(partsA[i]);
    // A part that b does not have counts as 0.
    const int y = i < partsB.size() ? transferVersionStringToNumber(partsB[i]) : 0;
    // The first differing part decides, compared as a number: "1.10.0" is above "1.9.5" because 10
    // > 9, where a text comparison would say the opposite.
    if (x != y) return x > y;
  }
  return false;
}

// --- Formatting ---

std::string VELKCommonUtility::subFloat(float number) {
  if (number == 0) return "0";
  std::string text = formatted("%.2f", number);
  // Whole numbers lose their decimals after rounding: 1.999 is first "2.00" and then "2", while
  // 1.5 stays "1.50".
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "00") == 0) text = formatted("%.f", number);
  // A text whose whole part is 0 is shown as "0", so 0.5 gives "0" and not "0.50".
  if (velk::intValue(text) == 0) return "0";
  return text;
}

std::string VELKCommonUtility::getSpeedStr(float rate) {
  const Unit unit = unitFor(rate);
  return subFloat(rate / unit.divisor) + " " + unit.name + "/s";
}

// Unlike getSpeedStr, this keeps two decimals throughout: 2097152 gives "2.00 MB/s" here and "2
// MB/s" there.
std::string VELKCommonUtility::getSpeedStrForHomeSpeed(float rate) {
  if (rate == 0) return "0 KB/s";
  const Unit unit = unitFor(rate);
  return formatted("%.2f", rate / unit.divisor) + " " + unit.name + "/s";
}

std::string VELKCommonUtility::getFlowSizeStr(float size) {
  const Unit unit = unitFor(size);
  return formatted("%.1f", size / unit.divisor) + unit.name;
}

std::string VELKCommonUtility::getTimeStringByDictionary(const nlohmann::json& duration) {
  const int day = durationValue(duration, "day"), hour = durationValue(duration, "hour");
  const int min = durationValue(duration, "min"), sec = durationValue(duration, "sec");
  // Room for four ints of up to 11 characters plus the unit characters, which take three bytes
  // each in UTF-8.
  char buf[96];
  if (day != 0)
    std::snprintf(buf, sizeof buf, "%d天%d小时%d分%d秒", day, hour, min, sec);
  else if (hour != 0)
    std::snprintf(buf, sizeof buf, "%d小时%d分%d秒", hour, min, sec);
  else if (min != 0)
    std::snprintf(buf, sizeof buf, "%d分%d秒", min, sec);
  else if (sec != 0)
    std::snprintf(buf, sizeof buf, "%d秒", sec);
  else
    return "0秒";
  return buf;
}

// Shows just the largest unit that is not zero: 1 day and 5 hours give "1天". Seconds are not read,
// so less than a minute gives "0天".
std::string VELKCommonUtility::getDayStringByDictionary(const nlohmann::json& duration) {
  const int day = durationValue(duration, "day"), hour = durationValue(duration, "hour");
  const int min = durationValue(duration, "min");
  char buf[48];
  if (day != 0)
    std::snprintf(buf, sizeof buf, "%d天", day);
  else if (hour != 0)
    std::snprintf(buf, sizeof buf, "%d小时", hour);
  else if (min != 0)
    std::snprintf(buf, sizeof buf, "%d分钟", min);
  else
    return "0天";
  return buf;
}

int VELKCommonUtility::getRandomNumber(int low, int to) {
  // Computed in long long because the full int range has 2^32 values. Both ends are included: for
  // 1 to 6 the span is 6, and a raw 13 gives 1 + 13 % 6 = 2.
  const long long span = static_cast<long long>(to) - low + 1;
  // An empty range (high below low) would divide by zero or run wild; it gives low.
  if (span <= 0) return low;
  return static_cast<int>(low + static_cast<long long>(randomUInt32() % static_cast<unsigned long long>(span)));
}

// --- Device facts ---

bool VELKCommonUtility::is4InchScreen() { return velk::currentDevice().height > 480; }

bool VELKCommonUtility::isAboveIOS7() {
  const std::string version = velk::currentDevice().systemVersion;
  std::size_t i = 0;
  while (i < version.size() && version[i] == ' ') ++i;
  double value = 0;
  // Reads the leading number and stops at a second point, so "7.1.2" gives 7.1. Text without a
  // number leaves value at 0, which answers false. Comparing numbers keeps "10.3" above 7.
  std::from_chars(version.data() + i, version.data() + version.size(), value);
  return value >= 7;
}

bool VELKCommonUtility::isLowPerformanceDevice() { return isAboveIOS7() && !is4InchScreen(); }

// --- Input checks ---

std::string VELKCommonUtility::checkEmail(std::string_view text) {
  switch (CommonDataFormatChecker::checkEmail(text)) {
    case 1: return byKey("the email address is nil");
    case 2: return byKey("the email format is invalid");
    default: return {};
  }
}

std::string VELKCommonUtility::checkPhoneNum(std::string_view text) {
  return text.empty() ? byKey("phone number can't be nil") : std::string();
}

std::string VELKCommonUtility::checkIPValid(std::string_view text) {
  switch (CommonDataFormatChecker::checkIP(text)) {
    case 1: return byKey("ip address is nil");
    case 2: return byKey("ip address format is wrong");
    default: return {};
  }
}

std::string VELKCommonUtility::checkRouterAdminPwd(std::string_view password) {
  const std::size_t length = velk::utf16::length(password);
  if (length < 8 || length > 30) return byKey("router pwd length is wrong");
  // Must precede the next test: an emoji such as U+2600 also satisfies hasChineseChar and would
  // otherwise get the other message.
  if (hasEmojiChar(password)) return "您输入的密码不可以包含emoji表情字符";
  if (hasSpecChar(password) || hasChineseChar(password)) return "您输入的密码不可以包含特殊字符'\"\\<>及空格和中文";
  return {};
}

std::string VELKCommonUtility::checkSSIDNameValid(std::string_view ssid) {
  // Spaces carry no weight here, so a name of spaces alone measures 0 and is reported as empty.
  // Ten Chinese characters and one letter measure 31 and pass; eleven Chinese characters measure
  // 33 and do not.
  const int length = weightedLength(ssid, false);
  if (ssid.empty() || length == 0) return byKey("ssid can't be nil");
  if (length >= 32) return byKey("ssid length is outline");
  return {};
}

// --- Text measures and password strength ---

int VELKCommonUtility::calcStringLength(std::string_view text) { return weightedLength(text, true); }

// The values are separate bits so that countCharType can combine them with OR: "Ab1" gives 2 | 4 |
// 1 = 7, which has three bits set and so three classes.
int VELKCommonUtility::getCharType(char16_t unit) {
  if (unit >= '0' && unit <= '9') return 1;
  if (unit >= 'A' && unit <= 'Z') return 2;
  if (unit >= 'a' && unit <= 'z') return 4;
  return 8;
}

int VELKCommonUtility::countCharType(std::string_view text) {
  int classes = 0;
  for (char16_t u : velk::utf16::fromUtf8(text)) classes |= getCharType(u);
  return __builtin_popcount(static_cast<unsigned>(classes));
}

bool VELKCommonUtility::isContinuousCommonChars(std::string_view text) {
  const std::u16string units = velk::utf16::fromUtf8(text);
  if (units.size() < 2) return false;
  // Without this test, neighbours in the code table such as "9:" would count as a run.
  for (char16_t u : units)
    if (getCharType(u) == 8) return false;
  // The first pair sets the step and the remaining pairs must repeat it: "1234" (1), "4321" (-1)
  // and "1111" (0) are runs, "1357" is not.
  const int step = int(units[1]) - int(units[0]);
  if (step < -1 || step > 1) return false;
  for (std::size_t i = 2; i < units.size(); ++i)
    if (int(units[i]) - int(units[i - 1]) != step) return false;
  return true;
}

bool VELKCommonUtility::isWeakPassword(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kDenyList = {
      "11223344", "12341234", "12344321", "abcdabcd", "abcd1234", "a1b2c3d4",
      "aaaa1111", "1234qwer", "qwertyui", "qwerasdf", "password", "p@ssword"};
  // Whole-text, case-sensitive match: "password" is found, "Password" and "password1" are not.
  return std::find(kDenyList.begin(), kDenyList.end(), text) != kDenyList.end();
}

int VELKCommonUtility::checkVX10WifiPswStrength(std::string_view password) {
  if (velk::utf16::length(password) < 8) return 0;
  const int classes = countCharType(password);
  return classes <= 1 ? 1 : classes == 2 ? 2 : 3;
}

int VELKCommonUtility::checkWifiPswStrength(std::string_view password) {
  const std::size_t length = velk::utf16::length(password);
  if (length < 8) return 0;
  // Runs and listed words are settled before length and classes are looked at, so twelve equal
  // digits stay at 1 instead of reaching 2 by their length.
  if (isContinuousCommonChars(password) || isWeakPassword(password)) return 1;
  const int classes = countCharType(password);
  // Eight mixed lower-case letters give 1 and twelve give 2; "Kd7mxw2q" has three classes and
  // gives 2, though checkVX10WifiPswStrength gives it 3. Only all four classes reach 3 here.
  if (classes > 1 || length >= 12) return classes == 4 ? 3 : 2;
  return 1;
}

bool VELKCommonUtility::hasSpecChar(std::string_view text) {
  return text.find_first_of(" \\'\"<>") != std::string_view::npos;
}

// Covers more than Chinese: any unit from U+0800 up, such as Japanese kana or full-width forms,
// answers true, while "é" does not.
bool VELKCommonUtility::hasChineseChar(std::string_view text) {
  // A unit whose own UTF-8 form takes three bytes; a surrogate half has no UTF-8 form of its own.
  for (char16_t u : velk::utf16::fromUtf8(text))
    if (u >= 0x800 && !velk::utf16::isSurrogate(u)) return true;
  return false;
}

bool VELKCommonUtility::hasEmojiChar(std::string_view text) {
  const std::u16string units = velk::utf16::fromUtf8(text);
  for (auto [offset, count] : velk::utf16::composedSequences(units)) {
    const char16_t first = units[offset];
    if (velk::utf16::isHighSurrogate(first)) {
      // The count is tested first so that units[offset + 1] is read only when the sequence has a
      // second unit; an unpaired half is skipped.
      if (count < 2 || !velk::utf16::isLowSurrogate(units[offset + 1])) continue;
      const char32_t cp = velk::utf16::combine(first, units[offset + 1]);
      // The pair D83D DE00 combines to U+1F600, which lies in this range.
      if (cp >= 0x1D000 && cp <= 0x1F77F) return true;
    } else if (count >= 2) {
      // U+20E3 is the enclosing keycap, which turns a preceding digit into a key symbol.
      if (units[offset + 1] == 0x20E3) return true;
    } else {
      const char16_t u = first;
      if ((u >= 0x2100 && u <= 0x27FF) || (u >= 0x2B05 && u <= 0x2B07) || (u >= 0x2934 && u <= 0x2935) ||
          (u >= 0x3297 && u <= 0x3299) || u == 0x00A9 || u == 0x00AE || u == 0x303D || u == 0x3030 ||
          u == 0x2B55 || u == 0x2B1C || u == 0x2B1B || u == 0x2B50)
        return true;
    }
  }
  return false;
}
