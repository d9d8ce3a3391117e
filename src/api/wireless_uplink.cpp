#include "api/wireless_uplink.h"

void VELKCGIWISPCommand::addBody(nlohmann::json& body) const {
  if (action == "get") {
    body["action"] = action;
    return;
  }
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
  if (!bssid.empty()) body["bssid"] = bssid;
  if (!isAuto.empty()) body["auto"] = isAuto;
  if (!appEnable.empty()) body["app_enable"] = appEnable;
}

// ---- parsers ----------------------------------------------------------------------

VELKResult VELKCGIWISPModeParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromObject(payload, [](const nlohmann::json& d) {
    using I = VELKCGIWISPModeInfo;
    return velk::api::recordFrom<I>(d, {{"enable", &I::enable},
                                        {"app_enable", &I::appEnable},
                                        {"status", &I::status},
                                        {"ssid", &I::ssid},
                                        {"auth", &I::auth},
                                        {"encrypt", &I::encrypt},
                                        {"key", &I::key},
                                        {"auto", &I::isAuto},
                                        {"ip", &I::ip},
                                        {"bssid", &I::bssid},
                                        {"mask", &I::mask},
                                        {"gw", &I::gateway},
                                        {"dns0", &I::dns0},
                                        {"dns1", &I::dns1},
                                        {"channel", &I::channel},
                                        {"bandwidth", &I::bandwidth},
                                        {"run_time", &I::runtime},
                                        {"internet", &I::internet}});
  });
}

VELKResult VELKCGIWISPScanParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromEachElement(
      payload,
      [](const nlohmann::json& d) {
        using I = VELKCGIWISPScanInfo;
        return velk::api::recordFrom<I>(d, {{"ssid", &I::ssid},
                                            {"bssid", &I::bssid},
                                            {"channel", &I::channel},
                                            {"bandwidth", &I::bandwidth},
                                            {"auth", &I::auth},
                                            {"encrypt", &I::encrypt},
                                            {"rssi", &I::rssi},
                                            {"save", &I::save},
                                            {"is_5g", &I::is5G}});
      },
      false);
}

VELKResult VELKCGIScanApsParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromEachElement(
      payload,
      [](const nlohmann::json& d) {
        using I = VELKCGIScanedAp;
        return velk::api::recordFrom<I>(d, {{"ssid", &I::ssid},
                                            {"bssid", &I::bssid},
                                            {"channel", &I::channel},
                                            {"bandwidth", &I::bandwidth},
                                            {"auth", &I::auth},
                                            {"encrypt", &I::encrypt},
                                            {"rssi", &I::rssi}});
      },
      false);
}
