// One device that answered the smart-device scan, filled from its reply.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

struct BNSmartDeviceInfo {
  bool isdefault = false;        // "isdefault"
  std::string vendor;            // "vendor"
  std::string model;             // "model"
  std::string brand;             // "brand"
  std::string firmwareVersion;   // "fw_ver"
  std::string ip;                // "ip"
  std::string mac;               // "mac"
  std::string bssid;             // never filled by the kit
  std::string type;              // "type"
  std::string deviceId;          // "dev_id"
  std::string url;               // "url"
  std::string nosVersion;        // "nos_ver"
  std::string hardwareVersion;   // "hw_ver"
  // Every other member of the reply, as parsed ("ssid": an extender's own Wi-Fi name).
  nlohmann::json customInfo = nlohmann::json::object();

  // A record from one parsed reply: each property from its key (absent or
  // not a text leaves it empty; numbers give their decimal text), the other
  // members into customInfo.
  static BNSmartDeviceInfo initWithDictionary(const nlohmann::json& reply);
};
