// The request road shown end to end against a router and cloud: recognise the
// router on the joined Wi-Fi, log in, read its device id and function list,
// encrypt a password with the router's random key and read it back, and send
// the same request through the cloud.
#pragma once

#include <ostream>
#include <string>

namespace velk::sim {
class Simulator;
}

namespace velk::app {

// Returns 0 when every step succeeded.
int runRoadDemo(velk::sim::Simulator& sim, std::ostream& out);

}  // namespace velk::app
