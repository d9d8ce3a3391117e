// The rules of the daily schedules and of the guest network, without screens.
#include <gtest/gtest.h>

#include "wifi/rules/guest_rules.h"
#include "wifi/rules/timer_rules.h"

namespace velk::wifi {
namespace {

// Calls the timer and guest rules directly with literal times, firmware texts and names, and
// compares what they return, so no router, window or clock takes part. Cases with many variants
// sit in tables walked by a loop, and the message streamed after a check names the failing case.
// The two-time timer rules take the off time before the on time, and the off period runs from the
// first to the second, over midnight if need be. No state passes from one test to another, so they
// may run in any order.
TEST(TimerRules, FiveMinuteRuleKeepsTheOffPeriodAtLeastFiveMinutesAcrossMidnight) {
  struct Case {
    const char* off;
    const char* on;
    bool tooShort;
  } cases[] = {
      {"23:58", "00:02", true},  {"23:58", "00:03", false}, {"10:00", "10:04", true}, {"10:00", "10:05", false},
      {"10:00", "09:58", false},  // 23 hours 58 minutes
      {"06:57", "07:00", true},  {"06:55", "07:00", false}, {"22:00", "22:04", true}, {"22:00", "22:05", false},
      {"22:59", "23:02", true},  {"23:00", "01:00", false}, {"12:00", "12:00", true},
  };
  for (const auto& c : cases) {
    // 23:58 to 00:02 is 4 minutes and too short, while 00:03 makes exactly 5 and passes. Equal
    // times count as a gap of 0, not as a whole day.
    EXPECT_EQ(timeIntelvalLessThan5MinFromTime(c.off, c.on), c.tooShort) << c.off << " -> " << c.on;
  }
}

// The flag says which button chose: true puts the chosen time in place of the on time, false in
// place of the off time. The third and fourth arguments are the off and on times shown before the
// choice.
TEST(TimerRules, AChosenTimeIsRefusedWhenEqualOrTooCloseOnEitherButton) {
  // Equality is also a gap under five minutes, so it has to be tested first to get its own answer.
  EXPECT_EQ(checkWiFiTimerChoice(true, "23:00", "23:00", "07:00"), TimeChoice::SameAsOther);
  EXPECT_EQ(checkWiFiTimerChoice(true, "00:02", "23:58", "07:00"), TimeChoice::UnderFiveMinutes);
  EXPECT_EQ(checkWiFiTimerChoice(true, "00:03", "23:58", "07:00"), TimeChoice::Accepted);
  EXPECT_EQ(checkWiFiTimerChoice(false, "06:57", "23:00", "07:00"), TimeChoice::UnderFiveMinutes);
  EXPECT_EQ(checkWiFiTimerChoice(false, "06:55", "23:00", "07:00"), TimeChoice::Accepted);
  // The chosen 07:00 is compared with the on time, not with the 23:00 it would replace.
  EXPECT_EQ(checkWiFiTimerChoice(false, "07:00", "23:00", "07:00"), TimeChoice::SameAsOther);
}

TEST(TimerRules, NowLiesInTheOffPeriodWithBothEndsIncluded) {
  struct Case {
    const char* off;
    const char* on;
    int h, m;
    bool in;
  } cases[] = {
      {"10:00", "12:30", 12, 10, true}, {"10:00", "12:30", 12, 30, true},  {"10:00", "12:30", 9, 59, false},
      {"10:00", "12:30", 12, 31, false}, {"10:00", "12:30", 10, 0, true},  {"23:00", "07:00", 23, 0, true},
      {"23:00", "07:00", 3, 0, true},    {"23:00", "07:00", 7, 0, true},   {"23:00", "07:00", 22, 59, false},
      {"23:00", "07:00", 7, 1, false},   {"23:00", "07:00", 12, 0, false},
  };
  for (const auto& c : cases) {
    // When off is later than on, the period wraps: with 23:00-07:00 both 23:00 and 03:00 lie
    // inside, 12:00 outside. The last minute counts whole, so 07:00 is in and 07:01 is out.
    EXPECT_EQ(checkTimeWillTurnWiFiOFF(c.off, c.on, c.h, c.m), c.in) << c.off << "-" << c.on << " at " << c.h << ":" << c.m;
  }
}

TEST(TimerRules, TheOffPeriodWarningNeedsALongVersionWithNewEnoughFirmware) {
  struct Case {
    const char* version;
    bool warns;
  } cases[] = {
      {"HALO8-V1.0.11.30426", true}, {"HALO8-V1.0.12.1", true},    {"HALO8-V1.0.11.30425", false},
      {"V1.0.11.304", false},        // 11 characters
      {"", false},                   {"HALO8-V", false},            {"HALO8-VERSION-", false},
      {"X-V1.0.11.30426.5", true},   {"HALO8-G7-V2.0", true},                {"X-Vabc.def.ghi", false},
  };
  for (const auto& c : cases) EXPECT_EQ(needCheckTimer(c.version), c.warns) << c.version;
}

TEST(TimerRules, RecordsShowTwoDigitTimesOrTheDefaults) {
  // An empty day list marks a record without a schedule, so its hours are ignored in favour of the
  // defaults.
  EXPECT_EQ(shownTimes("", "1", "5", "2", "3").off, "23:00");
  EXPECT_EQ(shownTimes("", "1", "5", "2", "3").on, "07:00");
  EXPECT_EQ(shownTimes(kEveryDay, "1", "5", "6", "15").off, "01:05");
  EXPECT_EQ(shownTimes(kEveryDay, "23", "30", "6", "15").on, "06:15");
  EXPECT_EQ(getHour("07:00").value_or("none"), "07");
  EXPECT_EQ(getMinute("07:00").value_or("none"), "00");
  EXPECT_FALSE(getHour("0700"));
  EXPECT_EQ(getDateFromString("5", "1"), "01:05");
}

TEST(TimerRules, WritesCarryEveryDayAndTheShownTimesOnlyWhenEnabled) {
  auto stored = std::make_shared<VELKNewTimerInfo>();
  stored->timer_day = "1 2";
  stored->start_hour = "22";
  stored->start_minute = "10";
  // A null stored record is allowed when enabling; days and times then come from the rule and the
  // arguments.
  auto on = newTimerForWrite(nullptr, true, "23:00", "07:00");
  EXPECT_EQ(on->timer_enable, 1);
  EXPECT_EQ(on->timer_day, "7 1 2 3 4 5 6");
  // Joins four fields into one comparison: 23, 00, 07 and 00.
  EXPECT_EQ(on->start_hour + on->start_minute + on->end_hour + on->end_minute, "23000700");
  // Disabling ignores the times passed in and keeps the stored days and start time.
  auto off = newTimerForWrite(stored, false, "01:00", "02:00");
  EXPECT_EQ(off->timer_enable, 0);
  EXPECT_EQ(off->timer_day, "1 2");
  EXPECT_EQ(off->start_hour, "22");

  auto led = std::make_shared<VELKCGILedLightTimerInfo>();
  led->timer_day = "3";
  led->status = 1;
  auto ledOn = ledTimerForWrite(led, true, "23:00", "07:00");
  EXPECT_EQ(ledOn->enable, 1);
  EXPECT_EQ(ledOn->timer_enable, 1);
  EXPECT_EQ(ledOn->timer_day, kEveryDay);
  EXPECT_EQ(ledOn->start_hour, "23");
  EXPECT_EQ(ledOn->end_minute, "00");
  auto ledOff = ledTimerForWrite(led, false, "23:00", "07:00");
  EXPECT_EQ(ledOff->enable, 0);
  EXPECT_EQ(ledOff->timer_day, "3");
  EXPECT_EQ(ledOff->timer_enable, 0);
}

TEST(GuestRules, TheNameWrittenOnOpeningTakesTheSuffixOnce) {
  struct Case {
    const char* guest;
    const char* router;
    bool hasSetted;
    const char* opened;
    const char* closed;
  } cases[] = {
      {"Home", "R", false, "Home-朋友专享", "Home"},
      {"Home-Guest", "R", false, "Home-朋友专享", "Home-Guest"},
      {"A-B-C", "R", false, "A-B-朋友专享", "A-B-C"},
      {"Home-", "R", false, "Home-朋友专享", "Home-"},
      {"Home-朋友专享", "R", false, "Home-朋友专享", "Home-朋友专享"},
      {"Home-Guest", "R", true, "Home-Guest", "Home-Guest"},
      {"", "Home", false, "Home-朋友专享", "Home-朋友专享"},
      {"", "", false, "", "OrbWiFi-朋友专享"},
  };
  for (const auto& c : cases) {
    // Opening cuts the name at its last hyphen before adding the suffix, so A-B-C becomes A-B plus
    // suffix and a second opening adds nothing. A name the user has set stays as it is.
    EXPECT_EQ(visitorWifiName(c.guest, c.router, c.hasSetted, "朋友专享"), c.opened) << c.guest;
    // Closing leaves a stored guest name alone and builds one just when it is empty.
    EXPECT_EQ(visitorWiFiNameWithoutChanged(c.guest, c.router, "朋友专享"), c.closed) << c.guest;
  }
}

TEST(GuestRules, FirmwareTestsOfTheAutomaticClosing) {
  struct Case {
    const char* version;
    bool firmware;
    bool checkBox;
  } cases[] = {
      {"HALO8-V1.0.8.131", true, true}, {"HALO8-V1.0.8.130", false, false}, {"V1.0.9", true, false},
      {"HALO8-debug-V1.0.8.130", false, true}, {"Vlink", false, true}, {"", false, false}, {"HALO8-", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guestAutoCloseFirmware(c.version), c.firmware) << c.version;
    EXPECT_EQ(guestRingShowsAutoClose(c.version), c.checkBox) << c.version;
  }
  // The first flag forces 1, the second forces 0, and with neither the stored third value stands.
  EXPECT_EQ(autoCloseValue(true, false, 0), 1);
  EXPECT_EQ(autoCloseValue(false, true, 1), 0);
  EXPECT_EQ(autoCloseValue(false, false, 1), 1);
}

TEST(GuestRules, PasswordLinesBreakAfterFortyCharacters) {
  const std::string forty(40, 'k');
  EXPECT_EQ(passwordLine(forty), "密码：" + forty);
  // The label does not count towards the forty; the 41st character starts the second line.
  EXPECT_EQ(passwordLine(forty + "z"), "密码：" + forty + "\nz");
}

TEST(GuestRules, ACountOf120SecondsEndsOnItsTwelveHundredthTick) {
  EXPECT_EQ(countdownAfter(120, 0).restSeconds, 120);
  // A tick is a tenth of a second, so after one tick 119.9 seconds remain and the shown number
  // rounds down to 119.
  EXPECT_EQ(countdownAfter(120, 1).restSeconds, 119);
  EXPECT_FALSE(countdownAfter(120, 1199).ended);
  EXPECT_GT(countdownAfter(120, 1199).progress, 0.0f);
  EXPECT_TRUE(countdownAfter(120, 1200).ended);
  EXPECT_EQ(countdownAfter(120, 1200).restSeconds, 0);
  int firstEnd = 0;
  // Runs past the expected end so that a late finish is reported with its tick; firstEnd stays 0
  // if the count never ends.
  for (int t = 1; t <= 1300 && !firstEnd; ++t) {
    if (countdownAfter(120, t).ended) firstEnd = t;
  }
  EXPECT_EQ(firstEnd, 1200);
}

}  // namespace
}  // namespace velk::wifi
