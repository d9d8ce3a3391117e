// Additions to the application's text type: URL escaping, digests and Base64.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace NSString_Addition {

// Percent-encodes the UTF-8 bytes of the text. Only ASCII letters, digits,
// "-", "_" and "." stay as they are; every other byte becomes %XX (upper-case
// hexadecimal).
std::string URLEncode(std::string_view text);

// Replaces %XX escapes, reading the bytes as UTF-8. A malformed escape, or
// bytes that do not form UTF-8 text, give the empty text.
std::string URLDecode(std::string_view text);

// MD5 of the UTF-8 bytes as 32 lower-case hexadecimal digits.
std::string KZMd5String(std::string_view text);

// Standard Base64 ("=" padding) of the UTF-8 bytes; the empty text for the empty text.
std::string KZBase64Encoding(std::string_view text);

// Decodes Base64 text into an ASCII string (bytes above 0x7F read as Latin-1
// so that the result is valid text). White space and "=" are skipped; any
// other character outside the alphabet, or a last group of a single
// character, gives nothing.
std::optional<std::string> KZBase64Decoding(std::string_view text);

// Decodes Base64 text into raw bytes, with the same rules.
std::optional<std::string> KZBase64DecodeToData(std::string_view text);

}  // namespace NSString_Addition

namespace NSString_MD5 {

// MD5 of the UTF-8 bytes as 32 upper-case hexadecimal digits.
std::string md5String(std::string_view text);

}  // namespace NSString_MD5

namespace velk {

// The leading integer of a text, read the way the platform's string class
// reads it: leading white space skipped, an optional sign, then decimal
// digits; 0 when there are none; saturated to the int range.
int intValue(std::string_view text);

}  // namespace velk
