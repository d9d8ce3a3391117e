// Router commands of the broadband speed test. State in groups["speedtest"]:
// whether a test runs, how many result queries it has answered, after how
// many it finishes, the speeds it reports, and the last result. Each query of
// a running test moves it on: first no figure yet, then running with a current
// speed that climbs and then wavers about the line's, then finished with the
// average and the maximum. The line is the one `world line` set, else the
// living world's download speed, else the group's "band".
#include <algorithm>
#include <cmath>

#include "sim/diagnosis_world.h"
#include "sim/routes.h"

namespace velk::sim {

namespace speedtest_routes {
namespace {

const json& speedDefaults() {
  static const json d = {{"running", false}, {"polls", 0},      {"pollsToFinish", 12},
                         {"band", 3145728},  {"max", 12582912}, {"result", {{"status", 0}, {"band", 0}, {"max", 0}}}};
  return d;
}

json& speed(RouterCtx& c) { return groupState(c.router(), "speedtest", speedDefaults()); }

json start(RouterCtx& c) {
  json& g = speed(c);
  g["running"] = true;
  g["polls"] = 0;
  g["result"] = {{"status", 0}, {"band", 0}, {"max", 0}};
  return orbOk(json::array());
}

json stop(RouterCtx& c) {
  speed(c)["running"] = false;
  return orbOk(json::array());
}

json get(RouterCtx& c) {
  json& g = speed(c);
  if (g["running"].is_boolean() && g["running"].get<bool>()) {
    const long long polls = intOf(g["polls"]) + 1;
    const long long finish = std::max(2LL, intOf(g["pollsToFinish"]));
    // The line as it runs now: its set rate, else the living world's speed.
    const double set = static_cast<double>(intOf(g["band"]));
    const double band = diagnosis::lineSpeed(c.router(), set);
    const double max = band == set ? static_cast<double>(intOf(g["max"])) : band * 1.1;
    g["polls"] = polls;
    if (polls >= finish) {
      g["result"] = {{"status", 2}, {"band", band}, {"max", max}};
      g["running"] = false;
    } else if (polls > 1) {
      // The current speed climbs for the first polls, then wavers about the line's.
      const double ramp = std::min(1.0, static_cast<double>(polls) / 4.0);
      const double waver = 1.0 + 0.08 * std::sin(static_cast<double>(polls) * 1.7);
      g["result"] = {{"status", 1}, {"band", band * ramp * waver}, {"max", 0}};
    }
  }
  return orbOk(json::array({g["result"]}));
}

const RouterRoute kRouterRoutes[] = {
    {"/webOrb/speed_start.cgi", Auth::Session, Envelope::Orb, start},
    {"/webOrb/speed_stop.cgi", Auth::Session, Envelope::Orb, stop},
    {"/webOrb/speed_get.cgi", Auth::Session, Envelope::Orb, get},
};

const CloudRoute kCloudRoutes[] = {
    {"router/ustartspeed", CloudScope::Router, "/webOrb/speed_start.cgi", nullptr},
    {"router/ustopspeed", CloudScope::Router, "/webOrb/speed_stop.cgi", nullptr},
    {"router/ugetspeed", CloudScope::Router, "/webOrb/speed_get.cgi", nullptr},
};

}  // namespace
}  // namespace speedtest_routes

std::span<const RouterRoute> speedtestRouterRoutes() { return speedtest_routes::kRouterRoutes; }
std::span<const CloudRoute> speedtestCloudRoutes() { return speedtest_routes::kCloudRoutes; }

}  // namespace velk::sim
