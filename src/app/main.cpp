// velk: the router owner's management application.
#include <cstring>
#include <iostream>
#include <string>

#include "app/facts.h"
#include "platform/runloop.h"

namespace {

void printHelp() {
  std::cout << "velk - manage a home router locally or through the maker's cloud\n"
               "\n"
               "usage: velk [--help] [--facts]\n"
               "  --facts   start the application core and print its facts, then exit\n";
}

}  // namespace

int main(int argc, char** argv) {
  velk::RunLoop::main().bindToCurrentThread();
  bool facts = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      printHelp();
      return 0;
    } else if (arg == "--facts") {
      facts = true;
    } else {
      std::cerr << "velk: unknown option " << arg << " (see --help)\n";
      return 2;
    }
  }
  if (facts || argc == 1) {
    velk::app::printFacts(std::cout);
    return 0;
  }
  return 0;
}
