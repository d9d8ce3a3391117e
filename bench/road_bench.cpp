// A command's full road (dispatcher, service, transport, parser) against the
// simulated router, beside a bare libcurl request of the same bytes in the
// same run. The command is the router model query: a GET the router answers
// without a login. The paired benchmark's "vs_bare" (both in turns,
// bench/paired.h) is the figure the goal is about. The simulated router
// answers one request per connection, so each query of either side opens a
// connection of its own (accepted and served by one of the simulator's
// threads): much of a query's time, on both sides.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>

#include "api/router_identity.h"
#include "bench/bench_sim.h"
#include "bench/curl_body.h"
#include "bench/paired.h"
#include "core/app_config.h"
#include "core/data_persister.h"
#include "core/service.h"
#include "platform/runloop.h"

namespace {

// One model query along the whole road, awaited through the main run loop;
// whether it succeeded.
bool roadExchange() {
  bool done = false;
  bool ok = false;
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKWebOrbRecognizerCommand>(), std::make_shared<VELKWebOrbRecognizerParser>(),
      [&](const VELKResult&) { ok = done = true; }, [&](const VELKErrorRef&) { done = true; });
  velk::RunLoop::main().runUntil([&] { return done; }, 10);
  return ok;
}

// The same GET with the same header fields, on one reused easy handle.
class BareModelQuery {
 public:
  BareModelQuery() : url_("http://" + velk::config::routerHost() + "/webnoauth/model.cgi") {
    curl_ = curl_easy_init();
    headers_ = curl_slist_append(headers_, ("Referer: http://" + velk::config::routerHost() + "/new_index.htm").c_str());
    headers_ = curl_slist_append(headers_, ("token_id: " + VELKDataPersister::sharedInstance().getTokenId()).c_str());
    curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl_, CURLOPT_USERAGENT, "velk/1.0");
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, velk::bench::appendBody);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body_);
  }
  ~BareModelQuery() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
  }
  BareModelQuery(const BareModelQuery&) = delete;
  BareModelQuery& operator=(const BareModelQuery&) = delete;

  bool perform() {
    body_.clear();
    const bool ok = curl_easy_perform(curl_) == CURLE_OK;
    benchmark::DoNotOptimize(body_);
    return ok;
  }

 private:
  std::string url_;
  CURL* curl_ = nullptr;
  curl_slist* headers_ = nullptr;
  std::string body_;
};

void BM_RoadModelQuery(benchmark::State& state) {
  velk::bench::simulator();
  velk::RunLoop::main().bindToCurrentThread();
  int failures = 0;
  for (auto _ : state) failures += roadExchange() ? 0 : 1;
  if (failures) state.SkipWithError("the model query failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoadModelQuery)->UseRealTime()->MinTime(1.0);

void BM_BareCurlModelQuery(benchmark::State& state) {
  velk::bench::simulator();
  BareModelQuery bare;
  int failures = 0;
  for (auto _ : state) failures += bare.perform() ? 0 : 1;
  if (failures) state.SkipWithError("the bare request failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareCurlModelQuery)->UseRealTime()->MinTime(1.0);

// The two in turns, 50 queries a side and turn: "vs_bare" is the road's rate
// over the bare request's (goal: at least 0.95).
void BM_RoadAgainstBareCurl(benchmark::State& state) {
  constexpr int kBlock = 50;
  velk::bench::simulator();
  velk::RunLoop::main().bindToCurrentThread();
  BareModelQuery bare;
  velk::bench::Paired paired;
  int failures = 0;
  for (auto _ : state) {
    failures += paired.turnOfBlocks(
        kBlock, [&] { return roadExchange(); }, [&] { return bare.perform(); });
  }
  if (failures) state.SkipWithError("a model query failed");
  paired.report(state);
}
BENCHMARK(BM_RoadAgainstBareCurl)->UseRealTime()->MinTime(1.0);

}  // namespace
