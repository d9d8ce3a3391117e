/*
 * Runs the command through popen and gathers its output in blocks; whatever a failing command
 * printed is dropped, not returned.
 */
#include "support/command_output.h"

#include <cstdio>

namespace velk::test {

std::optional<std::string> commandOutput(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  return ::pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

}  // namespace velk::test
