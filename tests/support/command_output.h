// Runs a shell command (a reference tool such as openssl) for a test.
#pragma once

#include <optional>
#include <string>

namespace velk::test {

// The command's standard output; nothing when it cannot start or exits non-zero.
std::optional<std::string> commandOutput(const std::string& command);

}  // namespace velk::test
