#include "api/host_monitor_commands.h"

using Json = nlohmann::json;

namespace {

std::shared_ptr<VELKCGIHostMonitorConnectSpeedInfo> connectSpeedOf(const Json& d) {
  using I = VELKCGIHostMonitorConnectSpeedInfo;
#define VELK_CONN_SPEED_ROW(name) {#name, &I::name},
  return velk::api::recordFrom<I>(d, {VELK_CONN_SPEED_FIELDS(VELK_CONN_SPEED_ROW)});
#undef VELK_CONN_SPEED_ROW
}

std::shared_ptr<VELKCGIDeviceDumpInfo> dumpedHostOf(const Json& d) {
  using I = VELKCGIDeviceDumpInfo;
  auto host = velk::api::recordFrom<I>(d, {{"ip", &I::ip},
                                           {"conn_count", &I::connCount},
                                           {"up_byte", &I::upByte},
                                           {"down_byte", &I::downByte},
                                           {"lan", &I::lan},
                                           {"host_name", &I::hostName},
                                           {"is_normal", &I::isNormal},
                                           {"mac", &I::mac},
                                           {"user_group_name", &I::userGroupName},
                                           {"up_speed_qos", &I::upSpeedQOS},
                                           {"down_speed_qos", &I::downSpeedQOS}});
  host->upTime = velk::jsonv::member(d, "up_time");
  host->downloadLimitSpeed = std::string("0");
  host->uploadLimitSpeed = std::string("0");
  return host;
}

std::shared_ptr<VELKCGIDeviceInfo> wirelessClientOf(const Json& d) {
  using I = VELKCGIDeviceInfo;
  return velk::api::recordFrom<I>(d, {{"mac", &I::mac},
                                      {"mode", &I::mode},
                                      {"send_pkts", &I::send_pkts},
                                      {"rec_pkts", &I::rec_pkts},
                                      {"send_speed", &I::sendSpeed},
                                      {"dimout", &I::dimOut},
                                      {"con_time", &I::connTime},
                                      {"host_name", &I::hostName},
                                      {"device_type", &I::deviceType},
                                      {"device_label", &I::deviceLabel}});
}

}  // namespace

VELKResult VELKCGIHostMonitorConnectSpeedParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromObject(payload, connectSpeedOf);
}

VELKResult VELKCGIDeviceDumpParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromEachObject(payload, dumpedHostOf);
}

VELKResult VELKCGIDeviceListParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromEachObject(payload, wirelessClientOf);
}
