// An album of the router's USB disk as the album detail screen loads it,
// against the simulated router, beside a bare decode of the same files.
//
// BM_AlbumOf24CameraPhotos: 24 camera photos (4000 x 3000 JPEGs of about
// 8 MB) on the disk; every entry's thumbnail asked for at once, as the grid's
// cells ask, until all 24 are in. Beside it, in turns (bench/paired.h), the
// bare work: each file decoded whole with libavcodec and scaled to 120 wide
// with libswscale, one after another, as the main thread once did in each
// download's completion. Figures: "ours_s" and "bare_s", the time to all
// thumbnails (and "vs_bare"); "longest_hold_ms", the longest the main thread
// was kept from its run loop while the thumbnails came (a timer due every
// millisecond, and how late it ran; goal under 50 ms), and
// "bare_longest_hold_ms", the bare side's longest decode, which held the
// main thread as long.
//
// BM_AlbumWithLargePicturesMemory: the same photos with a 108-megapixel
// JPEG (12,000 x 9,000, 28 MB, as a phone's camera writes it), a 16,000 x 16,000 PNG
// of 16 bits a channel and a movie of 16,000 x 16,000 frames, loaded in a
// process of its own (this program started again, logged in to the same
// simulated router): "peak_MB", that process's peak resident memory from
// its login on (goal under 300 MB), and "rise_MB" above what it held before;
// beside "bare_peak_MB", the peak of a process that decodes the same files
// whole, one after another.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "api/storage_commands.h"
#include "bench/bare_decode.h"
#include "bench/bench_sim.h"
#include "bench/child_process.h"
#include "bench/paired.h"
#include "bench/thumbnail_album_children.h"
#include "core/app_config.h"
#include "core/data_persister.h"
#include "core/module_config.h"
#include "platform/runloop.h"
#include "platform/wifi.h"
#include "session/account.h"
#include "session/current_router.h"
#include "session/login_manager.h"
#include "sim/sample_pictures.h"
#include "sim/storage_disk.h"
#include "sim/storage_sample_media.h"

namespace {
namespace album {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPhotos = 24;
constexpr const char* kAlbum = "/我的相册";

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Logs in to the router (the configured one) over the Wi-Fi network of
// `ssid` and `bssid`, with an account current, and gives the pictures'
// requests the session's ticket and token, as the album screens do.
bool logIn(const std::string& password, const std::string& ssid, const std::string& bssid) {
  if (!velk::bench::logInToRouter(password, ssid, bssid)) return false;
  velk::api::setImageRequestHeaders(
      {{"token_id", VELKDataPersister::sharedInstance().getTokenId()},
       {"Cookie", VELKCurrentRouterInfoProvider::shareInstance().currentRouter->routerBindInfo->ticket}});
  return true;
}

struct Album {
  bool ready = false;
  fs::path disk;                    // the album's folder on the router's disk
  std::vector<std::string> photos;  // the camera photos' names
  std::vector<std::string> large;   // the large pictures' names
};

void writeBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

Album& theAlbum() {
  static Album a = [] {
    Album s;
    auto& sim = velk::bench::simulator();
    auto router = sim.routerState();
    if (!logIn(sim.config().adminPassword, router.ssid, router.bssid)) return s;
    sim.updateRouter([&](velk::sim::RouterState& r) { s.disk = velk::sim::disk::root(r) / "我的相册"; });
    std::error_code ec;
    fs::create_directories(s.disk, ec);
    // Four photos of their own, each under six names: every file is decoded afresh.
    std::vector<std::string> shots;
    for (int seed = 0; seed < 4; ++seed) {
      auto shot = velk::sim::samples::drawPhoto(4000, 3000, seed);
      if (!shot) return s;
      shots.push_back(std::move(*shot));
    }
    for (int i = 0; i < kPhotos; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
      writeBytes(s.disk / name, shots[static_cast<std::size_t>(i) % shots.size()]);
      s.photos.push_back(name);
    }
    // Less grain than the 12-megapixel photos: about as many bytes (28 MB) as a phone writes for 108 megapixels.
    auto huge = velk::sim::samples::drawPhoto(12000, 9000, 5, 18);
    if (!huge) return s;
    writeBytes(s.disk / "IMG_108MP.jpg", *huge);
    writeBytes(s.disk / "PANO_16k_16bit.png", velk::sim::samples::flatPng(16000, 16000, 16, 2));
    std::string error;
    if (!velk::sim::samples::jpegMovie(s.disk / "VID_16k.mov", velk::sim::samples::flatJpeg(16000, 16000), 16000,
                                       16000, 3, &error))
      return s;
    s.large = {"IMG_108MP.jpg", "PANO_16k_16bit.png", "VID_16k.mov"};
    s.ready = true;
    return s;
  }();
  struct Remover {
    fs::path disk;
    ~Remover() {
      std::error_code ec;
      if (!disk.empty()) fs::remove_all(disk, ec);
    }
  };
  static Remover remover{a.disk};
  return a;
}

// A timer due every millisecond on the main run loop: how late it ran at worst.
class HoldProbe {
 public:
  void start() {
    running_ = true;
    arm();
  }
  double stop() {
    running_ = false;
    if (timer_) timer_->invalidate();
    return worst_;
  }

 private:
  void arm() {
    due_ = Clock::now() + std::chrono::milliseconds(1);
    timer_ = velk::RunLoop::main().postAfter(0.001, [this] {
      worst_ = std::max(worst_, std::chrono::duration<double>(Clock::now() - due_).count());
      if (running_) arm();
    });
  }
  bool running_ = false;
  double worst_ = 0;
  Clock::time_point due_;
  velk::TimerRef timer_;
};

// The entries of an album's listing, as its page gives them (a video's first
// frame starts with its entry) and the screen sets their folder.
std::vector<std::shared_ptr<VELKStorageFileInfo>> entriesOf(const std::vector<std::string>& names) {
  std::vector<std::shared_ptr<VELKStorageFileInfo>> entries;
  for (const auto& name : names) {
    auto entry = VELKStorageFileInfo::initWithDictionary({{"name", name}, {"isdir", 0}, {"size", 1}});
    entry->rootPath = kAlbum;
    entries.push_back(entry);
  }
  return entries;
}

// Every entry's thumbnail asked for at once, the loop run until all are in:
// how many came with pixels, and the seconds it took.
struct Loaded {
  int pictures = 0;  // thumbnails with pixels
  int answers = 0;   // thumbnails or failures
  double seconds = 0;
  double longestHold = 0;
};

Loaded loadThumbnails(const std::vector<std::string>& names, double bound) {
  Loaded out;
  HoldProbe probe;
  probe.start();
  const auto start = Clock::now();
  auto entries = entriesOf(names);
  std::vector<velk::api::ImageLoadRef> loads;
  for (auto& entry : entries) {
    auto answer = [&out](velk::api::StorageImageRef t) {
      ++out.answers;
      if (t && !t->data.empty()) ++out.pictures;
    };
    if (entry->fileType() == 2) {
      entry->loadVideoThumbnailFinishBlock = answer;
    } else {
      loads.push_back(entry->loadRouterPhotoThumbnail(answer, [&out](const VELKErrorRef&) { ++out.answers; }));
    }
  }
  const int expected = static_cast<int>(entries.size());
  velk::RunLoop::main().runUntil([&] { return out.answers >= expected; }, bound);
  out.seconds = since(start);
  out.longestHold = probe.stop();
  return out;
}

void BM_AlbumOf24CameraPhotos(benchmark::State& state) {
  auto& a = theAlbum();
  if (!a.ready) return state.SkipWithError("no album on the router's disk");
  velk::bench::Paired paired;
  double hold = 0, bareHold = 0;
  int failures = 0;
  for (auto _ : state) {
    paired.turn(
        [&] {
          const Loaded loaded = loadThumbnails(a.photos, 120);
          if (loaded.pictures != kPhotos) ++failures;
          hold = std::max(hold, loaded.longestHold);
        },
        [&] {
          for (const auto& name : a.photos) {
            const auto start = Clock::now();
            if (!velk::bench::bareDecodeAndScale((a.disk / name).string())) ++failures;
            bareHold = std::max(bareHold, since(start));
          }
        });
  }
  if (failures) state.SkipWithError("a thumbnail or a bare decode failed");
  paired.report(state);
  state.counters["longest_hold_ms"] = hold * 1000;
  state.counters["bare_longest_hold_ms"] = bareHold * 1000;
}
BENCHMARK(BM_AlbumOf24CameraPhotos)->Iterations(3)->Unit(benchmark::kMillisecond);

struct ChildFigures {
  double seconds = 0;
  double peakMB = 0;
  double riseMB = 0;
  int pictures = 0;
};

// This program started again with `flag` and `args`; its printed figures.
std::optional<ChildFigures> runChild(const char* flag, std::vector<std::string> args) {
  char self[4096];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return std::nullopt;
  const std::string program(self, static_cast<std::size_t>(length));
  const fs::path dir = fs::temp_directory_path() / ("velk-bench-album-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir / "home", ec);
  auto env = velk::bench::environmentWithout("VELK_");
  env.push_back("VELK_HOME=" + (dir / "home").string());
  env.push_back("VELK_ROUTER_HOST=" + velk::config::routerHost());
  args.insert(args.begin(), flag);
  const std::string out = (dir / "out.txt").string();
  const pid_t pid = velk::bench::spawnProgram(program, args, env, -1, out);
  int status = 0;
  const bool exited = pid >= 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  ChildFigures figures;
  std::ifstream in(out);
  const bool read = exited && static_cast<bool>(in >> figures.seconds >> figures.peakMB >> figures.riseMB >> figures.pictures);
  in.close();
  fs::remove_all(dir, ec);
  if (!read) return std::nullopt;
  return figures;
}

void BM_AlbumWithLargePicturesMemory(benchmark::State& state) {
  auto& a = theAlbum();
  if (!a.ready) return state.SkipWithError("no album on the router's disk");
  auto& sim = velk::bench::simulator();
  const auto router = sim.routerState();
  std::vector<std::string> names = a.photos;
  names.insert(names.end(), a.large.begin(), a.large.end());
  std::vector<std::string> files;
  for (const auto& n : names) files.push_back((a.disk / n).string());
  std::vector<std::string> ours = {sim.config().adminPassword, router.ssid, router.bssid};
  ours.insert(ours.end(), names.begin(), names.end());
  ChildFigures worst, bareWorst;
  int failures = 0;
  for (auto _ : state) {
    auto figures = runChild(velk::bench::kAlbumThumbnailsChildFlag, ours);
    auto bare = runChild(velk::bench::kAlbumBareDecodeChildFlag, files);
    if (!figures || !bare) {
      ++failures;
      continue;
    }
    state.SetIterationTime(figures->seconds);
    if (figures->peakMB > worst.peakMB) worst = *figures;
    bareWorst.peakMB = std::max(bareWorst.peakMB, bare->peakMB);
    bareWorst.seconds = std::max(bareWorst.seconds, bare->seconds);
    bareWorst.pictures = bare->pictures;
  }
  if (failures) return state.SkipWithError("a child failed");
  state.counters["peak_MB"] = worst.peakMB;
  state.counters["rise_MB"] = worst.riseMB;
  state.counters["thumbnails"] = worst.pictures;
  state.counters["bare_peak_MB"] = bareWorst.peakMB;
  state.counters["bare_s"] = bareWorst.seconds;
  state.counters["bare_pictures"] = bareWorst.pictures;
}
BENCHMARK(BM_AlbumWithLargePicturesMemory)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace album
}  // namespace

namespace velk::bench {

int albumThumbnailsChild(int argc, char** argv) {
  // argv: the flag, the admin password, the Wi-Fi network's ssid and bssid, the album's file names.
  if (argc < 5) return 2;
  VELKModueConfig::shareInstance().doConfig();
  if (!album::logIn(argv[2], argv[3], argv[4])) return 1;
  const std::vector<std::string> names(argv + 5, argv + argc);
  const double before = statusMegabytes("self", "VmRSS:");
  album::resetPeak();
  const album::Loaded loaded = album::loadThumbnails(names, 300);
  const double peak = statusMegabytes("self", "VmHWM:");
  std::printf("%.6f %.3f %.3f %d\n", loaded.seconds, peak, peak - before, loaded.pictures);
  return loaded.answers == static_cast<int>(names.size()) ? 0 : 1;
}

int albumBareDecodeChild(int argc, char** argv) {
  const double before = statusMegabytes("self", "VmRSS:");
  album::resetPeak();
  const auto start = album::Clock::now();
  int pictures = 0;
  for (int i = 2; i < argc; ++i) pictures += velk::bench::bareDecodeAndScale(argv[i]) ? 1 : 0;
  const double seconds = album::since(start);
  const double peak = statusMegabytes("self", "VmHWM:");
  std::printf("%.6f %.3f %.3f %d\n", seconds, peak, peak - before, pictures);
  return 0;
}

}  // namespace velk::bench
