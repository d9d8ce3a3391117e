// A 200 MB file through the storage engine against the simulated router's USB
// disk, beside the plain tools in the same run: the upload queue (preflight,
// the export into the cache file, the streamed multipart POST) beside
// `curl -F` of the same file to the same endpoint, and the download queue
// (GET into the cache file, then into the album) beside a bare libcurl GET
// into a file. Targets: at least 0.9 of curl's throughput both ways, and the
// upload's peak memory under 60 MB.
//
// The queue's upload runs in a process of its own (this program started
// afresh with --storage-upload-child, logged in to the same simulated router),
// as curl's does: its memory figures are then its own, whatever the benchmarks
// before it held ("peak_rss_MB": that process's high-water mark during the
// upload, reset before it; "rss_rise_MB": its rise above the resident size
// before it). An upload's time runs from the queue's start to the task's
// success, as curl's runs to its end: the queue's pause before it starts its
// next task is not the upload's. The upload's throughput goal is read from the
// paired benchmark's "vs_bare" (the queue and curl in turns, bench/paired.h).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/storage_commands.h"
#include "bench/bench_sim.h"
#include "bench/child_process.h"
#include "bench/paired.h"
#include "bench/storage_upload_child.h"
#include "core/module_config.h"
#include "core/app_config.h"
#include "core/data_persister.h"
#include "platform/photo_library.h"
#include "platform/runloop.h"
#include "platform/wifi.h"
#include "session/account.h"
#include "session/current_router.h"
#include "session/login_manager.h"
#include "sim/storage_disk.h"
#include "storage/task_manager.h"
#include "storage/usb_disk_manager.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFileBytes = 200LL * 1000 * 1000;
constexpr const char* kName = "bench-200MB.mp4";

struct StorageBench {
  bool ready = false;
  fs::path library;
  fs::path diskFile;
  std::string ticket;
};

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

StorageBench& storageBench() {
  static StorageBench b = [] {
    StorageBench s;
    auto& sim = velk::bench::simulator();
    auto router = sim.routerState();
    if (!velk::bench::logInToRouter(sim.config().adminPassword, router.ssid, router.bssid)) return s;
    s.ticket = VELKCurrentRouterInfoProvider::shareInstance().currentRouter->routerBindInfo->ticket;
    s.library = fs::temp_directory_path() / ("velk-bench-library-" + std::to_string(::getpid()));
    fs::create_directories(s.library);
    velk::photos::Library::shared().setRoot(s.library);
    // Bytes that do not compress, written once.
    std::ofstream out(s.library / kName, std::ios::binary);
    std::uint64_t x = 88172645463325252ULL;
    std::string piece(1 << 20, '\0');
    for (std::int64_t left = kFileBytes; left > 0; left -= static_cast<std::int64_t>(piece.size())) {
      for (std::size_t i = 0; i + 8 <= piece.size(); i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(&piece[i], &x, 8);
      }
      out.write(piece.data(), static_cast<std::streamsize>(std::min<std::int64_t>(left, piece.size())));
    }
    out.close();
    sim.updateRouter([&](velk::sim::RouterState& r) {
      velk::sim::disk::root(r);
      r.groups["storage"]["disks"][0]["disk_free_size"] = 1 << 20;  // room for every repetition
      s.diskFile = velk::sim::disk::root(r) / "我的相册" / kName;
    });
    s.ready = true;
    return s;
  }();
  // The 200 MB files go with the run.
  struct Remover {
    fs::path library, diskFile;
    ~Remover() {
      std::error_code ec;
      if (!library.empty()) fs::remove_all(library, ec);
      if (!diskFile.empty()) fs::remove(diskFile, ec);
    }
  };
  static Remover remover{b.library, b.diskFile};
  return b;
}

std::shared_ptr<VELKTransferTaskInfo> queued(std::int64_t type, const std::string& url) {
  auto t = std::make_shared<VELKTransferTaskInfo>();
  t->filename = kName;
  t->transfer_type = type;
  t->upload_path = type == 0 ? "/我的相册" : "";
  t->size = kFileBytes;
  t->setUrl(url);
  return t;
}

// The queue's upload of the file, in this process: from the queue's start to
// the task's success or failure. Prints "<ok> <seconds> <peak MB> <rise MB>".
int uploadOnce(const std::string& name) {
  velk::RunLoop& loop = velk::RunLoop::main();
  auto& manager = VELKStorageTaskManager::shareManager();
  manager.requestUnFinishBackupList();
  auto task = queued(0, velk::photos::Library::urlForFileName(name));
  VELKUSBDiskManager::sharedUSBDiskManager().addTasks({task});
  bool failed = false;
  manager.uploadFinishBlock = [&](const VELKTransferTaskRef& t) { failed = failed || t->transfer_state() != 1; };
  const double before = velk::bench::statusMegabytes("self", "VmRSS:");
  resetPeak();
  const auto start = std::chrono::steady_clock::now();
  manager.addUploadTasks({task});
  loop.runUntil([&] { return failed || task->transfer_state() == 1; }, 120);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double peak = velk::bench::statusMegabytes("self", "VmHWM:");
  manager.uploadFinishBlock = nullptr;
  const bool ok = task->transfer_state() == 1;
  std::printf("%d %.6f %.3f %.3f\n", ok ? 1 : 0, seconds, peak, peak - before);
  return ok ? 0 : 1;
}

// One upload by the queue in a process of its own (this program, started
// again): its figures, or nothing when it failed.
struct UploadFigures {
  double seconds = 0;
  double peakMB = 0;
  double riseMB = 0;
};

std::optional<UploadFigures> queueUploadInChild(StorageBench& b) {
  auto& sim = velk::bench::simulator();
  const auto router = sim.routerState();
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return std::nullopt;
  const std::string program(self, static_cast<std::size_t>(length));
  const fs::path dir = b.library.parent_path() / ("velk-bench-upload-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove(b.diskFile, ec);  // else the router answers that it has the file
  fs::remove_all(dir, ec);     // a data folder of its own each time
  fs::create_directories(dir / "home", ec);
  auto env = velk::bench::environmentWithout("VELK_");
  env.push_back("VELK_HOME=" + (dir / "home").string());
  env.push_back("VELK_ROUTER_HOST=" + velk::config::routerHost());
  const std::string out = (dir / "out.txt").string();
  const pid_t pid = velk::bench::spawnProgram(
      program, {velk::bench::kStorageUploadChildFlag, sim.config().adminPassword, router.ssid, router.bssid,
                b.library.string(), kName},
      env, -1, out);
  int status = 0;
  const bool exited =
      pid >= 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  int ok = 0;
  UploadFigures figures;
  std::ifstream in(out);
  const bool read = exited && (in >> ok >> figures.seconds >> figures.peakMB >> figures.riseMB) && ok;
  in.close();
  fs::remove_all(dir, ec);
  if (!read) return std::nullopt;
  return figures;
}

// The curl program's form upload of the same file to the same endpoint.
std::string curlUploadCommand(const StorageBench& b) {
  return "curl -s -o /dev/null -H 'Cookie: " + b.ticket + "' -H 'token_id: " +
         VELKDataPersister::sharedInstance().getTokenId() + "' -F 'file=@" + (b.library / kName).string() +
         ";filename=/我的相册/" + kName + "' http://" + velk::config::routerHost() + "/upload_file.cgi";
}

// Whether curl's upload put the file on the disk.
bool curlUpload(const StorageBench& b, const std::string& command) {
  std::error_code ec;
  return std::system(command.c_str()) == 0 && fs::exists(b.diskFile, ec);
}

// The upload process, which this benchmark starts.
void BM_StorageQueueUpload200MB(benchmark::State& state) {
  auto& b = storageBench();
  if (!b.ready) return state.SkipWithError("no router login");
  double peak = 0, rise = 0;
  int failures = 0;
  for (auto _ : state) {
    const auto figures = queueUploadInChild(b);
    if (!figures) ++failures;
    state.SetIterationTime(figures ? figures->seconds : 0);
    peak = std::max(peak, figures ? figures->peakMB : 0);
    rise = std::max(rise, figures ? figures->riseMB : 0);
  }
  if (failures) state.SkipWithError("an upload failed");
  state.SetBytesProcessed(state.iterations() * kFileBytes);
  state.counters["peak_rss_MB"] = peak;
  state.counters["rss_rise_MB"] = rise;
}
BENCHMARK(BM_StorageQueueUpload200MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_CurlFormUpload200MB(benchmark::State& state) {
  auto& b = storageBench();
  if (!b.ready) return state.SkipWithError("no router login");
  const std::string command = curlUploadCommand(b);
  int failures = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove(b.diskFile, ec);
    state.ResumeTiming();
    if (!curlUpload(b, command)) ++failures;
  }
  if (failures) state.SkipWithError("curl's upload failed");
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_CurlFormUpload200MB)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The two in turns, one upload a side and turn: "vs_bare" is the queue's
// throughput over curl's (goal: at least 0.9).
void BM_StorageQueueUploadAgainstCurl(benchmark::State& state) {
  auto& b = storageBench();
  if (!b.ready) return state.SkipWithError("no router login");
  const std::string command = curlUploadCommand(b);
  velk::bench::Paired paired;
  int failures = 0;
  for (auto _ : state) {
    paired.turn(
        [&] {
          const auto figures = queueUploadInChild(b);
          if (!figures) ++failures;
          return figures ? figures->seconds : 0.0;
        },
        [&] {
          std::error_code ec;
          fs::remove(b.diskFile, ec);
          const auto start = std::chrono::steady_clock::now();
          if (!curlUpload(b, command)) ++failures;
          return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
  }
  if (failures) return state.SkipWithError("an upload failed");
  paired.report(state);
}
BENCHMARK(BM_StorageQueueUploadAgainstCurl)->UseRealTime()->Iterations(4)->Unit(benchmark::kMillisecond);

std::string downloadUrl() {
  VELKStorageFileInfo entry;
  entry.name = kName;
  entry.rootPath = "/我的相册";
  return entry.mediaUrl();
}

void ensureOnDisk(StorageBench& b) {
  std::error_code ec;
  if (!fs::exists(b.diskFile, ec)) fs::copy_file(b.library / kName, b.diskFile, ec);
}

void BM_StorageQueueDownload200MB(benchmark::State& state) {
  auto& b = storageBench();
  if (!b.ready) return state.SkipWithError("no router login");
  ensureOnDisk(b);
  velk::RunLoop& loop = velk::RunLoop::main();
  auto& manager = VELKStorageTaskManager::shareManager();
  int failures = 0;
  const std::string url = downloadUrl();
  for (auto _ : state) {
    state.PauseTiming();
    manager.requestUnFinishDownloadList();
    auto task = queued(1, url);
    VELKUSBDiskManager::sharedUSBDiskManager().addTasks({task});
    bool done = false;
    manager.downFinishBlock = [&](const VELKTransferTaskRef&) { done = true; };
    state.ResumeTiming();
    manager.addDownLoadTasks({task});
    loop.runUntil([&] { return done; }, 120);
    state.PauseTiming();
    if (task->transfer_state() != 1) ++failures;
    // The album's copy goes, the library keeps its own file.
    for (const auto& entry : fs::directory_iterator(b.library)) {
      if (entry.path().filename() != kName) fs::remove(entry.path());
    }
    state.ResumeTiming();
  }
  manager.downFinishBlock = nullptr;
  if (failures) state.SkipWithError("a download failed");
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_StorageQueueDownload200MB)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
}

// A bare libcurl GET of the same address, with the same header fields, into a file.
void BM_BareCurlGet200MB(benchmark::State& state) {
  auto& b = storageBench();
  if (!b.ready) return state.SkipWithError("no router login");
  ensureOnDisk(b);
  const std::string url = downloadUrl();
  const fs::path target = b.library.parent_path() / ("velk-bench-get-" + std::to_string(::getpid()));
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Cookie: " + b.ticket).c_str());
  headers = curl_slist_append(headers, ("token_id: " + VELKDataPersister::sharedInstance().getTokenId()).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
  int failures = 0;
  for (auto _ : state) {
    std::FILE* out = std::fopen(target.c_str(), "wb");
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
    if (!out || curl_easy_perform(curl) != CURLE_OK) ++failures;
    if (out) std::fclose(out);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  std::error_code ec;
  fs::remove(target, ec);
  if (failures) state.SkipWithError("the bare GET failed");
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_BareCurlGet200MB)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

namespace velk::bench {

int storageUploadChild(int argc, char** argv) {
  // argv: the flag, the admin password, the Wi-Fi network's ssid and bssid,
  // the photo library's folder and the file's name in it.
  if (argc != 7) return 2;
  VELKModueConfig::shareInstance().doConfig();
  if (!velk::bench::logInToRouter(argv[2], argv[3], argv[4])) {
    std::printf("0 0 0 0\n");
    return 1;
  }
  velk::photos::Library::shared().setRoot(argv[5]);
  return uploadOnce(argv[6]);
}

}  // namespace velk::bench
