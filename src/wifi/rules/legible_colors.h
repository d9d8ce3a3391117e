// Colours kept legible: a text colour (or the background under a light text)
// made darker, in its own hue, until the text stands out from its background
// by the contrast ratio that every screen keeps.
#pragma once

#include "platform/view/graphics.h"

namespace velk::wifi_rules {

inline constexpr double kMinimumContrast = 4.5;

// The contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const velk::ui::Color& a, const velk::ui::Color& b);

// `color` itself when it keeps the minimum contrast against the lighter
// `other`, else the lightest shade of it (mixed with black) that does. Used for
// a text on a light background and for a background under a white text.
velk::ui::Color darkenedAgainst(const velk::ui::Color& color, const velk::ui::Color& other);

}  // namespace velk::wifi_rules
