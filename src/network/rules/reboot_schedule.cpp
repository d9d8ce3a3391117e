/*
 * Converts between the text fields of a reboot timer record and the weekday numbers and
 * "hour:minute" texts used around it.
 */
#include "network/rules/reboot_schedule.h"

#include <cstdio>

#include "core/string_additions.h"

namespace velk::network {

const std::array<std::string, 7>& weekNames() {
  static const std::array<std::string, 7> names = {"星期一", "星期二", "星期三", "星期四",
                                                   "星期五", "星期六", "星期日"};
  return names;
}

// Accepts 1 to 7 only: "7" gives 7, while "", "0" and "8" give no weekday.
std::optional<int> weekdayOfTimerDay(const std::string& timerDay) {
  if (timerDay.empty()) return std::nullopt;
  const int day = velk::intValue(timerDay);
  if (day < 1 || day > 7) return std::nullopt;
  return day;
}

// Pads to two digits, so 7 and 5 give "07:05". Values are not range-checked, but 32 bytes hold any
// two ints.
std::string timeText(int hour, int minute) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d", hour, minute);
  return buf;
}

std::string timeText(const std::string& hour, const std::string& minute) {
  return timeText(velk::intValue(hour), velk::intValue(minute));
}

std::optional<std::string> hourPart(const std::string& time) {
  const auto colon = time.find(':');
  if (colon == std::string::npos) return std::nullopt;
  return time.substr(0, colon);
}

std::optional<std::string> minutePart(const std::string& time) {
  const auto colon = time.find(':');
  if (colon == std::string::npos) return std::nullopt;
  return time.substr(colon + 1);
}

std::shared_ptr<VELKCGIRebootTimerInfo> rebootRecord(int dayValue, const std::string& time, bool enable) {
  auto info = std::make_shared<VELKCGIRebootTimerInfo>();
  // A time without a colon yields empty hour and minute texts, not an error.
  info->hour = hourPart(time).value_or("");
  info->minute = minutePart(time).value_or("");
  // Whole texts moved in (GCC 12 at -O3 misreads assigning a literal here).
  info->type = std::string("1");
  // Days 0 to 7 pass unchanged and 8 wraps to "0", which weekdayOfTimerDay reads as no weekday.
  info->timer_day = std::to_string(dayValue % 8);
  info->enable = std::string(enable ? "1" : "0");
  return info;
}

}  // namespace velk::network
