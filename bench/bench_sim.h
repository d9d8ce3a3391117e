// The simulated peers that every benchmark of the run talks to.
#pragma once

#include "sim/simulator.h"

namespace velk::bench {

// Started on first use, with the process's configuration pointed at it and the
// modules configured. One for the whole run: the configuration is the
// process's, so a benchmark that started peers of its own and pointed it at
// them sent the requests of every other benchmark there too (a session or a
// login of one simulator shown to another) once runs were interleaved.
velk::sim::Simulator& simulator();

}  // namespace velk::bench
