// The start-up path: from the launch (first-run check, appearance, module
// wiring, window and home screen, push set-up) to the first drawn screen,
// beside the same binary making and drawing an empty window, in the same run.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/app_delegate.h"
#include "app/shell_screen.h"
#include "platform/render/svg.h"
#include "platform/runloop.h"
#include "platform/view/application.h"
#include "platform/view/view.h"

namespace {

void prepare() {
  velk::RunLoop::main().bindToCurrentThread();
  velk::app::registerInterimScreens();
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
}
BENCHMARK(BM_EmptyWindowDrawn)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace
