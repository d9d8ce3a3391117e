// The phone beside the simulated routers follows their Wi-Fi radios: a
// router whose radio is off is no longer in range, and a phone on its Wi-Fi
// loses that Wi-Fi; when the radio comes back, the phone joins it again (as a
// phone rejoins a known network), unless it has joined another meanwhile.
#pragma once

#include "sim/simulator.h"

namespace velk::app {

// Checks once a second from now on (the simulator must outlive the run loop's use of it).
void followSimulatedRadios(velk::sim::Simulator& sim);
// One check now.
void syncSimulatedRadios(velk::sim::Simulator& sim);

}  // namespace velk::app
