/*
 * Converts between XML property lists and JSON values, in two separate halves. Reading is a
 * recursive descent over one string view: a single cursor moves forward, the tag just read picks
 * the routine for its element, and containers call the same dispatch again for their children. A
 * failure at any level is an empty optional passed straight up, so a caller gets a whole document
 * or nothing. Writing walks the JSON value recursively and appends to one string, which is dropped
 * if some part has no XML form. The file functions add only disk access around the two.
 */
#include "platform/plist.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/crypto.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace velk::plist {

using nlohmann::json;

namespace {

// Deeper nesting than this is refused rather than risking the stack.
constexpr int kMaxDepth = 256;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One tag as read: <name ...>, </name> or <name .../>.
struct Tag {
  std::string name;
  bool closing = false;
  bool empty = false;  // self-closing
};

// Keeps a view, not a copy, so the text must outlive the reader. The cursor pos_ is shared by the
// parsing methods: each starts where the one before stopped. It is not rewound after a failure or
// at the end, so a reader serves for one call of document().
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  // Takes exactly one value. With the wrapper, its closing tag must come right after that value,
  // so an empty wrapper and one holding two values are both refused.
  std::optional<json> document() {
    // A UTF-8 byte order mark is stepped over only here; readTag() would refuse it, as it needs
    // '<' under the cursor.
    if (s_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    if (!skipMisc()) return std::nullopt;
    auto tag = readTag();
    if (!tag || tag->closing) return std::nullopt;
    std::optional<json> root;
    if (tag->name == "plist") {
      if (tag->empty) return std::nullopt;
      if (!skipMisc()) return std::nullopt;
      auto inner = readTag();
      if (!inner || inner->closing) return std::nullopt;
      root = value(*inner, 1);
      if (!root || !skipMisc()) return std::nullopt;
      auto end = readTag();
      if (!end || !end->closing || end->name != "plist") return std::nullopt;
    } else {
      root = value(*tag, 1);  // a bare value without the <plist> wrapper
      if (!root) return std::nullopt;
    }
    // Comments and white space may trail the value; a second root element or stray text refuses
    // the whole document.
    if (!skipMisc() || pos_ != s_.size()) return std::nullopt;
    return root;
  }

 private:
  bool startsWith(std::string_view p) const { return s_.substr(pos_, p.size()) == p; }

  // Skips white space, comments, the XML declaration, processing instructions
  // and the document type. False on one that never ends.
  bool skipMisc() {
    // Loops because these items may follow each other in any order. Reaching the end of the text
    // counts as success, and the caller's next readTag() then fails.
    for (;;) {
      while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
      std::string_view end;
      if (startsWith("<!--"))
        end = "-->";
      else if (startsWith("<?"))
        end = "?>";
      else if (startsWith("<!DOCTYPE"))
        end = ">";
      else
        return true;
      auto at = s_.find(end, pos_ + 2);
      if (at == std::string_view::npos) return false;
      pos_ = at + end.size();
    }
  }

  // Does not skip white space itself, so callers run skipMisc() first. On success the cursor
  // stands just past the '>', which is where text() must begin to keep leading blanks of a string.
  std::optional<Tag> readTag() {
    if (pos_ >= s_.size() || s_[pos_] != '<') return std::nullopt;
    ++pos_;
    Tag t;
    if (pos_ < s_.size() && s_[pos_] == '/') {
      t.closing = true;
      ++pos_;
    }
    std::size_t start = pos_;
    while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_' ||
                                s_[pos_] == '-' || s_[pos_] == ':' || s_[pos_] == '.'))
      ++pos_;
    if (pos_ == start) return std::nullopt;
    t.name = std::string(s_.substr(start, pos_ - start));
    // Attributes (the plist version) are skipped, quotes respected.
    char quote = 0;
    while (pos_ < s_.size()) {
      char c = s_[pos_++];
      // Within quotes only the matching quote counts, so a '>' in an attribute value does not end
      // the tag.
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        if (t.closing) return std::nullopt;
        quote = c;
      } else if (c == '>') {
        if (t.closing && t.empty) return std::nullopt;
        return t;
      } else if (c == '/' && pos_ < s_.size() && s_[pos_] == '>') {
        if (t.closing) return std::nullopt;
        // The '>' is left for the next turn of the loop, which then returns the tag.
        t.empty = true;
      } else if (c == '<') {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // Allows white space and comments before the closing tag, but no text: readTag() fails on
  // anything other than '<'.
  bool expectClose(const std::string& name) {
    if (!skipMisc()) return false;
    auto t = readTag();
    return t && t->closing && t->name == name;
  }

  // The character data up to the next tag, entities and CDATA decoded; the
  // closing tag of `name` must follow.
  std::optional<std::string> text(const Tag& open) {
    std::string out;
    // A self-closing element has no closing tag to wait for. The empty text makes a valid string,
    // while integer() and real() go on to refuse it.
    if (open.empty) return out;
    for (;;) {
      if (pos_ >= s_.size()) return std::nullopt;
      char c = s_[pos_];
      // CDATA and comments are tested before the plain '<' case, as both begin with that
      // character. The 9 is the length of the CDATA opening; what follows is copied raw, so an
      // "&amp;" inside stays five characters.
      if (startsWith("<![CDATA[")) {
        auto end = s_.find("]]>", pos_ + 9);
        if (end == std::string_view::npos) return std::nullopt;
        out.append(s_.substr(pos_ + 9, end - pos_ - 9));
        pos_ = end + 3;
      } else if (startsWith("<!--")) {
        auto end = s_.find("-->", pos_ + 4);
        if (end == std::string_view::npos) return std::nullopt;
        pos_ = end + 3;
      } else if (c == '<') {
        // A child element within text ends here too: its tag is not a closing one, so the value is
        // refused.
        auto t = readTag();
        if (!t || !t->closing || t->name != open.name) return std::nullopt;
        return out;
      } else if (c == '&') {
        if (!entity(out)) return std::nullopt;
      } else {
        out.push_back(c);
        ++pos_;
      }
    }
  }

  // Decodes one entity with the cursor on '&', appends the result to out and leaves the cursor
  // past the ';'. Named entities are tried first, then numeric ones: "&#65;" and "&#x41;" both
  // append "A".
  bool entity(std::string& out) {
    auto semi = s_.find(';', pos_);
    // The limit keeps a stray '&' from pairing with a ';' far away. It leaves room for 11
    // characters between the two, and "#x10FFFF" needs 8.
    if (semi == std::string_view::npos || semi - pos_ > 12) return false;
    std::string_view name = s_.substr(pos_ + 1, semi - pos_ - 1);
    pos_ = semi + 1;
    static const std::pair<std::string_view, char> named[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [n, ch] : named)
      if (name == n) {
        out.push_back(ch);
        return true;
      }
    if (name.size() < 2 || name[0] != '#') return false;
    std::uint32_t cp = 0;
    const char* first = name.data() + 1;
    int base = 10;
    if (name[1] == 'x' || name[1] == 'X') {
      ++first;
      base = 16;
    }
    const char* last = name.data() + name.size();
    if (first == last) return false;
    auto [ptr, ec] = std::from_chars(first, last, cp, base);
    // Both checks are needed: ec catches no digits or overflow, and ptr catches trailing
    // characters, as in "&#12z;".
    if (ec != std::errc() || ptr != last) return false;
    // XML does not allow the zero character, and surrogates or values past 0x10FFFF are not
    // characters that UTF-8 can encode.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    appendUtf8(out, static_cast<char32_t>(cp));
    return true;
  }

  static std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
  }

  // Sign and magnitude are read apart so that the full range from INT64_MIN to UINT64_MAX fits.
  // "-0x10" gives negative = true, base 16, magnitude 16 and so -16.
  static std::optional<json> integer(const std::string& raw) {
    std::string s = trimmed(raw);
    if (s.empty()) return std::nullopt;
    bool negative = s[0] == '-';
    std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    int base = 10;
    if (s.size() > i + 1 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
      base = 16;
      i += 2;
    }
    if (i >= s.size()) return std::nullopt;
    std::uint64_t mag = 0;
    // Parsing into an unsigned type refuses a second sign, as in "--5", and reports overflow
    // through ec.
    auto [ptr, ec] = std::from_chars(s.data() + i, s.data() + s.size(), mag, base);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    if (!negative) {
      // Values that fit are stored signed; only those above INT64_MAX become unsigned JSON
      // numbers.
      if (mag <= static_cast<std::uint64_t>(INT64_MAX)) return json(static_cast<std::int64_t>(mag));
      return json(mag);
    }
    if (mag > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    // The magnitude of INT64_MIN is one more than INT64_MAX, so it cannot be cast to signed and
    // negated like the others.
    return json(mag == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(mag));
  }

  static std::optional<json> real(const std::string& raw) {
    std::string s = trimmed(raw);
    if (s.empty()) return std::nullopt;
    const char* begin = s.c_str();
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(begin, &end);
    // strtod stops at the first character it cannot use, so "1.5x" ends early and is refused.
    if (end != begin + s.size()) return std::nullopt;
    if (!std::isfinite(d)) return std::nullopt;  // JSON holds no infinities or NaN
    return json(d);
  }

  // Base64 as written, white space removed; characters outside the alphabet are refused.
  static std::optional<json> data(const std::string& raw) {
    // Nothing is decoded: the result is an ordinary JSON string, which toXml() would write as a
    // string element.
    std::string out;
    for (char c : raw) {
      if (isSpace(c)) continue;
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')) return std::nullopt;
      out.push_back(c);
    }
    return json(out);
  }

  // Picks the routine by element name, with the opening tag already consumed. The root has depth 1
  // and each container adds one for its children, so scalars count towards the limit as well.
  std::optional<json> value(const Tag& open, int depth) {
    if (open.closing || depth > kMaxDepth) return std::nullopt;
    const std::string& n = open.name;
    if (n == "dict") return dict(open, depth);
    if (n == "array") return array(open, depth);
    if (n == "true" || n == "false") {
      if (!open.empty && !expectClose(n)) return std::nullopt;
      return json(n == "true");
    }
    using Convert = std::optional<json> (*)(const std::string&);
    // The remaining types share one path: collect the text, then convert it. An unknown name
    // returns before the pointer could be called while null.
    Convert convert = nullptr;
    if (n == "string" || n == "date")
      convert = [](const std::string& s) -> std::optional<json> { return json(s); };
    else if (n == "integer")
      convert = &integer;
    else if (n == "real")
      convert = &real;
    else if (n == "data")
      convert = &data;
    else
      return std::nullopt;
    auto t = text(open);
    if (!t) return std::nullopt;
    // Only dates are trimmed here. Strings keep their white space, and the number and data
    // converters deal with it themselves.
    return convert(n == "date" ? trimmed(*t) : *t);
  }

  // Expects key and value in strict alternation. A key with no value fails, because value()
  // refuses the closing tag it is given.
  std::optional<json> dict(const Tag& open, int depth) {
    json out = json::object();
    if (open.empty) return out;
    for (;;) {
      if (!skipMisc()) return std::nullopt;
      auto t = readTag();
      if (!t) return std::nullopt;
      if (t->closing) return t->name == "dict" ? std::optional<json>(out) : std::nullopt;
      if (t->name != "key") return std::nullopt;
      auto key = text(*t);
      if (!key || !skipMisc()) return std::nullopt;
      auto vt = readTag();
      if (!vt) return std::nullopt;
      auto v = value(*vt, depth + 1);
      if (!v) return std::nullopt;
      // A repeated key overwrites the earlier value, so the last one counts.
      out[*key] = std::move(*v);
    }
  }

  // Like dict() without keys: elements are appended in document order until the closing array tag.
  std::optional<json> array(const Tag& open, int depth) {
    json out = json::array();
    if (open.empty) return out;
    for (;;) {
      if (!skipMisc()) return std::nullopt;
      auto t = readTag();
      if (!t) return std::nullopt;
      if (t->closing) return t->name == "array" ? std::optional<json>(out) : std::nullopt;
      auto v = value(*t, depth + 1);
      if (!v) return std::nullopt;
      out.push_back(std::move(*v));
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// Quotes stay as they are because the result goes only between tags, never into an attribute.
void escapeInto(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
}

// Appends v on lines of its own, indented by one tab per level. On false, out already holds part
// of the output, and the caller must discard it.
bool writeValue(std::string& out, const json& v, int depth) {
  if (depth > kMaxDepth) return false;
  std::string indent(static_cast<std::size_t>(depth), '\t');
  switch (v.type()) {
    case json::value_t::object:
      out += indent + "<dict>\n";
      for (auto it = v.begin(); it != v.end(); ++it) {
        out += indent + "\t<key>";
        escapeInto(out, it.key());
        out += "</key>\n";
        if (!writeValue(out, it.value(), depth + 1)) return false;
      }
      out += indent + "</dict>\n";
      return true;
    case json::value_t::array:
      out += indent + "<array>\n";
      for (const auto& item : v) {
        if (!writeValue(out, item, depth + 1)) return false;
      }
      out += indent + "</array>\n";
      return true;
    case json::value_t::string:
      out += indent + "<string>";
      escapeInto(out, v.get_ref<const std::string&>());
      out += "</string>\n";
      return true;
    case json::value_t::boolean:
      out += indent + (v.get<bool>() ? "<true/>\n" : "<false/>\n");
      return true;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      out += indent + "<integer>" + v.dump() + "</integer>\n";
      return true;
    case json::value_t::number_float:
      out += indent + "<real>" + v.dump() + "</real>\n";
      return true;
    case json::value_t::binary: {
      const auto& bytes = v.get_binary();
      out += indent + "<data>" +
             crypto::base64Encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())) +
             "</data>\n";
      return true;
    }
    // Null ends up here, and one null anywhere within makes the whole value unwritable.
    default:
      return false;
  }
}

}  // namespace

std::optional<std::string> toXml(const json& value) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
  if (!writeValue(out, value, 0)) return std::nullopt;
  out += "</plist>\n";
  return out;
}

// The text is built in full first, so a value with no XML form leaves the file untouched.
bool writeFile(const std::filesystem::path& file, const json& value) {
  auto text = toXml(value);
  return text && paths::writeFileAtomically(file, *text);
}

// The view need only last for this call, since the result holds its own strings.
std::optional<json> parseXml(std::string_view xml) { return Reader(xml).document(); }

// An unreadable file and a malformed one give the same empty result.
std::optional<json> readFile(const std::filesystem::path& file) {
  auto text = paths::readFile(file);
  if (!text) return std::nullopt;
  return parseXml(*text);
}

}  // namespace velk::plist
