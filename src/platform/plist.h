// Reader and writer of XML property lists (the resource files the application
// ships, and the small dictionaries some libraries keep in the documents folder).
// dict -> object, array -> array, string -> string, integer -> integer,
// real -> number, true/false -> boolean, data -> Base64 text, date -> text.
// Malformed input (bad nesting, unknown tags or entities, numbers that do not
// parse or fit, nesting deeper than 256 levels) gives std::nullopt.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velk::plist {

std::optional<nlohmann::json> parseXml(std::string_view xml);
std::optional<nlohmann::json> readFile(const std::filesystem::path& file);

// The XML text of a value: object -> dict (keys in order), array -> array,
// string -> string, integer -> integer, other numbers -> real, boolean ->
// true/false, binary -> data (Base64). Null has no property-list form and
// gives std::nullopt, as does nesting deeper than the reader takes.
std::optional<std::string> toXml(const nlohmann::json& value);
// Writes toXml(value) to the file at once (written aside, then renamed).
bool writeFile(const std::filesystem::path& file, const nlohmann::json& value);

}  // namespace velk::plist
