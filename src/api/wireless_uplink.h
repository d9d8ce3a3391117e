// The router's wireless uplink (relay: the Internet comes from another Wi-Fi
// instead of the WAN port): its mode, the upstream networks the router sees,
// connecting to, re-keying and forgetting a saved one, the application and
// automatic switches; the nearby access points for the channel tools; and the
// account's Wi-Fi extenders kept in the cloud.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "api/command_table.h"
#include "api/record_fill.h"

// ---- records ----------------------------------------------------------------------

// The uplink state as the mode query reports it through either road.
struct VELKCGIWISPInfo {
  bool enable = false;
  std::int32_t status = 0;  // with `enable`, 1 means relay mode
  std::string ssid;
  std::string bssid;
  std::string key;
  std::int32_t auth = 0;
  std::int32_t encrypt = 0;
  std::int32_t channel = 0;
  std::int32_t bandwidth = 0;
  std::string rssi;
};
VELK_RECORD_FIELDS(VELKCGIWISPInfo, VELK_FIELD(enable, "enable"), VELK_FIELD(status, "status"),
                   VELK_FIELD(ssid, "ssid"), VELK_FIELD(bssid, "bssid"), VELK_FIELD(key, "key"),
                   VELK_FIELD(auth, "auth"), VELK_FIELD(encrypt, "encrypt"), VELK_FIELD(channel, "channel"),
                   VELK_FIELD(bandwidth, "bandwidth"), VELK_FIELD(rssi, "rssi"));

// The uplink mode settings.
struct VELKCGIWISPModeInfo {
  bool enable = false;
  bool appEnable = false;  // "app_enable"
  std::string status;
  std::string ssid;
  std::string auth;
  std::string encrypt;
  std::string key;
  bool isAuto = false;  // "auto"
  std::string ip;
  std::string bssid;
  std::string mask;
  std::string gateway;  // "gw"
  std::string dns0;
  std::string dns1;
  std::string channel;
  std::string bandwidth;
  std::string runtime;  // "run_time"
  std::string internet;
};
VELK_RECORD_FIELDS(VELKCGIWISPModeInfo, VELK_FIELD(enable, "enable"), VELK_FIELD(appEnable, "app_enable"),
                   VELK_FIELD(status, "status"), VELK_FIELD(ssid, "ssid"), VELK_FIELD(auth, "auth"),
                   VELK_FIELD(encrypt, "encrypt"), VELK_FIELD(key, "key"), VELK_FIELD(isAuto, "auto"),
                   VELK_FIELD(ip, "ip"), VELK_FIELD(bssid, "bssid"), VELK_FIELD(mask, "mask"),
                   VELK_FIELD(gateway, "gw"), VELK_FIELD(dns0, "dns0"), VELK_FIELD(dns1, "dns1"),
                   VELK_FIELD(channel, "channel"), VELK_FIELD(bandwidth, "bandwidth"), VELK_FIELD(runtime, "run_time"),
                   VELK_FIELD(internet, "internet"));

// One upstream network of the uplink scan.
struct VELKCGIWISPScanInfo {
  std::string ssid;
  std::string bssid;
  std::string channel;
  std::string bandwidth;
  std::string auth;
  std::string encrypt;
  std::string rssi;
  std::string save;
  std::string is5G;  // "is_5g"
};
VELK_RECORD_FIELDS(VELKCGIWISPScanInfo, VELK_FIELD(ssid, "ssid"), VELK_FIELD(bssid, "bssid"),
                   VELK_FIELD(channel, "channel"), VELK_FIELD(bandwidth, "bandwidth"), VELK_FIELD(auth, "auth"),
                   VELK_FIELD(encrypt, "encrypt"), VELK_FIELD(rssi, "rssi"), VELK_FIELD(save, "save"),
                   VELK_FIELD(is5G, "is_5g"));

// One nearby access point.
struct VELKCGIScanedAp {
  std::string ssid;
  std::string bssid;
  std::int32_t channel = 0;
  std::int32_t bandwidth = 0;
  std::int32_t auth = 0;
  std::int32_t encrypt = 0;
  std::string rssi;
};
VELK_RECORD_FIELDS(VELKCGIScanedAp, VELK_FIELD(ssid, "ssid"), VELK_FIELD(bssid, "bssid"),
                   VELK_FIELD(channel, "channel"), VELK_FIELD(bandwidth, "bandwidth"), VELK_FIELD(auth, "auth"),
                   VELK_FIELD(encrypt, "encrypt"), VELK_FIELD(rssi, "rssi"));

// One extender stored in the account.
struct VELKWebOrbRepeaterGetRepeaterDataInfo {
  std::string mac;
  std::string ssid;
  std::string ip;
};
VELK_RECORD_FIELDS(VELKWebOrbRepeaterGetRepeaterDataInfo, VELK_FIELD(mac, "mac"), VELK_FIELD(ssid, "ssid"),
                   VELK_FIELD(ip, "ip"));

// The connect reply carries nothing of its own.
class VELKCGIWISPConnInfo {};
VELK_RECORD_PARTS(VELKCGIWISPConnInfo);

// ---- commands ---------------------------------------------------------------------

// The mode query that also goes through the cloud. Action "get" reads, "set"
// writes the uplink (always as encryption 3); any other sends nothing.
VELK_API_COMMAND(VELKCGIWISPCommand, VELKCGICommand, .local = "app/igd_wisp/webs/wireless_sta_mode.cgi",
                 .parser = "VELKCGIWISPParser") {
 public:
  std::string action;
  bool enable = false;
  std::string ssid;
  std::string password;
  std::int32_t auth = 0;
  std::int32_t channel = 0;
  std::int32_t bandwidth = 0;
  std::string rssi;
  std::string bssid;

 protected:
  void addBody(nlohmann::json& body) const override;
};

// The uplink mode of the uplink screens (LAN only). The three switches are
// the texts "1" or "0"; `key` is the upstream password encrypted with the router key.
VELK_API_COMMAND(VELKCGIWISPModeCommand, VELKCGICommand, .local = "app/igd_wisp/webs/wireless_sta_mode.cgi",
                 .parser = "VELKCGIWISPModeParser") {
 public:
  std::string action = "get";
  std::string enable;
  std::string ssid;
  std::string key;
  std::string bssid;
  std::string isAuto;
  std::string appEnable;

 protected:
  void addBody(nlohmann::json& body) const override;
};

VELK_API_COMMAND(VELKCGIWISPScanCommand, VELKCGICommand, .local = "app/igd_wisp/webs/wireless_sta_scan_show.cgi",
                 .parser = "VELKCGIWISPScanParser") {
 public:
  std::string action = "get";
  std::string b64 = "0";

 protected:
  void addBody(nlohmann::json& body) const override {
    body["action"] = action;
    body["b64"] = b64;
  }
};

// "con" connects to a saved upstream network, "mod" changes its password
// (`key`, encrypted with the router key), "del" forgets it.
VELK_API_COMMAND(VELKCGIWISPConnCommand, VELKCGICommand, .local = "app/igd_wisp/webs/wireless_sta_connect.cgi",
                 .parser = "VELKCGIWISPConnParser") {
 public:
  std::string action = "con";
  std::string ssid;
  std::string bssid;
  std::string key;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["action"] = action;
    body["ssid"] = ssid;
    body["bssid"] = bssid;
    if (action == "mod") body["key"] = key;
  }
};

VELK_API_COMMAND(VELKCGIWISPSwitchCommand, VELKCGICommand, .local = "app/igd_wisp/webs/wireless_sta_adv.cgi",
                 .parser = "VELKCGIWISPSwitchParser") {
 public:
  std::string action = "set";
  std::optional<std::string> appEnable;   // sent only when set
  std::optional<std::string> autoSwitch;  // "auto", sent only when set

 protected:
  void addBody(nlohmann::json& body) const override {
    body["action"] = action;
    if (appEnable) body["app_enable"] = *appEnable;
    if (autoSwitch) body["auto"] = *autoSwitch;
  }
};

VELK_API_COMMAND(VELKCGIScanApsCommand, VELKCGICommand, .local = "app/igd_wisp/webs/wireless_sta_scan_show.cgi",
                 .parser = "VELKCGIScanApsParser") {
 public:
  std::string action = "get";

 protected:
  void addBody(nlohmann::json& body) const override { body["action"] = action; }
};

namespace velk::api {
// Account commands carry the login ticket but no router id.
template <typename Base>
class WithoutRouterId : public Base {
 public:
  nlohmann::json commandBodys() override {
    nlohmann::json body = Base::commandBodys();
    body.erase("rid");
    return body;
  }
};
}  // namespace velk::api

// Stores one extender in the account; sent without a parser. Each of the
// three values goes out only when set.
VELK_API_COMMAND(VELKWebOrbRepeaterUploadDataCommand, velk::api::WithoutRouterId<VELKWebOrbCommand>,
                 .route = velk::api::Route::Remote, .parser = velk::api::kNoParser) {
 public:
  void setParamsWithMac(std::string mac_, std::string ssid_, std::string ip_) {
    mac = std::move(mac_);
    ssid = std::move(ssid_);
    ip = std::move(ip_);
  }
  std::optional<std::string> mac;
  std::optional<std::string> ssid;
  std::optional<std::string> ip;

 protected:
  void addBody(nlohmann::json& body) const override {
    if (mac) body["mac"] = *mac;
    if (ssid) body["ssid"] = *ssid;
    if (ip) body["ip"] = *ip;
  }
};

VELK_API_COMMAND(VELKWebOrbRepeaterGetRepeaterDataCommand, velk::api::WithoutRouterId<VELKWebOrbCommand>,
                 .route = velk::api::Route::Remote, .parser = "VELKWebOrbRepeaterGetRepeaterDataParser"){};

// ---- parsers ----------------------------------------------------------------------

VELK_API_PARSER(VELKCGIWISPParser, VELKCGIParser,
                velk::api::fromObject(payload, velk::api::makeRecord<VELKCGIWISPInfo>));

class VELKCGIWISPModeParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIWISPModeParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

// The router answers both scans with a bare array: one record per element.
class VELKCGIWISPScanParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIWISPScanParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

class VELKCGIScanApsParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIScanApsParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

// Success is the envelope alone.
VELK_API_PARSER(VELKCGIWISPConnParser, VELKCGIParser, VELKResult{});
VELK_API_PARSER(VELKCGIWISPSwitchParser, VELKCGIParser, VELKResult{});

VELK_API_PARSER(VELKWebOrbRepeaterGetRepeaterDataParser, VELKWebOrbParser,
                velk::api::fromEachElement(payload, velk::api::makeRecord<VELKWebOrbRepeaterGetRepeaterDataInfo>,
                                           false));
