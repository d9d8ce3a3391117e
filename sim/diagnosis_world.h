// What the network diagnosis finds on the simulated router: whether its WAN
// link is up (the WAN settings reach the Internet and the living world has no
// failure mode on the link) and whether its DNS is
// wrong (a resolver of groups["diagnosis"]["bad_dns"] among the WAN
// settings of the mode in use; a WAN write with other resolvers mends it).
#pragma once

#include <string>

#include "sim/state.h"

namespace velk::sim::diagnosis {

bool wanUp(RouterState& router);
bool dnsBroken(RouterState& router);
// Puts a hijacking resolver in the WAN settings of the mode in use.
void breakDns(RouterState& router);
// The radio power (1 to 100) of the router's Wi-Fi.
void setRadioPower(RouterState& router, int power);
// The speed the router's broadband test measures now, bytes per second: the
// line's rate when one is set, else the living world's download speed, else
// `fallback`.
double lineSpeed(RouterState& router, double fallback);

}  // namespace velk::sim::diagnosis
