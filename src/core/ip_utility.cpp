/*
 * Turns dotted IPv4 text into 32-bit values for range and segment tests, and into binary digit
 * strings for judging masks. The text is split in one shared place, and each caller decides what
 * too few parts mean. Only checkMask runs a format check on its text first; the others take what
 * they are given. No state is kept, so calls need no order.
 */
#include "core/ip_utility.h"

#include <algorithm>
#include <cstdio>

#include "core/common_utility.h"
#include "core/string_additions.h"
#include "platform/strings.h"

namespace {

// The dot-separated parts of a text; the empty text is one empty part.
std::vector<std::string_view> dottedParts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    // The parts are views into the caller's text, valid only while it lives; "1..2" gives three,
    // the middle one empty.
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

std::string lsbFirstBinary(std::string_view number) {
  // The unsigned type makes the shift bring in zeros, so the loop below ends for a negative number
  // too; 6 gives "011".
  auto value = static_cast<std::uint32_t>(velk::intValue(number));
  if (value == 0) return "0";
  std::string digits;
  for (; value != 0; value >>= 1) digits += (value & 1) ? '1' : '0';
  return digits;
}

}  // namespace

std::vector<std::uint8_t> VELKIPUtility::getIpV4Bytes(std::string_view address) {
  std::vector<std::uint8_t> bytes;
  for (auto part : dottedParts(address)) {
    if (bytes.size() == 4) break;
    bytes.push_back(static_cast<std::uint8_t>(velk::intValue(part) & 0xFF));
  }
  return bytes;
}

std::uint32_t VELKIPUtility::getIpV4Value(std::string_view address) {
  const auto bytes = getIpV4Bytes(address);
  if (bytes.size() < 4) return 0;
  // Each byte is widened to unsigned first, because in a promoted signed int a first part of 128
  // or more would reach the sign bit.
  return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
         std::uint32_t(bytes[3]);
}

bool VELKIPUtility::checkSameSegment(std::string_view ip1, std::string_view ip2, std::uint32_t mask) {
  return ((getIpV4Value(ip1) ^ getIpV4Value(ip2)) & mask) == 0;
}

std::uint32_t VELKIPUtility::getSegmentValue(std::string_view address, std::uint32_t mask) {
  return getIpV4Value(address) & mask;
}

std::string VELKIPUtility::trans2IpV4Str(const std::vector<long long>& numbers) {
  std::string out;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i) out += '.';
    out += std::to_string(static_cast<unsigned long long>(numbers[i]) & 0xFF);
  }
  return out;
}

int VELKIPUtility::checkIpV4Type(std::string_view address) {
  // An address with fewer than four parts has the value 0 and so ends up as 3, as does 127.0.0.1.
  const std::uint32_t v = getIpV4Value(address);
  if (v >= 0xC0A80000u && v <= 0xC0A8FFFFu) return 2;  // 192.168.0.0 - 192.168.255.255
  if (v >= 0x80000001u && v <= 0xBFFFFFFEu) return 1;  // 128.0.0.1 - 191.255.255.254
  if (v >= 0x01000001u && v <= 0x7EFFFFFEu) return 0;  // 1.0.0.1 - 126.255.255.254
  return 3;
}

std::string VELKIPUtility::toDecimal2Binary(std::string_view number) { return lsbFirstBinary(number); }

std::string VELKIPUtility::toDecimal2Binary(std::string_view number, int andAlignCount) {
  std::string digits = lsbFirstBinary(number);
  std::reverse(digits.begin(), digits.end());
  if (andAlignCount > 0 && digits.size() < static_cast<std::size_t>(andAlignCount))
    digits.insert(0, static_cast<std::size_t>(andAlignCount) - digits.size(), '0');
  return digits;
}

int VELKIPUtility::toDecimal2Binary(std::string_view number, int andAlignCount, std::string_view ZeroOrOne) {
  // Counting from 1 gives 7 for 252 and 9 for 255 when ones are counted; checkGw's limit of 8
  // relies on this offset.
  int count = 1;
  for (char digit : lsbFirstBinary(number))
    if (ZeroOrOne == std::string_view(&digit, 1)) ++count;
  return count;
}

std::string VELKIPUtility::checkMask(std::string_view mask) {
  char buf[128];
  if (std::string message = VELKCommonUtility::checkIPValid(mask); !message.empty())
    return velk::localizedString("mask address", "Security") + ":" + message;
  const auto parts = dottedParts(mask);
  if (parts.size() < 4) {
    std::snprintf(buf, sizeof buf, "子网掩码输入错误在第 %lu 段", static_cast<unsigned long>(parts.size() + 1));
    return buf;
  }
  // Each part on its own must be ones followed by zeros.
  for (int i = 0; i < 4; ++i) {
    // The padding to eight digits matters: 127 becomes "01111111" and is refused, while its bare
    // seven ones would pass. 252, "11111100", passes.
    if (toDecimal2Binary(parts[i], 8).find("01") != std::string::npos) {
      std::snprintf(buf, sizeof buf, "子网掩码输入错误在第 %d 段", i + 1);
      return buf;
    }
  }
  return {};
}

std::string VELKIPUtility::checkGw(std::string_view address, std::string_view andMask, int selfName) {
  const char* label = selfName == 1 ? "IP地址:" : selfName == 2 ? "子网掩码:" : selfName == 3 ? "网关地址:" : "";
  // The host part starts in the first mask part with at most six one-bits.
  const auto maskParts = dottedParts(andMask);
  std::size_t p = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(4, maskParts.size()); ++i) {
    if (toDecimal2Binary(maskParts[i], 8, "1") < 8) {
      p = i;
      break;
    }
  }
  // A part the address does not have counts as 0, which is never a broadcast part.
  const auto addressParts = dottedParts(address);
  if (p < addressParts.size() && velk::intValue(addressParts[p]) == 255) return std::string(label) + "不能为广播地址";
  return {};
}
