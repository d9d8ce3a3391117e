// Text of the view layer: UTF-16 ranges over UTF-8 strings, attributed text,
// and the deterministic text-measuring model.
//
// The model stands in for real glyph metrics so that layouts are the same on
// every machine: printable ASCII characters (and a few signs: dashes, quotes,
// bullets, the ellipsis) have the advance widths of the face the pictures are
// drawn with, a wide character (CJK, full-width forms, emoji) is 1.0 x the
// font size, any other character 0.55 x the font size, and a line is 1.2 x the
// font size high. Text wraps at spaces and between wide characters; a word
// longer than the width breaks between characters. No line begins with
// closing punctuation ("。", "，", "）" ...): it goes down to the next line
// with the character before it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/view/geometry.h"
#include "platform/view/graphics.h"

namespace velk::ui {

namespace utf16 {
std::u16string fromUtf8(std::string_view s);
std::string toUtf8(std::u16string_view s);
std::size_t length(std::string_view utf8);
std::u32string codePoints(std::string_view utf8);
// Replaces a range of UTF-16 units; a range past the end is clipped to the end.
std::string replace(std::string_view utf8, TextRange range, std::string_view replacement);
// The units of the character that ends at `end` (2 for a surrogate pair, else 1; 0 at 0).
std::size_t unitsBefore(std::string_view utf8, std::size_t end);
}  // namespace utf16

// A run of attributes over a range of an attributed text.
struct TextAttributes {
  std::optional<Font> font;
  std::optional<Color> color;
  std::optional<double> lineSpacing;
  std::optional<TextAlignment> alignment;
  bool operator==(const TextAttributes&) const = default;
};

struct AttributedString {
  struct Run {
    TextRange range;
    TextAttributes attributes;
    bool operator==(const Run&) const = default;
  };
  std::string text;
  std::vector<Run> runs;

  AttributedString() = default;
  explicit AttributedString(std::string t, TextAttributes whole = {});
  // Adds attributes over a range; later runs win where they overlap.
  void addAttributes(TextRange range, const TextAttributes& a);
  // The attributes in effect at a UTF-16 offset.
  TextAttributes attributesAt(std::size_t offset) const;
  std::size_t length() const { return utf16::length(text); }
  bool operator==(const AttributedString&) const = default;
};

namespace text {

bool isWide(char32_t c);
// Width of one character in the model.
double charWidth(char32_t c, const Font& font);
double width(std::string_view s, const Font& font);

struct Layout {
  std::vector<std::string> lines;
  Size size;           // widest line x (lines x line height + spacing)
  bool truncated = false;
};

// Lays text out within `maxWidth` (0 or less: unbounded), at most `maxLines`
// lines (0: unlimited). With a truncating mode, the last kept line ends in "…".
Layout layout(std::string_view s, const Font& font, double maxWidth, int maxLines = 0,
              LineBreakMode mode = LineBreakMode::WordWrap, double lineSpacing = 0);

// The size the text needs within a box: lines that do not fit in the box's
// height are left out (a box height of 0 or less means unbounded).
Size measure(std::string_view s, const Font& font, Size box, int maxLines = 0,
             LineBreakMode mode = LineBreakMode::WordWrap);
// Single-line size.
Size measure(std::string_view s, const Font& font);

}  // namespace text
}  // namespace velk::ui
