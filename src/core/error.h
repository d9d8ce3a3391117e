// Every failure that reaches feature code: a type, the application's code, the
// text to show and the underlying platform error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace velk {

// The underlying error of a VELKError: a transport failure of the HTTP client,
// or an error built from a reply envelope (its domain text and code).
struct SourceError {
  std::string domain;
  std::int64_t code = 0;
  nlohmann::json userInfo;  // null when there is none
  std::string description;
};

using SourceErrorRef = std::shared_ptr<const SourceError>;

SourceErrorRef makeSourceError(std::string domain, std::int64_t code, nlohmann::json userInfo = nullptr,
                               std::string description = {});

// Codes of the HTTP client's transport failures that the error maps tell apart.
inline constexpr std::int64_t kURLErrorNotConnectedToInternet = -1009;
inline constexpr std::int64_t kURLErrorCannotConnectToHost = -1004;
inline constexpr std::int64_t kURLErrorTimedOut = -1001;

}  // namespace velk

class VELKError {
 public:
  // Types of failure.
  static constexpr std::int32_t kTypeRouter = 1;  // router or cloud reported an error
  static constexpr std::int32_t kTypeSystem = 2;  // the request could not be made or completed
  static constexpr std::int32_t kTypeWrongRouter = 3;

  VELKError(std::int32_t type, std::int64_t code, std::string msg, velk::SourceErrorRef source);
  virtual ~VELKError() = default;
  virtual std::string className() const { return "VELKError"; }

  static std::shared_ptr<VELKError> errWithType(std::int32_t type, std::int64_t code, std::string msg,
                                                velk::SourceErrorRef source);

  // 0 router and cloud codes, 1 local account range, 2 remote account range.
  virtual std::int32_t routerErrorSource() const { return routerErrorSource_; }
  void setRouterErrorSource(std::int32_t s) { routerErrorSource_ = s; }
  virtual bool errorHasProcess() const { return false; }

  std::string errorMsg;
  std::int64_t errorCode = 0;
  std::int32_t type = 0;
  velk::SourceErrorRef sourceError;

 private:
  std::int32_t routerErrorSource_ = 0;
};

using VELKErrorRef = std::shared_ptr<VELKError>;

// The error classes of the three request families; each manager builds its own.
template <typename Self>
class VELKErrorKind : public VELKError {
 public:
  using VELKError::VELKError;
  static std::shared_ptr<Self> errorWithType(std::int32_t type, std::int64_t code, std::string msg,
                                             velk::SourceErrorRef source) {
    return std::make_shared<Self>(type, code, std::move(msg), std::move(source));
  }
};

class VELKCGIHttpError : public VELKErrorKind<VELKCGIHttpError> {
 public:
  using VELKErrorKind::VELKErrorKind;
  std::string className() const override { return "VELKCGIHttpError"; }
};

class VELKWebOrbHttpError : public VELKErrorKind<VELKWebOrbHttpError> {
 public:
  using VELKErrorKind::VELKErrorKind;
  std::string className() const override { return "VELKWebOrbHttpError"; }
};

// Errors of the JSON API: the party is derived from the code's range.
class VELKHttpError : public VELKErrorKind<VELKHttpError> {
 public:
  using VELKErrorKind::VELKErrorKind;
  std::string className() const override { return "VELKHttpError"; }
  std::int32_t routerErrorSource() const override;
  bool errorHasProcess() const override;
};
