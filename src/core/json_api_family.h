// The JSON API family: commands named module.method (cmd) and module/method
// (url), carried by VELKHttpService; replies {"errcode", "errdesc", "vdata"}.
#pragma once

#include "core/command.h"

inline constexpr const char* kVELKJSONApiServiceId = "vx10-customized-http-service";

class VELKHttpCommand : public VELKBaseHttpCommand {
 public:
  VELKHttpCommand() { serviceTypeId = kVELKJSONApiServiceId; }
  VELK_CLASS_NAME(VELKHttpCommand)
  nlohmann::json headers() const override { return nlohmann::json::object(); }
};

class VELKHttpParser : public VELKBaseHttpParser {
 public:
  VELK_CLASS_NAME(VELKHttpParser)
  // Fails with the mapped error of a non-zero "errcode"; otherwise hands "vdata" to parseResult.
  bool parseResponse(const nlohmann::json& response) override;
  // The family itself builds no record.
  VELKResult parseResult(const nlohmann::json&) override { return {}; }
};
