// Our figure beside its bare baseline, measured in turns. On a shared machine
// two benchmarks that run at different moments meet different neighbours:
// the ratio of their medians moved by a fifth from one run to the next, more
// than the gaps the goals are about. A paired benchmark runs a block of our
// work and a block of the bare work one right after the other (which goes
// first alternates), adds up each side's time over the repetition and reports
// "vs_bare", the bare side's time over ours: 1 is as quick as bare, 0.9 takes
// a ninth longer. Both sides meet the same moment's load. Where both sides
// run in this process, "cpu_vs_bare" does the same with the processor time
// of the whole process (the simulated peers' threads included): a gap there
// and not in the wall time is work of ours that waits for nothing.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <type_traits>

namespace velk::bench {

class Paired {
 public:
  // One turn: `ours` and `bare`, each either timed here or returning the
  // seconds of its own measure (a child process's, say).
  template <typename Ours, typename Bare>
  void turn(Ours&& ours, Bare&& bare) {
    if (oursFirst_) {
      measure(ours, ours_, oursCpu_);
      measure(bare, bare_, bareCpu_);
    } else {
      measure(bare, bare_, bareCpu_);
      measure(ours, ours_, oursCpu_);
    }
    oursFirst_ = !oursFirst_;
  }

  // One turn of `block` calls a side, each call answering whether it did
  // its work; the failed calls of both sides.
  template <typename Ours, typename Bare>
  int turnOfBlocks(int block, Ours&& ours, Bare&& bare) {
    int failures = 0;
    turn(
        [&] {
          for (int i = 0; i < block; ++i) failures += ours() ? 0 : 1;
        },
        [&] {
          for (int i = 0; i < block; ++i) failures += bare() ? 0 : 1;
        });
    return failures;
  }

  void report(benchmark::State& state) const {
    state.counters["vs_bare"] = ours_ > 0 ? bare_ / ours_ : 0;
    state.counters["ours_s"] = ours_;
    state.counters["bare_s"] = bare_;
    if (cpuMeasured_ && oursCpu_ > 0) {
      state.counters["cpu_vs_bare"] = bareCpu_ / oursCpu_;
      state.counters["ours_cpu_s"] = oursCpu_;
      state.counters["bare_cpu_s"] = bareCpu_;
    }
  }

 private:
  static double processCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }

  // Adds one side's wall time and, when it runs here, its processor time.
  template <typename F>
  void measure(F& f, double& wall, double& cpu) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      const double cpuStart = processCpuSeconds();
      const auto start = std::chrono::steady_clock::now();
      f();
      wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      cpu += processCpuSeconds() - cpuStart;
    } else {
      wall += f();
      cpuMeasured_ = false;
    }
  }

  double ours_ = 0;
  double bare_ = 0;
  double oursCpu_ = 0;
  double bareCpu_ = 0;
  bool cpuMeasured_ = true;
  bool oursFirst_ = true;
};

}  // namespace velk::bench
