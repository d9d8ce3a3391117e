// Small helpers shared by the settings, about, app-centre and feedback screens.
#pragma once

#include <memory>
#include <string>

#include "platform/view/widgets.h"
#include "platform/view/view.h"
#include "uikit/metrics.h"

namespace velk::settings {

// A version threshold: the router's version string carries a prefix; the part
// after its last "-", less its first character, is compared with the
// threshold (equal or newer reaches it), and only when the whole string has
// at least 12 characters.
bool romVersionReaches(const std::string& routerVersion, const std::string& threshold);

// The firmware version of the router under management ("" without one).
std::string currentRouterVersion();

// A label with the look the screens give their texts; sizes are multiplied by
// 1.15 on wide screens.
std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, const std::string& text, double fontSize,
                                     const ui::Color& color, ui::TextAlignment align = ui::TextAlignment::Left);

// A value for narrow screens, times 1.15 on screens at least 414 points wide.
using uikit::wide;

inline ui::Color inkColor() { return ui::Color::rgb(68, 68, 68); }
inline ui::Color greyTextColor() { return ui::Color::rgb(153, 153, 153); }
inline ui::Color selectedRowColor() { return ui::Color::rgb(238, 238, 238); }

// Registers the screens of the settings, about, app centre, feedback and
// share sheet under their class names.
void registerSettingsScreens();

}  // namespace velk::settings
