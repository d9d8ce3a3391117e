// The simulated router's Wi-Fi over the day: its clock time, the radio that
// the daily off periods (the wireless base record's schedule and the separate
// timer plug-in's) and the Wi-Fi switch turn off and on, the guest network
// whose visitors come and go while it is open (and which the router closes by
// itself once nobody has used it for a while, when asked to), and the
// indicator lights' dark period.
//
// Everything follows the world's clock (live_world.h): the router's time of
// day is the clock plus the time of day the world started at. The state lives
// in the router's groups["wifi_schedule"]; the routes of the guest network,
// the indicator lights, the timer plug-in and the Wi-Fi switch are in
// wifi_schedule_routes.cpp.
//
// The radio is what a phone on the router's Wi-Fi meets: while it is off the
// router does not answer requests that come over its Wi-Fi (the cloud still
// reaches it). The settings change at once; a switch by hand takes the radio
// with it kSwitchDelaySeconds later, a schedule at once.
#pragma once

#include <string>

#include "sim/state.h"

namespace velk::sim::wifi_schedule {

inline constexpr double kSwitchDelaySeconds = 15;
// World seconds an open guest network may go unused before the router closes
// it by itself (when its "auto_close_enable" is 1).
inline constexpr double kGuestIdleCloseSeconds = 60;

// Moves the Wi-Fi along to the world clock: the radio follows the settings,
// a pending switch, and the off periods whose start or end passed since the
// last call; the guest network closes itself when unused.
void apply(RouterState& router, double clock);
// Whether the router's Wi-Fi radio is on now.
bool radioOn(const RouterState& router);
// The router's time of day in seconds (0 to 86399) at the world clock.
int timeOfDay(RouterState& router, double clock);
// Sets the router's clock time; no period's start or end counts as passed.
void setTimeOfDay(RouterState& router, double clock, int secondsOfDay);
// "HH:MM" to seconds of the day; -1 for anything else.
int parseClockTime(const std::string& text);
// The radio, the time of day and the guest network, for the world's description.
json describe(RouterState& router, double clock);

}  // namespace velk::sim::wifi_schedule
