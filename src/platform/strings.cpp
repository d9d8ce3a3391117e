/*
 * Turns strings-table text into a map, keeps the loaded tables by name and answers lookups from
 * them, with two UTF-8 helpers beside. A lookup goes from localizedString to tableNamed, which on
 * first use reads the resource and runs StringsReader over it; a key without an entry is noted in
 * a bounded set that wasMissingKey consults. The tables and the missed keys have a mutex each, and
 * the two are not held together.
 */
#include "platform/strings.h"

#include <cctype>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <set>

#include "platform/paths.h"

namespace velk {

namespace {

// Reads the text in one forward pass: pos_ stands at the next unread byte, and a nullopt from a
// helper makes the whole read fail, so no partial table comes out.
class StringsReader {
 public:
  explicit StringsReader(std::string_view s) : s_(s) {
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;  // a byte-order mark
  }

  std::optional<std::map<std::string, std::string>> read() {
    std::map<std::string, std::string> out;
    for (;;) {
      if (!skipSpaceAndComments()) return std::nullopt;
      // The text may end only here, between entries. For example, `"a" = "b"; c;` gives a=b and
      // c=c, while a last entry without its semicolon fails below.
      if (pos_ == s_.size()) return out;
      auto key = token();
      if (!key || !skipSpaceAndComments()) return std::nullopt;
      std::string value;
      if (peek() == '=') {
        ++pos_;
        if (!skipSpaceAndComments()) return std::nullopt;
        auto v = token();
        if (!v || !skipSpaceAndComments()) return std::nullopt;
        value = std::move(*v);
      } else {
        value = *key;  // `"key";` stands for itself
      }
      if (peek() != ';') return std::nullopt;
      ++pos_;
      // A key that occurs twice keeps its last value.
      out[*key] = std::move(value);
    }
  }

 private:
  // Past the end this gives a zero byte, which matches none of the characters the callers test
  // for, so they need no bounds check.
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }

  // False on a comment that never ends.
  bool skipSpaceAndComments() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (s_.substr(pos_, 2) == "//") {
        auto end = s_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? s_.size() : end + 1;
      } else if (s_.substr(pos_, 2) == "/*") {
        auto end = s_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) return false;
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  // A quoted text, or a bare word of letters, digits and _.-:/ as the format allows.
  std::optional<std::string> token() {
    // A slash belongs to a bare word, so `a//b` is one word; `//` opens a comment only where a
    // token hasn't begun.
    if (peek() == '"') return quoted();
    std::size_t start = pos_;
    while (pos_ < s_.size()) {
      // isalnum is undefined for negative values, which bytes above 0x7F would be where char is
      // signed.
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (std::isalnum(c) || c == '_' || c == '.' || c == '-' || c == ':' || c == '/' || c == '$')
        ++pos_;
      else
        break;
    }
    if (pos_ == start) return std::nullopt;
    return std::string(s_.substr(start, pos_ - start));
  }

  std::optional<std::string> quoted() {
    ++pos_;
    std::string out;
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= s_.size()) return std::nullopt;
      char e = s_[pos_++];
      switch (e) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '\'': out.push_back('\''); break;
        case 'u':
        case 'U': {
          auto cp = hex4();
          if (!cp) return std::nullopt;
          std::uint32_t code = *cp;
          // A surrogate pair written as two escapes.
          if (code >= 0xD800 && code < 0xDC00 && s_.substr(pos_, 2).size() == 2 && s_[pos_] == '\\' &&
              (s_[pos_ + 1] == 'u' || s_[pos_ + 1] == 'U')) {
            pos_ += 2;
            auto low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
          } else if (code >= 0xD800 && code <= 0xDFFF) {
            // Half a pair has no UTF-8 form, so the text counts as malformed.
            return std::nullopt;
          }
          appendUtf8(out, code);
          break;
        }
        default: out.push_back(e); break;  // an unknown escape stands for the character
      }
    }
    return std::nullopt;  // no closing quote
  }

  std::optional<std::uint32_t> hex4() {
    if (pos_ + 4 > s_.size()) return std::nullopt;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return v;
  }

  // A view, not a copy: the text must outlive the reader.
  std::string_view s_;
  std::size_t pos_ = 0;
};

using Table = std::map<std::string, std::string>;

// The lock is held through the load, so a second thread waits for a full table. The reference
// stays good after unlocking, because std::map doesn't move its entries and a table isn't changed
// once loaded.
const Table& tableNamed(const std::string& name) {
  static std::mutex mu;
  static std::map<std::string, Table> tables;
  std::lock_guard<std::mutex> l(mu);
  if (auto it = tables.find(name); it != tables.end()) return it->second;
  // The entry is made before the load, so a missing or malformed table stays cached as empty and
  // is warned about once.
  Table& table = tables[name];
  auto file = paths::resource(name, "strings");
  if (!file) {
    std::cerr << "warning: strings table " << name << " not found; keys stand for themselves\n";
    return table;
  }
  auto text = paths::readFile(*file);
  auto parsed = text ? parseStrings(*text) : std::nullopt;
  if (!parsed)
    std::cerr << "warning: strings table " << file->string() << " is malformed; keys stand for themselves\n";
  else
    table = std::move(*parsed);
  return table;
}

// Keys that a table had no entry for, as far as the bound allows.
struct MissedKeys {
  static constexpr std::size_t kLimit = 4096;
  std::mutex mu;
  std::set<std::string> keys;
};

MissedKeys& missedKeys() {
  static MissedKeys missed;
  return missed;
}

}  // namespace

// text[bytes] is the first byte cut off. While it is a continuation byte, the cut lies inside a
// character and moves back: 61 C3 A9 cut at 2 meets A9, moves to 1, meets C3 and leaves 61.
std::string utf8Prefix(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

// The lead byte takes the top bits and each following byte six more: U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::optional<std::map<std::string, std::string>> parseStrings(std::string_view text) {
  return StringsReader(text).read();
}

std::string localizedString(const std::string& key, const std::string& table) {
  const Table& t = tableNamed(table.empty() ? "Localizable" : table);
  auto it = t.find(key);
  if (it != t.end()) return it->second;
  auto& missed = missedKeys();
  std::lock_guard<std::mutex> l(missed.mu);
  // Keys are noted without their table's name. Once the set is full, a new missing key is still
  // answered with itself, but wasMissingKey says false for it.
  if (missed.keys.size() < MissedKeys::kLimit) missed.keys.insert(key);
  return key;
}

bool wasMissingKey(const std::string& text) {
  auto& missed = missedKeys();
  std::lock_guard<std::mutex> l(missed.mu);
  return missed.keys.count(text) != 0;
}

}  // namespace velk
