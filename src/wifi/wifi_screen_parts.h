// Pieces the Wi-Fi screens share: sizes for wide screens, legible text
// colours, hairlines, grey section headers, and what follows a change of the
// Wi-Fi name (the stored record, the announcement, whether the restart wait
// runs).
#pragma once

#include <memory>
#include <string>

#include "platform/view/widgets.h"
#include "session/router_records.h"
#include "uikit/metrics.h"

namespace velk::wifi_screens {

// The colours of texts on these screens: dark grey, the link blue, light grey.
inline velk::ui::Color inkColor() { return velk::ui::Color::rgb(68, 68, 68); }
inline velk::ui::Color linkColor() { return velk::ui::Color::rgb(66, 139, 239); }
inline velk::ui::Color greyTextColor() { return velk::ui::Color::rgb(153, 153, 153); }

// A size of the layout, 1.15 times larger on screens at least 414 points wide.
using velk::uikit::wide;

// The text colour, darkened in its own hue where it would not stand out from
// the background enough to be read.
velk::ui::Color legible(const velk::ui::Color& text, const velk::ui::Color& background);

// A label with the usual look of these screens.
std::shared_ptr<velk::ui::Label> makeLabel(const velk::ui::Rect& frame, const std::string& text, double fontSize,
                                           const velk::ui::Color& color,
                                           velk::ui::TextAlignment align = velk::ui::TextAlignment::Left);
// A hairline ("seperator_line", 0.5 points) across `parent` at y.
void addHairline(velk::ui::View& parent, double y, double x = 0, double width = -1);
// A grey strip with a caption 11 points from the left, as section headers are.
std::shared_ptr<velk::ui::View> greyHeader(double width, double height, const std::string& caption, double fontSize);

// The router a request addresses now (null without one).
std::shared_ptr<VELKCorvane> currentRouter();
// Whether a change of the Wi-Fi is followed by the restart wait: not when the
// router is bound to the signed-in account and reached through the cloud.
// Taken when the write is sent.
bool restartWaitFollows(const std::shared_ptr<VELKCorvane>& router);
// The router took a new Wi-Fi name: its stored record holds it (and is saved
// while it is the current router), and "router wireless info changed" is posted.
void storeNewWiFiName(const std::shared_ptr<VELKCorvane>& router, const std::string& name);

}  // namespace velk::wifi_screens
