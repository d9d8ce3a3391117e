/*
 * Scores channels, grades Wi-Fi bands, counts wrong rows and builds the WAN parameters for a DNS
 * repair. The result of caculateBestChannel feeds isChannelInterfered, and the grade from
 * gradeBand decides in repairChannelFor whether a band is moved. Nothing is kept between calls
 * except the one-time registration of three configuration keys, which the resolver and test-site
 * getters trigger before they read a value.
 */
#include "diagnosis/rules/diagnosis_rules.h"

#include <algorithm>
#include <cmath>

#include "core/app_config.h"
#include "core/json_value.h"

namespace velk::diagnosis {

namespace {

DiagnoseRow row(const char* name, const char* wrong, const char* sub, const char* wrongImage, const char* step) {
  auto r = std::make_shared<VELKDiagnoseInfo>();
  r->itemName = name;
  r->wrongText = wrong;
  r->wrongSubText = sub;
  r->wrongImageStr = wrongImage;
  r->stepImage = step;
  return r;
}

constexpr const char* kDns1Key = "diagnose_dns1";
constexpr const char* kDns2Key = "diagnose_dns2";
constexpr const char* kDnsSiteKey = "dns_test_site";

// The function-local static makes repeated calls free of effect, so each getter can call this
// before it reads its key.
void registerKeys() {
  static const bool done = [] {
    velk::config::registerKey(kDns1Key, "223.5.5.5", "the first public resolver the network repair writes");
    velk::config::registerKey(kDns2Key, "119.29.29.29", "the second public resolver the network repair writes");
    velk::config::registerKey(kDnsSiteKey, "http://127.0.0.1:18090",
                              "the plain-HTTP site whose /dns_test.html answers \"dns test\"");
    return true;
  }();
  (void)done;
}

}  // namespace

DiagnoseRows makeDiagnoseRows() {
  // Filled by position, so the order must stay that of the fields in DiagnoseRows: net, dns,
  // power, quality.
  return {row("路由器网络连接情况", "路由器无法连接网络", "请检查网线是否连接正常", "check_ic_01red", "check_ic_01"),
          row("路由器DNS服务状态", "路由器DNS服务异常", "上网时可能会被劫持到钓鱼木马等网站", "check_ic_02red",
              "check_ic_02"),
          row("WiFi信号强度", "WiFi信号强度较弱", "看片时会卡慢，游戏延时高，甚至掉线", "check_ic_03red", "check_ic_04"),
          row("WiFi信道质量", "WiFi信道质量较差", "WiFi干扰严重，解决后可提升上网速度", "check_ic_04red", "check_ic_03")};
}

// Each access point adds a downward parabola centred on its channel, with height h = rssi + 100
// and zeros 2.2 channels away. An rssi of -50 adds 50 on its own channel, about 39.7 one channel
// off and 8.7 two off.
BestChannelResult caculateBestChannel(const std::vector<std::shared_ptr<VELKCGIScanedAp>>& aps) {
  double slots[14] = {};
  for (const auto& ap : aps) {
    if (!ap) continue;
    const double c = ap->channel;
    const double h = static_cast<double>(velk::jsonv::integer(nlohmann::json(ap->rssi))) + 100.0;
    const double d = (c + (-2.2)) - c;
    const double k = (0 - h) / (d * d);
    for (int o = -2; o <= 2; ++o) {
      const double off = (c + o) - c;
      const double contribution = h + off * (off * k);
      const double target = c + o;
      // Drops the parts that fall outside the band; an access point on channel 1 reaches only
      // slots 1, 2 and 3. This also keeps slot 0 at 0.
      if (!(target >= 1 && target < 14)) continue;
      const auto x = static_cast<int>(target);
      if (x >= 1 && x <= 13) slots[x] += contribution;
    }
  }
  double lowest = slots[0], highest = slots[0];
  for (double v : slots) {
    if (v < lowest) {
      lowest = v;
    } else if (v > highest) {
      highest = v;
    }
  }
  BestChannelResult out;
  out.channerMinValue = lowest;
  out.channelQualityOfAVG = (highest - lowest) / 100;
  for (int i = 0; i < 14; ++i) out.allSortedAps.push_back({i, slots[i]});
  // Stability matters because whole parts often tie. With one access point on channel 1 at -50,
  // slots 0 and 4 to 13 hold 0, so the order begins 0, 4, 5 and the best channel is 4.
  std::stable_sort(out.allSortedAps.begin(), out.allSortedAps.end(), [](const ChannelSlot& a, const ChannelSlot& b) {
    return std::trunc(a.channel_aps) < std::trunc(b.channel_aps);
  });
  out.bestChannel = out.allSortedAps[1].channel_index;
  return out;
}

bool isChannelInterfered(const BestChannelResult& result, std::int64_t channel) {
  for (const auto& slot : result.allSortedAps) {
    if (slot.channel_index != channel) continue;
    const double s = std::trunc(slot.channel_aps);
    const double diff = std::trunc(s - result.channerMinValue);
    const double spread = result.channelQualityOfAVG;
    // The spread is one hundredth of the range, so the last test is the strictest. For scores from
    // 0 to 50 it is 0.5 and the limit 30: a score of 39.7 counts as 39 and is interfered, 8.7 is
    // not. A flat band gives 0 > 0, which is false.
    return diff > 20 * spread && diff > 30 * spread && diff > 60 * spread;
  }
  return false;
}

int getRightResultForQuality(std::int64_t quality) {
  switch (quality) {
    case 1: return 3;
    case 2: return 2;
    case 3: return 1;
    default: return -1;
  }
}

int gradeBand(const WirelessChannelInfoNormal* band) {
  if (!band) return 0;
  if (band->selectChannel == 0) return 3;
  int grade = -1;
  if (band->channelQuality.is_array()) {
    for (const auto& entry : band->channelQuality) {
      if (!entry.is_object()) continue;
      if (velk::jsonv::integer(entry.value("channel", nlohmann::json())) != band->selectChannel) continue;
      // There is no break, so a later entry for the same channel replaces the grade, even with -1
      // for an unknown quality.
      grade = getRightResultForQuality(velk::jsonv::integer(entry.value("quality", nlohmann::json())));
    }
  }
  return grade;
}

std::int64_t repairChannelFor(const WirelessChannelInfoNormal* band, int grade) {
  // Only grade 3 stops the move; a grade of -1, where the survey has no usable entry, still yields
  // a channel.
  if (!band || grade == 3) return -1;
  const auto best = band->bestChannel();
  if (best.empty()) return -1;
  return velk::jsonv::integer(best.front());
}

std::size_t totalWrongCount(const std::vector<DiagnoseRow>& items) {
  return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [](const DiagnoseRow& r) {
    // A null row counts as not wrong.
    return r && r->diagnoseState == VELKDiagnoseInfo::kWrong;
  }));
}

std::size_t userWrongCount(const DiagnoseRows& rows) {
  std::size_t n = 0;
  if (rows.net && rows.net->diagnoseState == VELKDiagnoseInfo::kWrong) ++n;
  if (rows.dns && rows.dns->diagnoseState == VELKDiagnoseInfo::kWrong) ++n;
  return n;
}

nlohmann::json dnsRewriteParameters(const VELKCGIWanInfo& wan, const std::string& dns1, const std::string& dns2) {
  nlohmann::json p = {{"isp", wan.isp},         {"uiname", wan.uiname}, {"work_mode", wan.workMode},
                      {"mac", wan.macCurrent},  {"mtu", wan.mtu},       {"dns1", dns1},
                      {"dns2", dns2}};
  // A connection type other than 0, 1 or 2 leaves "connect_type" out of the result.
  switch (wan.getConnectType()) {
    case 2: {
      p["connect_type"] = "PPPOE";
      p["pppoe_conf"] = "AUTO";
      // Stands in when the PPPoE details are absent, so the keys below are still written, with
      // default values. It must outlive the reference bound to it.
      const VELKCGIPPOEInfo none;
      const VELKCGIPPOEInfo& ppp = wan.PPOE ? *wan.PPOE : none;
      p["user"] = ppp.user;
      p["pass"] = ppp.pass;
      p["server_name"] = ppp.serverName;
      p["ac_name"] = ppp.acName;
      break;
    }
    case 0: p["connect_type"] = "DHCP"; break;
    case 1: {
      p["connect_type"] = "STATIC";
      const VELKCGIStaticInfo none;
      const VELKCGIStaticInfo& st = wan.Static ? *wan.Static : none;
      p["ip"] = st.ip;
      p["mask"] = st.mask;
      p["gw"] = st.gw;
      break;
    }
    default: break;
  }
  return p;
}

std::string repairDns1() {
  registerKeys();
  return velk::config::value(kDns1Key);
}
std::string repairDns2() {
  registerKeys();
  return velk::config::value(kDns2Key);
}
std::string dnsTestSite() {
  registerKeys();
  std::string site = velk::config::value(kDnsSiteKey);
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site;
}

// The changing seconds make each request a different URL, so a cached answer to an earlier one
// does not match; 5 gives "/dns_test.html?t=5" after the site.
std::string dnsTestUrl(long seconds) { return dnsTestSite() + "/dns_test.html?t=" + std::to_string(seconds); }

}  // namespace velk::diagnosis
