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
#include "api/router_data_records.h"

// ---- records ----------------------------------------------------------------------

// The settings of the base record that a reply fills and the write sends back,
// in the record's order; the schedule's five keys come from the same object.
VELK_RECORD_FIELDS(VELKCGIWirelessBaseInfo, VELK_FIELD(AP_SSID, "AP_SSID"), VELK_FIELD(wire_enable, "wire_enable"),
                   VELK_FIELD(radio_criterion, "radio_criterion"), VELK_FIELD(network_mode, "network_mode"),
                   VELK_FIELD(network_type, "network_type"), VELK_FIELD(channel_width, "channel_width"),
                   VELK_FIELD(br_enable, "br_enable"), VELK_FIELD(wire_mac, "wire_mac"), VELK_FIELD(region, "region"),
                   VELK_FIELD(repeater_SSID, "repeater_SSID"), VELK_FIELD(channel_band, "channel_band"),
                   VELK_FIELD(channel_num, "channel_num"), VELK_FIELD(waln_partition, "waln_partition"),
                   VELK_FIELD(sSID_broadcast, "SSID_broadcast"), VELK_FIELD(status_channel_num, "status_channel_num"),
                   VELK_FIELD(noise, "noise"), VELK_FIELD(timer_enable, "timer_enable"));
VELK_RECORD_PARTS(VELKCGIWirelessBaseInfo, timer);
VELK_RECORD_FIELDS(VELKCGITimer, VELK_FIELD(day, "timer_day"), VELK_FIELD(start_hour, "start_hour"),
                   VELK_FIELD(start_min, "start_minute"), VELK_FIELD(end_hour, "end_hour"),
                   VELK_FIELD(end_min, "end_minute"));
VELK_RECORD_PARTS(VELKCGITimer, weekStr, starStr);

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
VELK_RECORD_FIELDS(VELKCGIWirelessSecInfo, VELK_FIELD(ap_repeater, "ap_repeater"), VELK_FIELD(ap_mode, "ap_mode"),
                   VELK_FIELD(wep_64128, "wep_64128"), VELK_FIELD(wep_16asc, "wep_16asc"),
                   VELK_FIELD(wep_key, "wep_key"), VELK_FIELD(wpa_tkaes_flag, "wpa_tkaes_flag"),
                   VELK_FIELD(wpa_key, "wpa_key"), VELK_FIELD(wpa_keytime, "wpa_keytime"),
                   VELK_FIELD(wpa_mode, "wpa_mode"));

// One band of a dual-band router.
struct WiFiSSIDInfoForG8 {
  static std::shared_ptr<WiFiSSIDInfoForG8> initWithDictionary(const nlohmann::json& dict);

  bool enable = false;  // the band's radio is on
  std::string SSID;
  std::int64_t channel = 0;
  std::string pwd;  // encrypted with the router's random key
};
VELK_RECORD_FIELDS(WiFiSSIDInfoForG8, VELK_FIELD(SSID, "SSID"), VELK_FIELD(channel, "channel"), VELK_FIELD(pwd, "pwd"));
VELK_RECORD_PARTS(WiFiSSIDInfoForG8, enable);

// Both bands of a dual-band router; a band the reply does not name is null.
struct VELKAllSSIDInfo {
  static std::shared_ptr<VELKAllSSIDInfo> initWithDictionary(const nlohmann::json& dict);

  std::shared_ptr<WiFiSSIDInfoForG8> ssidInfo24;  // "2.4G"
  std::shared_ptr<WiFiSSIDInfoForG8> ssidInfo5;   // "5G"
  std::int64_t roaming = 0;
};
VELK_RECORD_PARTS(VELKAllSSIDInfo, ssidInfo24, ssidInfo5, roaming);

namespace velk::api {
// The wireless base settings of a reply object (a timer is made even when the
// reply names no schedule key).
std::shared_ptr<VELKCGIWirelessBaseInfo> wirelessBaseInfoFrom(const nlohmann::json& dict);
}  // namespace velk::api

// ---- commands ---------------------------------------------------------------------

// Reads the wireless base settings; the presets select the main access point.
VELK_API_COMMAND(VELKCGIQueryWirelessBaseInfoCmd, VELKCGICommand, .local = "router/wireless_base_show.cgi",
                 .parser = "VELKCGIWirelessBaseInfoParser") {
 public:
  std::string ap_id = "0";
  std::string network_mode = "999";
  std::string port_id = "WIFI1";

 protected:
  void addBody(nlohmann::json& body) const override;
};

// Writes the wireless base settings back whole: always the same 26 keys.
VELK_API_COMMAND(VELKCGISetWirelessBaseInfoCmd, VELKCGICommand, .local = "router/wire_bas_ap_set.cgi",
                 .parser = "VELKCGIParser") {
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
VELK_API_COMMAND(VELKCGIQueryWirelessSecInfoCmd, VELKCGICommand, .local = "router/wireless_sec_show.cgi",
                 .parser = "VELKCGIWirelessSecInfoParser") {
 public:
  std::string app_id = "0";
  std::string network_mode = "999";
  std::string port_id = "WIFI1";

 protected:
  void addBody(nlohmann::json& body) const override;
};

// Always local. The family encrypts "wpa_key" with the router's device id.
VELK_API_COMMAND(VELKCGISetWirelessSecInfoCmd, VELKCGICommand, .local = "router/wireless_sec_set.cgi",
                 .parser = "VELKCGIParser") {
 public:
  std::shared_ptr<VELKCGIWirelessSecInfo> secInfo;
  std::string app_id;
  std::string port_id;

 protected:
  void addBody(nlohmann::json& body) const override;
};

VELK_API_COMMAND(VELKGetSSIDInfoAllCommand, VELKCGICommand, .local = "router/wireless_all_config.cgi", .relay = true,
                 .presets = {{"action", "get"}}, .parser = "VELKGetSSIDInfoParser"){};

// Writes both bands' names, passwords and radios; both bands' keys always go.
VELK_API_COMMAND(VELK24And5WiFiSetingCommand, VELKCGICommand, .local = "router/wireless_all_config.cgi",
                 .relay = true, .presets = {{"action", "set"}}, .parser = "VELKCGIParser") {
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
VELK_API_COMMAND(VELKWebOrbSetWiFiSSIDAndPswCmd, VELKWebOrbCommand, .local = "webOrb/wifiset.cgi",
                 .parser = "VELKWebOrbParser") {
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
VELK_API_COMMAND(VELKWebOrbWiFiSwitchCommand, VELKWebOrbCommand, .local = "webOrb/wifiswitch.cgi",
                 .parser = "VELKCGICommonSuccessParser") {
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
