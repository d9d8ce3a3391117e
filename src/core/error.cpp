/*
 * Builds the shared error objects and sorts JSON API codes by the party they concern.
 */
#include "core/error.h"

namespace velk {

SourceErrorRef makeSourceError(std::string domain, std::int64_t code, nlohmann::json userInfo,
                               std::string description) {
  auto e = std::make_shared<SourceError>();
  e->domain = std::move(domain);
  e->code = code;
  e->userInfo = std::move(userInfo);
  e->description = std::move(description);
  return e;
}

}  // namespace velk

VELKError::VELKError(std::int32_t t, std::int64_t code, std::string msg, velk::SourceErrorRef source)
    : errorMsg(std::move(msg)), errorCode(code), type(t), sourceError(std::move(source)) {}

std::shared_ptr<VELKError> VELKError::errWithType(std::int32_t type, std::int64_t code, std::string msg,
                                                  velk::SourceErrorRef source) {
  return std::make_shared<VELKError>(type, code, std::move(msg), std::move(source));
}

// The party comes from the code alone, so a value stored with setRouterErrorSource has no effect
// on this class. 130001 gives 1 and 160001 gives 2; codes outside the ranges, such as 200001, give
// 0.
std::int32_t VELKHttpError::routerErrorSource() const {
  if (errorCode >= 100000 && errorCode <= 130000) return 0;
  if (errorCode >= 130001 && errorCode <= 160000) return 1;
  if (errorCode >= 160001 && errorCode <= 199999) return 2;
  return 0;
}

// Matches single codes, not ranges: 130001 qualifies and 130002 does not.
bool VELKHttpError::errorHasProcess() const {
  return errorCode == 100005 || errorCode == 130001 || errorCode == 160001;
}
