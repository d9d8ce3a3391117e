// Device facts the kit's layouts branch on, and its shared colours.
#pragma once

#include "platform/view/application.h"
#include "platform/view/graphics.h"

namespace velk::uikit {

// Screens at least 414 points wide get fonts (and some margins) 1.15 times larger.
inline bool isWideScreen() { return ui::screen::bounds().width() >= 414; }
inline double wideFactor() { return isWideScreen() ? 1.15 : 1.0; }
// A size of a layout drawn for narrow screens, times the wide factor.
inline double wide(double points) { return points * wideFactor(); }
// From system version 7 the bar is 64 points high and content starts 20 points lower.
inline bool systemAtLeast7() { return ui::screen::systemVersion() >= 7; }
inline double navigationBarHeight() { return systemAtLeast7() ? 64 : 44; }
inline double statusBarInset() { return systemAtLeast7() ? 20 : 0; }

inline ui::Color barColor() { return ui::Color::rgb(46, 107, 190); }
inline ui::Color pageColor() { return ui::Color::rgb(241, 241, 241); }
inline ui::Color accentColor() { return ui::Color::rgb(66, 139, 239); }

}  // namespace velk::uikit
