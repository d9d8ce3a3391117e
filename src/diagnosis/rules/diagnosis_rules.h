// The judgements of the one-key diagnosis and its repair, without screens:
// the channel scores of the 2.4 GHz band and the interference test, the
// grades of the dual-band survey, the rows of a run with their texts and the
// counts the report shows, and the WAN rewrite that puts public resolvers in
// place of the router's DNS.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/radio_commands.h"
#include "api/wan_settings.h"
#include "api/wireless_uplink.h"

// One row of the diagnosis: a check, its state and its texts in the report.
class VELKDiagnoseInfo {
 public:
  static constexpr std::int32_t kWaiting = 0;
  static constexpr std::int32_t kNormal = 1;
  static constexpr std::int32_t kWrong = 2;

  std::string itemName;
  std::string stateString = "等待";
  std::int32_t diagnoseState = kWaiting;
  std::string wrongText;
  std::string wrongSubText;
  std::string wrongImageStr;
  // The picture that slides into the top area while the row's step runs.
  std::string stepImage;

  void set(std::int32_t state, const std::string& text) {
    diagnoseState = state;
    stateString = text;
  }
};
using DiagnoseRow = std::shared_ptr<VELKDiagnoseInfo>;

namespace velk::diagnosis {

// The four rows in display order: WAN link, DNS, Wi-Fi signal, channel quality.
struct DiagnoseRows {
  DiagnoseRow net, dns, power, quality;
};
DiagnoseRows makeDiagnoseRows();

// ---- best channel ------------------------------------------------------------

struct ChannelSlot {
  int channel_index = 0;
  double channel_aps = 0;
};

// What one computation over the scanned access points leaves.
struct BestChannelResult {
  std::vector<ChannelSlot> allSortedAps;  // 14 slots, sorted
  double channerMinValue = 0;
  double channelQualityOfAVG = 0;  // (highest - lowest) / 100
  int bestChannel = 1;
};

// Fourteen slots (0 stands for no channel and stays 0; 1 to 13 the 2.4 GHz
// channels) from the access points; sorted by the whole part of the score,
// equal ones by slot, so that the empty slot 0 leads a quiet band and the
// best channel, the second entry, is a real channel.
BestChannelResult caculateBestChannel(const std::vector<std::shared_ptr<VELKCGIScanedAp>>& aps);
// Whether the channel in use lies more than 60 % of the way from the lowest
// score to the highest; a channel outside 0 to 13 is not interfered.
bool isChannelInterfered(const BestChannelResult& result, std::int64_t channel);

// ---- dual-band survey ----------------------------------------------------------

// 1 gives 3, 2 gives 2, 3 gives 1, any other -1.
int getRightResultForQuality(std::int64_t quality);
// A band's grade: 0 when absent, 3 on the automatic channel (0), else the
// grade of the last entry for its channel, -1 when none.
int gradeBand(const WirelessChannelInfoNormal* band);
// The channel a poor band is moved to: the first of its best channels, -1
// when the band is absent, already good, or has no best channel.
std::int64_t repairChannelFor(const WirelessChannelInfoNormal* band, int grade);

// ---- counts --------------------------------------------------------------------

// Rows in `items` that are wrong.
std::size_t totalWrongCount(const std::vector<DiagnoseRow>& items);
// Problems left to the user: the WAN row and the DNS row, when wrong.
std::size_t userWrongCount(const DiagnoseRows& rows);

// ---- DNS rewrite ---------------------------------------------------------------

// The WAN settings written back with the two public resolvers: the common
// fields, the connection type with its own fields, "dns1" and "dns2".
nlohmann::json dnsRewriteParameters(const VELKCGIWanInfo& wan, const std::string& dns1, const std::string& dns2);

// The resolvers the repair writes (deployment values "diagnose_dns1" and
// "diagnose_dns2"), and the plain-HTTP site whose "/dns_test.html" answers
// "dns test" ("dns_test_site").
std::string repairDns1();
std::string repairDns2();
std::string dnsTestSite();

// "%@?t=%@" of the test page and the seconds since 1970.
std::string dnsTestUrl(long seconds);

}  // namespace velk::diagnosis
