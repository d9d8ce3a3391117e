#include "app/world_command.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "sim/diagnosis_world.h"
#include "sim/live_world.h"
#include "sim/web_pages.h"
#include "sim/wifi_air.h"

namespace velk::app {

void startLivingRouter(velk::sim::Simulator& sim) {
  sim.updateRouter([](velk::sim::RouterState& r) { velk::sim::live::setEnabled(r, true, velk::sim::live::realNow()); });
}

namespace {

// "world neighbours [DEVICE] [none | CHANNEL:RSSI[:NAME] ...]": the networks a
// simulated router hears (the first router unless a device is named); without
// networks, the ones it hears now.
velk::ui::ScriptRunner::Result neighbours(velk::sim::Simulator& sim, std::istringstream& in) {
  using Result = velk::ui::ScriptRunner::Result;
  std::string device, word, networks;
  const auto names = sim.deviceNames();
  while (in >> word) {
    if (device.empty() && networks.empty() && std::find(names.begin(), names.end(), word) != names.end()) {
      device = word;
    } else {
      networks += word + " ";
    }
  }
  if (device.empty()) device = names.front();
  if (networks.empty()) {
    nlohmann::json heard;
    sim.updateDevice(device, [&](velk::sim::RouterState& r) { heard = velk::sim::siteSurvey(r); });
    return Result{true, heard.dump(), false};
  }
  std::vector<velk::sim::Neighbour> list;
  std::string error;
  if (!velk::sim::parseNeighbours(networks, &list, &error)) return Result{false, "error: " + error, false};
  sim.updateDevice(device, [&](velk::sim::RouterState& r) { velk::sim::setNeighbours(r, list); });
  return Result{true, "ok", false};
}

}  // namespace

void addWorldCommand(velk::ui::ScriptRunner& runner, velk::sim::Simulator& sim) {
  using Result = velk::ui::ScriptRunner::Result;
  runner.addCommand("world", [&sim](const std::string& rest) {
    std::istringstream in(rest);
    std::string what, amount;
    in >> what;
    if (what == "neighbours") return neighbours(sim, in);
    in >> amount;
    double seconds = 0;
    if (!amount.empty()) {
      char* end = nullptr;
      seconds = std::strtod(amount.c_str(), &end);
      // A number of seconds the world's clock can take (up to 1e9, about 31 years).
      if (end == amount.c_str() || *end != '\0' || !(seconds >= 0 && seconds <= velk::sim::kMaxControlSeconds))
        return Result{false, "error: bad seconds " + amount, false};
    }
    std::string error;
    nlohmann::json shown;
    sim.updateRouter([&](velk::sim::RouterState& r) {
      namespace live = velk::sim::live;
      if (what == "on" || what == "off") {
        live::setEnabled(r, what == "on", live::realNow());
      } else if (what == "advance") {
        live::advance(r, seconds);
      } else if (what == "line") {
        // The home line's rate in Mbit/s (0: no limit of its own).
        velk::sim::web::setLineMbit(seconds);
      } else if (what == "dns-wrong") {
        velk::sim::diagnosis::breakDns(r);
      } else if (what == "power") {
        velk::sim::diagnosis::setRadioPower(r, static_cast<int>(seconds));
      } else if (what == "normal" || what == "cable" || what == "wan-down" || what == "offline") {
        const std::string fault = what == "normal" ? "none" : what == "wan-down" ? "wan_down" : what;
        live::setFault(r, fault, seconds, &error);
      } else if (!what.empty()) {
        error =
            "usage: world [normal|cable|wan-down|offline [seconds] | advance <seconds> | on | off |"
            " line <mbit> | dns-wrong | power <1-100> |"
            " neighbours [device] [none | channel:rssi[:name] ...]]";
      }
      shown = live::describe(r);
    });
    if (!error.empty()) return Result{false, "error: " + error, false};
    return Result{true, what.empty() ? shown.dump() : "ok", false};
  });
}

}  // namespace velk::app
