/*
 * Checks the texts made for speeds, sizes, numbers, durations and dates, and the reading of dates
 * back from text. Each test walks a table of inputs and expected results and prints the input when
 * a row fails. The number and duration tests need no setup, while the date tests share a fixture
 * that moves the whole process to one time zone and then puts the old one back. One sample instant
 * anchors the formatting and day-comparison tables, so changing it means recomputing their rows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/common_utility.h"
#include "core/date_additions.h"

namespace {

using nlohmann::json;

// The unit is chosen before rounding: 1048575 bytes is 1023.999 KB, which rounds to 1024 but stays
// in KB. MB starts at exactly 1048576 bytes, whereas GB needs more than 1073741824.
TEST(Formatting, SpeedsAndSizesInBinaryUnits) {
  struct Case {
    // Every value in the table is exact as a float, so the rows at a unit's edge really sit on
    // that edge.
    float value;
    // Drops the decimals of a whole result; 512 bytes, half a KB, shows as 0.
    const char* speed;
    // Keeps two decimals even for whole results, so 512 bytes reads 0.50; zero alone is written
    // without them.
    const char* homeSpeed;
    // One decimal throughout, zero included, and no space before the unit.
    const char* flow;
  };
  const Case cases[] = {
      {0, "0 KB/s", "0 KB/s", "0.0KB"},
      {512, "0 KB/s", "0.50 KB/s", "0.5KB"},
      {1536, "1.50 KB/s", "1.50 KB/s", "1.5KB"},
      {1048575, "1024 KB/s", "1024.00 KB/s", "1024.0KB"},
      {1048576, "1 MB/s", "1.00 MB/s", "1.0MB"},
      {1572864, "1.50 MB/s", "1.50 MB/s", "1.5MB"},
      {1073741824, "1024 MB/s", "1024.00 MB/s", "1024.0MB"},  // exactly 1 GB is not above it
      {2147483648.0f, "2 GB/s", "2.00 GB/s", "2.0GB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VELKCommonUtility::getSpeedStr(c.value), c.speed) << c.value;
    EXPECT_EQ(VELKCommonUtility::getSpeedStrForHomeSpeed(c.value), c.homeSpeed) << c.value;
    EXPECT_EQ(VELKCommonUtility::getFlowSizeStr(c.value), c.flow) << c.value;
  }
}

// A number that is whole once rounded to two decimals loses them: 2.999 becomes 3, while 3.5 stays
// 3.50. The fractions 0.5 and 0.75 give 0, not 0.50 or 1, and NaN gives 0 as well.
TEST(Formatting, ShortNumbers) {
  struct Case {
    float number;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},      {0.5f, "0"},       {0.75f, "0"},     {2.999f, "3"},
      {3.5f, "3.50"}, {12.0f, "12"},    {-3.5f, "-3.50"}, {1023.999f, "1024"},
      {std::numeric_limits<float>::quiet_NaN(), "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(VELKCommonUtility::subFloat(c.number), c.text) << c.number;
}

TEST(Formatting, DurationDictionaries) {
  struct Case {
    // Parts may be numbers or numeric texts; a missing part counts as 0, and so does everything in
    // a value that is no object.
    json duration;
    // Starts at the largest part that is not 0 and then writes all smaller ones, zeros included: 2
    // hours and 4 seconds still shows 0 minutes. Seconds are always written.
    const char* time;
    // Names just the largest nonzero part among days, hours and minutes. Seconds do not count, so
    // 50 seconds reads as 0 days.
    const char* day;
  };
  const Case cases[] = {
      {{{"day", 1}, {"hour", 2}, {"min", 3}, {"sec", 4}}, "1天2小时3分4秒", "1天"},
      {{{"day", 0}, {"hour", 2}, {"min", 0}, {"sec", 4}}, "2小时0分4秒", "2小时"},
      {{{"day", 0}, {"hour", 0}, {"min", 5}, {"sec", 0}}, "5分0秒", "5分钟"},
      {{{"day", 0}, {"hour", 0}, {"min", 0}, {"sec", 50}}, "50秒", "0天"},
      {{{"day", 0}, {"hour", 0}, {"min", 0}, {"sec", 0}}, "0秒", "0天"},
      {{{"sec", "7"}, {"min", "2"}}, "2分7秒", "2分钟"},
      {json::object(), "0秒", "0天"},
      {json::array({1, 2}), "0秒", "0天"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VELKCommonUtility::getTimeStringByDictionary(c.duration), c.time) << c.duration.dump();
    EXPECT_EQ(VELKCommonUtility::getDayStringByDictionary(c.duration), c.day) << c.duration.dump();
  }
}

// Fractions of a second round up before the split: 59.2 becomes 60, hence 1 minute 0 seconds. From
// an hour on the seconds are dropped, so 89999 (24 h 59 min 59 s) shows 24 hours 59 minutes. The
// "more than a day" text begins at 90000, which is 25 hours, and also takes values far too large
// for an integer.
TEST(Formatting, ShortDurationTexts) {
  struct Case {
    double seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "0分0秒"},          {59.2, "1分0秒"},        {61, "1分1秒"},
      {3599.5, "1小时0分"},    {3600, "1小时0分"},      {89999, "24小时59分"},
      {90000, "1天以上"},      {1e300, "1天以上"},      {std::nan(""), "0分0秒"},
  };
  for (const auto& c : cases) EXPECT_EQ(NSDate_Additonal::createStringWithNumber(c.seconds), c.text) << c.seconds;
}

// Dates in a fixed zone of UTC+8 so that texts do not depend on the machine.
class LocalDates : public ::testing::Test {
 protected:
  // TZ belongs to the whole process, so the old value is kept for TearDown. In a POSIX zone text
  // the sign counts westward, which makes "CST-8" eight hours ahead of UTC, with no summer time.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied into a string because the pointer from getenv may not survive the setenv that
    // follows.
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
  }
  // A TZ that was not set is removed again, since an empty one would mean something else. The
  // closing tzset makes the C library take up the restored zone.
  void TearDown() override {
    if (saved_)
      ::setenv("TZ", saved_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  // Dereferences the result unchecked, so pass only numbers that yield a date.
  static velk::Date at(double seconds) { return *velk::dateWithTimeIntervalSince1970(seconds); }

 private:
  // Empty when TZ was not set before the test.
  std::optional<std::string> saved_;
};

constexpr double kSample = 1700000000;  // 2023-11-15 06:13:20 at UTC+8

// A single pattern letter writes no leading zero (H gives 6, HH gives 06), text in single quotes
// is copied, and a doubled quote inside it gives one quote. Twelve hours after the sample is
// 18:13, which the 12-hour pattern shows as 06:13 PM.
TEST_F(LocalDates, FormatsWithPatterns) {
  EXPECT_EQ(NSDate_Additonal::createDateStringWithTimeInterval(0), "1970-01-01 08:00:00");
  struct Case {
    const char* pattern;
    const char* text;
  };
  const Case cases[] = {
      {"", "2023/11/15"},  // the default pattern
      {"HH:mm", "06:13"},
      {"yyyy-MM-dd HH:mm:ss", "2023-11-15 06:13:20"},
      {"yyyy年MM月dd日", "2023年11月15日"},
      {"MM月dd日", "11月15日"},
      {"YYYYMMddHHmmss", "20231115061320"},
      {"yy-M-d H", "23-11-15 6"},
      {"h:mm a", "6:13 AM"},
      {"'at' HH 'o''clock'", "at 06 o'clock"},
  };
  for (const auto& c : cases) EXPECT_EQ(TimeUtility::createDateStringFromNumber(kSample, c.pattern), c.text) << c.pattern;
  EXPECT_EQ(NSDate_Additonal::stringWithFormat(at(kSample + 12 * 3600), "hh:mm a"), "06:13 PM");
  // NaN has no date, so the text is empty and not that of some default instant.
  EXPECT_EQ(TimeUtility::createDateStringFromNumber(std::nan(""), "HH:mm"), "");
  EXPECT_EQ(TimeUtility::getHour(at(kSample)), 6);
  EXPECT_EQ(TimeUtility::getMinute(at(kSample)), 13);
}

// Fields the pattern lacks come from 2000-01-01 00:00:00. Impossible dates are refused instead of
// rolled over (29 February 2023 does not become 1 March), as is text left after the match. An
// empty pattern reads nothing here, although formatting replaces it with a default.
TEST_F(LocalDates, ParsesWithPatterns) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* expected;  // formatted "yyyy-MM-dd HH:mm:ss", or nullptr for nothing
  };
  const Case cases[] = {
      {"2023-11-15 06:13:20", "yyyy-MM-dd HH:mm:ss", "2023-11-15 06:13:20"},
      {"2024-02-29 23:59:59", "yyyy-MM-dd HH:mm:ss", "2024-02-29 23:59:59"},
      {"2023-02-29 00:00:00", "yyyy-MM-dd HH:mm:ss", nullptr},
      {"2130", "HHmm", "2000-01-01 21:30:00"},
      {"0005", "HHmm", "2000-01-01 00:05:00"},
      {"930", "HHmm", nullptr},
      {"下午 3:05", "a h:mm", "2000-01-01 15:05:00"},
      {"上午 12:05", "a h:mm", "2000-01-01 00:05:00"},
      {"2023年11月15日", "yyyy年MM月dd日", "2023-11-15 00:00:00"},
      {"7:05 ", "HH:mm", nullptr},
      {"24:00", "HH:mm", nullptr},
      {"anything", "", nullptr},
  };
  for (const auto& c : cases) {
    const auto date = TimeUtility::getDateFromString(c.text, c.pattern);
    if (!c.expected) {
      EXPECT_FALSE(date.has_value()) << c.text;
    } else {
      // Stops the test here, because the next line dereferences the date.
      ASSERT_TRUE(date.has_value()) << c.text;
      EXPECT_EQ(NSDate_Additonal::stringWithFormat(*date, "yyyy-MM-dd HH:mm:ss"), c.expected) << c.text;
    }
  }
  // Formatting a parsed date would hide an error made equally in both directions, so this compares
  // the absolute seconds.
  const auto parsed = TimeUtility::getDateFromString("2023-11-15 06:13:20", "yyyy-MM-dd HH:mm:ss");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(velk::timeIntervalSince1970(*parsed), kSample);
}

// Without a pattern the text is a clock time whose hour may have one digit; the date part is again
// 2000-01-01.
TEST_F(LocalDates, ReadsClockTimes) {
  struct Case {
    const char* text;
    int hour;  // -1 for nothing
    int minute;
  };
  const Case cases[] = {{"7:05", 7, 5}, {"07:05", 7, 5}, {"0:00", 0, 0}, {"21:00", 21, 0}, {"23:59", 23, 59},
                        {"24:00", -1, 0}, {"7:60", -1, 0}, {"", -1, 0}, {"7", -1, 0}, {"ab:cd", -1, 0}};
  for (const auto& c : cases) {
    const auto date = TimeUtility::getDateFromString(c.text);
    if (c.hour < 0) {
      EXPECT_FALSE(date.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(date.has_value()) << c.text;
    EXPECT_EQ(TimeUtility::getHour(*date), c.hour) << c.text;
    EXPECT_EQ(TimeUtility::getMinute(*date), c.minute) << c.text;
    EXPECT_EQ(NSDate_Additonal::stringWithFormat(*date, "yyyy-MM-dd"), "2000-01-01") << c.text;
  }
}

// Days are compared in local time, not as 24-hour spans. In UTC the sample falls on 14 November at
// 22:13, so the rows at +17 and -6.5 hours would give the opposite answers there.
TEST_F(LocalDates, ComparesCalendarDaysAndYears) {
  const velk::Date morning = at(kSample);
  struct Case {
    double other;
    bool sameDay;
    bool sameYear;
  };
  const Case cases[] = {
      {kSample, true, true},
      {kSample + 17 * 3600, true, true},       // 23:13 the same local day
      {kSample + 18 * 3600, false, true},      // 00:13 the next local day
      {kSample - 6.5 * 3600, false, true},     // 23:43 the local day before
      {kSample - 366 * 86400.0, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NSDate_Additonal::isEqualDay(morning, at(c.other)), c.sameDay) << c.other;
    EXPECT_EQ(NSDate_Additonal::isEqualYear(morning, at(c.other)), c.sameYear) << c.other;
  }
  // A missing date equals no day and no year.
  EXPECT_FALSE(NSDate_Additonal::isEqualDay(morning, std::nullopt));
  EXPECT_FALSE(NSDate_Additonal::isEqualYear(morning, std::nullopt));
  // 2023-12-31 23:30 and 2024-01-01 00:30 local lie in different years.
  const double newYear = 1704038400;  // 2024-01-01 00:00 at UTC+8
  // In UTC both instants lie on 31 December 2023, at 15:30 and 16:30, so only a local comparison
  // tells the years apart.
  EXPECT_FALSE(NSDate_Additonal::isEqualYear(at(newYear - 1800), at(newYear + 1800)));
}

}  // namespace
