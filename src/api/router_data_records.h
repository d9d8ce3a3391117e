// Records of the command set that the router session keeps on a router or
// holds as its recognition result. Only the fields the session reads are here;
// the command set completes these records (and owns the others, declared
// below) when its parsers come.
#pragma once

#include "api/router_model.h"
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/json_value.h"

// The Wi-Fi on/off schedule of the main access point. The schedule names the
// off period: the radio goes off at the start time and comes back at the end
// time; hours and minutes are two-digit texts, the day list names weekdays 1
// to 7 separated by single blanks ("7 1 2 3 4 5 6" for the whole week).
struct VELKCGITimer {
  std::string day;         // "timer_day"
  std::string start_hour;  // "start_hour"
  std::string start_min;   // "start_minute"
  std::string end_hour;    // "end_hour"
  std::string end_min;     // "end_minute"
  std::string weekStr;     // display texts, never on the wire
  std::string starStr;

  // A new timer with every field of the given one (an empty timer for none).
  static std::shared_ptr<VELKCGITimer> initWithSelf(const std::shared_ptr<VELKCGITimer>& timer) {
    return timer ? std::make_shared<VELKCGITimer>(*timer) : std::make_shared<VELKCGITimer>();
  }
  std::string description() const;  // defined with the Wi-Fi commands
};

// Wireless base settings of the router's main access point, read whole and
// written back whole; the session copies the router's MAC and Wi-Fi name from
// it into the bind record. Every setting but the name, the radio and the
// schedule is the router's own and goes back as it was read.
struct VELKCGIWirelessBaseInfo {
  std::string AP_SSID;
  std::int32_t wire_enable = 0;  // non-zero: Wi-Fi on
  std::int32_t radio_criterion = 0;
  std::int32_t network_mode = 0;
  std::int32_t network_type = 0;
  std::int32_t channel_width = 0;
  std::int32_t br_enable = 0;
  std::string wire_mac;
  std::string region;
  std::string repeater_SSID;
  std::int32_t channel_band = 0;
  std::int32_t channel_num = 0;  // configured channel
  std::int32_t waln_partition = 0;
  std::int32_t sSID_broadcast = 0;      // "SSID_broadcast"
  std::int32_t status_channel_num = 0;  // channel in use now
  std::int32_t noise = 0;
  std::int32_t timer_enable = 0;  // Wi-Fi schedule: 1 on, 0 off
  std::shared_ptr<VELKCGITimer> timer;

  std::string description() const;  // defined with the Wi-Fi commands
};

// The answer of the device on the joined Wi-Fi to the unauthenticated model query.
struct VELKWebOrbRecognizerInfo {
  std::string model_name;
  std::string version;
  std::string mode;
  std::string bind_bssid;  // used in place of the joined Wi-Fi's BSSID when longer than one character

  // The router model number from the model name. Answers 0 until the model
  // table of the command set is in place.
  // The router model number of the device's model name.
  std::int64_t getDeviceModel() const { return velk::api::routerModelNumber(model_name); }
  // The phone is on the device's main Wi-Fi.
  bool isMainSSID() const {
    if (mode.empty()) return true;
    const std::int64_t m = velk::jsonv::integer(nlohmann::json(mode));
    if (m == 3 && getDeviceModel() == 3) return true;
    return m == 0;
  }
};

// Kept on a router by the router manager; defined by the command set.
class VELKFuncListInfo;
class VELKSecuritySwitchInfo;

// ---- The router's information record (router.getRouterInfo) -------------------
//
// One part record per section of the reply. Texts stay empty when the router
// sent no value or an empty one; integer fields read from texts stay 0. The
// parts are filled from their section object by initWithDictionary (the
// command set's router information parser); the holder may change the
// settable ones afterwards.

// Section "profile".
class VELKRouterHardwareInfo {
 public:
  static std::shared_ptr<VELKRouterHardwareInfo> initWithDictionary(const nlohmann::json& dict);
  std::string description() const;

  std::string router_name;
  std::string board_version;
  std::string rom_version;
  std::string cpu;
  std::string cpu_model;
  std::string cpu_brand;
  std::string cpu_level;
  std::string cpu_freq;
  std::string cpu_arch;
  std::string ram;
  std::string flash;
  std::string mac;
  std::string chip_5g;  // "5g_chip"
  std::string antenna;  // the decimal text of the number of antennas
  std::string encrypt_method;
  std::string encrypt_standard;
};

// Section "wan_config".
class VELKRouterWANConfig {
 public:
  static std::shared_ptr<VELKRouterWANConfig> initWithDictionary(const nlohmann::json& dict);
  std::string description() const;

  std::string wan_type;
  std::string wan_pppoe_acc;
  std::string wan_pppoe_pw;  // the router never sends it; stays empty
  std::string wan_pppoe_dnstype;
  std::string wan_pppoe_dns;
  std::string wan_pppoe_dns2;
  std::string wan_static_ip;
  std::string wan_static_mask;
  std::string wan_static_gateway;
  std::string wan_static_dns;
  std::string wan_static_dns2;
  std::string wan_mac_clone_status;
};

// Section "wan_status".
class VELKRouterWANStatus {
 public:
  static std::shared_ptr<VELKRouterWANStatus> initWithDictionary(const nlohmann::json& dict);
  std::string description() const;

  std::string wan_status;
  std::string wan_mac;
  std::string wan_ip;
  std::string wan_dns;
  std::string wan_dns2;
  std::string wan_gateway;
  std::string wan_raw_mac;
};

// Section "lan_config".
class VELKRouterLANConfig {
 public:
  static std::shared_ptr<VELKRouterLANConfig> initWithDictionary(const nlohmann::json& dict);
  std::string description() const;

  std::string dhcp_status;
  std::string dhcp_ip_prefix;
  std::string dhcp_ip_start;
  std::string dhcp_ip_end;
  std::string dhcp_expire;
};

// Section "lan_status".
class VELKRouterLANStatus {
 public:
  static std::shared_ptr<VELKRouterLANStatus> initWithDictionary(const nlohmann::json& dict);
  std::string description() const;

  std::string lan_mac;
  std::string lan_ip;
  std::string dhcp_status;
  std::string led_status;
};

// Sections "wifi_2gconfig" and "wifi_5gconfig": one class for both bands. A
// field is unset when its key is missing and holds the text as sent otherwise,
// even an empty one.
class VELKRouterNgConfig {
 public:
  std::optional<std::string> wifi_channel;
  std::optional<std::string> wifi_channel_healthy;
  std::optional<std::string> wifi_ssid;
  std::optional<std::string> wifi_ssid_hidden;
  std::optional<std::string> wifi_status;
  std::optional<std::string> wifi_strength;
  std::optional<std::string> wifi_psw;
  std::optional<std::string> wifi_channel_set;
  std::optional<std::string> wifi_bandwidth_set;
};

// Section "dynamic_info".
class VELKRouterDynamicInfo {
 public:
  static std::shared_ptr<VELKRouterDynamicInfo> initWithDictionary(const nlohmann::json& dict);
  std::string description() const;

  std::string stat_last_optimize;
  std::string stat_intercept;
  std::string stat_anti_clean_ts;
  std::string stat_safetime;
  std::string stat_runtime;
  std::string stat_uptime;
  std::string stat_ram;
  std::string stat_cpu;
  std::int32_t stat_breakdown = 0;
  std::int32_t stat_privacy_protect = 0;
  std::int32_t stat_anti_hacking = 0;
  std::int32_t stat_anti_dnshacking = 0;
  std::int32_t stat_anti_freeloader = 0;
  std::int32_t stat_anti_heart_bleed = 0;
  std::int32_t stat_anti_arp_attack = 0;
};

// Section "station_info".
class VELKRouterStaticInfo {
 public:
  static std::shared_ptr<VELKRouterStaticInfo> initWithDictionary(const nlohmann::json& dict);
  std::string description() const;

  std::string stat_client;
  std::string all_downspeed;
  std::string all_upspeed;
  std::int32_t need_permit = 0;  // the router's permit switch; 0 = off
  std::int32_t suspicious_dev_cnt = 0;
};

// Section "safe_switch": non-zero means switched on.
class VELKRouterSafeSwitch {
 public:
  static std::shared_ptr<VELKRouterSafeSwitch> initWithDictionary(const nlohmann::json& dict);
  std::string description() const;
  // How many of the six protection switches are off (0 to 6).
  std::int32_t safeSwitchOffCount() const;

  std::int32_t stat_urlcheck = 0;
  std::int32_t stat_anti_stealer = 0;
  std::int32_t stat_safe_dns = 0;
  std::int32_t stat_anti_dns_cheat = 0;
  std::int32_t stat_brute_attack_switch = 0;
  std::int32_t stat_update_dev = 0;
  std::int32_t stat_privacy_protect_switch = 0;
  std::int32_t stat_heart_bleed_switch = 0;  // read from "stat_anti_heart_bleed"
  std::int32_t stat_arp_attack_switch = 0;
  std::int32_t diff_ssid = 0;
  std::int32_t visitor_auto_switch = 0;
};

// Section "internet_status".
class VELKRouterInternetStatus {
 public:
  static std::shared_ptr<VELKRouterInternetStatus> initWithDictionary(const nlohmann::json& dict);
  std::string description() const;

  std::string isp;
  std::string topSpeed;  // "max_speed"
  std::string avgSpeed;  // "avg_speed"
};

// The router's state profile; each part is null when its section was missing.
class VELKRouterStatus {
 public:
  // Protection items the user has not switched on: the safe switches that are
  // off, plus one when the permit switch is off or unknown.
  std::int32_t unopenedSafeItemCount() const;
  // The parts for logs, one line each (no passwords).
  std::string description() const;

  std::shared_ptr<VELKRouterHardwareInfo> hardwareInfo;
  std::shared_ptr<VELKRouterWANConfig> wanConfig;
  std::shared_ptr<VELKRouterWANStatus> wanStatus;
  std::shared_ptr<VELKRouterLANConfig> lanConfig;
  std::shared_ptr<VELKRouterLANStatus> lanStatus;
  std::shared_ptr<VELKRouterNgConfig> twoGConfig;
  std::shared_ptr<VELKRouterDynamicInfo> dynamicInfo;
  std::shared_ptr<VELKRouterStaticInfo> staticInfo;
  std::shared_ptr<VELKRouterNgConfig> fiveGConfig;
  std::shared_ptr<VELKRouterSafeSwitch> safeSwitch;
  std::shared_ptr<VELKRouterInternetStatus> internetStatus;
};

// The router's LAN and DHCP settings, as read and as written.
class VELKCGILanInfo {
 public:
  std::string lanIp;      // "lan_ip"
  std::string lanMask;    // "lan_mask"
  bool dhcpEnable = false;  // "dhcp_enable"
  std::string dhcpStart;  // "dhcp_start"
  std::string dhcpEnd;    // "dhcp_end"
};
