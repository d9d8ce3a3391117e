// Event pushes of the simulated cloud: when a router's world produces an event
// (a guest asks to join, a watched device comes on line, the USB disk is
// unplugged ...), the cloud sends it to every phone whose token is registered
// for that router, unless the phone's do-not-disturb window for the router
// holds on the simulator's clock. Other parts of the simulator call
// sendEventPush; the world command's events come through raiseEvent.
#pragma once

#include <string>

#include "sim/routes.h"

namespace velk::sim {

class PushService;

// Whether the four-digit window start..end ("HHmm") holds at that minute of
// the day: never when start equals end or either does not read; across
// midnight when start is later than end; both ends count.
bool quietAt(const std::string& start, const std::string& end, int minuteOfDay);

// The window a token registered for a router: the router's own setting of
// that token (push/updateapnstoken) when there is one, else the window of the
// token's registration. {"silence_start", "silence_end"}; {} when the token is
// not registered for the router.
json pushWindow(const CloudState& cloud, const std::string& token, const std::string& rid);

// Sends {"zavo": zavo with "rid" = rid} to the phones registered for rid whose
// window does not hold at the time of day of the peer's router (its world's
// clock; "world time HH:MM" sets it). The number of phones reached.
int sendEventPush(PeerContext& peer, const std::string& rid, const json& zavo);

// A world event of the router: makes what the event says happen in the
// router's state where it keeps it (a guest's request in its touch-to-connect
// list, a new host) and returns the event's "zavo" (without "rid"), or null
// with the reason for an unknown kind. Kinds: "new-device" (1), "attack" (5),
// "attack6" (6), "guest" (4), "family" (15, "family-off" for off line),
// "child" (16), "usb" (17), "device-off" (2), "app-update" (101).
json worldEvent(RouterState& router, const std::string& kind, const std::string& mac, double now,
                std::string* error);

}  // namespace velk::sim
