// What the simulated peers remember: the router's settings and session, the
// cloud's accounts and registrations, the faults to inject and the request log.
// Each field is one row of a table, so that it reads and writes as JSON by name
// (the control path and the tests use the same names).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/wire.h"

namespace velk::sim {

struct RouterState {
  // Identity, as the model query and the function list report it.
  std::string model = "HALO8_G7";
  // The firmware text: a 10-character build prefix, then "V" and the dotted version.
  std::string version = "HALO8_G7R-V1.0.16.32120";
  std::string mode = "0";
  std::string bindBssid;  // reported only when non-empty (an extender names its router)
  std::string mac = "C8:EE:A6:10:20:30";
  std::string bssid = "C8:EE:A6:10:20:31";
  std::string deviceId;  // random at start
  std::string rid = "71860001";  // the router's id in the cloud

  // Administration.
  std::string adminPassword;  // from the configuration
  bool initialised = true;    // false: "no_param" is reported and setup requests need no login
  bool setupOpen = false;     // setup requests allowed without a session (until the Wi-Fi is set)
  bool extender = false;      // replies carry "Device-Model: OrbT4"; the login takes the plain password
  bool forbid = false;        // management refused: redirect to the refusal page
  bool online = true;         // as the cloud sees it
  // How long a restart (and the restart after a factory restore) keeps the
  // router away: its listener refuses connections, its login sessions are
  // gone and the cloud sees it offline. 0: restarts are not simulated.
  double restartSeconds = 0;
  // How long the Wi-Fi radio is away after a change of the router's Wi-Fi
  // names, keys or channels: its networks are gone for that long and come
  // back under their new names. 0: radio restarts are not simulated.
  double wifiRestartSeconds = 0;
  int jsonLoginFailures = 0;

  // First-setup Wi-Fi.
  std::string ssid = "Sim-WiFi";
  std::string wpaKey = "simwifi123";
  std::string wepKey;
  std::string wireEnable = "1";
  std::string apMode = "4";
  std::string networkMode = "9";

  // Function list.
  bool functionListSupported = true;
  std::string iosAv = "1.0.0";
  int iosFu = 0;
  std::string androidAv = "1.0.0";
  int androidFu = 0;
  std::string feature = "local_storage";
  json plugins;  // array of {"name","ver","status","feature"}

  // Router status record.
  double uptime = 86400;
  double cpu = 12.5;
  double mem = 40.0;

  // Settings of the feature command groups (wireless, guest, WAN, devices ...),
  // one JSON object per group keyed by the group's name, so that a group's
  // handlers keep what a write sent and a later read gives it back.
  json groups = json::object();

  // Sessions of the local login (cookie values) and the token handed out with them.
  std::set<std::string> sessions;
  std::string tokenId;
  // What a login hands out as "token_id": a fresh random token each time,
  // unless `loginToken` is set (then that text, whatever it holds) or
  // `loginWithoutToken` is (then the reply has no "token_id").
  std::string loginToken;
  bool loginWithoutToken = false;
  // Random keys issued: index → hexadecimal key, oldest dropped first.
  std::map<std::string, std::string> randKeys;
  std::deque<std::string> randKeyOrder;

  // The folder of the router's USB disk (sim/storage_disk.h); set by the
  // simulator at start, else a temporary folder of the router's own.
  std::string usbDiskRoot;
};

struct CloudAccount {
  std::string username;
  std::string qt;  // the account's login ticket as the application sends it ("Q;T")
  std::vector<std::string> rids;
};

struct CloudState {
  std::vector<CloudAccount> accounts;
  json otherRouters = json::array();  // routers the cloud knows besides the simulated one (list-reply objects)
  json pushTokens = json::object();   // device token → registration
  json pushSettings = json::object(); // router id → {"device_token","silence_start","silence_end"}
  json deviceFacts = json::array();
  json feedback = json::array();
};

enum class FaultKind { Delay, Refuse, Http500, Html, WrongContentType, ErrorCode, WrongShape, Spoil };

// One fault to inject. server: "router", "cloud", "identification" or "any". path: "" for every
// request of the server, an exact path ("/router/get_devid.cgi",
// "/api/router/ugetdevid"), a JSON API method ("login.login" or "login/login"),
// or a prefix ending in "*". device: for router faults, the simulated device
// whose requests it hits ("router-a", "router-b", "extender" ...); empty: every
// device's. A cloud fault with a device hits nothing.
// The longest delay, or life of a timed fault, that a fault may ask for.
inline constexpr double kMaxFaultSeconds = 86400;

struct Fault {
  std::string server = "router";
  std::string path;
  std::string device;
  FaultKind kind = FaultKind::Http500;
  double seconds = 0;  // Delay
  int code = 0;        // ErrorCode: the err_no or errcode
  json data;           // ErrorCode: the "data" / "vdata" sent with it
  std::string mode;    // Spoil: how the reply is spoiled (see sim/spoil.h)
  int times = 0;       // how many requests it hits; 0 until cleared

  // The router's requests to `path` answered `seconds` late (`times` of them).
  static Fault delay(std::string path, double seconds, int times = 0) {
    Fault f;
    f.path = std::move(path);
    f.kind = FaultKind::Delay;
    f.seconds = seconds;
    f.times = times;
    return f;
  }

  // A fault of `kind` on `path`, for the router unless `on` or `onDevice`
  // says otherwise; the rest reads as a chain:
  //   Fault::at(FaultKind::ErrorCode, "/app/x.cgi").withCode(3).hits(1)
  static Fault at(FaultKind kind, std::string path) {
    Fault f;
    f.kind = kind;
    f.path = std::move(path);
    return f;
  }
  Fault on(std::string s) && { server = std::move(s); return std::move(*this); }
  Fault onDevice(std::string d) && { device = std::move(d); return std::move(*this); }
  Fault hits(int n) && { times = n; return std::move(*this); }
  Fault withCode(int c) && { code = c; return std::move(*this); }
  Fault lasting(double s) && { seconds = s; return std::move(*this); }
  Fault spoiling(std::string m) && { mode = std::move(m); return std::move(*this); }
};

struct LogEntry {
  std::uint64_t seq = 0;
  std::string server;
  std::string device;  // the device that answered, or that the cloud relayed to ("" for the cloud's own paths)
  std::string method;
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;    // raw
  json form;           // decoded form pairs (or query pairs of a GET)
  json decrypted;      // the JSON API request after decryption (secrets masked), or the relayed call
  int status = 0;
  std::string reply;   // the reply body (the JSON API reply before encryption)
  int remotePort = 0;  // the client's end of the connection it came on

  std::string header(const std::string& name) const;  // case-insensitive, "" when absent
};

json toJson(const RouterState& s);
json toJson(const CloudState& s);
json toJson(const Fault& f);
json toJson(const LogEntry& e);
// Apply the keys present in a JSON object; unknown keys or wrong types give an error text.
bool patchRouter(RouterState& s, const json& patch, std::string* error);
bool patchCloud(CloudState& s, const json& patch, std::string* error);
bool faultFromJson(const json& j, Fault* out, std::string* error);
const char* faultKindName(FaultKind k);

json defaultPlugins();

}  // namespace velk::sim
