// The rules of the daily schedules (the Wi-Fi off period and the indicator
// lights' dark period), without screens: the time texts, the five-minute
// rule, whether now lies in the off period, the firmware gate of the
// off-period warning, and the records a write sends.
//
// A period is kept by the router as a start (the radio or the lights go off)
// and an end (they come back). The screens show the off time on the left and
// the on time on the right, each as a text of a two-digit hour, a colon and a
// two-digit minute.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/radio_commands.h"
#include "api/router_data_records.h"

namespace velk::wifi {

inline constexpr const char* kDefaultOnTime = "07:00";
inline constexpr const char* kDefaultOffTime = "23:00";
// Every day of the week, as the router names it.
inline constexpr const char* kEveryDay = "7 1 2 3 4 5 6";
// Firmware from which the Wi-Fi timer screens warn that enabling turns the Wi-Fi off at once.
inline constexpr const char* kWiFiTimerWarningVersion = "1.0.11.30426";

// The part before / after the colon of a time text ("07" of "07:00"); nothing
// when the text has fewer than two colon-separated parts.
std::optional<std::string> getHour(std::string_view timeText);
std::optional<std::string> getMinute(std::string_view timeText);
// The time text of a minute text and an hour text (the minute comes first, as
// the screens name it), each taken by its integer value and given a leading
// zero below 10.
std::string getDateFromString(std::string_view minute, std::string_view withHour);
// The time text of an hour and a minute.
std::string getDateString(int hour, int minute);

// Whether the distance forward in time from `from` to `to` (across midnight
// when needed) is under five minutes. `from` is always the off time and `to`
// the on time: the rule keeps the off period at least five minutes long.
bool timeIntelvalLessThan5MinFromTime(std::string_view from, std::string_view toTime);

// Whether the clock time now (hour, minute) lies in the off period that runs
// from the off time to the on time, both minutes included.
bool checkTimeWillTurnWiFiOFF(std::string_view offText, std::string_view onText, int nowHour, int nowMinute);

// The firmware part of a version text: the part after its last "-" (the whole
// text without one) less its first character; nothing when that leaves an
// empty text.
std::optional<std::string> romVersionPart(std::string_view version);
// Whether the router's firmware warns about the off period: more than 11
// characters and a firmware part at least kWiFiTimerWarningVersion.
bool needCheckTimer(std::string_view version);

// What a chosen time does on a Wi-Fi timer screen.
enum class TimeChoice { Accepted, SameAsOther, UnderFiveMinutes };
// `isOpen`: the on time was chosen (else the off time); `chosen` is the new
// text, `offText` and `onText` what the buttons show.
TimeChoice checkWiFiTimerChoice(bool isOpen, std::string_view chosen, std::string_view offText,
                                std::string_view onText);

// The off and on texts a record shows: its start and end when the day list is
// not empty, else the defaults.
struct ShownTimes {
  std::string off;
  std::string on;
};
ShownTimes shownTimes(std::string_view day, std::string_view startHour, std::string_view startMinute,
                      std::string_view endHour, std::string_view endMinute);

// The schedule of a write: every day, start from the off text, end from the
// on text (two-digit texts as shown).
void fillTimer(VELKCGITimer& timer, std::string_view offText, std::string_view onText);
// The separate timer interface's record to write: a copy of the stored one
// (an empty one without), enabled or not; an enabled one takes every day and
// the two texts, a disabled one keeps the stored times.
std::shared_ptr<VELKNewTimerInfo> newTimerForWrite(const std::shared_ptr<VELKNewTimerInfo>& stored, bool enable,
                                                   std::string_view offText, std::string_view onText);
// The indicator lights' record to write: a copy of the stored one with
// `enable` from the switch; switched on, also every day, the two texts and
// timer_enable 1; switched off, everything else as the router gave it.
std::shared_ptr<VELKCGILedLightTimerInfo> ledTimerForWrite(const std::shared_ptr<VELKCGILedLightTimerInfo>& stored,
                                                           bool switchOn, std::string_view offText,
                                                           std::string_view onText);

}  // namespace velk::wifi
