// Our figure beside its bare baseline, measured in turns. On a shared machine
// two benchmarks that run at different moments meet different neighbours:
// the ratio of their medians moved by a fifth from one run to the next, more
// than the gaps the goals are about. A paired benchmark runs a block of our
// work and a block of the bare work one right after the other (which goes
// first alternates), adds up each side's time over the repetition and reports
// "vs_bare", the bare side's time over ours: 1 is as quick as bare, 0.9 takes
// a ninth longer. Both sides meet the same moment's load.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <type_traits>

namespace velk::bench {

class Paired {
 public:
  // One turn: `ours` and `bare`, each either timed here or returning the
  // seconds of its own measure (a child process's, say).
  template <typename Ours, typename Bare>
  void turn(Ours&& ours, Bare&& bare) {
    if (oursFirst_) {
      ours_ += seconds(ours);
      bare_ += seconds(bare);
    } else {
      bare_ += seconds(bare);
      ours_ += seconds(ours);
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
  }

 private:
  template <typename F>
  static double seconds(F& f) {
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
      const auto start = std::chrono::steady_clock::now();
      f();
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } else {
      return f();
    }
  }

  double ours_ = 0;
  double bare_ = 0;
  bool oursFirst_ = true;
};

}  // namespace velk::bench
