/*
 * Gives the router CGI commands their cloud address and body, and turns decoded replies into a
 * result or an error. A reply relayed by the cloud is opened in two steps: the outer errcode must
 * be 0, then vdata is read exactly like a local reply.
 */
#include "core/cgi_family.h"

#include <algorithm>
#include <array>

#include "core/app_config.h"
#include "core/command_family.h"
#include "core/error_manager.h"
#include "core/json_value.h"

using velk::jsonv::has;
using velk::jsonv::member;

VELKCGICommand::VELKCGICommand() { serviceTypeId = kVELKCGIServiceId; }

// className() is virtual, so the table is searched with the concrete command's name.
std::string VELKCGICommand::findRemoteURLPath() const {
  return velk::family::findPath(velk::family::cgiCloudPaths(), className());
}

std::string VELKCGICommand::cloudBaseURL() const { return velk::config::cloudApiBase(); }

// The base call merges common and own fields first, so the encryption sees the final body.
nlohmann::json VELKCGICommand::commandBodys() {
  return velk::family::encryptPasswordFields(*this, VELKBaseHttpCommand::commandBodys());
}

bool VELKCGIParser::parseResponse(const nlohmann::json& response) {
  if (isLocalRouterRequest) {
    parseLocalCGIResponse(response);
  } else {
    parseRemoteCGIResponse(response);
  }
  // Nothing here clears error, so a parser object serves one reply.
  return error == nullptr;
}

void VELKCGIParser::parseRemoteCGIResponse(const nlohmann::json& response) {
  auto code = velk::jsonv::code(member(response, "errcode"));
  if (!code) {
    error = VELKCGIHttpSystemErrorManager::sharedManager().malformedReplyError(
        "parseRemoteCGIResponse-errcode is no whole number");
    return;
  }
  if (*code != 0) {
    error = velk::family::envelopeError(VELKCGIHttpSystemErrorManager::sharedManager(), *code,
                                        "parseRemoteCGIResponse-server error", 0);
    return;
  }
  parseLocalCGIResponse(member(response, "vdata"));
}

void VELKCGIParser::parseLocalCGIResponse(const nlohmann::json& response) {
  // An array, text or null has no err_no to check and becomes the result directly.
  if (!response.is_object()) {
    result = parseResult(response);
    return;
  }
  auto code = velk::jsonv::code(member(response, "err_no"));
  if (!code) {
    error = VELKCGIHttpSystemErrorManager::sharedManager().malformedReplyError(
        "parseLocalCGIResponse-err_no is no whole number");
    return;
  }
  if (*code != 0) {
    std::string domain =
        has(response, "err_msg") ? velk::jsonv::text(response["err_msg"]) : "parseLocalCGIResponse-server error";
    // The last argument is 1 for the router's own err_no and 0 for the cloud's errcode.
    error = velk::family::envelopeError(VELKCGIHttpSystemErrorManager::sharedManager(), *code, std::move(domain), 1);
    return;
  }
  result = parseResult(response);
}

namespace {

// Commands whose replies are read whatever router is current: the login, the
// extender login, the initialisation check and the random key.
constexpr std::array<const char*, 4> kCGISkipList = {
    "VELKCGILoginCommand",
    "VELKLoginRepeterCMD",
    "VELKCGICheckInitCommand",
    "VELKCGIRandKeyCommand",
};

}  // namespace

bool VELKCGIHttpServiceChecker::shouldIgnoreServiceResultCheck(const VELKBaseHttpCommand& command) const {
  std::string name = command.className();
  return std::any_of(kCGISkipList.begin(), kCGISkipList.end(), [&](const char* n) { return name == n; });
}
