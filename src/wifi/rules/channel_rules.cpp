/*
 * Judges channels in two independent ways. The 2.4 GHz path adds up interference per channel,
 * ranks the channels and reduces each score to a count. The dual-band path turns the router's
 * grades into one state per band, and the two states then select the result, the texts and the
 * channel to write. The functions keep no state between calls; bandState takes the earlier state
 * as an argument. The scales differ in direction, so a level from one path must not be passed to
 * the other.
 */
#include "wifi/rules/channel_rules.h"

#include <algorithm>
#include <cmath>

#include "core/json_value.h"
#include "core/string_additions.h"
#include "platform/strings.h"

using velk::ui::Color;

// The counts 0, 4 and 8 from countForScore become levels 0, 2 and 4 here, whose texts are fast,
// normal and slow.
int VELKChannelConfig::getChannelLevel(int count) {
  if (count <= 0) return 0;
  if (count <= 2) return 1;
  if (count <= 4) return 2;
  if (count <= 6) return 3;
  if (count <= 8) return 4;
  return 5;
}

std::optional<std::string> VELKChannelConfig::getChannelSpeedDesc(int level) {
  static const char* const kKeys[] = {"fast channel",   "fast channel", "normal channel",
                                      "normal channel", "slow channel", "slow channel"};
  // The range test must come before the lookup, because the table has exactly six entries.
  if (level < 0 || level > 5) return std::nullopt;
  return velk::localizedString(kKeys[level]);
}

std::optional<std::string> VELKChannelConfig::getChannelSpeedImage(int level) {
  static const char* const kImages[] = {"line02", "line02", "line03", "line04", "line05", "line06"};
  if (level < 0 || level > 5) return std::nullopt;
  return std::string(kImages[level]);
}

std::optional<Color> VELKChannelConfig::getChannelDescColor(int level) {
  if (level < 0 || level > 5) return std::nullopt;
  // The colour changes between levels 2 and 3, although both carry the "normal channel" text.
  return level <= 2 ? Color::rgb(55, 183, 26) : Color::red();
}

namespace velk::wifi_rules {

int realIndicatorWidth(double barWidth, double segmentImageWidth, int level) {
  // A bar of 200.7 and a segment of 20.5 are cut to 200 and 20, so level 5 gives 200 - 1.2 * 5 *
  // 20 = 80.
  const double W = std::trunc(barWidth), w = std::trunc(segmentImageWidth);
  return static_cast<int>(std::trunc(W - 1.2 * level * w));
}

// Here a higher level from 0 to 2 means a faster channel, the reverse of VELKChannelConfig's
// levels.
std::optional<ChannelLevelLook> channelLevelLook(int level) {
  switch (level) {
    case 0: return ChannelLevelLook{"chn_slow", "slow channel", Color::rgb(255, 102, 0)};
    case 1: return ChannelLevelLook{"chn_normal", "normal channel", Color::rgb(255, 162, 21)};
    case 2: return ChannelLevelLook{"chn_fast", "fast channel", Color::rgb(8, 163, 16)};
    case 3: return ChannelLevelLook{"chn_i", "inteligent", Color::rgb(69, 138, 238)};
    case -1: return ChannelLevelLook{"", "无", Color::rgb(153, 153, 153)};
    default: return std::nullopt;
  }
}

int levelForQuality(std::int64_t quality) {
  switch (quality) {
    case 1: return 2;
    case 2: return 1;
    case 3: return 0;
    default: return -1;
  }
}

// For grades 1 to 3 the state is the row level plus one, which leaves 0 free for a band that is
// off.
int stateForQuality(std::int64_t quality) {
  switch (quality) {
    case 1: return 3;
    case 2: return 2;
    case 3: return 1;
    default: return -1;
  }
}

// ---- the 2.4 GHz optimiser ---------------------------------------------------

ChannelScores interferenceScores(const std::vector<std::shared_ptr<VELKCGIScanedAp>>& aps) {
  ChannelScores scores{};
  for (const auto& ap : aps) {
    if (!ap) continue;
    const double c = ap->channel;
    // The peak height: a signal of -60 gives 40.
    const double h = velk::intValue(ap->rssi) + 100.0;
    // This comes to about -2.2. Only its square, about 4.84, is used, so the sign does not matter.
    const double spread = (c - 2.2) - c;
    const double k = -h / (spread * spread);
    // With a peak of 40, the channel itself gets 40, its direct neighbours about 31.7 and those
    // two away about 6.9.
    for (int d = -2; d <= 2; ++d) {
      const long long x = static_cast<long long>(ap->channel) + d;
      // Keeps the index inside the array and slot 0 untouched. An access point on channel 1 adds
      // to channels 1, 2 and 3 only, and one on channel 36 adds nothing.
      if (x < 1 || x >= kSlots) continue;
      const double dx = static_cast<double>(x) - c;
      scores[static_cast<std::size_t>(x)] += h + dx * (dx * k);
    }
  }
  return scores;
}

ChannelRanking rankChannels(const ChannelScores& scores) {
  ChannelRanking ranking;
  ranking.minValue = *std::min_element(scores.begin(), scores.end());
  const double maxValue = *std::max_element(scores.begin(), scores.end());
  ranking.avg = (maxValue - ranking.minValue) / 100;
  ranking.rows.push_back({0, scores[0]});
  std::vector<ChannelRow> channels;
  for (int i = 1; i < kSlots; ++i) channels.push_back({i, scores[static_cast<std::size_t>(i)]});
  // Scores of 12.1 and 12.9 compare as equal. The stable sort then keeps them in channel order,
  // which a plain sort would not promise.
  std::stable_sort(channels.begin(), channels.end(), [](const ChannelRow& a, const ChannelRow& b) {
    return std::trunc(a.score) < std::trunc(b.score);
  });
  ranking.rows.insert(ranking.rows.end(), channels.begin(), channels.end());
  return ranking;
}

int countForScore(double score, double minValue, double avg) {
  const double t = score - minValue;
  // With a minimum of 0 and an avg of 2, scores up to 60 give 0, up to 120 give 4 and higher ones
  // 8. When all scores are equal avg is 0, and this first test still returns 0.
  if (t <= 30 * avg) return 0;
  if (t > 60 * avg) return 8;
  return 4;
}

std::vector<ChannelRow> unratedRows() {
  std::vector<ChannelRow> rows;
  for (int i = 0; i < kSlots; ++i) rows.push_back({i, kUnratedScore});
  return rows;
}

// ---- the dual-band optimiser ----------------------------------------------------

int bandState(const WirelessChannelInfoNormal* band, int previous) {
  if (!band) return 0;
  // The automatic channel is settled before the ratings are looked at, so it needs no entry there.
  if (band->selectChannel == 0) return 3;
  int state = previous;
  if (!band->channelQuality.is_array()) return state;
  for (const auto& entry : band->channelQuality) {
    if (!entry.is_object()) continue;
    if (velk::jsonv::integer(velk::jsonv::member(entry, "channel")) != band->selectChannel) continue;
    // The loop goes on after a match so that a later entry can override it. A matching entry with
    // an unknown grade sets -1 and does not keep the previous state.
    state = stateForQuality(velk::jsonv::integer(velk::jsonv::member(entry, "quality")));
  }
  return state;
}

// The weaker band decides: states 3 and 2 give 2. An unknown state of -1 counts as slow, and the
// final -1 needs both states at 4 or more.
int getProperScanResult(int state24, int state5) {
  if (state24 <= 1 || state5 <= 1) return 1;
  if (state24 < 3 || state5 < 3) return 2;
  if (state24 < 4 || state5 < 4) return 3;
  return -1;
}

HeaderColors headerColorsForResult(int result) {
  switch (result) {
    case 1: return {Color::rgb(255, 146, 74), Color::rgb(255, 102, 0)};
    case 2: return {Color::rgb(255, 189, 89), Color::rgb(255, 162, 21)};
    case 3: return {Color::rgb(74, 188, 80), Color::rgb(8, 163, 16)};
    default: return {idleHeaderColor(), idleHeaderColor()};
  }
}

HeaderColors failedHeaderColors() { return {Color::rgb(102, 114, 130), Color::rgb(35, 51, 75)}; }
Color idleHeaderColor() { return Color::rgb(40, 113, 213); }

ScanResultDisplay scanResultDisplay(int state24, int state5) {
  // Rows: the 2.4 GHz state off, 1, 2, 3; columns: the 5 GHz state the same way.
  using W = WispAdvice;
  // When both bands are on and differ, the labels describe the slower one; when they are equal,
  // the title is used. Uplink advice appears only for a slow or normal band whose partner is fast:
  // states 1 and 3 give Band24.
  static const ScanResultDisplay kTable[4][4] = {
      {{"信道", "无", "", false, W::None},
       {"5G", "很慢", "", true, W::None},
       {"5G", "一般", "", true, W::None},
       {"5G", "很快", "", false, W::None}},
      {{"2.4G", "很慢", "", true, W::None},
       {"", "", "很慢", true, W::None},
       {"2.4G", "很慢", "", true, W::None},
       {"2.4G", "很慢", "", true, W::Band24}},
      {{"2.4G", "一般", "", true, W::None},
       {"5G", "很慢", "", true, W::None},
       {"", "", "一般", true, W::None},
       {"2.4G", "一般", "", true, W::Band24}},
      {{"2.4G", "很快", "", false, W::None},
       {"5G", "很慢", "", true, W::Band5},
       {"5G一般", "", "", true, W::Band5},
       {"", "", "很快", false, W::None}},
  };
  // Unknown and off share index 0, and states above 3 use the last row or column, so the lookup
  // stays inside the table.
  auto index = [](int state) { return state < 1 ? 0 : std::min(state, 3); };
  return kTable[index(state24)][index(state5)];
}

std::string channelSpeedTitle(std::int64_t channel) {
  if (channel == 0) return "自动信道网速";
  return "信道" + std::to_string(channel) + "的网速";
}

std::int64_t optimisedChannel(const WirelessChannelInfoNormal* band, int state) {
  if (!band || state == 3) return 0;
  const auto best = band->bestChannel();
  // front() needs a non-empty list, so a band without a best channel falls back to 0.
  return best.empty() ? 0 : velk::jsonv::integer(best.front());
}

WispBands wispBands(const VELKCGIWISPInfo& info) {
  if (!info.enable || info.status != 1) return {};
  const bool band24 = info.channel >= 1 && info.channel <= 13;
  // Once the uplink is connected, exactly one of the two flags is set.
  return {band24, !band24};
}

const std::array<const char*, 26>& scanningChannelTexts() {
  // The table is static, so the returned reference stays valid after the call. A new entry also
  // needs the array size changed here and in the header.
  static const std::array<const char*, 26> kTexts = {"1",  "2",  "3",  "4",  "5",  "6",   "7",   "8",   "9",
                                                     "10", "11", "12", "13", "36", "40",  "44",  "48",  "52",
                                                     "56", "60", "64", "149", "153", "157", "161", "165"};
  return kTexts;
}

}  // namespace velk::wifi_rules
