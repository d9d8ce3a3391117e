/*
 * Decides whether PPPoE credentials or a static WAN setting may be written, and answers with the
 * first broken rule. checkStatic() splits an address into octets and applies the range rules
 * before it compares the text with the LAN addresses. checkStaticSetting() builds on it: address,
 * mask and gateway are judged alone and then against each other, and the DNS servers come last.
 * The LAN is handed in with each call and nothing is remembered between calls.
 */
#include "network/rules/wan_address_checks.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "core/common_utility.h"
#include "core/ip_utility.h"
#include "core/string_additions.h"
#include "core/utf16.h"
#include "platform/strings.h"

namespace velk::network {

namespace {

// Every part between dots, empty ones too ("1.2.3." has four parts).
std::vector<std::string> wanDotParts(const std::string& text) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

// The first four octets as integers (the caller knows there are four parts).
std::array<int, 4> octets(const std::vector<std::string>& parts) {
  std::array<int, 4> o{};
  // Parts beyond the fourth are ignored and missing ones leave 0, so "1.2.3.4.5" reads as 1, 2, 3,
  // 4.
  for (std::size_t i = 0; i < 4 && i < parts.size(); ++i) o[i] = velk::intValue(parts[i]);
  return o;
}

bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, which a plain char may hold for
    // bytes above 0x7F.
    const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

const char* prefixOf(int kind) {
  switch (kind) {
    case kWanIp: return "IP地址:";
    case kWanMask: return "子网掩码:";
    case kWanGateway: return "网关地址:";
    case kWanFirstDns: return "首选DNS:";
    case kWanBackupDns: return "备用DNS:";
    default: return "";
  }
}

std::string dotted(const std::array<int, 4>& o) {
  // Large enough for any four ints: 4 x 11 characters, three dots and the terminator make 48.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", o[0], o[1], o[2], o[3]);
  return buf;
}

// n = LAN octet AND mask octet, per octet.
std::array<int, 4> lanNetworkOctets(const WanLan& lan) {
  const auto ip = octets(wanDotParts(lan.lanIp));
  const auto mask = octets(wanDotParts(lan.lanMask));
  std::array<int, 4> n{};
  for (int i = 0; i < 4; ++i) n[i] = ip[i] & mask[i];
  return n;
}

std::string byKey(const char* key) { return velk::localizedString(key, "Security"); }

}  // namespace

// An empty text splits into one part and so counts as unknown, as does any text of fewer than four
// parts.
bool WanLan::known() const { return wanDotParts(lanIp).size() >= 4 && wanDotParts(lanMask).size() >= 4; }

std::string lanNetworkAddress(const WanLan& lan) { return lan.known() ? dotted(lanNetworkOctets(lan)) : ""; }

std::string lanBroadcastAddress(const WanLan& lan) {
  if (!lan.known()) return "";
  auto n = lanNetworkOctets(lan);
  for (int& v : n)
    if (v == 0) v = 255;
  return dotted(n);
}

std::string checkStatic(const std::string& value, int kind, const WanLan& lan) {
  const std::string prefix = prefixOf(kind);
  // Tested before the split, because an empty text would otherwise be reported as a format error.
  if (value.empty()) return prefix + "不能为空";
  const auto parts = wanDotParts(value);
  if (parts.size() < 4) return prefix + "格式不正确";
  const auto o = octets(parts);
  if (o[0] == 0) return prefix + "第一位不能为0或空";
  if (kind != kWanMask && o[3] == 0) return prefix + "第四位不能为0或空";
  // Other kinds that end in 0 have already returned above, so this rule can apply to a mask alone.
  if (o[0] == 1 && o[1] == 0 && o[2] == 0 && o[3] == 0) return prefix + "不能为：1.0.0.0";
  // Has to stand before the test for 240 and above, which would catch the same address with a less
  // exact message.
  if (o[0] == 255 && o[1] == 255 && o[2] == 255 && o[3] == 255) return prefix + "不能为：255.255.255.255";
  if (o[0] == 127) return prefix + "不能为回环地址";
  if (o[0] >= 224 && o[0] <= 239) return prefix + "不能为组播地址";
  if (o[0] >= 240) return prefix + "为保留地址";
  // Without the router's LAN there is nothing to compare with.
  if (!lan.known()) return "";
  if (sameText(value, lan.lanIp)) return prefix + "不能与路由器地址相同";
  if (sameText(value, lan.lanMask)) return prefix + "不能为掩码地址";
  if (sameText(value, lanBroadcastAddress(lan))) return prefix + "不能为广播地址";
  if (sameText(value, lanNetworkAddress(lan))) return prefix + "不能为网段地址";
  return "";
}

std::string checkStaticSetting(const std::string& ip, const std::string& mask, const std::string& gw,
                               const std::vector<std::string>& dns, const WanLan& lan) {
  // The order matters: the address and the mask must each pass alone before checkGw() takes them
  // together, and the gateway then goes through the same two stages.
  if (auto m = checkStatic(ip, kWanIp, lan); !m.empty()) return m;
  if (auto m = VELKIPUtility::checkMask(mask); !m.empty()) return m;
  if (auto m = VELKIPUtility::checkGw(ip, mask, kWanIp); !m.empty()) return m;
  if (auto m = checkStatic(gw, kWanGateway, lan); !m.empty()) return m;
  if (auto m = VELKIPUtility::checkGw(gw, mask, kWanGateway); !m.empty()) return m;
  if (ip == gw) return byKey("IP地址不能与网关相同");
  // The two segment tests want opposite answers. The gateway must share the address's segment
  // under the WAN mask, while the router's LAN must not share it under the LAN's own mask.
  if (!VELKIPUtility::checkSameSegment(ip, gw, VELKIPUtility::getIpV4Value(mask))) return byKey("IP地址和网关必须在同一网段");
  if (lan.known() && VELKIPUtility::checkSameSegment(ip, lan.lanIp, VELKIPUtility::getIpV4Value(lan.lanMask)))
    return byKey("设置的IP地址与路由器网关IP在同一网段，设置后会无法上网，请重设静态IP地址");
  for (std::size_t i = 0; i < dns.size(); ++i) {
    const std::string& entry = dns[i];
    if (i == 1 && (entry.empty() || entry == "0.0.0.0")) continue;
    const std::string reason = VELKCommonUtility::checkIPValid(entry);
    if (!reason.empty()) {
      const char* label = i == 0 ? "first DNS" : i == 1 ? "backup DNS" : "DNS";
      return byKey(label) + ":" + reason;
    }
    // At index 1 the preferred server exists and has passed its own tests, so dns[0] can be read.
    if (i == 1 && sameText(entry, dns[0])) return byKey("首选DNS和备用DNS不能相同");
    // The specific message of checkStatic() is replaced by a general one; what counts here is
    // whether there was a message.
    if (!checkStatic(entry, i == 0 ? kWanFirstDns : kWanBackupDns, lan).empty()) return byKey("DNS格式不正确");
  }
  return "";
}

std::string checkMaskIP(const std::string& mask) {
  if (mask.empty()) return "子网掩码不能为空";
  if (mask == "255.255.255.255") return "";
  return "子网掩码不符合规范";
}

std::vector<std::string> staticDnsList(const std::string& firstDns, const std::string& backupDns) {
  // Matches the backup values that checkStaticSetting() passes over, so an unused backup server
  // does not reach the list.
  if (backupDns.empty() || backupDns == "0.0.0.0") return {firstDns};
  return {firstDns, backupDns};
}

std::string checkPPPoEInput(const std::string& account, const std::string& password) {
  if (account.empty() || password.empty()) return "请输入宽带帐号和密码";
  // 31 units still pass and 32 fail; the password below has the same limit.
  if (velk::utf16::length(account) > 31) return "您输入的宽带名称长度超过了最大限制31";
  if (VELKCommonUtility::hasSpecChar(account)) return "您输入的宽带帐号不可以包含特殊字符'\"\\<>及空格";
  if (velk::utf16::length(password) > 31) return "您输入的宽带密码长度超过了最大限制31";
  // Tested ahead of the next rule so that an emoji gets its own message; special and Chinese
  // characters share one.
  if (VELKCommonUtility::hasEmojiChar(password)) return "您输入的宽带密码不可以包含emoji表情字符";
  if (VELKCommonUtility::hasSpecChar(password) || VELKCommonUtility::hasChineseChar(password))
    return "您输入的宽带密码不可以包含特殊字符'\"\\<>及空格和中文";
  return "";
}

}  // namespace velk::network
