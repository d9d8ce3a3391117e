// The air around a simulated router: the neighbours a script sets and the
// router's rating of its channels from them.
#include <gtest/gtest.h>

#include "sim/wifi_air.h"

namespace velk::sim::test {
namespace {

// Checks two steps of the air model by calling its functions directly, with no simulator started.
// A typed list is parsed into Neighbour records, and a RouterState's neighbours pass through
// siteSurvey to channelRating, which grades the channels of each band.
TEST(WifiAir, NeighboursAsTyped) {
  struct Case {
    const char* text;
    bool ok;
    std::size_t count;
  };
  // "none" is the accepted way to say no neighbours: empty text is refused, and so is "none" after
  // an entry.
  for (const Case& c : {Case{"6:-50", true, 1}, Case{"6:-50 149:-70:Cafe", true, 2}, Case{"none", true, 0},
                        Case{"", false, 0}, Case{"6", false, 0}, Case{"6:-50 none", false, 0},
                        Case{"0:-50", false, 0}, Case{"6:10", false, 0}, Case{"x:-50", false, 0},
                        Case{"6:-50x", false, 0}, Case{"6:-200", false, 0}}) {
    std::vector<Neighbour> list;
    std::string error;
    EXPECT_EQ(parseNeighbours(c.text, &list, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(list.size(), c.count) << c.text;
    } else {
      EXPECT_FALSE(error.empty()) << c.text;
    }
  }
  std::vector<Neighbour> named;
  ASSERT_TRUE(parseNeighbours("149:-70:Cafe", &named, nullptr));
  EXPECT_EQ(named[0].ssid, "Cafe");
}

TEST(WifiAir, RatingFollowsTheNeighbours) {
  RouterState r;
  setNeighbours(r, {{6, -50, ""}, {149, -45, "Strong"}});
  const json rating = channelRating(siteSurvey(r), 6, 149);
  auto grade = [&](const char* band, int channel) {
    // A channel missing from the rating gives 0, which matches no expected grade below.
    for (const auto& e : rating[band]["channel_quality"])
      if (e["channel"] == channel) return e["quality"].get<int>();
    return 0;
  };
  // A higher grade means more interference: the neighbour on channel 6 gives 3 there, 2 one
  // channel away and 1 two away.
  EXPECT_EQ(grade("24G", 6), 3);
  EXPECT_EQ(grade("24G", 5), 2);  // 39.7 of interference
  EXPECT_EQ(grade("24G", 4), 1);
  EXPECT_EQ(grade("24G", 11), 1);
  EXPECT_EQ(grade("5G", 149), 3) << "a 5 GHz network touches only its own channel";
  EXPECT_EQ(grade("5G", 153), 1);
  EXPECT_EQ(rating["24gselect"], 6);
  EXPECT_EQ(siteSurvey(r)[1]["ssid"], "Strong");
  // A neighbour set without a name is surveyed under its position counted from 1.
  EXPECT_EQ(siteSurvey(r)[0]["ssid"], "Neighbour-1");
  // Entries of a wrong shape rate as nothing.
  json odd = json::array({1, "x", {{"channel", "6"}}});
  EXPECT_NO_THROW(channelRating(odd, 6, 149));
}

}  // namespace
}  // namespace velk::sim::test
