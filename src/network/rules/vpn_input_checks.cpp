/*
 * Validates what a user typed for a VPN client and names the first problem found. checkVpnInputs()
 * trims the three texts into its result and then runs the tests in a fixed order, which decides
 * the message when several rules are broken. Emptiness comes first, then emoji and Chinese
 * characters, then the address form and the forbidden characters. The functions share no state;
 * the result carries both the message and the trimmed texts, so a caller can send exactly what was
 * tested.
 */
#include "network/rules/vpn_input_checks.h"

#include <utility>
#include <vector>

#include "core/common_utility.h"
#include "core/utf16.h"

namespace velk::network {

namespace {

// Unicode space separators (category Zs) and the tab.
bool isSpaceOrTab(char32_t c) {
  return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool containsAny(const std::string& text, const char* chars) { return text.find_first_of(chars) != std::string::npos; }

// Empty parts are kept: "a..b" gives "a", "" and "b". A text without a dot gives one part, so the
// first part can be read without a size check.
std::vector<std::string> vpnDotParts(const std::string& text) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

// The value of the leading decimal digits, 0 when there are none (saturates).
long long leadingNumber(const std::string& text) {
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Further digits are dropped once the value reaches 1000000, so a long run of digits cannot
    // overflow and still counts as far above 240.
    if (v < 1000000) v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

std::string trimSpacesAndTabs(const std::string& text) {
  // Code points with the byte where each begins; a byte that starts no valid
  // sequence stands for itself.
  std::vector<std::pair<char32_t, std::size_t>> cps;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length; 0 marks a byte that cannot begin a sequence, such
    // as a stray continuation byte.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    bool valid = n != 0 && i + n <= text.size();
    for (std::size_t k = 1; valid && k < n; ++k) {
      const unsigned char d = static_cast<unsigned char>(text[i + k]);
      valid = (d & 0xC0) == 0x80;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The broken byte becomes one unit of its own. U+FFFD is no space, so trimming stops there and
    // the original byte stays in the result.
    if (!valid) n = 1, cp = 0xFFFD;
    cps.emplace_back(cp, i);
    i += n;
  }
  std::size_t begin = 0, end = cps.size();
  while (begin < end && isSpaceOrTab(cps[begin].first)) ++begin;
  while (end > begin && isSpaceOrTab(cps[end - 1].first)) --end;
  if (begin == end) return "";
  const std::size_t from = cps[begin].second;
  // When something was trimmed at the end, cps[end] is the first dropped code point and its byte
  // offset is the cut. For " ab " the range is 1 to 3, which leaves "ab".
  const std::size_t to = end < cps.size() ? cps[end].second : text.size();
  return text.substr(from, to - from);
}

bool isHaveSpace(const std::string& text) { return text.find(' ') != std::string::npos; }

bool isValidUrl(const std::string& text) { return text.find("..") == std::string::npos; }

bool haSpecialChar(const std::string& text) { return containsAny(text, "|<>(),;{}][+ "); }

bool PWDhaSpecialChar(const std::string& text) { return containsAny(text, "\\<>'\" "); }

std::string isValidIPAddress(const std::string& text) {
  const std::string head = "服务器地址不正确:";
  if (text.empty()) return head + "不能为空";
  const auto parts = vpnDotParts(text);
  // A host name of four labels comes this way too: in "a.b.c.d" the first label reads as the
  // number 0 but is not the text "0", so it passes.
  if (parts.size() == 4) {
    if (parts[0] == "0") return head + "不能以0开始";
    if (text == "1.0.0.0") return head + "不能为保留地址";
    if (text == "255.255.255.255") return head + "不能为广播地址";
    if (parts[0] == "127") return head + "不能为回环地址";
    const long long first = leadingNumber(parts[0]);
    if (first >= 224 && first <= 239) return head + "不能为组播地址";
    if (first >= 240) return head + "不能为保留地址";
    return "";
  }
  if (containsAny(text, "<>(),;+[]{}\\' ")) return head + "不能包含<>(),;+[]{}\\'空格等非法字符";
  if (text.find("..") != std::string::npos) return head + "不能包含..";
  if (parts.size() > 1) return "";
  return head + "域名段数小于2";
}

int determineOfTheChar(const std::string& a, const std::string& b) {
  if (!(velk::utf16::length(b) < velk::utf16::length(a))) return 0;
  if (a == b) return 1;
  const bool begins = a.compare(0, b.size(), b) == 0;
  const bool ends = a.compare(a.size() - b.size(), b.size(), b) == 0;
  // The double match has to come first: "abab" with "ab" gives 2, "abc" gives 3 and "cab" gives 4.
  if (begins && ends) return 2;
  if (begins) return 3;
  if (ends) return 4;
  return 0;
}

VpnCheck checkVpnInputs(int protocolMode, const VpnInputs& typed) {
  VpnCheck out;
  if (protocolMode == kVpnNone) {
    out.message = "请选择隧道协议";
    return out;
  }
  // Refers into the result, so a failure returns the trimmed texts as well. Without a protocol
  // they stay empty.
  VpnInputs& t = out.trimmed;
  t.server = trimSpacesAndTabs(typed.server);
  t.account = trimSpacesAndTabs(typed.account);
  t.password = trimSpacesAndTabs(typed.password);
  auto fail = [&out](const std::string& message) {
    out.message = message;
    return out;
  };
  // The ends are already trimmed, so a blank found here lies inside the text. A blank in the
  // password is caught by the last test.
  if (isHaveSpace(t.server) || isHaveSpace(t.account)) return fail("服务器或账户不能含有空格");
  // Must precede the single tests, or an empty form would be reported as a missing server.
  if (t.server.empty() && t.account.empty() && t.password.empty()) return fail("信息不能为空");
  if (t.server.empty()) return fail("服务器地址不能为空");
  if (t.account.empty()) return fail("账户不能为空");
  if (t.password.empty()) return fail("密码不能为空");
  if (VELKCommonUtility::hasEmojiChar(t.server)) return fail("服务器地址不能包含emoji表情字符");
  if (VELKCommonUtility::hasChineseChar(t.server)) return fail("服务器地址不能包含中文字符");
  if (VELKCommonUtility::hasEmojiChar(t.account)) return fail("帐户不能包含emoji表情字符");
  if (VELKCommonUtility::hasChineseChar(t.account)) return fail("帐户不能包含中文字符");
  if (VELKCommonUtility::hasEmojiChar(t.password)) return fail("密码不能包含emoji表情字符");
  if (VELKCommonUtility::hasChineseChar(t.password)) return fail("密码不能包含中文字符");
  if (!isValidUrl(t.server)) return fail("服务器地址不正确,不能包含<>(),;+[]{}等非法字符");
  // Works as a test for "not empty": the shared head of the messages alone has 9 units, and a good
  // address returns none.
  if (auto m = isValidIPAddress(t.server); velk::utf16::length(m) >= 6) return fail(m);
  // The server still needs this after the address check, which returns for four-part texts before
  // its character test and does not list "|".
  if (haSpecialChar(t.server) || haSpecialChar(t.account)) return fail("不能包含非法字符<>(),;+[]{}和空格");
  if (PWDhaSpecialChar(t.password)) return fail("密码不能包含'\"\\<> ");
  return out;
}

}  // namespace velk::network
