/*
 * Turns text into the forms the account protocol and its screens need: percent-escaped,
 * DES-encrypted as Base64, randomly generated, or read as a colour. The functions keep no state
 * between calls. Encryption and decryption derive their eight key bytes through the same helper,
 * so they agree on any key length. Both random generators share one drawing loop, and hex colour
 * text is reduced to a number before the common colour conversion.
 */
#include "account_sdk/dru_string_additions.h"

#include <cctype>

#include "platform/crypto.h"

namespace NSString_URL {

std::optional<std::string> urlEncoded(std::string_view text) {
  if (text.empty()) return std::nullopt;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Three bytes per input byte is the worst case, when each one becomes "%XX".
  out.reserve(text.size() * 3);
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0 && c < 0x80) {
      out.push_back(ch);
    } else if (c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // The high half of the byte comes first: 0x2F ("/") gives "2" and then "F".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

// "abc" becomes those three bytes and five zero bytes; "abcdefghij" keeps just "abcdefgh".
std::string desKeyBytes(std::string_view key) {
  std::string k(key.substr(0, 8));
  k.resize(8, '\0');
  return k;
}

std::optional<std::string> ucdesFormat(std::string_view text, std::string_view key) {
  const std::string k = desKeyBytes(key);
  auto sealed = velk::crypto::desEncrypt(k, text, velk::crypto::CipherMode::CBC, k, true);
  if (!sealed) return std::nullopt;
  return velk::crypto::base64Encode(*sealed);
}

std::optional<std::string> undesFormat(std::string_view text, std::string_view key) {
  auto raw = velk::crypto::base64Decode(text);
  // DES works in blocks of 8 bytes, and the padding gives even an empty text one full block, so a
  // valid input is a non-zero multiple of 8.
  if (!raw || raw->empty() || raw->size() % 8 != 0) return std::nullopt;
  const std::string k = desKeyBytes(key);
  return velk::crypto::desDecrypt(k, *raw, velk::crypto::CipherMode::CBC, k, true);
}

}  // namespace NSString_URL

namespace NSString_random {
namespace {

// `count` uniform draws below `range` (at most 256) from secure random bytes:
// bytes at or above the largest multiple of `range` are thrown away.
std::string draw(std::size_t count, unsigned range, const auto& pick) {
  // For 62 characters the limit is 256 - 8 = 248, for 60 it is 240. Without it the first 8 of the
  // 62 would each match five byte values and the rest four.
  const unsigned limit = 256 - (256 % range);
  std::string out;
  out.reserve(count);
  while (out.size() < count) {
    // The 16 extra bytes make up for those thrown away, so one round is usually enough; if not,
    // the loop asks again for what is still missing.
    std::string bytes = velk::crypto::randomBytes(count - out.size() + 16);
    if (bytes.empty()) return {};
    for (char b : bytes) {
      auto v = static_cast<unsigned char>(b);
      if (v >= limit) continue;
      out.push_back(pick(v % range));
      if (out.size() == count) break;
    }
  }
  return out;
}

}  // namespace

std::string generateSimple(std::size_t count) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  return draw(count, 62, [](unsigned i) { return kLetters[i]; });
}

std::string generateFromAscii(std::size_t count) {
  return draw(count, 60, [](unsigned i) { return static_cast<char>(33 + i); });
}

}  // namespace NSString_random

namespace UIColor_DRU {

velk::ui::Color colorWithHexString(std::string_view text, double alpha) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == '#') ++i;
  // A "0x" prefix has to be skipped as a pair, otherwise reading would stop at the "x" and give 0.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
  unsigned value = 0;
  for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
    char c = text[i];
    unsigned digit = std::isdigit(static_cast<unsigned char>(c)) != 0
                         ? static_cast<unsigned>(c - '0')
                         : static_cast<unsigned>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    // Each digit shifts the earlier ones up by four bits, so "FF8800" ends as 0xFF8800: red 255,
    // green 136, blue 0. With more than eight digits the leading ones fall out.
    value = ((value << 4) | digit) & 0xFFFFFFFFu;
  }
  return colorWithHexValue(value, alpha);
}

velk::ui::Color colorWithHexValue(unsigned value, double alpha) {
  return velk::ui::Color::rgb(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                              static_cast<int>(value & 0xFF), alpha);
}

}  // namespace UIColor_DRU
