// The rules of the guest network, without screens: its name when it is
// opened or closed, the firmware tests of the automatic closing, the value
// written for it, the password lines and the countdown's figures. (Guests
// are named as the device list names hosts: devices/guest_report_rules.h.)
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/guest_network.h"

namespace velk::wifi {

// Firmware from which the router closes an unused guest network by itself.
inline constexpr const char* kGuestAutoCloseVersion = "1.0.8.131";
// The stem of a guest network's name when neither the guest nor the router has one.
inline constexpr const char* kGuestDefaultStem = "OrbWiFi";
// Characters of the guest key on the first password line.
inline constexpr std::size_t kGuestKeyLineLength = 40;

// "Open" is enable 1 with the name broadcast.
bool isGuestOpen(const VELKCGIVisitorStatus& status);

// The name written when the network is opened: the guest name unchanged once
// a name has been set or when it holds the suffix; else its last "-" part
// replaced by the suffix (the suffix added when it has no "-"); without a
// guest name, the router's name with "-" and the suffix; else none ("").
std::string visitorWifiName(std::string_view guestSsid, std::string_view routerSsid, bool hasSetted,
                            std::string_view suffix);
// The name written when the network is closed: the guest name; else the
// router's name with "-" and the suffix; else the default stem with them.
std::string visitorWiFiNameWithoutChanged(std::string_view guestSsid, std::string_view routerSsid,
                                          std::string_view suffix);

// The firmware test of the write's automatic-closing value (no length condition).
bool guestAutoCloseFirmware(std::string_view version);
// Whether the ring shows its automatic-closing check box: at least 12
// characters and the firmware test, or a version naming "debug" or "link".
bool guestRingShowsAutoClose(std::string_view version);
// The "auto_close_enable" a write sends: 1 when ticked; else 0 on firmware
// that closes by itself; else the value read from the router.
std::int32_t autoCloseValue(bool ticked, bool firmwarePasses, std::int32_t readValue);

// The password line: "密码：<key>", or the first 40 characters and the rest on
// a second line.
std::string passwordLine(std::string_view key);

// The countdown after `ticks` steps of 0.1 s of a count of `counter` seconds:
// the seconds shown (truncated towards zero), the ring's progress (never below
// 0), and whether the count has ended (the progress reads exactly 0).
struct CountdownState {
  int restSeconds = 0;
  float progress = 1;
  bool ended = false;
};
CountdownState countdownAfter(int counter, int ticks);

}  // namespace velk::wifi
