// What the simulated router's WAN port is plugged into, for the setup
// wizard's detection and online test. The upstream lives in
// groups["upstream"]["kind"]:
//   "any"     (the default) every access mode reaches the Internet as the
//             line's settings allow; detection reports groups["system"]["wan_type"]
//   "pppoe"   a dial-up server: only PPPoE with the line's account works
//   "dhcp"    a DHCP server: only the dynamic mode works
//   "static"  a fixed address: only the line's static settings work
//   "none"    no cable: the WAN port's link is down ("status" 1) and nothing works
#pragma once

#include <string>

#include "sim/state.h"

namespace velk::sim::upstream {

std::string kind(const RouterState& router);
// False (with the reason) for an unknown kind.
bool setKind(RouterState& router, const std::string& kind, std::string* error);

// What the router's WAN type detection finds: 2 a PPPoE server, 1 a DHCP
// server, 0 nothing (no cable, or a line that answers neither); for "any"
// the configured value.
int detectedWanType(const RouterState& router, int configured);
// Whether the upstream accepts that access mode ("PPPOE", "DHCP", "STATIC").
bool offers(const RouterState& router, const std::string& connectType);
// Whether the cable is plugged in.
bool cabled(const RouterState& router);

}  // namespace velk::sim::upstream
