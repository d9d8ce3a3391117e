// The simulated router's protections as a living thing, stepped with the
// living world's clock (sim/live_world.h):
// - the packet figures: the WAN's incoming packet count ("all_in_pkt" of the
//   host monitor) and the interception's blocked counts grow with the clock,
//   much faster while an attack runs ("world attack [seconds]");
// - the children's time limits: a device with a children entry whose period
//   covers the router's time of day is cut off (its speeds drop to 0 and it
//   is marked "internet_blocked") and let back afterwards;
// - the family watch: a watched device that comes on line or goes off line
//   gets its member's last action and time, and the event is queued as the
//   family-watch push the cloud sends (takeFamilyWatchPushes).
//
// State in groups["security"]["world"]: "attack_until" (world clock; 0 none),
// "packets" and "blocked" (counts so far), "last_clock", "day_base" (seconds
// after midnight at world clock 0, from the local time when first stepped),
// "week_day" (0 Monday … 6 Sunday at world clock 0; the time of day is the
// Wi-Fi schedule's), "epoch_base" (the Unix
// time at world clock 0), "cut_off" (MAC → the speeds it had), "online"
// (watched MACs on line at the last step) and "pushes" (payloads not yet taken).
#pragma once

#include <string>
#include <vector>

#include "sim/state.h"

namespace velk::sim {

// The router's security group (sim/security_routes.cpp), every default key present.
json& securityGroup(RouterState& router);

}  // namespace velk::sim

namespace velk::sim::security_world {

// Moves the protections to the world clock `clock` (called by the living world).
void step(RouterState& router, double clock);
// Starts an attack on the WAN for `seconds` world seconds (0: until stopped);
// a negative value stops it.
void setAttack(RouterState& router, double seconds);
bool underAttack(RouterState& router);
// The router's time of day in seconds after midnight at a world clock (the
// one "world time HH:MM" sets).
double dayTime(RouterState& router, double clock);
// Whether a children entry blocks its device at a time of day and week day:
// its period names the day and the time lies in [start, end), an end before
// the start running into the next day; equal times block nothing.
bool blocks(const json& entry, double secondsAfterMidnight, int weekDay);
// The family-watch pushes the router produced since the last call, oldest
// first, as push payloads ({"zavo": {"type": 15, "rid", "mac", "ssid",
// "data": {"endmac", "name", "alias", "dev_label", "action_type", "time", "ssid"}}}).
std::vector<json> takeFamilyWatchPushes(RouterState& router);

}  // namespace velk::sim::security_world
