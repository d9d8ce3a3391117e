/*
 * Runs named functions in a fresh copy of the current program and collects what they print.
 * Registrations fill a map before main; the parent spawns /proc/self/exe with a flag, the work's
 * name and its arguments, and reads the child's stdout through a pipe. In the child, main has to
 * call runChildWorkIfAsked, which finds the name in its own copy of that map. The memory readers
 * work on the calling process, so a work calls them itself and prints the result.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace velk::test {

namespace {

constexpr const char* kWorkFlag = "--velk-child-work";

// Built on first call, so registrations in other source files can run during static initialisation
// in any order.
std::map<std::string, ChildWork>& works() {
  static std::map<std::string, ChildWork> all;
  return all;
}

long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    // The field includes its colon, so atol starts on the padding after it and stops at the unit:
    // "VmRSS:   1234 kB" gives 1234.
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n);
  }
  return -1;
}

}  // namespace

ChildWorkRegistration::ChildWorkRegistration(const char* name, ChildWork work) { works()[name] = work; }

std::map<std::string, std::string> ChildRun::figures() const {
  std::map<std::string, std::string> out;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const auto space = line.find(' ');
    // Splits at the first space: "peak 12 kB" gives "peak" -> "12 kB". Lines without a space are
    // skipped, and a repeated key keeps its last value.
    if (space != std::string::npos) out[line.substr(0, space)] = line.substr(space + 1);
  }
  return out;
}

ChildRun runChildWork(const std::string& name, const std::vector<std::string>& args, double seconds) {
  ChildRun run;
  std::vector<std::string> argv = {"/proc/self/exe", kWorkFlag, name};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  // These pointers borrow the strings' storage, so argv must be complete by now and stay unchanged
  // until the spawn.
  for (auto& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  int out[2];
  // Close-on-exec drops both pipe ends in the child; the dup2 copy on stdout lacks the flag and
  // stays open.
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the child closed its output: it ended
    run.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  if (std::chrono::steady_clock::now() >= deadline) ::kill(pid, SIGKILL);
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && std::chrono::steady_clock::now() < deadline)
    run.status = WEXITSTATUS(status);
  return run;
}

int runChildWorkIfAsked(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], kWorkFlag) != 0) return -1;
  auto it = works().find(argv[2]);
  if (it == works().end()) {
    std::fprintf(stderr, "no child work named %s\n", argv[2]);
    return 2;
  }
  ::alarm(120);  // a child that hangs ends
  const std::vector<std::string> args(argv + 3, argv + argc);
  const int status = it->second(args);
  std::fflush(stdout);
  return status;
}

long residentKb() { return statusKb("VmRSS:"); }
long peakResidentKb() { return statusKb("VmHWM:"); }

bool resetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // Pushes the write out now, so a refusal by the kernel shows in the stream state returned below.
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace velk::test
