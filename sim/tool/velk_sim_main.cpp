// velk-sim: the simulated router and cloud for a person or a demo run.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/ports.h"
#include "sim/live_world.h"
#include "sim/simulator.h"
#include "sim/upstream.h"

namespace {

// Goes to stdout for --help, and to stderr after the error line when an option lacks its value or
// is unknown. A value that is present but out of range gets its own one-line message without this
// text. Nothing ties these lines to the parser in main, so a new or renamed option has to be
// changed in both places, and so do limits such as the 1 to 1000 of --keep-alive.
const char* kUsage =
    "usage: velk-sim [--router-port N] [--cloud-port M] [--identification-port K] [--web-port W]\n"
    "                [--state-dir DIR] [--host ADDR] [--keep-alive N]\n"
    "                [--uninitialised | --fresh] [--upstream KIND] [--extender] [--world] [--live]\n"
    "\n"
    "Runs the simulated router (plain HTTP) and cloud (HTTPS) on loopback until killed.\n"
    "Port 0 (the default) picks a free port; the ports in use are printed at start.\n"
    "--world adds a second router and an extender, each on a free port of its own\n"
    "(\"device\" lines at start); the log names the device that answered each request.\n"
    "A port that another program already listens on is refused (exit status 1).\n"
    "--keep-alive N serves up to N requests (1 to 1000) on each connection, as a router\n"
    "that keeps HTTP/1.1's default does; an idle connection is closed after 5 s, and\n"
    "every one when its server closes (a \"refuse\" fault without a path). The default,\n"
    "1, closes each connection after its reply.\n"
    "The state folder (default ./velk-sim-state) receives ca.der and ca.pem (the\n"
    "cloud's test CA, for the application's \"ca.der\") and json_api_public.pem\n"
    "(the JSON API public key), account_public.pem and account_upgrade_public.pem (the\n"
    "account service's default key and the key that opens its replacement keys).\n"
    "The account service answers \"/request.php\" and \"/api.php\" on the cloud port (HTTPS)\n"
    "and, for the client's http fallback, on the router port.\n"
    "The identification service answers \"/macquery\" and \"/update\" on its own plain-HTTP port (the\n"
    "application's default configuration expects 18090).\n"
    "--fresh (or --uninitialised) starts the router as from the box: not set up, the\n"
    "factory password, bound to no account; the setup wizard sets it up.\n"
    "--upstream KIND says what its WAN port is plugged into: pppoe, dhcp, static, none\n"
    "(no cable) or any (the default: every access mode works).\n"
    "--live starts the router's world: its download speed, connected hosts, run time\n"
    "and WAN state follow the clock (see /__sim/world).\n"
    "\n"
    "Control path, on either port, JSON; the Host must be a loopback name (or --host),\n"
    "a request with a foreign Origin is refused, and all but GET need \"X-Velk: 1\":\n"
    "  GET  /__sim/info                 ports, bases, CA and key paths\n"
    "  GET  /__sim/devices              the devices: name, base, port, ssid, bssid, extender\n"
    "  GET  /__sim/state                router, cloud and devices state\n"
    "  POST /__sim/state                {\"router\": {...}, \"cloud\": {...}, \"devices\": {\"router-b\": {...}}}\n"
    "                                   sets the keys given\n"
    "  POST /__sim/factory_reset[?device=NAME]  a router that is not set up, with the factory password\n"
    "  GET  /__sim/log[?path=P]         the request log (\"remote_port\": the client's end of its\n"
    "                                   connection); DELETE (or POST /__sim/log/clear) empties it\n"
    "  GET  /__sim/fault                the faults; DELETE (or POST /__sim/fault/clear) clears them\n"
    "                                    and lets go of requests a delay holds\n"
    "  POST /__sim/fault                {\"server\": \"router|cloud|any\", \"path\": \"/router/get_devid.cgi\",\n"
    "                                    \"kind\": \"delay|refuse|http500|html|content_type|error_code|wrong_shape\",\n"
    "                                    \"seconds\": 3, \"code\": 7, \"data\": {...}, \"times\": 1,\n"
    "                                    \"device\": \"router-b\"}  (no device: every device's requests)\n"
    "                                   A \"refuse\" without a path closes that server's listening socket\n"
    "                                   (for \"seconds\" when given); with a path it resets the connection.\n"
    "                                   The other port's control path stays open.\n"
    "                                   Account service faults: server \"cloud\" (https) or \"router\" (http),\n"
    "                                   path \"/request.php\" or an operation (\"UserIntf.login\").\n"
    "  GET  /__sim/world                the router's world: clock, failure mode and figures\n"
    "  POST /__sim/world                {\"enabled\": true, \"fault\": \"none|wan_down|cable|offline\",\n"
    "                                    \"for\": 30, \"advance\": 60}: start or stop it, choose a failure\n"
    "                                   mode (for that many world seconds), move its clock forward\n"
    "  GET  /__sim/account              accounts, sent SMS codes, activation links, captchas\n"
    "  GET  /__sim/account/sms[?account=N]   the SMS codes sent (newest last)\n"
    "  GET  /__sim/account/activations  the activation links sent; GET a link to activate\n"
    "  GET  /__sim/account/captchas     captcha id -> answer\n"
    "  POST /__sim/account/users        {\"username\"|\"email\"|\"mobile\": ..., \"password\": ...} adds an account\n"
    "  POST /__sim/account/rotate_key   a new service key: the next request is answered with 1021001\n"
    "  POST /__sim/account/settings     {\"captcha_after_failures\": 3, \"register_needs_captcha\": false,\n"
    "                                    \"echo_vt_guid\": true, \"set_cookies\": true}\n"
    "  GET  /__sim/identification       the identification service: key, sessions, settings, records\n"
    "  POST /__sim/identification/forget    forgets every session (V11 requests then get status 3)\n"
    "  POST /__sim/identification/settings  {\"lifetime_minutes\": 30, \"issue_sessions\": true,\n"
    "                                    \"v11_status\": 0, \"mac_spelling\": \"asked\",\n"
    "                                    \"unasked_records\": 0}: MACs written back as asked,\n"
    "                                    or \"upper\", \"lower\", \"hyphens\", \"bare\"; records\n"
    "                                    for MACs nobody asked about added to each reply\n"
    "  POST /__sim/identification/records   {\"AA:BB:CC:DD:EE:FF\": {\"brand\": ..., \"model\": ...,\n"
    "                                    \"product_name\": ...} or null}; DELETE forgets them\n"
    "  POST /__sim/identification/update    INI text: the update description \"/update\" answers\n"
    "                                   (empty: the service's own)\n"
    "                                   Identification faults: server \"identification\", path \"/macquery\";\n"
    "                                   error_code answers with that code and no results,\n"
    "                                   wrong_shape with a wrong checksum.\n";

// Writes *out only when the text parses, so the caller's field keeps its earlier value on failure.
// The callers in main end with status 2 in that case.
bool parsePort(const char* text, int* out) {
  auto port = velk::ports::parse(text);
  if (port) *out = *port;
  return port.has_value();
}

}  // namespace

// Runs in a fixed order: read the command line, block the stop signals, start the simulator, apply
// the options that change router state, print the addresses, then sleep until a signal comes. Exit
// status 0 means help was shown or a signal stopped the run, 1 that the simulator did not start,
// and 2 that the command line was wrong. Arguments are handled from left to right, so the first
// bad one, or --help, decides the outcome.
int main(int argc, char** argv) {
  velk::sim::SimConfig config;
  // These options, and upstreamKind below, change router state rather than the configuration, so
  // they are only remembered here and applied once sim has started.
  bool uninitialised = false, extender = false, living = false;
  std::string upstreamKind;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument as the option's value and moves i onto it, so the loop's own ++i
    // then steps past it. With "--host A --live", i is 1 at --host, becomes 2 for A, and the next
    // round reads --live at 3. The value is taken whatever it looks like: "--host --live" makes
    // "--live" the host. A missing value calls std::exit, because a return would only leave the
    // lambda.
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
      // In these returns the comma operator prints the message first and then yields 2 as main's
      // result. The port goes straight into config, where 0 asks for a free port.
      if (!parsePort(value("--router-port"), &config.routerPort))
        return std::cerr << "velk-sim: --router-port needs a port number from 0 to 65535\n", 2;
    } else if (arg == "--cloud-port") {
      if (!parsePort(value("--cloud-port"), &config.cloudPort))
        return std::cerr << "velk-sim: --cloud-port needs a port number from 0 to 65535\n", 2;
    } else if (arg == "--web-port") {
      if (!parsePort(value("--web-port"), &config.webPort)) {
        return std::cerr << "velk-sim: --web-port needs a port number from 0 to 65535\n", 2;
      }
    } else if (arg == "--identification-port") {
      if (!parsePort(value("--identification-port"), &config.identificationPort)) {
        return std::cerr << "velk-sim: --identification-port needs a port number from 0 to 65535\n", 2;
      }
    } else if (arg == "--keep-alive") {
      // The bounds are checked while parsing, so the number is at least 1 and the cast to an
      // unsigned type below cannot wrap.
      const auto n = velk::ports::parseNumber(value("--keep-alive"), 1, 1000);
      if (!n) return std::cerr << "velk-sim: --keep-alive needs a number of requests from 1 to 1000\n", 2;
      config.keepAlive = static_cast<std::size_t>(*n);
    } else if (arg == "--state-dir") {
      config.stateDir = value("--state-dir");
    } else if (arg == "--host") {
      config.host = value("--host");
    } else if (arg == "--uninitialised" || arg == "--fresh") {
      uninitialised = true;
    } else if (arg == "--upstream") {
      upstreamKind = value("--upstream");
      std::string error;
      // Tries the kind on a scratch RouterState, because the real one does not exist yet. An
      // unknown name, an empty one included, therefore ends the program before any server is
      // started, and the message from setKind lists the valid kinds.
      velk::sim::RouterState probe;
      if (!velk::sim::upstream::setKind(probe, upstreamKind, &error)) return std::cerr << "velk-sim: " << error << "\n", 2;
    } else if (arg == "--extender") {
      extender = true;
    } else if (arg == "--world") {
      // Extra devices belong to the configuration, so unlike --extender, which alters the main
      // router's state later, they are in place when the simulator is constructed.
      config.devices = velk::sim::secondRouterAndExtender();
    } else if (arg == "--live") {
      living = true;
    } else {
      std::cerr << "velk-sim: unknown argument " << arg << "\n" << kUsage;
      return 2;
    }
  }
  // Also covers an explicitly empty --state-dir. The default is relative to the working directory;
  // the paths printed below are made absolute.
  if (config.stateDir.empty()) config.stateDir = "velk-sim-state";

  // Block the stop signals before any thread starts, then wait for one.
  sigset_t stopSignals;
  // A new thread inherits the signal mask of the thread that creates it. If the block came after
  // sim.start, a server thread could receive SIGINT or SIGTERM with its default action, and the
  // process would end without reaching sim.stop. sigwait below also requires the signals it waits
  // for to be blocked.
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  velk::sim::Simulator sim(config);
  std::string error;
  // A failed start, such as a port already in use, ends here with status 1 and before any address
  // line is printed, so output on stdout means the servers are up.
  if (!sim.start(&error)) {
    std::cerr << "velk-sim: " << error << "\n";
    return 1;
  }
  // The reset runs before the other changes, so the upstream, extender and live settings are laid
  // over the state it leaves.
  if (uninitialised) sim.factoryReset();
  // An empty kind can only mean that --upstream was not given, since the probe refuses an empty
  // value. The name has passed the same check already, so the result is ignored and no error
  // string is passed.
  if (!upstreamKind.empty()) sim.updateRouter([&](velk::sim::RouterState& r) { velk::sim::upstream::setKind(r, upstreamKind, nullptr); });
  if (extender) {
    // State is changed through updateRouter rather than directly, because the simulator is already
    // running at this point.
    sim.updateRouter([](velk::sim::RouterState& r) {
      r.extender = true;
      r.model = "OrbT4";
    });
  }
  if (living) {
    // The live world is started from the current real time, read inside the update itself.
    sim.updateRouter([](velk::sim::RouterState& r) { velk::sim::live::setEnabled(r, true, velk::sim::live::realNow()); });
  }
  // Selects the overload of std::filesystem::absolute that does not throw. A path that cannot be
  // resolved is then printed as empty instead of ending the run.
  std::error_code ec;
  // Each line is a key, a space and its value. The lines are written after start because a port
  // given as 0 is only known once it is bound, and after the state changes above so that the admin
  // password shown is the current one, for example the factory one after --fresh.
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
            << "identification " << sim.identificationBase() << "\n"
            << "identification-port " << sim.identificationPort() << "\n"
            << "report-web " << sim.reportWebBase() << "\n"
            << "identification-public-key " << sim.identification().publicKeyHex() << "\n"
            << "account-user " << sim.config().account.demoUser << " / " << sim.config().account.demoPassword << "\n"
            << "admin-user " << sim.config().adminUser << "\n"
            << "admin-password " << sim.routerState().adminPassword << "\n";
  // One line for each device name the simulator reports, with its address and its own admin
  // password, which need not match the router's.
  for (const auto& name : sim.deviceNames()) {
    auto state = sim.deviceState(name);
    std::cout << "device " << name << " http://" << sim.deviceHost(name) << " ssid " << state->ssid << " bssid "
              << state->bssid << " admin-password " << state->adminPassword << "\n";
  }
  // Output to a pipe or file is buffered, and the main thread is about to sleep. Without the
  // flush, a program waiting to read the ports would see nothing until the simulator ends.
  std::cout << std::flush;
  int sig = 0;
  // Takes a blocked signal synchronously, so the shutdown below runs as ordinary code and not in a
  // signal handler, where few calls are allowed. A signal that arrived during start stays pending
  // and makes this return at once. Which of the two it was makes no difference, so sig is not
  // read.
  sigwait(&stopSignals, &sig);
  sim.stop();
  return 0;
}
