// Test fixtures that reset the main run loop to a known clock.
#pragma once

#include <gtest/gtest.h>

#include "platform/runloop.h"

namespace velk::test {

// Main run loop on the virtual clock: time moves only when the test advances it.
class VirtualClockTest : public ::testing::Test {
 protected:
  // A wait on the virtual clock is bounded by that clock's seconds; its real
  // time only tells a hang (a busy machine makes the work slower, not later).
  static constexpr double kHangSeconds = 300;

  void SetUp() override { RunLoop::main().reset(RunLoop::ClockMode::Virtual); }
  void TearDown() override { RunLoop::main().reset(RunLoop::ClockMode::Real); }
  RunLoop& loop() { return RunLoop::main(); }
};

// Main run loop on the real clock, for tests that talk to real sockets.
class RealClockTest : public ::testing::Test {
 protected:
  void SetUp() override { RunLoop::main().reset(RunLoop::ClockMode::Real); }
  void TearDown() override { RunLoop::main().reset(RunLoop::ClockMode::Real); }
  RunLoop& loop() { return RunLoop::main(); }
  // Runs the loop until cond holds, at most `seconds`.
  bool waitFor(const std::function<bool()>& cond, double seconds = 10) { return loop().runUntil(cond, seconds); }
};

}  // namespace velk::test
