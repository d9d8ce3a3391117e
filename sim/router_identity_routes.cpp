// Router commands of identity, login, random key, device id, initialisation,
// administrator password, first-setup Wi-Fi, binding and router information.
#include <algorithm>

#include "sim/routes.h"
#include "sim/wifi_air.h"

namespace velk::sim {

namespace router_identity_routes {
namespace {

// "bind_bssid" is left out, not sent empty, when the router has none.
json modelQuery(RouterCtx& c) {
  const RouterState& r = c.router();
  json item = {{"model", r.model}, {"version", r.version}, {"mode", r.mode}};
  if (!r.bindBssid.empty()) item["bind_bssid"] = r.bindBssid;
  return orbOk(json::array({item}));
}

json functionList(RouterCtx& c) {
  const RouterState& r = c.router();
  if (!r.functionListSupported) return cgiErr(c.config().routerCodes.notSupported, "not support");
  // The state holds the mode as text, while this reply carries it as a number; modelQuery sends
  // the text.
  json router = {{"mode", static_cast<int>(intOf(json(r.mode)))},
                 {"model", r.model},
                 {"fw_ver", r.version},
                 {"ios_av", r.iosAv},
                 {"ios_fu", r.iosFu},
                 {"android_av", r.androidAv},
                 {"android_fu", r.androidFu},
                 {"feature", r.feature}};
  // Plugins that are not an array go out as an empty list, so the reply keeps its shape.
  return cgiOk({{"router", router}, {"plugins", r.plugins.is_array() ? r.plugins : json::array()}});
}

json webLogin(RouterCtx& c) {
  RouterState& r = c.router();
  const RouterCodes& codes = c.config().routerCodes;
  if (c.param("user") != c.config().adminUser) return cgiErr(codes.wrongPassword, "user or password error");
  // The router takes a password enciphered with one of its random keys; an
  // extender takes it as typed.
  std::optional<std::string> password =
      r.extender ? std::optional<std::string>(c.param("pass")) : decryptRandKeyValue(c.peer, c.param("pass"));
  // A password that does not open gets the same answer as a wrong one or a wrong user. The session
  // starts only after this check.
  if (!password || *password != r.adminPassword) return cgiErr(codes.wrongPassword, "user or password error");
  std::string cookie = startSession(r);
  c.replyHeaders.emplace_back("Set-Cookie", cookie + ";path=/");
  // Such a router answers without "token_id"; the session cookie is set in both cases.
  if (r.loginWithoutToken) return cgiOk();
  return cgiOk({{"token_id", r.tokenId}});
}

// Without "key_index" a new key is issued; with one, the key already held under that index is
// returned, written directly after the index.
json randKey(RouterCtx& c) {
  RouterState& r = c.router();
  std::string index = c.param("key_index");
  if (index.empty()) return cgiOk({{"rand_key", issueRandKey(r)}});
  std::string key = randKeyFor(r, index);
  if (key.empty()) return cgiErr(c.config().routerCodes.badParameter, "key index not found");
  return cgiOk({{"rand_key", index + key}});
}

json deviceId(RouterCtx& c) { return cgiOk({{"devid", c.router().deviceId}}); }

json initStatus(RouterCtx& c) {
  RouterState& r = c.router();
  // Only "mod" changes the state, and the reply already shows the change: "no_param" is then 0.
  // Any other action just reads.
  if (c.param("action") == "mod") r.initialised = true;
  return cgiOk({{"no_param", r.initialised ? 0 : 1}});
}

json setPassword(RouterCtx& c) {
  RouterState& r = c.router();
  const RouterCodes& codes = c.config().routerCodes;
  if (c.param("user") != c.config().adminUser) return cgiErr(codes.badParameter, "user error");
  auto pwd1 = decryptRandKeyValue(c.peer, c.param("pwd1"));
  auto pwd2 = decryptRandKeyValue(c.peer, c.param("pwd2"));
  auto old = decryptRandKeyValue(c.peer, c.param("old_password"));
  // All three values must open before any is compared, so a failed decryption is reported apart
  // from a wrong password.
  if (!pwd1 || !pwd2 || !old) return cgiErr(codes.decryptFailed, "decrypt failed");
  if (pwd1->empty() || *pwd1 != *pwd2) return cgiErr(codes.badParameter, "passwords differ");
  // The old password is checked before the only write, so a refused request leaves the password as
  // it was.
  if (*old != r.adminPassword) return cgiErr(codes.wrongPassword, "old password error");
  r.adminPassword = *pwd1;
  return cgiOk();
}

// "dump" reads the Wi-Fi settings and "add" stores new ones. All checks of "add" come before the
// first write, so a refused request changes nothing.
json initWifi(RouterCtx& c) {
  RouterState& r = c.router();
  const RouterCodes& codes = c.config().routerCodes;
  const std::string op = c.param("op");
  if (op == "dump") {
    return cgiOk({{"AP_SSID", r.ssid},
                  {"wire_enable", r.wireEnable},
                  {"network_mode", r.networkMode},
                  {"ap_mode", r.apMode},
                  {"wep_key", r.wepKey},
                  {"wpa_key", r.wpaKey}});
  }
  if (op != "add") return cgiErr(codes.badParameter, "unknown op");
  if (c.param("AP_SSID").empty()) return cgiErr(codes.badParameter, "empty ssid");
  auto key = decryptRandKeyValue(c.peer, c.param("wpa_key"));
  if (!key) return cgiErr(codes.decryptFailed, "decrypt failed");
  r.ssid = c.param("AP_SSID");
  r.wpaKey = *key;
  // Optional: a field that is not sent keeps its value, unlike the name and the key, which are
  // always replaced.
  if (c.has("wire_enable")) r.wireEnable = c.param("wire_enable");
  if (c.has("ap_mode")) r.apMode = c.param("ap_mode");
  r.setupOpen = false;  // the Wi-Fi is the last step of the first setup
  // Comes last, once the new name and key are in the state.
  restartRadio(c.peer);
  return cgiOk();
}

// Reads the state at each call, so a password changed by setPassword shows in the next reply.
json loginAccount(RouterCtx& c) {
  return cgiOk({{"user", c.config().adminUser}, {"password", c.router().adminPassword}});
}

json bind(RouterCtx& c) {
  RouterState& r = c.router();
  CloudAccount* account = findAccount(c.peer.cloud, c.param("qt"));
  // Refused before the loop below, so a bad ticket leaves the router with the account it had.
  if (!account) return orbErr(c.config().routerCodes.bindFailed, "account ticket refused by the cloud");
  // A router belongs to one account at a time.
  for (auto& a : c.peer.cloud.accounts) a.rids.erase(std::remove(a.rids.begin(), a.rids.end(), r.rid), a.rids.end());
  // The loop also took the router from this account, so binding twice to the same account leaves
  // one entry.
  account->rids.push_back(r.rid);
  return orbOk(json::array({{{"mac", r.mac}, {"rid", r.rid}}}));
}

json routerInfo(RouterCtx& c) {
  const RouterState& r = c.router();
  return orbOk(json::array(
      {{{"uptime", r.uptime}, {"model", r.model}, {"version", r.version}, {"cpu", r.cpu}, {"mem", r.mem}}}));
}

// The envelope has to match the helpers a handler replies with: Orb for orbOk and orbErr, Cgi for
// cgiOk and cgiErr. The two commands that write the first setup's password and Wi-Fi are under
// Auth::Setup.
const RouterRoute kRoutes[] = {
    {"/webnoauth/model.cgi", Auth::None, Envelope::Orb, modelQuery},
    {"/webnoauth/router_function_list.cgi", Auth::None, Envelope::Cgi, functionList},
    {"/router/web_login.cgi", Auth::None, Envelope::Cgi, webLogin},
    {"/router/get_rand_key.cgi", Auth::None, Envelope::Cgi, randKey},
    {"/router/get_devid.cgi", Auth::Session, Envelope::Cgi, deviceId},
    {"/router/igd_param_status.cgi", Auth::None, Envelope::Cgi, initStatus},
    {"/router/new_user_pass_set.cgi", Auth::Setup, Envelope::Cgi, setPassword},
    {"/router/wireless_base_sec_ap_op.cgi", Auth::Setup, Envelope::Cgi, initWifi},
    {"/private/get_login_account.cgi", Auth::Session, Envelope::Cgi, loginAccount},
    {"/webOrb/bind.cgi", Auth::Session, Envelope::Orb, bind},
    {"/webOrb/getrouterinfo.cgi", Auth::Session, Envelope::Orb, routerInfo},
};

}  // namespace
}  // namespace router_identity_routes

// The table is a constant with static lifetime, so the span stays valid for the whole run.
std::span<const RouterRoute> identityRouterRoutes() { return router_identity_routes::kRoutes; }

}  // namespace velk::sim
