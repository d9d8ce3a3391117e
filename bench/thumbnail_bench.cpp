// Thumbnails: the first frame of a 1080p video made into a 120-wide PNG
// thumbnail (open, decode, scale, PNG) beside a bare libavcodec decode and
// libswscale scale of the same frame, in the same run; target: at most 1.3
// times the bare work. And the phone photos grid of 500 items scrolled once
// its thumbnails are in the cache ("cache_hits" per pass).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "bench/bare_decode.h"
#include "platform/media/thumbnailer.h"
#include "sim/storage_sample_media.h"

namespace {

namespace fs = std::filesystem;

const fs::path& video1080p() {
  static const fs::path file = [] {
    fs::path f = fs::temp_directory_path() / ("velk-bench-1080p-" + std::to_string(::getpid()) + ".mp4");
    std::string error;
    if (!velk::sim::samples::encodeVideo(f, 1920, 1080, 3, &error)) return fs::path();
    return f;
  }();
  return file;
}

void BM_Thumbnail1080pBareDecodeScale(benchmark::State& state) {
  const auto& file = video1080p();
  if (file.empty()) {
    state.SkipWithError("no sample video");
    return;
  }
  for (auto _ : state) {
    if (!velk::bench::bareDecodeAndScale(file.string())) state.SkipWithError("bare decode failed");
  }
}
BENCHMARK(BM_Thumbnail1080pBareDecodeScale)->Unit(benchmark::kMillisecond);

void BM_Thumbnail1080pFirstFrame(benchmark::State& state) {
  const auto& file = video1080p();
  if (file.empty()) {
    state.SkipWithError("no sample video");
    return;
  }
  for (auto _ : state) {
    auto thumb = velk::media::thumbnailOfFile(file.string(), 120);
    if (!thumb) state.SkipWithError("thumbnail failed");
    benchmark::DoNotOptimize(thumb);
  }
}
BENCHMARK(BM_Thumbnail1080pFirstFrame)->Unit(benchmark::kMillisecond);

// 500 phone items scrolled through: each one's thumbnail asked of the cache
// (filled before the timing), as the grid's cells ask while they scroll.
void BM_PhoneGrid500FromCache(benchmark::State& state) {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("velk-bench-grid-" + std::to_string(::getpid()));
    fs::create_directories(d);
    for (int i = 0; i < 20; ++i) {
      auto jpeg = velk::sim::samples::drawJpeg(800, 600, i);
      if (jpeg) {
        std::FILE* f = std::fopen((d / (std::to_string(i) + ".jpg")).c_str(), "wb");
        if (f) {
          std::fwrite(jpeg->data(), 1, jpeg->size(), f);
          std::fclose(f);
        }
      }
    }
    return d;
  }();
  velk::media::ThumbnailCache cache;
  auto key = [](int i) { return (dir / (std::to_string(i % 20) + ".jpg")).string(); };
  for (int i = 0; i < 500; ++i) cache.thumbnailOfFileCached(key(i), 120, std::to_string(i));
  const std::size_t before = cache.hits();
  for (auto _ : state) {
    for (int i = 0; i < 500; ++i) benchmark::DoNotOptimize(cache.thumbnailOfFileCached(key(i), 120, std::to_string(i)));
  }
  state.counters["cache_hits"] = benchmark::Counter(static_cast<double>(cache.hits() - before) / state.iterations());
}
BENCHMARK(BM_PhoneGrid500FromCache)->Unit(benchmark::kMicrosecond);

}  // namespace
