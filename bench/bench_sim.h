// The simulated peers that every benchmark of the run talks to.
#pragma once

#include <string>

#include "sim/simulator.h"

namespace velk::bench {

// Started on first use, with the process's configuration pointed at it and the
// modules configured. One for the whole run: the configuration is the
// process's, so a benchmark that started peers of its own and pointed it at
// them sent the requests of every other benchmark there too (a session or a
// login of one simulator shown to another) once runs were interleaved.
velk::sim::Simulator& simulator();

// Logs in to the router (the configured one) over the Wi-Fi network of
// `ssid` and `bssid`, with the account "9001" current, as a person does
// before the storage screens; the run loop is this thread's. Whether the
// login went through.
bool logInToRouter(const std::string& password, const std::string& ssid, const std::string& bssid);

}  // namespace velk::bench
