// Wi-Fi facts: which network the machine has joined, by name (SSID) and access
// point address (BSSID).
//
// A desktop gives no portable answer to this, so the running application reads
// it from the environment (VELK_WIFI_SSID, VELK_WIFI_BSSID), else from the
// settings store ("velk.wifi.ssid", "velk.wifi.bssid"). A network joined at run
// time (by a test, a script or the window page) wins over both. No SSID means
// "not on Wi-Fi". A phone that is offline (platform/reachability.h) stays on
// the network it joined: it has no connection through it, but it still knows
// where it is.
//
// Joining or leaving a network posts kWiFiNetworkDidChangeNotification on the
// main run loop and lets the reachability watchers report their new status.
//
// A network has a gateway, the address (host[:port]) at which a device on it
// reaches its router, as a phone's gateway changes when it joins another
// network, and gives the phone an address of its own. The networks in range (set by whoever simulates the world around
// the phone) give the gateways of their BSSIDs; without them no gateway is known.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace velk::wifi {

inline constexpr const char* kSSIDSettingsKey = "velk.wifi.ssid";
inline constexpr const char* kBSSIDSettingsKey = "velk.wifi.bssid";
// Posted (no object, no details) on the main run loop after the joined network changed.
inline constexpr const char* kWiFiNetworkDidChangeNotification = "VELKWiFiNetworkDidChangeNotification";

struct Network {
  Network() = default;
  Network(std::string ssid_, std::string bssid_, std::string gateway_ = {}, std::string address_ = {})
      : ssid(std::move(ssid_)), bssid(std::move(bssid_)), gateway(std::move(gateway_)), address(std::move(address_)) {}

  std::string ssid;
  std::string bssid;
  std::string gateway;  // host[:port]; empty: that of the network in range with this BSSID, if any
  // The phone's own IPv4 address on the network, as its DHCP server gave it;
  // empty: that of the network in range with this BSSID, if any.
  std::string address;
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

// The networks the phone can join, in the order given (none by default).
void setNetworksInRange(std::vector<Network> networks);
std::vector<Network> networksInRange();
// The gateway of the joined network: its own, else that of the network in
// range with the same BSSID (case and separators ignored). Nothing off Wi-Fi
// or when no gateway is known.
std::optional<std::string> gateway();
// The phone's address on the joined network, found the same way.
std::optional<std::string> address();

}  // namespace velk::wifi
