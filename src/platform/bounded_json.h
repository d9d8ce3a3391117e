// Reading JSON text that comes from outside the program (a peer's reply, a
// file on disk) with its nesting bounded. Parsing itself does not recurse, but
// copying, comparing and printing a parsed value do, once per level: a reply of
// tens of thousands of nested "[" would overflow the stack wherever the value
// is later copied. Every such text is read here, and text that nests deeper
// than any reply or file of ours is refused as malformed.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velk {

// Levels of arrays and objects inside one another that a text may have; the
// replies and files of this program use fewer than ten.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Whether arrays and objects in the text nest deeper than `maxDepth` (brackets
// inside strings do not count). Scans without parsing; stops at the first
// level too deep.
bool jsonNestsDeeperThan(std::string_view text, std::size_t maxDepth);

// The parsed value, or a discarded value (is_discarded()) when the text is not
// JSON or nests deeper than `maxDepth`. Never throws.
nlohmann::json parseJsonBounded(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

}  // namespace velk
