// How the channel screens judge channels: the speed levels of a channel row
// and their looks, the router's quality grades, the interference score of the
// 2.4 GHz channels from the access points the router hears and their ranking,
// and the states, colours and advice of the dual-band optimiser.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/radio_commands.h"
#include "api/wireless_uplink.h"
#include "platform/view/graphics.h"

// Speed levels of a 2.4 GHz channel row: 0 (best) to 5 (worst).
class VELKChannelConfig {
 public:
  // The level of an interference count: 0 or less 0, 1-2 1, 3-4 2, 5-6 3, 7-8 4, more 5.
  static int getChannelLevel(int count);
  // For a level outside 0 to 5 each of these gives nothing.
  static std::optional<std::string> getChannelSpeedDesc(int level);  // the localised text
  static std::optional<std::string> getChannelSpeedImage(int level);
  static std::optional<velk::ui::Color> getChannelDescColor(int level);
};

namespace velk::wifi_rules {

// ---- rows ------------------------------------------------------------------

// The filled bar of a 2.4 GHz row at a level: the empty bar's width less 1.2
// segment images per level, each width cut to whole points first and the
// result cut again. Level 0 fills the six segments, level 5 leaves one.
int realIndicatorWidth(double barWidth, double segmentImageWidth, int level);

// The look of a dual-band row at its level: 0 slow, 1 normal, 2 fast,
// 3 automatic, -1 none (no bar picture); nothing for any other level.
struct ChannelLevelLook {
  std::string image;  // "" for none
  std::string key;    // the level text's key
  velk::ui::Color color;
};
std::optional<ChannelLevelLook> channelLevelLook(int level);

// The router grades a channel 1 (best), 2 or 3. As a row level: 2, 1, 0;
// as a band state: 3 (fast), 2 (normal), 1 (slow). Any other grade: -1.
int levelForQuality(std::int64_t quality);
int stateForQuality(std::int64_t quality);

// ---- the 2.4 GHz optimiser ---------------------------------------------------

// Slot 0 stands for the automatic channel, slot n for channel n (1 to 13).
inline constexpr int kSlots = 14;
using ChannelScores = std::array<double, kSlots>;

// Every access point spreads a parabola of interference over its channel and
// the two on either side: h = rssi + 100 on its own channel, h (1 - d²/4.84)
// d channels away. Contributions outside channels 1 to 13 are dropped; slot 0
// stays 0. A signal text that is no number counts as 0 dBm.
ChannelScores interferenceScores(const std::vector<std::shared_ptr<VELKCGIScanedAp>>& aps);

struct ChannelRow {
  int channelIndex = 0;
  double score = 0;
};
struct ChannelRanking {
  std::vector<ChannelRow> rows;  // the automatic channel first, then the channels
  double minValue = 0;           // the lowest score (slot 0 included)
  double avg = 0;                // one hundredth of the spread of the scores
};
// The automatic channel always leads; channels 1 to 13 follow by the whole
// part of their score, equal ones by channel.
ChannelRanking rankChannels(const ChannelScores& scores);

// The count a channel row shows for its score: 0 (fast) within the lowest 30 %
// of the spread, 8 (slow) above 60 %, else 4.
int countForScore(double score, double minValue, double avg);

// The score of a row that has no figure (the router could not be asked).
inline constexpr double kUnratedScore = -2;
// The automatic channel and channels 1 to 13, each without a figure.
std::vector<ChannelRow> unratedRows();

// ---- the dual-band optimiser ----------------------------------------------------

// Band states: -1 not known, 0 off, 1 slow, 2 normal, 3 fast.
// A band missing from the rating is off; on the automatic channel it is fast;
// else the grade of its channel's entry (the last one for that channel); with
// no entry for its channel it keeps the state it had.
int bandState(const WirelessChannelInfoNormal* band, int previous);

// 1 when a band is off or slow, else 2 when one is normal, else 3 when one is
// fast, else -1.
int getProperScanResult(int state24, int state5);
struct HeaderColors {
  velk::ui::Color topLeft;
  velk::ui::Color bottomRight;
};
HeaderColors headerColorsForResult(int result);
// The gradient of a failed scan and the blue of the idle header.
HeaderColors failedHeaderColors();
velk::ui::Color idleHeaderColor();

enum class WispAdvice { None, Band24, Band5 };
// What the scan button and the action button show for the two band states:
// the upper and lower label keys, or a title as it stands; whether the action
// offers to optimise (else to scan again); whether the uplink advice of a band
// may stand in the action button's place.
struct ScanResultDisplay {
  std::string upper, lower, title;
  bool optimise = false;
  WispAdvice wisp = WispAdvice::None;
};
ScanResultDisplay scanResultDisplay(int state24, int state5);

// "自动信道网速" for the automatic channel, else "信道<n>的网速".
std::string channelSpeedTitle(std::int64_t channel);

// The channel the optimiser writes for a band: its first channel of the best
// grade when the band is there and not fast already, else 0 (automatic).
std::int64_t optimisedChannel(const WirelessChannelInfoNormal* band, int state);

// The bands the wireless uplink occupies: while it is on and connected, a
// channel of 1 to 13 is the 2.4 GHz band, any other the 5 GHz band.
struct WispBands {
  bool band24 = false;
  bool band5 = false;
};
WispBands wispBands(const VELKCGIWISPInfo& info);

// The channel numbers shown in turn while a scan runs.
const std::array<const char*, 26>& scanningChannelTexts();

}  // namespace velk::wifi_rules
