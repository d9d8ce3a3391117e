// The simulated router as a living thing: while its world runs, the WAN
// download speed and byte counters, the number of connected hosts and the run
// time follow the world's clock, and a failure mode can be chosen (WAN down,
// cable unplugged, offline for the cloud), for good or for a number of world
// seconds. Everything is a function of the world's clock, so the same clock
// gives the same figures.
//
// The world of a router lives in its groups["live"]:
//   "enabled"       the world runs (off by default: the figures then stay as set)
//   "clock"         world seconds since it was started
//   "fault"         "none", "wan_down", "cable" or "offline"
//   "fault_until"   world clock at which the fault ends by itself; 0 for never
//   "base_uptime"   the router's run time when the world started
//   "last_real"     the real clock of the last step (internal)
//   "devices"       the hosts the router knows (10 unless set, at most 250);
//                   its clock decides which of them are online (sim/host_population.h)
// It writes the "all_*" counters of
// groups["devices"]["conn_speed"], groups["system"]["link"], the run time and,
// for the offline mode, the router's "online" flag.
#pragma once

#include <string>

#include "sim/state.h"

namespace velk::sim::live {

// Seconds of the real monotonic clock (what step() is given by the server).
double realNow();

// Moves the world on to the real time `now` (nothing while it is off) and
// writes the figures of its clock into the router.
void step(RouterState& router, double now);
// Moves the world's clock forward by `seconds` at once (also while it is off,
// so that tests step it by hand) and writes the figures.
void advance(RouterState& router, double seconds);
// Whether the world runs.
bool isEnabled(RouterState& router);
// Starts or stops the world. Starting keeps the clock and takes the router's
// present run time as its base when the clock is still 0.
void setEnabled(RouterState& router, bool enabled, double now);
// Chooses a failure mode ("none" ends any); `seconds` > 0 ends it after that
// many world seconds. False (with the reason) for an unknown mode.
bool setFault(RouterState& router, const std::string& fault, double seconds, std::string* error);

// The world as JSON (the group plus the figures it last wrote).
json describe(RouterState& router);
// The control path "/__sim/world": GET describes; POST takes
// {"enabled": bool, "fault": text, "for": seconds, "advance": seconds, "devices": N,
// "time": "HH:MM"} (any of them; "time" sets the router's clock time).
// Returns the HTTP status and the reply.
std::pair<int, json> control(RouterState& router, const std::string& method, const std::string& body);

// The download speed in bytes per second at a world time, without a fault.
double downloadSpeedAt(double clock);
// The number of connected hosts at a world time, of a world nobody sized.
long long hostCountAt(double clock);

// Whether the router's world runs, and its clock.
bool isLiving(RouterState& router);
double clockOf(RouterState& router);
// The world's population, and setting it (0 to 250; also the host count
// while the world is off). False (with the reason) out of range.
long long populationOf(RouterState& router);
bool setPopulation(RouterState& router, long long devices, std::string* error);

}  // namespace velk::sim::live
