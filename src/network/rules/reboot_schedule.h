// The rules of the weekly reboot schedule: weekday names and numbers, the
// time text the screen keeps ("HH:MM"), the record it writes, and the row
// arithmetic of the picker wheels that turn like endless wheels.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "api/vpn_reboot_commands.h"

namespace velk::network {

// "星期一" ... "星期日": weekday n (1 Monday to 7 Sunday) at position n - 1.
const std::array<std::string, 7>& weekNames();

// The weekday of a record's timer_day: its integer value when 1 to 7, nothing
// otherwise (an empty text, 0, 8 or a text without a number).
std::optional<int> weekdayOfTimerDay(const std::string& timerDay);

// Hour and minute texts as the screen shows them: each by its integer value,
// with a leading zero below 10 ("3", "7" -> "03:07").
std::string timeText(const std::string& hour, const std::string& minute);
std::string timeText(int hour, int minute);
// The parts before and after the colon; nothing when there is no colon.
std::optional<std::string> hourPart(const std::string& time);
std::optional<std::string> minutePart(const std::string& time);

// The record a write sends: the time's parts as shown, type "1", timer_day
// "%d" of dayValue modulo 8 and enable "1" or "0".
std::shared_ptr<VELKCGIRebootTimerInfo> rebootRecord(int dayValue, const std::string& time, bool enable);

// The weekday wheel: 3500 rows, the seven names repeated; row r shows the name
// at r modulo 7. Row 419 + n shows weekday n.
inline constexpr int kWeekWheelRows = 3500;
inline constexpr int kWeekWheelLoadRow = 422;
inline int weekWheelRowFor(int weekday) { return 419 + weekday; }
inline int weekdayOfWheelRow(int row) { return ((row % 7) + 7) % 7 + 1; }

// The hour and minute wheels: 24 x 500 and 60 x 500 rows; rows 3720 and 9300 show "00".
inline constexpr int kHourWheelRows = 24 * 500;
inline constexpr int kMinuteWheelRows = 60 * 500;
inline constexpr int kHourWheelBase = 3720;
inline constexpr int kMinuteWheelBase = 9300;

}  // namespace velk::network
