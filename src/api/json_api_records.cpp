/*
 * Fills the router's device, list, indicator, timer and radio records from decoded JSON. A device
 * list takes its totals from a nested object and its accelerated MAC from the top level, then
 * builds one device per object in "list". Each device converts its limits once, while it is
 * constructed.
 */
#include "api/json_api_records.h"

#include "api/record_fill.h"

using velk::api::fill;
using velk::api::Fields;

namespace {

constexpr std::int32_t kBytesPerKB = 1024;

// These keys are looked up inside "boardinf", not at the top level of the reply.
const Fields<VELKRouterJoiningDevicesList> kBoardFields = {
    {"allspddown", &VELKRouterJoiningDevicesList::allSpeedDown},
    {"allspdup", &VELKRouterJoiningDevicesList::allSpeedUp},
    {"allflowdown", &VELKRouterJoiningDevicesList::allFlowDown},
    {"allflowup", &VELKRouterJoiningDevicesList::allFlowUp},
};

}  // namespace

VELKRouterJoiningDevice::VELKRouterJoiningDevice(const nlohmann::json& dict) {
  fill(*this, dict);
  // The router sends the limits in bytes per second; the record keeps KB/s,
  // truncated toward zero.
  uploadSpeed /= kBytesPerKB;
  downloadSpeed /= kBytesPerKB;
  // Must follow both divisions, since it tests whole KB/s: 2048 and 1023 bytes per second become 2
  // and 0, which leaves the flag false.
  isLimitSpeed = uploadSpeed != 0 && downloadSpeed != 0;
}

std::string VELKRouterJoiningDevice::description() const {
  return "name = " + end_name + ", mac = " + end_mac + ", ipv4 = " + end_ipv4 + ", online = " +
         std::to_string(end_online) + ", up = " + std::to_string(uploadSpeed) + ", down = " +
         std::to_string(downloadSpeed);
}

VELKRouterJoiningGuestDevice::VELKRouterJoiningGuestDevice(const nlohmann::json& dict)
    : VELKRouterJoiningDevice(dict) {
  // The base constructor has already filled the shared fields and scaled the limits, so only the
  // guest's own key is read here; the limits must not be divided again.
  fill(*this, dict, {{"connect_duration", &VELKRouterJoiningGuestDevice::remainTime}});
}

VELKRouterJoiningDevicesList::VELKRouterJoiningDevicesList(const nlohmann::json& dict) {
  fill(*this, velk::jsonv::member(dict, "boardinf"), kBoardFields);
  fill(*this, dict, {{"accelerate_mac", &VELKRouterJoiningDevicesList::speedupMac}});
  const nlohmann::json& list = velk::jsonv::member(dict, "list");
  // Without an array the device list stays empty, but the totals and the MAC filled above are
  // kept.
  if (!list.is_array()) return;
  for (const auto& element : list) {
    // An element that is not an object is no device.
    if (element.is_object()) devicesList.push_back(VELKRouterJoiningDevice::initWithDictionary(element));
  }
}

VELKRouterSafeIndicator::VELKRouterSafeIndicator(const nlohmann::json& dict) {
  fill(*this, dict);
}

VELKWIFITime::VELKWIFITime(const nlohmann::json& dict) {
  fill(*this, dict);
}

VELKRouterRadioPower::VELKRouterRadioPower(const nlohmann::json& dict) {
  fill(*this, dict);
}
