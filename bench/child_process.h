// Programs the benchmarks start, and the memory figures of a process.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace velk::bench {

// This process's environment less the variables whose names start with `prefix`.
inline std::vector<std::string> environmentWithout(std::string_view prefix) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind(prefix, 0) != 0) env.emplace_back(*e);
  return env;
}

// Starts `program` with its standard input from `in` (or /dev/null when
// negative), its output into the file at `outPath` and its errors dropped;
// the child's id, or -1.
inline pid_t spawnProgram(const std::string& program, std::vector<std::string> args, std::vector<std::string> env,
                          int in, const std::string& outPath) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// A field of a process's status in MB ("VmHWM:" the peak resident size,
// "VmRSS:" the resident size now); negative when it cannot be read.
//
// A process's own peak, read while it runs, is the one figure that does not
// carry another's: the usage figures of a reaped child (ru_maxrss) would not
// do, because a child made by posix_spawn (or vfork) runs in its parent's
// memory until it execs, and the kernel carries the parent's high-water mark
// into the child's maximum.
inline double statusMegabytes(const std::string& pid, const char* field) {
  std::ifstream in("/proc/" + pid + "/status");
  const std::string_view name(field);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name, 0) == 0) return std::strtod(line.c_str() + name.size(), nullptr) / 1024.0;
  }
  return -1;
}

}  // namespace velk::bench
