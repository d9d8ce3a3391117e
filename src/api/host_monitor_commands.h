// The router's host monitor ("app/host_monitor/webs"): the packet and byte
// counters and rates of the WAN interface (the one command with a cloud form),
// and, for the command console, the dump of all LAN hosts, the connection
// limit, host renaming and the wireless clients of one radio.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "api/command_table.h"
#include "api/record_fill.h"

// ---- records ----------------------------------------------------------------------

// The 40 counters: five groups (tcp, udp, icmp, other, all) of eight measures.
#define VELK_CONN_SPEED_GROUP(group, F)                                                                            \
  F(group##_in_pkt_speed) F(group##_in_byte_speed) F(group##_out_pkt_speed) F(group##_out_byte_speed) \
  F(group##_in_pkt) F(group##_in_byte) F(group##_out_pkt) F(group##_out_byte)
#define VELK_CONN_SPEED_FIELDS(F)                                                                            \
  VELK_CONN_SPEED_GROUP(tcp, F) VELK_CONN_SPEED_GROUP(udp, F) VELK_CONN_SPEED_GROUP(icmp, F) \
  VELK_CONN_SPEED_GROUP(other, F) VELK_CONN_SPEED_GROUP(all, F)

// Counters of the WAN interface, as texts; "*_speed" per second, the others totals.
struct VELKCGIHostMonitorConnectSpeedInfo {
#define VELK_CONN_SPEED_MEMBER(name) std::string name;
  VELK_CONN_SPEED_FIELDS(VELK_CONN_SPEED_MEMBER)
#undef VELK_CONN_SPEED_MEMBER
};
#define VELK_CONN_SPEED_ROW(name) VELK_FIELD(name, #name),
VELK_RECORD_FIELDS(VELKCGIHostMonitorConnectSpeedInfo, VELK_CONN_SPEED_FIELDS(VELK_CONN_SPEED_ROW));
#undef VELK_CONN_SPEED_ROW

// One LAN host of the host dump.
struct VELKCGIDeviceDumpInfo {
  std::string ip;
  std::string connCount;  // "conn_count"
  std::string upByte;     // "up_byte"
  std::string downByte;   // "down_byte"
  std::string lan;
  std::string hostName;  // "host_name"
  bool isNormal = false;  // "is_normal"
  std::string mac;
  nlohmann::json upTime;  // "up_time", as decoded
  std::string userGroupName;  // "user_group_name"
  std::string upSpeedQOS;     // "up_speed_qos"
  std::string downSpeedQOS;   // "down_speed_qos"
  bool inBlackList = false;
  bool inWhiteList = false;
  bool inSpeedLimit = false;
  std::string uploadLimitSpeed;
  std::string downloadLimitSpeed;
};
VELK_RECORD_FIELDS(VELKCGIDeviceDumpInfo, VELK_FIELD(ip, "ip"), VELK_FIELD(connCount, "conn_count"),
                   VELK_FIELD(upByte, "up_byte"), VELK_FIELD(downByte, "down_byte"), VELK_FIELD(lan, "lan"),
                   VELK_FIELD(hostName, "host_name"), VELK_FIELD(isNormal, "is_normal"), VELK_FIELD(mac, "mac"),
                   VELK_FIELD(userGroupName, "user_group_name"), VELK_FIELD(upSpeedQOS, "up_speed_qos"),
                   VELK_FIELD(downSpeedQOS, "down_speed_qos"));
VELK_RECORD_PARTS(VELKCGIDeviceDumpInfo, upTime, inBlackList, inWhiteList, inSpeedLimit, uploadLimitSpeed,
                  downloadLimitSpeed);

// One wireless client of one radio.
struct VELKCGIDeviceInfo {
  std::string mac;
  std::string mode;
  std::string send_pkts;
  std::string rec_pkts;
  std::string sendSpeed;    // "send_speed"
  std::string dimOut;       // "dimout"
  std::string connTime;     // "con_time"
  std::string hostName;     // "host_name"
  std::string deviceType;   // "device_type"
  std::string deviceLabel;  // "device_label"
};
VELK_RECORD_FIELDS(VELKCGIDeviceInfo, VELK_FIELD(mac, "mac"), VELK_FIELD(mode, "mode"),
                   VELK_FIELD(send_pkts, "send_pkts"), VELK_FIELD(rec_pkts, "rec_pkts"),
                   VELK_FIELD(sendSpeed, "send_speed"), VELK_FIELD(dimOut, "dimout"), VELK_FIELD(connTime, "con_time"),
                   VELK_FIELD(hostName, "host_name"), VELK_FIELD(deviceType, "device_type"),
                   VELK_FIELD(deviceLabel, "device_label"));

// ---- commands ---------------------------------------------------------------------

VELK_API_COMMAND(VELKCGIHostMonitorConnectSpeedCommand, VELKCGICommand,
                 .local = "app/host_monitor/webs/interface_conn_speed_show.cgi",
                 .presets = {{"noneed", "noneed"}, {"action", "get"}},
                 .parser = "VELKCGIHostMonitorConnectSpeedParser") {
 public:
  std::string uiname = "WAN1";

 protected:
  void addBody(nlohmann::json& body) const override { body["uiname"] = uiname; }
};

VELK_API_COMMAND(VELKCGIDeviceDumpCommand, VELKCGICommand, .local = "app/host_monitor/webs/filter_hosts_dump.cgi",
                 .presets = {{"noneed", "noneed"}, {"action", "get"}}, .parser = "VELKCGIDeviceDumpParser"){};

VELK_API_COMMAND(VELKCGIHostMonitorGetMaxNumCommand, VELKCGICommand, .local = "app/host_monitor/webs/get_max_num.cgi",
                 .presets = {{"action", "get"}}, .parser = "VELKCGIHostMonitorGetMaxNumParser") {
 public:
  std::string curentHtml;

 protected:
  void addBody(nlohmann::json& body) const override { body["current_html"] = curentHtml; }
};

VELK_API_COMMAND(VELKCGIHostMonitorModifyDeviceNameCommand, VELKCGICommand,
                 .local = "app/host_monitor/webs/igd_host_set_hostname.cgi", .presets = {{"deal", "add"}},
                 .parser = "VELKCGICommonSuccessParser") {
 public:
  std::string mac;
  std::string hostName;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["mac"] = mac;
    body["hostname"] = hostName;
  }
};

VELK_API_COMMAND(VELKCGIGetWirelessDeviceCommand, VELKCGICommand, .local = "router/wireless_host_dump.cgi",
                 .parser = "VELKCGIDeviceListParser") {
 public:
  std::string apId;
  std::string portId;

 protected:
  void addBody(nlohmann::json& body) const override {
    body["ap_id"] = apId;
    body["port_id"] = portId;
  }
};

// ---- parsers ----------------------------------------------------------------------

class VELKCGIHostMonitorConnectSpeedParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIHostMonitorConnectSpeedParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

// An array of hosts; elements that are not objects are skipped.
class VELKCGIDeviceDumpParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIDeviceDumpParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

// The connection limit information, whatever it holds; nil when the reply is no object.
VELK_API_PARSER(VELKCGIHostMonitorGetMaxNumParser, VELKCGIParser,
                payload.is_object() ? velk::api::valueOf(payload, "lan_netviewinfo") : VELKResult{});

// An array of wireless clients; elements that are not objects are skipped.
class VELKCGIDeviceListParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIDeviceListParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

namespace velk::api {

// One record per object element of an array (others are skipped); nil when
// the payload is not an array.
template <typename Make>
VELKResult fromEachObject(const nlohmann::json& payload, Make make) {
  if (!payload.is_array()) return {};
  using Ptr = decltype(make(payload));
  std::vector<Ptr> list;
  for (const auto& element : payload) {
    if (element.is_object()) list.push_back(make(element));
  }
  return list;
}

}  // namespace velk::api
