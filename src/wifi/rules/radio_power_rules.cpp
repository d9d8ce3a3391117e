/*
 * Converts between power values, slider stops and track coordinates, and supplies the texts and
 * colours of each stop. The two power conversions agree on 2, 50 and 100; a value between them
 * moves up, so 30 gives stop 1, which sends 50.
 */
#include "wifi/rules/radio_power_rules.h"

#include <algorithm>
#include <cmath>

using velk::ui::Color;

std::int64_t VELKRadioPowerConfig::getPostionNum(std::int64_t value) {
  if (value <= 2) return 0;
  if (value <= 50) return 1;
  if (value <= 100) return 2;
  return -1;
}

std::int64_t VELKRadioPowerConfig::getRadioByPosition(std::int64_t position) {
  switch (position) {
    case 0: return 2;
    case 1: return 50;
    case 2: return 100;
    default: return 0;
  }
}

namespace velk::wifi_rules {

double stopPlace(int stop, double trackWidth) {
  // A track of 301 has a half of 150, which puts the stops at 15, 150 and 285.
  const double half = std::trunc(trackWidth / 2);
  if (stop <= 0) return kTrackMargin;
  if (stop == 1) return half;
  return 2 * half - kTrackMargin;
}

double clampToTrack(double x, double trackWidth) {
  // std::clamp needs its upper bound not to be below the lower one. The max() ensures that on
  // tracks narrower than 30, where the result is 15.
  return std::clamp(x, kTrackMargin, std::max(kTrackMargin, trackWidth - kTrackMargin));
}

int stopForRelease(double x, double trackWidth) {
  const double step = std::trunc((trackWidth - 2 * kTrackMargin) / 2);
  // Prevents a division by zero on very narrow tracks. At width 300 the step is 135, so a release
  // at 202 gives stop 1 and one at 203 gives stop 2.
  if (step <= 0) return 0;
  // std::round rounds halves away from zero.
  return std::clamp(static_cast<int>(std::round(x / step)), 0, kStops - 1);
}

const SignalLevel& signalLevel(int stop) {
  static const SignalLevel kLevels[kStops] = {
      {"pragment mode", "pragment mode desc", Color::rgb(24, 155, 39), Color::rgb(18, 131, 35)},
      {"healthy mode", "healthy mode desc", Color::rgb(45, 106, 190), Color::rgb(30, 91, 176)},
      {"through wall mode", "through wall mode desc", Color::rgb(101, 62, 197), Color::rgb(83, 34, 178)},
  };
  // A negative stop also shows the last level here, whereas stopTitleKey moves it to the first.
  return kLevels[stop >= 0 && stop < kStops ? stop : kStops - 1];
}

const char* stopTitleKey(int stop) {
  static const char* const kTitles[kStops] = {"pragment", "healthy", "through wall"};
  return kTitles[std::clamp(stop, 0, kStops - 1)];
}

}  // namespace velk::wifi_rules
