// The devices of the simulated world beside the first router.
#include "sim/config.h"
#include "sim/state.h"

namespace velk::sim {

namespace {
// Router B keeps its Wi-Fi schedule in its wireless base record (the plug-in
// "ap_timer") where router A has the separate timer interface.
json wirelessBaseTimerPlugins() {
  json plugins = defaultPlugins();
  for (auto& p : plugins) {
    if (p.value("name", "") == "new_ap_timer") p["name"] = "ap_timer";
  }
  return plugins;
}
}  // namespace

std::vector<DeviceSpec> secondRouterAndExtender() {
  return {
      {"router-b", 0,
       {{"ssid", "Sim-WiFi-B"},
        {"bssid", "C8:EE:A6:20:30:41"},
        {"mac", "C8:EE:A6:20:30:40"},
        {"rid", "71860002"},
        {"admin_password", "simadmin2"},
        {"model", "G8"},
        {"version", "G8_ROUTER-V1.0.15.31800"},
        {"wpa_key", "simwifi456"},
        {"plugins", wirelessBaseTimerPlugins()}}},
      // The extender repeats the first router's network under a name of its
      // own and names that router as the one it is bound to.
      {"extender", 0,
       {{"ssid", "Sim-WiFi-EXT"},
        {"bssid", "C8:EE:A6:30:40:51"},
        {"mac", "C8:EE:A6:30:40:50"},
        {"rid", "71860003"},
        {"admin_password", "simext1"},
        {"model", "OrbT4"},
        {"version", "OrbT4_EXT-V1.0.3.20511"},
        {"extender", true},
        {"bind_bssid", "C8:EE:A6:10:20:31"}}},
  };
}

}  // namespace velk::sim
