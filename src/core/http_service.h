// The HTTP transport of the router CGI and cloud command families: it picks the
// local or the cloud address, builds body and header fields, sets the timeout
// and the pinning, sends, and on completion checks the reply's router, takes
// over the login cookie, drives the parser and calls exactly one callback on
// the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/error_manager.h"
#include "core/service.h"
#include "platform/net/http_client.h"

// Refuses replies that belong to another router than the one in use.
class VELKDefaultHttpServiceChecker {
 public:
  virtual ~VELKDefaultHttpServiceChecker() = default;
  // Null when the reply (or the transport's failure) may be used, else a type 3 error.
  VELKErrorRef checkServiceResultValid(const VELKBaseHttpCommand& command) const;
  virtual bool shouldIgnoreServiceResultCheck(const VELKBaseHttpCommand&) const { return false; }
};

class VELKBaseHttpService : public VELKService {
 public:
  VELKBaseHttpService() = default;
  std::string className() const override { return "VELKBaseHttpService"; }

  VELKServiceHandlerRef sendCommand(std::shared_ptr<VELKCommand> command, std::shared_ptr<VELKBaseHttpParser> parser,
                                    VELKSuccessBlock success, VELKFailureBlock failure) override;

  // Header fields every request of this service carries: Cookie (local with a
  // ticket), Referer and token_id.
  virtual nlohmann::json getCommonHeaders(VELKBaseHttpCommand& command);
  nlohmann::json getCommonHeaders() const { return nlohmann::json::object(); }
  virtual nlohmann::json getCommonBodys() { return nlohmann::json::object(); }

  // YES for a non-empty cookie on the local login address.
  bool handleCookies(const std::string& address, const std::string& cookie) const;
  // YES when the reply's address is one of the router's login pages.
  static bool cookieInvalid(const std::string& url);

  // The request this service would send for the command (steps up to the
  // sending itself). Nothing for a command that must not be sent; `refusal`
  // then receives the error to report.
  std::optional<velk::net::HttpRequest> buildRequest(VELKBaseHttpCommand& command, VELKErrorRef* refusal = nullptr);

  std::int32_t http_timeout = 30;
  std::shared_ptr<VELKDefaultHttpServiceChecker> serviceChecker;
  VELKErrorSystemManager* errorSystemMgr = nullptr;  // a shared manager, alive for the process

 protected:
  // The manager for mapping transport failures (a plain one when none is set).
  VELKErrorSystemManager& systemErrorManager() const;
  // A transport failure as the source of a VELKError.
  static velk::SourceErrorRef sourceOf(const velk::net::HttpError& error);

 private:
  struct Exchange;
  // Builds the command's request and sends it, storing the operation in the
  // handle; false (the refusal posted to the failure callback) when the
  // command must not be sent.
  bool sendBuilt(const std::shared_ptr<Exchange>& ex, VELKHttpServiceHandler& handler);
  void complete(const std::shared_ptr<Exchange>& ex, velk::net::HttpResponse& response,
                const std::optional<velk::net::HttpError>& error);
};

namespace velk {
// Set-Cookie value without a trailing ";path=/" (only at the end).
std::string stripTrailingCookiePath(const std::string& cookie);
// The header fields of a JSON object as request header pairs.
void addHeaderFields(velk::net::HttpRequest& request, const nlohmann::json& fields);
}  // namespace velk
