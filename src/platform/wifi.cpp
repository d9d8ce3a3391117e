/*
 * Answers which Wi-Fi network is joined and finds its gateway and address. A network set at run
 * time wins over the environment, which wins over the settings store. One mutex guards that
 * override and the list of networks in range; it is held briefly and released before other code is
 * called.
 */
#include "platform/wifi.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

#include "platform/reachability.h"
#include "platform/settings.h"

namespace velk::wifi {

namespace {

constexpr const char* kWifiInterface = "en0";

std::mutex mu;
std::optional<Network> injected;
std::vector<Network> inRange;

// Drops separators and lowers case, so "AA-0B" and "aa:0b" both give "aa0b".
std::string bssidKey(const std::string& bssid) {
  std::string out;
  for (char c : bssid) {
    if (c != ':' && c != '-') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

std::string fromEnvOrStore(const char* envName, const char* key) {
  // A variable that is set but empty counts as unset.
  if (const char* v = std::getenv(envName); v && *v) return v;
  return SettingsStore::standard().stringForKey(key);
}

Network joined() {
  {
    std::lock_guard<std::mutex> lock(mu);
    if (injected) return *injected;
  }
  return {fromEnvOrStore("VELK_WIFI_SSID", kSSIDSettingsKey), fromEnvOrStore("VELK_WIFI_BSSID", kBSSIDSettingsKey)};
}

}  // namespace

std::vector<std::string> supportedInterfaces() { return {kWifiInterface}; }

nlohmann::json currentNetworkInfo(const std::string& interfaceName) {
  auto info = nlohmann::json::object();
  if (interfaceName != kWifiInterface) return info;
  Network n = joined();
  if (n.ssid.empty()) return info;
  info["SSID"] = n.ssid;
  info["BSSID"] = n.bssid;
  return info;
}

std::optional<Network> joinedNetwork() {
  Network n = joined();
  if (n.ssid.empty()) return std::nullopt;
  return n;
}

void join(const Network& network) { setNetworkOverride(network); }

// An empty network rather than nullopt, which would bring back the environment and the store.
void leave() { setNetworkOverride(Network{}); }

void setNetworkOverride(std::optional<Network> network) {
  {
    std::lock_guard<std::mutex> lock(mu);
    injected = std::move(network);
  }
  // Called after the lock is released, so code it runs can read the network again without
  // deadlocking.
  network::connectivityChanged();
}

void setNetworksInRange(std::vector<Network> networks) {
  std::lock_guard<std::mutex> lock(mu);
  inRange = std::move(networks);
}

std::vector<Network> networksInRange() {
  std::lock_guard<std::mutex> lock(mu);
  return inRange;
}

namespace {

// A fact of the joined network: its own, else that of the network in range
// with the same BSSID (case and separators ignored).
std::optional<std::string> joinedFact(std::string Network::*fact) {
  // joined() locks mu itself, so it must run before the lock below; std::mutex is not recursive.
  Network n = joined();
  if (n.ssid.empty()) return std::nullopt;
  if (!(n.*fact).empty()) return n.*fact;
  const std::string key = bssidKey(n.bssid);
  if (key.empty()) return std::nullopt;
  std::lock_guard<std::mutex> lock(mu);
  for (const auto& candidate : inRange) {
    if (!(candidate.*fact).empty() && bssidKey(candidate.bssid) == key) return candidate.*fact;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> gateway() { return joinedFact(&Network::gateway); }

std::optional<std::string> address() { return joinedFact(&Network::address); }

}  // namespace velk::wifi
