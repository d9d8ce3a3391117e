// Facts about the network the machine is on: the joined Wi-Fi and the
// addresses of its interfaces. Class operations without state of their own.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

class VELKWiFiUtility {
 public:
  // The joined Wi-Fi's information ({"SSID", "BSSID"}); an empty object off Wi-Fi.
  static nlohmann::json fetchSSIDInfo();
  // Its "SSID", or "" off Wi-Fi.
  static std::string fetchSSIDName();
  // The joined network's BSSID ("" when none): what fetchSSIDInfo()["BSSID"]
  // gives, without building the dictionary (every request asks it).
  static std::string fetchBSSID();
  // The host name followed by ".local"; "" when the name cannot be read.
  static std::string hostname();
  // "<interface>/ipv4" or "<interface>/ipv6" -> address, for every interface that
  // is up and not a loopback (a later interface with the same key wins); the
  // joined Wi-Fi network's address (platform/wifi.h) stands as "en0/ipv4"
  // where no interface has that key.
  static std::map<std::string, std::string> getIPAddresses();
  // The Wi-Fi address, else the cellular one, in the preferred family first;
  // "0.0.0.0" when there is none.
  static std::string getIPAddress(bool preferIPv4);
  // The first address beginning with "192.168." of an interface that is up,
  // running and not a loopback; "" when there is none.
  static std::string localIPAddress();
};
