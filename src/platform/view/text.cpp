/*
 * Turns UTF-8 text into UTF-16 units and code points, and works out how it breaks into lines and
 * how much room it takes. Strings come in as UTF-8, are decoded once by codePoints, handled as
 * UTF-32 or UTF-16, and encoded again on the way out. Layout runs paragraph by paragraph: tokens
 * finds the break points, wrapParagraph fills lines greedily, and truncateTail cuts for an
 * ellipsis. Every width comes from the units table, so wrapping, truncation and measuring agree.
 * Nothing here keeps state between calls.
 */
#include "platform/view/text.h"

#include "platform/strings.h"

#include <cmath>

namespace velk::ui {

// ---- UTF-16 over UTF-8 ----------------------------------------------------------

namespace utf16 {

// A bad lead byte, a cut-off sequence, a surrogate or a value above 0x10FFFF gives U+FFFD and
// moves on by one byte, so the loop ends on any input. A text ending in the bytes E4 BD yields two
// U+FFFD, one for each byte.
std::u32string codePoints(std::string_view s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra;
    if (c < 0x80) extra = 0;
    else if ((c >> 5) == 6) extra = 1;
    else if ((c >> 4) == 14) extra = 2;
    else if ((c >> 3) == 30) extra = 3;
    else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The mask strips the length bits of the lead byte, then each following byte adds six bits. E4
    // BD A0 goes 0x4, 0x13D, 0x4F60.
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size()) {
        ok = false;
        break;
      }
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

// Code points above 0xFFFF become a surrogate pair. For U+1F600 the remainder is 0xF600, whose
// upper bits give D83D and whose lower ten bits give DE00.
std::u16string fromUtf8(std::string_view s) {
  std::u16string out;
  for (char32_t cp : codePoints(s)) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// A surrogate without its partner has no UTF-8 form and becomes U+FFFD. This happens when an edit
// range cuts a pair in half.
std::string toUtf8(std::u16string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t u = s[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUtf8(out, 0xFFFD);
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

// Equals fromUtf8(s).size() without building the string. Ranges and carets are counted in these
// units, not in bytes.
std::size_t length(std::string_view s) {
  std::size_t n = 0;
  for (char32_t cp : codePoints(s)) n += cp >= 0x10000 ? 2 : 1;
  return n;
}

std::string replace(std::string_view s, TextRange range, std::string_view replacement) {
  std::u16string u = fromUtf8(s);
  std::size_t loc = std::min(range.location, u.size());
  // The length is compared with what is left after the location, so a huge length cannot overflow
  // a sum.
  std::size_t len = std::min(range.length, u.size() - loc);
  u.replace(loc, len, fromUtf8(replacement));
  return toUtf8(u);
}

// Looks at the last unit and, if it is a low surrogate, at the one before. Deleting this many
// units backwards therefore takes out an emoji of one pair whole instead of leaving half of it.
std::size_t unitsBefore(std::string_view s, std::size_t end) {
  std::u16string u = fromUtf8(s);
  end = std::min(end, u.size());
  if (end == 0) return 0;
  char16_t last = u[end - 1];
  if (last >= 0xDC00 && last <= 0xDFFF && end >= 2 && u[end - 2] >= 0xD800 && u[end - 2] <= 0xDBFF) return 2;
  return 1;
}

}  // namespace utf16

// ---- attributed text ----------------------------------------------------------------

AttributedString::AttributedString(std::string t, TextAttributes whole) : text(std::move(t)) {
  // The length is taken from the member, since the parameter has already been moved from. Default
  // attributes add no run, so plain text keeps an empty list.
  if (whole != TextAttributes{}) runs.push_back({{0, length()}, whole});
}

void AttributedString::addAttributes(TextRange range, const TextAttributes& a) { runs.push_back({range, a}); }

// Runs are merged field by field in the order they were added. With a font over 0 to 10 and a
// later colour over 3 to 5, offset 4 gets both, while offset 5 gets only the font because range
// ends are exclusive.
TextAttributes AttributedString::attributesAt(std::size_t offset) const {
  TextAttributes out;
  for (auto& run : runs) {
    if (offset < run.range.location || offset >= run.range.end()) continue;
    const auto& a = run.attributes;
    if (a.font) out.font = a.font;
    if (a.color) out.color = a.color;
    if (a.lineSpacing) out.lineSpacing = a.lineSpacing;
    if (a.alignment) out.alignment = a.alignment;
  }
  return out;
}

// ---- measuring ---------------------------------------------------------------------------

namespace text {

// The answer counts twice: unitsOf gives such a character the full font size, and tokens lets a
// line break around it. A changed range alters both.
bool isWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
         (c >= 0x20000 && c <= 0x3FFFD);
}

namespace {

// Advance widths of the printable ASCII characters (space to tilde) in
// 1/1024 of the font size: those of the face the pictures are drawn with, so
// that a measured line is as wide as the drawn one.
constexpr unsigned short kAsciiUnits[95] = {
    307, 307, 471, 614, 614, 716, 696, 307, 307, 307, 614, 614, 307, 307, 307, 532,
    614, 614, 614, 614, 614, 614, 614, 614, 614, 614, 307, 307, 614, 614, 614, 552,
    819, 573, 634, 634, 675, 573, 491, 675, 675, 266, 409, 634, 512, 839, 675, 675,
    573, 675, 634, 634, 512, 655, 573, 839, 552, 573, 552, 307, 532, 307, 614, 512,
    389, 552, 552, 491, 552, 552, 307, 512, 552, 245, 225, 512, 245, 839, 552, 552,
    552, 552, 327, 532, 327, 552, 450, 675, 450, 430, 430, 307, 266, 307, 614,
};
constexpr unsigned kWideUnits = 1024;
constexpr unsigned kOtherNarrowUnits = 563;  // 0.55 of the size

// The table starts at the space, so 'A' (0x41) is entry 33, 573 units, or about 8.95 at size 16.
// Control characters, tab included, fall through to the default width.
unsigned unitsOf(char32_t c) {
  if (c >= 0x20 && c <= 0x7E) return kAsciiUnits[c - 0x20];
  if (isWide(c)) return kWideUnits;
  switch (c) {
    case 0x00B0: return 409;  // degree
    case 0x00B7: return 245;  // middle dot
    case 0x00D7: return 614;  // multiplication sign
    case 0x2013: return 569;  // en dash
    case 0x2014: return 1024;  // em dash
    case 0x2018: case 0x2019: return 227;  // single quotes
    case 0x201C: case 0x201D: return 340;  // double quotes
    case 0x2022: return 604;  // bullet (the masked characters of a secure field)
    case 0x2026: return 1024;  // ellipsis
    case 0x25CF: return 1024;  // black circle
    default: return kOtherNarrowUnits;
  }
}

// Widths are summed in whole units and multiplied once, so that the same text
// always gives the same number, whatever order it was summed in.
struct Counter {
  unsigned long units = 0;
  void add(char32_t c) { units += unitsOf(c); }
  // Rounded to a thousandth of a point.
  double width(const Font& f) const { return std::round(static_cast<double>(units) * f.size / 1024 * 1000) / 1000; }
};

// Two letters 'a' at size 17 make 1104 units, 18.328125 points, returned as 18.328.
double widthOf(const std::u32string& s, const Font& f) {
  Counter c;
  for (char32_t ch : s) c.add(ch);
  return c.width(f);
}

std::u32string trimTrailingSpaces(std::u32string s) {
  while (!s.empty() && s.back() == U' ') s.pop_back();
  return s;
}

std::string toUtf8(const std::u32string& s) {
  std::u16string u;
  for (char32_t cp : s) {
    if (cp >= 0x10000) {
      u.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      u.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      u.push_back(static_cast<char16_t>(cp));
    }
  }
  return utf16::toUtf8(u);
}

// Punctuation that closes what comes before it: a line never begins with it.
bool closesBefore(char32_t c) {
  static constexpr std::u32string_view kClosing =
      U"\u3002\uFF0C\u3001\uFF1B\uFF1A\uFF1F\uFF01\uFF09\u300B\u300D\u300F\u3011\u3015\u3009\uFF3D\uFF5D"
      U"\uFF0E\u201D\u2019\u2026,.;:?!)]}";
  return kClosing.find(c) != std::u32string_view::npos;
}

// Break opportunities: a run of spaces, a wide character, or a word of narrow
// characters. Closing punctuation keeps to the token before it, so that it
// goes to the next line together with the character it closes.
std::vector<std::u32string> tokens(const std::u32string& para, bool byChar) {
  // No token is empty, so callers may read its first character, and a token that begins with a
  // space holds only spaces. "Hi, you" gives "Hi,", " " and "you".
  std::vector<std::u32string> out;
  std::u32string cur;
  auto flush = [&] {
    if (!cur.empty()) out.push_back(std::move(cur));
    // A moved-from string has an unspecified value, so it is emptied before reuse.
    cur.clear();
  };
  for (char32_t c : para) {
    bool space = c == U' ' || c == U'\t';
    // The mark joins the word being built or, when there is none, the token just stored, usually a
    // wide character. At the start of a paragraph or after a space there is nothing to close, and
    // it is handled like any other character.
    if (closesBefore(c) && (cur.empty() ? !out.empty() && out.back()[0] != U' ' : cur.back() != U' ')) {
      if (cur.empty()) out.back().push_back(c);
      else cur.push_back(c);
      continue;
    }
    // The pending word is stored first to keep the order. With byChar, spaces also become tokens
    // of one character.
    if (byChar || isWide(c)) {
      flush();
      out.push_back(std::u32string(1, c));
    } else if (space) {
      if (!cur.empty() && cur.back() != U' ') flush();
      cur.push_back(U' ');
    } else {
      if (!cur.empty() && cur.back() == U' ') flush();
      cur.push_back(c);
    }
  }
  flush();
  return out;
}

// Each token goes on the current line if it fits, otherwise it starts a new one. At size 10 and
// width 25, three wide characters give a line of two and a line of one. At least one line comes
// back, so an empty paragraph keeps its blank line.
std::vector<std::u32string> wrapParagraph(const std::u32string& para, const Font& f, double maxWidth, bool byChar) {
  std::vector<std::u32string> lines;
  if (maxWidth <= 0) {
    lines.push_back(para);
    return lines;
  }
  std::u32string line;
  auto lineWidth = [&](const std::u32string& s) { return widthOf(trimTrailingSpaces(s), f); };
  for (auto& tok : tokens(para, byChar)) {
    // Spaces are dropped at the start of a line and added elsewhere without a width check, because
    // the check below ignores trailing ones.
    if (tok[0] == U' ') {
      if (!line.empty()) line += tok;
      continue;
    }
    // The small tolerance keeps a line whose width equals the limit from wrapping through
    // floating-point error.
    if (lineWidth(line + tok) <= maxWidth + 1e-9) {
      line += tok;
      continue;
    }
    if (!trimTrailingSpaces(line).empty()) {
      lines.push_back(trimTrailingSpaces(line));
      line.clear();
    }
    if (widthOf(tok, f) <= maxWidth + 1e-9) {
      line = tok;
      continue;
    }
    // A word wider than the line breaks between characters; at least one per line.
    for (char32_t c : tok) {
      // The test for an empty line guarantees progress when even one character is too wide. At
      // size 10 and width 12, "abcd" becomes "ab" and "cd".
      if (!line.empty() && widthOf(line + c, f) > maxWidth + 1e-9) {
        lines.push_back(line);
        line.clear();
      }
      line.push_back(c);
    }
  }
  lines.push_back(trimTrailingSpaces(line));
  return lines;
}

// Characters are dropped from the end until the rest and the ellipsis fit. At size 10 and width
// 21, "abcd" becomes "ab…" at 20.781. If not even the ellipsis fits, it is returned alone.
std::u32string truncateTail(std::u32string line, const Font& f, double maxWidth) {
  const std::u32string ell = U"\u2026";
  if (maxWidth <= 0) return line + ell;
  while (!line.empty() && widthOf(trimTrailingSpaces(line) + ell, f) > maxWidth + 1e-9) line.pop_back();
  return trimTrailingSpaces(line) + ell;
}

}  // namespace

// Unlike width, this is not rounded to a thousandth, so adding up characters can differ slightly
// from measuring the string.
double charWidth(char32_t c, const Font& font) { return unitsOf(c) * font.size / 1024; }

double width(std::string_view s, const Font& font) { return widthOf(utf16::codePoints(s), font); }

Layout layout(std::string_view s, const Font& font, double maxWidth, int maxLines, LineBreakMode mode,
              double lineSpacing) {
  Layout out;
  std::u32string all = utf16::codePoints(s);
  // Empty text gives no lines at all, so callers must check before taking the first one. Any other
  // text gives at least one.
  if (all.empty()) return out;
  bool byChar = mode == LineBreakMode::CharWrap;
  // The clipping and truncating modes keep a paragraph on one line only when maxLines is 1; with
  // any other limit they wrap at words too.
  bool wraps = mode == LineBreakMode::WordWrap || mode == LineBreakMode::CharWrap || maxLines != 1;
  std::vector<std::u32string> lines;
  std::u32string para;
  auto endParagraph = [&] {
    auto wrapped = wrapParagraph(para, font, wraps ? maxWidth : 0, byChar);
    lines.insert(lines.end(), wrapped.begin(), wrapped.end());
    para.clear();
  };
  // Dropping the carriage return makes CRLF a single break. A final newline leaves an empty last
  // line, because the paragraph after it is closed as well.
  for (char32_t c : all) {
    if (c == U'\n') endParagraph();
    else if (c != U'\r') para.push_back(c);
  }
  endParagraph();

  bool truncating = mode == LineBreakMode::TruncateTail || mode == LineBreakMode::TruncateHead ||
                    mode == LineBreakMode::TruncateMiddle;
  if (maxLines > 0 && static_cast<int>(lines.size()) > maxLines) {
    lines.resize(maxLines);
    out.truncated = true;
    if (truncating) lines.back() = truncateTail(lines.back(), font, maxWidth);
  }
  // A single unwrapped line wider than the box is cut with an ellipsis when
  // truncating; blanks at its end take no room.
  if (truncating && maxWidth > 0 && !lines.empty() &&
      widthOf(trimTrailingSpaces(lines.back()), font) > maxWidth + 1e-9) {
    lines.back() = truncateTail(lines.back(), font, maxWidth);
    out.truncated = true;
  }
  double w = 0;
  for (auto& l : lines) {
    double lw = widthOf(l, font);
    // Truncated or clipped text does not report more than the box. Wrapped text may, when a single
    // character is wider than the limit.
    if (maxWidth > 0 && (truncating || mode == LineBreakMode::Clip)) lw = std::min(lw, maxWidth);
    w = std::max(w, lw);
    out.lines.push_back(toUtf8(l));
  }
  double n = static_cast<double>(lines.size());
  // Spacing lies between lines only: three lines of height 12 with spacing 2 take 40. At least one
  // line exists here, so the gap count is not negative.
  out.size = {w, n * font.lineHeight() + (n - 1) * lineSpacing};
  return out;
}

Size measure(std::string_view s, const Font& font, Size box, int maxLines, LineBreakMode mode) {
  if (box.height > 0) {
    // Only whole lines count: a box of height 30 with line height 12 holds two. At least one is
    // kept even when the box is lower than a line.
    int fit = std::max(1, static_cast<int>(std::floor(box.height / font.lineHeight() + 1e-9)));
    maxLines = maxLines > 0 ? std::min(maxLines, fit) : fit;
  }
  return layout(s, font, box.width, maxLines, mode).size;
}

// Text with newlines is measured by its first line only, since the limit of one line drops the
// rest.
Size measure(std::string_view s, const Font& font) { return layout(s, font, 0, 1, LineBreakMode::Clip).size; }

}  // namespace text
}  // namespace velk::ui
