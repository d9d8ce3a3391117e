#include "core/utf16.h"

#include "platform/strings.h"

namespace velk::utf16 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at s[i]; advances i past it. Invalid or truncated
// sequences, overlong forms and surrogate code points consume one byte and
// give U+FFFD.
char32_t decodeOne(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int extra = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  if (i + extra >= s.size()) {  // truncated
    ++i;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += extra + 1;
  return cp;
}


bool extendsPrevious(char32_t cp) {
  return (cp >= 0x0300 && cp <= 0x036F) ||    // combining diacritical marks
         (cp >= 0x1AB0 && cp <= 0x1AFF) ||    // combining diacritical marks extended
         (cp >= 0x1DC0 && cp <= 0x1DFF) ||    // combining diacritical marks supplement
         (cp >= 0x20D0 && cp <= 0x20FF) ||    // combining marks for symbols, U+20E3 among them
         (cp >= 0xFE00 && cp <= 0xFE0F) ||    // variation selectors
         (cp >= 0xFE20 && cp <= 0xFE2F) ||    // combining half marks
         (cp >= 0x1F3FB && cp <= 0x1F3FF) ||  // emoji skin-tone modifiers
         (cp >= 0xE0020 && cp <= 0xE007F) ||  // tag characters
         (cp >= 0xE0100 && cp <= 0xE01EF) ||  // variation selectors supplement
         cp == 0x200D;                        // zero-width joiner
}

// The code point at units[i] and the number of units it takes.
std::pair<char32_t, std::size_t> at(std::u16string_view units, std::size_t i) {
  const char16_t u = units[i];
  if (isHighSurrogate(u) && i + 1 < units.size() && isLowSurrogate(units[i + 1]))
    return {combine(u, units[i + 1]), 2};
  return {u, 1};
}

}  // namespace

std::u32string codePoints(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) out += decodeOne(utf8, i);
  return out;
}

std::u16string fromUtf8(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t cp = decodeOne(utf8, i);
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string toUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size();) {
    auto [cp, n] = at(units, i);
    if (n == 1 && isSurrogate(static_cast<char16_t>(cp))) cp = kReplacement;
    appendUtf8(out, cp);
    i += n;
  }
  return out;
}

std::size_t length(std::string_view utf8) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < utf8.size();) n += decodeOne(utf8, i) >= 0x10000 ? 2 : 1;
  return n;
}

std::vector<std::pair<std::size_t, std::size_t>> composedSequences(std::u16string_view units) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t i = 0;
  while (i < units.size()) {
    const std::size_t start = i;
    i += at(units, i).second;
    bool joined = false;
    while (i < units.size()) {
      auto [next, m] = at(units, i);
      if (joined) {
        // The character after a zero-width joiner belongs to the sequence.
        joined = false;
        i += m;
        continue;
      }
      if (!extendsPrevious(next)) break;
      joined = next == 0x200D;
      i += m;
    }
    out.emplace_back(start, i - start);
  }
  return out;
}

}  // namespace velk::utf16
