/*
 * Builds the body of the add-or-modify rule request and turns the replies about rules, the default
 * limit and bindings into records.
 */
#include "api/host_rule_commands.h"

void VELKCGIQOSAddORModifyDeviceCommand::addBody(nlohmann::json& body) const {
  // Pairs each wire key with the address of its member, so the loop tests the current texts
  // without copying them.
  const std::pair<const char*, const std::string*> inputs[] = {
      {"deal", &deal},           {"old_id", &deviceId},         {"name", &deviceName},
      {"lan_host_ip", &bindIP}, {"up_max_speed", &uploadSpeed}, {"down_max_speed", &downloadSpeed}};
  for (const auto& [key, value] : inputs) {
    // An empty deviceId leaves "old_id" out of the body, while a speed of "0" is non-empty and is
    // sent.
    if (!value->empty()) body[key] = *value;
  }
}

VELKResult VELKCGIQOSLimitSpeedRuleParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromEachObject(payload, velk::api::makeRecord<VELKCGIQOSLimitRuleInfo>);
}

VELKResult VELKCGIQOSUndefineDeviceParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromObject(payload, velk::api::makeRecord<VELKCGIQOSUndefineDeviceInfo>);
}

VELKResult VELKCGIARPBindDeviceListParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromEachObject(payload, velk::api::makeRecord<VELKCGIARPBindDeviceInfo>);
}
