// What the device screens accept of a host list from the router: the list is
// outside input, so before anything is shown, named or sent back it is trimmed
// to a sound shape. A record without a usable MAC (the key of every action on
// a host) is dropped, a MAC seen before in the list is dropped with its record
// (the first one stays), texts lose their control characters and are cut to a
// bounded length, and the list is cut at kMaxHosts records.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "api/device_commands.h"

namespace velk::devices {

inline constexpr std::size_t kMaxHosts = 512;
// Characters (code points) kept of a name, an alias or a label.
inline constexpr std::size_t kMaxNameLength = 64;
// Characters kept of the other texts (addresses, figures, flags).
inline constexpr std::size_t kMaxFieldLength = 40;

// A MAC of six groups of one or two hexadecimal digits joined by ":" or "-".
bool isUsableMac(std::string_view mac);
// The text without control characters, cut to `limit` code points.
std::string cleanText(std::string_view text, std::size_t limit);
// Trims the list in place (see the file comment); returns how many records went.
std::size_t trimHostList(VELKWebOrbDeviceList& list);

}  // namespace velk::devices
