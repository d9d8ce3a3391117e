// Wi-Fi facts: which network the machine has joined, by name (SSID) and access
// point address (BSSID).
//
// A desktop gives no portable answer to this, so the running application reads
// it from the environment (VELK_WIFI_SSID, VELK_WIFI_BSSID), else from the
// settings store ("velk.wifi.ssid", "velk.wifi.bssid"). Tests inject the answer;
// an injected network wins over both. No SSID means "not on Wi-Fi".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velk::wifi {

inline constexpr const char* kSSIDSettingsKey = "velk.wifi.ssid";
inline constexpr const char* kBSSIDSettingsKey = "velk.wifi.bssid";

struct Network {
  std::string ssid;
  std::string bssid;
};

// The interfaces that can join a Wi-Fi network, in the platform's order.
std::vector<std::string> supportedInterfaces();
// The current network information of one interface: {"SSID": ..., "BSSID": ...},
// or an empty object when it has joined no network (or is not a Wi-Fi interface).
nlohmann::json currentNetworkInfo(const std::string& interfaceName);

// Tests: the network to report (an empty SSID reports "not on Wi-Fi"), or
// nullopt to go back to the environment and the settings store.
void setNetworkOverride(std::optional<Network> network);

}  // namespace velk::wifi
