#include "platform/bounded_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <locale.h>
#include <string>
#include <utility>
#include <vector>

#include "platform/crypto.h"
#include "platform/strings.h"

namespace velk {

namespace {

using json = nlohmann::json;

// Deeper bounds than this are read by the library's own parser, which keeps
// its levels on the heap; ours recurses once per level.
constexpr std::size_t kMaxRecursiveDepth = 256;

// A reader of one JSON text into the library's value, by the library's own
// rules: a leading byte order mark skipped, strings of well-formed UTF-8
// without control characters, escapes and surrogate pairs decoded, whole
// numbers unsigned or signed while they fit and floating point beyond, a
// float beyond the finite refused, the last of repeated member names kept,
// a NUL byte after the value taken for the end of the text. What it gives is
// what the library gives (the tests and the parser fuzzer compare the two).
// It keeps to the bounds as it reads: a level too deep, an item past the
// bound or a text longer than the bound (counted as written) ends the read
// where it is met, so that nothing beyond the bounds is ever built.
// It takes runs of plain text at once and adds members in order where the
// names come sorted, as most replies' do: a reply is read in about half the
// library's time, into the same value.
class Reader {
 public:
  Reader(std::string_view text, const JsonBounds& bounds)
      : p_(text.data()),
        end_(text.data() + text.size()),
        depthLeft_(bounds.maxDepth),
        maxItems_(bounds.maxItems),
        maxStringBytes_(bounds.maxStringBytes) {}

  bool read(json& out) {
    if (p_ != end_ && byte(*p_) == 0xEF) {
      if (end_ - p_ < 3 || byte(p_[1]) != 0xBB || byte(p_[2]) != 0xBF) return false;
      p_ += 3;
    }
    skipSpace();
    if (!value(out)) return false;
    skipSpace();
    // The library takes a NUL byte for the end of the text, whatever follows.
    return p_ == end_ || *p_ == '\0';
  }

 private:
  static unsigned byte(char c) { return static_cast<unsigned char>(c); }

  void skipSpace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  bool value(json& out) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
      case '[': {
        if (depthLeft_ == 0) return false;
        --depthLeft_;
        const bool ok = *p_ == '{' ? object(out) : array(out);
        ++depthLeft_;
        return ok;
      }
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        out = true;
        return literal("true");
      case 'f':
        out = false;
        return literal("false");
      case 'n':
        out = nullptr;
        return literal("null");
      default:
        return number(out);
    }
  }

  bool object(json& out) {
    out = json::object();
    auto& members = *out.get_ptr<json::object_t*>();
    std::string name;
    return items('}', [&] {
      if (p_ == end_ || *p_ != '"' || !string(name)) return false;
      skipSpace();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skipSpace();
      json* slot;
      if (members.empty() || members.key_comp()(std::prev(members.end())->first, name)) {
        slot = &members.emplace_hint(members.end(), std::move(name), nullptr)->second;
      } else {
        slot = &members[std::move(name)];  // a repeated name: the last one counts
      }
      name.clear();
      return value(*slot);
    });
  }

  bool array(json& out) {
    out = json::array();
    auto& elements = *out.get_ptr<json::array_t*>();
    return items(']', [&] { return value(elements.emplace_back()); });
  }

  // The items of an array or the members of an object, from its opening
  // bracket at p_ through `close`: `readItem` reads one where it starts.
  template <typename ReadItem>
  bool items(char close, ReadItem&& readItem) {
    ++p_;
    skipSpace();
    if (p_ != end_ && *p_ == close) {
      ++p_;
      return true;
    }
    for (std::size_t separators = 1;; ++separators) {
      if (!readItem()) return false;
      skipSpace();
      if (p_ == end_) return false;
      if (*p_ == close) {
        ++p_;
        return true;
      }
      // An item past the bound is met at the separator before it.
      if (*p_ != ',' || separators >= maxItems_) return false;
      ++p_;
      skipSpace();
    }
  }

  // Four hexadecimal digits after "\u".
  bool hex4(unsigned& code) {
    if (end_ - p_ < 4) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = crypto::hexDigit(*p_++);
      if (digit < 0) return false;
      code = (code << 4) | static_cast<unsigned>(digit);
    }
    return true;
  }

  bool escape(std::string& out) {
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    unsigned code = 0;
    if (!hex4(code)) return false;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a second half alone
    if (code >= 0xD800 && code <= 0xDBFF) {
      unsigned low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(out, static_cast<char32_t>(code));
    return true;
  }

  // One character of two to four bytes, well formed (no overlong forms,
  // no surrogates, nothing past U+10FFFF).
  bool multibyte(std::string& out) {
    const unsigned lead = byte(*p_);
    int follow;
    unsigned low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
      follow = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      follow = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      follow = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (end_ - p_ <= follow) return false;
    for (int i = 1; i <= follow; ++i) {
      const unsigned b = byte(p_[i]);
      if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return false;
    }
    out.append(p_, static_cast<std::size_t>(follow) + 1);
    p_ += follow + 1;
    return true;
  }

  // The string at p_ (its opening quote), decoded into `out`.
  bool string(std::string& out) {
    const char* const open = p_++;
    while (true) {
      const char* run = p_;
      while (p_ != end_) {
        const unsigned b = byte(*p_);
        if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
        ++p_;
      }
      // The bytes as written so far, escapes included.
      if (static_cast<std::size_t>(p_ - open - 1) > maxStringBytes_) return false;
      out.append(run, static_cast<std::size_t>(p_ - run));
      if (p_ == end_) return false;
      const unsigned b = byte(*p_);
      if (b == '"') {
        ++p_;
        return true;
      }
      if (b == '\\') {
        ++p_;
        if (!escape(out)) return false;
      } else if (b < 0x20) {
        return false;
      } else if (!multibyte(out)) {
        return false;
      }
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number(json& out) {
    const char* start = p_;
    bool whole = true;
    if (p_ != end_ && *p_ == '-') ++p_;
    if (p_ == end_ || !digit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (p_ != end_ && *p_ == '.') {
      whole = false;
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      whole = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (whole) {
      if (*start == '-') {
        std::int64_t v = 0;
        const auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) {
          out = v;
          return true;
        }
      } else {
        std::uint64_t v = 0;
        const auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) {
          out = v;
          return true;
        }
      }
      // Beyond 64 bits: a float, as the library reads it.
    }
    // The locale's decimal point must not matter: read in the C locale.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string token(start, p_);
    const double v = strtod_l(token.c_str(), nullptr, c);
    if (!std::isfinite(v)) return false;
    out = v;
    return true;
  }

  const char* p_;
  const char* end_;
  std::size_t depthLeft_;
  std::size_t maxItems_;
  std::size_t maxStringBytes_;
};

}  // namespace

bool jsonNestsDeeperThan(std::string_view text, std::size_t maxDepth) {
  return jsonExceeds(text, JsonBounds{maxDepth}) == JsonBound::Depth;
}

JsonBound jsonExceeds(std::string_view text, const JsonBounds& bounds) {
  // The separators seen in each open array or object: its items less one.
  std::vector<std::size_t> separators;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    switch (*p++) {
      case '"': {
        // A text: its bytes as written up to the closing quote, an escape's
        // backslash and the byte after it included; plain runs at once.
        std::size_t bytes = 0;
        while (true) {
          const char* run = p;
          while (p != end && *p != '"' && *p != '\\') ++p;
          bytes += static_cast<std::size_t>(p - run);
          if (bytes > bounds.maxStringBytes) return JsonBound::StringBytes;
          if (p == end) return JsonBound::None;
          if (*p == '"') {
            ++p;
            break;
          }
          const std::size_t escape = end - p >= 2 ? 2 : 1;
          p += escape;
          bytes += escape;
          if (bytes > bounds.maxStringBytes) return JsonBound::StringBytes;
        }
        break;
      }
      case '[':
      case '{':
        if (separators.size() >= bounds.maxDepth) return JsonBound::Depth;
        separators.push_back(0);
        break;
      case ']':
      case '}':
        if (!separators.empty()) separators.pop_back();
        break;
      case ',':
        if (!separators.empty() && ++separators.back() >= bounds.maxItems) return JsonBound::Items;
        break;
      default:
        break;
    }
  }
  return JsonBound::None;
}

nlohmann::json parseJsonBounded(std::string_view text, std::size_t maxDepth) {
  return parseJsonBounded(text, JsonBounds{maxDepth}, nullptr);
}

nlohmann::json parseJsonBounded(std::string_view text, const JsonBounds& bounds, JsonBound* exceeded) {
  if (exceeded) *exceeded = JsonBound::None;
  if (bounds.maxDepth <= kMaxRecursiveDepth) {
    // The reader keeps to the bounds itself: the text is scanned only when
    // it is refused, to tell which bound (if any) it went past.
    json value;
    if (Reader(text, bounds).read(value)) return value;
    if (exceeded) *exceeded = jsonExceeds(text, bounds);
    return json(json::value_t::discarded);
  }
  const JsonBound passed = jsonExceeds(text, bounds);
  if (exceeded) *exceeded = passed;
  if (passed != JsonBound::None) return json(json::value_t::discarded);
  return json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

}  // namespace velk
