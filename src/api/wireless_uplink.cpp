/*
 * Builds the request bodies of the two uplink mode commands, where the action text decides which
 * keys go out, and hands replies to the shared record helpers: one record from an object for the
 * mode, one per array element for the scans.
 */
#include "api/wireless_uplink.h"

void VELKCGIWISPCommand::addBody(nlohmann::json& body) const {
  if (action == "get") {
    body["action"] = action;
    return;
  }
  // An unknown action leaves the body untouched, without even an action key.
  if (action != "set") return;
  body["enable"] = enable ? 1 : 0;
  body["ssid"] = ssid;
  body["key"] = password;
  body["action"] = action;
  body["auth"] = auth;
  body["channel"] = channel;
  body["bandwidth"] = bandwidth;
  body["rssi"] = rssi;
  body["bssid"] = bssid;
  // The router takes the upstream key in this form whatever the network uses.
  body["encrypt"] = 3;
}

void VELKCGIWISPModeCommand::addBody(nlohmann::json& body) const {
  if (action == "get") {
    body["action"] = action;
    return;
  }
  if (action != "set") return;
  body["action"] = action;
  body["enable"] = enable;
  body["ssid"] = ssid;
  body["key"] = key;
  // Empty means the key is left out; a switch set to "0" is not empty and is still sent.
  if (!bssid.empty()) body["bssid"] = bssid;
  if (!isAuto.empty()) body["auto"] = isAuto;
  if (!appEnable.empty()) body["app_enable"] = appEnable;
}

// ---- parsers ----------------------------------------------------------------------

VELKResult VELKCGIWISPModeParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromObject(payload, velk::api::makeRecord<VELKCGIWISPModeInfo>);
}

VELKResult VELKCGIWISPScanParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromEachElement(payload, velk::api::makeRecord<VELKCGIWISPScanInfo>, false);
}

VELKResult VELKCGIScanApsParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromEachElement(payload, velk::api::makeRecord<VELKCGIScanedAp>, false);
}
