// The "world" command of the scripted mode: drives the embedded simulated
// router's life (its failure modes and its clock) from a script.
#pragma once

#include "platform/render/script_runner.h"
#include "sim/simulator.h"

namespace velk::app {

// Starts the simulated router's world: its speed, hosts, run time and WAN
// state follow the clock from now on.
void startLivingRouter(velk::sim::Simulator& sim);

//   world                      print the world (clock, fault, figures) as JSON
//   world normal|cable|wan-down|offline [seconds]
//                              choose a failure mode (for that many seconds)
//   world advance <seconds>    move the world's clock forward
//   world time HH:MM           set the router's clock time (its Wi-Fi and LED
//                              schedules follow it)
//   world on|off               start or stop the world
//   world neighbours [device] [none | channel:rssi[:name] ...]
//                              the networks a router hears (its scans and its
//                              channel rating follow them); alone, show them
//   world fail <path> [n]      the router answers the next n requests of the
//                              path (one when not given) with an internal error
void addWorldCommand(velk::ui::ScriptRunner& runner, velk::sim::Simulator& sim);

}  // namespace velk::app
