#include "core/command.h"

#include "core/road_facts.h"
#include "core/road_session.h"

VELKBaseHttpCommand::VELKBaseHttpCommand() {
  const auto session = VELKRoadSession::installed();
  const auto router = session->currentRouter();
  if (router) {
    routerId = router->routerId;
    ticket = router->ticket;
    // A stored cookie that could not travel as a header is not sent: the
    // router then asks for a new login instead of every request failing.
    if (!velk::road::isUsableTicket(ticket)) ticket.clear();
    router_mac = router->bssid;
  }
  isLocalManageRouter_ = router ? session->isInLocalMode() : true;
  if (auto account = session->currentAccount()) {
    qt = account->qt;
  }
  requestMode = 0;
}

const std::string& VELKBaseHttpCommand::url() const {
  if (!urlResolved_) {
    urlResolved_ = true;
    std::string path = findRemoteURLPath();
    if (!path.empty()) url_ = cloudBaseURL() + "/" + path;
  }
  return url_;
}

void VELKBaseHttpCommand::setUrl(std::string url) {
  url_ = std::move(url);
  urlResolved_ = true;
}

bool VELKBaseHttpCommand::isLocalManageRouter() {
  if (url().empty()) isLocalManageRouter_ = true;
  return isLocalManageRouter_;
}

nlohmann::json VELKBaseHttpCommand::commonBody() {
  nlohmann::json body = nlohmann::json::object();
  if (isLocalManageRouter()) return body;
  if (!routerId.empty()) body["rid"] = routerId;
  // Sent as it is: the form encoding of the HTTP client escapes every value.
  if (!qt.empty()) body["qt"] = qt;
  return body;
}

nlohmann::json VELKBaseHttpCommand::commandBodys() {
  nlohmann::json body = commonBody();
  nlohmann::json own = bodys();
  if (own.is_object()) {
    for (auto it = own.begin(); it != own.end(); ++it) body[it.key()] = std::move(it.value());
  }
  return body;
}

bool VELKBaseHttpParser::parseResponse(const nlohmann::json&) { return false; }

VELKResult VELKBaseHttpParser::parseResult(const nlohmann::json&) { return {}; }

bool VELKBaseHttpParser::parseOwnedResponse(nlohmann::json&& response) {
  nlohmann::json reply = std::move(response);
  ownedReply_ = &reply;
  bool ok = parseResponse(reply);
  ownedReply_ = nullptr;
  return ok;
}

VELKResult VELKBaseHttpParser::wholePayload(const nlohmann::json& payload) {
  // A null payload may be a shared constant (an absent member): there is
  // nothing to move out of it anyway.
  if (!ownedReply_ || payload.is_null()) return payload;
  // The payload lies inside the reply this parser owns, which is not const.
  return std::move(const_cast<nlohmann::json&>(payload));
}
