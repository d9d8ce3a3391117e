// A 200 MB file through the storage engine against the simulated router's USB
// disk, beside the plain tools in the same run: the upload queue (preflight,
// the export into the cache file, the streamed multipart POST) beside
// `curl -F` of the same file to the same endpoint, and the download queue
// (GET into the cache file, then into the album) beside a bare libcurl GET
// into a file. Targets: at least 0.9 of curl's throughput both ways, and the
// upload's peak memory under 60 MB ("peak_rss_MB": the process's high-water
// mark during the upload, reset before it; "rss_rise_MB": its rise above the
// resident size before it).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "api/storage_commands.h"
#include "bench/bench_sim.h"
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

// Resident and peak resident size (MB) from /proc/self/status.
double statusMb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + std::string(field).size(), nullptr) / 1024.0;
  }
  return 0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

StorageBench& bench() {
  static StorageBench b = [] {
    StorageBench s;
    velk::RunLoop& loop = velk::RunLoop::main();
    loop.bindToCurrentThread();
    auto& sim = velk::bench::simulator();
    auto router = sim.routerState();
    velk::wifi::setNetworkOverride(velk::wifi::Network{router.ssid, router.bssid});
    bool ok = false, ended = false;
    VELKLoginManager::doLogin(
        sim.config().adminPassword, [&](const nlohmann::json&) { ok = ended = true; },
        [&](const VELKErrorRef&) { ended = true; });
    loop.runUntil([&] { return ended; }, 20);
    loop.runUntil([&] { return VELKRouterManager::manager().pendingDataRequests() == 0; }, 20);
    if (!ok) return s;
    auto account = std::make_shared<VELKAccount>();
    account->qid = "9001";
    VELKAccountManager::shareInstance().setCurrentAccount(account);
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

void BM_StorageQueueUpload200MB(benchmark::State& state) {
  auto& b = bench();
  if (!b.ready) return state.SkipWithError("no router login");
  velk::RunLoop& loop = velk::RunLoop::main();
  auto& manager = VELKStorageTaskManager::shareManager();
  double peak = 0, rise = 0;
  int failures = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove(b.diskFile, ec);  // else the router answers that it has the file
    manager.requestUnFinishBackupList();
    auto task = queued(0, velk::photos::Library::urlForFileName(kName));
    VELKUSBDiskManager::sharedUSBDiskManager().addTasks({task});
    bool done = false;
    manager.uploadFinishBlock = [&](const VELKTransferTaskRef&) { done = true; };
    const double before = statusMb("VmRSS:");
    resetPeak();
    state.ResumeTiming();
    manager.addUploadTasks({task});
    loop.runUntil([&] { return done; }, 120);
    state.PauseTiming();
    peak = std::max(peak, statusMb("VmHWM:"));
    rise = std::max(rise, statusMb("VmHWM:") - before);
    if (task->transfer_state() != 1) ++failures;
    state.ResumeTiming();
  }
  manager.uploadFinishBlock = nullptr;
  if (failures) state.SkipWithError("an upload failed");
  state.SetBytesProcessed(state.iterations() * kFileBytes);
  state.counters["peak_rss_MB"] = peak;
  state.counters["rss_rise_MB"] = rise;
}
BENCHMARK(BM_StorageQueueUpload200MB)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The curl program's form upload of the same file to the same endpoint.
void BM_CurlFormUpload200MB(benchmark::State& state) {
  auto& b = bench();
  if (!b.ready) return state.SkipWithError("no router login");
  const std::string command = "curl -s -o /dev/null -H 'Cookie: " + b.ticket + "' -H 'token_id: " +
                              VELKDataPersister::sharedInstance().getTokenId() + "' -F 'file=@" +
                              (b.library / kName).string() + ";filename=/我的相册/" + kName + "' http://" +
                              velk::config::routerHost() + "/upload_file.cgi";
  int failures = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove(b.diskFile, ec);
    state.ResumeTiming();
    if (std::system(command.c_str()) != 0) ++failures;
    state.PauseTiming();
    if (!fs::exists(b.diskFile, ec)) ++failures;
    state.ResumeTiming();
  }
  if (failures) state.SkipWithError("curl's upload failed");
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_CurlFormUpload200MB)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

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
  auto& b = bench();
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
  auto& b = bench();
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
