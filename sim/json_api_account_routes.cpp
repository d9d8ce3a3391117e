// JSON API methods of the administrator login, the initialisation check, the
// ticket check and the cloud's feedback.
#include "sim/routes.h"

namespace velk::sim {

namespace json_api_account_routes {
namespace {

json login(JsonApiCtx& c) {
  RouterState& r = c.peer.router;
  const CloudCodes& codes = c.peer.config.cloudCodes;
  if (r.jsonLoginFailures >= c.peer.config.loginAttempts) return apiErr(codes.accountLocked, "account is locked");
  // The body is already encrypted as a whole; a password enciphered with a
  // random key is accepted too.
  std::string password = c.param("admpwd");
  if (auto plain = decryptRandKeyValue(c.peer, password)) password = *plain;
  if (password != r.adminPassword) {
    ++r.jsonLoginFailures;
    return apiErr(codes.wrongPassword, "password error", {{"count", r.jsonLoginFailures}});
  }
  r.jsonLoginFailures = 0;
  std::string cookie = startSession(r);
  return apiOk({{"count", 0},
                {"has_bind", ridBound(c.peer.cloud, r.rid)},
                {"mac", r.mac},
                {"router_id", r.rid},
                {"ssid", r.ssid},
                {"bssid", r.bssid},
                {"ticket", cookie}});
}

json initCheck(JsonApiCtx& c) { return apiOk({{"type", c.peer.router.initialised ? 1 : 0}}); }

json checkTicket(JsonApiCtx& c) {
  if (sessionValid(c.peer.router, c.param("ticket"))) return apiOk();
  return apiErr(c.peer.config.cloudCodes.ticketInvalid, "ticket invalid");
}

json addFeedback(JsonApiCtx& c) {
  c.peer.cloud.feedback.push_back(c.params);
  return apiOk();
}

const JsonApiRoute kRoutes[] = {
    {"login.login", "login/login", CloudScope::Router, login},
    {"init.check", "", CloudScope::Open, initCheck},
    {"system.checkticket", "", CloudScope::Open, checkTicket},
    {"", "system/addFeedback", CloudScope::Open, addFeedback},
};

}  // namespace
}  // namespace json_api_account_routes

std::span<const JsonApiRoute> accountJsonApiRoutes() { return json_api_account_routes::kRoutes; }

}  // namespace velk::sim
