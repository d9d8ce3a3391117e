// The judgements and figures of the network tools, without screens.
#include <gtest/gtest.h>

#include "diagnosis/rules/diagnosis_rules.h"
#include "diagnosis/rules/speed_rules.h"

namespace {

using namespace velk::diagnosis;
using namespace velk::speed;

// Builds a scanned access point from the two fields the scoring tests vary. The signal stays text,
// as the scan delivers it here, so a test can also pass a text that is no number.
std::shared_ptr<VELKCGIScanedAp> ap(int channel, const std::string& rssi) {
  auto a = std::make_shared<VELKCGIScanedAp>();
  a->channel = channel;
  a->rssi = rssi;
  return a;
}

// Looks a score up by channel number, since allSortedAps is ordered by score and its position says
// nothing about the channel. A missing channel gives -1, which matches none of the expected
// scores, so a lost slot fails the comparison.
double slot(const BestChannelResult& r, int channel) {
  for (const auto& s : r.allSortedAps)
    if (s.channel_index == channel) return s.channel_aps;
  return -1;
}

// An access point weighs 100 plus its dBm, so -50 gives 50 on its own channel. The expected
// figures fit a weight of 1 - (5d/11)^2 at d channels away: 50 * 96/121 = 39.67 at one channel, 50
// * 21/121 = 8.68 at two, and nothing from three on. That leaves channels 1 to 3 at zero here.
TEST(BestChannel, ScoresSpreadAndInterference) {
  // One access point on channel 6 at -50 dBm.
  auto one = caculateBestChannel({ap(6, "-50")});
  EXPECT_NEAR(slot(one, 4), 8.6777, 1e-3);
  EXPECT_NEAR(slot(one, 5), 39.6694, 1e-3);
  EXPECT_NEAR(slot(one, 6), 50, 1e-9);
  EXPECT_DOUBLE_EQ(one.channelQualityOfAVG, 0.5);
  EXPECT_TRUE(isChannelInterfered(one, 6));
  EXPECT_TRUE(isChannelInterfered(one, 5));
  EXPECT_FALSE(isChannelInterfered(one, 4));
  EXPECT_FALSE(isChannelInterfered(one, 149)) << "a 5 GHz channel is not scored";
  EXPECT_EQ(one.bestChannel, 1) << "equal scores keep channel order after the empty slot";

  // Channels 1 (-40), 6 (-70) and 11 (-60): threshold 36.
  auto three = caculateBestChannel({ap(1, "-40"), ap(6, "-70"), ap(11, "-60")});
  // Channel 1 weighs 60, and 60 * 96/121 = 47.60 reaches channel 2; channel 6 is too far away to
  // add to it.
  EXPECT_NEAR(slot(three, 2), 47.6033, 1e-3);
  EXPECT_TRUE(isChannelInterfered(three, 1));
  EXPECT_TRUE(isChannelInterfered(three, 11));
  // Channel 6 carries an access point and is still not interfered: its weight of 30 lies below the
  // threshold of 36, while 60 and 40 on channels 1 and 11 lie above it.
  EXPECT_FALSE(isChannelInterfered(three, 6));
  // Channels 4 and 8 are each two away from channel 6 and three from the next access point, so
  // both score 30 * 21/121 = 5.21. Channels 9 and 13 get 6.94 from channel 11.
  EXPECT_EQ(three.bestChannel, 4) << "channels 4 and 8 tie; the lower one is taken";

  // No access point at all: nothing is interfered and the best is a real channel.
  auto none = caculateBestChannel({});
  // The scores include a slot 0 that is no channel. With all scores equal it would come first, so
  // the choice has to pass over it.
  EXPECT_NE(none.bestChannel, 0);
  for (int c = 0; c <= 13; ++c) EXPECT_FALSE(isChannelInterfered(none, c));
  // Two on one channel add up; a signal text that is no number counts as 0 dBm.
  EXPECT_NEAR(slot(caculateBestChannel({ap(6, "-50"), ap(6, "-50")}), 6), 100, 1e-9);
  // 0 dBm weighs 100 + 0 = 100, so an unreadable signal counts as the strongest possible one here
  // and not as absent.
  EXPECT_NEAR(slot(caculateBestChannel({ap(6, "strong")}), 6), 100, 1e-9);
}

// The router's quality and the grade run in opposite directions: quality 1 is grade 3 and quality
// 3 is grade 1. A missing band grades 0, while an unknown quality or a channel without an entry
// grades -1, so callers can tell the two apart.
TEST(DualBand, GradesAndRepairChannels) {
  WirelessChannelInfoNormal band;
  band.selectChannel = 6;
  band.channelQuality = nlohmann::json::array({{{"channel", 6}, {"quality", 3}}, {{"channel", 11}, {"quality", 1}}});
  EXPECT_EQ(gradeBand(nullptr), 0);
  EXPECT_EQ(gradeBand(&band), 1);
  // Channel 11 is proposed because its quality of 1 is the best in the list. With grade 3 there is
  // nothing to improve and the answer is -1.
  EXPECT_EQ(repairChannelFor(&band, 1), 11);
  EXPECT_EQ(repairChannelFor(&band, 3), -1);
  band.selectChannel = 0;
  EXPECT_EQ(gradeBand(&band), 3) << "the automatic channel is good";
  band.selectChannel = 7;
  EXPECT_EQ(gradeBand(&band), -1) << "no entry for the channel in use";
  for (auto [q, g] : std::vector<std::pair<int, int>>{{1, 3}, {2, 2}, {3, 1}, {0, -1}, {4, -1}})
    EXPECT_EQ(getRightResultForQuality(q), g) << q;
}

TEST(DnsRewrite, FieldsByConnectionType) {
  VELKCGIWanInfo wan;
  wan.isp = "0";
  wan.uiname = "WAN1";
  wan.workMode = "0";
  wan.macCurrent = "C8:EE:A6:10:20:32";
  wan.mtu = "1500";
  wan.connectType = "DHCP";
  auto dhcp = dnsRewriteParameters(wan, "223.5.5.5", "119.29.29.29");
  // The whole object is compared, so an extra or missing field fails as well as a wrong value.
  EXPECT_EQ(dhcp, (nlohmann::json{{"isp", "0"}, {"uiname", "WAN1"}, {"work_mode", "0"}, {"mac", "C8:EE:A6:10:20:32"},
                                  {"mtu", "1500"}, {"dns1", "223.5.5.5"}, {"dns2", "119.29.29.29"}, {"connect_type", "DHCP"}}));
  wan.connectType = "PPPOE";
  wan.PPOE = std::make_shared<VELKCGIPPOEInfo>();
  wan.PPOE->user = "u";
  wan.PPOE->pppoeConf = "0";
  auto ppp = dnsRewriteParameters(wan, "a", "b");
  EXPECT_EQ(ppp["pppoe_conf"], "AUTO");
  EXPECT_EQ(ppp["server_name"], "") << "an empty server name is sent empty";
  EXPECT_EQ(ppp["user"], "u");
  EXPECT_FALSE(ppp.contains("ip"));
  // The PPPoE details from the step above are still attached. That "user" is absent below shows
  // that the connection type selects the fields, not the presence of the details.
  wan.connectType = "STATIC";
  wan.Static = std::make_shared<VELKCGIStaticInfo>();
  wan.Static->ip = "10.0.0.2";
  auto st = dnsRewriteParameters(wan, "a", "b");
  EXPECT_EQ(st["connect_type"], "STATIC");
  EXPECT_EQ(st["ip"], "10.0.0.2");
  EXPECT_FALSE(st.contains("user"));
}

TEST(BroadbandFigures, DialBandsAndTexts) {
  // The lower part of the dial is linear at 0.75 degrees per KB/s: 32 gives 24 and 64 gives 48.
  for (auto [v, deg] : std::vector<std::pair<float, float>>{{32, 24}, {64, 48}, {1024, 144}, {20000, 216}, {0, 0}})
    EXPECT_NEAR(caculateDegreeOff(v), deg, 1e-3) << v;
  EXPECT_NEAR(caculateDegreeOff(10250), 216.05, 1e-2);
  // Figures are in KB/s, so 64 * 8 = 512 Kbit/s. A limit belongs to the lower band: 64.0 is still
  // 512K and 64.2 is already 1M. For 2000, 2000 * 8 / 1024 = 15.6, hence 15~16M.
  EXPECT_EQ(getBand(64.0), "512K的带宽");
  EXPECT_EQ(getBand(64.2), "1M的带宽");
  EXPECT_EQ(getBand(2000), "15~16M带宽");
  EXPECT_EQ(getRate(1280), "95%");
  // The same rule holds here: 3840 itself stays at 96% and the slightest excess gives 97%.
  EXPECT_EQ(getRate(3840), "96%");
  EXPECT_EQ(getRate(3840.2), "97%");
  EXPECT_EQ(resultOneText(64), "您家的网络相当于512K的带宽");
  EXPECT_EQ(resultTwoText(1280), "击败了全国95%的网友");
  // The unit changes above 1024 and not at it. Number and unit come from separate functions that
  // must switch at the same value, or 1024.0 would appear with MB/s.
  EXPECT_EQ(averageNumber(1024.00) + averageUnit(1024.00), "1024.0KB/s");
  EXPECT_EQ(averageNumber(1024.01) + averageUnit(1024.01), "1.0MB/s");
  EXPECT_EQ(maxSpeedText(2048), "最高: 2.0MB/s");
  EXPECT_EQ(liveFigure("2048.00").number, "2.00");
}

TEST(BroadbandFigures, FinishedSamples) {
  EXPECT_TRUE(finishedSamples({}).empty());
  // The "-1" entries are dropped, leaving 1, 2, 3, and the list is then filled up to ten with the
  // last real sample at its end.
  auto padded = finishedSamples({"1", "-1", "2", "-1", "3"});
  ASSERT_EQ(padded.size(), 10u);
  EXPECT_EQ(padded[1], "2");
  EXPECT_EQ(padded[9], "3");
  std::vector<std::string> fourteen;
  for (int i = 1; i <= 14; ++i) fourteen.push_back(std::to_string(i));
  auto last = finishedSamples(fourteen);
  // Of more than ten samples the latest ten stay, so 1 to 4 go.
  EXPECT_EQ(last.front(), "5");
  EXPECT_EQ(last.back(), "14");
}

TEST(Chart, PointsScaleAndDegenerateRanges) {
  EXPECT_TRUE(chartPoints({}, 300, 100, 10, 35).empty());
  auto one = chartPoints({{1, 50}}, 300, 100, 10, 35);
  // A single point has no range in either direction, so it sits in the centre: 300 / 2 and 100 /
  // 2.
  EXPECT_DOUBLE_EQ(one[0].x, 150);
  EXPECT_DOUBLE_EQ(one[0].y, 50);
  auto two = chartPoints({{1, 10}, {2, 30}}, 300, 100, 10, 35);
  // The side margin is 10, so x runs from 10 to 300 - 10. The margin of 35 above and below leaves
  // y between 35 and 65, with y growing downwards.
  EXPECT_DOUBLE_EQ(two[0].x, 10);
  EXPECT_DOUBLE_EQ(two[1].x, 290);
  EXPECT_DOUBLE_EQ(two[1].y, 35) << "the highest touches the top margin";
  EXPECT_DOUBLE_EQ(two[0].y, 65) << "the lowest the bottom margin";
  // Every value 0: no division by zero, the points on the middle line.
  auto zeros = chartPoints({{1, 0}, {2, 0}, {3, 0}}, 300, 100, 10, 35);
  for (const auto& p : zeros) EXPECT_DOUBLE_EQ(p.y, 50);
}

TEST(PhoneFigures, ByteCountsDialAndVerdicts) {
  // At most four characters and two decimals, without trailing zeros: 5.0996 becomes 5.10 and then
  // 5.1. The exact tie 0.125 goes down to 0.12. With three whole digits no decimal fits and the
  // fraction is cut, so 999.7 gives 999 and not 1000.
  for (auto [v, text] : std::vector<std::pair<double, std::string>>{
           {0.488, "0.49"}, {0.125, "0.12"}, {5.0996, "5.1"}, {9.998, "10"}, {99.96, "100"}, {999.7, "999"}, {1000.0, "1000"}})
    EXPECT_EQ(formatShortNumber(4, 2, v), text) << v;
  // The unit changes above 1000 KB, not at 1024, so that the number stays within four characters.
  // One byte more than 1000 KB is 1000 / 1024 = 0.98MB.
  for (auto [b, text] : std::vector<std::pair<std::int64_t, std::string>>{{0, "0KB"},
                                                                          {1, "0KB"},
                                                                          {500, "0.49KB"},
                                                                          {5222, "5.1KB"},
                                                                          {100 * 1024, "100KB"},
                                                                          {1000 * 1024, "1000KB"},
                                                                          {1000 * 1024 + 1, "0.98MB"},
                                                                          {12 * 1024 * 1024 + 512 * 1024, "12.5MB"}})
    EXPECT_EQ(byteCountText(b), text) << b;
  EXPECT_FLOAT_EQ(getPercentOfSpeed(128, true), 1.0f / 6);
  EXPECT_FLOAT_EQ(getPercentOfSpeed(15360, true), 1.0f);
  EXPECT_FLOAT_EQ(getPercentOfSpeed(0, false), 0.0f);
  EXPECT_EQ(activityVerdicts(600), (std::vector<bool>{true, true, true, true, true, true}));
  // The first and last activities need 600, with 600 itself sufficient; the other four pass just
  // below it.
  EXPECT_EQ(activityVerdicts(599.9), (std::vector<bool>{false, true, true, true, true, false}));
}

}  // namespace
