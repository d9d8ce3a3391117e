// Small things the security screens share: the text grey, the wide-screen
// font factor, the height of a list's section header and MACs in lower case.
#pragma once

#include <cctype>
#include <string>

#include "platform/view/graphics.h"
#include "uikit/metrics.h"

namespace velk::security_screens {

inline velk::ui::Color textGrey() { return velk::ui::Color::rgb(68, 68, 68); }
inline double fontFactor() { return velk::uikit::wideFactor(); }
inline double sectionHeaderHeight() { return velk::uikit::isWideScreen() ? 37.95 : 33; }
inline std::string lowerMac(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace velk::security_screens
