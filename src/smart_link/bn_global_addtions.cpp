/*
 * Provides the TEA block cipher with its key parsing, a CRC-32 and small byte and bit conversions,
 * all as functions without shared state. Blocks, text keys and int32ToBytes use big-endian words,
 * so results do not depend on the host's byte order. gustbindTEAEncryptData runs the single-block
 * encryption over data of any length, with a key that teaKeyWithHex or teaKeyWithText can supply.
 */
#include "smart_link/bn_global_addtions.h"

#include <zlib.h>

#include "core/utf16.h"

namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;
constexpr int kCycles = 32;

std::uint32_t word(std::string_view b, std::size_t at) {
  auto byte = [&](std::size_t i) -> std::uint32_t {
    // Bytes past the end read as zero, so a short block acts as if zero-padded: "ab" gives
    // 0x61620000.
    return i < b.size() ? static_cast<unsigned char>(b[i]) : 0u;
  };
  return (byte(at) << 24) | (byte(at + 1) << 16) | (byte(at + 2) << 8) | byte(at + 3);
}

void putWord(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

}  // namespace

std::string BNGlobalAddtions::teaEncryptData(std::string_view block, const BNTeaKey& k) {
  std::uint32_t y = word(block, 0), z = word(block, 4), sum = 0;
  for (int i = 0; i < kCycles; ++i) {
    // The unsigned sums are meant to wrap modulo 2^32; decryption relies on the same wrapping.
    sum += kDelta;
    y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
    z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
  }
  std::string out;
  putWord(out, y);
  putWord(out, z);
  return out;
}

std::string BNGlobalAddtions::teaDecryptData(std::string_view block, const BNTeaKey& k) {
  std::uint32_t y = word(block, 0), z = word(block, 4);
  // Starts from the sum that encryption ends with, 0xC6EF3720 after wrapping, and undoes each
  // cycle backwards: z first, then y, then the sum.
  std::uint32_t sum = kDelta * static_cast<std::uint32_t>(kCycles);
  for (int i = 0; i < kCycles; ++i) {
    z -= ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
    y -= ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
    sum -= kDelta;
  }
  std::string out;
  putWord(out, y);
  putWord(out, z);
  return out;
}

std::string BNGlobalAddtions::gustbindTEAEncryptData(std::string_view data, const BNTeaKey& key) {
  const std::size_t length = data.size();
  if (length == 0) return {};
  // Short data is filled with zero bytes, so 5 bytes become 8 and the original length is not
  // recorded.
  if (length <= 8) return teaEncryptData(appendSpaceBytes(data, 8), key);
  const std::size_t whole = length / 8;
  const std::size_t rest = length % 8;
  std::string out;
  out.reserve(length + 8);
  for (std::size_t i = 0; i < whole; ++i) out += teaEncryptData(data.substr(i * 8, 8), key);
  if (rest == 0) return out;
  // The tail rides on the last 8 - rest ciphertext bytes before it.
  const std::size_t keep = whole * 8 - (8 - rest);
  std::string tail = out.substr(keep);
  tail.append(data.data() + whole * 8, rest);
  // The output is as long as the input. For 13 bytes, whole is 1, rest 5 and keep 5: three
  // ciphertext bytes and the five left over form the last block. Decryption must therefore undo
  // the last 8 bytes first to recover those three.
  return out.substr(0, keep) + teaEncryptData(tail, key);
}

std::uint32_t BNGlobalAddtions::CRC32WithData(std::string_view data) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  // zlib takes at most a uInt at a time.
  while (!data.empty()) {
    const std::size_t n = std::min<std::size_t>(data.size(), 1u << 30);
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(n));
    data.remove_prefix(n);
  }
  return static_cast<std::uint32_t>(crc);
}

std::string BNGlobalAddtions::int32ToBytes(std::uint32_t value) {
  std::string out;
  putWord(out, value);
  return out;
}

std::uint32_t BNGlobalAddtions::bytesToInt32(std::string_view bytes) {
  std::uint32_t v = 0;
  // Fewer than four bytes are not padded on the right, unlike in word: 01 02 gives 0x0102.
  for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return v;
}

std::uint8_t BNGlobalAddtions::checksumWithValue(std::uint8_t value) {
  // XORs the four bit pairs into a value from 0 to 3: 0x07 is 00 00 01 11, so 1 ^ 3 gives 2.
  return static_cast<std::uint8_t>((value & 3) ^ ((value >> 2) & 3) ^ ((value >> 4) & 3) ^ ((value >> 6) & 3));
}

std::string BNGlobalAddtions::binaryStringWithValue(std::uint64_t value, int length) {
  std::string out;
  // Highest bit first: value 5 with length 4 gives "0101". The bit < 64 test avoids an undefined
  // shift and writes '0' for those places.
  for (int bit = length - 1; bit >= 0; --bit) out.push_back(bit < 64 && ((value >> bit) & 1u) ? '1' : '0');
  return out;
}

std::uint32_t BNGlobalAddtions::valueWithBinaryString(std::string_view bits) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < bits.size() && i < 32; ++i) {
    // The first character is the lowest bit, the reverse of binaryStringWithValue: "0101" reads as
    // 10, not 5.
    if (bits[i] == '1') v |= 1u << i;
  }
  return v;
}

std::string BNGlobalAddtions::appendSpaceBytes(std::string_view data, std::size_t length) {
  std::string out(data);
  if (out.size() < length) out.append(length - out.size(), '\0');
  return out;
}

std::optional<BNTeaKey> BNGlobalAddtions::teaKeyWithHex(std::string_view hex) {
  if (hex.size() != 32) return std::nullopt;
  BNTeaKey key{};
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = hex[i];
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    // Eight digits fill each word, most significant first; the length check keeps i / 8 within the
    // four words.
    key[i / 8] = (key[i / 8] << 4) | static_cast<std::uint32_t>(d);
  }
  return key;
}

std::optional<BNTeaKey> BNGlobalAddtions::teaKeyWithText(std::string_view text) {
  const std::u16string units = velk::utf16::fromUtf8(text);
  if (units.size() < 16) return std::nullopt;
  // The first 16 characters (a surrogate pair cut in two stays whole bytes of
  // its replacement, as the phone's encoder writes it).
  const std::string first = velk::utf16::toUtf8(units.substr(0, 16));
  BNTeaKey key{};
  // Sixteen units encode to at least 16 bytes, so all four words are filled; bytes after the
  // sixteenth are ignored.
  for (int i = 0; i < 4; ++i) key[i] = word(first, static_cast<std::size_t>(i) * 4);
  return key;
}
