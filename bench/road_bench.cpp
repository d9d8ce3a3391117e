// A command's full road (dispatcher, service, transport, parser) against the
// simulated router, beside a bare libcurl request of the same bytes in the
// same run. The command is the router model query: a GET the router answers
// without a login.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>

#include "api/router_identity.h"
#include "bench/bench_sim.h"
#include "bench/curl_body.h"
#include "core/app_config.h"
#include "core/data_persister.h"
#include "core/service.h"
#include "platform/runloop.h"

namespace {

void BM_RoadModelQuery(benchmark::State& state) {
  velk::bench::simulator();
  velk::RunLoop& loop = velk::RunLoop::main();
  loop.bindToCurrentThread();
  int failures = 0;
  for (auto _ : state) {
    bool done = false;
    VELKServiceDispacher::shareInstance().sendCommand(
        velk::api::newCommand<VELKWebOrbRecognizerCommand>(), std::make_shared<VELKWebOrbRecognizerParser>(),
        [&](const VELKResult&) { done = true; },
        [&](const VELKErrorRef&) {
          ++failures;
          done = true;
        });
    loop.runUntil([&] { return done; }, 10);
  }
  if (failures) state.SkipWithError("the model query failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoadModelQuery)->UseRealTime()->MinTime(1.0);

// The same GET with the same header fields, on one reused easy handle.
void BM_BareCurlModelQuery(benchmark::State& state) {
  velk::bench::simulator();
  const std::string url = "http://" + velk::config::routerHost() + "/webnoauth/model.cgi";
  CURL* curl = curl_easy_init();
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Referer: http://" + velk::config::routerHost() + "/new_index.htm").c_str());
  headers = curl_slist_append(headers, ("token_id: " + VELKDataPersister::sharedInstance().getTokenId()).c_str());
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "velk/1.0");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, velk::bench::appendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  int failures = 0;
  for (auto _ : state) {
    body.clear();
    if (curl_easy_perform(curl) != CURLE_OK) ++failures;
    benchmark::DoNotOptimize(body);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (failures) state.SkipWithError("the bare request failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareCurlModelQuery)->UseRealTime()->MinTime(1.0);

}  // namespace
