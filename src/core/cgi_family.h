// The router CGI family: commands that call the router's CGI locally, or the
// cloud API that relays them; replies {"err_no", "err_msg", ...} locally and
// {"errcode", "vdata"} through the cloud.
#pragma once

#include <memory>
#include <string>

#include "core/command.h"
#include "core/http_service.h"

inline constexpr const char* kVELKCGIServiceId = "vx10-cgi-http";

class VELKCGICommand : public VELKBaseHttpCommand {
 public:
  VELKCGICommand();
  VELK_CLASS_NAME(VELKCGICommand)

  std::string findRemoteURLPath() const override;
  std::string cloudBaseURL() const override;
  // Commands of this family send only the transport's common header fields.
  nlohmann::json headers() const override { return nlohmann::json::object(); }
  nlohmann::json commandBodys() override;
};

class VELKCGIParser : public VELKBaseHttpParser {
 public:
  VELK_CLASS_NAME(VELKCGIParser)
  bool parseResponse(const nlohmann::json& response) override;
  virtual void parseRemoteCGIResponse(const nlohmann::json& response);
  virtual void parseLocalCGIResponse(const nlohmann::json& response);
  // The family hands the reply object (or "vdata") on unchanged.
  VELKResult parseResult(const nlohmann::json& payload) override { return wholePayload(payload); }
};

class VELKCGIHttpServiceChecker : public VELKDefaultHttpServiceChecker {
 public:
  bool shouldIgnoreServiceResultCheck(const VELKBaseHttpCommand& command) const override;
};

class VELKCGIHttpService : public VELKBaseHttpService {
 public:
  VELKCGIHttpService() { serviceId = kVELKCGIServiceId; }
  std::string className() const override { return "VELKCGIHttpService"; }
  static std::shared_ptr<VELKCGIHttpService> service() { return std::make_shared<VELKCGIHttpService>(); }
};
