// Small things the security screens share: the text grey, the wide-screen
// font factor, the height of a list's section header and MACs in lower case.
#pragma once

#include <string>

#include "core/common_utility.h"
#include "platform/view/graphics.h"
#include "uikit/metrics.h"

namespace velk::security_screens {

inline velk::ui::Color textGrey() { return velk::ui::Color::rgb(68, 68, 68); }
inline double fontFactor() { return velk::uikit::wideFactor(); }
inline double sectionHeaderHeight() { return velk::uikit::isWideScreen() ? 37.95 : 33; }
using velk::lowerMac;

}  // namespace velk::security_screens
