#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/runloop.h"
#include "support/child_process.h"

int main(int argc, char** argv) {
  // Every test binary works in a data folder of its own, never in the user's.
  if (!std::getenv("VELK_HOME")) {
    std::string dir = (std::filesystem::temp_directory_path() / ("velk-test-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    ::setenv("VELK_HOME", dir.c_str(), 1);
  }
  velk::RunLoop::main().bindToCurrentThread();
  // Started again by a test of its own to run one piece of work.
  if (int status = velk::test::runChildWorkIfAsked(argc, argv); status >= 0) return status;
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  if (const char* home = std::getenv("VELK_HOME"); home && std::string(home).find("velk-test-") != std::string::npos) {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  return rc;
}
