// The developer's fixed router requests: 28 titled rows, each one router CGI
// request with fixed properties (row 3 sends nothing). Test passwords are
// inputs, never built in.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/command.h"

namespace velk::console {

struct FixedRequest {
  int row = 0;
  const char* title = "";
  const char* command = "";  // "" for a row that sends nothing
  const char* parser = "";
  // Sets the row's properties on a new command of its class.
  std::function<void(VELKBaseHttpCommand&)> properties;
};

std::span<const FixedRequest> fixedRequests();
// The row of that number, or null.
const FixedRequest* fixedRequest(int row);

// The values the rows that carry passwords take from input.
struct FixedInputs {
  std::optional<std::string> testUser;      // row 0
  std::optional<std::string> testPassword;  // row 0
  std::optional<std::string> newPassword;   // row 6: pwd1 and pwd2
  std::optional<std::string> oldPassword;   // row 6: the password in use, when known
};

// What a row sends.
struct FixedBuild {
  std::shared_ptr<VELKBaseHttpCommand> command;  // null: nothing is sent
  std::shared_ptr<VELKBaseHttpParser> parser;
  std::string refusal;  // why nothing is sent
  // Texts that go on the wire encrypted with the router's random key; once
  // encrypted (same order) `applySecrets` puts them on the command.
  std::vector<std::string> secrets;
  std::function<void(const std::vector<std::string>&)> applySecrets;
};

FixedBuild buildFixed(const FixedRequest& request, const FixedInputs& inputs);

}  // namespace velk::console
