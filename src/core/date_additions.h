// Dates in the house style: calendar comparisons, pattern formatting and
// parsing in the local time zone, and short duration texts.
//
// Patterns use the date-format letters the screens need: yyyy/yy (year; Y
// reads as y), MM/M (month), dd/d (day), HH/H (hour 0-23), hh/h (hour 1-12),
// mm/m (minute), ss/s (second), a (上午/下午 when parsing, AM/PM when
// formatting) and text in single quotes; other characters stand for
// themselves.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velk {

using Date = std::chrono::system_clock::time_point;

// The instant `seconds` after 1970-01-01 UTC; nothing for a value that is not
// finite or lies outside the years a Date can hold.
std::optional<Date> dateWithTimeIntervalSince1970(double seconds);
double timeIntervalSince1970(Date date);

// Formats and parses with a pattern in the local time zone. Parsing needs the
// whole text to match; fields the pattern lacks default to 2000-01-01 00:00:00.
std::string formatDate(Date date, std::string_view pattern);
std::optional<Date> parseDate(std::string_view text, std::string_view pattern);

}  // namespace velk

namespace NSDate_Additonal {

// YES when both dates fall on the same calendar day (local time); NO for no date.
bool isEqualDay(velk::Date self, const std::optional<velk::Date>& other);
// YES when both dates fall in the same calendar year (local time); NO for no date.
bool isEqualYear(velk::Date self, const std::optional<velk::Date>& other);
// The date formatted with the pattern.
std::string stringWithFormat(velk::Date self, std::string_view pattern);
// A short duration text for a number of seconds, rounded up:
// "1天以上" above 89999, "%ld分%ld秒" below 3600, else "%ld小时%ld分".
std::string createStringWithNumber(double seconds);
// Epoch seconds formatted "yyyy-MM-dd HH:mm:ss".
std::string createDateStringWithTimeInterval(double epochSeconds);

}  // namespace NSDate_Additonal

class TimeUtility {
 public:
  // The hour (0-23) or minute of the date in local time.
  static int getHour(velk::Date date);
  static int getMinute(velk::Date date);
  // A clock time "H:mm" read as a date (2000-01-01 at that time, local time zone);
  // nothing when it does not read.
  static std::optional<velk::Date> getDateFromString(std::string_view text);
  // The text read with the pattern; nothing when the pattern is empty or the text does not read.
  static std::optional<velk::Date> getDateFromString(std::string_view text, std::string_view format);
  // Epoch seconds formatted with the pattern, "yyyy/MM/dd" when the pattern is empty.
  static std::string createDateStringFromNumber(double seconds, std::string_view format);
};
