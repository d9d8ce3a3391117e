/*
 * Works out guest network names, automatic closing values, password text and countdown figures
 * from the arguments alone. Both name functions build on join, and the opening one also uses
 * splitDash to exchange the last part. The ring test reuses the firmware test and adds its own
 * conditions. The countdown is recomputed from the total number of ticks on every call, so no
 * remainder is carried between calls.
 */
#include "wifi/rules/guest_rules.h"

#include <algorithm>
#include <vector>

#include "core/common_utility.h"
#include "core/utf16.h"
#include "wifi/rules/timer_rules.h"

namespace velk::wifi {

namespace guest_rules_parts {

// Empty parts are kept, so "a--b" gives "a", "" and "b", and a text without a dash gives one part.
// The parts are views into the text and must not outlive it.
std::vector<std::string_view> splitDash(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find('-', start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string join(std::string_view a, std::string_view b) {
  std::string out(a);
  out += "-";
  out += b;
  return out;
}

}  // namespace guest_rules_parts
using namespace guest_rules_parts;

bool isGuestOpen(const VELKCGIVisitorStatus& status) { return status.enable == 1 && status.broadcast_ssid == 1; }

std::string visitorWifiName(std::string_view guestSsid, std::string_view routerSsid, bool hasSetted,
                            std::string_view suffix) {
  if (guestSsid.empty()) return routerSsid.empty() ? std::string() : join(routerSsid, suffix);
  if (hasSetted || guestSsid.find(suffix) != std::string_view::npos) return std::string(guestSsid);
  const auto parts = splitDash(guestSsid);
  if (parts.size() == 1) return join(guestSsid, suffix);
  std::string out;
  // Stops before the last part, which the suffix replaces: "Home-Net-Old" with the suffix "Guest"
  // becomes "Home-Net-Guest".
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    out += parts[i];
    out += "-";
  }
  out += suffix;
  return out;
}

std::string visitorWiFiNameWithoutChanged(std::string_view guestSsid, std::string_view routerSsid,
                                          std::string_view suffix) {
  if (!guestSsid.empty()) return std::string(guestSsid);
  if (!routerSsid.empty()) return join(routerSsid, suffix);
  return join(kGuestDefaultStem, suffix);
}

bool guestAutoCloseFirmware(std::string_view version) {
  const auto part = romVersionPart(version);
  // A version without a usable part fails the test, and the comparison is then skipped.
  return part && VELKCommonUtility::compareRomVersion(*part, kGuestAutoCloseVersion);
}

bool guestRingShowsAutoClose(std::string_view version) {
  // The length condition applies to the firmware test alone; a short version containing "debug"
  // still passes below.
  if (version.size() >= 12 && guestAutoCloseFirmware(version)) return true;
  return version.find("debug") != std::string_view::npos || version.find("link") != std::string_view::npos;
}

std::int32_t autoCloseValue(bool ticked, bool firmwarePasses, std::int32_t readValue) {
  if (ticked) return 1;
  // On other firmware the value read is sent back, so the write leaves the router's setting
  // unchanged.
  return firmwarePasses ? 0 : readValue;
}

std::string passwordLine(std::string_view key) {
  // The length is counted in UTF-16 units, not UTF-8 bytes. A key of 40 units stays on one line,
  // and one of 41 puts a single unit on the second.
  const std::u16string units = velk::utf16::fromUtf8(key);
  if (units.size() <= kGuestKeyLineLength) return "密码：" + std::string(key);
  return "密码：" + velk::utf16::toUtf8(std::u16string_view(units).substr(0, kGuestKeyLineLength)) + "\n" +
         velk::utf16::toUtf8(std::u16string_view(units).substr(kGuestKeyLineLength));
}

CountdownState countdownAfter(int counter, int ticks) {
  CountdownState s;
  // A count of zero or less returns the defaults, with ended false, and avoids the division below.
  if (counter <= 0) return s;
  // Computed in double precision, held in single precision.
  const float elapsed = static_cast<float>(ticks * 0.1);
  // A count of 10 after 25 ticks has 2.5 seconds elapsed, so it shows 7 with a progress of 0.75.
  s.restSeconds = static_cast<int>(static_cast<float>(counter) - elapsed);
  s.progress = std::max(1.0f - elapsed / static_cast<float>(counter), 0.0f);
  // The exact comparison works because max() returns 0.0f itself once the time is used up.
  s.ended = s.progress == 0.0f;
  return s;
}

}  // namespace velk::wifi
