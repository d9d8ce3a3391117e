/*
 * Splits a reply envelope by its error code: zero hands the payload to the subclass's parseResult,
 * anything else becomes an error from the shared error manager.
 */
#include "core/json_api_family.h"

#include "core/error_manager.h"
#include "core/json_value.h"

bool VELKHttpParser::parseResponse(const nlohmann::json& response) {
  using velk::jsonv::has;
  using velk::jsonv::member;
  auto code = velk::jsonv::code(member(response, "errcode"));
  if (!code) {
    error = VELKHttpErrorSystemManager::sharedManager().malformedReplyError("errcode is no whole number");
    return false;
  }
  if (*code != 0) {
    std::string domain = has(response, "errdesc") ? velk::jsonv::text(response["errdesc"]) : "server error";
    nlohmann::json userInfo = nullptr;
    if (has(response, "vdata")) userInfo = {{"attachInfo", response["vdata"]}};
    error = VELKHttpErrorSystemManager::sharedManager().transferRouterError(
        velk::makeSourceError(std::move(domain), *code, std::move(userInfo)));
    // When the manager maps the code to no error, the reply counts as a success, but parseResult
    // is not run.
    return error == nullptr;
  }
  result = parseResult(member(response, "vdata"));
  return error == nullptr;
}
