// Reading a device-list reply of 1,000 hosts into device records as the
// application does (the transport's bounded decoding, then the parser),
// beside a bare parse of the same bytes with the JSON library in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "api/device_commands.h"
#include "core/reply_limits.h"
#include "platform/bounded_json.h"

namespace {

constexpr int kHosts = 1000;

// The router's reply on the home network: {"err_no", "err_des", "data": [hosts]},
// every value a JSON string as the router sends it.
const std::string& replyText() {
  static const std::string text = [] {
    static const char* const kNames[] = {"iPhone", "MacBook-Pro", "android-5f2c", "DESKTOP-7KQ3", "Galaxy-S21",
                                         "iPad",   "MiTV-4A",     "HP-Printer",   "Kindle",       "Switch"};
    nlohmann::json hosts = nlohmann::json::array();
    for (int i = 0; i < kHosts; ++i) {
      char mac[18];
      std::snprintf(mac, sizeof mac, "3C:22:FB:%02X:%02X:%02X", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
      const int kind = i % 10;
      hosts.push_back({{"ip", "192.168." + std::to_string(1 + i / 250) + "." + std::to_string(2 + i % 250)},
                       {"name", std::string(kNames[kind]) + "-" + std::to_string(i + 1)},
                       {"mac", mac},
                       {"up_speed", std::to_string((i * 7919) % 262144)},
                       {"down_speed", std::to_string((i * 104729) % 4194304)},
                       {"up_bytes", std::to_string(1048576LL + i * 524287LL)},
                       {"down_bytes", std::to_string(10485760LL + i * 8388607LL)},
                       {"limit_up_speed", "0"},
                       {"limit_down_speed", kind == 4 ? "200" : "0"},
                       {"second", std::to_string(60 + (i * 977) % 864000)},
                       {"is_wifi", kind == 3 ? "0" : "1"},
                       {"alias", kind == 0 ? "Phone " + std::to_string(i + 1) : std::string()},
                       {"is_guest", kind == 8 ? "1" : "0"},
                       {"device_model", "Model " + std::to_string(kind)},
                       {"is_5g", i % 2 ? "1" : "0"},
                       {"device_label", "phone"}});
    }
    return nlohmann::json{{"err_no", 0}, {"err_des", ""}, {"data", std::move(hosts)}}.dump();
  }();
  return text;
}

void BM_DeviceList_BareJsonParse(benchmark::State& state) {
  const std::string& text = replyText();
  for (auto _ : state) {
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DeviceList_BareJsonParse)->Unit(benchmark::kMicrosecond);

// The transport's decoding of the same bytes: the scan against the reply
// limits, then our reader.
void BM_DeviceList_BoundedParse(benchmark::State& state) {
  const std::string& text = replyText();
  const velk::JsonBounds bounds = velk::road::replyJsonBounds();
  for (auto _ : state) {
    nlohmann::json doc = velk::parseJsonBounded(text, bounds, nullptr);
    if (doc.is_discarded()) state.SkipWithError("the reply was refused");
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DeviceList_BoundedParse)->Unit(benchmark::kMicrosecond);

// What a reply goes through on its way to the caller: the transport's
// decoding, the family's envelope test and the filling of one record per host.
void BM_DeviceList_RecordParse(benchmark::State& state) {
  const std::string& text = replyText();
  const velk::JsonBounds bounds = velk::road::replyJsonBounds();
  for (auto _ : state) {
    nlohmann::json doc = velk::parseJsonBounded(text, bounds, nullptr);
    VELKWebOrbDeviceListParser parser;
    parser.isLocalRouterRequest = true;
    if (!parser.parseResponse(doc)) state.SkipWithError("the reply was refused");
    const auto* list = velkResultAs<VELKWebOrbDeviceList>(parser.result);
    if (!list || list->size() != static_cast<std::size_t>(kHosts)) state.SkipWithError("wrong number of records");
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(replyText().size()));
}
BENCHMARK(BM_DeviceList_RecordParse)->Unit(benchmark::kMicrosecond);

// The record filling alone, from an already decoded reply.
void BM_DeviceList_RecordFillOnly(benchmark::State& state) {
  const nlohmann::json doc = nlohmann::json::parse(replyText(), nullptr, false);
  for (auto _ : state) {
    auto list = VELKWebOrbDeviceListParser::devicesOf(doc["data"]);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_DeviceList_RecordFillOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
