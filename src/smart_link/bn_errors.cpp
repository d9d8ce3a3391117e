/*
 * Wraps the kit's own codes, HTTP failures and socket failures as system-type application errors,
 * repeating code and message in a nested source error whose domain tells the origin.
 */
#include "smart_link/bn_errors.h"

VELKErrorRef BNErrorWithCode(std::int64_t code, const std::string& message) {
  return VELKError::errWithType(VELKError::kTypeSystem, code, message,
                                velk::makeSourceError(kBNErrorDomain, code,
                                                      nlohmann::json{{"err_code", code}, {"err_msg", message}}, message));
}

// The source error keeps the HTTP layer's own domain and gets no detail object.
VELKErrorRef BNErrorWithHttpError(const velk::net::HttpError& error) {
  return VELKError::errWithType(VELKError::kTypeSystem, error.code, error.message,
                                velk::makeSourceError(error.domain, error.code, nullptr, error.message));
}

VELKErrorRef BNErrorWithSocketError(const velk::net::SocketError& error) {
  const auto code = static_cast<std::int64_t>(error.code);
  // The operating system's errno survives only in these details; the outer code is the socket
  // layer's.
  return VELKError::errWithType(VELKError::kTypeSystem, code, error.message,
                                velk::makeSourceError(velk::net::kSocketDomain, code,
                                                      nlohmann::json{{"errno", error.sysError}}, error.message));
}
