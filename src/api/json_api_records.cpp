#include "api/json_api_records.h"

#include "api/record_fill.h"

using velk::api::fill;
using velk::api::Fields;

namespace {

constexpr std::int32_t kBytesPerKB = 1024;

const Fields<VELKRouterJoiningDevice> kDeviceFields = {
    {"endname", &VELKRouterJoiningDevice::end_name},
    {"endmac", &VELKRouterJoiningDevice::end_mac},
    {"endipv4", &VELKRouterJoiningDevice::end_ipv4},
    {"endipv6", &VELKRouterJoiningDevice::end_ipv6},
    {"endonline", &VELKRouterJoiningDevice::end_online},
    {"endspdup", &VELKRouterJoiningDevice::end_spdup},
    {"endspddown", &VELKRouterJoiningDevice::end_spddown},
    {"endsdatup", &VELKRouterJoiningDevice::end_sdatup},
    {"endtdatdown", &VELKRouterJoiningDevice::end_sdatdown},
    {"is_wifi", &VELKRouterJoiningDevice::is_wifi},
    {"signal_strength", &VELKRouterJoiningDevice::signal_strength},
    {"net_control", &VELKRouterJoiningDevice::net_control},
    {"device_model", &VELKRouterJoiningDevice::end_type},
    {"device_type", &VELKRouterJoiningDevice::end_type_id},
    {"connect_point", &VELKRouterJoiningDevice::connect_point},
    {"alias_name", &VELKRouterJoiningDevice::alias},
    {"limitupload", &VELKRouterJoiningDevice::uploadSpeed},
    {"limitdownload", &VELKRouterJoiningDevice::downloadSpeed},
};

const Fields<VELKRouterJoiningDevicesList> kBoardFields = {
    {"allspddown", &VELKRouterJoiningDevicesList::allSpeedDown},
    {"allspdup", &VELKRouterJoiningDevicesList::allSpeedUp},
    {"allflowdown", &VELKRouterJoiningDevicesList::allFlowDown},
    {"allflowup", &VELKRouterJoiningDevicesList::allFlowUp},
};

}  // namespace

VELKRouterJoiningDevice::VELKRouterJoiningDevice(const nlohmann::json& dict) {
  fill(*this, dict, kDeviceFields);
  // The router sends the limits in bytes per second; the record keeps KB/s,
  // truncated toward zero.
  uploadSpeed /= kBytesPerKB;
  downloadSpeed /= kBytesPerKB;
  isLimitSpeed = uploadSpeed != 0 && downloadSpeed != 0;
}

std::string VELKRouterJoiningDevice::description() const {
  return "name = " + end_name + ", mac = " + end_mac + ", ipv4 = " + end_ipv4 + ", online = " +
         std::to_string(end_online) + ", up = " + std::to_string(uploadSpeed) + ", down = " +
         std::to_string(downloadSpeed);
}

VELKRouterJoiningGuestDevice::VELKRouterJoiningGuestDevice(const nlohmann::json& dict)
    : VELKRouterJoiningDevice(dict) {
  fill(*this, dict, {{"connect_duration", &VELKRouterJoiningGuestDevice::remainTime}});
}

VELKRouterJoiningDevicesList::VELKRouterJoiningDevicesList(const nlohmann::json& dict) {
  fill(*this, velk::jsonv::member(dict, "boardinf"), kBoardFields);
  fill(*this, dict, {{"accelerate_mac", &VELKRouterJoiningDevicesList::speedupMac}});
  const nlohmann::json& list = velk::jsonv::member(dict, "list");
  if (!list.is_array()) return;
  for (const auto& element : list) {
    // An element that is not an object is no device.
    if (element.is_object()) devicesList.push_back(VELKRouterJoiningDevice::initWithDictionary(element));
  }
}

VELKRouterSafeIndicator::VELKRouterSafeIndicator(const nlohmann::json& dict) {
  fill(*this, dict,
       {{"error_passwd_num", &VELKRouterSafeIndicator::err_pwd_num},
        {"anti_freeloader_num", &VELKRouterSafeIndicator::anti_freeloader_num}});
}

VELKWIFITime::VELKWIFITime(const nlohmann::json& dict) {
  fill(*this, dict,
       {{"open", &VELKWIFITime::openTime},
        {"close", &VELKWIFITime::closeTime},
        {"close_sw", &VELKWIFITime::isCloseWork},
        {"open_sw", &VELKWIFITime::isOpenWork}});
}

VELKRouterRadioPower::VELKRouterRadioPower(const nlohmann::json& dict) {
  fill(*this, dict, {{"freq", &VELKRouterRadioPower::frequency}, {"power", &VELKRouterRadioPower::powerPercent}});
}
