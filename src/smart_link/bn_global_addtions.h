// Byte helpers of the smart-device link kit: the TEA block cipher and its
// buffer mode for the provisioning stream, CRC-32, the 2-bit checksum of the
// broadcast lengths, and the bit-text and integer conversions the stream's
// header is built with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A 128-bit TEA key: four 32-bit words.
using BNTeaKey = std::array<std::uint32_t, 4>;

class BNGlobalAddtions {
 public:
  // One 8-byte block under TEA (32 cycles, big-endian words). `block` must
  // hold 8 bytes; a shorter one is taken as extended with zero bytes.
  static std::string teaEncryptData(std::string_view block, const BNTeaKey& key);
  static std::string teaDecryptData(std::string_view block, const BNTeaKey& key);
  // A buffer of any length: empty gives empty; up to 8 bytes are extended with
  // zeros to one block; above 8 the complete blocks are enciphered in order and
  // a short tail is enciphered together with the last ciphertext bytes before
  // it, so that the result is exactly as long as the buffer.
  static std::string gustbindTEAEncryptData(std::string_view data, const BNTeaKey& key);
  // CRC-32 as zlib computes it, started from 0.
  static std::uint32_t CRC32WithData(std::string_view data);
  // 4 bytes, most significant first, and back (a shorter text counts as zero-extended on the left).
  static std::string int32ToBytes(std::uint32_t value);
  static std::uint32_t bytesToInt32(std::string_view bytes);
  // The exclusive or of the four 2-bit groups of a byte (0 to 3).
  static std::uint8_t checksumWithValue(std::uint8_t value);
  // `length` characters of "0" and "1", most significant bit first (the low
  // `length` bits of the value).
  static std::string binaryStringWithValue(std::uint64_t value, int length);
  // Character i of the text (at most the first 32) sets bit i: the first
  // character is the least significant bit.
  static std::uint32_t valueWithBinaryString(std::string_view bits);
  // A copy of the data extended with zero bytes to `length`; longer data unchanged.
  static std::string appendSpaceBytes(std::string_view data, std::size_t length);
  // 32 hexadecimal digits as a key (words most significant first), or nothing.
  static std::optional<BNTeaKey> teaKeyWithHex(std::string_view hex);
  // The first 16 bytes of a text of at least 16 characters (the first 16
  // characters in UTF-8) as a key, or nothing for a shorter text.
  static std::optional<BNTeaKey> teaKeyWithText(std::string_view text);
};
