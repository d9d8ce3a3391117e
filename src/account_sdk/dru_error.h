// The account SDK's error value: a domain, a code, the text for a person and
// optional details.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

struct DRUError {
  std::string domain;
  long code = 0;
  std::string localizedDescription;
  nlohmann::json userInfo = nlohmann::json::object();
};
