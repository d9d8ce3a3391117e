// velk: the router owner's management application.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/runloop.h"

namespace {

void printHelp() {
  std::puts(
      "velk - manage a home router locally or through the maker's cloud\n"
      "\n"
      "usage: velk [--help] [--facts]\n"
      "  --facts   start the application core and print its facts, then exit\n");
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      printHelp();
      return 0;
    }
  }
  velk::RunLoop::main().bindToCurrentThread();
  std::puts("velk: core started");
  return 0;
}
