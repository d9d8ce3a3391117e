// Commands that need inputs before they can be sent. Such a command marks
// its body refused when an input is missing: the transport then sends nothing
// and the failure callback receives the refusal.
#pragma once

#include <nlohmann/json.hpp>

#include "core/command.h"

namespace velk::api {

// The family's body of `command`, refused unless `complete`. Called from a
// command's commandBodys() override with its family as `Family`.
template <typename Family, typename Command>
nlohmann::json bodyIfComplete(Command& command, bool complete) {
  if (!complete) command.setBodyRefused(true);
  return command.Family::commandBodys();
}

}  // namespace velk::api
