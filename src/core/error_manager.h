// Error managers turn raw failures (a transport error, a code in a reply
// envelope, a JSON API code) into VELKErrors, and keep the error handlers that
// may intercept a failure before the caller's failure callback runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

class VELKBaseHttpCommand;

// Base of every error handler. The manager sets `error` just before run() and
// clears it right after. run() answers non-zero to let the next handler see the
// error, 0 to consume it.
class VELKErrorHandlerProtocol {
 public:
  virtual ~VELKErrorHandlerProtocol() = default;
  virtual int run() { return 1; }
  VELKErrorRef error;
};

using VELKErrorHandlerRef = std::shared_ptr<VELKErrorHandlerProtocol>;

class VELKErrorSystemManager {
 public:
  VELKErrorSystemManager() = default;
  virtual ~VELKErrorSystemManager() = default;

  void registeHandler(VELKErrorHandlerRef handler);  // priority 1
  void registeHandler(VELKErrorHandlerRef handler, int priority);
  void registeHandlers(const std::vector<VELKErrorHandlerRef>& handlers);
  void unRegisteHandler(const VELKErrorHandlerRef& handler);
  void removeAllHandlers();
  const std::vector<VELKErrorHandlerRef>* getHandlersByPriority(int priority) const;
  // Priorities 0, 1, 2 in that order; other priorities never run.
  std::vector<VELKErrorHandlerRef> sortedHandlers() const;

  // True when a handler consumed the error.
  bool handleError(const VELKErrorRef& error);
  // As handleError, only when the command was made for the current router.
  bool handleError(const VELKErrorRef& error, const VELKBaseHttpCommand& command);

  VELKErrorRef getErrorOfType(std::int32_t type, std::int64_t code, std::string msg) const;

  virtual VELKErrorRef transferRouterError(const velk::SourceErrorRef& source);
  virtual VELKErrorRef transferRouterError(const velk::SourceErrorRef& source, int errorSource);
  // A transport failure: 200001, 200002, 200004 or 200000 (type 2); a reply
  // beyond the road's limits (a body too long, a list or a text too long) is
  // 200000 with its own text.
  virtual VELKErrorRef transferSystemError(const velk::SourceErrorRef& source);
  // A reply that arrived but cannot be read (not JSON, nested too deep, an
  // envelope whose code is no whole number): the transport's undecodable-reply
  // failure, 200000 (type 2), with `why` in its source error.
  VELKErrorRef malformedReplyError(std::string why);

  bool shouldIgnorePreErrorHandler = false;

 protected:
  // Builds an error of the manager's own class.
  virtual VELKErrorRef makeError(std::int32_t type, std::int64_t code, std::string msg,
                                 velk::SourceErrorRef source) const;

 private:
  std::map<int, std::vector<VELKErrorHandlerRef>> handlers_;
};

// One entry of an error map: a peer's code and what the application reports for it.
struct VELKErrorMapEntry {
  std::int64_t source_error_code = 0;
  std::int64_t error_code = 0;
  std::string error_desc;
};

using VELKErrorMap = std::vector<VELKErrorMapEntry>;

// The managers of the router CGI and cloud command families: envelope codes are
// looked up in the router map (source 1) or the cloud map (source 0).
template <typename ErrorT>
class VELKFamilyErrorManager : public VELKErrorSystemManager {
 public:
  std::optional<VELKErrorMap> localErrorMaps;
  std::optional<VELKErrorMap> remoteErrorMaps;

  VELKErrorRef transferRouterError(const velk::SourceErrorRef& source, int errorSource) override {
    if (errorSource == 1) return transferLocalRouterError(source);
    if (errorSource == 0) return transferRemoteRouterError(source);
    return nullptr;
  }
  VELKErrorRef transferLocalRouterError(const velk::SourceErrorRef& source) const {
    return lookUp(localErrorMaps, source, 110000, "local router is exception");
  }
  VELKErrorRef transferRemoteRouterError(const velk::SourceErrorRef& source) const {
    return lookUp(remoteErrorMaps, source, 100000, "server is exception");
  }

 protected:
  VELKErrorRef makeError(std::int32_t type, std::int64_t code, std::string msg,
                         velk::SourceErrorRef source) const override {
    return ErrorT::errorWithType(type, code, std::move(msg), std::move(source));
  }

 private:
  VELKErrorRef lookUp(const std::optional<VELKErrorMap>& map, const velk::SourceErrorRef& source,
                      std::int64_t fallbackCode, const char* fallbackKey) const;
};

extern template class VELKFamilyErrorManager<VELKCGIHttpError>;
extern template class VELKFamilyErrorManager<VELKWebOrbHttpError>;

class VELKCGIHttpSystemErrorManager : public VELKFamilyErrorManager<VELKCGIHttpError> {
 public:
  static VELKCGIHttpSystemErrorManager& sharedManager();
};

class VELKWebOrbHttpSystemErrorManager : public VELKFamilyErrorManager<VELKWebOrbHttpError> {
 public:
  static VELKWebOrbHttpSystemErrorManager& sharedManager();
};

// The JSON API's manager: cloud codes through a fixed table.
class VELKHttpErrorSystemManager : public VELKErrorSystemManager {
 public:
  static VELKHttpErrorSystemManager& sharedManager();
  VELKErrorRef transferRouterError(const velk::SourceErrorRef& source) override;

 protected:
  VELKErrorRef makeError(std::int32_t type, std::int64_t code, std::string msg,
                         velk::SourceErrorRef source) const override;
};

// The two error maps shipped as resources, loaded on first request.
class VELKErrorMapperLoader {
 public:
  static VELKErrorMapperLoader& shareInstance();
  // Nothing when the resource is missing (looked up again on the next call).
  const std::optional<VELKErrorMap>& getCGIErrors();
  const std::optional<VELKErrorMap>& getRemoteErrors();

  // Reads one map file; entries without integer codes are skipped.
  static std::optional<VELKErrorMap> loadMap(const std::string& resourceName);

 private:
  std::optional<VELKErrorMap> cgiErrors_;
  std::optional<VELKErrorMap> remoteErrors_;
};
