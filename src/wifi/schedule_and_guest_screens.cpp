/*
 * Bundles the registration calls of three screen modules, so a caller needs only one include and
 * one call.
 */
#include "wifi/schedule_and_guest_screens.h"

#include "wifi/guest_network_screen.h"
#include "wifi/led_schedule_screen.h"
#include "wifi/wifi_timer_screen.h"

namespace velk::wifi {

void registerScheduleAndGuestScreens() {
  registerWiFiTimerScreens();
  registerGuestNetworkScreen();
  registerLedScheduleScreen();
}

}  // namespace velk::wifi
