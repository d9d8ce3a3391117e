/*
 * Supplies the request details of web-orb commands and unwraps their replies. A cloud reply
 * carries errcode and vdata, and vdata holds the same err_no and data envelope that a local router
 * sends, so the cloud path ends in the local one. A bad code at either level sets error and stops
 * before parseResult; otherwise its return value becomes result.
 */
#include "core/weborb_family.h"

#include <algorithm>
#include <array>

#include "core/app_config.h"
#include "core/command_family.h"
#include "core/error_manager.h"
#include "core/json_value.h"

using velk::jsonv::has;
using velk::jsonv::member;

VELKWebOrbCommand::VELKWebOrbCommand() { serviceTypeId = kVELKWebOrbServiceId; }

std::string VELKWebOrbCommand::findRemoteURLPath() const {
  return velk::family::findPath(velk::family::webOrbCloudPaths(), className());
}

std::string VELKWebOrbCommand::cloudBaseURL() const { return velk::config::cloudApiBase(); }

nlohmann::json VELKWebOrbCommand::commandBodys() {
  // The base class builds the body first, because the helper works on the finished fields.
  return velk::family::encryptPasswordFields(*this, VELKBaseHttpCommand::commandBodys());
}

bool VELKWebOrbParser::parseResponse(const nlohmann::json& response) {
  if (isLocalRouterRequest) {
    parseLocalWebOrbResponse(response);
  } else {
    parseRemoteWebOrbReponse(response);
  }
  // Success is judged by error alone, so error must be null before parsing starts.
  return error == nullptr;
}

void VELKWebOrbParser::parseRemoteWebOrbReponse(const nlohmann::json& response) {
  auto code = velk::jsonv::code(member(response, "errcode"));
  if (!code) {
    error = VELKWebOrbHttpSystemErrorManager::sharedManager().malformedReplyError(
        "parseRemoteWebOrbReponse-errcode is no whole number");
    return;
  }
  if (*code != 0) {
    error = velk::family::envelopeError(VELKWebOrbHttpSystemErrorManager::sharedManager(), *code,
                                        "parseRemoteWebOrbReponse-server error", 0);
    return;
  }
  // For {"errcode":0,"vdata":{"err_no":0,"data":X}}, parseResult receives X.
  parseLocalWebOrbResponse(member(response, "vdata"));
}

void VELKWebOrbParser::parseLocalWebOrbResponse(const nlohmann::json& response) {
  // A reply that is no object is not an error in itself: parseResult gets null and decides what
  // that means.
  if (!response.is_object()) {
    result = parseResult(nullptr);
    return;
  }
  auto code = velk::jsonv::code(member(response, "err_no"));
  if (!code) {
    error = VELKWebOrbHttpSystemErrorManager::sharedManager().malformedReplyError(
        "parseLocalWebOrbResponse-err_no is no whole number");
    return;
  }
  if (*code != 0) {
    // The has check must come first, since reading an absent key from a const JSON object is
    // undefined.
    std::string domain =
        has(response, "err_des") ? velk::jsonv::text(response["err_des"]) : "parseLocalWebOrbResponse-server error";
    error = velk::family::envelopeError(VELKWebOrbHttpSystemErrorManager::sharedManager(), *code, std::move(domain), 1);
    return;
  }
  result = parseResult(member(response, "data"));
}

namespace {

// Commands whose replies are read whatever router is current.
constexpr std::array<const char*, 5> kWebOrbSkipList = {
    "VELKWebOrbRecognizerCommand", "VELKWebOrbQueryRoutersListCmd", "VELKWebOrbFeedBackCommand",
    "VELKQueryWeeklyReportCommand", "VELKCGIRandKeyCommand",
};

}  // namespace

bool VELKWebOrbHttpServiceChecker::shouldIgnoreServiceResultCheck(const VELKBaseHttpCommand& command) const {
  std::string name = command.className();
  // The match is on the exact class name, so renaming a listed command means changing its entry
  // too.
  return std::any_of(kWebOrbSkipList.begin(), kWebOrbSkipList.end(), [&](const char* n) { return name == n; });
}
