// The router's transmit power as three stops of a slider: the power values
// and their stops, where the slider's thumb rests and which stop a release
// lands on, and the look of each level.
#pragma once

#include <cstdint>
#include <string>

#include "platform/view/graphics.h"

class VELKRadioPowerConfig {
 public:
  // The stop of a power value: at most 2 gives 0, at most 50 gives 1, at most
  // 100 gives 2, anything above 100 gives -1 (no stop).
  static std::int64_t getPostionNum(std::int64_t value);
  // The power sent for a stop: 2, 50 or 100; 0 for any other stop.
  static std::int64_t getRadioByPosition(std::int64_t position);
};

namespace velk::wifi_rules {

inline constexpr int kStops = 3;
// How far inside either end of the track the thumb's centre stays.
inline constexpr double kTrackMargin = 15;

// Where the thumb's centre rests at a stop, in track coordinates: 15 points
// in from the left, the middle (half the width cut to a whole number), 15
// points in from the right.
double stopPlace(int stop, double trackWidth);
// A touch's x kept 15 points inside the track.
double clampToTrack(double x, double trackWidth);
// The stop of a release at x (already kept inside the track): x over the whole
// part of (width - 30) / 2, rounded half away from zero, kept within 0 to 2.
int stopForRelease(double x, double trackWidth);

// The look of a level: its name and description keys and the gradient's two
// colours (top, bottom). A stop outside 0 to 2 (a power above the strongest
// level) shows the strongest level.
struct SignalLevel {
  const char* nameKey;
  const char* descKey;
  velk::ui::Color top;
  velk::ui::Color bottom;
};
const SignalLevel& signalLevel(int stop);
// The title key drawn over each stop of the slider.
const char* stopTitleKey(int stop);

}  // namespace velk::wifi_rules
