// What the network tools' screens share: font scaling, colours kept legible
// on their backgrounds, and small makers.
#pragma once

#include "platform/view/graphics.h"
#include "platform/view/view.h"
#include "uikit/metrics.h"

namespace velk::diagnosis::look {

inline constexpr double kPi = 3.14159265358979323846;
// Sizes grow by 1.15 on screens at least 414 points wide.
using velk::uikit::wide;
inline bool shortScreen() { return ui::screen::bounds().height() <= 480; }

// Texts on white: grey, dark, blue and red, each at least 4.5:1.
inline const ui::Color kGrey = ui::Color::rgb(117, 117, 117);
inline const ui::Color kDark = ui::Color::rgb(68, 68, 68);
inline const ui::Color kBlue = ui::Color::rgb(36, 110, 214);
inline const ui::Color kRed = ui::Color::rgb(204, 68, 40);
// A light text on the blue panels.
inline const ui::Color kLightBlue = ui::Color::rgb(235, 242, 255);

}  // namespace velk::diagnosis::look
