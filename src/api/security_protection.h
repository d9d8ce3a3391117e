// The router's protection switches as the security centre reads and sets them
// (web-site interception, anti-attack, ARP defence, new-device admission, DNS
// tamper protection), the family-watch list (devices whose coming and going
// the router reports) and the children list (devices with a daily Internet
// window); and the entry of a security log.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/command_table.h"
#include "api/record_fill.h"

// ---- records ----------------------------------------------------------------------

// The web-site interception switch and its counters, as the router gives them.
struct VELKCGIOrbInterceptInfo {
  bool enable = false;
  std::string protect_days;
  std::string http_normal;
  std::string http_trojan;
  std::string http_chang_set;
  std::string http_trick;
  std::string http_malvare;
  std::string http_trojan_down;
  std::string today_http_normal;
  std::string today_http_trojan;
  std::string today_http_chang_set;
  std::string today_http_trick;
  std::string today_http_malvare;
  std::string today_http_trojan_down;
};
VELK_RECORD_FIELDS(VELKCGIOrbInterceptInfo, VELK_FIELD(enable, "enable"), VELK_FIELD(protect_days, "protect_days"),
                   VELK_FIELD(http_normal, "http_normal"), VELK_FIELD(http_trojan, "http_trojan"),
                   VELK_FIELD(http_chang_set, "http_chang_set"), VELK_FIELD(http_trick, "http_trick"),
                   VELK_FIELD(http_malvare, "http_malvare"), VELK_FIELD(http_trojan_down, "http_trojan_down"),
                   VELK_FIELD(today_http_normal, "today_http_normal"),
                   VELK_FIELD(today_http_trojan, "today_http_trojan"),
                   VELK_FIELD(today_http_chang_set, "today_http_chang_set"),
                   VELK_FIELD(today_http_trick, "today_http_trick"),
                   VELK_FIELD(today_http_malvare, "today_http_malvare"),
                   VELK_FIELD(today_http_trojan_down, "today_http_trojan_down"));

// Anti-attack switches: 1 on, 0 off.
struct VELKCGIDDOSInfo {
  std::int32_t lan2lan_status = 0;
  std::int32_t wanping_status = 0;
  std::int32_t attack_hard = 0;
  std::int32_t attack_driver = 0;
  std::int32_t attack_system = 0;
  std::int32_t attack_application = 0;
  std::string filter;
};
VELK_RECORD_FIELDS(VELKCGIDDOSInfo, VELK_FIELD(lan2lan_status, "lan2lan_status"),
                   VELK_FIELD(wanping_status, "wanping_status"), VELK_FIELD(attack_hard, "attack_hard"),
                   VELK_FIELD(attack_driver, "attack_driver"), VELK_FIELD(attack_system, "attack_system"),
                   VELK_FIELD(attack_application, "attack_application"), VELK_FIELD(filter, "filter"));

struct VELKCGIARPStatusInfo {
  std::string arp_mode;  // "1" on, "0" off
  std::string arp_rate;  // how often the router sends ARP packets
};
VELK_RECORD_FIELDS(VELKCGIARPStatusInfo, VELK_FIELD(arp_mode, "arp_mode"), VELK_FIELD(arp_rate, "arp_rate"));

struct VELKCGINetPermitInfo {
  std::int32_t enable_deny_router = 0;
  std::int32_t enable_deny_computer = 0;
};
VELK_RECORD_FIELDS(VELKCGINetPermitInfo, VELK_FIELD(enable_deny_router, "enable_deny_router"),
                   VELK_FIELD(enable_deny_computer, "enable_deny_computer"));

// One device of the family watch.
class VELKFamilyMemberInfo {
 public:
  // The localised "下线" (type 0) or "上线" (type 1); nothing for no type or another one.
  std::optional<std::string> getActionDesc() const;
  // The time of the last event as "HH:mm"; nothing when it is missing or 0.
  std::optional<std::string> getActionTimeDesc() const;
  std::string description() const;

  std::string ip;
  std::string mac;
  std::string name;
  std::string alias;
  std::string dev_label;
  std::string realDeviceName;    // set by the screen that shows the member
  std::string last_action_type;  // "0" went offline, "1" came online
  std::string last_time;         // seconds since 1970
};
VELK_RECORD_FIELDS(VELKFamilyMemberInfo, VELK_FIELD(mac, "mac"), VELK_FIELD(name, "name"), VELK_FIELD(alias, "alias"),
                   VELK_FIELD(dev_label, "dev_label"), VELK_FIELD(last_action_type, "last_action_type"),
                   VELK_FIELD(last_time, "last_time"));
VELK_RECORD_PARTS(VELKFamilyMemberInfo, ip, realDeviceName);

// One device of the children list, also the content of an add request.
// Times are four digits, hour then minute ("0905"); the period is day tokens
// joined by "," ("MON,TUS,WED,THU,FRI,SAT,SUN").
class VELKWebOrbChildrenInfo {
 public:
  // "HH:MM" of start_time / end_time.
  std::string getStartTime() const;
  std::string getEndTime() const;
  // The integer of a two-digit text, a leading "0" dropped ("09" is 9).
  static std::int32_t getInt(std::string_view text);
  // The window runs into the next day: its end lies before its start.
  bool isThoughtDay() const;

  std::string ip;
  std::string mac;
  std::string alias_name;  // "alias"
  std::string name;
  std::string start_time;
  std::string end_time;
  std::string period;
  std::int32_t sex = 0;
};
VELK_RECORD_FIELDS(VELKWebOrbChildrenInfo, VELK_FIELD(ip, "ip"), VELK_FIELD(mac, "mac"),
                   VELK_FIELD(alias_name, "alias"), VELK_FIELD(name, "name"), VELK_FIELD(start_time, "start_time"),
                   VELK_FIELD(end_time, "end_time"), VELK_FIELD(period, "period"), VELK_FIELD(sex, "sex"));

// One entry of a security log; values that are not a non-empty text stay empty.
class VELKSafetyLog {
 public:
  VELKSafetyLog() = default;
  explicit VELKSafetyLog(const nlohmann::json& dic);
  static std::shared_ptr<VELKSafetyLog> initWithDic(const nlohmann::json& dic) {
    return std::make_shared<VELKSafetyLog>(dic);
  }

  const std::string& desc() const { return desc_; }
  const std::string& url() const { return url_; }
  const std::string& time() const { return time_; }

  std::string dnsIp;  // "dns_ip"
  std::string srcIp;  // "src_ip"
  std::string host;
  std::string ip;

 private:
  std::string desc_;
  std::string url_;
  std::string time_;
};
VELK_RECORD_PARTS(VELKSafetyLog, desc(), url(), time(), dnsIp, srcIp, host, ip);

// ---- commands ---------------------------------------------------------------------

VELK_API_COMMAND(VELKCGIOrbInterceptCommand, VELKCGICommand, .local = "app/kz_Orb/webs/kzOrb_dump.cgi",
                 .presets = {{"noneed", "noneed"}}, .parser = "VELKCGIOrbInterceptParser"){};

VELK_API_COMMAND(VELKCGIOrbSetInterceptSwitchCommand, VELKCGICommand, .local = "app/kz_Orb/webs/kzOrb_set.cgi",
                 .parser = "VELKCGIParser") {
 public:
  bool enable = false;

 protected:
  void addBody(nlohmann::json& body) const override { body["enable"] = enable ? 1 : 0; }
};

// The anti-attack module directory ends in "/": the addresses carry "//" and are sent so.
VELK_API_COMMAND(VELKCGIDDOSStatusCommand, VELKCGICommand, .local = "app/anti_ddos/webs//attack_config_show.cgi",
                 .presets = {{"noneed", "noneed"}}, .parser = "VELKCGIDDOSStatusParser"){};

VELK_API_COMMAND(VELKCGISetDDOSStatusCommand, VELKCGICommand, .local = "app/anti_ddos/webs//attack_status_set.cgi",
                 .parser = "VELKCGIParser") {
 public:
  std::int32_t wanping_status = 0;

 protected:
  void addBody(nlohmann::json& body) const override { body["wanping_status"] = wanping_status; }
};

VELK_API_COMMAND(VELKCGIAPRGetStatusCommand, VELKCGICommand, .local = "app/arp_oversee/webs/arp_defence_show.cgi",
                 .presets = {{"noneed", "noneed"}}, .parser = "VELKCGIARPStatusParser"){};

VELK_API_COMMAND(VELKCGISetARPStatusCommand, VELKCGICommand, .local = "app/arp_oversee/webs/arp_defence.cgi",
                 .parser = "VELKCGIParser") {
 public:
  std::int32_t arp_mode = 0;
  std::int32_t arp_rate = 1;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["arp_mode"] = arp_mode;
    body["arp_rate"] = arp_rate;
  }
};

VELK_API_COMMAND(VELKCGINetPermitCommand, VELKCGICommand, .local = "app/safety_wireless/webs/safe_question_dump.cgi",
                 .parser = "VELKCGINetPermitInfoParser") {
 public:
  std::int32_t action = 0;
  std::int32_t dump_flag = 1;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["action"] = action;
    body["dump_flag"] = dump_flag;
  }
};

VELK_API_COMMAND(VELKCGISetNetPermitCommand, VELKCGICommand, .local = "app/safety_wireless/webs/safe_question.cgi",
                 .parser = "VELKCGIParser") {
 public:
  std::int32_t enable_deny_router = 0;
  std::int32_t enable_deny_computer = 0;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["enable_deny_router"] = enable_deny_router;
    body["enable_deny_computer"] = enable_deny_computer;
  }
};

VELK_API_COMMAND(VELKWebOrbDNSTramperStateCommand, VELKWebOrbCommand,
                 .local = "app/dns_tramper/webs/dns_get_switch.cgi", .parser = "VELKWebOrbDNSTramperStateParser"){};

VELK_API_COMMAND(VELKWebOrbSetDNSTramperStateCommand, VELKWebOrbCommand,
                 .local = "app/dns_tramper/webs/dns_set_switch.cgi", .parser = "VELKCGIParser") {
 public:
  std::int32_t on_off = 0;

 protected:
  void addBody(nlohmann::json& body) const override { body["switch"] = on_off; }
};

VELK_API_COMMAND(VELKWebOrbGetFamilyListCommond, VELKWebOrbCommand, .local = "app/push_msg/webs/getfamilylist.cgi",
                 .parser = "VELKCGIFamilyListPaser"){};

// Every MAC under its own key: mac0, mac1, ...
VELK_API_COMMAND(VELKWebOrbAddFamilyMemberCommand, VELKWebOrbCommand, .local = "app/push_msg/webs/setfamilylist.cgi",
                 .parser = "VELKCGICommonSuccessParser") {
 public:
  std::vector<std::string> macs;

 protected:
  void addBody(nlohmann::json& body) const override;
};

// One member per request: the last MAC of the list, under mac0. The family
// watch sends one request per member with the MACs collected so far.
VELK_API_COMMAND(VELKWebOrbDelFamilyMemberCommand, VELKWebOrbCommand, .local = "app/push_msg/webs/delfamilylist.cgi",
                 .parser = "VELKCGICommonSuccessParser") {
 public:
  std::vector<std::string> macs;

 protected:
  void addBody(nlohmann::json& body) const override {
    if (!macs.empty()) body["mac0"] = macs.back();
  }
};

VELK_API_COMMAND(VELKWebOrbGetChildrenListCommand, VELKWebOrbCommand, .local = "app/devices/webs/getchildlist.cgi",
                 .parser = "VELKWebOrbChildrenListParser"){};

// "mac", "sex", "start_time", "end_time" and "period" of `info`; its address
// and names are not sent.
VELK_API_COMMAND(VELKWebOrbAddChildrenCommand, VELKWebOrbCommand, .local = "app/devices/webs/setchildlist.cgi",
                 .parser = "VELKWebOrbParser") {
 public:
  std::shared_ptr<VELKWebOrbChildrenInfo> info;

 protected:
  void addBody(nlohmann::json& body) const override;
};

VELK_API_COMMAND(VELKWebOrbDeleteChildrenCommand, VELKWebOrbCommand, .local = "app/devices/webs/delchildlist.cgi",
                 .parser = "VELKWebOrbParser") {
 public:
  std::string mac;

 protected:
  void addBody(nlohmann::json& body) const override { body["mac"] = mac; }
};

// ---- parsers ----------------------------------------------------------------------

class VELKCGIOrbInterceptParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIOrbInterceptParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

VELK_API_PARSER(VELKCGIDDOSStatusParser, VELKCGIParser,
                velk::api::fromObject(payload, velk::api::makeRecord<VELKCGIDDOSInfo>));
VELK_API_PARSER(VELKCGIARPStatusParser, VELKCGIParser,
                velk::api::fromObject(payload, velk::api::makeRecord<VELKCGIARPStatusInfo>));
VELK_API_PARSER(VELKCGINetPermitInfoParser, VELKCGIParser,
                velk::api::fromObject(payload, velk::api::makeRecord<VELKCGINetPermitInfo>));

// The "switch" of the first element, as received (number or text); nil for
// an empty array or a value that is no array.
VELK_API_PARSER(VELKWebOrbDNSTramperStateParser, VELKWebOrbParser,
                payload.is_array() && !payload.empty() ? velk::api::valueOf(payload.front(), "switch")
                                                       : VELKResult{});

// The family list comes as a bare array (read with the router CGI envelope).
class VELKCGIFamilyListPaser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIFamilyListPaser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

class VELKWebOrbChildrenListParser : public VELKWebOrbParser {
 public:
  VELK_CLASS_NAME(VELKWebOrbChildrenListParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};
