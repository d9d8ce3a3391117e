#include "app/world_command.h"

#include <cstdlib>
#include <sstream>

#include "app/sim_radio_follow.h"
#include "sim/live_world.h"
#include "sim/wifi_schedule.h"

namespace velk::app {

void startLivingRouter(velk::sim::Simulator& sim) {
  sim.updateRouter([](velk::sim::RouterState& r) { velk::sim::live::setEnabled(r, true, velk::sim::live::realNow()); });
}

void addWorldCommand(velk::ui::ScriptRunner& runner, velk::sim::Simulator& sim) {
  using Result = velk::ui::ScriptRunner::Result;
  runner.addCommand("world", [&sim](const std::string& rest) {
    std::istringstream in(rest);
    std::string what, amount;
    in >> what >> amount;
    double seconds = 0;
    int timeOfDay = -1;
    if (what == "time") {
      timeOfDay = velk::sim::wifi_schedule::parseClockTime(amount);
      if (timeOfDay < 0) return Result{false, "error: usage: world time HH:MM", false};
    } else if (!amount.empty()) {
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
      } else if (what == "time") {
        velk::sim::wifi_schedule::setTimeOfDay(r, live::describe(r)["clock"].get<double>(), timeOfDay);
      } else if (what == "normal" || what == "cable" || what == "wan-down" || what == "offline") {
        const std::string fault = what == "normal" ? "none" : what == "wan-down" ? "wan_down" : what;
        live::setFault(r, fault, seconds, &error);
      } else if (!what.empty()) {
        error = "usage: world [normal|cable|wan-down|offline [seconds] | advance <seconds> | time HH:MM | on | off]";
      }
      shown = live::describe(r);
    });
    if (!error.empty()) return Result{false, "error: " + error, false};
    // The phone meets the radio as the world left it.
    syncSimulatedRadios(sim);
    return Result{true, what.empty() ? shown.dump() : "ok", false};
  });
}

}  // namespace velk::app
