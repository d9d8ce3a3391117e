#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/app_delegate.h"
#include "bench/storage_upload_child.h"
#include "bench/thumbnail_album_children.h"

// The benchmarks start the application (which handles a first run by wiping
// saved secrets) and write settings: they work in a data folder of their own,
// never in the user's.
int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], velk::bench::kStorageUploadChildFlag) == 0)
    return velk::bench::storageUploadChild(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], velk::bench::kAlbumThumbnailsChildFlag) == 0)
    return velk::bench::albumThumbnailsChild(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], velk::bench::kAlbumBareDecodeChildFlag) == 0)
    return velk::bench::albumBareDecodeChild(argc, argv);
  std::filesystem::path home;
  if (!std::getenv("VELK_HOME")) {
    home = std::filesystem::temp_directory_path() / ("velk-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("VELK_HOME", home.c_str(), 1);
  }
  // The in-process start-up benchmark launches the application, whose first
  // launch in a data folder wipes the saved logins: done here, before any
  // benchmark logs in, it cannot take another's login away midway.
  VELKAppDelegate::setFirstTimeInstalledToNO();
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
