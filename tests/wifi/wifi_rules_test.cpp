// The screen-free rules of the Wi-Fi settings: the name and password checks,
// the strength display, the channel scores and ranking, the dual-band
// optimiser's states and the power stops of the slider.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "platform/strings.h"
#include "wifi/rules/channel_rules.h"
#include "wifi/rules/legible_colors.h"
#include "wifi/rules/radio_power_rules.h"
#include "wifi/rules/wifi_input_rules.h"

namespace velk::wifi_rules {
namespace {

using velk::localizedString;

// The count is of copies, not bytes: repeat("家", 11) gives 11 characters but 33 bytes of UTF-8.
// Zero or a negative n gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Each row names the one message expected, and an empty message means that every check passed.
// Rows that break two rules at once fix the order of the checks, so moving a check inside
// checkWiFiNameAndPassword changes which message wins.
TEST(WiFiInputRules, TheLastFailingCheckGivesTheMessage) {
  const std::string tooLong = localizedString("ssid length is outline");
  const std::string empty = localizedString("ssid can't be nil");
  const std::string length = localizedString("密码长度应为8-30位，请重新输入");
  const std::string nameSpecial = "您输入的WiFi名称不可以包含特殊字符'\"\\<>";
  const std::string pswSpecial = "您输入的WiFi密码不可以包含特殊字符'\"\\<>及空格和中文";
  const std::string pswEmoji = "您输入的WiFi密码不可以包含emoji表情字符";
  const std::string nameEmoji = "您输入的WiFi名称不可以包含emoji表情字符";
  struct Case {
    std::string ssid, password, message;
  };
  // A name may weigh at most 31, with 家 counting 3: ten of them plus "a" give 31 and pass, eleven
  // give 33 and fail. A password takes 8 to 30 characters. The last row's four bytes encode
  // U+20000, which the password check lets through, while 家 is refused.
  const Case cases[] = {
      {"Home_5G", "Abcd1234", ""},
      {repeat("a", 31), "12345678", ""},
      {repeat("a", 32), "12345678", tooLong},
      {repeat("家", 10) + "a", "12345678", ""},  // weight 31
      {repeat("家", 11), "12345678", tooLong},   // weight 33
      {"   ", "12345678", empty},                // spaces weigh nothing
      {"---", "12345678", empty},
      {"", "12345678", empty},
      {"My Home", "12345678", ""},  // a space in a name passes
      {"a&b=c+d%e#f", "12345678", ""},
      {"ab\"c", "12345678", nameSpecial},
      {"ab\"c", "123456", length},  // the password's check comes later
      {"abc\xF0\x9F\x98\x80", "12345678", nameEmoji},
      {"Home", "1234 5678", pswSpecial},
      {"Home", "123456", length},
      {"Home", "1234567", length},
      {"Home", repeat("a", 30), ""},
      {"Home", repeat("a", 31), length},
      {"Home", "1234 56", pswSpecial},  // too short and a space: the later message
      {"Home", "12345678家", pswSpecial},
      {"Home", "12345678\xF0\x9F\x98\x80", pswEmoji},
      {"Home", "12345678\xF0\xA0\x80\x80", ""},  // a character beyond the plane is no Chinese
  };
  // The name and password are streamed into the failure text because all rows share this one
  // assertion.
  for (const auto& c : cases) EXPECT_EQ(checkWiFiNameAndPassword(c.ssid, c.password), c.message) << c.ssid << " / " << c.password;
}

// The limit looks at the length before the edit, not after it: 29 units plus "bcd" makes 32 and is
// still accepted, while at 30 units any insertion is refused. An empty insertion is a deletion and
// must pass at the limit, or a full field could not be shortened.
TEST(WiFiInputRules, TypingStopsAtThirtyUnitsButDeletesAndStrengthLevels) {
  EXPECT_TRUE(acceptsEdit(repeat("a", 29), "bcd")) << "an edit of a shorter text goes through whole";
  EXPECT_FALSE(acceptsEdit(repeat("a", 30), "b"));
  EXPECT_TRUE(acceptsEdit(repeat("a", 30), "")) << "deleting";
  EXPECT_FALSE(acceptsEdit(repeat("家", 30), "b")) << "counted in UTF-16 units";

  struct Case {
    const char* password;
    int level;
    const char* key;
  };
  // Length comes first: "Abc123" mixes three kinds of character but has only six, so it stays at
  // level 0. From eight characters on, the level in these rows is the number of kinds used: small
  // letters 1, with digits 2, with capitals or a symbol as well 3. Levels 0 and 1 share one text.
  for (const Case& c : {Case{"Abc123", 0, "密码强度：弱"}, Case{"abcdefgh", 1, "密码强度：弱"},
                        Case{"abcd1234", 2, "密码强度：中等"}, Case{"Abcd1234", 3, "密码强度：强"},
                        Case{"abcd!234", 3, "密码强度：强"}}) {
    EXPECT_EQ(passwordStrengthLevel(c.password), c.level) << c.password;
    EXPECT_EQ(passwordStrengthKey(c.level), c.key) << c.password;
  }
  EXPECT_EQ(localizedString("密码强度：强"), "密码强度：强");
}

// ---- channels ---------------------------------------------------------------

std::vector<std::shared_ptr<VELKCGIScanedAp>> aps(std::initializer_list<std::pair<int, const char*>> list) {
  // The signal strength is handed over as text, which lets the tests pass in "" and "abc" as well
  // as real figures. Only the channel and the strength are set; the other fields keep their
  // defaults.
  std::vector<std::shared_ptr<VELKCGIScanedAp>> out;
  for (auto [channel, rssi] : list) {
    auto ap = std::make_shared<VELKCGIScanedAp>();
    ap->channel = channel;
    ap->rssi = rssi;
    out.push_back(ap);
  }
  return out;
}

TEST(ChannelScores, ParabolaOverTheNeighbouringChannels) {
  // An access point adds 100 plus its dBm figure to its own channel, here 100 - 50 = 50. At
  // distance d the share is 1 - (d / 2.2)², so one channel away gets 50 × 0.793 = 39.669 and two
  // away 50 × 0.174 = 8.678. At three the parabola would be negative and nothing is added.
  const auto scores = interferenceScores(aps({{6, "-50"}}));
  EXPECT_DOUBLE_EQ(scores[6], 50);
  EXPECT_NEAR(scores[5], 39.669, 0.001);
  EXPECT_NEAR(scores[7], 39.669, 0.001);
  EXPECT_NEAR(scores[4], 8.678, 0.001);
  EXPECT_NEAR(scores[8], 8.678, 0.001);
  // The result has 14 places, indexed by channel number. Place 0 stands for the automatic choice
  // and collects no interference.
  for (int i : {0, 1, 2, 3, 9, 10, 11, 12, 13}) EXPECT_EQ(scores[static_cast<std::size_t>(i)], 0) << i;

  // The edges drop what falls outside 1 to 13; channel 14 still reaches 12 and 13.
  const auto edges = interferenceScores(aps({{1, "-60"}, {14, "-60"}}));
  // The access point on channel 1 would also reach place 0, which must stay 0 because it is no
  // real channel. The one on 14 has no place of its own, yet it still adds to its neighbours 13
  // and 12.
  EXPECT_DOUBLE_EQ(edges[1], 40);
  EXPECT_EQ(edges[0], 0);
  EXPECT_GT(edges[13], 0);
  EXPECT_GT(edges[12], 0);
  // -100 dBm adds nothing, weaker signals subtract; a missing or bad figure is 0 dBm.
  EXPECT_EQ(interferenceScores(aps({{6, "-100"}}))[6], 0);
  EXPECT_LT(interferenceScores(aps({{6, "-110"}}))[6], 0);
  // Text that is no number reads as 0 dBm, so it scores the full 100 and counts as a very strong
  // neighbour rather than being skipped.
  EXPECT_DOUBLE_EQ(interferenceScores(aps({{6, "abc"}}))[6], 100);
  EXPECT_DOUBLE_EQ(interferenceScores(aps({{6, ""}}))[6], 100);
}

TEST(ChannelRanking, AutomaticLeadsAndLevelsFollowTheSpread) {
  // Here avg is a hundredth of the spread between the lowest and highest score, (50 - 0) / 100 =
  // 0.5, and not a mean. Dividing a score's distance from minValue by it gives a percentage of the
  // spread.
  const auto ranking = rankChannels(interferenceScores(aps({{6, "-50"}})));
  ASSERT_EQ(ranking.rows.size(), 14u);
  EXPECT_EQ(ranking.rows[0].channelIndex, 0) << "the automatic row is always the first";
  EXPECT_DOUBLE_EQ(ranking.minValue, 0);
  EXPECT_DOUBLE_EQ(ranking.avg, 0.5);
  // Unaffected channels in channel order, then 4 and 8, then 5 and 7, then 6.
  const int order[] = {0, 1, 2, 3, 9, 10, 11, 12, 13, 4, 8, 5, 7, 6};
  // Channels with equal scores must stay in channel order, so the sort has to keep ties stable.
  for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(ranking.rows[i].channelIndex, order[i]) << i;
  std::map<int, int> count;
  // The rows are sorted by score, so the counts are collected by channel number before they are
  // compared. Channels 4 and 8 lie at 8.678 / 0.5 = 17 % and count 0; channels 5 and 7 lie at 79 %
  // and count 8, as does channel 6 at 100 %.
  for (const auto& row : ranking.rows) count[row.channelIndex] = countForScore(row.score, ranking.minValue, ranking.avg);
  for (int fast : {1, 2, 3, 4, 8, 9, 10, 11, 12, 13}) EXPECT_EQ(count[fast], 0) << fast;
  for (int slow : {5, 6, 7}) EXPECT_EQ(count[slow], 8) << slow;
  EXPECT_EQ(countForScore(20, 0, 0.5), 4) << "between 30 % and 60 % of the spread";

  // No access point at all: every channel fast, the automatic one still first.
  const auto quiet = rankChannels(interferenceScores({}));
  EXPECT_EQ(quiet.rows[0].channelIndex, 0);
  EXPECT_EQ(quiet.rows[1].channelIndex, 1);
  // With all scores equal the spread and avg are 0, and countForScore must still answer 0 instead
  // of letting a division by zero decide.
  for (const auto& row : quiet.rows) EXPECT_EQ(countForScore(row.score, quiet.minValue, quiet.avg), 0);
  // The placeholder rows when the router cannot be asked.
  const auto unrated = unratedRows();
  ASSERT_EQ(unrated.size(), 14u);
  EXPECT_EQ(unrated[13].channelIndex, 13);
  EXPECT_EQ(unrated[13].score, kUnratedScore);
}

TEST(ChannelLevels, CountsLevelsAndLooks) {
  struct Case {
    int count, level;
  };
  // The counts 0, 4 and 8 that countForScore gives in the ranking test become levels 0, 2 and 4
  // here. A negative count is held at level 0, and 9 reaches level 5.
  for (const Case& c : {Case{-3, 0}, Case{0, 0}, Case{2, 1}, Case{4, 2}, Case{6, 3}, Case{8, 4}, Case{9, 5}})
    EXPECT_EQ(VELKChannelConfig::getChannelLevel(c.count), c.level) << c.count;
  EXPECT_EQ(VELKChannelConfig::getChannelSpeedImage(5), "line06");
  // Levels 2 and 3 share their description but not its colour: the change from green to red falls
  // between them.
  EXPECT_EQ(VELKChannelConfig::getChannelSpeedDesc(2), VELKChannelConfig::getChannelSpeedDesc(3));
  EXPECT_EQ(VELKChannelConfig::getChannelDescColor(2), velk::ui::Color::rgb(55, 183, 26));
  EXPECT_EQ(VELKChannelConfig::getChannelDescColor(3), velk::ui::Color::red());
  // The valid levels run from 0 to 5. Outside them the lookups give an empty result, which a
  // caller has to test before using it.
  for (int outside : {-1, 6}) {
    EXPECT_FALSE(VELKChannelConfig::getChannelSpeedDesc(outside));
    EXPECT_FALSE(VELKChannelConfig::getChannelSpeedImage(outside));
    EXPECT_FALSE(VELKChannelConfig::getChannelDescColor(outside));
  }
  // Six segments of 1.2 image widths; each level takes one away.
  EXPECT_EQ(realIndicatorWidth(86.4, 12, 0), 86);
  // The full width is 6 × 1.2 × 12 = 86.4, so one segment is 14.4. Level 5 takes away five
  // segments, 72, and leaves 14.4, given as the whole number 14.
  EXPECT_EQ(realIndicatorWidth(86.4, 12, 5), 14);
  EXPECT_FALSE(channelLevelLook(5));
  EXPECT_EQ(channelLevelLook(-1)->image, "");
  EXPECT_EQ(channelLevelLook(3)->key, "inteligent");
  struct Grade {
    int quality, level, state;
  };
  // Quality 1 is the best and 3 the worst, while the state runs the other way, from 3 for fast
  // down to 1 for slow. Any other quality gives -1 for both, meaning not known.
  for (const Grade& g : {Grade{1, 2, 3}, Grade{2, 1, 2}, Grade{3, 0, 1}, Grade{0, -1, -1}, Grade{7, -1, -1}}) {
    EXPECT_EQ(levelForQuality(g.quality), g.level) << g.quality;
    EXPECT_EQ(stateForQuality(g.quality), g.state) << g.quality;
  }
}

// The quality list is taken as raw JSON so that tests can also pass entries of the wrong shape.
WirelessChannelInfoNormal band(std::int64_t select, nlohmann::json quality) {
  WirelessChannelInfoNormal b;
  b.selectChannel = select;
  b.channelQuality = std::move(quality);
  return b;
}

TEST(DualBandOptimiser, BandStatesAndTheChannelsWritten) {
  const auto rated = band(6, {{{"channel", 1}, {"quality", 1}}, {{"channel", 6}, {"quality", 3}},
                              {{"channel", 11}, {"quality", 1}}});
  EXPECT_EQ(bandState(nullptr, -1), 0) << "a missing band is off";
  // Channel 6 is selected and its entry has quality 3, which is state 1. The second argument is
  // the state the band had before and does not matter when an entry is found.
  EXPECT_EQ(bandState(&rated, -1), 1);
  auto automatic = rated;
  // Channel 0 means that the router chooses, and such a band counts as fast whatever the list
  // says.
  automatic.selectChannel = 0;
  EXPECT_EQ(bandState(&automatic, -1), 3);
  auto unlisted = rated;
  unlisted.selectChannel = 9;
  EXPECT_EQ(bandState(&unlisted, 2), 2) << "keeps the state it had";
  auto twice = band(6, {{{"channel", 6}, {"quality", 3}}, {{"channel", 6}, {"quality", 1}}});
  EXPECT_EQ(bandState(&twice, -1), 3) << "the last entry of the channel";
  // Numbers written as text are accepted too: "6" matches the selected channel and "2" gives state
  // 2.
  auto malformed = band(6, {1, "x", {{"channel", "6"}, {"quality", "2"}}});
  EXPECT_EQ(bandState(&malformed, -1), 2) << "entries that are no objects are passed over";

  // Channels 1 and 11 both have quality 1, and the first in the list wins. An answer of 0 means
  // the automatic channel, which is also what a list without any quality 1 entry gives.
  EXPECT_EQ(optimisedChannel(&rated, 1), 1) << "the first of the best";
  EXPECT_EQ(optimisedChannel(&rated, 3), 0) << "a fast band is left to the router";
  EXPECT_EQ(optimisedChannel(nullptr, 0), 0);
  EXPECT_EQ(optimisedChannel(&unlisted, 2), 1);
  const auto noBest = band(6, {{{"channel", 6}, {"quality", 2}}});
  EXPECT_EQ(optimisedChannel(&noBest, 2), 0);

  VELKCGIWISPInfo wisp;
  wisp.enable = true;
  wisp.status = 1;
  wisp.channel = 6;
  EXPECT_TRUE(wispBands(wisp).band24);
  // The band follows from the channel number alone: 6 belongs to 2.4 GHz and 149 to 5 GHz. With
  // status 0 the band is not reported, even though enable is still true.
  wisp.channel = 149;
  EXPECT_TRUE(wispBands(wisp).band5);
  wisp.status = 0;
  EXPECT_FALSE(wispBands(wisp).band5);
}

TEST(DualBandOptimiser, ResultTableHeaderAndTitles) {
  struct Case {
    int q, r;
    int result;
    std::string upper, lower, title;
    bool optimise;
    WispAdvice wisp;
  };
  // q is the state of the 2.4G band and r that of the 5G band. In these rows the result is the
  // lower of the two, raised to at least 1, so {3, 2} gives 2 and {3, 0} gives 1. Optimising is
  // offered when a band is at 1 or 2, and the advice names a band only where the other one is at
  // 3.
  const Case cases[] = {
      {3, 3, 3, "", "", "很快", false, WispAdvice::None},
      {0, 0, 1, "信道", "无", "", false, WispAdvice::None},
      {1, 3, 1, "2.4G", "很慢", "", true, WispAdvice::Band24},
      {3, 0, 1, "2.4G", "很快", "", false, WispAdvice::None},  // an off band gives the orange header
      {3, 2, 2, "5G一般", "", "", true, WispAdvice::Band5},
      {2, 2, 2, "", "", "一般", true, WispAdvice::None},
      {-1, 1, 1, "5G", "很慢", "", true, WispAdvice::None},  // not known counts as off
  };
  for (const auto& c : cases) {
    EXPECT_EQ(getProperScanResult(c.q, c.r), c.result) << c.q << "," << c.r;
    const auto shown = scanResultDisplay(c.q, c.r);
    EXPECT_EQ(shown.upper, c.upper) << c.q << "," << c.r;
    EXPECT_EQ(shown.lower, c.lower) << c.q << "," << c.r;
    EXPECT_EQ(shown.title, c.title) << c.q << "," << c.r;
    EXPECT_EQ(shown.optimise, c.optimise) << c.q << "," << c.r;
    EXPECT_EQ(shown.wisp, c.wisp) << c.q << "," << c.r;
  }
  EXPECT_EQ(headerColorsForResult(1).topLeft, velk::ui::Color::rgb(255, 146, 74));
  EXPECT_EQ(headerColorsForResult(-1).bottomRight, idleHeaderColor());
  EXPECT_EQ(channelSpeedTitle(0), "自动信道网速");
  EXPECT_EQ(channelSpeedTitle(149), "信道149的网速");
}

// ---- radio power ------------------------------------------------------------------

TEST(RadioPowerRules, StopsValuesAndTheSlider) {
  struct Case {
    std::int64_t power, stop;
  };
  // The stops cover the ranges up to 2, 3 to 50 and 51 to 100. A power above 100 belongs to no
  // stop and gives -1.
  for (const Case& c : {Case{-5, 0}, Case{2, 0}, Case{3, 1}, Case{30, 1}, Case{50, 1}, Case{51, 2}, Case{80, 2},
                        Case{100, 2}, Case{101, -1}})
    EXPECT_EQ(VELKRadioPowerConfig::getPostionNum(c.power), c.stop) << c.power;
  // Each stop writes the top value of its range, so a written power reads back as the same stop: 1
  // gives 50, and 50 gives 1. A position outside 0 to 2 gives 0.
  EXPECT_EQ(VELKRadioPowerConfig::getRadioByPosition(0), 2);
  EXPECT_EQ(VELKRadioPowerConfig::getRadioByPosition(1), 50);
  EXPECT_EQ(VELKRadioPowerConfig::getRadioByPosition(2), 100);
  EXPECT_EQ(VELKRadioPowerConfig::getRadioByPosition(-1), 0);
  EXPECT_EQ(VELKRadioPowerConfig::getRadioByPosition(3), 0);

  const double W = 250;  // half 125, a step of 110
  EXPECT_EQ(stopPlace(0, W), 15);
  EXPECT_EQ(stopPlace(1, W), 125);
  EXPECT_EQ(stopPlace(2, W), 235);
  EXPECT_EQ(clampToTrack(-40, W), 15);
  EXPECT_EQ(clampToTrack(400, W), 235);
  // The release point is divided by the step of 110, counted from the track's edge and not from
  // the first stop at 15. So 54 / 110 = 0.49 gives stop 0, 55 / 110 = 0.5 gives stop 1, and 235 /
  // 110 = 2.14 gives stop 2.
  EXPECT_EQ(stopForRelease(15, W), 0);
  EXPECT_EQ(stopForRelease(55, W), 1) << "a half rounds away from zero";
  EXPECT_EQ(stopForRelease(54, W), 0);
  EXPECT_EQ(stopForRelease(235, W), 2);
  EXPECT_EQ(stopForRelease(500, 80), 2) << "a short track never gives a stop beyond 2";
  // A power above the strongest level shows the strongest level's look.
  EXPECT_STREQ(signalLevel(-1).nameKey, "through wall mode");
  // The names are C strings, so the text is compared with EXPECT_STREQ; EXPECT_EQ would compare
  // the pointers.
  EXPECT_STREQ(signalLevel(0).nameKey, "pragment mode");
}

TEST(LegibleColors, DarkensOnlyWhatIsTooFaint) {
  const auto white = velk::ui::Color::whiteColor();
  const auto grey = velk::ui::Color::rgb(153, 153, 153);
  // This first makes sure that the grey really is too faint, or the darkening below would prove
  // nothing.
  EXPECT_LT(contrastRatio(grey, white), kMinimumContrast);
  const auto darker = darkenedAgainst(grey, white);
  EXPECT_GE(contrastRatio(darker, white), kMinimumContrast);
  // Colour parts run from 0 to 1: the grey starts at 153 / 255 = 0.6, so the result must lie
  // between 0.4 and 0.6. The bound fails a version that simply jumps to black.
  EXPECT_GT(darker.r, 0.4) << "the lightest shade that reads, not black";
  const auto ink = velk::ui::Color::rgb(68, 68, 68);
  // A colour that already has enough contrast must come back unchanged, so the comparison is
  // exact.
  EXPECT_EQ(darkenedAgainst(ink, white), ink);
}

}  // namespace
}  // namespace velk::wifi_rules
