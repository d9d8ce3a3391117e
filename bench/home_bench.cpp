// One status refresh of the home screen against the simulated router: the
// device monitor's poll (link state and device list), the three requests each
// link-state reply starts (speed, run time, Wi-Fi name), their parsing, the
// header and chart updates and the layout and drawing pass; beside the bare
// requests of the same bytes (replayed from the simulator's log with libcurl,
// two then three at a time as the screen sends them) in the same run.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_sim.h"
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
HomeBench& bench() {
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
  HomeBench& b = bench();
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

size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

struct Replay {
  CURL* handle = nullptr;
  curl_slist* headers = nullptr;
  std::string body, reply;
};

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

void BM_HomeStatusRefreshBareRequests(benchmark::State& state) {
  HomeBench& b = bench();
  if (!b.ready) return state.SkipWithError("the home screen did not reach its normal header");
  // Another benchmark run in between may leave a poll out of the first refresh.
  auto requests = refreshRequests(b);
  for (int attempt = 0; attempt < 5 && requests.size() != 5; ++attempt) requests = refreshRequests(b);
  if (requests.size() != 5) return state.SkipWithError("a refresh is not five requests");
  std::vector<Replay> replays(requests.size());
  const std::string base = b.sim->routerBase();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    Replay& r = replays[i];
    r.handle = curl_easy_init();
    r.body = requests[i].body;
    for (const auto& [name, value] : requests[i].headers) {
      if (name == "Host" || name == "Content-Length" || name == "Accept" || name == "Connection") continue;
      r.headers = curl_slist_append(r.headers, (name + ": " + value).c_str());
    }
    curl_easy_setopt(r.handle, CURLOPT_URL, (base + requests[i].path).c_str());
    curl_easy_setopt(r.handle, CURLOPT_HTTPHEADER, r.headers);
    curl_easy_setopt(r.handle, CURLOPT_POSTFIELDS, r.body.c_str());
    curl_easy_setopt(r.handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.body.size()));
    curl_easy_setopt(r.handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(r.handle, CURLOPT_WRITEDATA, &r.reply);
  }
  CURLM* multi = curl_multi_init();
  // As the screen sends them: the two polls together, then the three follow-ups together.
  auto stage = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      replays[i].reply.clear();
      curl_multi_add_handle(multi, replays[i].handle);
    }
    int running = 0;
    do {
      curl_multi_perform(multi, &running);
      if (running) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    } while (running);
    for (std::size_t i = from; i < to; ++i) curl_multi_remove_handle(multi, replays[i].handle);
  };
  int failures = 0;
  for (auto _ : state) {
    stage(0, 2);
    stage(2, 5);
    for (const auto& r : replays) failures += r.reply.empty();
  }
  curl_multi_cleanup(multi);
  for (auto& r : replays) {
    curl_slist_free_all(r.headers);
    curl_easy_cleanup(r.handle);
  }
  if (failures) state.SkipWithError("a bare request got no reply");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HomeStatusRefreshBareRequests)->UseRealTime()->MinTime(2.0);

}  // namespace
