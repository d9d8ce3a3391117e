#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// The benchmarks start the application (which handles a first run by wiping
// saved secrets) and write settings: they work in a data folder of their own,
// never in the user's.
int main(int argc, char** argv) {
  std::filesystem::path home;
  if (!std::getenv("VELK_HOME")) {
    home = std::filesystem::temp_directory_path() / ("velk-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("VELK_HOME", home.c_str(), 1);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!home.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
  return 0;
}
