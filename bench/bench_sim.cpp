#include "bench/bench_sim.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/embedded_sim.h"
#include "core/module_config.h"

namespace velk::bench {

velk::sim::Simulator& simulator() {
  static std::unique_ptr<velk::sim::Simulator> sim = [] {
    std::string error;
    auto s = velk::app::startEmbeddedSimulator(&error);
    if (!s) {
      std::fprintf(stderr, "the simulated peers did not start: %s\n", error.c_str());
      std::abort();
    }
    velk::app::useSimulator(*s);
    VELKModueConfig::shareInstance().doConfig();
    return s;
  }();
  return *sim;
}

}  // namespace velk::bench
