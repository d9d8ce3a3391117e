/*
 * Converts time texts to numbers and back, and builds the schedule checks and the written records
 * on top of that. splitColon cuts a text, getHour and getMinute pick a part, and the checks pass
 * those parts through velk::intValue before comparing; a missing part goes in as an empty text.
 * twoDigits works the other way for getDateString and getDateFromString. The functions share no
 * state, so no order of calls is needed.
 */
#include "wifi/rules/timer_rules.h"

#include <cstdio>
#include <string>
#include <vector>

#include "core/common_utility.h"
#include "core/string_additions.h"

namespace velk::wifi {

namespace timer_rules_parts {

// The views point into the caller's text, which must outlive them. There is at least one part:
// "07:00" gives "07" and "00", "7:" gives "7" and an empty part, and an empty text gives one empty
// part.
std::vector<std::string_view> splitColon(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(':', start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::string twoDigits(int value) {
  char text[16];
  // The range test keeps a zero from landing before a minus sign: 7 gives "07", 12 gives "12" and
  // -5 gives "-5".
  std::snprintf(text, sizeof text, value >= 0 && value < 10 ? "0%d" : "%d", value);
  return text;
}

}  // namespace timer_rules_parts
using namespace timer_rules_parts;

std::optional<std::string> getHour(std::string_view timeText) {
  const auto parts = splitColon(timeText);
  if (parts.size() < 2) return std::nullopt;
  return std::string(parts[0]);
}

std::optional<std::string> getMinute(std::string_view timeText) {
  const auto parts = splitColon(timeText);
  if (parts.size() < 2) return std::nullopt;
  return std::string(parts[1]);
}

std::string getDateFromString(std::string_view minute, std::string_view withHour) {
  return twoDigits(velk::intValue(withHour)) + ":" + twoDigits(velk::intValue(minute));
}

std::string getDateString(int hour, int minute) { return twoDigits(hour) + ":" + twoDigits(minute); }

bool timeIntelvalLessThan5MinFromTime(std::string_view from, std::string_view toTime) {
  const int fh = velk::intValue(getHour(from).value_or(""));
  const int fm = velk::intValue(getMinute(from).value_or(""));
  const int th = velk::intValue(getHour(toTime).value_or(""));
  const int tm = velk::intValue(getMinute(toTime).value_or(""));
  // An end earlier on the clock means midnight lies between. From 23:58 to 00:02 gives 60 - 58 + 2
  // = 4, which is too short; from 23:55 to 00:00 gives 5, which is enough.
  if (fh > th || (fh == th && fm > tm)) {
    // Only the step from the last hour of a day to the first of the next can be that short.
    return fh == 23 && th == 0 && 60 - fm + tm < 5;
  }
  // Within one day both times become minutes since midnight: 10:58 to 11:02 is 662 - 658 = 4.
  // Equal times give 0, so they count as too short and not as a full day.
  return (th * 60 + tm) - (fh * 60 + fm) < 5;
}

bool checkTimeWillTurnWiFiOFF(std::string_view offText, std::string_view onText, int nowHour, int nowMinute) {
  const int a = velk::intValue(getHour(offText).value_or(""));
  const int c = velk::intValue(getMinute(offText).value_or(""));
  const int e = velk::intValue(getHour(onText).value_or(""));
  const int g = velk::intValue(getMinute(onText).value_or(""));
  const int l = nowHour, o = nowMinute;
  const bool afterOff = l > a || (l == a && o >= c);
  const bool beforeOn = l < e || (l == e && o <= g);
  // Across midnight one passing test is enough, within a day both must pass. For 23:00 to 07:00 at
  // 02:30, afterOff is false but beforeOn is true, so the answer is true. For 13:00 to 14:00 at
  // 15:00, beforeOn is false and so is the answer.
  const bool crossesMidnight = a > e || (a == e && c > g);
  return crossesMidnight ? (afterOff || beforeOn) : (afterOff && beforeOn);
}

std::optional<std::string> romVersionPart(std::string_view version) {
  const std::size_t dash = version.rfind('-');
  // "R1-V1.0.2" leaves "V1.0.2" here and answers "1.0.2"; a text ending in a dash leaves nothing
  // to answer.
  std::string_view part = dash == std::string_view::npos ? version : version.substr(dash + 1);
  if (part.size() < 2) return std::nullopt;
  return std::string(part.substr(1));
}

bool needCheckTimer(std::string_view version) {
  // The length counts the whole version text, not just its firmware part.
  if (version.size() <= 11) return false;
  const auto part = romVersionPart(version);
  return part && VELKCommonUtility::compareRomVersion(*part, kWiFiTimerWarningVersion);
}

TimeChoice checkWiFiTimerChoice(bool isOpen, std::string_view chosen, std::string_view offText,
                                std::string_view onText) {
  if (isOpen) {
    // Equality goes first because equal times have a distance of 0 and would otherwise come out as
    // UnderFiveMinutes. It compares texts, so both sides need the same two-digit form.
    if (chosen == offText) return TimeChoice::SameAsOther;
    if (timeIntelvalLessThan5MinFromTime(offText, chosen)) return TimeChoice::UnderFiveMinutes;
  } else {
    if (chosen == onText) return TimeChoice::SameAsOther;
    if (timeIntelvalLessThan5MinFromTime(chosen, onText)) return TimeChoice::UnderFiveMinutes;
  }
  return TimeChoice::Accepted;
}

ShownTimes shownTimes(std::string_view day, std::string_view startHour, std::string_view startMinute,
                      std::string_view endHour, std::string_view endMinute) {
  if (day.empty()) return {kDefaultOffTime, kDefaultOnTime};
  return {getDateFromString(startMinute, startHour), getDateFromString(endMinute, endHour)};
}

void fillTimer(VELKCGITimer& timer, std::string_view offText, std::string_view onText) {
  timer.day = kEveryDay;
  timer.start_hour = getHour(offText).value_or("");
  timer.start_min = getMinute(offText).value_or("");
  timer.end_hour = getHour(onText).value_or("");
  timer.end_min = getMinute(onText).value_or("");
}

std::shared_ptr<VELKNewTimerInfo> newTimerForWrite(const std::shared_ptr<VELKNewTimerInfo>& stored, bool enable,
                                                   std::string_view offText, std::string_view onText) {
  auto info = VELKNewTimerInfo::initWithTimerInfo(stored);
  info->timer_enable = enable ? 1 : 0;
  if (enable) {
    info->timer_day = kEveryDay;
    info->start_hour = getHour(offText).value_or("");
    info->start_minute = getMinute(offText).value_or("");
    info->end_hour = getHour(onText).value_or("");
    info->end_minute = getMinute(onText).value_or("");
  }
  return info;
}

std::shared_ptr<VELKCGILedLightTimerInfo> ledTimerForWrite(const std::shared_ptr<VELKCGILedLightTimerInfo>& stored,
                                                           bool switchOn, std::string_view offText,
                                                           std::string_view onText) {
  auto info = VELKCGILedLightTimerInfo::initWithSelf(stored);
  info->enable = switchOn ? 1 : 0;
  if (switchOn) {
    info->timer_day = kEveryDay;
    info->start_hour = getHour(offText).value_or("");
    info->start_minute = getMinute(offText).value_or("");
    info->end_hour = getHour(onText).value_or("");
    info->end_minute = getMinute(onText).value_or("");
    info->timer_enable = 1;
  }
  return info;
}

}  // namespace velk::wifi
