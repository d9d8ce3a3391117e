/*
 * Turns instants into local-time text and back through a small pattern language, and builds
 * calendar comparisons, duration texts and clock-time reading on top of it. formatDate and
 * parseDate both begin with tokenize, so a pattern is split the same way in both directions. Going
 * out, localParts breaks the Date into local calendar fields; coming in, the fields are collected,
 * range-checked and handed to mktime. Failure travels as an empty optional, an empty string, false
 * or 0. Results depend on the process's time zone and, for getDateFromString without a format, on
 * the user's locale.
 */
#include "core/date_additions.h"

#include <clocale>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <vector>

namespace velk {

namespace {

// A pattern is a list of fields (a run of one letter) and literal texts.
struct PatternItem {
  char letter = 0;  // 0 for a literal
  int count = 0;
  std::string literal;
};

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A letter added here also needs a case in the switches of formatDate and parseDate; without one
// it prints nothing, and its digits are read and dropped.
bool isNumericField(char letter) {
  switch (letter) {
    case 'y': case 'Y': case 'M': case 'L': case 'd': case 'H': case 'h': case 'm': case 's':
      return true;
    default:
      return false;
  }
}

// "yyyy-MM" becomes {y,4}, the literal "-", {M,2}.
std::vector<PatternItem> tokenize(std::string_view pattern) {
  std::vector<PatternItem> items;
  auto addLiteral = [&items](std::string_view text) {
    // Neighbouring literal pieces merge, so "'at' HH" gives the single literal "at " followed by
    // {H,2}.
    if (items.empty() || items.back().letter != 0) items.push_back({});
    items.back().literal += text;
  };
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (isAsciiLetter(c)) {
      std::size_t j = i;
      while (j < pattern.size() && pattern[j] == c) ++j;
      if (isNumericField(c) || c == 'a')
        items.push_back({c, static_cast<int>(j - i), {}});
      else
        addLiteral(pattern.substr(i, j - i));  // letters we do not know stand for themselves
      i = j;
    } else if (c == '\'') {
      // Tested before the quoted branch, which would take the pair for an empty quoted text and
      // lose the apostrophe.
      if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
        addLiteral("'");
        i += 2;
        continue;
      }
      std::string quoted;
      std::size_t j = i + 1;
      while (j < pattern.size()) {
        if (pattern[j] == '\'') {
          // A doubled quote inside quotes is one apostrophe and does not end the text: 'o''clock'
          // gives o'clock.
          if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
            quoted += '\'';
            j += 2;
            continue;
          }
          break;
        }
        quoted += pattern[j++];
      }
      addLiteral(quoted);
      // Steps over the closing quote; an unclosed quote runs to the end of the pattern, where
      // there is nothing to step over.
      i = j < pattern.size() ? j + 1 : j;
    } else {
      addLiteral(pattern.substr(i, 1));
      ++i;
    }
  }
  return items;
}

// The width is a minimum and longer values keep their digits: padded(7, 2) is "07", padded(2024,
// 1) is "2024".
std::string padded(long value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*ld", width, value);
  return buf;
}

bool localParts(Date date, std::tm& out) {
  // Rounds down, not towards zero, so half a second before 1970 belongs to second -1 and not to
  // second 0.
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
  return localtime_r(&t, &out) != nullptr;
}

// Reads an AM/PM marker at text[pos]; 0 for AM, 1 for PM, -1 when there is none.
int readMarker(std::string_view text, std::size_t& pos) {
  static const struct {
    const char* text;
    int value;
  } kMarkers[] = {{"上午", 0}, {"下午", 1}, {"AM", 0}, {"PM", 1}, {"am", 0}, {"pm", 1}};
  // pos moves only on a match, and must not exceed text.size(), because substr throws beyond the
  // end.
  for (const auto& m : kMarkers) {
    const std::string_view marker = m.text;
    if (text.substr(pos, marker.size()) == marker) {
      pos += marker.size();
      return m.value;
    }
  }
  return -1;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month indexes the table and must be 1 to 12 on entry.
int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<Date> dateWithTimeIntervalSince1970(double seconds) {
  // A Date counts nanoseconds in 64 bits: about 292 years either side of 1970.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e9) return std::nullopt;
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

double timeIntervalSince1970(Date date) {
  return std::chrono::duration<double>(date.time_since_epoch()).count();
}

std::string formatDate(Date date, std::string_view pattern) {
  std::tm tm{};
  if (!localParts(date, tm)) return {};
  std::string out;
  for (const auto& item : tokenize(pattern)) {
    const int n = item.count;
    switch (item.letter) {
      case 0:
        out += item.literal;
        break;
      case 'y':
      case 'Y': {
        const long year = tm.tm_year + 1900L;
        // "yy" keeps the last two digits (2024 gives "24"), with 100 added so that the remainder
        // is not negative; other counts pad the full year.
        out += n == 2 ? padded(((year % 100) + 100) % 100, 2) : padded(year, n);
        break;
      }
      case 'M':
      case 'L':
        out += padded(tm.tm_mon + 1, n);
        break;
      case 'd':
        out += padded(tm.tm_mday, n);
        break;
      case 'H':
        out += padded(tm.tm_hour, n);
        break;
      case 'h':
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        out += padded(tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12, n);
        break;
      case 'm':
        out += padded(tm.tm_min, n);
        break;
      case 's':
        out += padded(tm.tm_sec, n);
        break;
      case 'a':
        out += tm.tm_hour < 12 ? "AM" : "PM";
        break;
    }
  }
  return out;
}

std::optional<Date> parseDate(std::string_view text, std::string_view pattern) {
  const auto items = tokenize(pattern);
  // -1 marks an hour field that was not read, which keeps it apart from a parsed 0.
  long year = 2000, month = 1, day = 1, hour24 = -1, hour12 = -1, minute = 0, second = 0;
  int marker = -1;
  std::size_t pos = 0;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const auto& item = items[k];
    if (item.letter == 0) {
      // The literal must match in full before pos advances, so pos stays within the text and
      // substr cannot throw.
      if (text.substr(pos, item.literal.size()) != item.literal) return std::nullopt;
      pos += item.literal.size();
      continue;
    }
    if (item.letter == 'a') {
      marker = readMarker(text, pos);
      if (marker < 0) return std::nullopt;
      continue;
    }
    // Abutting numeric fields ("HHmm") take exactly their width; others read every digit.
    const bool abutting = k + 1 < items.size() && isNumericField(items[k + 1].letter);
    // With "HHmm" and "0930", H is held to two digits and gets 9, then m, the last field, gets 30.
    // The cap of nine digits keeps value within a 32-bit long.
    const std::size_t maxDigits = abutting ? static_cast<std::size_t>(item.count) : 9;
    std::size_t digits = 0;
    long value = 0;
    while (pos < text.size() && digits < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
      value = value * 10 + (text[pos] - '0');
      ++pos, ++digits;
    }
    // "9:30" fails against "HHmm" here, because H finds one digit where two are required.
    if (digits == 0 || (abutting && digits != maxDigits)) return std::nullopt;
    switch (item.letter) {
      case 'y':
      case 'Y':
        // "24" read with "yy" is 2024, while "1999" read with "yy" stays 1999.
        year = (item.count == 2 && digits == 2) ? 2000 + value : value;
        break;
      case 'M':
      case 'L':
        month = value;
        break;
      case 'd':
        day = value;
        break;
      case 'H':
        hour24 = value;
        break;
      case 'h':
        hour12 = value;
        break;
      case 'm':
        minute = value;
        break;
      case 's':
        second = value;
        break;
    }
  }
  if (pos != text.size()) return std::nullopt;

  long hour = 0;
  // A 24-hour field wins over a 12-hour field and over the marker.
  if (hour24 >= 0) {
    if (hour24 > 23) return std::nullopt;
    hour = hour24;
  } else if (hour12 >= 0) {
    if (hour12 > 12) return std::nullopt;
    // 12 AM becomes 0, 12 PM becomes 12 and 3 PM becomes 15; without a marker the hour counts as
    // morning.
    hour = hour12 % 12 + (marker == 1 ? 12 : 0);
  } else if (marker == 1) {
    hour = 12;
  }
  // The month is tested before daysInMonth uses it as an index. Days such as 30 February are
  // refused here because mktime would roll them into March.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > daysInMonth(static_cast<int>(year), static_cast<int>(month)) || minute > 59 || second > 59)
    return std::nullopt;

  std::tm tm{};
  tm.tm_year = static_cast<int>(year - 1900);
  tm.tm_mon = static_cast<int>(month - 1);
  tm.tm_mday = static_cast<int>(day);
  tm.tm_hour = static_cast<int>(hour);
  tm.tm_min = static_cast<int>(minute);
  tm.tm_sec = static_cast<int>(second);
  // Lets mktime decide whether daylight saving applies at that local time; a fixed 0 would shift
  // summer times by an hour.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return std::chrono::system_clock::from_time_t(t);
}

}  // namespace velk

namespace NSDate_Additonal {

namespace {

// Compares local calendar fields, not elapsed time: two instants a minute apart on either side of
// local midnight are different days.
bool sameLocal(velk::Date a, const std::optional<velk::Date>& b, bool dayToo) {
  if (!b) return false;
  std::tm ta{}, tb{};
  if (!velk::localParts(a, ta) || !velk::localParts(*b, tb)) return false;
  if (ta.tm_year != tb.tm_year) return false;
  return !dayToo || (ta.tm_mon == tb.tm_mon && ta.tm_mday == tb.tm_mday);
}

}  // namespace

bool isEqualDay(velk::Date self, const std::optional<velk::Date>& other) { return sameLocal(self, other, true); }

bool isEqualYear(velk::Date self, const std::optional<velk::Date>& other) { return sameLocal(self, other, false); }

std::string stringWithFormat(velk::Date self, std::string_view pattern) { return velk::formatDate(self, pattern); }

std::string createStringWithNumber(double seconds) {
  // Not-a-number counts as 0; huge values are clamped so that the whole-number
  // conversion below stays defined.
  if (std::isnan(seconds)) seconds = 0;
  // Rounding up comes before the choice of format, so 3599.5 becomes 3600 and shows as "1小时0分".
  const long s = static_cast<long>(std::ceil(std::fmax(-1e15, std::fmin(seconds, 1e15))));
  char buf[64];
  // 89999 seconds is 24 hours 59 minutes 59 seconds and still shows as "24小时59分"; the fixed text
  // starts at 25 hours.
  if (s > 89999) return "1天以上";
  if (s < 3600)
    std::snprintf(buf, sizeof buf, "%ld分%ld秒", s / 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%ld小时%ld分", s / 3600, (s % 3600) / 60);
  return buf;
}

std::string createDateStringWithTimeInterval(double epochSeconds) {
  const auto date = velk::dateWithTimeIntervalSince1970(epochSeconds);
  return date ? velk::formatDate(*date, "yyyy-MM-dd HH:mm:ss") : std::string();
}

}  // namespace NSDate_Additonal

namespace {

// Whether the user's locale writes times on a 24-hour clock: its time format
// has no AM/PM conversion.
bool userUses24HourClock() {
  // Builds a separate locale object from the environment, leaving the process's global locale
  // unchanged.
  locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (!loc) return true;
  const std::string_view fmt = nl_langinfo_l(T_FMT, loc);
  bool twelve = false;
  for (std::size_t i = 0; i + 1 < fmt.size(); ++i) {
    if (fmt[i] != '%') continue;
    const char c = fmt[i + 1];
    twelve = twelve || c == 'p' || c == 'P' || c == 'r' || c == 'I' || c == 'l';
    // Skips the conversion letter too, so that in "%%p" the second percent sign does not start a
    // "%p".
    ++i;
  }
  // fmt points into the locale's data, so the scan has to be finished before this call.
  freelocale(loc);
  return !twelve;
}

}  // namespace

int TimeUtility::getHour(velk::Date date) {
  std::tm tm{};
  // A failed conversion gives 0, which callers cannot tell from midnight.
  return velk::localParts(date, tm) ? tm.tm_hour : 0;
}

int TimeUtility::getMinute(velk::Date date) {
  std::tm tm{};
  return velk::localParts(date, tm) ? tm.tm_min : 0;
}

std::optional<velk::Date> TimeUtility::getDateFromString(std::string_view text) {
  const char* pattern = "HH:mm";
  if (!userUses24HourClock()) {
    // On a 12-hour clock, morning hours are read with the 12-hour field.
    long hour = 0;
    // The bound on hour stops after at most three digits, so a long run of digits cannot overflow.
    for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9' && hour < 100; ++i)
      hour = hour * 10 + (text[i] - '0');
    // "9:30" is read with "hh:mm"; "21:15" keeps "HH:mm", because the 12-hour field refuses hours
    // above 12.
    if (hour < 12) pattern = "hh:mm";
  }
  return velk::parseDate(text, pattern);
}

std::optional<velk::Date> TimeUtility::getDateFromString(std::string_view text, std::string_view format) {
  // Without this test an empty pattern would match an empty text and yield the default date.
  if (format.empty()) return std::nullopt;
  return velk::parseDate(text, format);
}

std::string TimeUtility::createDateStringFromNumber(double seconds, std::string_view format) {
  const auto date = velk::dateWithTimeIntervalSince1970(seconds);
  if (!date) return {};
  return velk::formatDate(*date, format.empty() ? std::string_view("yyyy/MM/dd") : format);
}
