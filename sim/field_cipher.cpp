/*
 * Turns text into hex AES-CBC ciphertext and back. Both directions size the key with sizedKey and
 * derive the IV from the configured seed through buildValue, so both need the same key and
 * configuration to recover the text.
 */
#include "sim/field_cipher.h"

#include "platform/crypto.h"

namespace velk::sim {

namespace {
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

FieldCipher::FieldCipher(FieldCipherConfig config) : config_(std::move(config)) {}

std::string FieldCipher::bytesFromHex(std::string_view hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    int d = hexDigit(c);
    // Skipped characters do not break a pair, and an unpaired last digit is dropped: "4a:4" gives
    // the single byte 0x4a.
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

std::string FieldCipher::buildValue(std::string_view seed) const {
  std::string out(seed);
  for (char& c : out) {
    auto b = static_cast<std::uint8_t>(c);
    // Sums wrap at 256, and the order of the three steps affects the result: with add1 = 2, byte
    // 0xFF becomes 0x01 before the XOR.
    b = static_cast<std::uint8_t>(b + config_.add1);
    b = static_cast<std::uint8_t>(b ^ config_.mix);
    b = static_cast<std::uint8_t>(b + config_.add2);
    c = static_cast<char>(b);
  }
  return out;
}

std::string FieldCipher::sizedKey(std::string_view hexKey) {
  std::string key = bytesFromHex(hexKey);
  // 10 bytes are zero-padded to 16, 20 to 24, and 40 are cut to 32.
  std::size_t size = key.size() <= 16 ? 16 : key.size() <= 24 ? 24 : 32;
  key.resize(size, '\0');
  return key;
}

std::string FieldCipher::iv() const {
  std::string v = buildValue(config_.ivSeed);
  v.resize(16, '\0');
  return v;
}

std::string FieldCipher::encrypt(std::string_view text, std::string_view hexKey) const {
  auto out = crypto::aesEncrypt(sizedKey(hexKey), text, crypto::CipherMode::CBC, iv());
  return out ? crypto::toHex(*out) : std::string();
}

std::optional<std::string> FieldCipher::decrypt(std::string_view hexCipher, std::string_view hexKey) const {
  // An empty field is a valid empty result, while nullopt marks data that is not whole 16-byte
  // blocks.
  if (hexCipher.empty() || hexKey.empty()) return std::string();
  std::string data = bytesFromHex(hexCipher);
  if (data.empty() || data.size() % 16 != 0) return std::nullopt;
  return crypto::aesDecrypt(sizedKey(hexKey), data, crypto::CipherMode::CBC, iv());
}

}  // namespace velk::sim
