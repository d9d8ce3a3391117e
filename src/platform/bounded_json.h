// Reading JSON text that comes from outside the program (a peer's reply, a
// file on disk) with its nesting bounded. Parsing itself does not recurse, but
// copying, comparing and printing a parsed value do, once per level: a reply of
// tens of thousands of nested "[" would overflow the stack wherever the value
// is later copied. Every such text is read here, and text that nests deeper
// than any reply or file of ours is refused as malformed.
//
// A reader may bound more than the nesting (JsonBounds): the items of one
// array or members of one object, and the bytes of one text. They are kept
// to as the text is read, so a reply of a hundred thousand items or of
// megabyte-long texts is refused where it first goes past one, without the
// rest being built.
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velk {

// Levels of arrays and objects inside one another that a text may have; the
// replies and files of this program use fewer than ten.
inline constexpr std::size_t kMaxJsonDepth = 64;

struct JsonBounds {
  std::size_t maxDepth = kMaxJsonDepth;
  // Items of one array, members of one object.
  std::size_t maxItems = std::numeric_limits<std::size_t>::max();
  // Bytes of one text (a value or a member's name) as written, escapes included.
  std::size_t maxStringBytes = std::numeric_limits<std::size_t>::max();
};

// The first bound a text goes past, as the scan meets them.
enum class JsonBound { None, Depth, Items, StringBytes };

// Whether arrays and objects in the text nest deeper than `maxDepth` (brackets
// inside strings do not count). Scans without parsing; stops at the first
// level too deep.
bool jsonNestsDeeperThan(std::string_view text, std::size_t maxDepth);

// The first of the bounds that the text goes past; None within all. Scans
// without parsing (text that is not JSON is only counted, not judged) and
// stops at the first bound passed.
JsonBound jsonExceeds(std::string_view text, const JsonBounds& bounds);

// The parsed value, or a discarded value (is_discarded()) when the text is not
// JSON or nests deeper than `maxDepth`. Never throws.
nlohmann::json parseJsonBounded(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

// The same within all of `bounds`; a text beyond one of them is discarded,
// and `exceeded` (when given) tells which, as jsonExceeds finds it (None for
// a text within them, whether read or not JSON).
nlohmann::json parseJsonBounded(std::string_view text, const JsonBounds& bounds, JsonBound* exceeded);

}  // namespace velk
