#include "platform/wifi.h"

#include <cstdlib>
#include <mutex>

#include "platform/reachability.h"
#include "platform/settings.h"

namespace velk::wifi {

namespace {

constexpr const char* kWifiInterface = "en0";

std::mutex mu;
std::optional<Network> injected;

std::string fromEnvOrStore(const char* envName, const char* key) {
  if (const char* v = std::getenv(envName); v && *v) return v;
  return SettingsStore::standard().stringForKey(key);
}

Network joined() {
  if (!network::isOnline()) return {};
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

void leave() { setNetworkOverride(Network{}); }

void setNetworkOverride(std::optional<Network> network) {
  {
    std::lock_guard<std::mutex> lock(mu);
    injected = std::move(network);
  }
  network::connectivityChanged();
}

}  // namespace velk::wifi
