// Commands that need inputs before they can be sent. Such a command marks
// its body refused when an input is missing: the transport then sends nothing
// and the failure callback receives the refusal, which names the input.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/command.h"

namespace velk::api {

// The failure of a request that lacks an input it cannot go without: type 2,
// code -1000, naming the input.
VELKErrorRef missingInputError(const std::string& what);

// The family's body of `command`, refused unless `complete`. Called from a
// command's commandBodys() override with its family as `Family`.
template <typename Family, typename Command>
nlohmann::json bodyIfComplete(Command& command, bool complete, const std::string& what = "an input of the command") {
  if (!complete) command.setBodyRefused(true, missingInputError(what));
  return command.Family::commandBodys();
}

}  // namespace velk::api
