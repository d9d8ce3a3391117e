// The cloud command family: the cloud's own operations and relayed router
// calls; replies {"err_no", "err_des", "data"} locally and {"errcode", "vdata"}
// through the cloud.
#pragma once

#include <memory>
#include <string>

#include "core/command.h"
#include "core/http_service.h"

inline constexpr const char* kVELKWebOrbServiceId = "vx10-webOrb-http";

class VELKWebOrbCommand : public VELKBaseHttpCommand {
 public:
  VELKWebOrbCommand();
  VELK_CLASS_NAME(VELKWebOrbCommand)

  std::string findRemoteURLPath() const override;
  std::string cloudBaseURL() const override;
  nlohmann::json headers() const override { return nlohmann::json::object(); }
  nlohmann::json commandBodys() override;
};

class VELKWebOrbParser : public VELKBaseHttpParser {
 public:
  VELK_CLASS_NAME(VELKWebOrbParser)
  bool parseResponse(const nlohmann::json& response) override;
  virtual void parseRemoteWebOrbReponse(const nlohmann::json& response);
  virtual void parseLocalWebOrbResponse(const nlohmann::json& response);
  // The family hands the "data" value on unchanged.
  VELKResult parseResult(const nlohmann::json& payload) override { return wholePayload(payload); }
};

class VELKWebOrbHttpServiceChecker : public VELKDefaultHttpServiceChecker {
 public:
  bool shouldIgnoreServiceResultCheck(const VELKBaseHttpCommand& command) const override;
};

class VELKWebOrbHttpService : public VELKBaseHttpService {
 public:
  VELKWebOrbHttpService() { serviceId = kVELKWebOrbServiceId; }
  std::string className() const override { return "VELKWebOrbHttpService"; }
  static std::shared_ptr<VELKWebOrbHttpService> service() { return std::make_shared<VELKWebOrbHttpService>(); }
};
