// Reader of XML property lists (the resource files the application ships).
// dict -> object, array -> array, string -> string, integer -> integer,
// real -> number, true/false -> boolean, data -> Base64 text, date -> text.
// Malformed input (bad nesting, unknown tags or entities, numbers that do not
// parse or fit, nesting deeper than 256 levels) gives std::nullopt.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velk::plist {

std::optional<nlohmann::json> parseXml(std::string_view xml);
std::optional<nlohmann::json> readFile(const std::filesystem::path& file);

}  // namespace velk::plist
