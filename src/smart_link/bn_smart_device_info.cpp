/*
 * Turns one parsed scan reply into a device record. A single table ties reply keys to text fields;
 * it first fills those fields and then decides which remaining members go to customInfo.
 */
#include "smart_link/bn_smart_device_info.h"

#include <array>
#include <string_view>

#include "core/json_value.h"

namespace {

// Null, arrays and objects count as false, as does the number 0.
bool truth(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) {
    // A text's boolean value: its leading "Y", "y", "T", "t" or a non-zero digit.
    const std::string& s = v.get_ref<const std::string&>();
    // Blanks, one sign and leading zeros are skipped, and the next character decides. " +007"
    // stops at "7" and is true; "0" runs to the end and is false; "no" stops at "n" and is false.
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    return i < s.size() && (s[i] == 'Y' || s[i] == 'y' || s[i] == 'T' || s[i] == 't' || (s[i] >= '1' && s[i] <= '9'));
  }
  return false;
}

}  // namespace

BNSmartDeviceInfo BNSmartDeviceInfo::initWithDictionary(const nlohmann::json& reply) {
  BNSmartDeviceInfo info;
  // Anything but an object gives the default record, with no error reported.
  if (!reply.is_object()) return info;
  using velk::jsonv::member;
  using velk::jsonv::text;
  info.isdefault = truth(member(reply, "isdefault"));
  // A key added here is both read into its field and kept out of customInfo; the array size must
  // grow with it.
  const std::array<std::pair<const char*, std::string BNSmartDeviceInfo::*>, 11> keyed = {{
      {"vendor", &BNSmartDeviceInfo::vendor},
      {"model", &BNSmartDeviceInfo::model},
      {"brand", &BNSmartDeviceInfo::brand},
      {"fw_ver", &BNSmartDeviceInfo::firmwareVersion},
      {"ip", &BNSmartDeviceInfo::ip},
      {"mac", &BNSmartDeviceInfo::mac},
      {"type", &BNSmartDeviceInfo::type},
      {"dev_id", &BNSmartDeviceInfo::deviceId},
      {"url", &BNSmartDeviceInfo::url},
      {"nos_ver", &BNSmartDeviceInfo::nosVersion},
      {"hw_ver", &BNSmartDeviceInfo::hardwareVersion},
  }};
  for (const auto& [key, field] : keyed) info.*field = text(member(reply, key));
  for (auto it = reply.begin(); it != reply.end(); ++it) {
    const std::string_view key = it.key();
    bool known = key == "isdefault";
    for (const auto& [name, field] : keyed) known = known || key == name;
    // The value keeps its JSON type. From {"model":"A","ssid":"B"}, "model" fills its field and
    // only "ssid" lands here.
    if (!known) info.customInfo[it.key()] = it.value();
  }
  return info;
}
