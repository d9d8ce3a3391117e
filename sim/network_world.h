// What the simulated router's network and system settings do beyond keeping
// what was written: the WAN line (whether the chosen access mode and its
// settings reach the Internet), the VPN clients' connections, the weekly
// reboot at its time on the simulator's clock, and the firmware update's
// steps with a failure mode for each.
//
// The line's side lives in groups["wan_line"]:
//   "pppoe_user", "pppoe_pass"        the account the line's dial-up server accepts
//   "static_gateway", "static_mask"   the line's gateway and network for a static address
//   "vpn_server", "vpn_user", "vpn_pass"  the VPN server the clients can reach and its account
//   "internet", "reason"              the judgement of the WAN settings (written by the router)
// The weekly reboot keeps groups["system"]["scheduled_reboot"]:
//   {"generation", "due" (seconds since 1970 on the simulator's clock, 0: none), "fired"}
#pragma once

#include <string>

#include "sim/routes.h"

namespace velk::sim::network_world {

// The line's group, with its defaults.
json& line(RouterState& router);

// Judges the WAN settings as they stand (after a write): DHCP reaches the
// Internet; PPPoE only with the line's account (the password as the
// application enciphered it); a static address only with the line's gateway
// and an address in its network under the given mask. Writes "internet" and
// "reason" and the WAN port's link.
void judgeWan(const PeerContext& peer, RouterState& router);
// Whether the WAN settings reach the Internet (true until judged otherwise).
bool wanReachesInternet(RouterState& router);
// The link of the WAN port without a world fault: up with its address, or
// down when the settings do not reach the Internet.
json wanLink(RouterState& router);

// A VPN client entry after a write: "status" "connected" when it is enabled
// with the line's server and account, "failed" when enabled otherwise,
// "disconnected" when off.
void judgeVpn(const PeerContext& peer, RouterState& router, json& entry);

// (Re)plans the weekly reboot from the schedule as it stands: the next time
// its weekday, hour and minute come round in the router's local time; an
// earlier plan is dropped. When the time comes the router restarts and the
// next week's reboot is planned.
void planReboot(PeerContext& peer, RouterState& router);
// Seconds until the planned reboot on the simulator's clock; negative: none.
double secondsToReboot(PeerContext& peer, RouterState& router);

// The firmware update's failure modes: "" (none), "download", "check",
// "write" or "restart". False for an unknown one.
bool setUpdateFailure(RouterState& router, const std::string& step);

}  // namespace velk::sim::network_world
