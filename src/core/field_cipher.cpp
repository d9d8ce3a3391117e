/*
 * Encrypts and decrypts the text values shared with the router and builds the keys and vector this
 * needs. Both directions turn the hexadecimal key into raw bytes through cipherKey and take their
 * vector from initialisationVector, which reads the configuration anew on each call, so the seed
 * and steps must be the same when a value is written and when it is read. Failures come back as an
 * empty optional. secureStoreKey uses the same byte builder, but with the fixed program steps.
 */
#include "core/field_cipher.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <set>

#include "core/app_config.h"
#include "platform/crypto.h"

namespace {

// The program's own byte steps of the run-time builder. The vector's steps
// are configurable (they must match the router's) and default to these; the
// secure store's keys always use these, so that pointing the application at
// another router never makes the saved secrets unreadable.
constexpr VELKFieldCipher::BuilderSteps kProgramSteps{0x35, 0xA7, 0x1C};

constexpr std::size_t kIvLength = 16;
constexpr std::size_t kBlock = 16;
constexpr std::size_t kDesKeyLength = 8;

using velk::crypto::hexDigit;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view s) {
  // i stands on the first byte of a character at the top of each round, and an empty text passes.
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      // 0xC0 and 0xC1 are left out of this range because they could only start overlong forms of
      // ASCII.
      extra = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      cp = b & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, so a lead byte at the very end of the text is
    // refused here, before the loop could read past it.
    if (i + extra >= s.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      // Six bits come in per byte: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
      cp = (cp << 6) | (c & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, ED A0 80 to 0xD800 and
    // F4 90 80 80 to 0x110000.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string VELKFieldCipher::hexadecimalString(std::string_view data) { return velk::crypto::toHex(data); }

std::string VELKFieldCipher::dataFromHexString(std::string_view hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  // -1 means that no high half is waiting. Skipped characters leave it as it is, so "0:a" still
  // pairs up to 0x0A.
  int high = -1;
  for (char c : hex) {
    const int d = hexDigit(c);
    if (d < 0) continue;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<char>((high << 4) | d));
      high = -1;
    }
  }
  return out;
}

std::optional<std::string> VELKFieldCipher::getStrringFromHexStr(std::string_view hex) {
  std::string bytes = dataFromHexString(hex);
  if (!isUtf8(bytes)) return std::nullopt;
  return bytes;
}

namespace {

// One configured step: a byte given as decimal ("167") or hexadecimal ("0xA7").
// Anything else keeps the program's value, with a warning (once per value).
std::uint8_t configuredStep(const char* key, std::uint8_t programValue) {
  const std::string text = velk::config::value(key);
  // A view into text, which must therefore outlive the parsing below.
  std::string_view digits = text;
  int base = 10;
  // A bare "0x" is not long enough for this branch; read as decimal it stops at the "x" and is
  // rejected below.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
    base = 16;
  }
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // The number must use up the whole text: "12a" stops early, "256" is out of range, and a value
  // too large for unsigned sets ec.
  if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size() && value <= 255)
    return static_cast<std::uint8_t>(value);
  // Shared by all threads and all three steps, hence the lock. The set holds key and value
  // together, so a different bad value warns again.
  static std::mutex mu;
  static std::set<std::string> warned;
  std::lock_guard lock(mu);
  if (warned.insert(std::string(key) + "=" + text).second)
    std::cerr << "warning: configuration value " << key << " must be a byte (0-255); using "
              << static_cast<unsigned>(programValue) << "\n";
  return programValue;
}

}  // namespace

VELKFieldCipher::BuilderSteps VELKFieldCipher::configuredSteps() {
  return {configuredStep(velk::config::kFieldCipherAdd1, kProgramSteps.add1),
          configuredStep(velk::config::kFieldCipherMix, kProgramSteps.mix),
          configuredStep(velk::config::kFieldCipherAdd2, kProgramSteps.add2)};
}

std::string VELKFieldCipher::getVELKValue(std::string_view seed) { return getVELKValue(seed, configuredSteps()); }

std::string VELKFieldCipher::getVELKValue(std::string_view seed, BuilderSteps steps) {
  std::string out(seed);
  for (char& c : out) {
    auto b = static_cast<std::uint8_t>(c);
    // Each sum wraps at 256. With the program's steps 0xF0 becomes 0x25, then 0x82 after the
    // exclusive or, then 0x9E.
    b = static_cast<std::uint8_t>(b + steps.add1);
    b = static_cast<std::uint8_t>(b ^ steps.mix);
    b = static_cast<std::uint8_t>(b + steps.add2);
    c = static_cast<char>(b);
  }
  return out;
}

std::optional<std::string> VELKFieldCipher::cipherKey(std::string_view hexKey) {
  std::string key = dataFromHexString(hexKey);
  // No key, or one of zero bytes only, would encrypt under the all-zero key.
  if (std::all_of(key.begin(), key.end(), [](char c) { return c == '\0'; })) return std::nullopt;
  // AES takes no other key sizes: 6 bytes are filled up to 16, 20 to 24, and 40 are cut to 32.
  const std::size_t size = key.size() <= 16 ? 16 : key.size() <= 24 ? 24 : 32;
  key.resize(size, '\0');
  return key;
}

std::string VELKFieldCipher::initialisationVector() {
  std::string iv = getVELKValue(velk::config::value(velk::config::kFieldCipherIvSeed), configuredSteps());
  // Fitted to one block after the builder has run, so the added zero bytes are not transformed
  // themselves.
  iv.resize(kIvLength, '\0');
  return iv;
}

std::optional<std::string> VELKFieldCipher::encryptString(std::string_view text, std::string_view hexKey) {
  auto key = cipherKey(hexKey);
  if (!key) return std::nullopt;
  // The vector is not part of the result; the reader has to build the same one from its own seed
  // and steps.
  auto out = velk::crypto::aesEncrypt(*key, text, velk::crypto::CipherMode::CBC, initialisationVector());
  if (!out) return std::nullopt;
  return hexadecimalString(*out);
}

std::optional<std::string> VELKFieldCipher::decryptString(std::string_view hexCipher, std::string_view hexKey) {
  // Has to come before cipherKey, which would answer an empty key with nothing and not with the
  // empty text.
  if (hexCipher.empty() || hexKey.empty()) return std::string();
  auto key = cipherKey(hexKey);
  if (!key) return std::nullopt;
  const std::string data = dataFromHexString(hexCipher);
  // Padding adds at least one byte, so even an empty text was encrypted to one whole block.
  if (data.size() < kBlock || data.size() % kBlock != 0) return std::nullopt;
  auto plain = velk::crypto::aesDecrypt(*key, data, velk::crypto::CipherMode::CBC, initialisationVector());
  // A wrong key can by chance leave valid padding; the text check catches most of what gets
  // through that way.
  if (!plain || !isUtf8(*plain)) return std::nullopt;
  return plain;
}

std::optional<VELKFieldCipher::IndexedText> VELKFieldCipher::splitIndexedValue(std::string_view value) {
  if (value.size() < kKeyIndexLength) return std::nullopt;
  return IndexedText{std::string(value.substr(0, kKeyIndexLength)), std::string(value.substr(kKeyIndexLength))};
}

std::optional<VELKFieldCipher::IndexedText> VELKFieldCipher::splitRandKey(std::string_view randKey) {
  auto parts = splitIndexedValue(randKey);
  // Exactly 32 characters split well but leave an empty key, which cipherKey refuses. The bytes it
  // makes are dropped: rest stays hexadecimal, the form encryptString expects.
  if (!parts || !cipherKey(parts->rest)) return std::nullopt;
  return parts;
}

std::optional<std::string> VELKFieldCipher::secureStoreKey(std::string_view seedConfigKey) {
  const std::string seed = velk::config::value(seedConfigKey);
  if (seed.size() != kDesKeyLength) {
    // The seed itself is not printed: it is what the key is made from.
    std::cerr << "warning: configuration value " << seedConfigKey << " must be " << kDesKeyLength
              << " bytes long; the secure item it protects is not read or written\n";
    return std::nullopt;
  }
  // The builder keeps the length, so an 8-byte seed gives the 8 bytes DES needs without filling or
  // cutting.
  return getVELKValue(seed, kProgramSteps);
}
