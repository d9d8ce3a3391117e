// Hosts managed by rule: the speed-control module ("app/qos_limit/webs") keeps
// speed-limit rules per host address and a default limit for hosts without a
// rule; the ARP module ("app/arp_oversee/webs") keeps IP-MAC bindings. Router
// CGI commands with no cloud form: always sent to the router directly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "api/command_table.h"
#include "api/host_monitor_commands.h"
#include "api/record_fill.h"

// ---- records ----------------------------------------------------------------------

// One speed-limit rule; property names are the wire keys, except prot ("protocol").
struct VELKCGIQOSLimitRuleInfo {
  std::string enable;
  std::string name;
  std::string user_type;
  std::string lan_host_flag;
  std::string lan_host_ip;
  std::string lan_host_mask;
  std::string prot;
  std::string start_port;
  std::string end_port;
  std::string src_start_port;
  std::string src_end_port;
  std::string up_max_speed;
  std::string down_max_speed;
  std::string up_share_speed;
  std::string down_share_speed;
  std::string max_count;
  std::string id;
  std::string arrange_id;
  std::string prio;
  std::string timer_enable;
};
VELK_RECORD_FIELDS(VELKCGIQOSLimitRuleInfo, VELK_FIELD(enable, "enable"), VELK_FIELD(name, "name"),
                   VELK_FIELD(user_type, "user_type"), VELK_FIELD(lan_host_flag, "lan_host_flag"),
                   VELK_FIELD(lan_host_ip, "lan_host_ip"), VELK_FIELD(lan_host_mask, "lan_host_mask"),
                   VELK_FIELD(prot, "protocol"), VELK_FIELD(start_port, "start_port"), VELK_FIELD(end_port, "end_port"),
                   VELK_FIELD(src_start_port, "src_start_port"), VELK_FIELD(src_end_port, "src_end_port"),
                   VELK_FIELD(up_max_speed, "up_max_speed"), VELK_FIELD(down_max_speed, "down_max_speed"),
                   VELK_FIELD(up_share_speed, "up_share_speed"), VELK_FIELD(down_share_speed, "down_share_speed"),
                   VELK_FIELD(max_count, "max_count"), VELK_FIELD(id, "id"), VELK_FIELD(arrange_id, "arrange_id"),
                   VELK_FIELD(prio, "prio"), VELK_FIELD(timer_enable, "timer_enable"));

// The default limit of hosts without a rule of their own.
struct VELKCGIQOSUndefineDeviceInfo {
  std::int32_t down_max_speed = 0;
  std::int32_t down_share_speed = 0;
  std::int32_t max_count = 0;
  std::int32_t up_max_speed = 0;
  std::int32_t up_share_speed = 0;
};
VELK_RECORD_FIELDS(VELKCGIQOSUndefineDeviceInfo, VELK_FIELD(down_max_speed, "down_max_speed"),
                   VELK_FIELD(down_share_speed, "down_share_speed"), VELK_FIELD(max_count, "max_count"),
                   VELK_FIELD(up_max_speed, "up_max_speed"), VELK_FIELD(up_share_speed, "up_share_speed"));

// One IP-MAC binding.
struct VELKCGIARPBindDeviceInfo {
  std::string ip;
  std::string mac;
  std::string hostName;  // "host_name"
  std::string type;
  std::string bind_mode;
  std::string dev;
};
VELK_RECORD_FIELDS(VELKCGIARPBindDeviceInfo, VELK_FIELD(ip, "ip"), VELK_FIELD(mac, "mac"),
                   VELK_FIELD(hostName, "host_name"), VELK_FIELD(type, "type"), VELK_FIELD(bind_mode, "bind_mode"),
                   VELK_FIELD(dev, "dev"));

// ---- speed-control commands ----------------------------------------------------------

VELK_API_COMMAND(VELKCGIQOSLimitDevicesCommand, VELKCGICommand, .local = "app/qos_limit/webs/qos_xianz_show.cgi",
                 .presets = {{"noneed", "noneed"}}, .parser = "VELKCGIQOSLimitSpeedRuleParser"){};

// A new rule ("add") or a change of one ("modify", naming the rule by deviceId).
// Each input is sent only when non-empty; the other keys are fixed: an enabled
// rule for one host address, all protocols and ports, no time window.
VELK_API_COMMAND(VELKCGIQOSAddORModifyDeviceCommand, VELKCGICommand, .local = "app/qos_limit/webs/qos_xianz_add.cgi",
                 .presets = {{"enable", "1"},
                             {"prio", "56"},
                             {"lan_host_flag", "host"},
                             {"user_type", "1"},
                             {"lan_host_mask", "255.255.255.255"},
                             {"ugid", ""},
                             {"up_share_speed", "0"},
                             {"down_share_speed", "0"},
                             {"max_count", "0"},
                             {"g_time", "0"},
                             {"timer_enable", "0"},
                             {"timer_day", ""},
                             {"start_hour", ""},
                             {"start_minute", ""},
                             {"end_hour", ""},
                             {"end_minute", ""},
                             {"nr", "0"},
                             {"protocol", "all"},
                             {"start_port", "1"},
                             {"end_port", "65535"}}, .parser = "VELKCGICommonSuccessParser") {
 public:
  std::string deal;
  std::string deviceId;
  std::string deviceName;
  std::string bindIP;
  std::string uploadSpeed;    // KB/s
  std::string downloadSpeed;  // KB/s

 protected:
  void addBody(nlohmann::json& body) const override;
};

// Removes one rule, named by its "id" when deviceId is set; without it the
// request names no rule.
VELK_API_COMMAND(VELKCGIQOSDelDeviceCommand, VELKCGICommand, .local = "app/qos_limit/webs/qos_xianz_del.cgi",
                 .parser = "VELKCGIParser") {
 public:
  std::string deviceId;

 protected:
  void addBody(nlohmann::json& body) const override {
    if (!deviceId.empty()) body["id"] = deviceId;
  }
};

VELK_API_COMMAND(VELKCGIQOSDeleteAllLimit, VELKCGICommand, .local = "app/qos_limit/webs/qos_xianz_clean.cgi",
                 .presets = {{"noneed", "noneed"}}, .parser = "VELKCGIParser"){};

VELK_API_COMMAND(VELKCGIQOSGetUndefineDevicesCommand, VELKCGICommand,
                 .local = "app/qos_limit/webs/qos_xianz_ok_show.cgi", .presets = {{"noneed", "noneed"}},
                 .parser = "VELKCGIQOSUndefineDeviceParser"){};

// The file has no ".cgi" ending.
VELK_API_COMMAND(VELKCGIQOSLimitUndefineDeviceCommand, VELKCGICommand, .local = "app/qos_limit/webs/qos_xianz_ok",
                 .parser = "VELKCGIParser") {
 public:
  std::int32_t qos_up_xianzhi_def = 0;
  std::int32_t qos_down_xianzhi_def = 0;
  std::int32_t max_count = 0;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["qos_up_xianzhi_def"] = qos_up_xianzhi_def;
    body["qos_down_xianzhi_def"] = qos_down_xianzhi_def;
    body["max_count"] = max_count;
  }
};

// ---- binding commands --------------------------------------------------------------

VELK_API_COMMAND(VELKCGIARPBindListCommand, VELKCGICommand, .local = "app/arp_oversee/webs/arp_bind_list_show.cgi",
                 .presets = {{"noneed", "noneed"}}, .parser = "VELKCGIARPBindDeviceListParser"){};

// Binds one address to one MAC on the LAN; an unset address or MAC is left out.
VELK_API_COMMAND(VELKCGIARPBindSingleCommand, VELKCGICommand, .local = "app/arp_oversee/webs/arp_bind_settings.cgi",
                 .presets = {{"host_name", "new_host_name"},
                             {"dev", "LAN"},
                             {"deal", "add"},
                             {"old_ip", "0"},
                             {"old_dev", "LAN"}}, .parser = "VELKCGICommonSuccessParser") {
 public:
  std::optional<std::string> deviceIP;
  std::optional<std::string> deviceMac;

 protected:
  void addBody(nlohmann::json& body) const override {
    if (deviceIP) body["ip"] = *deviceIP;
    if (deviceMac) body["mac"] = *deviceMac;
  }
};

VELK_API_COMMAND(VELKCGIARPCancelBindCommand, VELKCGICommand, .local = "app/arp_oversee/webs/arp_del_bind.cgi",
                 .parser = "VELKCGIParser") {
 public:
  std::string dev;
  std::string ip;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["dev"] = dev;
    body["ip"] = ip;
  }
};

// Binding every host and removing every binding share one file and differ in "type".
VELK_API_COMMAND(VLEKCGIARPBindAllCommand, VELKCGICommand, .local = "app/arp_oversee/webs/arp_bind_del_all.cgi",
                 .presets = {{"type", "bind"}, {"dev", "ALL"}}, .parser = "VELKCGIParser"){};

VELK_API_COMMAND(VELKCGIARPCancelBindAllCommand, VELKCGICommand, .local = "app/arp_oversee/webs/arp_bind_del_all.cgi",
                 .presets = {{"type", "del"}, {"dev", "ALL"}}, .parser = "VELKCGIParser"){};

// ---- parsers ----------------------------------------------------------------------

class VELKCGIQOSLimitSpeedRuleParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIQOSLimitSpeedRuleParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

class VELKCGIQOSUndefineDeviceParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIQOSUndefineDeviceParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

class VELKCGIARPBindDeviceListParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIARPBindDeviceListParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};
