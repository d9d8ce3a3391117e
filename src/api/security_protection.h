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

struct VELKCGIARPStatusInfo {
  std::string arp_mode;  // "1" on, "0" off
  std::string arp_rate;  // how often the router sends ARP packets
};

struct VELKCGINetPermitInfo {
  std::int32_t enable_deny_router = 0;
  std::int32_t enable_deny_computer = 0;
};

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

// ---- commands ---------------------------------------------------------------------

VELK_API_COMMAND(VELKCGIOrbInterceptCommand, VELKCGICommand, .local = "app/kz_Orb/webs/kzOrb_dump.cgi",
                 .presets = {{"noneed", "noneed"}}){};

VELK_API_COMMAND(VELKCGIOrbSetInterceptSwitchCommand, VELKCGICommand, .local = "app/kz_Orb/webs/kzOrb_set.cgi") {
 public:
  bool enable = false;

 protected:
  void addBody(nlohmann::json& body) const override { body["enable"] = enable ? 1 : 0; }
};

// The anti-attack module directory ends in "/": the addresses carry "//" and are sent so.
VELK_API_COMMAND(VELKCGIDDOSStatusCommand, VELKCGICommand, .local = "app/anti_ddos/webs//attack_config_show.cgi",
                 .presets = {{"noneed", "noneed"}}){};

VELK_API_COMMAND(VELKCGISetDDOSStatusCommand, VELKCGICommand, .local = "app/anti_ddos/webs//attack_status_set.cgi") {
 public:
  std::int32_t wanping_status = 0;

 protected:
  void addBody(nlohmann::json& body) const override { body["wanping_status"] = wanping_status; }
};

VELK_API_COMMAND(VELKCGIAPRGetStatusCommand, VELKCGICommand, .local = "app/arp_oversee/webs/arp_defence_show.cgi",
                 .presets = {{"noneed", "noneed"}}){};

VELK_API_COMMAND(VELKCGISetARPStatusCommand, VELKCGICommand, .local = "app/arp_oversee/webs/arp_defence.cgi") {
 public:
  std::int32_t arp_mode = 0;
  std::int32_t arp_rate = 1;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["arp_mode"] = arp_mode;
    body["arp_rate"] = arp_rate;
  }
};

VELK_API_COMMAND(VELKCGINetPermitCommand, VELKCGICommand, .local = "app/safety_wireless/webs/safe_question_dump.cgi") {
 public:
  std::int32_t action = 0;
  std::int32_t dump_flag = 1;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["action"] = action;
    body["dump_flag"] = dump_flag;
  }
};

VELK_API_COMMAND(VELKCGISetNetPermitCommand, VELKCGICommand, .local = "app/safety_wireless/webs/safe_question.cgi") {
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
                 .local = "app/dns_tramper/webs/dns_get_switch.cgi"){};

VELK_API_COMMAND(VELKWebOrbSetDNSTramperStateCommand, VELKWebOrbCommand,
                 .local = "app/dns_tramper/webs/dns_set_switch.cgi") {
 public:
  std::int32_t on_off = 0;

 protected:
  void addBody(nlohmann::json& body) const override { body["switch"] = on_off; }
};

VELK_API_COMMAND(VELKWebOrbGetFamilyListCommond, VELKWebOrbCommand, .local = "app/push_msg/webs/getfamilylist.cgi"){};

// Every MAC under its own key: mac0, mac1, ...
VELK_API_COMMAND(VELKWebOrbAddFamilyMemberCommand, VELKWebOrbCommand, .local = "app/push_msg/webs/setfamilylist.cgi") {
 public:
  std::vector<std::string> macs;

 protected:
  void addBody(nlohmann::json& body) const override;
};

// One member per request: the last MAC of the list, under mac0. The family
// watch sends one request per member with the MACs collected so far.
VELK_API_COMMAND(VELKWebOrbDelFamilyMemberCommand, VELKWebOrbCommand, .local = "app/push_msg/webs/delfamilylist.cgi") {
 public:
  std::vector<std::string> macs;

 protected:
  void addBody(nlohmann::json& body) const override {
    if (!macs.empty()) body["mac0"] = macs.back();
  }
};

VELK_API_COMMAND(VELKWebOrbGetChildrenListCommand, VELKWebOrbCommand, .local = "app/devices/webs/getchildlist.cgi"){};

// "mac", "sex", "start_time", "end_time" and "period" of `info`; its address
// and names are not sent.
VELK_API_COMMAND(VELKWebOrbAddChildrenCommand, VELKWebOrbCommand, .local = "app/devices/webs/setchildlist.cgi") {
 public:
  std::shared_ptr<VELKWebOrbChildrenInfo> info;

 protected:
  void addBody(nlohmann::json& body) const override;
};

VELK_API_COMMAND(VELKWebOrbDeleteChildrenCommand, VELKWebOrbCommand, .local = "app/devices/webs/delchildlist.cgi") {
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

VELK_API_PARSER(VELKCGIDDOSStatusParser, VELKCGIParser, velk::api::fromObject(payload, [](const nlohmann::json& d) {
                  using I = VELKCGIDDOSInfo;
                  return velk::api::recordFrom<I>(d, {{"lan2lan_status", &I::lan2lan_status},
                                                      {"wanping_status", &I::wanping_status},
                                                      {"attack_hard", &I::attack_hard},
                                                      {"attack_driver", &I::attack_driver},
                                                      {"attack_system", &I::attack_system},
                                                      {"attack_application", &I::attack_application},
                                                      {"filter", &I::filter}});
                }));

VELK_API_PARSER(VELKCGIARPStatusParser, VELKCGIParser, velk::api::fromObject(payload, [](const nlohmann::json& d) {
                  using I = VELKCGIARPStatusInfo;
                  return velk::api::recordFrom<I>(d, {{"arp_mode", &I::arp_mode}, {"arp_rate", &I::arp_rate}});
                }));

VELK_API_PARSER(VELKCGINetPermitInfoParser, VELKCGIParser,
                velk::api::fromObject(payload, [](const nlohmann::json& d) {
                  using I = VELKCGINetPermitInfo;
                  return velk::api::recordFrom<I>(d, {{"enable_deny_router", &I::enable_deny_router},
                                                      {"enable_deny_computer", &I::enable_deny_computer}});
                }));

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
