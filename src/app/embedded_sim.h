// The simulated router and cloud started inside the application, with the
// application's configuration and Wi-Fi facts pointed at them, for the demo
// run and for a person trying the application without a router.
#pragma once

#include <memory>
#include <string>

#include "sim/simulator.h"

namespace velk::app {

// Starts the simulator on free loopback ports; nullptr (with the reason) on failure.
// `logLimit` bounds its request log (a long-running application keeps few entries).
std::unique_ptr<velk::sim::Simulator> startEmbeddedSimulator(std::string* error, std::size_t logLimit = 20000);
// Points the configuration at the simulator and joins its Wi-Fi.
void useSimulator(const velk::sim::Simulator& sim);

}  // namespace velk::app
