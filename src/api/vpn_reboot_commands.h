// The router's VPN client (PPTP and L2TP, one client each), reboot, factory
// restore and the weekly reboot schedule.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "api/command_table.h"
#include "api/record_fill.h"
#include "api/router_identity.h"

// ---- records ----------------------------------------------------------------------

// A VPN client configuration; serves both protocols.
struct VELKCGISSHInfo {
  std::string sshId;  // "id"
  bool enable = false;
  std::string is_ipaddr;
  std::string server;
  std::string user;
  std::string pass;  // encrypted with the router's random key on the wire
  std::string port;
  std::string mode;
  std::string uiname;  // the WAN interface the client uses
  std::string enable_nat;
  std::string encrypt;
};
VELK_RECORD_FIELDS(VELKCGISSHInfo, VELK_FIELD(sshId, "id"), VELK_FIELD(enable, "enable"),
                   VELK_FIELD(is_ipaddr, "is_ipaddr"), VELK_FIELD(server, "server"), VELK_FIELD(user, "user"),
                   VELK_FIELD(pass, "pass"), VELK_FIELD(port, "port"), VELK_FIELD(mode, "mode"),
                   VELK_FIELD(uiname, "uiname"), VELK_FIELD(enable_nat, "enable_nat"), VELK_FIELD(encrypt, "encrypt"));

// The weekly reboot schedule: texts as the router gives them.
struct VELKCGIRebootTimerInfo {
  std::string enable;     // "1" on, "0" off
  std::string type;       // schedule kind
  std::string timer_day;  // "1" Monday ... "7" Sunday; empty: no schedule set
  std::string hour;
  std::string minute;
};
VELK_RECORD_FIELDS(VELKCGIRebootTimerInfo, VELK_FIELD(enable, "enable"), VELK_FIELD(type, "type"),
                   VELK_FIELD(timer_day, "timer_day"), VELK_FIELD(hour, "hour"), VELK_FIELD(minute, "minute"));

// ---- commands ---------------------------------------------------------------------

VELK_API_COMMAND(VELKCGIPPTPGetCommand, VELKCGICommand, .local = "app/pptp_client/webs/pptp_client_config_show.cgi",
                 .presets = {{"noneed", "noneed"}}, .parser = "VELKCGISSHInfoParser"){};
VELK_API_COMMAND(VELKCGIL2TPGetCommand, VELKCGICommand, .local = "app/l2tp_client/webs/l2tp_client_config_show.cgi",
                 .presets = {{"noneed", "noneed"}}, .parser = "VELKCGISSHInfoParser"){};

// The inputs of a VPN client write. `deal` is "add" for a new client, "mod"
// for a change; `password` is already encrypted with the router's random key.
struct VELKVPNClientInputs {
  std::string server;
  std::string username;
  std::string password;
  std::optional<std::string> enable;  // left out while unset
  std::string deal;

 protected:
  // The write body; PPTP adds its mode on a change.
  void vpnBody(nlohmann::json& body, bool pptp) const;
};

VELK_API_COMMAND(VELKCGIPPTPSetCommand, VELKCGICommand, .local = "app/pptp_client/webs/pptp_client_add.cgi",
                 .parser = "VELKCGICommonSuccessParser"),
    public VELKVPNClientInputs {
 protected:
  void addBody(nlohmann::json& body) const override { vpnBody(body, true); }
};

VELK_API_COMMAND(VELKCGIL2TPSetCommand, VELKCGICommand, .local = "app/l2tp_client/webs/l2tp_client_add.cgi",
                 .parser = "VELKCGICommonSuccessParser"),
    public VELKVPNClientInputs {
 protected:
  void addBody(nlohmann::json& body) const override { vpnBody(body, false); }
};

VELK_API_COMMAND(VELKCGIRebootCommand, VELKCGICommand, .local = "router/reboot.cgi", .presets = {{"noneed", "noneed"}},
                 .parser = "VELKCGIParser"){};
VELK_API_COMMAND(VELKCGIRestoreDefaultCommand, VELKCGICommand, .local = "router/RestoreDefault.cgi",
                 .presets = {{"noneed", "noneed"}}, .parser = "VELKCGIParser"){};
VELK_API_COMMAND(VELKCGIRebootTimeShowCommand, VELKCGICommand, .local = "router/reboot_timer_show.cgi",
                 .parser = "VELKCGIRebootTimeShowParser"){};

// Sends the non-empty fields of `rebootInfo`; nothing without it.
VELK_API_COMMAND(VELKCGIRebootTimeSetCommand, VELKCGICommand, .local = "router/reboot_timer_set.cgi",
                 .parser = "VELKCGIRebootTimeSetParser") {
 public:
  std::shared_ptr<VELKCGIRebootTimerInfo> rebootInfo;

 protected:
  void addBody(nlohmann::json& body) const override;
};

// ---- parsers ----------------------------------------------------------------------

// A list whose first element is an object; anything else (an empty list
// included) gives nil.
class VELKCGISSHInfoParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGISSHInfoParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

VELK_API_PARSER(VELKCGIRebootTimeShowParser, VELKCGIParser,
                velk::api::fromObject(payload, velk::api::makeRecord<VELKCGIRebootTimerInfo>));

// ["SUCCESS"] or an object without a true "err_no" is a success; an empty
// list holds no answer and gives nil.
class VELKCGIRebootTimeSetParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIRebootTimeSetParser)
  VELKResult parseResult(const nlohmann::json& payload) override {
    auto record = VELKCGICommonSuccessParser::commonSuccessOf(payload);
    if (!record) return {};
    return record;
  }
};
