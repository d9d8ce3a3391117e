// Wi-Fi facts: which network the machine has joined, by name (SSID) and access
// point address (BSSID).
//
// A desktop gives no portable answer to this, so the running application reads
// it from the environment (VELK_WIFI_SSID, VELK_WIFI_BSSID), else from the
// settings store ("velk.wifi.ssid", "velk.wifi.bssid"). A network joined at run
// time (by a test, a script or the window page) wins over both. No SSID means
// "not on Wi-Fi"; while the phone is offline (platform/reachability.h) no
// network is reported either.
//
// Joining or leaving a network posts kWiFiNetworkDidChangeNotification on the
// main run loop and lets the reachability watchers report their new status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velk::wifi {

inline constexpr const char* kSSIDSettingsKey = "velk.wifi.ssid";
inline constexpr const char* kBSSIDSettingsKey = "velk.wifi.bssid";
// Posted (no object, no details) on the main run loop after the joined network changed.
inline constexpr const char* kWiFiNetworkDidChangeNotification = "VELKWiFiNetworkDidChangeNotification";

struct Network {
  std::string ssid;
  std::string bssid;
};

// The interfaces that can join a Wi-Fi network, in the platform's order.
std::vector<std::string> supportedInterfaces();
// The current network information of one interface: {"SSID": ..., "BSSID": ...},
// or an empty object when it has joined no network (or is not a Wi-Fi interface).
nlohmann::json currentNetworkInfo(const std::string& interfaceName);
// The network reported now; nothing off Wi-Fi.
std::optional<Network> joinedNetwork();

// Joins a network at run time (an empty SSID leaves Wi-Fi) and posts the change.
void join(const Network& network);
// Leaves Wi-Fi: no network is reported until one is joined again.
void leave();

// The network to report (an empty SSID reports "not on Wi-Fi"), or nullopt to
// go back to the environment and the settings store. Posts the change.
void setNetworkOverride(std::optional<Network> network);

}  // namespace velk::wifi
