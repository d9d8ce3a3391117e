// The broadband speed test that runs on the router: start a measurement of
// the WAN link, poll it, stop it. The router holds the running test; the
// result query is read with the family parser, whose result is the reply's
// "data" array ({"status": 0 no figure yet / 1 running / 2 finished, "band",
// "max"} in its first element).
#pragma once

#include "api/command_table.h"

VELK_API_COMMAND(VELKWebOrbSpeedStartCommand, VELKWebOrbCommand, .local = "webOrb/speed_start.cgi",
                 .parser = "VELKWebOrbParser"){};
VELK_API_COMMAND(VELKWebOrbSpeedStopCommand, VELKWebOrbCommand, .local = "webOrb/speed_stop.cgi",
                 .parser = "VELKWebOrbParser"){};
VELK_API_COMMAND(VELKWebOrbSpeedGetCommand, VELKWebOrbCommand, .local = "webOrb/speed_get.cgi",
                 .parser = "VELKWebOrbParser"){};
