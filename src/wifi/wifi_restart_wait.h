// The wait while the router restarts its Wi-Fi after a change of names,
// passwords or channels: a 10-second waiting screen over a blurred picture
// of the screen that made the change, after which the application goes back
// to the home screen.
#pragma once

#include <memory>

#include "platform/view/controller.h"
#include "uikit/waiting.h"

namespace velk::wifi_screens {

inline constexpr int kWiFiRestartSeconds = 10;

// Presents the waiting screen as a pop-up over `screen`; the delegate (the
// screen) is told when the count is over.
void showWiFiRestartWait(velk::ui::ViewController& screen, const std::shared_ptr<VELKWaitingExitDelegate>& delegate);
// Takes the waiting pop-up away; once it has gone, the navigation stack goes
// back to its root, the home screen.
void endWiFiRestartWait(velk::ui::ViewController& screen);

}  // namespace velk::wifi_screens
