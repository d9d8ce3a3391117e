// The peak memory of velk with the device list open over a living world of
// 250 hosts for ten minutes of the world's clock (the monitor's refreshes
// every three seconds: 200 of them), beside the same velk with the home
// screen alone over the same world for the same time, in the same run.
//
// The figure is the application's own: velk runs with --no-sim against a
// velk-sim program of its own (its configuration pointed at the simulator's
// ports by environment), so the simulated router, cloud and services do not
// count. The benchmark drives both: it starts the simulator's world with 250
// hosts, feeds velk its script a step at a time and moves the world's clock
// along with velk's. The peak resident size (the kernel's VmHWM of the velk
// process alone) is read once velk has done its script, just before it quits.
//
// VELK_BENCH_MEMORY_MINUTES sets the length in minutes of the world's clock
// (default 10; each three-second step takes about 0.2 s of real time).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/child_process.h"
#include "bench/curl_body.h"

// A namespace of its own: the benchmarks are compiled in unity batches.
namespace velk::bench::devices_memory {
namespace {

constexpr double kStepSeconds = 3;  // one refresh of the monitor

int refreshes() {
  double minutes = 10;
  if (const char* v = std::getenv("VELK_BENCH_MEMORY_MINUTES")) {
    char* end = nullptr;
    const double parsed = std::strtod(v, &end);
    if (end != v && *end == '\0' && parsed > 0 && parsed <= 24 * 60) minutes = parsed;
  }
  return std::max(1, static_cast<int>(minutes * 60 / kStepSeconds));
}

std::string dataFolder(const char* name) {
  const char* home = std::getenv("VELK_HOME");
  std::string dir = std::string(home ? home : "/tmp") + "/devices-memory/" + name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// The simulated peers in a process of their own, ended with the run.
class SimProcess {
 public:
  explicit SimProcess(const std::string& dir) {
    const std::string out = dir + "/sim.txt";
    pid_ = spawnProgram(VELK_SIM_PROGRAM, {"--state-dir", dir + "/sim-state"}, environmentWithout("VELK_"), -1, out);
    if (pid_ < 0) return;
    // The simulator prints its addresses once it listens; the last line names its router.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < bound) {
      std::ifstream in(out);
      std::string line;
      std::map<std::string, std::string> facts;
      while (std::getline(in, line)) {
        const auto space = line.find(' ');
        if (space != std::string::npos) facts[line.substr(0, space)] = line.substr(space + 1);
      }
      if (facts.count("device")) {
        facts_ = std::move(facts);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~SimProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool ready() const { return !facts_.empty(); }
  // The first word of a line the simulator printed at start.
  std::string fact(const std::string& key) const {
    auto it = facts_.find(key);
    if (it == facts_.end()) return {};
    return it->second.substr(0, it->second.find(' '));
  }
  // The word after `key` on the router's device line.
  std::string deviceFact(const std::string& key) const {
    std::istringstream words(facts_.count("device") ? facts_.at("device") : std::string());
    std::string word;
    while (words >> word)
      if (word == key && words >> word) return word;
    return {};
  }

  // A control request to the simulator's world.
  bool world(const std::string& body) const {
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    const std::string url = fact("router") + "/__sim/world";
    std::string reply;
    curl_slist* headers = curl_slist_append(nullptr, "X-Velk: 1");
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    long status = 0;
    const bool ok = curl_easy_perform(curl) == CURLE_OK &&
                    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return ok;
  }

  // velk's configuration, by environment, pointed at this simulator.
  std::vector<std::string> velkEnvironment(const std::string& home) const {
    auto env = environmentWithout("VELK_");
    const std::string router = fact("router");
    const std::string cloud = fact("cloud");
    const std::string identification = fact("identification");
    const std::string accountHttp = facts_.count("account") ? facts_.at("account") : std::string();
    const auto twin = accountHttp.find("(http twin ");
    const std::string httpBase =
        twin == std::string::npos ? std::string() : accountHttp.substr(twin + 11, accountHttp.size() - twin - 12);
    const std::pair<const char*, std::string> values[] = {
        {"VELK_HOME", home},
        {"VELK_ROUTER_HOST", router.substr(router.find("://") + 3)},
        {"VELK_CLOUD_API_BASE", fact("cloud-api")},
        {"VELK_JSON_API_CLOUD_BASE", cloud},
        {"VELK_JSON_API_LOCAL_URL", fact("json-api-local")},
        {"VELK_JSON_API_PUBLIC_KEY_PEM", ""},
        {"VELK_JSON_API_PUBLIC_KEY_FILE", fact("json-api-public-key")},
        {"VELK_ROUTER_WEB_SITE", cloud},
        {"VELK_CA_CERTIFICATE_PATH", fact("ca")},
        {"VELK_ACCOUNT_HTTPS_BASE", fact("account")},
        {"VELK_ACCOUNT_HTTP_BASE", httpBase},
        {"VELK_ACCOUNT_PUBLIC_KEY_PEM", ""},
        {"VELK_ACCOUNT_PUBLIC_KEY_FILE", fact("account-public-key")},
        {"VELK_ACCOUNT_UPGRADE_KEY_PEM", ""},
        {"VELK_ACCOUNT_UPGRADE_KEY_FILE", fact("account-upgrade-key")},
        {"VELK_ACCOUNT_CA_CERTIFICATE_PATH", fact("ca")},
        {"VELK_IDENTIFICATION_BASE", identification},
        {"VELK_IDENTIFICATION_SERVER_KEYS", fact("identification-public-key")},
        {"VELK_REPORT_WEB_BASE", fact("report-web")},
        {"VELK_DNS_TEST_SITE", identification},
        {"VELK_SPEED_TEST_SITE", identification},
        {"VELK_PUSH_SERVICE_HOST", ""},
        {"VELK_WIFI_SSID", deviceFact("ssid")},
        {"VELK_WIFI_BSSID", deviceFact("bssid")},
    };
    for (const auto& [key, value] : values) env.push_back(std::string(key) + "=" + value);
    return env;
  }

 private:
  pid_t pid_ = -1;
  std::map<std::string, std::string> facts_;
};

// The first start's login and the firmware offer after it.
constexpr const char* kLogin =
    "wait 2\ntap-id joinRouter\ntap-id adminPassword\ntype simadmin1\ntap-id adminLogin\nwait 4\n"
    "wait-for 30 暂不升级\ntap-text 暂不升级\nwait 1\n";

bool send(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits until velk's output holds `marker` (an echo of the script's), or
// the process has ended, or `seconds` have passed.
bool waitForOutput(const std::string& path, const std::string& marker, pid_t pid, double seconds) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::ifstream out(path);
  std::string seen;
  while (std::chrono::steady_clock::now() < bound) {
    out.clear();
    std::string chunk((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    seen += chunk;
    if (seen.find(marker) != std::string::npos) return true;
    if (seen.size() > marker.size()) seen.erase(0, seen.size() - marker.size());
    // Ended (left to be reaped with its usage figures)?
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// velk --no-sim over its own simulator with 250 living hosts: logs in, opens
// the device list from the home screen's grid (or not), then the clock moves
// on a refresh at a time, velk's by its script and the world's by the
// simulator's control path. The peak resident size of velk in MB, or a
// negative number when it failed.
double peakMegabytes(const char* name, bool openList) {
  const std::string dir = dataFolder(name);
  SimProcess sim(dir);
  if (!sim.ready() || !sim.world(R"({"enabled": true, "devices": 250})")) return -1;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  const std::string outPath = dir + "/out.txt";
  const pid_t pid = spawnProgram(VELK_PROGRAM, {"--no-sim", "--script"}, sim.velkEnvironment(dir + "/home"), pipeFds[0], outPath);
  ::close(pipeFds[0]);
  if (pid < 0) {
    ::close(pipeFds[1]);
    return -1;
  }
  // Each part of the script is fed once velk has done the one before (its
  // echo is in the output), and the world's clock moves with velk's.
  std::string start = kLogin;
  if (openList) start += "tap-id home.grid.0\nwait 4\n";
  bool fed = send(pipeFds[1], start + "echo ~started\n") && waitForOutput(outPath, "~started", pid, 120);
  for (int i = 0, n = refreshes(); fed && i < n; ++i) {
    const std::string marker = "~step " + std::to_string(i) + "\n";
    fed = sim.world(R"({"advance": 3})") && send(pipeFds[1], "advance 3\nwait 0.15\necho " + marker) &&
          waitForOutput(outPath, marker, pid, 60);
  }
  // The peak is read while velk still runs, once it has done the whole
  // script: its own high-water mark (see statusMegabytes).
  double peak = -1;
  if (fed) {
    fed = send(pipeFds[1], std::string(openList ? "dump\n" : "") + "echo ~ended\n") &&
          waitForOutput(outPath, "~ended", pid, 60);
    if (fed) peak = statusMegabytes(std::to_string(pid), "VmHWM:");
    send(pipeFds[1], "quit\n");
  }
  ::close(pipeFds[1]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || !fed || peak < 0) return -1;
  if (openList) {
    // The list was open and showed the world's hosts to the end.
    std::ifstream out(outPath);
    std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    if (text.find("VELKDeviceListNewViewController appeared") == std::string::npos ||
        text.find("台手机/电脑上网中") == std::string::npos)
      return -1;
  }
  return peak;
}

void run(benchmark::State& state, const char* name, bool openList) {
  double peak = 0;
  for (auto _ : state) peak = peakMegabytes(name, openList);
  if (peak < 0) return state.SkipWithError("velk did not run the script to its end against velk-sim");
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
