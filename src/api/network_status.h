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
#include "session/router_data_records.h"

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

// Link states: 0 up, other values breakdown codes; -1 when the router
// reported no such interface.
struct VELKCGIConnectStatusInfo {
  std::int64_t status = -1;  // "WAN1"
  std::string ip;
  std::int64_t status_wisp = -1;  // "WISP"
  std::string ip_wisp;
  std::string description() const;
};

struct VELKCGIWebPortInfo {
  std::string port;  // "port" when read, "webport" when written
};

struct VELKCGIWebRemoteInfo {
  std::int32_t remoteERadio = 0;  // "remotemE_radio"; only written
  std::string remotemPort;        // "remotemport"
  std::string remotemE;           // "remotemE": management from the WAN side on
};

namespace velk::api {
// The two hosts the router probes over HTTP: a search site and a portal site
// (deployment values "wan_probe_host_0" and "wan_probe_host_1").
std::pair<std::string, std::string> wanProbeHosts();
}  // namespace velk::api

// ---- commands ---------------------------------------------------------------------

VELK_API_COMMAND(VELKCGIQueryWanTypeCommand, VELKCGICommand, .local = "router/get_wan_type.cgi",
                 .route = velk::api::Route::Local, .presets = {{"uiname", "WAN1"}}){};
VELK_API_COMMAND(VELKDNSCheckCommand, VELKCGICommand, .local = "router/dns_check.cgi", .relay = true){};
VELK_API_COMMAND(VELKCGINetStatusCheckCommand, VELKCGICommand, .local = "router/detect_net.cgi"){};

VELK_API_COMMAND(VELKCGIWanHttpDetectSetCommand, VELKCGICommand, .local = "router/set_wan_http_detect.cgi",
                 .route = velk::api::Route::Local, .presets = {{"num", "2"}}) {
 protected:
  void addBody(nlohmann::json& body) const override;
};

VELK_API_COMMAND(VELKCGIDoWanHttpDetectCommand, VELKCGICommand, .local = "router/dump_wan_http_detect.cgi",
                 .route = velk::api::Route::Local){};
VELK_API_COMMAND(VELKCGIConnectStatusCommand, VELKCGICommand, .local = "router/interface_status_show.cgi",
                 .presets = {{"noneed", "noneed"}}){};
VELK_API_COMMAND(VELKCGISystemStatusCommand, VELKCGICommand, .local = "router/ajax_show_system_status.cgi",
                 .presets = {{"noneed", "noneed"}}){};
// The LAN read's dummy pair is spelt differently from the others.
VELK_API_COMMAND(VELKCGIGetLanCommand, VELKCGICommand, .local = "router/lan_show.cgi",
                 .presets = {{"nonneed", "nonneed"}}){};

// Needs `lanInfo` with its four texts; refused without them.
VELK_API_COMMAND(VELKCGISetLanCommand, VELKCGICommand, .local = "router/lan_set.cgi") {
 public:
  std::shared_ptr<VELKCGILanInfo> lanInfo;

  bool isComplete() const;
  nlohmann::json commandBodys() override { return velk::api::bodyIfComplete<VELKCGICommand>(*this, isComplete(), "the LAN record (lanInfo with its four addresses)"); }

 protected:
  void addBody(nlohmann::json& body) const override;
};

VELK_API_COMMAND(VELKCGIGetWebportCommand, VELKCGICommand, .local = "router/WebPortSet_show.cgi",
                 .presets = {{"noneed", "noneed"}}){};

// Needs `webPortInfo` with a port; refused without it.
VELK_API_COMMAND(VELKCGISetWebportCommand, VELKCGICommand, .local = "router/WebPortSet.cgi") {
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
                 .presets = {{"noneed", "noneed"}}){};

// Needs `remoteInfo` with its switch and port texts; refused without them.
VELK_API_COMMAND(VELKCGISetWebRemoteCommand, VELKCGICommand, .local = "router/WebRemotePortSet.cgi") {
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

VELK_API_PARSER(VELKCGIGetLanParser, VELKCGIParser, velk::api::fromObject(payload, [](const nlohmann::json& d) {
                  return velk::api::recordFrom<VELKCGILanInfo>(d, {{"lan_ip", &VELKCGILanInfo::lanIp},
                                                                   {"lan_mask", &VELKCGILanInfo::lanMask},
                                                                   {"dhcp_enable", &VELKCGILanInfo::dhcpEnable},
                                                                   {"dhcp_start", &VELKCGILanInfo::dhcpStart},
                                                                   {"dhcp_end", &VELKCGILanInfo::dhcpEnd}});
                }));
VELK_API_PARSER(VELKCGIGetWebPortParser, VELKCGIParser, velk::api::fromObject(payload, [](const nlohmann::json& d) {
                  return velk::api::recordFrom<VELKCGIWebPortInfo>(d, {{"port", &VELKCGIWebPortInfo::port}});
                }));
VELK_API_PARSER(VELKCGIGetWebRemoteParser, VELKCGIParser, velk::api::fromObject(payload, [](const nlohmann::json& d) {
                  return velk::api::recordFrom<VELKCGIWebRemoteInfo>(
                      d, {{"remotemport", &VELKCGIWebRemoteInfo::remotemPort},
                          {"remotemE", &VELKCGIWebRemoteInfo::remotemE}});
                }));
