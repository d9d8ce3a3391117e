/*
 * Builds the error for a command refused over an absent input: a system-type bad-URL error whose
 * source error repeats the same message.
 */
#include "api/command_inputs.h"

#include "core/error.h"
#include "platform/net/http_client.h"

namespace velk::api {

VELKErrorRef missingInputError(const std::string& what) {
  const std::string message = what + " missing: the request was not sent";
  return VELKError::errWithType(
      VELKError::kTypeSystem, velk::net::HttpErrorCode::BadUrl, message,
      velk::makeSourceError(velk::net::kUrlDomain, velk::net::HttpErrorCode::BadUrl, nullptr, message));
}

}  // namespace velk::api
