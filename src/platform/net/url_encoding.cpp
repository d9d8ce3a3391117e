/*
 * Flattens a JSON object into key and value pairs, escapes them into form text, decodes such
 * escapes again, and splices a query into an address. formEncode builds on formPairs, which walks
 * the body depth first through flatten and turns each leaf that is not null into text with
 * scalarText. Escaping comes after flattening, so the brackets of nested keys are escaped too. No
 * function keeps state between calls.
 */
#include "platform/net/url_encoding.h"

#include <cstdint>
#include <vector>

#include "platform/crypto.h"

namespace velk::net {

namespace {

// Plain range tests, so the locale has no say. "~" is outside the set and goes out as %7E.
bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

using crypto::hexDigit;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    unsigned cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Tested before the continuation bytes are read, so a sequence cut off by the end of the text
    // is refused, not read past.
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Indexed by sequence length: the smallest code point that needs that many bytes. C0 80
    // decodes to 0, below 0x80, and is refused as overlong.
    static constexpr unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string scalarText(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::string:
      return v.get_ref<const std::string&>();
    case nlohmann::json::value_t::boolean:
      return v.get<bool>() ? "1" : "0";
    case nlohmann::json::value_t::number_integer:
      return std::to_string(v.get<std::int64_t>());
    // Read apart from signed integers, so values above the int64 range keep their digits.
    case nlohmann::json::value_t::number_unsigned:
      return std::to_string(v.get<std::uint64_t>());
    default:
      // Floating-point numbers (shortest text that reads back the same) and
      // anything odd, such as binary values.
      return v.dump();
  }
}

// Depth first, with the key growing on the way down: {"a":{"b":[1,null]}} gives a[b][] with "1",
// then a[b][] without a value.
void flatten(const std::string& key, const nlohmann::json& v,
             std::vector<std::pair<std::string, std::optional<std::string>>>& out) {
  if (v.is_object()) {
    // nlohmann's object keeps its keys in std::string order: byte order.
    for (const auto& [sub, child] : v.items()) flatten(key + "[" + sub + "]", child, out);
  } else if (v.is_array()) {
    for (const auto& child : v) flatten(key + "[]", child, out);
  } else if (v.is_null()) {
    out.emplace_back(key, std::nullopt);
  } else {
    out.emplace_back(key, scalarText(v));
  }
}

}  // namespace

std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Unsigned before the shift below: a negative char would index outside kHex.
    auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Two more characters must follow: for "%4", i + 2 is 2 and equals the size, so it is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hexDigit(text[i + 1]);
    int lo = hexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>((hi << 4) | lo));
    // Together with the loop's ++i this passes the whole escape, so its result is not decoded
    // again: %2541 gives %41.
    i += 2;
  }
  // Checked once all bytes are out, because one character may span several escapes, as in %C3%A9.
  if (!isValidUtf8(out)) return std::nullopt;
  return out;
}

std::vector<std::pair<std::string, std::optional<std::string>>> formPairs(const nlohmann::json& body) {
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  if (!body.is_object()) return out;
  for (const auto& [key, value] : body.items()) flatten(key, value, out);
  return out;
}

std::string formEncode(const nlohmann::json& body) {
  std::string out;
  for (const auto& [key, value] : formPairs(body)) {
    if (!out.empty()) out.push_back('&');
    out += percentEncode(key);
    if (value) {
      out.push_back('=');
      out += percentEncode(*value);
    }
  }
  return out;
}

std::string appendQuery(std::string_view url, std::string_view query) {
  if (query.empty()) return std::string(url);
  size_t hash = url.find('#');
  // Without a fragment hash is npos and this is the whole address. A "?" after the "#" does not
  // count as a query: "/a#b?c" with "x=1" gives "/a?x=1#b?c".
  std::string_view base = url.substr(0, hash);
  std::string out(base);
  out.push_back(base.find('?') == std::string_view::npos ? '?' : '&');
  out += query;
  if (hash != std::string_view::npos) out += url.substr(hash);
  return out;
}

}  // namespace velk::net
