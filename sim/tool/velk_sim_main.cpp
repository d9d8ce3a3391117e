// velk-sim: the simulated router and cloud for a person or a demo run.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "sim/simulator.h"

namespace {

const char* kUsage =
    "usage: velk-sim [--router-port N] [--cloud-port M] [--state-dir DIR] [--host ADDR]\n"
    "                [--uninitialised] [--extender]\n"
    "\n"
    "Runs the simulated router (plain HTTP) and cloud (HTTPS) on loopback until killed.\n"
    "Port 0 (the default) picks a free port; the ports in use are printed at start.\n"
    "The state folder (default ./velk-sim-state) receives ca.der and ca.pem (the\n"
    "cloud's test CA, for the application's \"ca.der\") and json_api_public.pem\n"
    "(the JSON API public key), account_public.pem and account_upgrade_public.pem (the\n"
    "account service's default key and the key that opens its replacement keys).\n"
    "The account service answers \"/request.php\" and \"/api.php\" on the cloud port (HTTPS)\n"
    "and, for the client's http fallback, on the router port.\n"
    "\n"
    "Control path, on either port, JSON:\n"
    "  GET  /__sim/info                 ports, bases, CA and key paths\n"
    "  GET  /__sim/state                router and cloud state\n"
    "  POST /__sim/state                {\"router\": {...}, \"cloud\": {...}} sets the keys given\n"
    "  POST /__sim/factory_reset        a router that is not set up, with the factory password\n"
    "  GET  /__sim/log[?path=P]         the request log; DELETE (or POST /__sim/log/clear) empties it\n"
    "  GET  /__sim/fault                the faults; DELETE (or POST /__sim/fault/clear) clears them\n"
    "  POST /__sim/fault                {\"server\": \"router|cloud|any\", \"path\": \"/router/get_devid.cgi\",\n"
    "                                    \"kind\": \"delay|refuse|http500|html|content_type|error_code|wrong_shape\",\n"
    "                                    \"seconds\": 3, \"code\": 7, \"data\": {...}, \"times\": 1}\n"
    "                                   A \"refuse\" without a path closes that server's listening socket\n"
    "                                   (for \"seconds\" when given); with a path it resets the connection.\n"
    "                                   The other port's control path stays open.\n"
    "                                   Account service faults: server \"cloud\" (https) or \"router\" (http),\n"
    "                                   path \"/request.php\" or an operation (\"UserIntf.login\").\n"
    "  GET  /__sim/account              accounts, sent SMS codes, activation links, captchas\n"
    "  GET  /__sim/account/sms[?account=N]   the SMS codes sent (newest last)\n"
    "  GET  /__sim/account/activations  the activation links sent; GET a link to activate\n"
    "  GET  /__sim/account/captchas     captcha id -> answer\n"
    "  POST /__sim/account/users        {\"username\"|\"email\"|\"mobile\": ..., \"password\": ...} adds an account\n"
    "  POST /__sim/account/rotate_key   a new service key: the next request is answered with 1021001\n"
    "  POST /__sim/account/settings     {\"captcha_after_failures\": 3, \"register_needs_captcha\": false,\n"
    "                                    \"echo_vt_guid\": true, \"set_cookies\": true}\n";

bool parsePort(const char* text, int* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v > 65535) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  velk::sim::SimConfig config;
  bool uninitialised = false, extender = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::cerr << "velk-sim: " << name << " needs a value\n" << kUsage;
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--router-port") {
      if (!parsePort(value("--router-port"), &config.routerPort)) return std::cerr << "velk-sim: bad port\n", 2;
    } else if (arg == "--cloud-port") {
      if (!parsePort(value("--cloud-port"), &config.cloudPort)) return std::cerr << "velk-sim: bad port\n", 2;
    } else if (arg == "--state-dir") {
      config.stateDir = value("--state-dir");
    } else if (arg == "--host") {
      config.host = value("--host");
    } else if (arg == "--uninitialised") {
      uninitialised = true;
    } else if (arg == "--extender") {
      extender = true;
    } else {
      std::cerr << "velk-sim: unknown argument " << arg << "\n" << kUsage;
      return 2;
    }
  }
  if (config.stateDir.empty()) config.stateDir = "velk-sim-state";

  // Block the stop signals before any thread starts, then wait for one.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  velk::sim::Simulator sim(config);
  std::string error;
  if (!sim.start(&error)) {
    std::cerr << "velk-sim: " << error << "\n";
    return 1;
  }
  if (uninitialised) sim.factoryReset();
  if (extender) {
    sim.updateRouter([](velk::sim::RouterState& r) {
      r.extender = true;
      r.model = "OrbT4";
    });
  }
  std::error_code ec;
  std::cout << "router " << sim.routerBase() << "\n"
            << "router-port " << sim.routerPort() << "\n"
            << "cloud " << sim.cloudBase() << "\n"
            << "cloud-port " << sim.cloudPort() << "\n"
            << "cloud-api " << sim.cloudApiBase() << "\n"
            << "json-api-local " << sim.jsonApiLocalUrl() << "\n"
            << "ca " << std::filesystem::absolute(sim.caDerPath(), ec).string() << "\n"
            << "json-api-public-key " << std::filesystem::absolute(sim.publicKeyPath(), ec).string() << "\n"
            << "account " << sim.accountBase() << " (http twin " << sim.accountHttpBase() << ")\n"
            << "account-public-key " << std::filesystem::absolute(sim.stateDir() / "account_public.pem", ec).string()
            << "\n"
            << "account-upgrade-key "
            << std::filesystem::absolute(sim.stateDir() / "account_upgrade_public.pem", ec).string() << "\n"
            << "account-user " << sim.config().account.demoUser << " / " << sim.config().account.demoPassword << "\n"
            << "admin-user " << sim.config().adminUser << "\n"
            << "admin-password " << sim.routerState().adminPassword << "\n"
            << std::flush;
  int sig = 0;
  sigwait(&stopSignals, &sig);
  sim.stop();
  return 0;
}
