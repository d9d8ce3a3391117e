// Cloud paths of the router identity commands (relayed to the router) and of
// the account: router list, unbinding, push registration, feedback, the
// festival query and the honour page.
#include <algorithm>

#include "sim/routes.h"

namespace velk::sim {

namespace cloud_account_routes {
namespace {

// Handles cloud requests about an account and its routers: the handlers work through CloudCtx,
// changing the account's router ids or the cloud's push and feedback records, and return the JSON
// reply. The route table at the end pairs a path with a handler here or with a router CGI path
// that the command is relayed to. Registering or clearing a push token also drops the silence
// windows stored for that token, so the two stores stay in step.
json routerPassword(CloudCtx& c) {
  return cloudOk(cgiOk({{"username", c.peer.config.adminUser}, {"password", c.peer.router.adminPassword}}));
}

// The reply follows the order of the account's router ids. A simulated device is preferred for an
// id, then the cloud's stored records of other routers; an id found in neither is left out.
json routerList(CloudCtx& c) {
  std::vector<RouterState*> devices = c.peer.devices;
  if (devices.empty()) devices.push_back(&c.peer.router);
  json list = json::array();
  for (const auto& rid : c.account->rids) {
    auto device = std::find_if(devices.begin(), devices.end(), [&](const RouterState* d) { return d->rid == rid; });
    if (device != devices.end()) {
      const RouterState& r = **device;
      list.push_back({{"mac", r.mac},
                      {"rid", r.rid},
                      {"broad_id", r.model},
                      {"wifi_mac", r.bssid},
                      {"broad_version", r.version},
                      {"ssid", r.ssid},
                      {"is_online", r.online ? "1" : "0"}});
      // Without this, an id that also has a stored record would be listed twice.
      continue;
    }
    for (const auto& other : c.peer.cloud.otherRouters) {
      if (other.is_object() && textOf(other.value("rid", json())) == rid) list.push_back(other);
    }
  }
  return cloudOk({{"list", list}});
}

// An empty id gets the same error as an id the account does not hold. Only the first match is
// erased, so the list is expected to hold each id once.
json unbind(CloudCtx& c) {
  auto& rids = c.account->rids;
  const std::string rid = c.param("rid");
  auto it = std::find(rids.begin(), rids.end(), rid);
  if (rid.empty() || it == rids.end()) return cloudErr(c.peer.config.cloudCodes.routerNotBound, "router is not bound");
  rids.erase(it);
  return cloudOk(cgiOk());
}

// Drops the windows a token set for single routers.
void forgetRouterWindows(CloudState& cloud, const std::string& token) {
  if (!cloud.pushSettings.is_object()) return;
  for (auto it = cloud.pushSettings.begin(); it != cloud.pushSettings.end();) {
    // The is_object test comes first because value() throws on anything but an object.
    if (it->is_object() && textOf(it->value("device_token", json())) == token) {
      it = cloud.pushSettings.erase(it);
    } else {
      ++it;
    }
  }
}

json pushRegister(CloudCtx& c) {
  const std::string token = c.param("device_token");
  if (token.empty()) return cloudErr(c.peer.config.cloudCodes.badParameter, "device_token missing");
  // Keyed by token, so registering a token again replaces its earlier form.
  c.peer.cloud.pushTokens[token] = formToJson(c.form);
  // A registration carries the window for all its routers.
  forgetRouterWindows(c.peer.cloud, token);
  return cloudOk(orbOk(json::object()));
}

json pushClear(CloudCtx& c) {
  const std::string token = c.param("device_token");
  if (token.empty()) return cloudErr(c.peer.config.cloudCodes.badParameter, "device_token missing");
  c.peer.cloud.pushTokens.erase(token);
  forgetRouterWindows(c.peer.cloud, token);
  return cloudOk(orbOk(json::object()));
}

// An info_type of 1 or more appends the whole form to the device facts; anything lower stores a
// silence window. The window's key is the router_ids text as sent, so "a,b" and "b,a" make two
// entries. The device_token kept inside is what forgetRouterWindows matches on.
json pushUpdate(CloudCtx& c) {
  if (intOf(json(c.param("info_type"))) >= 1) {
    c.peer.cloud.deviceFacts.push_back(formToJson(c.form));
  } else {
    const std::string routers = c.param("router_ids");
    if (routers.empty()) return cloudErr(c.peer.config.cloudCodes.badParameter, "router_ids missing");
    c.peer.cloud.pushSettings[routers] = {{"device_token", c.param("device_token")},
                                          {"silence_start", c.param("silence_start")},
                                          {"silence_end", c.param("silence_end")}};
  }
  return cloudOk(orbOk(json::object()));
}

// Feedback and the festival query answer in the JSON API envelope.
json feedback(CloudCtx& c) {
  c.peer.cloud.feedback.push_back(formToJson(c.form));
  return apiOk();
}

json festivalTypes(CloudCtx&) { return apiOk(json::array({{{"status", 0}, {"typeId", 0}}})); }

// The honour page answers a bare object.
json honour(CloudCtx&) { return {{"img_url", "https://127.0.0.1/honor.png"}, {"date", "2024-01-01"}}; }

const CloudRoute kRoutes[] = {
    {"router/ugetrandkey", CloudScope::Router, "/router/get_rand_key.cgi", nullptr},
    {"router/ugetdevid", CloudScope::Router, "/router/get_devid.cgi", nullptr},
    {"router/usetuserpass", CloudScope::Router, "/router/new_user_pass_set.cgi", nullptr},
    {"router/ugetuserpass", CloudScope::Router, "", routerPassword},
    {"router/ucallcgi", CloudScope::Router, "", nullptr},
    {"webnoauth/ugetrouterfunctionlist", CloudScope::Router, "/webnoauth/router_function_list.cgi", nullptr},
    {"user/getrouterlist", CloudScope::Account, "", routerList},
    {"user/unbind", CloudScope::Account, "", unbind},
    {"push/registerapnstoken", CloudScope::Account, "", pushRegister},
    {"push/clearapnstoken", CloudScope::Account, "", pushClear},
    {"push/updateapnstoken", CloudScope::Account, "", pushUpdate},
    {"user/addfeedback", CloudScope::Open, "", feedback},
    {"festiva/getvalidtype", CloudScope::Account, "", festivalTypes},
    {"/honor.php", CloudScope::Open, "", honour},
};

}  // namespace
}  // namespace cloud_account_routes

std::span<const CloudRoute> accountCloudRoutes() { return cloud_account_routes::kRoutes; }

}  // namespace velk::sim
