// Work that a test runs in a process of its own, to measure what only a
// process of its own shows (its peak memory): the test program started again
// with the work's name, which then runs that work instead of its tests and
// prints its figures. Work is registered by name, at start-up:
//   VELK_CHILD_WORK(name) { ...; return 0; }   // args: its arguments
// and started by a test:
//   auto run = runChildWork("name", {"arg"}, 60);
#pragma once

#include <map>
#include <string>
#include <vector>

namespace velk::test {

using ChildWork = int (*)(const std::vector<std::string>& args);

struct ChildWorkRegistration {
  ChildWorkRegistration(const char* name, ChildWork work);
};

#define VELK_CHILD_WORK(name)                                                                  \
  int velkChildWork_##name(const std::vector<std::string>& args);                              \
  const ::velk::test::ChildWorkRegistration velkChildWorkRegistration_##name(#name, velkChildWork_##name); \
  int velkChildWork_##name([[maybe_unused]] const std::vector<std::string>& args)

struct ChildRun {
  int status = -1;      // the exit status; -1 when it did not end by itself in time
  std::string output;   // what it printed
  // The "key value" lines it printed, by key.
  std::map<std::string, std::string> figures() const;
};

// Starts this program again to run the work, waits at most `seconds` (then kills it).
ChildRun runChildWork(const std::string& name, const std::vector<std::string>& args, double seconds);

// In main: runs the work this process was started for, when it was; the exit
// status, or -1 when it was started for its tests.
int runChildWorkIfAsked(int argc, char** argv);

// This process's resident memory now and at its peak since the last reset, in KiB.
long residentKb();
long peakResidentKb();
// Makes the peak the present (false when the system does not let it).
bool resetPeakResident();

}  // namespace velk::test
