// The devices connected to the router and the per-device controls: the device
// list, the block list (read, block, unblock), renaming, upload and download
// speed caps, and the router's WAN rates. On the home network they call the
// router's "app/devices/webs" module; away from home the cloud relays them
// under "device/...". Rates are bytes per second, traffic bytes, caps KB/s as
// decimal texts where "0" (or nothing) means no cap.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/command_table.h"
#include "api/json_api_records.h"
#include "api/record_fill.h"

// ---- records ----------------------------------------------------------------------

// One connected device; the shared device record of the device screens and of
// family protection. Texts are kept as the router sent them; a key the router
// left out stays nil (nullopt), which the cache form tells apart from an empty text.
class VELKWebOrbDeviceInfo : public VELKJSONModel {
 public:
  using Text = std::optional<std::string>;

  VELKWebOrbDeviceInfo() = default;
  // The cache form written by JSONDictionary().
  explicit VELKWebOrbDeviceInfo(const nlohmann::json& dict);
  static std::shared_ptr<VELKWebOrbDeviceInfo> initWithJSONDictionary(const nlohmann::json& dict) {
    return std::make_shared<VELKWebOrbDeviceInfo>(dict);
  }
  nlohmann::json JSONDictionary() const override;

  // The origin tag: the localised "访客" for a guest ("is_guest" 1), "Tesk" for
  // a device admitted by touch-to-connect (2), nil otherwise.
  std::optional<std::string> from() const;
  std::string description() const;

  Text ip;
  Text name;
  Text mac;
  Text up_speed;          // bytes per second
  Text down_speed;        // bytes per second
  Text up_bytes;          // bytes
  Text down_bytes;        // bytes
  Text limit_up_speed;    // KB/s; not above 0: no cap
  Text limit_down_speed;  // KB/s; not above 0: no cap
  Text second;            // seconds online
  Text is_wifi;           // "1" Wi-Fi, "0" cable
  Text alias;
  Text device_model;
  Text is_guest;  // "1" guest network, "2" touch-to-connect
  Text band_id;
  Text device_label;
  bool inBlackList = false;
  bool inSpeedLimit = false;
  Text is_5G;      // "is_5g"
  Text is_hacker;  // "1": blocked by the router as an intruder
  bool isPC = false;
  Text realDeviceName;
  bool isAdmin = false;
  Text cloudQuery_ProductName;
  Text cloudQuery_Model;
  Text cloudQuery_Brand;
};
// Written out whole (the cache form leaves some members out).
VELK_RECORD_PARTS(VELKWebOrbDeviceInfo, ip, name, mac, up_speed, down_speed, up_bytes, down_bytes, limit_up_speed,
                  limit_down_speed, second, is_wifi, alias, device_model, is_guest, band_id, device_label, inBlackList,
                  inSpeedLimit, is_5G, is_hacker, isPC, realDeviceName, isAdmin, cloudQuery_ProductName,
                  cloudQuery_Model, cloudQuery_Brand);

using VELKWebOrbDeviceList = std::vector<std::shared_ptr<VELKWebOrbDeviceInfo>>;

// A blocked device as a record of its own; the block-list parser builds
// VELKWebOrbDeviceInfo records instead, so nothing fills this one.
struct VELKWebOrbBlackInfo {
  std::string ip;
  std::string mac;
  std::string alias;
  std::string blackListTime;
  bool isOnline = false;
};
VELK_RECORD_PARTS(VELKWebOrbBlackInfo, ip, mac, alias, blackListTime, isOnline);

struct VELKWebOrbWanSpeedInfo {
  double up_speed = 0;
  double down_speed = 0;
};
VELK_RECORD_FIELDS(VELKWebOrbWanSpeedInfo, VELK_FIELD(up_speed, "up_speed"), VELK_FIELD(down_speed, "down_speed"));

// ---- commands ---------------------------------------------------------------------

VELK_API_COMMAND(VELKWebOrbDeviceListCommand, VELKWebOrbCommand, .local = "app/devices/webs/getdeviceslist.cgi",
                 .parser = "VELKWebOrbDeviceListParser"){};

VELK_API_COMMAND(VELKWebOrbBlackListGetCommand, VELKWebOrbCommand, .local = "app/devices/webs/getblacklist.cgi",
                 .parser = "VELKWebOrbBlackListParser"){};

VELK_API_COMMAND(VELKWebOrbBlackListSetCommand, VELKWebOrbCommand, .local = "app/devices/webs/setblacklist.cgi",
                 .parser = "VELKWebOrbParser") {
 public:
  std::string mac;

 protected:
  void addBody(nlohmann::json& body) const override { body["mac"] = mac; }
};

VELK_API_COMMAND(VELKWebOrbBlackListRemoveCommand, VELKWebOrbCommand,
                 .local = "app/devices/webs/cancelblacklist.cgi", .parser = "VELKWebOrbParser") {
 public:
  std::string mac;

 protected:
  void addBody(nlohmann::json& body) const override { body["mac"] = mac; }
};

VELK_API_COMMAND(VELKWebOrbAliasSetCommand, VELKWebOrbCommand, .local = "app/devices/webs/setdevicealias.cgi",
                 .parser = "VELKWebOrbParser") {
 public:
  std::string mac;
  std::string aliasName;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["mac"] = mac;
    body["name"] = aliasName;
  }
};

// Caps in KB/s as decimal texts; "0" removes the cap of that direction, an
// empty text leaves the direction out of the request.
VELK_API_COMMAND(VELKWebOrbSpeedLimitCommand, VELKWebOrbCommand, .local = "app/devices/webs/setspeedlimit.cgi",
                 .parser = "VELKWebOrbParser") {
 public:
  std::string mac;
  std::string uploadSpeed;
  std::string downloadSpeed;

 protected:
  void addBody(nlohmann::json& body) const override;
};

// No cloud form: always asks the router directly.
VELK_API_COMMAND(VELKWebOrbWanSpeedGetCommand, VELKWebOrbCommand, .local = "app/devices/webs/getwanspeed.cgi",
                 .parser = "VELKWebOrbWanSpeedParser"){};

// The block list of the router's JSON API.
VELK_API_COMMAND(VELKRouterQueryBlackListCommand, VELKHttpCommand, .local = "device.getBlackList",
                 .cloud = "device/getBlackList", .parser = "VELKRouterQueryBlackListParser"){};

// ---- parsers ----------------------------------------------------------------------

// "data": an array of devices. Anything else gives nil; an empty array an empty list.
class VELKWebOrbDeviceListParser : public VELKWebOrbParser {
 public:
  VELK_CLASS_NAME(VELKWebOrbDeviceListParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
  // Keeps a device list as decoded from a reply in the settings store
  // ("device_list") and writes the store through; getStoreDeviceList reads it back.
  void saveDeviceList(const nlohmann::json& list);
  VELKResult getStoreDeviceList();

  // The records of a device-list payload; nullopt when it is not an array.
  static std::optional<VELKWebOrbDeviceList> devicesOf(const nlohmann::json& payload);
};

// "data": an array of blocked devices; every record is marked as blocked.
class VELKWebOrbBlackListParser : public VELKWebOrbParser {
 public:
  VELK_CLASS_NAME(VELKWebOrbBlackListParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

// "data": an array whose first element holds the rates; an empty array gives both 0.
VELK_API_PARSER(VELKWebOrbWanSpeedParser, VELKWebOrbParser,
                velk::api::fromFirstElement(payload, velk::api::makeRecord<VELKWebOrbWanSpeedInfo>));

// "vdata": {"list": [...]}; a missing or empty list leaves devicesList empty.
class VELKRouterQueryBlackListParser : public VELKHttpParser {
 public:
  VELK_CLASS_NAME(VELKRouterQueryBlackListParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};
