// Deployment values of the simulated router and cloud.
//
// The application and the simulated peers must agree on these: the field
// cipher's vector seed and byte constants, the administrator user name, and
// the codes the peers answer with. The defaults below are the values the
// application's own configuration defaults to; change both sides together.
#pragma once

#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <string>

#include <vector>

#include "sim/account_config.h"
#include "sim/wire.h"
#include "sim/identification_config.h"
#include "sim/smart_device.h"

namespace velk::sim {

// The field cipher's initialisation vector is built at run time from a
// 16-character seed: every byte of the seed goes through
// ((byte + add1) ^ mix) + add2, all modulo 256.
struct FieldCipherConfig {
  std::string ivSeed = "Rk7qL2mX9cT4zW8b";
  std::uint8_t add1 = 0x35;
  std::uint8_t mix = 0xA7;
  std::uint8_t add2 = 0x1C;
};

// Codes the simulated router puts in "err_no" (its own numbering: the
// application maps them through its router error map).
struct RouterCodes {
  int wrongPassword = 10001;
  int badParameter = 10002;
  int decryptFailed = 10003;
  int bindFailed = 10004;
  int notSupported = 53;  // what a router without the function list answers
};

// Codes the simulated cloud puts in "errcode". The login-expired code is the
// one the application turns into 100001 (its "account remote failed" alert).
struct CloudCodes {
  int loginExpired = -1100;
  int routerNotOnline = -1101;
  int routerNotBound = -1102;
  int notSupported = -1009;
  int wrongPassword = -1010;  // JSON API login; "vdata" carries {"count": failures}
  int accountLocked = -1018;
  int ticketInvalid = -1021;
  int badParameter = -1;
};

// A device of the simulated world beside the first router: a router or an
// extender with its own listener, state, sessions and cookies. `state` holds
// router state keys by name ("ssid", "bssid", "mac", "rid", "admin_password",
// "model", "extender", "bind_bssid" ...) applied over a default router's.
struct DeviceSpec {
  std::string name;
  int port = 0;  // 0 picks a free port
  json state = json::object();
};

// A second router (its own Wi-Fi, MAC, cloud id and administrator password)
// and an extender of the first router: the devices a person switches between
// by joining their Wi-Fi networks.
std::vector<DeviceSpec> secondRouterAndExtender();

struct SimConfig {
  std::string host = "127.0.0.1";
  int routerPort = 0;  // 0 picks a free port
  int cloudPort = 0;
  int identificationPort = 0;
  int webPort = 0;  // the report web host
  int pushPort = 0;  // the phone's push service
  // Where the CA certificate ("ca.der", "ca.pem") and the JSON API public key
  // ("json_api_public.pem") are written. Empty: a temporary folder that is
  // removed when the simulator is destroyed.
  std::filesystem::path stateDir;
  // The most request-log entries kept (the oldest go first).
  std::size_t logLimit = 20000;
  // The requests each connection to the simulated peers serves before they
  // close it: 1, one request per connection (a closed listener then refuses
  // at once); more, as a router that keeps HTTP/1.1's default does (an idle
  // connection is closed after 5 s, and every one when its server closes).
  std::size_t keepAlive = 1;
  FieldCipherConfig cipher;
  RouterCodes routerCodes;
  CloudCodes cloudCodes;
  // The router's fixed administrator user name ("user" of login and password
  // changes) and its factory administrator password.
  std::string adminUser = "bryxo";
  std::string factoryPassword = "bryxo";
  // The administrator password the simulated router starts with when it is
  // already set up.
  std::string adminPassword = "simadmin1";
  int rsaBits = 1024;
  // Failed JSON API logins before the router locks the account out.
  int loginAttempts = 5;
  AccountSimConfig account;
  // The first router's name in the request log and in faults.
  std::string routerName = "router-a";
  // Further devices, each answering on a port of its own.
  std::vector<DeviceSpec> devices;
  IdentificationSimConfig identification;
  // The smart device waiting to be set up (its ports free ones by default).
  bool smartDeviceEnabled = true;
  SmartDeviceConfig smartDevice;
};

// The default configuration with router B and the extender beside router A.
inline SimConfig worldConfig() {
  SimConfig c;
  c.devices = secondRouterAndExtender();
  return c;
}

}  // namespace velk::sim
