// Device identification: cache lookups of 1,000 MACs beside bare SQLite
// lookups of the same keys, and one whole query exchange against the
// simulated identification service beside a bare libcurl POST of the same
// bytes, in the same run.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_sim.h"
#include "cloud_query/cloud_query.h"
#include "cloud_query/cloud_query_config.h"
#include "cloud_query/mac_cache.h"
#include "cloud_query/query_exchange.h"
#include "core/app_config.h"
#include "platform/paths.h"

namespace {

constexpr int kMacs = 1000;

std::vector<std::string> benchMacs() {
  std::vector<std::string> macs;
  for (int i = 0; i < kMacs; ++i) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "a4:5e:60:%02x:%02x:%02x", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
    macs.push_back(mac);
  }
  return macs;
}

// A cache database holding a row for each of the MACs.
const std::vector<std::string>& cachedMacs() {
  static const std::vector<std::string> macs = [] {
    cloud_query::setUpAtLaunch();
    auto all = benchMacs();
    std::vector<CloudDeviceInfoRef> records;
    for (const auto& mac : all) {
      auto r = std::make_shared<CloudDeviceInfo>();
      r->mac = mac;
      r->brand = "Brand";
      r->model = "Model " + mac;
      r->product_name = "Product";
      records.push_back(std::move(r));
    }
    MacCacheMananger::manager().saveMacDevices(records);
    return all;
  }();
  return macs;
}

// Through the cache: memory first (emptied, so every MAC goes to the table), then the table.
void BM_CacheLookup1000(benchmark::State& state) {
  const auto& macs = cachedMacs();
  auto& cache = MacCacheMananger::manager();
  std::size_t found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cache.clearMemory();
    state.ResumeTiming();
    found = cache.queryCacheMacDevices(macs).queryedDevices.size();
  }
  if (found != macs.size()) state.SkipWithError("not every MAC was found");
  state.SetItemsProcessed(state.iterations() * kMacs);
}
BENCHMARK(BM_CacheLookup1000)->UseRealTime()->MinTime(1.0);

// The same keys straight from SQLite: one connection, one prepared statement,
// the same columns read as text.
void BM_BareSqliteLookup1000(benchmark::State& state) {
  const auto& macs = cachedMacs();
  std::vector<std::string> keys;
  for (const auto& mac : macs) keys.push_back(MacCacheMananger::getMd5MacStr(mac));
  const std::string path = MacCacheMananger::manager().currentDBPath();
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select * from deviceinfo where mac_md5 = ?", -1, &st, nullptr);
    for (const auto& key : keys) {
      sqlite3_reset(st);
      sqlite3_bind_text(st, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) {
        std::string brand(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
        std::string model(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
        std::string product(reinterpret_cast<const char*>(sqlite3_column_text(st, 4)));
        benchmark::DoNotOptimize(brand);
        ++found;
      }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  if (found != keys.size()) state.SkipWithError("not every key was found");
  state.SetItemsProcessed(state.iterations() * kMacs);
}
BENCHMARK(BM_BareSqliteLookup1000)->UseRealTime()->MinTime(1.0);

// ---- the exchange ----

// The run's simulated peers, the identification service among them.
velk::sim::Simulator& identificationService() { return velk::bench::simulator(); }

const std::string& requestBytes() {
  static const std::string bytes = KZCloudQuery::buildRequest({"3c:22:fb:00:00:00", "3c:22:fb:00:00:01"});
  return bytes;
}

bool exchange() {
  CurlHttpClient http;
  skyvet::V11 envelope;
  envelope.SetHttpClient(&http);
  VxQuery query(&envelope, V6KeyManager::KEYID_MACQUERY, "");
  std::vector<std::uint8_t> payload;
  return query.Query(KZCloudQuery::serviceUrl(), requestBytes(), nullptr, payload, 10000);
}

// One whole exchange in its session envelope: encode, POST, decode.
void BM_QueryExchange(benchmark::State& state) {
  identificationService();
  exchange();  // the key exchange: later requests use the session
  int failures = 0;
  for (auto _ : state) failures += exchange() ? 0 : 1;
  if (failures) state.SkipWithError("exchanges failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueryExchange)->UseRealTime()->MinTime(1.0);

size_t collectReply(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// The same envelope bytes posted with libcurl alone (a new easy handle each
// time, as the transport makes one per request).
void BM_BareCurlPost(benchmark::State& state) {
  identificationService();
  exchange();
  KeyRecord key;
  int temporary = 0;
  V6KeyManager::instance().GetKey(V6KeyManager::KEYID_MACQUERY, key, temporary);
  skyvet::V11 envelope;
  CSimpleBuffer body;
  const auto* plain = reinterpret_cast<const unsigned char*>(requestBytes().data());
  if (temporary || !envelope.Encode(plain, requestBytes().size(), key, body)) {
    state.SkipWithError("no session");
    return;
  }
  const std::string url = KZCloudQuery::serviceUrl();
  int failures = 0;
  for (auto _ : state) {
    CURL* curl = curl_easy_init();
    std::string reply;
    curl_slist* headers = curl_slist_append(nullptr, "Connection: Keep-Alive");
    headers = curl_slist_append(headers, "Cache-Control: no-cache");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.length()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectReply);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    long status = 0;
    if (curl_easy_perform(curl) != CURLE_OK) ++failures;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200 || reply.size() < 12 || (static_cast<unsigned char>(reply[2]) >> 4) != 0) ++failures;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
  }
  if (failures) state.SkipWithError("posts failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareCurlPost)->UseRealTime()->MinTime(1.0);

}  // namespace
