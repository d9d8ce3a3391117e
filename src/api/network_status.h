// The router's uplink and state: WAN access type, Internet and DNS checks,
// the HTTP probe of two public sites, WAN and wireless-uplink link states, the
// system figures, the LAN and DHCP settings, and the web management port and
// remote management settings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "api/command_inputs.h"
#include "api/command_table.h"
#include "api/record_fill.h"
#include "api/router_data_records.h"

// ---- records ----------------------------------------------------------------------

struct VELKCGISystemStatus {
  nlohmann::json upTime;  // "up_time": {"day", "hour", "min"}
  nlohmann::json cpu;
  nlohmann::json memory;  // "mem"
  std::string policyVersion;  // "policy_version"
  std::string connects;
  std::string model;
  std::string version;
};
VELK_RECORD_FIELDS(VELKCGISystemStatus, VELK_FIELD(policyVersion, "policy_version"), VELK_FIELD(connects, "connects"),
                   VELK_FIELD(model, "model"), VELK_FIELD(version, "version"));
VELK_RECORD_PARTS(VELKCGISystemStatus, upTime, cpu, memory);

// Link states: 0 up, other values breakdown codes; -1 when the router
// reported no such interface.
struct VELKCGIConnectStatusInfo {
  std::int64_t status = -1;  // "WAN1"
  std::string ip;
  std::int64_t status_wisp = -1;  // "WISP"
  std::string ip_wisp;
  std::string description() const;
};
VELK_RECORD_PARTS(VELKCGIConnectStatusInfo, status, ip, status_wisp, ip_wisp);

struct VELKCGIWebPortInfo {
  std::string port;  // "port" when read, "webport" when written
};
VELK_RECORD_FIELDS(VELKCGIWebPortInfo, VELK_FIELD(port, "port"));

struct VELKCGIWebRemoteInfo {
  std::int32_t remoteERadio = 0;  // "remotemE_radio"; only written
  std::string remotemPort;        // "remotemport"
  std::string remotemE;           // "remotemE": management from the WAN side on
};
VELK_RECORD_FIELDS(VELKCGIWebRemoteInfo, VELK_FIELD(remotemPort, "remotemport"), VELK_FIELD(remotemE, "remotemE"));
VELK_RECORD_PARTS(VELKCGIWebRemoteInfo, remoteERadio);
VELK_RECORD_FIELDS(VELKCGILanInfo, VELK_FIELD(lanIp, "lan_ip"), VELK_FIELD(lanMask, "lan_mask"),
                   VELK_FIELD(dhcpEnable, "dhcp_enable"), VELK_FIELD(dhcpStart, "dhcp_start"),
                   VELK_FIELD(dhcpEnd, "dhcp_end"));

namespace velk::api {
// The two hosts the router probes over HTTP: a search site and a portal site
// (deployment values "wan_probe_host_0" and "wan_probe_host_1").
std::pair<std::string, std::string> wanProbeHosts();
}  // namespace velk::api

// ---- commands ---------------------------------------------------------------------

VELK_API_COMMAND(VELKCGIQueryWanTypeCommand, VELKCGICommand, .local = "router/get_wan_type.cgi",
                 .route = velk::api::Route::Local, .presets = {{"uiname", "WAN1"}}, .parser = "VELKCGIWanTypeParser"){};
VELK_API_COMMAND(VELKDNSCheckCommand, VELKCGICommand, .local = "router/dns_check.cgi", .relay = true,
                 .parser = "VELKCGIParser"){};
VELK_API_COMMAND(VELKCGINetStatusCheckCommand, VELKCGICommand, .local = "router/detect_net.cgi",
                 .parser = "VELKCGIParser"){};

VELK_API_COMMAND(VELKCGIWanHttpDetectSetCommand, VELKCGICommand, .local = "router/set_wan_http_detect.cgi",
                 .route = velk::api::Route::Local, .presets = {{"num", "2"}}, .parser = "VELKCGIParser") {
 protected:
  void addBody(nlohmann::json& body) const override;
};

VELK_API_COMMAND(VELKCGIDoWanHttpDetectCommand, VELKCGICommand, .local = "router/dump_wan_http_detect.cgi",
                 .route = velk::api::Route::Local, .parser = "VELKCGIWanHttpDetectResultParser"){};
VELK_API_COMMAND(VELKCGIConnectStatusCommand, VELKCGICommand, .local = "router/interface_status_show.cgi",
                 .presets = {{"noneed", "noneed"}}, .parser = "VELKCGIConnectStatusParser"){};
VELK_API_COMMAND(VELKCGISystemStatusCommand, VELKCGICommand, .local = "router/ajax_show_system_status.cgi",
                 .presets = {{"noneed", "noneed"}}, .parser = "VELKCGISystemStatusParser"){};
// The LAN read's dummy pair is spelt differently from the others.
VELK_API_COMMAND(VELKCGIGetLanCommand, VELKCGICommand, .local = "router/lan_show.cgi",
                 .presets = {{"nonneed", "nonneed"}}, .parser = "VELKCGIGetLanParser"){};

// Needs `lanInfo` with its four texts; refused without them.
VELK_API_COMMAND(VELKCGISetLanCommand, VELKCGICommand, .local = "router/lan_set.cgi",
                 .parser = "VELKCGICommonSuccessParser") {
 public:
  std::shared_ptr<VELKCGILanInfo> lanInfo;

  bool isComplete() const;
  nlohmann::json commandBodys() override { return velk::api::bodyIfComplete<VELKCGICommand>(*this, isComplete(), "the LAN record (lanInfo with its four addresses)"); }

 protected:
  void addBody(nlohmann::json& body) const override;
};

VELK_API_COMMAND(VELKCGIGetWebportCommand, VELKCGICommand, .local = "router/WebPortSet_show.cgi",
                 .presets = {{"noneed", "noneed"}}, .parser = "VELKCGIGetWebPortParser"){};

// Needs `webPortInfo` with a port; refused without it.
VELK_API_COMMAND(VELKCGISetWebportCommand, VELKCGICommand, .local = "router/WebPortSet.cgi",
                 .parser = "VELKCGICommonSuccessParser") {
 public:
  std::shared_ptr<VELKCGIWebPortInfo> webPortInfo;

  bool isComplete() const { return webPortInfo && !webPortInfo->port.empty(); }
  nlohmann::json commandBodys() override { return velk::api::bodyIfComplete<VELKCGICommand>(*this, isComplete(), "the web port (webPortInfo.port)"); }

 protected:
  void addBody(nlohmann::json& body) const override {
    if (webPortInfo) body["webport"] = webPortInfo->port;
  }
};

VELK_API_COMMAND(VELKCGIGetWebRemoteCommand, VELKCGICommand, .local = "router/WebRemotePortShow.cgi",
                 .presets = {{"noneed", "noneed"}}, .parser = "VELKCGIGetWebRemoteParser"){};

// Needs `remoteInfo` with its switch and port texts; refused without them.
VELK_API_COMMAND(VELKCGISetWebRemoteCommand, VELKCGICommand, .local = "router/WebRemotePortSet.cgi",
                 .parser = "VELKCGICommonSuccessParser") {
 public:
  std::shared_ptr<VELKCGIWebRemoteInfo> remoteInfo;

  bool isComplete() const { return remoteInfo && !remoteInfo->remotemE.empty() && !remoteInfo->remotemPort.empty(); }
  nlohmann::json commandBodys() override { return velk::api::bodyIfComplete<VELKCGICommand>(*this, isComplete(), "the remote management switch and port (remoteInfo)"); }

 protected:
  void addBody(nlohmann::json& body) const override;
};

// ---- parsers ----------------------------------------------------------------------

// The "wan_type" value as the router gives it (number or text).
VELK_API_PARSER(VELKCGIWanTypeParser, VELKCGIParser, velk::api::valueOf(payload, "wan_type"));

// "1" when a probe answered, else "0". Element i of "urls" carries its own
// result under "res_<i>".
class VELKCGIWanHttpDetectResultParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIWanHttpDetectResultParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

// A list whose first element holds a "WAN1" and/or a "WISP" object; an empty
// list, another shape or neither block gives nil.
class VELKCGIConnectStatusParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIConnectStatusParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

class VELKCGISystemStatusParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGISystemStatusParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

VELK_API_PARSER(VELKCGIGetLanParser, VELKCGIParser,
                velk::api::fromObject(payload, velk::api::makeRecord<VELKCGILanInfo>));
VELK_API_PARSER(VELKCGIGetWebPortParser, VELKCGIParser,
                velk::api::fromObject(payload, velk::api::makeRecord<VELKCGIWebPortInfo>));
VELK_API_PARSER(VELKCGIGetWebRemoteParser, VELKCGIParser,
                velk::api::fromObject(payload, velk::api::makeRecord<VELKCGIWebRemoteInfo>));
