// The setup wizard's rules without screens: the input tests of the WAN forms
// and of the Wi-Fi page, the form a detected WAN type opens on, the password
// strength display, the progress page's timed texts, the error page's texts
// and the ISP hotlines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/view/graphics.h"

namespace velk::wizard_rules {

// ---- WAN settings page ----

// The segment index the WAN settings page opens on: 1 (dynamic address) for a
// reported type 1, else 0 (PPPoE). The static form is never preselected.
int calcSelectIndex(int wanType);

// The message of the first failing PPPoE test, empty when both pass.
std::string checkPPPoE(std::string_view account, std::string_view password);

// The router's LAN address and mask, when known (the address test compares
// with them); without them the last four address rules accept everything.
struct LanInfo {
  std::string lanIp, lanMask;
  bool known() const { return !lanIp.empty() && !lanMask.empty(); }
};

// Kinds of the address test and the prefixes of their messages.
enum AddressKind { kAddressIp = 1, kAddressGateway = 3, kAddressFirstDns = 4, kAddressBackupDns = 5 };

// The address test: the kind's prefix followed by the first rule's message;
// empty when the address passes.
std::string checkStatic(std::string_view address, int kind, const LanInfo& lan = {});
// The static form's test of address, mask, gateway and the two DNS servers:
// the first message found, empty when the input is accepted.
std::string checkStaticSetting(std::string_view ip, std::string_view mask, std::string_view gw,
                               const std::vector<std::string>& dns, const LanInfo& lan = {});

// ---- Wi-Fi name and password page ----

// The message of the last failing test, empty when all pass.
std::string checkWiFiPage(std::string_view ssid, std::string_view password);

// The strength display of a level (0 to 3): image name, word key, colour.
struct Strength {
  const char* image;
  const char* word;
  velk::ui::Color color;
};
Strength strengthOf(int level);
// The level shown for a password (VELKCommonUtility::checkVX10WifiPswStrength).
int strengthLevel(std::string_view password);

// ---- Progress page ----

// One timed step of a script: at `seconds`, the texts and the picture (empty
// introduction: unchanged).
struct TimedText {
  double seconds;
  const char* introduction;
  const char* detail;
  const char* picture;
};
// The texts of type 0 (WAN type detection) and type 2 (restart wait), in time order.
const std::vector<TimedText>& detectionScript();
const std::vector<TimedText>& restartScript();
// The seconds after which detection queries the router, and the restart wait's length.
inline constexpr double kWanTypeQueryAt = 6;
inline constexpr double kLinkStateAt = 5;
inline constexpr double kProbeDelay = 8.5;
inline constexpr double kProbeResultDelay = 1.5;
inline constexpr double kRestartWait = 30;
// Probe attempts: a failed set request tries again while fewer than this many started ...
inline constexpr unsigned kMaxProbeSetAttempts = 4;
// ... a failed result request while fewer than this many.
inline constexpr unsigned kMaxProbeResultAttempts = 6;

// The error page's error type after a failed online test: 1 (account or
// password) after a PPPoE save, else 0 (no Internet).
int errTypeAfterFailedTest(int savedWanType);

// ---- WAN error page ----

struct ErrorPage {
  const char* picture;
  const char* status;
  const char* retryTitle;
  bool complex;  // back button and help link as well
};
ErrorPage errorPageOf(int errType);

// ---- ISP hotlines ----

struct Hotline {
  const char* op;  // a key of the strings table
  const char* phoneNumber;
};
const std::vector<Hotline>& hotlines();
// The address that calls a row's number.
std::string dialUrl(std::size_t row);

}  // namespace velk::wizard_rules
