/*
 * Holds the wizard's input checks and its fixed texts, as functions that keep no changing state.
 * The checks return the message to show, with an empty string meaning the input passed. Static
 * addressing goes from checkStaticSetting through checkStatic to addressRule, which compares the
 * parts cut out by dottedParts with the reserved ranges and the router's own LAN. The remaining
 * functions map small codes or row numbers to page texts, colours and dial URLs.
 */
#include "wizard/rules/wizard_rules.h"

#include <cctype>

#include "core/common_utility.h"
#include "core/ip_utility.h"
#include "core/utf16.h"
#include "platform/strings.h"

namespace velk::wizard_rules {

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which the bytes of UTF-8 text can be where char is signed.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The parts of a dotted text, each its leading integer (0 when it has none).
std::vector<long long> dottedParts(std::string_view text) {
  std::vector<long long> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view piece = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    long long value = 0;
    for (char c : piece) {
      if (c < '0' || c > '9') break;
      // Stops growing once the value has six digits, so a long run of digits cannot overflow:
      // "1234567" yields 123456, still far above any valid octet.
      if (value < 100000) value = value * 10 + (c - '0');
    }
    // Empty pieces count as parts too: "1..2" gives 1, 0, 2, and an empty text gives a single 0.
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

const char* prefixOf(int kind) {
  switch (kind) {
    case kAddressGateway: return "网关地址:";
    case kAddressFirstDns: return "首选DNS:";
    case kAddressBackupDns: return "备用DNS:";
    default: return "IP地址:";
  }
}

// The rule's message of the address test, without the prefix.
std::string addressRule(std::string_view address, const LanInfo& lan) {
  if (address.empty()) return "不能为空";
  const auto parts = dottedParts(address);
  if (parts.size() < 4) return "格式不正确";
  if (parts[0] == 0) return "第一位不能为0或空";
  if (parts[3] == 0) return "第四位不能为0或空";
  if (parts[0] == 255 && parts[1] == 255 && parts[2] == 255 && parts[3] == 255) return "不能为：255.255.255.255";
  if (parts[0] == 127) return "不能为回环地址";
  if (parts[0] >= 224 && parts[0] <= 239) return "不能为组播地址";
  if (parts[0] >= 240) return "为保留地址";
  // Without known LAN data the comparisons with the router's own addresses are skipped and the
  // address passes.
  if (!lan.known()) return {};
  if (equalIgnoringCase(address, lan.lanIp)) return "不能与路由器地址相同";
  if (equalIgnoringCase(address, lan.lanMask)) return "不能为掩码地址";
  const auto ip = dottedParts(lan.lanIp), mask = dottedParts(lan.lanMask);
  std::string network, broadcast;
  for (std::size_t i = 0; i < 4; ++i) {
    const long long value = (i < ip.size() ? ip[i] : 0) & (i < mask.size() ? mask[i] : 0);
    if (i) network += ".", broadcast += ".";
    network += std::to_string(value);
    broadcast += std::to_string(value == 0 ? 255 : value);
  }
  if (equalIgnoringCase(address, broadcast)) return "不能为广播地址";
  if (equalIgnoringCase(address, network)) return "不能为网段地址";
  return {};
}

constexpr const char* kForbiddenTail = "'\"\\<>";

}  // namespace

// Only type 1 selects index 1; every other value, unknown ones included, falls back to 0.
int calcSelectIndex(int wanType) { return wanType == 1 ? 1 : 0; }

// Returns the first failure, account before password. Lengths are counted in UTF-16 units, so 31
// pass and 32 are refused. Emoji in the password are tested before the other characters so that
// they get their own message.
std::string checkPPPoE(std::string_view account, std::string_view password) {
  if (account.empty() || password.empty()) return "请输入宽带帐号和密码";
  if (velk::utf16::length(account) >= 32) return "您输入的宽带名称长度超过了最大限制31";
  if (VELKCommonUtility::hasSpecChar(account)) return std::string("您输入的宽带帐号不可以包含特殊字符") + kForbiddenTail + "及空格";
  if (velk::utf16::length(password) >= 32) return "您输入的宽带密码长度超过了最大限制31";
  if (VELKCommonUtility::hasEmojiChar(password)) return "您输入的宽带密码不可以包含emoji表情字符";
  if (VELKCommonUtility::hasSpecChar(password) || VELKCommonUtility::hasChineseChar(password))
    return std::string("您输入的宽带密码不可以包含特殊字符") + kForbiddenTail + "及空格和中文";
  return {};
}

// Puts the field's label before the rule only on failure, so callers can keep testing for an empty
// result: an empty gateway gives "网关地址:不能为空".
std::string checkStatic(std::string_view address, int kind, const LanInfo& lan) {
  const std::string rule = addressRule(address, lan);
  return rule.empty() ? rule : prefixOf(kind) + rule;
}

// Stops at the first failure. The mask is checked before the steps that compute with it, and the
// gateway is checked by itself before it is compared with the address. The first DNS is required,
// the second optional.
std::string checkStaticSetting(std::string_view ip, std::string_view mask, std::string_view gw,
                               const std::vector<std::string>& dns, const LanInfo& lan) {
  if (auto m = checkStatic(ip, kAddressIp, lan); !m.empty()) return m;
  if (auto m = VELKIPUtility::checkMask(mask); !m.empty()) return m;
  if (auto m = VELKIPUtility::checkGw(ip, mask, 1); !m.empty()) return m;
  if (auto m = checkStatic(gw, kAddressGateway, lan); !m.empty()) return m;
  if (auto m = VELKIPUtility::checkGw(gw, mask, 3); !m.empty()) return m;
  if (ip == gw) return "IP地址不能与网关相同";
  if (!VELKIPUtility::checkSameSegment(ip, gw, VELKIPUtility::getIpV4Value(mask))) return "IP地址和网关必须在同一网段";
  // Absent list entries become empty strings, so a short list is handled like blank fields.
  const std::string first = dns.size() > 0 ? dns[0] : std::string();
  const std::string second = dns.size() > 1 ? dns[1] : std::string();
  if (auto reason = VELKCommonUtility::checkIPValid(first); !reason.empty()) {
    return localizedString("first DNS") + ":" + reason;
  }
  // The detailed rule is dropped for a general message. With a known LAN this also refuses the
  // router's own address as DNS.
  if (!checkStatic(first, kAddressFirstDns, lan).empty()) return "DNS格式不正确";
  if (auto reason = VELKCommonUtility::checkIPValid(second); !reason.empty()) {
    if (second.empty() || equalIgnoringCase(second, "0.0.0.0")) return {};
    return localizedString("backup DNS") + ":" + reason;
  }
  if (equalIgnoringCase(second, "0.0.0.0")) return {};
  if (equalIgnoringCase(second, first)) return "首选DNS和备用DNS不能相同";
  if (!checkStatic(second, kAddressBackupDns, lan).empty()) return "DNS格式不正确";
  return {};
}

// Unlike checkPPPoE, later failures overwrite earlier ones, so the last one found is shown. A name
// with special characters and a 5-character password report the password length; if that password
// also holds an emoji, the emoji message replaces it.
std::string checkWiFiPage(std::string_view ssid, std::string_view password) {
  std::string message = VELKCommonUtility::checkSSIDNameValid(ssid);
  if (VELKCommonUtility::hasSpecChar(ssid)) message = std::string("您输入的WiFi名称不可以包含特殊字符") + kForbiddenTail + "及空格";
  const std::size_t length = velk::utf16::length(password);
  // Both limits are inclusive: 8 and 30 units pass, 7 and 31 fail.
  if (length < 8 || length > 30) message = localizedString("密码长度应为8-30位，请重新输入");
  if (VELKCommonUtility::hasEmojiChar(password)) {
    message = "您输入的WiFi密码不可以包含emoji表情字符";
  } else if (VELKCommonUtility::hasSpecChar(password) || VELKCommonUtility::hasChineseChar(password)) {
    message = std::string("您输入的WiFi密码不可以包含特殊字符") + kForbiddenTail + "及空格和中文";
  }
  return message;
}

// Any level other than 2 or 3 is shown as weak, so an unexpected value never looks stronger than
// it is.
Strength strengthOf(int level) {
  switch (level) {
    case 2: return {"password_orange", " 中", velk::ui::Color::rgb(255, 138, 0)};
    case 3: return {"password_green", " 强", velk::ui::Color::rgb(126, 211, 33)};
    default: return {"password_red", " 弱", velk::ui::Color::rgb(255, 83, 83)};
  }
}

int strengthLevel(std::string_view password) { return VELKCommonUtility::checkVX10WifiPswStrength(password); }

// The list is built once, on the first call, and lives until the program ends, so callers may keep
// the reference.
const std::vector<TimedText>& detectionScript() {
  static const std::vector<TimedText> s = {
      {0, "检测宽带上网方式中", "正在发送广播包寻找上网服务器", "guide_ic1_01"},
      {2, "", "正在尝试开始PPP会话", "guide_ic1_02"},
      {4, "", "正在尝试获取IP（DHCP）", "guide_ic1_03"},
  };
  return s;
}

const std::vector<TimedText>& restartScript() {
  static const std::vector<TimedText> s = {
      {0, "正在设置路由器管理密码", "请稍候...", "guide_ic3_04"},
      {12, "正在设置WiFi无线网密码", "请稍候...", "guide_ic3_01"},
      {20, "正在重启WiFi", "请稍候...", "guide_ic3_03"},
      {28, "手机正在获取WiFi无线网IP", "约需2秒，请稍候...", "guide_ic3_02"},
  };
  return s;
}

// Yields a code for errorPageOf: saved type 0 gives 1, the wrong account or password page, and any
// other type gives 0, which lands on the default page advising a router restart.
int errTypeAfterFailedTest(int savedWanType) { return savedWanType == 0 ? 1 : 0; }

ErrorPage errorPageOf(int errType) {
  switch (errType) {
    case 1: return {"icon_problem_ID&password", "宽带帐号或密码错误", "重新检测", true};
    case 2: return {"icon_problem_noline", "网线未插好", "已插好网线，再试一次", false};
    default: return {"icon_problem_nolink", "宽带无法上网，建议重启路由", "重新检测", true};
  }
}

// The position in this list is the row number dialUrl takes, so reordering entries changes which
// number a row dials.
const std::vector<Hotline>& hotlines() {
  static const std::vector<Hotline> h = {
      {"中国联通", "10010"},     {"网通宽带", "10010"},        {"中国电信", "10000"},
      {"长城宽带", "96090090"},  {"铁通宽带", "10050"},        {"歌华宽带", "96196"},
      {"方正宽带", "010-82529990"}, {"宽 带 通", "010-84603993"}, {"艾普宽带", "952155"},
      {"中国移动", "10086"},     {"蓝波宽带", "010-65885227"}, {"中电飞华", "010-51961096"},
  };
  return h;
}

// With the 12 entries above, rows 0 to 11 give a URL and row 12 or beyond gives an empty string
// instead of reading past the end.
std::string dialUrl(std::size_t row) {
  const auto& h = hotlines();
  return row < h.size() ? std::string("tel://") + h[row].phoneNumber : std::string();
}

}  // namespace velk::wizard_rules
