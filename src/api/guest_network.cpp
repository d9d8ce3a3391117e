/*
 * Builds the request bodies for the guest network and the MAC filter and turns their replies into
 * records. Both settings commands write through one helper, so a key added there reaches both. The
 * parsers share one record maker and differ in the shape they expect: an object, a list, or a list
 * inside an object.
 */
#include "api/guest_network.h"

namespace {

using S = VELKCGIVisitorStatus;

// The eight keys of a guest settings write; without a record every integer
// goes out as 0 and both texts empty.
void guestBody(nlohmann::json& body, const std::string& action, const std::shared_ptr<S>& status) {
  // Stands in for a null status and must outlive the reference below, which may bind to it.
  const S none;
  const S& s = status ? *status : none;
  body["action"] = action;
  body["enable"] = s.enable;
  body["ssid"] = s.ssid;
  body["broadcast_ssid"] = s.broadcast_ssid;
  body["host_isolation"] = s.host_isolation;
  body["auth"] = s.auth;
  body["wpa_key"] = s.wpa_key;
  body["auto_close_enable"] = s.auto_close_enable;
}

}  // namespace

void VELKCGIVisitorModeStatusCommand::addBody(nlohmann::json& body) const {
  // A read carries the action alone, even when info is set.
  if (action == "get") {
    body["action"] = "get";
    return;
  }
  guestBody(body, action, info);
}

void VELKCGIVisitorModeSetCommand::addBody(nlohmann::json& body) const { guestBody(body, action, status); }

void VELKCGIMacOperationCommand::addBody(nlohmann::json& body) const {
  if (deal != "add" && deal != "del") return;
  body["deal"] = deal;
  body["mac"] = mac;
  body["ap_id"] = "0";
  body["type"] = type;
  // An "add" therefore sends six keys and a "del" four.
  if (deal == "add") {
    body["old_mac"] = "";
    body["old_ap_id"] = "";
  }
}

VELKResult VELKCGIVisitorStatusParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromObject(payload, velk::api::makeRecord<VELKCGIVisitorStatus>);
}

VELKResult VELKCGIVisitorDevicesParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromEachElement(payload, velk::api::makeRecord<VELKCGIVisitorDevice>, false);
}

VELKResult VELKCGIMacFilterParser::parseResult(const nlohmann::json& payload) {
  if (!payload.is_object()) return {};
  return velk::api::fromEachElement(velk::jsonv::member(payload, "mac_info"),
                                    velk::api::makeRecord<VELKCGIMacFilterInfo>, false);
}
