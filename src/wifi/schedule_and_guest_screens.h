// The Wi-Fi switch and timer screens, the guest network screen and the
// indicator-light schedule, registered with the screen factory under the
// class names their openers use.
#pragma once

namespace velk::wifi {
void registerScheduleAndGuestScreens();
}  // namespace velk::wifi
