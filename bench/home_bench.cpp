// One status refresh of the home screen against the simulated router: the
// device monitor's poll (link state and device list), the three requests each
// link-state reply starts (speed, run time, Wi-Fi name), their parsing, the
// header and chart updates and the layout and drawing pass; beside the bare
// requests of the same bytes (replayed from the simulator's log with libcurl,
// two then three at a time as the screen sends them) in the same run.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_sim.h"
#include "bench/paired.h"
#include "bench/replay.h"
#include "devices/device_monitor.h"
#include "home/home_view_controller.h"
#include "platform/runloop.h"
#include "platform/view/application.h"
#include "platform/view/view.h"
#include "platform/wifi.h"
#include "session/current_router.h"
#include "session/login_manager.h"
#include "sim/simulator.h"
#include "uikit/navigation.h"
#include "uikit/popup_presenter.h"

namespace {

struct HomeBench {
  velk::sim::Simulator* sim = nullptr;
  std::shared_ptr<velk::ui::Window> window;
  std::shared_ptr<VELKHomeViewController> home;
  bool ready = false;
};

// The simulated router, a local login and the home screen on it, its polling
// stopped so that each refresh is the benchmark's own.
HomeBench& homeBench() {
  static HomeBench b = [] {
    HomeBench h;
    velk::RunLoop& loop = velk::RunLoop::main();
    loop.bindToCurrentThread();
    h.sim = &velk::bench::simulator();
    h.sim->updateRouter([](velk::sim::RouterState& r) {
      auto& counters = r.groups["devices"]["conn_speed"];
      counters["all_in_byte_speed"] = "734003";
      counters["all_in_byte"] = "9663676416";
      counters["all_out_byte"] = "1073741824";
    });
    // The home screen first, as at start-up; then the administrator login it
    // would ask for, which makes the router current.
    h.home = std::make_shared<VELKHomeViewController>();
    h.window = std::make_shared<velk::ui::Window>();
    h.window->setRootViewController(std::make_shared<VELKNavigationController>(h.home));
    h.window->makeKeyAndVisible();
    loop.runUntil([&] { return loop.externalWorkCount() == 0 && velk::uikit::PopupPresenter::hasPopup(*h.home); }, 20);
    bool loggedIn = false, ended = false;
    VELKLoginManager::doLogin(
        h.sim->config().adminPassword, [&](const nlohmann::json&) { loggedIn = ended = true; },
        [&](const VELKErrorRef&) { ended = true; });
    loop.runUntil([&] { return ended; }, 20);
    if (!loggedIn) return h;
    velk::uikit::PopupPresenter::dismissPopupViewController(*h.home, -1);
    loop.runUntil([&] { return h.home->routerCurrentState() == VELKHomeViewController::kStateNormal; }, 20);
    VELKDeviceMonitor::monitor().stopMonitor();
    loop.runUntil([&] { return loop.externalWorkCount() == 0; }, 20);
    h.ready = h.home->routerCurrentState() == VELKHomeViewController::kStateNormal;
    return h;
  }();
  return b;
}

// One refresh: the poll, every reply and its follow-ups, then the drawing pass.
bool refresh(HomeBench& b) {
  velk::RunLoop& loop = velk::RunLoop::main();
  auto& monitor = VELKDeviceMonitor::monitor();
  const std::size_t points = b.home->chartSpeedData().size();
  monitor.monitorTick();
  const bool done = loop.runUntil(
      [&] {
        return b.home->chartSpeedData().size() > points && loop.externalWorkCount() == 0 &&
               !monitor.inFlight(VELKDeviceMonitorObserver::Kind::ConnectStatus) &&
               !monitor.inFlight(VELKDeviceMonitorObserver::Kind::DeviceList);
      },
      10);
  velk::ui::View::runUpdatePass();
  return done;
}

void BM_HomeStatusRefresh(benchmark::State& state) {
  HomeBench& b = homeBench();
  if (!b.ready) return state.SkipWithError("the home screen did not reach its normal header");
  int failures = 0;
  for (auto _ : state) {
    if (!refresh(b)) ++failures;
    if (b.home->chartSpeedData().size() > 200) {
      // Keep the chart near its first size so that every refresh draws alike.
      state.PauseTiming();
      b.home->clearSpeedDataOnly();
      velk::ui::View::runUpdatePass();
      state.ResumeTiming();
    }
  }
  if (failures) state.SkipWithError("a refresh did not complete");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HomeStatusRefresh)->UseRealTime()->MinTime(2.0);

// The five requests of one refresh as the simulator logged them.
std::vector<velk::sim::LogEntry> refreshRequests(HomeBench& b) {
  b.sim->clearLog();
  refresh(b);
  // Only the refresh's own requests (the Wi-Fi change monitor may ask the
  // router who it is meanwhile).
  static const char* const kPolls[] = {"/router/interface_status_show.cgi", "/app/devices/webs/getdeviceslist.cgi"};
  static const char* const kFollowUps[] = {"/app/host_monitor/webs/interface_conn_speed_show.cgi",
                                           "/router/ajax_show_system_status.cgi", "/router/wireless_base_show.cgi"};
  std::vector<velk::sim::LogEntry> polls, followUps;
  for (const auto& e : b.sim->log()) {
    if (e.server != "router") continue;
    for (const char* p : kPolls)
      if (e.path == p) polls.push_back(e);
    for (const char* p : kFollowUps)
      if (e.path == p) followUps.push_back(e);
  }
  polls.insert(polls.end(), followUps.begin(), followUps.end());
  return polls;
}

// The five, asked again a few times: another benchmark run in between may
// leave a poll out of the first refresh.
std::optional<std::vector<velk::sim::LogEntry>> fiveRequests(HomeBench& b) {
  auto requests = refreshRequests(b);
  for (int attempt = 0; attempt < 5 && requests.size() != 5; ++attempt) requests = refreshRequests(b);
  if (requests.size() != 5) return std::nullopt;
  return requests;
}

// The bare requests of one refresh as the screen sends them: the two polls
// together, then the three follow-ups together.
class BareRefresh {
 public:
  BareRefresh(HomeBench& b, const std::vector<velk::sim::LogEntry>& requests)
      : replays_(b.sim->routerBase(), requests), multi_(curl_multi_init()) {}
  ~BareRefresh() { curl_multi_cleanup(multi_); }
  BareRefresh(const BareRefresh&) = delete;
  BareRefresh& operator=(const BareRefresh&) = delete;

  // Whether every request got a reply.
  bool perform() {
    stage(0, 2);
    stage(2, replays_.size());
    bool ok = true;
    for (std::size_t i = 0; i < replays_.size(); ++i) ok = ok && !replays_.reply(i).empty();
    return ok;
  }

 private:
  void stage(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      replays_.reply(i).clear();
      curl_multi_add_handle(multi_, replays_.handle(i));
    }
    int running = 0;
    do {
      curl_multi_perform(multi_, &running);
      if (running) curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
    } while (running);
    for (std::size_t i = from; i < to; ++i) curl_multi_remove_handle(multi_, replays_.handle(i));
  }

  velk::bench::Replayed replays_;
  CURLM* multi_;
};

void BM_HomeStatusRefreshBareRequests(benchmark::State& state) {
  HomeBench& b = homeBench();
  if (!b.ready) return state.SkipWithError("the home screen did not reach its normal header");
  const auto requests = fiveRequests(b);
  if (!requests) return state.SkipWithError("a refresh is not five requests");
  BareRefresh bare(b, *requests);
  int failures = 0;
  for (auto _ : state) failures += bare.perform() ? 0 : 1;
  if (failures) state.SkipWithError("a bare request got no reply");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HomeStatusRefreshBareRequests)->UseRealTime()->MinTime(2.0);

// The two in turns, 20 refreshes a side and turn: "vs_bare" is the bare
// requests' time over the screen's refresh (the 1.09x is 0.92).
void BM_HomeStatusRefreshAgainstBare(benchmark::State& state) {
  constexpr int kBlock = 20;
  HomeBench& b = homeBench();
  if (!b.ready) return state.SkipWithError("the home screen did not reach its normal header");
  const auto requests = fiveRequests(b);
  if (!requests) return state.SkipWithError("a refresh is not five requests");
  BareRefresh bare(b, *requests);
  velk::bench::Paired paired;
  int failures = 0;
  for (auto _ : state) {
    failures += paired.turnOfBlocks(
        kBlock, [&] { return refresh(b); }, [&] { return bare.perform(); });
    // Keep the chart near its first size so that every refresh draws alike.
    if (b.home->chartSpeedData().size() > 200) {
      b.home->clearSpeedDataOnly();
      velk::ui::View::runUpdatePass();
    }
  }
  if (failures) state.SkipWithError("a refresh or a bare request did not complete");
  paired.report(state);
}
BENCHMARK(BM_HomeStatusRefreshAgainstBare)->UseRealTime()->MinTime(2.0);

}  // namespace
