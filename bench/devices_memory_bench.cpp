// The peak memory of velk with the device list open over a living world of
// 250 hosts for ten minutes of the world's clock (the monitor's refreshes
// every three seconds: 200 of them), beside the same velk with the home
// screen alone over the same world for the same time, in the same run. Each
// is a velk program started with a script; its peak resident size is read
// from the kernel when it ends.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

// A namespace of its own: the benchmarks are compiled in unity batches.
namespace velk::bench::devices_memory {
namespace {

constexpr int kRefreshes = 200;  // ten minutes at one refresh per three seconds

std::string dataFolder(const char* name) {
  const char* home = std::getenv("VELK_HOME");
  std::string dir = std::string(home ? home : "/tmp") + "/devices-memory/" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The script: a first start's login, the world of 250 hosts running, the
// device list opened from the home screen's grid (or not), then ten minutes
// of the world's clock in steps of one refresh.
std::string script(bool openList) {
  std::string s =
      "wait 2\ntap-id joinRouter\ntap-id adminPassword\ntype simadmin1\ntap-id adminLogin\nwait 4\n"
      "wait-for 30 暂不升级\ntap-text 暂不升级\nwait 1\n"  // the firmware offer after the login
      "world devices 250\nworld on\n";
  if (openList) s += "tap-id home.grid.0\nwait 4\n";
  for (int i = 0; i < kRefreshes; ++i) s += "advance 3\nwait 0.15\n";
  s += openList ? "dump\nquit\n" : "quit\n";
  return s;
}

// Runs velk with the script on its standard input in a data folder of its
// own; the peak resident size in MB, or a negative number when it failed.
double peakMegabytes(const char* name, bool openList) {
  const std::string dir = dataFolder(name);
  const std::string scriptPath = dir + "/script.txt";
  std::ofstream(scriptPath) << script(openList);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("VELK_HOME=", 0) != 0) env.emplace_back(*e);
  env.push_back("VELK_HOME=" + dir + "/home");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = VELK_PROGRAM, flag = "--script";
  char* argv[] = {program.data(), flag.data(), nullptr};
  const std::string outPath = dir + "/out.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, scriptPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, VELK_PROGRAM, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
  if (openList) {
    // The list was open and showed the world's hosts to the end.
    std::ifstream out(outPath);
    std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    if (text.find("VELKDeviceListNewViewController appeared") == std::string::npos ||
        text.find("台手机/电脑上网中") == std::string::npos)
      return -1;
  }
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KB
}

void run(benchmark::State& state, const char* name, bool openList) {
  double peak = 0;
  for (auto _ : state) peak = peakMegabytes(name, openList);
  if (peak < 0) return state.SkipWithError("velk did not run the script to its end");
  state.counters["peak_MB"] = peak;
}

void BM_DeviceListOpen250LiveHostsTenMinutesPeakMemory(benchmark::State& state) {
  run(state, "list", true);
}
BENCHMARK(BM_DeviceListOpen250LiveHostsTenMinutesPeakMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_HomeScreenOver250LiveHostsTenMinutesPeakMemory(benchmark::State& state) {
  run(state, "home", false);
}
BENCHMARK(BM_HomeScreenOver250LiveHostsTenMinutesPeakMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace velk::bench::devices_memory
