// The router's Wi-Fi settings: the wireless base settings of the main access
// point (name, radio, channel settings, MAC, on/off schedule), its security
// settings, the names, passwords and radios of both bands of a dual-band
// router, the name and password of a single-band router, and the Wi-Fi switch.
//
// Keys of the dual-band CGI end in "_0_0" (2.4 GHz) or "_1_0" (5 GHz).
// Passwords and keys travel encrypted with the router's random key in both
// directions: callers encrypt what they write and decrypt what they read; the
// commands and parsers carry them unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "api/command_table.h"
#include "api/record_fill.h"
#include "session/router_data_records.h"

// ---- records ----------------------------------------------------------------------

// Security settings of the main access point. No feature reads or writes them.
struct VELKCGIWirelessSecInfo {
  std::int32_t ap_repeater = 0;
  std::int32_t ap_mode = 0;
  std::int32_t wep_64128 = 0;
  std::int32_t wep_16asc = 0;
  std::string wep_key;
  std::int32_t wpa_tkaes_flag = 0;
  std::string wpa_key;
  std::string wpa_keytime;
  std::int32_t wpa_mode = 0;
};

// One band of a dual-band router.
struct WiFiSSIDInfoForG8 {
  static std::shared_ptr<WiFiSSIDInfoForG8> initWithDictionary(const nlohmann::json& dict);

  bool enable = false;  // the band's radio is on
  std::string SSID;
  std::int64_t channel = 0;
  std::string pwd;  // encrypted with the router's random key
};

// Both bands of a dual-band router; a band the reply does not name is null.
struct VELKAllSSIDInfo {
  static std::shared_ptr<VELKAllSSIDInfo> initWithDictionary(const nlohmann::json& dict);

  std::shared_ptr<WiFiSSIDInfoForG8> ssidInfo24;  // "2.4G"
  std::shared_ptr<WiFiSSIDInfoForG8> ssidInfo5;   // "5G"
  std::int64_t roaming = 0;
};

namespace velk::api {
// The wireless base settings of a reply object (a timer is made even when the
// reply names no schedule key).
std::shared_ptr<VELKCGIWirelessBaseInfo> wirelessBaseInfoFrom(const nlohmann::json& dict);
}  // namespace velk::api

// ---- commands ---------------------------------------------------------------------

// Reads the wireless base settings; the presets select the main access point.
VELK_API_COMMAND(VELKCGIQueryWirelessBaseInfoCmd, VELKCGICommand, .local = "router/wireless_base_show.cgi") {
 public:
  std::string ap_id = "0";
  std::string network_mode = "999";
  std::string port_id = "WIFI1";

 protected:
  void addBody(nlohmann::json& body) const override;
};

// Writes the wireless base settings back whole: always the same 26 keys.
VELK_API_COMMAND(VELKCGISetWirelessBaseInfoCmd, VELKCGICommand, .local = "router/wire_bas_ap_set.cgi") {
 public:
  std::shared_ptr<VELKCGIWirelessBaseInfo> baseInfo;
  std::string ap_id = "0";
  std::string port_id = "WIFI1";
  std::int32_t nr = 0;
  std::int32_t need_reboot = 0;

 protected:
  void addBody(nlohmann::json& body) const override;
};

// Always local (no cloud path). Its first key is "app_id".
VELK_API_COMMAND(VELKCGIQueryWirelessSecInfoCmd, VELKCGICommand, .local = "router/wireless_sec_show.cgi") {
 public:
  std::string app_id = "0";
  std::string network_mode = "999";
  std::string port_id = "WIFI1";

 protected:
  void addBody(nlohmann::json& body) const override;
};

// Always local. The family encrypts "wpa_key" with the router's device id.
VELK_API_COMMAND(VELKCGISetWirelessSecInfoCmd, VELKCGICommand, .local = "router/wireless_sec_set.cgi") {
 public:
  std::shared_ptr<VELKCGIWirelessSecInfo> secInfo;
  std::string app_id;
  std::string port_id;

 protected:
  void addBody(nlohmann::json& body) const override;
};

VELK_API_COMMAND(VELKGetSSIDInfoAllCommand, VELKCGICommand, .local = "router/wireless_all_config.cgi", .relay = true,
                 .presets = {{"action", "get"}}){};

// Writes both bands' names, passwords and radios; both bands' keys always go.
VELK_API_COMMAND(VELK24And5WiFiSetingCommand, VELKCGICommand, .local = "router/wireless_all_config.cgi",
                 .relay = true, .presets = {{"action", "set"}}) {
 public:
  std::string ssid24G;
  std::string password24G;
  bool enable24G = false;
  std::string ssid5G;
  std::string password5G;
  bool enable5G = false;

 protected:
  void addBody(nlohmann::json& body) const override;
};

// The name and password of a single-band router.
VELK_API_COMMAND(VELKWebOrbSetWiFiSSIDAndPswCmd, VELKWebOrbCommand, .local = "webOrb/wifiset.cgi") {
 public:
  std::string ssid;
  std::string psw;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["ssid"] = ssid;
    body["pwd"] = psw;
  }
};

// Switches the Wi-Fi of access point 0. Its reply is read by the CGI family's
// common success parser.
VELK_API_COMMAND(VELKWebOrbWiFiSwitchCommand, VELKWebOrbCommand, .local = "webOrb/wifiswitch.cgi") {
 public:
  bool isOn = false;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["apidx"] = 0;
    body["switch"] = isOn ? 1 : 0;
  }
};

// ---- parsers ----------------------------------------------------------------------

VELK_API_PARSER(VELKCGIWirelessBaseInfoParser, VELKCGIParser,
                velk::api::fromObject(payload, velk::api::wirelessBaseInfoFrom));

class VELKCGIWirelessSecInfoParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIWirelessSecInfoParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

VELK_API_PARSER(VELKGetSSIDInfoParser, VELKCGIParser,
                velk::api::fromObject(payload, VELKAllSSIDInfo::initWithDictionary));
