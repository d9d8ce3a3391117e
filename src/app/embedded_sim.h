// The simulated router and cloud started inside the application, with the
// application's configuration and Wi-Fi facts pointed at them, for the demo
// run and for a person trying the application without a router.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "sim/simulator.h"

namespace velk::app {

// How long an embedded router or extender is away after a restart or a
// factory restore: the minute the restart's wait tells of ("大约需要1分钟").
inline constexpr double kEmbeddedRestartSeconds = 60;
// How long a simulated device's Wi-Fi is away after a change of its names,
// keys or channels: less than the application's 10-second wait, so that the
// phone has joined again when the wait ends.
inline constexpr double kEmbeddedWifiRestartSeconds = 6;

// Starts the simulator on free loopback ports; nullptr (with the reason) on
// failure. With `world`, a second router and an extender run beside the first.
// `logLimit` bounds its request log (a long-running application keeps few entries).
std::unique_ptr<velk::sim::Simulator> startEmbeddedSimulator(std::string* error, bool world = false,
                                                             std::size_t logLimit = 20000);
// The file in the application's data folder where the embedded world keeps
// what outlasts a run: the accounts with the routers bound to them and each
// router's administrator password, set-up state and Wi-Fi.
std::filesystem::path simulatedWorldFile();
// Restores the embedded world from that file and keeps it there from now on,
// so that a restart of the application meets the world it left (a signed-in
// account still holds the routers it bound). False with the reason when the
// file could not be used (the world then starts afresh and replaces it).
bool keepSimulatedWorld(velk::sim::Simulator& sim, std::string* error);
// A change of a simulated device's Wi-Fi names, keys or channels restarts its
// radio for `seconds`, and the phone follows: meanwhile the device's network
// is out of range (the phone leaves it when it was joined); then it is in
// range under the device's name of then, and a phone that was on it joins it
// again, as a phone that knows its password does.
void followRadioRestarts(velk::sim::Simulator& sim, double seconds = kEmbeddedWifiRestartSeconds);
// Points the configuration at the simulator and joins its (first router's) Wi-Fi.
void useSimulator(const velk::sim::Simulator& sim);
// As useSimulator, and puts the simulator's devices in range as Wi-Fi
// networks whose gateways are their ports: joining a device's Wi-Fi makes it
// the router the application reaches locally. On any other network, and off
// Wi-Fi, no router answers.
void useSimulatedWorld(const velk::sim::Simulator& sim);
// Makes the sample photo library (pictures and a short video) in the photo
// library's folder when that folder does not exist yet; false (with the
// reason) when it could not be made.
bool makeSamplePhotoLibrary(std::string* error);

}  // namespace velk::app
