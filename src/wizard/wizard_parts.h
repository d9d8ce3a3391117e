// Pieces the wizard's pages share: sizes for wide screens, the page's colours
// (kept legible on the page's light background), labels, the wide buttons and
// the links.
#pragma once

#include <memory>
#include <string>

#include "platform/view/controls.h"
#include "platform/view/widgets.h"
#include "uikit/metrics.h"

namespace velk::wizard {

// A size of the layout, 1.15 times larger on screens at least 414 points wide.
using velk::uikit::wide;
// A vertical gap given for a 568-point-high design, scaled to the height H.
double scaled(double H, double gap);

// The text colour itself, or the lightest shade of it that reads at 4.5:1 on
// the page's light background.
velk::ui::Color legible(const velk::ui::Color& color);
inline velk::ui::Color inkColor() { return velk::ui::Color::rgb(68, 68, 68); }
velk::ui::Color greyTextColor();  // (153, 153, 153), legible
velk::ui::Color linkColor();      // (66, 139, 239), legible

std::shared_ptr<velk::ui::Label> makeLabel(const velk::ui::Rect& frame, const std::string& text, double fontSize,
                                           const velk::ui::Color& color,
                                           velk::ui::TextAlignment align = velk::ui::TextAlignment::Center,
                                           bool bold = false);
// The wide button: white title on "device_admin_mark" (caps 15 and 8).
std::shared_ptr<velk::ui::Button> primaryButton(const velk::ui::Rect& frame, const std::string& title,
                                                double fontSize = 16);
// A text link in the link blue.
std::shared_ptr<velk::ui::Button> linkButton(const velk::ui::Rect& frame, const std::string& title, double fontSize,
                                             velk::ui::ContentHorizontalAlignment align);
// The bottom of the lowest subview (0 without any).
double lowestBottom(const velk::ui::View& view);

}  // namespace velk::wizard
