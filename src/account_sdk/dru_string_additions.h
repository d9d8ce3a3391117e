// Text helpers the account SDK's protocol code and screens share: percent
// escaping, DES text encryption, random strings and colours from hex text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/view/graphics.h"

namespace NSString_URL {

// Percent-encoding of the UTF-8 bytes with upper-case hex digits; only ASCII
// letters, digits, "-", ".", "_" and "~" stay as they are. Nothing for the
// empty text.
std::optional<std::string> urlEncoded(std::string_view text);

// Base64 (standard alphabet, "=" padding, no line breaks) of the DES-CBC
// encryption of the text's bytes with PKCS#7 padding. The key text's bytes,
// cut or zero-filled to 8, are both key and initialisation vector.
std::optional<std::string> ucdesFormat(std::string_view text, std::string_view key);
// The inverse; nothing when the text is not Base64 or does not decrypt.
std::optional<std::string> undesFormat(std::string_view text, std::string_view key);

// The 8 key bytes of a key text: cut, or filled with zero bytes.
std::string desKeyBytes(std::string_view key);

}  // namespace NSString_URL

namespace NSString_random {

// `count` characters drawn uniformly from ASCII letters and digits, from the
// system's secure generator. Empty when the generator fails.
std::string generateSimple(std::size_t count);
// `count` characters, each "!" (33) plus a uniform number below 60, so "!" to
// "\". Empty when the generator fails.
std::string generateFromAscii(std::size_t count);

}  // namespace NSString_random

namespace UIColor_DRU {

// Skips "#" characters, reads the hex number that follows (an optional "0x"
// is accepted; no hex digit reads as 0, black) and makes the colour.
velk::ui::Color colorWithHexString(std::string_view text, double alpha);
// Red from bits 16-23, green 8-15, blue 0-7.
velk::ui::Color colorWithHexValue(unsigned value, double alpha);

}  // namespace UIColor_DRU
