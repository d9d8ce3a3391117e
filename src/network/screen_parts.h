// Small pieces the network screens share: reading a record out of a result,
// the greys of their texts and the wide-screen factor.
#pragma once

#include <memory>

#include "core/command.h"
#include "platform/view/graphics.h"
#include "uikit/metrics.h"

namespace velk::network::parts {

using velk::recordOf;

// Texts on white: the design's dark grey (68), and its light grey (153)
// darkened to stay readable on the white and the light grey page.
inline ui::Color inkColor() { return ui::Color::rgb(68, 68, 68); }
inline ui::Color hintColor() { return ui::Color::rgb(112, 112, 112); }
inline ui::Color valueColor() { return ui::Color::rgb(102, 102, 102); }
using uikit::wide;

// A text the router enciphered starts with the 32-character key index; a
// shorter one (an unset password) stands for the empty text.
inline constexpr std::size_t kKeyIndexLength = 32;

}  // namespace velk::network::parts
