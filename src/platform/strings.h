// Localised texts of the application, looked up by key in a strings table
// ("Security" is the application's table). A key missing from the table
// answers with the key itself.
//
// A table is the resource <name>.strings: lines `"key" = "value";` in UTF-8,
// with /* */ and // comments and the escapes \" \\ \n \t \r \uXXXX. Each table
// is read once, on first use, and kept.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velk {

std::string localizedString(const std::string& key, const std::string& table = "Security");

// Whether the text was asked for as a key and its table had no entry, so that
// it was answered with itself (the checks of the screens look for such texts;
// the first 4096 such keys of a run are remembered).
bool wasMissingKey(const std::string& text);

// The pairs of a strings file; nullopt when the text is malformed.
std::optional<std::map<std::string, std::string>> parseStrings(std::string_view text);

// Appends the UTF-8 form of a code point (the caller checks it is valid).
void appendUtf8(std::string& out, char32_t codePoint);

// The first `bytes` bytes of a UTF-8 text, or fewer: never ending inside a character.
std::string utf8Prefix(const std::string& text, std::size_t bytes);

}  // namespace velk
