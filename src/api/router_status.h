// The router's state profile over the JSON API: router.getRouterInfo names the
// sections it wants with a flag each ("1" ask, "0" leave out) and the reply
// carries one object per section, read into VELKRouterStatus.
#pragma once

#include "api/command_table.h"
#include "api/record_fill.h"
#include "api/router_data_records.h"

// ---- records ----------------------------------------------------------------------
//
// The part records' tables: every value comes as a text (see the parser).

VELK_RECORD_FIELDS(VELKRouterHardwareInfo, VELK_FIELD(router_name, "router_name"),
                   VELK_FIELD(board_version, "board_version"), VELK_FIELD(rom_version, "rom_version"),
                   VELK_FIELD(cpu, "cpu"), VELK_FIELD(cpu_model, "cpu_model"), VELK_FIELD(cpu_brand, "cpu_brand"),
                   VELK_FIELD(cpu_level, "cpu_level"), VELK_FIELD(cpu_freq, "cpu_freq"),
                   VELK_FIELD(cpu_arch, "cpu_arch"), VELK_FIELD(ram, "ram"), VELK_FIELD(flash, "flash"),
                   VELK_FIELD(mac, "mac"), VELK_FIELD(chip_5g, "5g_chip"), VELK_FIELD(encrypt_method, "encrypt_method"),
                   VELK_FIELD(encrypt_standard, "encrypt_standard"));
// The PPPoE password has no wire key: it is never read, nor written out.
VELK_RECORD_FIELDS(VELKRouterWANConfig, VELK_FIELD(wan_type, "wan_type"), VELK_FIELD(wan_pppoe_acc, "wan_pppoe_acc"),
                   VELK_FIELD(wan_pppoe_dnstype, "wan_pppoe_dnstype"), VELK_FIELD(wan_pppoe_dns, "wan_pppoe_dns"),
                   VELK_FIELD(wan_pppoe_dns2, "wan_pppoe_dns2"), VELK_FIELD(wan_static_ip, "wan_static_ip"),
                   VELK_FIELD(wan_static_mask, "wan_static_mask"), VELK_FIELD(wan_static_gateway, "wan_static_gateway"),
                   VELK_FIELD(wan_static_dns, "wan_static_dns"), VELK_FIELD(wan_static_dns2, "wan_static_dns2"),
                   VELK_FIELD(wan_mac_clone_status, "wan_mac_clone_status"));
VELK_RECORD_FIELDS(VELKRouterWANStatus, VELK_FIELD(wan_status, "wan_status"), VELK_FIELD(wan_mac, "wan_mac"),
                   VELK_FIELD(wan_ip, "wan_ip"), VELK_FIELD(wan_dns, "wan_dns"), VELK_FIELD(wan_dns2, "wan_dns2"),
                   VELK_FIELD(wan_gateway, "wan_gateway"), VELK_FIELD(wan_raw_mac, "wan_raw_mac"));
VELK_RECORD_FIELDS(VELKRouterLANConfig, VELK_FIELD(dhcp_status, "dhcp_status"),
                   VELK_FIELD(dhcp_ip_prefix, "dhcp_ip_prefix"), VELK_FIELD(dhcp_ip_start, "dhcp_ip_start"),
                   VELK_FIELD(dhcp_ip_end, "dhcp_ip_end"), VELK_FIELD(dhcp_expire, "dhcp_expire"));
VELK_RECORD_FIELDS(VELKRouterLANStatus, VELK_FIELD(lan_mac, "lan_mac"), VELK_FIELD(lan_ip, "lan_ip"),
                   VELK_FIELD(dhcp_status, "dhcp_status"), VELK_FIELD(led_status, "led_status"));
VELK_RECORD_FIELDS(VELKRouterDynamicInfo, VELK_FIELD(stat_last_optimize, "stat_last_optimize"),
                   VELK_FIELD(stat_intercept, "stat_intercept"), VELK_FIELD(stat_anti_clean_ts, "stat_anti_clean_ts"),
                   VELK_FIELD(stat_safetime, "stat_safetime"), VELK_FIELD(stat_runtime, "stat_runtime"),
                   VELK_FIELD(stat_uptime, "stat_uptime"), VELK_FIELD(stat_ram, "stat_ram"),
                   VELK_FIELD(stat_cpu, "stat_cpu"), VELK_FIELD(stat_breakdown, "stat_breakdown"),
                   VELK_FIELD(stat_privacy_protect, "stat_privacy_protect"),
                   VELK_FIELD(stat_anti_hacking, "stat_anti_hacking"),
                   VELK_FIELD(stat_anti_dnshacking, "stat_anti_dnshacking"),
                   VELK_FIELD(stat_anti_freeloader, "stat_anti_freeloader"),
                   VELK_FIELD(stat_anti_heart_bleed, "stat_anti_heart_bleed"),
                   VELK_FIELD(stat_anti_arp_attack, "stat_anti_arp_attack"));
VELK_RECORD_FIELDS(VELKRouterStaticInfo, VELK_FIELD(stat_client, "stat_client"),
                   VELK_FIELD(all_downspeed, "all_downspeed"), VELK_FIELD(all_upspeed, "all_upspeed"),
                   VELK_FIELD(need_permit, "need_permit"), VELK_FIELD(suspicious_dev_cnt, "suspicious_dev_cnt"));
// The Heartbleed switch shares its key with the dynamic-info counter.
VELK_RECORD_FIELDS(VELKRouterSafeSwitch, VELK_FIELD(stat_urlcheck, "stat_urlcheck"),
                   VELK_FIELD(stat_anti_stealer, "stat_anti_stealer"), VELK_FIELD(stat_safe_dns, "stat_safe_dns"),
                   VELK_FIELD(stat_anti_dns_cheat, "stat_anti_dns_cheat"),
                   VELK_FIELD(stat_brute_attack_switch, "stat_brute_attack_switch"),
                   VELK_FIELD(stat_update_dev, "stat_update_dev"),
                   VELK_FIELD(stat_privacy_protect_switch, "stat_privacy_protect_switch"),
                   VELK_FIELD(stat_heart_bleed_switch, "stat_anti_heart_bleed"),
                   VELK_FIELD(stat_arp_attack_switch, "stat_arp_attack_switch"), VELK_FIELD(diff_ssid, "diff_ssid"),
                   VELK_FIELD(visitor_auto_switch, "visitor_auto_switch"));
VELK_RECORD_FIELDS(VELKRouterInternetStatus, VELK_FIELD(isp, "isp"), VELK_FIELD(topSpeed, "max_speed"),
                   VELK_FIELD(avgSpeed, "avg_speed"));
VELK_RECORD_PARTS(VELKRouterHardwareInfo, antenna);
VELK_RECORD_PARTS(VELKRouterNgConfig, wifi_channel, wifi_channel_healthy, wifi_ssid, wifi_ssid_hidden, wifi_status,
                  wifi_strength, wifi_psw, wifi_channel_set, wifi_bandwidth_set);
VELK_RECORD_PARTS(VELKRouterStatus, hardwareInfo, wanConfig, wanStatus, lanConfig, lanStatus, twoGConfig, dynamicInfo,
                  staticInfo, fiveGConfig, safeSwitch, internetStatus);

// ---- command and parser -------------------------------------------------------------

// The request body is `configDic`, sent as it stands; replace it to ask for
// other sections.
VELK_API_COMMAND(VELKQueryRouterStatusCmd, VELKHttpCommand, .local = "router.getRouterInfo",
                 .cloud = "router/getRouterInfo", .parser = "VELKRouterStatusParser") {
 public:
  VELKQueryRouterStatusCmd();
  nlohmann::json configDic;

 protected:
  void addBody(nlohmann::json& body) const override {
    if (configDic.is_object()) body.update(configDic);
  }
};

// Reads every section the reply holds, whatever was asked; a "vdata" that is
// no object gives nil.
class VELKRouterStatusParser : public VELKHttpParser {
 public:
  VELK_CLASS_NAME(VELKRouterStatusParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
  // The record of one "vdata" object (null for anything else).
  static std::shared_ptr<VELKRouterStatus> statusFrom(const nlohmann::json& payload);
};
