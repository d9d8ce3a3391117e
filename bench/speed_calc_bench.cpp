// The phone's own speed measurement of a 100 MB download from the simulated
// Internet's loopback server (paced at the line's rate, `world line`), beside
// a bare libcurl download of the same file in the same run. The measurement
// is to report a speed within 5 % of the bare transfer's, and to take at most
// 1.1 times the bare transfer's time for the same bytes. Counters: "MBps" the
// speed (the bare transfer's bytes over its time; the measurement's own
// samples averaged), "seconds" the time of one 100 MB transfer.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <string>

#include "bench/bench_sim.h"
#include "diagnosis/speed_calc/speed_calc.h"
#include "platform/runloop.h"
#include "sim/web_pages.h"

namespace {

constexpr std::int64_t kSpeedFileBytes = 100LL * 1024 * 1024;
// 800 Mbit/s: 100 MB in about 1.05 s.
constexpr double kSpeedLineMbit = 800;

std::string speedFileUrl() {
  velk::sim::web::setLineMbit(kSpeedLineMbit);
  return velk::bench::simulator().identificationBase() + "/speedtest/" + std::to_string(kSpeedFileBytes) + ".bin";
}

std::size_t countSpeedBytes(char*, std::size_t size, std::size_t n, void* counted) {
  *static_cast<std::int64_t*>(counted) += static_cast<std::int64_t>(size * n);
  return size * n;
}

void BM_BareDownload(benchmark::State& state) {
  const std::string url = speedFileUrl();
  double seconds = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    CURL* curl = curl_easy_init();
    std::int64_t got = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, countSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &got);
    const auto start = std::chrono::steady_clock::now();
    const CURLcode rc = curl_easy_perform(curl);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK || got != kSpeedFileBytes) state.SkipWithError("download failed");
    bytes += got;
  }
  state.counters["MBps"] = static_cast<double>(bytes) / seconds / (1024 * 1024);
  state.counters["seconds"] = seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BareDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

class SpeedSamples : public SpeedCalcDelegate {
 public:
  void speedCalcConnectionError() override {}
  void speedCalcDidFailWithError(const std::optional<SpeedCalcError>&) override {}
  void networkSpeed(const std::vector<double>& samples, bool) override { last = samples; }
  std::vector<double> last;
};

// One run of the measurement per iteration, timed until its first pass has
// the whole file; the speed is the mean of the samples it told meanwhile.
void BM_PhoneMeasurement(benchmark::State& state) {
  const std::string url = speedFileUrl();
  velk::RunLoop& loop = velk::RunLoop::main();
  double seconds = 0, speedSum = 0;
  for (auto _ : state) {
    auto wrap = std::make_shared<URLSpeedCalcWrap>();
    auto samples = std::make_shared<SpeedSamples>();
    wrap->setDelegate(samples);
    wrap->setTickTimeInterval(0.1);
    wrap->setTickCount(100000);
    const auto start = std::chrono::steady_clock::now();
    wrap->calcSpeedOfURLs({url});
    const bool whole =
        loop.runUntil([&] { return !wrap->downloaders().empty() && wrap->downloaders()[0]->bytesTotal() >= kSpeedFileBytes; }, 60);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<double> told = samples->last;
    wrap->cancel();
    if (!whole || told.empty()) {
      state.SkipWithError("the measurement did not get the file");
      break;
    }
    double sum = 0;
    for (double v : told) sum += v;
    speedSum += sum / static_cast<double>(told.size()) / 1024;  // KB/s to MB/s
  }
  state.counters["MBps"] = speedSum / static_cast<double>(state.iterations());
  state.counters["seconds"] = seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PhoneMeasurement)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
