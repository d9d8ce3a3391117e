#include "app/world_command.h"

#include <cstdlib>
#include <sstream>

#include "sim/live_world.h"
#include "sim/storage_disk.h"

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
    if (!amount.empty() && what != "usb") {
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
      } else if (what == "usb") {
        // The USB disk: plugged in, unplugged or full.
        if (!velk::sim::disk::setUsbState(r, amount)) error = "usage: world usb in|out|full";
      } else if (what == "advance") {
        live::advance(r, seconds);
      } else if (what == "normal" || what == "cable" || what == "wan-down" || what == "offline") {
        const std::string fault = what == "normal" ? "none" : what == "wan-down" ? "wan_down" : what;
        live::setFault(r, fault, seconds, &error);
      } else if (!what.empty()) {
        error = "usage: world [normal|cable|wan-down|offline [seconds] | advance <seconds> | usb in|out|full | on | off]";
      }
      shown = live::describe(r);
      shown["usb"] = velk::sim::disk::usbState(r);
    });
    if (!error.empty()) return Result{false, "error: " + error, false};
    return Result{true, what.empty() ? shown.dump() : "ok", false};
  });
}

}  // namespace velk::app
