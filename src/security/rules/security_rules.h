// The texts and checks of the security centre and family protection that
// need no screen: a children entry's blocked period as its card shows it, the
// editor's four-digit times and name check, the family-watch card's title and
// the family-watch push card's sentence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "api/security_protection.h"

namespace velk::security_rules {

// Every day of the week, as the editor always sends them.
inline constexpr const char* kAllDays = "MON,TUS,WED,THU,FRI,SAT,SUN";

// "21:00-23:30", or "21:00-次日07:00" when the period runs into the next day.
std::string periodText(const VELKWebOrbChildrenInfo& entry);
// "不允许上网", empty when start and end are equal.
std::string periodCaption(const VELKWebOrbChildrenInfo& entry);
// An hour and minute as four digits, hours first ("0705").
std::string fourDigits(int hour, int minute);
// Hour and minute of four digits "HHmm"; nothing when they do not read as a time.
std::optional<std::pair<int, int>> readFourDigits(const std::string& hhmm);

// A device name as typed, with white space other than line breaks cut from both ends.
std::string trimName(const std::string& name);
// Why a (trimmed) name cannot be used: "设备名称不能为空" when it weighs
// nothing, "设备名称长度不能超过30个字符" when it weighs more than 30; "" when it can.
std::string renameProblem(const std::string& trimmedName);

// The family card's title: the display name, the alias or the label with at
// least two characters, else a one-character display name; "" when none of
// them serves (the card then shows "家里的设备").
std::string familyCardTitle(const VELKFamilyMemberInfo& member);

// What the family-watch push card reads of its record.
struct FamilyWatchFields {
  std::string name, alias, dev_label;
  std::optional<std::int64_t> action_type;  // 1 came on line, 0 went off line
  std::string time;                         // seconds since 1970, as text
  std::string end_ssid, ssid;
};
// The card's sentence and the parts of it that are coloured.
struct WatchSentence {
  std::string text;
  std::string name;      // "" when the record names nothing
  std::string timeText;  // "" when it carries no time
};
// The action text: the looked-up "上线" (1) or "下线" (0, also no action),
// "下线/上线" for any other value.
std::string watchActionText(const std::optional<std::int64_t>& action);
WatchSentence watchSentence(const FamilyWatchFields& f);
// The Wi-Fi name the card shows: end_ssid, else ssid; "" hides the row.
std::string watchSsid(const FamilyWatchFields& f);

// The security centre's data line for the router's incoming packet count.
std::string packetLine(const std::optional<std::string>& count);

}  // namespace velk::security_rules
