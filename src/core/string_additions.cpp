/*
 * Converts text to and from percent escapes and Base64, makes MD5 digests and reads leading
 * integers. The functions keep no state and work byte by byte; digests and Base64 come from
 * velk::crypto, and URLDecode relies on velk::utf16 to check its result. Bad input shows only in
 * the return value: empty text from URLDecode, nullopt from the Base64 decoders, 0 or a clamped
 * number from intValue.
 */
#include "core/string_additions.h"

#include <climits>

#include "core/utf16.h"
#include "platform/crypto.h"

namespace NSString_Addition {

namespace {

bool staysUnescaped(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

using velk::crypto::hexDigit;

}  // namespace

std::string URLEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    // A plain char may be negative above 0x7F, and the shift below would then index outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (staysUnescaped(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string URLDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      // A "+" also passes through here unchanged; it is not read as a space.
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return {};  // truncated escape
    const int hi = hexDigit(text[i + 1]);
    const int lo = hexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return {};
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  // The decoded bytes must be UTF-8 text: a round trip through UTF-16 keeps valid text unchanged.
  if (velk::utf16::toUtf8(velk::utf16::fromUtf8(out)) != out) return {};
  return out;
}

std::string KZMd5String(std::string_view text) { return velk::crypto::toHex(velk::crypto::md5(text), false); }

std::string KZBase64Encoding(std::string_view text) {
  if (text.empty()) return {};
  return velk::crypto::base64Encode(text);
}

std::optional<std::string> KZBase64DecodeToData(std::string_view text) { return velk::crypto::base64Decode(text); }

std::optional<std::string> KZBase64Decoding(std::string_view text) {
  auto bytes = velk::crypto::base64Decode(text);
  if (!bytes) return std::nullopt;
  std::string out;
  out.reserve(bytes->size());
  for (char ch : *bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // Bytes from 0x80 up become two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace NSString_Addition

namespace NSString_MD5 {

std::string md5String(std::string_view text) { return velk::crypto::toHex(velk::crypto::md5(text), true); }

}  // namespace NSString_MD5

namespace velk {

int intValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Stopping here keeps long digit runs from overflowing value. The limit is one above INT_MAX
    // so that "-2147483648" is still read exactly, while "2147483648" is clamped below.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace velk
