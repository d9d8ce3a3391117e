#include "app/sim_radio_follow.h"

#include <string>
#include <vector>

#include "core/common_utility.h"
#include "platform/runloop.h"
#include "platform/wifi.h"

namespace velk::app {

namespace {

// The network the phone lost with its router's radio.
wifi::Network& lostNetwork() {
  static wifi::Network lost;
  return lost;
}

bool sameNetworks(const std::vector<wifi::Network>& a, const std::vector<wifi::Network>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].ssid != b[i].ssid || a[i].bssid != b[i].bssid || a[i].gateway != b[i].gateway) return false;
  }
  return true;
}

}  // namespace

void syncSimulatedRadios(velk::sim::Simulator& sim) {
  std::vector<wifi::Network> inRange;
  std::vector<wifi::Network> silent;
  for (const auto& name : sim.deviceNames()) {
    auto radio = sim.deviceRadio(name);
    if (!radio) continue;
    wifi::Network network{radio->ssid, radio->bssid, sim.deviceHost(name)};
    (radio->on ? inRange : silent).push_back(std::move(network));
  }
  if (!sameNetworks(inRange, wifi::networksInRange())) wifi::setNetworksInRange(inRange);

  auto joined = wifi::joinedNetwork();
  wifi::Network& lost = lostNetwork();
  if (joined) {
    for (const auto& n : silent) {
      if (VELKCommonUtility::sameKnownMac(n.bssid, joined->bssid)) {
        lost = n;
        wifi::leave();
        return;
      }
    }
    lost = {};
    return;
  }
  if (lost.bssid.empty()) return;
  for (const auto& n : inRange) {
    if (VELKCommonUtility::sameKnownMac(n.bssid, lost.bssid)) {
      wifi::join(n);
      lost = {};
      return;
    }
  }
}

void followSimulatedRadios(velk::sim::Simulator& sim) {
  syncSimulatedRadios(sim);
  // On the loop's clock: a scripted run's time jump turns the radios on the
  // simulator's clock, which moves with it, so the phone looks again.
  RunLoop::main().scheduleTimer(1.0, true, [&sim](Timer&) { syncSimulatedRadios(sim); });
}

}  // namespace velk::app
