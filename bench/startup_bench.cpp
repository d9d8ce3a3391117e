// The start-up path: from the start to the first drawn screen, beside the same
// binary drawing an empty window, in the same run. Measured twice: as a person
// sees it (the velk program started as a process until it has drawn its first
// screen, against velk drawing an empty window), and inside this process (the
// launch itself: first-run check, appearance, module wiring, window and home
// screen, push set-up, then layout and drawing, against an empty window).
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_delegate.h"
#include "bench/child_process.h"
#include "app/app_screens.h"
#include "platform/render/svg.h"
#include "platform/runloop.h"
#include "platform/view/application.h"
#include "platform/view/view.h"

namespace {

// The started programs' data folder: their own, so that what they save (the
// router they found, their settings) never reaches the other benchmarks'
// application state, which lives in this process's data folder.
const std::vector<std::string>& childEnvironment() {
  static const std::vector<std::string> env = [] {
    const char* home = std::getenv("VELK_HOME");
    std::string dir = std::string(home ? home : "/tmp") + "/started-programs";
    std::filesystem::create_directories(dir);
    std::vector<std::string> out = velk::bench::environmentWithout("VELK_HOME=");
    out.push_back("VELK_HOME=" + dir);
    return out;
  }();
  return env;
}

// Runs velk with the arguments to its end; false when it did not succeed.
bool runVelk(const std::vector<std::string>& args) {
  const pid_t pid = velk::bench::spawnProgram(VELK_PROGRAM, args, childEnvironment(), -1, "/dev/null");
  if (pid < 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ProcessStartToFirstDrawnScreen(benchmark::State& state) {
  for (auto _ : state) {
    if (!runVelk({"--first-frame"})) state.SkipWithError("velk --first-frame failed");
  }
}
BENCHMARK(BM_ProcessStartToFirstDrawnScreen)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ProcessEmptyWindowDrawn(benchmark::State& state) {
  for (auto _ : state) {
    if (!runVelk({"--first-frame", "--empty-window"})) state.SkipWithError("velk --empty-window failed");
  }
}
BENCHMARK(BM_ProcessEmptyWindowDrawn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void prepare() {
  velk::RunLoop::main().bindToCurrentThread();
  velk::app::registerAppScreens();
}

// What a launch left behind goes: its windows and their screens, which would
// otherwise go on polling and drawing on the main loop while later benchmarks
// turn it.
void cleanUp() {
  velk::ui::Application::shared().reset();
  velk::RunLoop::main().drain();
}

// Lays out and draws what the application shows now.
std::size_t drawScreen() {
  velk::ui::ViewController::finishTransitions();
  velk::ui::View::runUpdatePass();
  return velk::ui::renderScreenSvg().size();
}

void BM_StartToFirstDrawnScreen(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    state.PauseTiming();
    velk::ui::Application::shared().reset();
    velk::RunLoop::main().reset(velk::RunLoop::ClockMode::Real);
    state.ResumeTiming();
    VELKAppDelegate delegate;
    delegate.didFinishLaunchingWithOptions(nlohmann::json::object());
    benchmark::DoNotOptimize(drawScreen());
  }
  cleanUp();
}
BENCHMARK(BM_StartToFirstDrawnScreen)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_EmptyWindowDrawn(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    state.PauseTiming();
    velk::ui::Application::shared().reset();
    velk::RunLoop::main().reset(velk::RunLoop::ClockMode::Real);
    state.ResumeTiming();
    auto window = std::make_shared<velk::ui::Window>(velk::ui::screen::bounds());
    window->setBackgroundColor(velk::ui::Color::white(1));
    window->makeKeyAndVisible();
    benchmark::DoNotOptimize(drawScreen());
  }
  cleanUp();
}
BENCHMARK(BM_EmptyWindowDrawn)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
