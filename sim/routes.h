// The command tables of the simulated peers. Each table is a list of rows
// (path → handler); a new group of commands is a new file with its own table
// and one line in route_tables.cpp. A group's handlers and tables live in a
// namespace named after its file (wan_routes, ...): the build may compile
// several files as one unit, where generic handler names would meet.
// Handlers run under the simulator's lock, one request at a time, and return
// the reply's JSON.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/config.h"
#include "sim/field_cipher.h"
#include "sim/smart_device.h"
#include "sim/state.h"
#include "sim/wire.h"

namespace velk::sim {

class PushService;

// What the simulated peers share while one request is handled.
struct PeerContext {
  RouterState& router;  // the device a request reached (the first router for the cloud's own paths)
  CloudState& cloud;
  const SimConfig& config;
  const FieldCipher& cipher;
  std::vector<RouterState*> devices = {};  // every simulated device, the first router first
  // Restarts the router once the current reply has gone out (see RouterState::restartSeconds).
  std::function<void()> restart;
  // Runs `fn` with the same device's context, under the simulator's lock,
  // after `seconds` of the simulator's clock (unless it stops first).
  std::function<void(double seconds, std::function<void(PeerContext&)> fn)> later = {};
  // The simulator's wall clock: seconds since 1970, moved on with its clock.
  std::function<double()> wallClock = {};
  // Tells the world that the router's Wi-Fi radio restarts for that many
  // seconds (see RouterState::wifiRestartSeconds).
  std::function<void(double seconds)> radioRestart;
  // The smart device the router's provisioning plug-in reaches (none without one).
  class SmartDevice* smartDevice = nullptr;
  // The phone's push service the cloud sends event pushes through (none while it does not run).
  PushService* push = nullptr;
};

// ---- Router CGI --------------------------------------------------------

// Who may call a router path: anyone; only with a live session cookie (else a
// redirect to the login page); or also without a session while the router is
// being set up.
enum class Auth { None, Session, Setup };
// The reply envelope, which decides how injected error codes and wrong shapes look.
enum class Envelope { Cgi, Orb };

struct RouterCtx {
  PeerContext& peer;
  std::string path;
  const Form& form;
  bool relayed = false;  // called by the cloud on the router's behalf
  std::vector<std::pair<std::string, std::string>> replyHeaders;

  RouterState& router() { return peer.router; }
  const SimConfig& config() const { return peer.config; }
  std::string param(const std::string& key) const;
  bool has(const std::string& key) const { return form.count(key) != 0; }
};

using RouterHandler = json (*)(RouterCtx&);

struct RouterRoute {
  std::string_view path;
  Auth auth;
  Envelope envelope;
  RouterHandler handler;
};

// ---- Cloud API ---------------------------------------------------------

// What a cloud path checks: nothing; the account ticket "qt"; or the ticket
// and a router id "rid" bound to that account.
enum class CloudScope { Open, Account, Router };

struct CloudCtx {
  PeerContext& peer;
  std::string path;  // "router/ugetrandkey"
  const Form& form;
  CloudAccount* account = nullptr;  // set for Account and Router scope
  // Runs a router path on the router's behalf; nullopt when the router has no such path.
  std::function<std::optional<json>(const std::string& routerPath, const Form& form)> relay;

  std::string param(const std::string& key) const;
};

using CloudHandler = json (*)(CloudCtx&);

// A row either relays to a router path (handler null; relayTo "" means the
// body's "cgi_path") or answers itself. A path beginning with "/" is served at
// the site root instead of under "/api/".
struct CloudRoute {
  std::string_view path;
  CloudScope scope;
  std::string_view relayTo;
  CloudHandler handler;
};

// ---- JSON API ----------------------------------------------------------

struct JsonApiCtx {
  PeerContext& peer;
  json params;                      // the decrypted body (local) or the form (cloud)
  bool local = true;
  CloudAccount* account = nullptr;  // cloud mode with a valid "qt"

  std::string param(const std::string& key) const;
};

using JsonApiHandler = json (*)(JsonApiCtx&);

// cmd: "module.method" of the local endpoint ("" = cloud only); url:
// "module/method" of the older cloud base ("" = local only). scope applies to
// cloud calls.
struct JsonApiRoute {
  std::string_view cmd;
  std::string_view url;
  CloudScope scope;
  JsonApiHandler handler;
};

// ---- Tables --------------------------------------------------------------

std::vector<std::span<const RouterRoute>> routerRouteTables();
std::vector<std::span<const CloudRoute>> cloudRouteTables();
std::vector<std::span<const JsonApiRoute>> jsonApiRouteTables();

std::span<const RouterRoute> identityRouterRoutes();
std::span<const RouterRoute> systemRouterRoutes();
std::span<const CloudRoute> systemCloudRoutes();
std::span<const JsonApiRoute> systemJsonApiRoutes();
std::span<const RouterRoute> storageRouterRoutes();
std::span<const CloudRoute> accountCloudRoutes();
std::span<const JsonApiRoute> accountJsonApiRoutes();
std::span<const JsonApiRoute> routerJsonApiRoutes();
std::span<const RouterRoute> wifiRouterRoutes();
std::span<const CloudRoute> wifiCloudRoutes();
std::span<const RouterRoute> wifiScheduleRouterRoutes();
std::span<const CloudRoute> wifiScheduleCloudRoutes();
std::span<const RouterRoute> wanRouterRoutes();
std::span<const CloudRoute> wanCloudRoutes();
std::span<const RouterRoute> repeaterRouterRoutes();
std::span<const RouterRoute> smartLinkRouterRoutes();
std::span<const CloudRoute> repeaterCloudRoutes();
std::span<const RouterRoute> speedtestRouterRoutes();
std::span<const CloudRoute> speedtestCloudRoutes();
std::span<const RouterRoute> securityRouterRoutes();
std::span<const CloudRoute> securityCloudRoutes();
std::span<const RouterRoute> devicesRouterRoutes();
std::span<const CloudRoute> devicesCloudRoutes();
std::span<const JsonApiRoute> devicesJsonApiRoutes();
// A group of router settings in router.groups, with every key of `defaults`
// present and of the default's kind (a missing or mistyped key is reset).
json& groupState(RouterState& router, const char* name, const json& defaults);
// Puts a host on the router's device list (replacing one of the same MAC).
void joinRouterHost(RouterState& router, const json& host);
// Puts a guest's request on the router's touch-to-connect list (replacing one of the same MAC).
void addGuestRequest(RouterState& router, const json& request);
// The smart device's entry in the router's host list once it joined the Wi-Fi.
json smartDeviceHost(const SmartDeviceConfig& device);

// ---- Shared router logic -------------------------------------------------

// A new random key: 32-character index followed by a 32-digit hexadecimal key.
std::string issueRandKey(RouterState& router);
// The key of an index, "" when unknown.
std::string randKeyFor(const RouterState& router, const std::string& index);
// A value the random-key adapter made (index + ciphertext) back to its text.
std::optional<std::string> decryptRandKeyValue(const PeerContext& peer, std::string_view value);
// A new login session; returns the cookie ("sid=...") the client sends back.
std::string startSession(RouterState& router);
bool sessionValid(const RouterState& router, std::string_view cookieHeader);

// The extender's own pages (extender_pages.cpp): the page's markup, or the
// address it redirects to. nullopt: not a page of an extender. Finishing the
// set-up of an extender that is not set up changes its state.
struct ExtenderPage {
  std::string html;
  std::string redirect;
};
std::optional<ExtenderPage> extenderPage(RouterState& extender, const std::string& path,
                                         std::string_view cookieHeader);
CloudAccount* findAccount(CloudState& cloud, std::string_view qt);
// Whether any account has the router id bound.
bool ridBound(const CloudState& cloud, std::string_view rid);

inline constexpr std::string_view kSessionCookie = "sid";

}  // namespace velk::sim
