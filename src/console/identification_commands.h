// The console's device-identification commands: asking the identification
// service, the cache or the whole lookup about MACs, and printing the records.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace velk::console {

// True for a command name this file runs.
bool isIdentificationCommand(const std::string& command);
// Runs it with its arguments (after the command name). Exit codes as the
// console's: 0 done, 1 failed, 2 wrong usage.
int runIdentificationCommand(const std::string& command, const std::vector<std::string>& args, std::ostream& out,
                             std::ostream& err);
// The lines of the console's help text.
std::string identificationHelp();

}  // namespace velk::console
