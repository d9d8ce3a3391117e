// velk: the router owner's management application.
#include <cstring>
#include <iostream>
#include <string>

#include "app/embedded_sim.h"
#include "app/facts.h"
#include "app/road_demo.h"
#include "core/module_config.h"
#include "platform/runloop.h"

namespace {

void printHelp() {
  std::cout << "velk - manage a home router locally or through the maker's cloud\n"
               "\n"
               "usage: velk [--help] [--facts] [--demo]\n"
               "  --facts   start the application core and print its facts, then exit\n"
               "  --demo    start the embedded simulated router and cloud and run the request\n"
               "            road against them: recognise, log in, device id, function list,\n"
               "            password encryption, and the same request through the cloud\n";
}

int runDemo() {
  std::string error;
  auto sim = velk::app::startEmbeddedSimulator(&error);
  if (!sim) {
    std::cerr << "velk: the simulated router did not start: " << error << "\n";
    return 1;
  }
  std::cout << "simulated router at " << sim->routerBase() << ", cloud at " << sim->cloudBase() << "\n";
  velk::app::useSimulator(*sim);
  velk::app::printFacts(std::cout);
  VELKModueConfig::shareInstance().doConfig();
  int rc = velk::app::runRoadDemo(*sim, std::cout);
  sim->stop();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  velk::RunLoop::main().bindToCurrentThread();
  enum class Mode { Facts, Demo } mode = Mode::Facts;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      printHelp();
      return 0;
    } else if (arg == "--facts") {
      mode = Mode::Facts;
    } else if (arg == "--demo") {
      mode = Mode::Demo;
    } else {
      std::cerr << "velk: unknown option " << arg << " (see --help)\n";
      return 2;
    }
  }
  switch (mode) {
    case Mode::Facts:
      velk::app::printFacts(std::cout);
      return 0;
    case Mode::Demo:
      return runDemo();
  }
  return 0;
}
