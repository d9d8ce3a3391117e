// The guest network (a second access point for visitors) and the wireless MAC
// filter: the guest access point's settings, its connected clients, and the
// MAC filter entries of one list type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "api/command_table.h"
#include "api/record_fill.h"

// ---- records ----------------------------------------------------------------------

// Settings of the guest access point. The guest network runs when `enable` and
// `broadcast_ssid` are both 1.
struct VELKCGIVisitorStatus {
  // A new record with every field of the given one (an empty record for none).
  static std::shared_ptr<VELKCGIVisitorStatus> initWithSelf(const std::shared_ptr<VELKCGIVisitorStatus>& status) {
    return status ? std::make_shared<VELKCGIVisitorStatus>(*status) : std::make_shared<VELKCGIVisitorStatus>();
  }

  std::int32_t enable = 0;
  std::string ssid;
  std::int32_t broadcast_ssid = 0;  // 1 name broadcast, 0 hidden
  std::int32_t host_isolation = 0;  // the router's code, sent back as read
  std::int32_t auth = 0;            // 0 open; otherwise protected by wpa_key
  std::string wpa_key;              // encrypted with the router's random key
  std::int32_t auto_close_enable = 0;  // 1: the router closes an unused guest network itself
};
VELK_RECORD_FIELDS(VELKCGIVisitorStatus, VELK_FIELD(enable, "enable"), VELK_FIELD(ssid, "ssid"),
                   VELK_FIELD(broadcast_ssid, "broadcast_ssid"), VELK_FIELD(host_isolation, "host_isolation"),
                   VELK_FIELD(auth, "auth"), VELK_FIELD(wpa_key, "wpa_key"),
                   VELK_FIELD(auto_close_enable, "auto_close_enable"));

// One client of the guest access point; rates and times as the router reports them.
struct VELKCGIVisitorDevice {
  std::string mac;
  std::int32_t mode = 0;
  std::string tx_rate;
  std::string rx_rate;
  std::string elapsed;
  std::string host_name;
};
VELK_RECORD_FIELDS(VELKCGIVisitorDevice, VELK_FIELD(mac, "mac"), VELK_FIELD(mode, "mode"),
                   VELK_FIELD(tx_rate, "tx_rate"), VELK_FIELD(rx_rate, "rx_rate"), VELK_FIELD(elapsed, "elapsed"),
                   VELK_FIELD(host_name, "host_name"));

// One MAC filter entry.
struct VELKCGIMacFilterInfo {
  std::string ap_id;
  std::string mac;
};
VELK_RECORD_FIELDS(VELKCGIMacFilterInfo, VELK_FIELD(ap_id, "ap_id"), VELK_FIELD(mac, "mac"));

// ---- commands ---------------------------------------------------------------------

// Reads the guest settings ("get"); with any other action it writes the eight
// keys of `info` (through the cloud the family then encrypts "wpa_key" with the
// router's device id).
VELK_API_COMMAND(VELKCGIVisitorModeStatusCommand, VELKCGICommand, .local = "app/igd_ap/webs/wireless_ap_base.cgi",
                 .parser = "VELKCGIVisitorStatusParser") {
 public:
  VELKCGIVisitorModeStatusCommand() = default;
  // "get" for the text "get", "set" for any other.
  explicit VELKCGIVisitorModeStatusCommand(std::string_view givenAction)
      : action(givenAction == "get" ? "get" : "set") {}

  std::string action = "get";
  std::shared_ptr<VELKCGIVisitorStatus> info;

 protected:
  void addBody(nlohmann::json& body) const override;
};

// Writes the guest settings: always eight keys.
VELK_API_COMMAND(VELKCGIVisitorModeSetCommand, VELKCGICommand, .local = "app/igd_ap/webs/wireless_ap_base.cgi",
                 .parser = "VELKCGIParser") {
 public:
  std::string action = "set";
  std::shared_ptr<VELKCGIVisitorStatus> status;

 protected:
  void addBody(nlohmann::json& body) const override;
};

VELK_API_COMMAND(VELKCGIQueryVisitorDevicesCommand, VELKCGICommand,
                 .local = "app/igd_ap/webs/wireless_connect_list_show.cgi", .parser = "VELKCGIVisitorDevicesParser") {
 public:
  std::string action = "get";

 protected:
  void addBody(nlohmann::json& body) const override { body["action"] = action; }
};

// MAC filter list types.
inline constexpr std::int32_t kVELKMacFilterBlackList = 1;  // listed clients are refused
inline constexpr std::int32_t kVELKMacFilterWhiteList = 2;  // only listed clients are admitted

// Always local (no cloud path).
VELK_API_COMMAND(VELKCGIMacListCommand, VELKCGICommand,
                 .local = "app/wifi_mac_filter/web/wireless_mac_filter_show.cgi", .parser = "VELKCGIMacFilterParser") {
 public:
  std::int32_t type = 0;

 protected:
  void addBody(nlohmann::json& body) const override { body["type"] = type; }
};

// Adds ("add") or deletes ("del") an entry of access point "0"; any other
// deal sends an empty body. Always local.
VELK_API_COMMAND(VELKCGIMacOperationCommand, VELKCGICommand,
                 .local = "app/wifi_mac_filter/web/wireless_mac_filter_set.cgi", .parser = "VELKCGIParser") {
 public:
  std::string mac;
  std::string deal;
  std::int32_t type = 0;

 protected:
  void addBody(nlohmann::json& body) const override;
};

// ---- parsers ----------------------------------------------------------------------

class VELKCGIVisitorStatusParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIVisitorStatusParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

// A list of clients; an empty array gives an empty list.
class VELKCGIVisitorDevicesParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIVisitorDevicesParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

// An object whose "mac_info" is an array gives a list of entries.
class VELKCGIMacFilterParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIMacFilterParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};
