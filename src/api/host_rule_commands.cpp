#include "api/host_rule_commands.h"

using Json = nlohmann::json;

namespace {

std::shared_ptr<VELKCGIQOSLimitRuleInfo> ruleOf(const Json& d) {
  using R = VELKCGIQOSLimitRuleInfo;
  return velk::api::recordFrom<R>(d, {{"enable", &R::enable},
                                      {"name", &R::name},
                                      {"user_type", &R::user_type},
                                      {"lan_host_flag", &R::lan_host_flag},
                                      {"lan_host_ip", &R::lan_host_ip},
                                      {"lan_host_mask", &R::lan_host_mask},
                                      {"protocol", &R::prot},
                                      {"start_port", &R::start_port},
                                      {"end_port", &R::end_port},
                                      {"src_start_port", &R::src_start_port},
                                      {"src_end_port", &R::src_end_port},
                                      {"up_max_speed", &R::up_max_speed},
                                      {"down_max_speed", &R::down_max_speed},
                                      {"up_share_speed", &R::up_share_speed},
                                      {"down_share_speed", &R::down_share_speed},
                                      {"max_count", &R::max_count},
                                      {"id", &R::id},
                                      {"arrange_id", &R::arrange_id},
                                      {"prio", &R::prio},
                                      {"timer_enable", &R::timer_enable}});
}

std::shared_ptr<VELKCGIQOSUndefineDeviceInfo> defaultLimitOf(const Json& d) {
  using D = VELKCGIQOSUndefineDeviceInfo;
  return velk::api::recordFrom<D>(d, {{"down_max_speed", &D::down_max_speed},
                                      {"down_share_speed", &D::down_share_speed},
                                      {"max_count", &D::max_count},
                                      {"up_max_speed", &D::up_max_speed},
                                      {"up_share_speed", &D::up_share_speed}});
}

std::shared_ptr<VELKCGIARPBindDeviceInfo> bindingOf(const Json& d) {
  using B = VELKCGIARPBindDeviceInfo;
  return velk::api::recordFrom<B>(d, {{"ip", &B::ip},
                                      {"mac", &B::mac},
                                      {"host_name", &B::hostName},
                                      {"type", &B::type},
                                      {"bind_mode", &B::bind_mode},
                                      {"dev", &B::dev}});
}

}  // namespace

void VELKCGIQOSAddORModifyDeviceCommand::addBody(nlohmann::json& body) const {
  const std::pair<const char*, const std::string*> inputs[] = {
      {"deal", &deal},           {"old_id", &deviceId},         {"name", &deviceName},
      {"lan_host_ip", &bindIP}, {"up_max_speed", &uploadSpeed}, {"down_max_speed", &downloadSpeed}};
  for (const auto& [key, value] : inputs) {
    if (!value->empty()) body[key] = *value;
  }
}

VELKResult VELKCGIQOSLimitSpeedRuleParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromEachObject(payload, ruleOf);
}

VELKResult VELKCGIQOSUndefineDeviceParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromObject(payload, defaultLimitOf);
}

VELKResult VELKCGIARPBindDeviceListParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromEachObject(payload, bindingOf);
}
