// The rules without screens behind the touch-to-connect guest list and the
// weekly report page: which guests are shown and under which name, how the
// week's devices are named from the identification results, the object the
// report page receives and the addresses the page may load.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/guest_network.h"
#include "api/touch_link_commands.h"
#include "cloud_query/cloud_device_info.h"

namespace velk::devices {

// ---- touch-to-connect ----

// The guests the router lets in through touch-to-connect (mode 2), in the
// router's order, each under its alias, label or name, else its host name.
std::vector<std::shared_ptr<VELKCGIVisitorDevice>> touchLinkGuests(
    const std::vector<std::shared_ptr<VELKWebOrbQuickLinkDevice>>& devices);

// A guest's name from an identification result: the product name, else the
// model, else the name it had, else "家里的手机"; a platform the name table
// knows is named by the table.
std::string touchLinkGuestName(const std::string& productName, const std::string& model, const std::string& current);

// The name the device list gives a guest (a host on Wi-Fi, not the phone
// itself) that the router calls `hostName`: from what the identification
// service knows of it (none when nothing), else the host name, else
// "家里的手机".
std::string guestHostName(const std::string& hostName, const CloudDeviceInfo* identified);
// The same for a guest for which the router reports no name of its own (no
// alias, label, name or host name).
std::string namelessGuestName(const CloudDeviceInfo* identified);

// "%d位朋友".
std::string friendsCountText(std::size_t count);

// ---- weekly report ----

// The truth value and the integer value of a text, read as the platform's
// string class reads them ("1", "true", "yes" are true; "12ab" is 12).
bool textTruth(const std::string& text);

// Names the report's devices that the identification results match (by MAC):
// the identification fields, the display name (alias first, then the host
// naming rules, then "家里的手机" / "家里的电脑") and the brand or platform
// id ("1" wireless, "36" wired when the rules know none). Devices no result
// matches keep their name and id unset.
void nameReportDevices(VELKWeeklyReportInfo& report, const std::vector<CloudDeviceInfoRef>& results);

// Whether the report has figures to show (its top speed or its running time).
bool reportHasData(const VELKWeeklyReportInfo* report);

// The object handed to the page's setViewData.
nlohmann::json weeklyReportViewData(const VELKWeeklyReportInfo& report, const std::string& avatarUrl,
                                    const std::string& userName);

// "setViewData(<compact JSON>)", with the two line separators that end a
// script line written as escapes, so any text makes a valid script.
std::string setViewDataScript(const nlohmann::json& data);

// Whether a page address lies on the report web host: the same scheme, host
// (letter case ignored) and port as the report page's own address.
bool isReportWebAddress(const std::string& url, const std::string& reportPage);

}  // namespace velk::devices
