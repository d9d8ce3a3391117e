// Records that the JSON API parsers fill from the "vdata" object of a router
// JSON API reply: connected devices, the black list, channel load, safety
// counters, the virus library, the initialisation state, and the Wi-Fi timer
// and radio power records. Values are stored in the router's own units.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/record_fill.h"

class VELKRouterJoiningDevice {
 public:
  VELKRouterJoiningDevice() = default;
  explicit VELKRouterJoiningDevice(const nlohmann::json& dict);
  virtual ~VELKRouterJoiningDevice() = default;
  static std::shared_ptr<VELKRouterJoiningDevice> initWithDictionary(const nlohmann::json& dict) {
    return std::make_shared<VELKRouterJoiningDevice>(dict);
  }

  // Devices are the same device when their MACs are the same text (letter case counts).
  bool isEqual(const VELKRouterJoiningDevice& other) const { return end_mac == other.end_mac; }
  bool operator==(const VELKRouterJoiningDevice& other) const { return isEqual(other); }
  std::string description() const;

  std::string end_name;   // "endname"
  std::string end_mac;    // "endmac"
  std::string end_ipv4;   // "endipv4"
  std::string end_ipv6;   // "endipv6"
  std::int32_t end_online = 0;
  std::int32_t end_spdup = 0;
  std::int32_t end_spddown = 0;
  std::int32_t end_sdatup = 0;    // "endsdatup"
  std::int32_t end_sdatdown = 0;  // "endtdatdown"
  std::int32_t is_wifi = 0;
  std::int32_t signal_strength = 0;
  std::int32_t net_control = 0;
  std::string end_type;          // "device_model"
  std::int32_t end_type_id = 0;  // "device_type"
  std::int32_t connect_point = 0;
  std::string alias;  // "alias_name"
  // Limits in KB/s: the router's "limitupload" / "limitdownload" divided by 1024.
  std::int32_t uploadSpeed = 0;
  std::int32_t downloadSpeed = 0;
  bool isLimitSpeed = false;  // both limits non-zero
  bool isInSpeedup = false;
};

VELK_RECORD_FIELDS(VELKRouterJoiningDevice, VELK_FIELD(end_name, "endname"), VELK_FIELD(end_mac, "endmac"),
                   VELK_FIELD(end_ipv4, "endipv4"), VELK_FIELD(end_ipv6, "endipv6"),
                   VELK_FIELD(end_online, "endonline"), VELK_FIELD(end_spdup, "endspdup"),
                   VELK_FIELD(end_spddown, "endspddown"), VELK_FIELD(end_sdatup, "endsdatup"),
                   VELK_FIELD(end_sdatdown, "endtdatdown"), VELK_FIELD(is_wifi, "is_wifi"),
                   VELK_FIELD(signal_strength, "signal_strength"), VELK_FIELD(net_control, "net_control"),
                   VELK_FIELD(end_type, "device_model"), VELK_FIELD(end_type_id, "device_type"),
                   VELK_FIELD(connect_point, "connect_point"), VELK_FIELD(alias, "alias_name"),
                   VELK_FIELD(uploadSpeed, "limitupload"), VELK_FIELD(downloadSpeed, "limitdownload"));
VELK_RECORD_PARTS(VELKRouterJoiningDevice, isLimitSpeed, isInSpeedup);

// A device on the guest network.
class VELKRouterJoiningGuestDevice : public VELKRouterJoiningDevice {
 public:
  VELKRouterJoiningGuestDevice() = default;
  explicit VELKRouterJoiningGuestDevice(const nlohmann::json& dict);
  static std::shared_ptr<VELKRouterJoiningGuestDevice> initWithDictionary(const nlohmann::json& dict) {
    return std::make_shared<VELKRouterJoiningGuestDevice>(dict);
  }
  std::string remainTime;  // "connect_duration", as sent
};

VELK_RECORD_BASE(VELKRouterJoiningGuestDevice, VELKRouterJoiningDevice);
VELK_RECORD_PARTS(VELKRouterJoiningGuestDevice, remainTime);

using VELKRouterJoiningDeviceList = std::vector<std::shared_ptr<VELKRouterJoiningDevice>>;

// The reply of device.getDeviceList.
class VELKRouterJoiningDevicesList {
 public:
  VELKRouterJoiningDevicesList() = default;
  explicit VELKRouterJoiningDevicesList(const nlohmann::json& dict);
  static std::shared_ptr<VELKRouterJoiningDevicesList> initWithDictionary(const nlohmann::json& dict) {
    return std::make_shared<VELKRouterJoiningDevicesList>(dict);
  }

  VELKRouterJoiningDeviceList devicesList;  // "list"; empty when the router sent none
  std::int32_t allSpeedDown = 0;            // "boardinf"."allspddown"
  std::int32_t allSpeedUp = 0;              // "boardinf"."allspdup"
  std::int32_t allFlowDown = 0;             // "boardinf"."allflowdown"
  std::int32_t allFlowUp = 0;               // "boardinf"."allflowup"
  std::string speedupMac;                   // "accelerate_mac"
};

VELK_RECORD_PARTS(VELKRouterJoiningDevicesList, devicesList, allSpeedDown, allSpeedUp, allFlowDown, allFlowUp,
                  speedupMac);

// The black list; filled by its parser from the "list" array.
struct VELKRouterBlackDevicesList {
  VELKRouterJoiningDeviceList devicesList;
};
VELK_RECORD_PARTS(VELKRouterBlackDevicesList, devicesList);

// Devices per channel of both bands.
struct VELKChannelInfo {
  std::int32_t channelDeviceNumFor24G = 0;  // "2.4G"
  std::int32_t channelDeviceNumFor50G = 0;  // "5G"
  std::int32_t currentChannelIndexFor24G = 0;
  std::int32_t currentChannelIndexFor50G = 0;
  std::int32_t channelQualityFor24G = 0;
  std::int32_t channelQualityFor50G = 0;
};
VELK_RECORD_FIELDS(VELKChannelInfo, VELK_FIELD(channelDeviceNumFor24G, "2.4G"),
                   VELK_FIELD(channelDeviceNumFor50G, "5G"));
VELK_RECORD_PARTS(VELKChannelInfo, currentChannelIndexFor24G, currentChannelIndexFor50G, channelQualityFor24G,
                  channelQualityFor50G);

class VELKRouterSafeIndicator {
 public:
  VELKRouterSafeIndicator() = default;
  explicit VELKRouterSafeIndicator(const nlohmann::json& dict);
  static std::shared_ptr<VELKRouterSafeIndicator> initWithDic(const nlohmann::json& dict) {
    return std::make_shared<VELKRouterSafeIndicator>(dict);
  }
  std::int32_t err_pwd_num = 0;          // "error_passwd_num"
  std::int32_t anti_freeloader_num = 0;  // "anti_freeloader_num"
};
VELK_RECORD_FIELDS(VELKRouterSafeIndicator, VELK_FIELD(err_pwd_num, "error_passwd_num"),
                   VELK_FIELD(anti_freeloader_num, "anti_freeloader_num"));

struct VELKVirusInfo {
  std::int32_t version = 0;  // "1167"
  std::string publishTime;   // "pub_time"
  std::string downloadTime;  // "download_time"
  std::int32_t publishNum = 0;  // "phishing_num"
  std::int32_t trojanNum = 0;   // "trojan_num"
};
VELK_RECORD_FIELDS(VELKVirusInfo, VELK_FIELD(version, "1167"), VELK_FIELD(publishTime, "pub_time"),
                   VELK_FIELD(downloadTime, "download_time"), VELK_FIELD(publishNum, "phishing_num"),
                   VELK_FIELD(trojanNum, "trojan_num"));

struct VELKRouterInit {
  std::int32_t type = 0;  // the router's initialisation state code
};
VELK_RECORD_FIELDS(VELKRouterInit, VELK_FIELD(type, "type"));

class VELKWIFITime {
 public:
  VELKWIFITime() = default;
  explicit VELKWIFITime(const nlohmann::json& dict);
  static std::shared_ptr<VELKWIFITime> initWithDictionary(const nlohmann::json& dict) {
    return std::make_shared<VELKWIFITime>(dict);
  }
  std::string openTime;   // "open"
  std::string closeTime;  // "close"
  bool isCloseWork = false;  // "close_sw"
  bool isOpenWork = false;   // "open_sw"
};
VELK_RECORD_FIELDS(VELKWIFITime, VELK_FIELD(openTime, "open"), VELK_FIELD(closeTime, "close"),
                   VELK_FIELD(isCloseWork, "close_sw"), VELK_FIELD(isOpenWork, "open_sw"));

class VELKRouterRadioPower {
 public:
  VELKRouterRadioPower() = default;
  explicit VELKRouterRadioPower(const nlohmann::json& dict);
  static std::shared_ptr<VELKRouterRadioPower> initWithDictionary(const nlohmann::json& dict) {
    return std::make_shared<VELKRouterRadioPower>(dict);
  }
  std::string frequency;     // "freq"
  float powerPercent = 0;    // "power"
};
VELK_RECORD_FIELDS(VELKRouterRadioPower, VELK_FIELD(frequency, "freq"), VELK_FIELD(powerPercent, "power"));
