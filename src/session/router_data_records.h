// Records of the command set that the router session keeps on a router or
// holds as its recognition result. Only the fields the session reads are here;
// the command set completes these records (and owns the others, declared
// below) when its parsers come.
#pragma once

#include <cstdint>
#include <string>

#include "core/json_value.h"

// Wireless base settings of a router; the session copies the router's MAC and
// Wi-Fi name from it into the bind record.
struct VELKCGIWirelessBaseInfo {
  std::string wire_mac;
  std::string AP_SSID;
};

// The answer of the device on the joined Wi-Fi to the unauthenticated model query.
struct VELKWebOrbRecognizerInfo {
  std::string model_name;
  std::string version;
  std::string mode;
  std::string bind_bssid;  // used in place of the joined Wi-Fi's BSSID when longer than one character

  // The router model number from the model name. Answers 0 until the model
  // table of the command set is in place.
  std::int64_t getDeviceModel() const { return 0; }
  // The phone is on the device's main Wi-Fi.
  bool isMainSSID() const {
    if (mode.empty()) return true;
    const std::int64_t m = velk::jsonv::integer(nlohmann::json(mode));
    if (m == 3 && getDeviceModel() == 3) return true;
    return m == 0;
  }
};

// Kept on a router by the router manager; defined by the command set.
class VELKRouterStatus;
class VELKCGILanInfo;
class VELKFuncListInfo;
class VELKSecuritySwitchInfo;
