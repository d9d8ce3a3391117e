// IPv4 values, segments, masks and gateway checks of the WAN forms. IPv4
// values are 32-bit unsigned, the first dotted part most significant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class VELKIPUtility {
 public:
  // Up to the first four dot-separated parts, each read as an integer and cut to 8 bits.
  static std::vector<std::uint8_t> getIpV4Bytes(std::string_view address);
  // The 32-bit value of the address; 0 when it has fewer than four parts.
  static std::uint32_t getIpV4Value(std::string_view address);
  static bool checkSameSegment(std::string_view ip1, std::string_view ip2, std::uint32_t mask);
  static std::uint32_t getSegmentValue(std::string_view address, std::uint32_t mask);
  // Each number's low 8 bits in decimal, joined with ".".
  static std::string trans2IpV4Str(const std::vector<long long>& numbers);
  // 2 for 192.168.x.x, 1 for 128.0.0.1-191.255.255.254, 0 for 1.0.0.1-126.255.255.254, else 3.
  static int checkIpV4Type(std::string_view address);
  // Binary digits of the number, least significant first ("0" for 0).
  static std::string toDecimal2Binary(std::string_view number);
  // Binary digits, most significant first, padded on the left with "0" to the width (never cut).
  static std::string toDecimal2Binary(std::string_view number, int andAlignCount);
  // 1 plus the number of binary digits equal to `ZeroOrOne` (the width is not used).
  static int toDecimal2Binary(std::string_view number, int andAlignCount, std::string_view ZeroOrOne);
  // A message for a malformed or non-contiguous mask, empty when it is sound.
  static std::string checkMask(std::string_view mask);
  // A message when the address is the broadcast address for the mask; kind 1
  // IP address, 2 mask, 3 gateway names it in the message.
  static std::string checkGw(std::string_view address, std::string_view andMask, int selfName);
};
