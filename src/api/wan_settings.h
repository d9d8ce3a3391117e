// The router's WAN (Internet uplink) configuration: the read with its record
// and one sub-record per access mode, the write that rebuilds the router's
// form for the chosen mode, and the write with other DNS servers that the
// network diagnosis sends through the cloud's CGI relay.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/command_table.h"
#include "api/record_fill.h"

// ---- records ----------------------------------------------------------------------

// A PPPoE account ("PPPOE", "WANGTONG_PPPOE", "HN_PPPOE").
class VELKCGIPPOEInfo {
 public:
  static std::shared_ptr<VELKCGIPPOEInfo> initWithSelf(const VELKCGIPPOEInfo& other) {
    return std::make_shared<VELKCGIPPOEInfo>(other);
  }

  std::string version;  // "wangtong_version", WANGTONG_PPPOE only
  std::string user;
  // Encrypted with the router's random key on the wire; features decrypt it
  // after reading and encrypt it before writing.
  std::string pass;
  std::string serverName;      // "server_name"
  std::string acName;          // "ac_name"
  std::string pppoeConf;       // "pppoe_conf"
  std::string pppoeConfRadio;  // written as "pppoe_conf_radio", never read
  std::string outTime;         // "out_time"
  std::vector<std::string> dnsArr;  // "dns"
};
// The access-mode records are filled per section, each with keys of its own.
VELK_RECORD_PARTS(VELKCGIPPOEInfo, version, user, pass, serverName, acName, pppoeConf, pppoeConfRadio, outTime, dnsArr);

// The dynamic mode ("DHCP": DNS only) and its variant "HN_DHCP".
class VELKCGIDHCPInfo {
 public:
  static std::shared_ptr<VELKCGIDHCPInfo> initWithSelf(const VELKCGIDHCPInfo& other) {
    return std::make_shared<VELKCGIDHCPInfo>(other);
  }

  std::string user;
  std::string pass;
  std::string serverName;
  std::string acName;
  std::vector<std::string> dnsArr;
};
VELK_RECORD_PARTS(VELKCGIDHCPInfo, user, pass, serverName, acName, dnsArr);

// A static address ("STATIC") and its variants "GUANGDIAN_STATIC", "HLJ_STATIC".
class VELKCGIStaticInfo {
 public:
  static std::shared_ptr<VELKCGIStaticInfo> initWithSelf(const VELKCGIStaticInfo& other) {
    return std::make_shared<VELKCGIStaticInfo>(other);
  }

  std::string serverIp;  // "guangdian_server_ip" / "hlj_server_ip"
  std::string gwIp;      // "hlj_gw_ip"
  std::string user;
  std::string pass;
  std::string serverName;
  std::string acName;
  std::string ip;
  std::string mask;
  std::string gw;
  std::vector<std::string> dnsArr;
};
VELK_RECORD_PARTS(VELKCGIStaticInfo, serverIp, gwIp, user, pass, serverName, acName, ip, mask, gw, dnsArr);

// The access variant "XINGKONG".
class VELKCGIXingTongINnfo {
 public:
  std::string xingkongOsVersion;  // "xingkong_os_version"
  std::string xingkongVersion;    // "xingkong_version"
  std::string hostName;           // "host_name"
  std::string user;
  std::string pass;
  std::string serverName;
  std::string acName;
  std::string ppoeConf;  // "pppoe_conf"
  std::string outTime;   // "out_time"
  std::vector<std::string> dnsArr;
};
VELK_RECORD_PARTS(VELKCGIXingTongINnfo, xingkongOsVersion, xingkongVersion, hostName, user, pass, serverName, acName,
                  ppoeConf, outTime, dnsArr);

class VELKCGIWanInfo {
 public:
  // The mode code: connectTypeId when set, else from connectType ("DHCP" 0,
  // "STATIC" 1, "PPPOE" 2, ignoring case; no text counts as dynamic; other -1).
  std::int32_t getConnectType() const;

  std::string uiname;
  std::string connectType;  // "connect_type": "DHCP", "STATIC", "PPPOE"
  std::string isp;
  std::string ispRadio;  // written as "isp_radio", never read
  std::string timerEnable;
  std::string timerDay;
  std::string startHour;
  std::string startMinute;
  std::string endHour;
  std::string endMinute;
  std::string workMode;
  std::string workModeRaido;  // written as "work_mode_radio", never read
  std::string mtu;            // as read; the write sends a fixed value per mode
  std::string lineDetect;
  std::string macClone;
  std::string macCurrent;  // the WAN MAC in use; written as "mac"
  std::string macDefault;
  std::string upBandWidth;
  std::string downBandWidth;

  std::shared_ptr<VELKCGIPPOEInfo> PPOE;
  std::shared_ptr<VELKCGIDHCPInfo> DHCP;
  std::shared_ptr<VELKCGIStaticInfo> Static;
  std::shared_ptr<VELKCGIXingTongINnfo> xingKongInfo;
  std::shared_ptr<VELKCGIPPOEInfo> wangTongPPOE;
  std::shared_ptr<VELKCGIStaticInfo> guangDianStatic;
  std::shared_ptr<VELKCGIDHCPInfo> hnDHCP;
  std::shared_ptr<VELKCGIPPOEInfo> hnPPOE;
  std::shared_ptr<VELKCGIStaticInfo> hLJStatic;

  // 0 dynamic, 1 static, 2 PPPoE; -1 until a feature picks the mode to write.
  std::int32_t connectTypeId = -1;
};
// The "COMMON" section.
VELK_RECORD_FIELDS(VELKCGIWanInfo, VELK_FIELD(uiname, "uiname"), VELK_FIELD(connectType, "connect_type"),
                   VELK_FIELD(isp, "isp"), VELK_FIELD(timerEnable, "timer_enable"), VELK_FIELD(timerDay, "timer_day"),
                   VELK_FIELD(startHour, "start_hour"), VELK_FIELD(startMinute, "start_minute"),
                   VELK_FIELD(endHour, "end_hour"), VELK_FIELD(endMinute, "end_minute"),
                   VELK_FIELD(workMode, "work_mode"), VELK_FIELD(mtu, "mtu"), VELK_FIELD(lineDetect, "line_detect"),
                   VELK_FIELD(macClone, "mac_clone"), VELK_FIELD(macCurrent, "mac_current"),
                   VELK_FIELD(macDefault, "mac_default"), VELK_FIELD(upBandWidth, "up_bandwidth"),
                   VELK_FIELD(downBandWidth, "down_bandwidth"));
VELK_RECORD_PARTS(VELKCGIWanInfo, ispRadio, workModeRaido, PPOE, DHCP, Static, xingKongInfo, wangTongPPOE,
                  guangDianStatic, hnDHCP, hnPPOE, hLJStatic, connectTypeId);

// ---- commands ---------------------------------------------------------------------

VELK_API_COMMAND(VELKCGIGetWanConfigCommand, VELKCGICommand, .local = "router/wan_config_show.cgi",
                 .parser = "VELKCGIGetWanConfigParser") {
 public:
  std::string uiname = "WAN1";

 protected:
  void addBody(nlohmann::json& body) const override { body["uiname"] = uiname; }
};

// The body depends on the mode code of `wanInfo` (0, 1, 2; anything else sends
// nothing; no record counts as dynamic).
VELK_API_COMMAND(VELKCGISetWanConfigCommand, VELKCGICommand, .local = "router/wan_config_set.cgi",
                 .parser = "VELKCGIParser") {
 public:
  std::string time;
  std::string dns1;
  std::string dns2;
  std::shared_ptr<VELKCGIWanInfo> wanInfo;

 protected:
  void addBody(nlohmann::json& body) const override;
};

// The WAN write with other DNS servers: the caller's pairs on top of the relay path.
VELK_API_COMMAND(VELKDNSOptimizeCommand, VELKCGICommand, .local = "router/wan_config_set.cgi", .relay = true,
                 .parser = "VELKCGIParser") {
 public:
  nlohmann::json parameters;  // text keys and values; null for none

 protected:
  void addBody(nlohmann::json& body) const override {
    if (parameters.is_object()) body.update(parameters);
  }
};

// ---- parsers ----------------------------------------------------------------------

// {"COMMON": {...}, "PPPOE": {...}, "DHCP": {...}, ...}: a record with all nine
// sub-records, also for sections the reply lacks; nil for a reply that is no object.
class VELKCGIGetWanConfigParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIGetWanConfigParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};
