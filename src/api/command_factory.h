// The body of the command factory that api/command_table.h declares. Included
// by api/command_factories.cpp, which makes the factories of every command in
// this folder, and by a file that declares a command of its own.
#pragma once

#include <memory>

#include "api/command_table.h"

namespace velk::api {

template <typename C>
std::shared_ptr<VELKBaseHttpCommand> makeTableCommand(const nlohmann::json& overlay) {
  auto command = std::make_shared<C>();
  command->bodyOverlay = overlay;
  return command;
}

}  // namespace velk::api
