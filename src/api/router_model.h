// The router model number: an integer derived from a device's model name by
// prefix (letter case ignored), on which feature code branches (3 selects the
// dual-band screens, 21 marks the maker's extender).
#pragma once

#include <cstdint>
#include <string_view>

namespace velk::api {
// The model query's record also knows the extender prefix; the function
// list's record does not (`withExtender` false). -1 for an unknown name.
std::int32_t routerModelNumber(std::string_view modelName, bool withExtender = true);
// The name begins with one of the maker's router or extender prefixes.
bool isOrbRouter(std::string_view modelName);
}  // namespace velk::api
