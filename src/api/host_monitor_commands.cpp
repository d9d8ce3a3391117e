/*
 * Turns decoded router replies into records: the speed reply becomes a single record, while the
 * host dump and the wireless client list go element by element through a maker function.
 */
#include "api/host_monitor_commands.h"

using Json = nlohmann::json;

namespace {

std::shared_ptr<VELKCGIDeviceDumpInfo> dumpedHostOf(const Json& d) {
  auto host = velk::api::recordFrom<VELKCGIDeviceDumpInfo>(d);
  // The field table has no entry for up_time or the two limits, so they are set by hand after
  // recordFrom; both limits start as the text "0", not empty.
  host->upTime = velk::jsonv::member(d, "up_time");
  host->downloadLimitSpeed = "0";
  host->uploadLimitSpeed = "0";
  return host;
}

}  // namespace

VELKResult VELKCGIHostMonitorConnectSpeedParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromObject(payload, velk::api::makeRecord<VELKCGIHostMonitorConnectSpeedInfo>);
}

VELKResult VELKCGIDeviceDumpParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromEachObject(payload, dumpedHostOf);
}

VELKResult VELKCGIDeviceListParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromEachObject(payload, velk::api::makeRecord<VELKCGIDeviceInfo>);
}
