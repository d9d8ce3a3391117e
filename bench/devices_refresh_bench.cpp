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
#include "bench/paired.h"
#include "bench/replay.h"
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
ListBench& listBench() {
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
  ListBench& b = listBench();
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

// The refresh's two requests as the simulator logged them (the latest of each).
std::vector<velk::sim::LogEntry> refreshRequests(ListBench& b, ShownList& shown) {
  b.sim->clearLog();
  refresh(shown);
  std::vector<velk::sim::LogEntry> requests;
  for (const char* path : {"/app/devices/webs/getdeviceslist.cgi", "/app/devices/webs/getblacklist.cgi"}) {
    auto logged = b.sim->log(path);
    if (logged.empty()) return {};
    requests.push_back(logged.back());
  }
  return requests;
}

// The bare requests one after the other, each reply parsed; the hosts that
// the replies list, or -1 when one got no usable reply.
long long bareRefresh(velk::bench::Replayed& replays) {
  long long hosts = 0;
  for (std::size_t i = 0; i < replays.size(); ++i) {
    if (!replays.perform(i)) return -1;
    nlohmann::json doc = nlohmann::json::parse(replays.reply(i), nullptr, false);
    if (doc.is_discarded()) return -1;
    if (doc.contains("data") && doc["data"].is_array()) hosts += static_cast<long long>(doc["data"].size());
    benchmark::DoNotOptimize(doc);
  }
  return hosts;
}

void BM_DeviceListRefresh250HostsBareRequests(benchmark::State& state) {
  ListBench& b = listBench();
  if (!b.ready) return state.SkipWithError("no local login to the simulated router");
  Population hosts(*b.sim, kHosts);
  std::vector<velk::sim::LogEntry> requests;
  {
    ShownList shown;
    if (!shown.ready) return state.SkipWithError("the device list did not show 250 hosts");
    requests = refreshRequests(b, shown);
  }
  if (requests.empty()) return state.SkipWithError("a request of the refresh was not logged");
  velk::bench::Replayed replays(b.sim->routerBase(), requests);
  int failures = 0;
  long long hostsParsed = 0;
  for (auto _ : state) {
    hostsParsed = bareRefresh(replays);
    if (hostsParsed < 0) ++failures;
  }
  if (failures) state.SkipWithError("a bare request got no usable reply");
  if (hostsParsed < kHosts) state.SkipWithError("the replayed list is not 250 hosts");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DeviceListRefresh250HostsBareRequests)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The two in turns, five refreshes a side and turn: "vs_bare" is the bare
// requests' time over the list's refresh (the 1.52x is 0.66).
void BM_DeviceListRefresh250HostsAgainstBare(benchmark::State& state) {
  constexpr int kBlock = 5;
  ListBench& b = listBench();
  if (!b.ready) return state.SkipWithError("no local login to the simulated router");
  Population hosts(*b.sim, kHosts);
  ShownList shown;
  if (!shown.ready) return state.SkipWithError("the device list did not show 250 hosts");
  const auto requests = refreshRequests(b, shown);
  if (requests.empty()) return state.SkipWithError("a request of the refresh was not logged");
  velk::bench::Replayed replays(b.sim->routerBase(), requests);
  velk::bench::Paired paired;
  int failures = 0;
  for (auto _ : state) {
    failures += paired.turnOfBlocks(
        kBlock, [&] { return refresh(shown); }, [&] { return bareRefresh(replays) >= kHosts; });
  }
  if (failures) state.SkipWithError("a refresh or a bare request did not complete");
  if (shown.list->finalNormalListItems.size() != static_cast<std::size_t>(kHosts)) state.SkipWithError("not 250 hosts");
  paired.report(state);
}
BENCHMARK(BM_DeviceListRefresh250HostsAgainstBare)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace velk::bench::devices_refresh
