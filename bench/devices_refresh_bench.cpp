// One refresh of the device list over 250 hosts against the simulated router:
// the device-list and block-list requests, their parsing, the names from the
// MAC cache (every MAC answered from the memory list, the service's misses
// from the vendor table), the naming of each host and the table rebuilt and
// drawn; beside the bare requests of the same bytes (replayed from the
// simulator's log with libcurl, one after the other as the screen sends them)
// each followed by a JSON parse of its reply, in the same run.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/bench_sim.h"
#include "bench/curl_body.h"
#include "cloud_query/cloud_query_config.h"
#include "devices/device_list_screen.h"
#include "devices/device_monitor.h"
#include "platform/runloop.h"
#include "platform/view/application.h"
#include "platform/view/view.h"
#include "session/current_router.h"
#include "session/login_manager.h"
#include "sim/simulator.h"
#include "uikit/navigation.h"

// A namespace of its own: the benchmarks are compiled in unity batches.
namespace velk::bench::devices_refresh {
namespace {

constexpr long long kHosts = 250;

struct ListBench {
  velk::sim::Simulator* sim = nullptr;
  bool ready = false;
};

// The router's host count for the time of one benchmark, then the one it had.
class Population {
 public:
  Population(velk::sim::Simulator& sim, long long hosts) : sim_(sim) {
    sim_.updateRouter([&](velk::sim::RouterState& r) {
      auto& d = r.groups["devices"];
      before_ = d.is_object() && d.contains("host_count") ? d["host_count"] : nlohmann::json(8);
      d["host_count"] = hosts;
    });
  }
  ~Population() {
    sim_.updateRouter([&](velk::sim::RouterState& r) {
      auto& d = r.groups["devices"];
      d["host_count"] = before_;
      // The generated hosts beyond it go too.
      auto& list = d["hosts"];
      const std::size_t keep = before_.is_number_unsigned() ? before_.get<std::size_t>() : 8;
      if (list.is_array() && list.size() > keep) list.erase(list.begin() + static_cast<std::ptrdiff_t>(keep), list.end());
    });
  }

 private:
  velk::sim::Simulator& sim_;
  nlohmann::json before_;
};

bool runUntilIdle(const std::function<bool()>& done) {
  velk::RunLoop& loop = velk::RunLoop::main();
  return loop.runUntil([&] { return done() && loop.externalWorkCount() == 0; }, 20);
}

// The device list in a window of its own, shown until the end of one
// benchmark and then dropped with its window (the window that was key before
// made key again), so that the other benchmarks of the run do not carry its
// 250 rows along. Its first two refreshes fill the MAC cache and the
// remembered misses; its polling is stopped so that each refresh is the
// benchmark's own.
class ShownList {
 public:
  ShownList() : before_(velk::ui::Application::shared().keyWindow()) {
    list = std::make_shared<VELKDeviceListNewViewController>();
    window = std::make_shared<velk::ui::Window>();
    window->setRootViewController(std::make_shared<VELKNavigationController>(list));
    window->makeKeyAndVisible();
    if (!runUntilIdle([&] { return list->refreshCount() > 0; })) return;
    list->stopObserver();
    const int before = list->refreshCount();
    list->loadData();
    ready = runUntilIdle([&] { return list->refreshCount() > before; }) &&
            list->finalNormalListItems.size() == static_cast<std::size_t>(kHosts);
  }
  ~ShownList() {
    list->stopObserver();
    window->setHidden(true);
    if (before_) before_->makeKeyWindow();
    velk::ui::Application::shared().removeWindow(window.get());
    list.reset();
    window.reset();
    velk::ui::View::runUpdatePass();
  }

  std::shared_ptr<velk::ui::Window> window;
  std::shared_ptr<VELKDeviceListNewViewController> list;
  bool ready = false;

 private:
  std::shared_ptr<velk::ui::Window> before_;
};

// A local login and the identification library set up as at launch.
ListBench& bench() {
  static ListBench b = [] {
    ListBench l;
    velk::RunLoop& loop = velk::RunLoop::main();
    loop.bindToCurrentThread();
    l.sim = &simulator();
    cloud_query::setUpAtLaunch();
    auto router = VELKRouterManager::manager().currentRouter();
    if (!router || !router->isLocalMode) {
      bool ended = false;
      VELKLoginManager::doLogin(
          l.sim->config().adminPassword, [&](const nlohmann::json&) { ended = true; },
          [&](const VELKErrorRef&) { ended = true; });
      loop.runUntil([&] { return ended; }, 20);
      router = VELKRouterManager::manager().currentRouter();
    }
    l.ready = router && router->isLocalMode;
    return l;
  }();
  return b;
}

bool refresh(ShownList& b) {
  const int before = b.list->refreshCount();
  b.list->loadData();
  const bool done = runUntilIdle([&] { return b.list->refreshCount() > before; });
  velk::ui::View::runUpdatePass();
  return done;
}

void BM_DeviceListRefresh250Hosts(benchmark::State& state) {
  ListBench& b = bench();
  if (!b.ready) return state.SkipWithError("no local login to the simulated router");
  Population hosts(*b.sim, kHosts);
  ShownList shown;
  if (!shown.ready) return state.SkipWithError("the device list did not show 250 hosts");
  int failures = 0;
  for (auto _ : state) {
    if (!refresh(shown)) ++failures;
  }
  if (failures) state.SkipWithError("a refresh did not complete");
  if (shown.list->finalNormalListItems.size() != static_cast<std::size_t>(kHosts)) state.SkipWithError("not 250 hosts");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceListRefresh250Hosts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

struct Replay {
  CURL* handle = nullptr;
  curl_slist* headers = nullptr;
  std::string body, reply;
};

void BM_DeviceListRefresh250HostsBareRequests(benchmark::State& state) {
  ListBench& b = bench();
  if (!b.ready) return state.SkipWithError("no local login to the simulated router");
  Population hosts(*b.sim, kHosts);
  {
    ShownList shown;
    if (!shown.ready) return state.SkipWithError("the device list did not show 250 hosts");
    b.sim->clearLog();
    refresh(shown);
  }
  std::vector<velk::sim::LogEntry> requests;
  for (const char* path : {"/app/devices/webs/getdeviceslist.cgi", "/app/devices/webs/getblacklist.cgi"}) {
    auto logged = b.sim->log(path);
    if (logged.empty()) return state.SkipWithError("a request of the refresh was not logged");
    requests.push_back(logged.back());
  }
  std::vector<Replay> replays(requests.size());
  const std::string base = b.sim->routerBase();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    Replay& r = replays[i];
    r.handle = curl_easy_init();
    r.body = requests[i].body;
    for (const auto& [name, value] : requests[i].headers) {
      if (name == "Host" || name == "Content-Length" || name == "Accept" || name == "Connection") continue;
      // The same encoding asked for, and the reply decoded as the application's client decodes it.
      if (name == "Accept-Encoding") {
        curl_easy_setopt(r.handle, CURLOPT_ACCEPT_ENCODING, value.c_str());
        continue;
      }
      r.headers = curl_slist_append(r.headers, (name + ": " + value).c_str());
    }
    curl_easy_setopt(r.handle, CURLOPT_URL, (base + requests[i].path).c_str());
    curl_easy_setopt(r.handle, CURLOPT_HTTPHEADER, r.headers);
    curl_easy_setopt(r.handle, CURLOPT_POSTFIELDS, r.body.c_str());
    curl_easy_setopt(r.handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.body.size()));
    curl_easy_setopt(r.handle, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(r.handle, CURLOPT_WRITEDATA, &r.reply);
  }
  int failures = 0;
  std::size_t hostsParsed = 0;
  for (auto _ : state) {
    hostsParsed = 0;
    for (auto& r : replays) {
      r.reply.clear();
      if (curl_easy_perform(r.handle) != CURLE_OK) ++failures;
      nlohmann::json doc = nlohmann::json::parse(r.reply, nullptr, false);
      if (doc.is_discarded()) ++failures;
      else if (doc.contains("data") && doc["data"].is_array()) hostsParsed += doc["data"].size();
      benchmark::DoNotOptimize(doc);
    }
  }
  for (auto& r : replays) {
    curl_slist_free_all(r.headers);
    curl_easy_cleanup(r.handle);
  }
  if (failures) state.SkipWithError("a bare request got no usable reply");
  if (hostsParsed < static_cast<std::size_t>(kHosts)) state.SkipWithError("the replayed list is not 250 hosts");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceListRefresh250HostsBareRequests)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace velk::bench::devices_refresh
