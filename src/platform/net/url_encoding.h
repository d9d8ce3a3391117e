// Percent-encoding and the form text of request bodies and queries.
//
// Every key and every value of a form is escaped with one character set: the
// letters A-Z and a-z, the digits and "-", "_", "." stay as they are; every
// other byte of the UTF-8 text is written %XX with upper-case hex digits. User
// text holding "&", "=", "+" or "%" therefore can never split into extra
// parameters, and text that is already plain goes out byte for byte.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace velk::net {

// Escapes every byte outside A-Z a-z 0-9 "-" "_" "." as %XX (upper-case hex).
std::string percentEncode(std::string_view text);

// Turns every %XX back into its byte. "+" stays "+" (this is not the old
// form decoding). Returns nullopt when a "%" is not followed by two hex
// digits, or when the decoded bytes are not valid UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

// The form text of a body: its pairs joined by "&", each "key=value" with key
// and value escaped by percentEncode. Keys are taken in byte order of their
// text at every level; a nested object gives keys key[sub-key], an array gives
// one key[] per element (an object inside an array gives key[][sub-key]).
// Strings go as they are, integers and other numbers as decimal text, true
// and false as 1 and 0. A key whose value is null is written alone, escaped,
// without "=". Empty objects and arrays give no pair. A body that is not an
// object (null included) gives the empty text.
std::string formEncode(const nlohmann::json& body);

// The form's pairs flattened as above, unescaped, in the same order; null
// values give an empty optional. Multipart bodies use them as text fields.
std::vector<std::pair<std::string, std::optional<std::string>>> formPairs(const nlohmann::json& body);

// Appends a query text to an address: "?" + query, or "&" + query when the
// address already has a query; inserted before a "#fragment". An empty query
// leaves the address as it is.
std::string appendQuery(std::string_view url, std::string_view query);

}  // namespace velk::net
