// The air around a simulated router: the other Wi-Fi networks it hears (the
// list its scans report, which the uplink group keeps), its own rating of
// its channels from them, and the restart of its radio after a change of its
// Wi-Fi names, keys or channels.
#pragma once

#include <string>
#include <vector>

#include "sim/routes.h"

namespace velk::sim {

// The networks the router hears, as its scan reports them (kept in the
// uplink group: repeater_routes.cpp).
json& siteSurvey(RouterState& router);

// A neighbouring network: its channel and the signal level the router hears
// it at (dBm); a name is made up when none is given.
struct Neighbour {
  int channel = 0;
  int rssi = 0;
  std::string ssid;
};
// Replaces the networks the router hears.
void setNeighbours(RouterState& router, const std::vector<Neighbour>& neighbours);
// "6:-50 11:-70:Cafe": channel, signal level and an optional name per
// network; "none" for no network. False (with the reason) for anything else.
bool parseNeighbours(const std::string& text, std::vector<Neighbour>* out, std::string* error);

// The channels each band can use.
const std::vector<int>& channelsOfBand24();
const std::vector<int>& channelsOfBand5();

// The router's rating of its channels from the networks it hears, as the
// best-channel CGI answers it: per band the grade of each channel (1 little
// interference, 2 some, 3 much) and the channel in use.
json channelRating(const json& survey, long long channel24, long long channel5);

// After a change of the Wi-Fi: the radio restarts, for RouterState::
// wifiRestartSeconds when that is above 0 (the world is told, see
// PeerContext::radioRestart).
void restartRadio(PeerContext& peer);

}  // namespace velk::sim
