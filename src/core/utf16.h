// Texts are kept as UTF-8, but the application counts and walks them the way
// the phone's string class does: in UTF-16 code units. These helpers give the
// units of a UTF-8 text, its length in units and its composed character
// sequences (a simplified grapheme walk).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk::utf16 {

// The UTF-16 units of a UTF-8 text. A byte that does not start a valid UTF-8
// sequence becomes U+FFFD, as a lenient decoder would read it.
std::u16string fromUtf8(std::string_view utf8);

// UTF-8 of UTF-16 units; a lone surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view units);

// The length of a UTF-8 text in UTF-16 units.
std::size_t length(std::string_view utf8);

// Code points of a UTF-8 text (invalid bytes read as U+FFFD).
std::u32string codePoints(std::string_view utf8);

inline bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
inline bool isSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }
inline char32_t combine(char16_t high, char16_t low) {
  return 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
}

// Composed character sequences as (offset, count) ranges of units: a surrogate
// pair stays together, and combining marks, variation selectors, emoji
// modifiers, the keycap mark U+20E3 and characters joined by U+200D attach to
// the character before them.
std::vector<std::pair<std::size_t, std::size_t>> composedSequences(std::u16string_view units);

}  // namespace velk::utf16
