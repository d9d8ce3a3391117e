// The router's smart-device provisioning plug-in ("gustbind_app"): its list
// of devices waiting for the Wi-Fi, and the start and stop of provisioning by
// the router itself. The plug-in answers only while the function list names
// it; the beacon feature decides whether the phone uses it. A start hands the
// router's Wi-Fi to the simulated smart device, which then joins (its host
// appears in the router's device list and it answers the scan).
//
// State in groups["smart_link"]: "provisioning" (a start not stopped yet),
// "user", "key", "timeout" (what the last start sent), "starts", "stops".
#include "sim/routes.h"

namespace velk::sim {

namespace smart_link_routes {
namespace {

const json& smartLinkDefaults() {
  static const json d = {{"provisioning", false}, {"user", ""}, {"key", ""}, {"timeout", ""}, {"starts", 0},
                         {"stops", 0}};
  return d;
}

bool pluginInstalled(const RouterState& r) {
  if (!r.plugins.is_array()) return false;
  for (const auto& p : r.plugins)
    if (textAt(p, "name") == "gustbind_app") return true;
  return false;
}

json notInstalled(RouterCtx& c) { return cgiErr(c.config().routerCodes.notSupported, "gustbind_app not installed"); }

json scanDevices(RouterCtx& c) {
  if (!pluginInstalled(c.router())) return notInstalled(c);
  json list = json::array();
  if (SmartDevice* device = c.peer.smartDevice; device && !device->state().joined) {
    list.push_back({{"mac", device->config().mac}, {"model", device->config().model}});
  }
  return list;
}

json startProvisioning(RouterCtx& c) {
  RouterState& r = c.router();
  if (!pluginInstalled(r)) return notInstalled(c);
  json& g = groupState(r, "smart_link", smartLinkDefaults());
  g["provisioning"] = true;
  g["user"] = c.param("user");
  g["key"] = c.param("key");
  g["timeout"] = c.param("timeout");
  g["starts"] = intOf(g["starts"]) + 1;
  if (SmartDevice* device = c.peer.smartDevice) {
    bool joined = false;
    device->update([&](SmartDeviceState& s) {
      joined = !s.joined;
      s.joined = true;
      s.joinedSsid = r.ssid;
    });
    if (joined) joinRouterHost(r, smartDeviceHost(device->config()));
  }
  return cgiOk({{"data", json::object()}});
}

json stopProvisioning(RouterCtx& c) {
  RouterState& r = c.router();
  if (!pluginInstalled(r)) return notInstalled(c);
  json& g = groupState(r, "smart_link", smartLinkDefaults());
  g["provisioning"] = false;
  g["stops"] = intOf(g["stops"]) + 1;
  return cgiOk({{"data", json::object()}});
}

const RouterRoute kRouterRoutes[] = {
    {"/app/gustbind_app/webs/gb_scan_dev.cgi", Auth::None, Envelope::Cgi, scanDevices},
    {"/app/gustbind_app/webs/gb_con_gustbind_dev.cgi", Auth::None, Envelope::Cgi, startProvisioning},
    {"/app/gustbind_app/webs/gb_stop_con_gustbind_dev.cgi", Auth::None, Envelope::Cgi, stopProvisioning},
};

}  // namespace
}  // namespace smart_link_routes

std::span<const RouterRoute> smartLinkRouterRoutes() { return smart_link_routes::kRouterRoutes; }

json smartDeviceHost(const SmartDeviceConfig& device) {
  return {{"ip", device.address},  {"name", device.ssid},  {"mac", device.mac},       {"up_speed", "0"},
          {"down_speed", "0"},     {"up_bytes", "0"},      {"down_bytes", "0"},       {"limit_up_speed", "0"},
          {"limit_down_speed", "0"}, {"second", "1"},      {"is_wifi", "1"},          {"alias", ""},
          {"is_guest", "0"},       {"device_model", device.model}, {"is_5g", "0"}, {"device_label", "extender"}};
}

}  // namespace velk::sim
