/*
 * Keeps the list of networks a simulated router hears and derives channel grades from it.
 * parseNeighbours turns text into Neighbour values, setNeighbours stores them as survey entries,
 * and channelRating sums the interference of those entries on each channel and grades the sum.
 * restartRadio is separate: it passes the configured duration to the peer's callback.
 */
#include "sim/wifi_air.h"

#include <cstdio>
#include <sstream>

namespace velk::sim {

namespace {

// Interference a network adds to a channel: its signal above the noise floor
// (-100 dBm) on its own channel, fading over the two channels on either side
// of it on 2.4 GHz; on 5 GHz only its own channel.
double interference(const json& network, int channel) {
  const long long at = intOf(network.is_object() ? network.value("channel", json(0)) : json(0));
  const double level = intOf(network.is_object() ? network.value("rssi", json(0)) : json(0)) + 100.0;
  if (level <= 0) return 0;
  const bool band5 = channel > 14;
  if (band5 != (at > 14)) return 0;
  if (band5) return at == channel ? level : 0;
  if (at < channel - 2 || at > channel + 2) return 0;
  const double d = static_cast<double>(at - channel);
  // The curve would reach zero 2.2 channels away, so it is still positive at a distance of 2. A
  // network at -50 dBm on channel 6 has level 50: it adds 50 to channel 6, about 39.7 to 5 and 7,
  // and about 8.7 to 4 and 8, which alone grades them 3, 2 and 1.
  return level * (1 - d * d / 4.84);
}

int grade(double interference) {
  if (interference < 20) return 1;
  if (interference < 40) return 2;
  return 3;
}

json rateBand(const json& survey, const std::vector<int>& channels) {
  json list = json::array();
  for (int channel : channels) {
    double sum = 0;
    // A survey that is not an array leaves each sum at 0, so each channel gets grade 1.
    if (survey.is_array())
      for (const auto& network : survey) sum += interference(network, channel);
    list.push_back({{"channel", channel}, {"quality", grade(sum)}});
  }
  return list;
}

bool parseInt(const std::string& text, int* out) {
  if (text.empty()) return false;
  std::size_t used = 0;
  try {
    *out = std::stoi(text, &used);
  } catch (...) {
    return false;
  }
  // Rejects trailing text such as "6x"; *out has already been written by then.
  return used == text.size();
}

}  // namespace

const std::vector<int>& channelsOfBand24() {
  static const std::vector<int> kChannels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
  return kChannels;
}

const std::vector<int>& channelsOfBand5() {
  static const std::vector<int> kChannels = {36, 40, 44, 48, 149, 153, 157, 161, 165};
  return kChannels;
}

void setNeighbours(RouterState& router, const std::vector<Neighbour>& neighbours) {
  json list = json::array();
  int n = 0;
  for (const auto& nb : neighbours) {
    ++n;
    char bssid[18];
    // The running number fills the last two bytes, so network 258 ends in 01:02.
    std::snprintf(bssid, sizeof bssid, "02:00:5E:10:%02X:%02X", (n >> 8) & 0xff, n & 0xff);
    list.push_back({{"ssid", nb.ssid.empty() ? "Neighbour-" + std::to_string(n) : nb.ssid},
                    {"bssid", bssid},
                    {"channel", std::to_string(nb.channel)},
                    {"bandwidth", "20"},
                    {"auth", "4"},
                    {"encrypt", "3"},
                    {"rssi", std::to_string(nb.rssi)},
                    {"save", "0"},
                    {"is_5g", nb.channel > 14 ? "1" : "0"}});
  }
  siteSurvey(router) = std::move(list);
}

// On failure out may still hold the networks read before the bad word, so use it only after true.
bool parseNeighbours(const std::string& text, std::vector<Neighbour>* out, std::string* error) {
  out->clear();
  std::istringstream in(text);
  std::string word;
  bool none = false;
  while (in >> word) {
    if (word == "none") {
      none = true;
      continue;
    }
    Neighbour nb;
    const auto first = word.find(':');
    // The name is all that follows the second colon, further colons included. In "11:-70:Cafe" the
    // colons are at 2 and 6, so the level is the 3 characters between them.
    const auto second = first == std::string::npos ? std::string::npos : word.find(':', first + 1);
    if (first == std::string::npos || !parseInt(word.substr(0, first), &nb.channel) ||
        !parseInt(word.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1),
                  &nb.rssi) ||
        nb.channel < 1 || nb.channel > 196 || nb.rssi > 0 || nb.rssi < -127) {
      if (error) *error = "a network is CHANNEL:RSSI[:NAME] (channel 1-196, rssi -127-0 dBm): " + word;
      return false;
    }
    if (second != std::string::npos) nb.ssid = word.substr(second + 1);
    out->push_back(nb);
  }
  if (none && !out->empty()) {
    if (error) *error = "\"none\" stands alone";
    return false;
  }
  if (!none && out->empty()) {
    if (error) *error = "no network named (\"none\" for none)";
    return false;
  }
  return true;
}

json channelRating(const json& survey, long long channel24, long long channel5) {
  return {{"24G", {{"channel_quality", rateBand(survey, channelsOfBand24())}}},
          {"5G", {{"channel_quality", rateBand(survey, channelsOfBand5())}}},
          {"24gselect", channel24},
          {"5gselect", channel5}};
}

// Does nothing without a positive duration or a callback. The Wi-Fi routes call it last, once the
// new settings are stored.
void restartRadio(PeerContext& peer) {
  const double seconds = peer.router.wifiRestartSeconds;
  if (seconds <= 0 || !peer.radioRestart) return;
  peer.radioRestart(seconds);
}

}  // namespace velk::sim
