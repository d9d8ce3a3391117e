/*
 * Runs one console command per call of Console::run, which parses the arguments and hands over to
 * a run method. The network commands check their arguments first, then call prepare, which starts
 * the simulator if asked, configures the services, logs in and chooses local or cloud mode.
 * Asynchronous calls are turned into blocking ones by pumping the main run loop until a callback
 * or the time bound. Results and request errors go to out_ as JSON, notes to err_, and the return
 * value is the exit status. The session lives in process-wide singletons, so it carries over to a
 * further run.
 */
#include "console/console.h"

#include <cstdlib>
#include <map>
#include <ostream>

#include "account/dru_adapter.h"
#include "account_sdk/dru_rsa.h"
#include "api/command_table.h"
#include "api/encrypt_adapter.h"
#include "api/router_identity.h"
#include "app/embedded_sim.h"
#include "cloud_query/cloud_query_config.h"
#include "console/all_commands.h"
#include "console/fixed_requests.h"
#include "console/identification_commands.h"
#include "console/record_json.h"
#include "core/app_config.h"
#include "core/cgi_family.h"
#include "core/data_persister.h"
#include "core/json_api_family.h"
#include "core/module_config.h"
#include "core/service.h"
#include "platform/paths.h"
#include "platform/runloop.h"
#include "platform/wifi.h"
#include "session/account.h"
#include "session/current_router.h"
#include "session/login_manager.h"
#include "session/router_binder.h"

namespace velk::console {

namespace {

// Longer than the services' 30-second time-out, so that a request always ends
// with its own callback.
constexpr double kRequestBoundSeconds = 40;

// A JSON API parser that hands "vdata" on as received, for a look at what a
// router sends where the command's own parser keeps nothing (--parser).
class VELKConsoleVdataParser : public VELKHttpParser {
 public:
  VELK_CLASS_NAME(VELKConsoleVdataParser)
  VELKResult parseResult(const nlohmann::json& payload) override { return payload; }
};

// An option given as an empty string still wins over the environment, because only its presence is
// tested.
std::optional<std::string> optionOrEnvironment(const std::optional<std::string>& option, const char* name) {
  return option ? option : environment(name);
}

// Login cookies, tokens and passwords that a reply carries are shown masked:
// the console's output lands in terminals and logs.
bool isSecretKey(const std::string& key) {
  // Keys are compared whole and with case, so a secret field under another spelling needs its own
  // entry here.
  static const char* const kSecret[] = {"cookie", "tokenid", "token_id", "ticket", "password", "psw", "pwd", "qt"};
  for (const char* s : kSecret) {
    if (key == s) return true;
  }
  return false;
}

// Returns a masked copy and leaves the input alone. {"psw": "abc", "ssid": "home"} becomes {"psw":
// "***", "ssid": "home"}, at whatever depth the object sits.
nlohmann::json masked(const nlohmann::json& value) {
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      // Only non-empty strings are replaced: an empty one stays visible as empty, and an object or
      // array under a secret key is searched further instead of being hidden whole.
      const bool secret = isSecretKey(it.key()) && it->is_string() && !it->get_ref<const std::string&>().empty();
      out[it.key()] = secret ? nlohmann::json("***") : masked(*it);
    }
    return out;
  }
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& v : value) out.push_back(masked(v));
    return out;
  }
  return value;
}

// The console's JSON output is meant to pass through here, so that masking is applied in one
// place. Invalid UTF-8 is replaced instead of raising an exception.
std::string dump(const nlohmann::json& value) {
  return masked(value).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Runs the main loop until an operation with a success and a failure callback ends.
template <typename Value, typename Start>
bool await(Start start, std::optional<Value>* value, VELKErrorRef* error) {
  // The state is shared with the callbacks, not kept on this stack frame, because a callback may
  // still arrive after the time bound has passed and await has returned.
  auto done = std::make_shared<bool>(false);
  auto got = std::make_shared<std::optional<Value>>();
  auto failed = std::make_shared<VELKErrorRef>();
  // The value is stored before the flag is raised, so a raised flag means the result is there to
  // read.
  start([done, got](const Value& v) { *got = v, *done = true; },
        [done, failed](const VELKErrorRef& e) { *failed = e, *done = true; });
  RunLoop::main().runUntil([&] { return *done; }, kRequestBoundSeconds);
  *value = *got;
  *error = *failed;
  // False means that neither callback came in time; value and error are then both empty. True with
  // an empty value means failure.
  return *done;
}

std::shared_ptr<VELKBaseHttpParser> parserByName(std::string_view name) {
  // This parser is local to the console and not in the registry, so its name has to be tested
  // before the lookup.
  if (name == "VELKConsoleVdataParser") return std::make_shared<VELKConsoleVdataParser>();
  return makeParser(name);
}

}  // namespace

// The identification commands supply their own part, joined between the two raw strings. Options,
// defaults and exit statuses are restated here by hand, so a change in run or prepare needs one
// here too.
std::string helpText() {
  return R"(velk-console - try router, cloud and JSON API commands one at a time

usage: velk-console [options] <command> [arguments]

commands:
  list                        the fixed requests: row number and title
  fixed <row> [<row> ...]     sends fixed requests (a new router CGI service each:
                              30 s time-out, no router check, no error mapping)
  send <ClassName> [key=value ...] [--parser <ParserClass>] [--cloud|--local]
                              builds a command of the command set by class name
                              and sends it through the service dispatcher
  routers                     signs in to the account service and lists the
                              account's routers (with --sim the router logged
                              in to is bound to the account first)
  commands                    every command class name, with its parser
  parsers                     every parser class name
)" + identificationHelp() + R"(
parameters of send:
  Each key=value pair is laid over the body the command builds itself (its fixed
  pairs and typed inputs), after them, as a text; the command's password fields
  are still encrypted as usual. Typed inputs that are records (a LAN record,
  say) cannot be given this way: a command that needs one refuses to be sent.
  The parser is the one that goes with the command (see commands: a few
  commands take another for one value of a body key, such as action=get);
  where none of its own goes with it, the family's base parser (the reply
  object, or "data"), or nothing for a command sent without a parser (the
  reply as decoded). --parser VELKConsoleVdataParser shows a JSON API reply's
  "vdata" as received.

output:
  The parsed record as JSON on standard output; a failure as
  {"type", "code", "message"}; a record without a JSON form as its type name.
  Notes go to standard error. Exit status: 0 done, 1 a request failed,
  2 wrong usage or a missing input.

options:
  --sim                    start the simulated router and cloud in this process,
                           point the configuration at them and log in first
  --password <p>           administrator password for the login step
                           (else VELK_ADMIN_PASSWORD; with --sim, else the
                           simulated router's own)
  --local | --cloud        manage the router on the home network (default) or
                           through the cloud
  --router-id <rid>        cloud: the router's id (else VELK_ROUTER_ID; with
                           --sim, the simulated router's; with an account, the
                           router the account's list chose)
                           cloud without --sim or an account: the account's
                           login cookies come from VELK_ACCOUNT_Q and VELK_ACCOUNT_T
  --account <name>         sign in to the account service as this account (else
                           VELK_ACCOUNT_NAME; routers: with --sim, the simulated
                           service's demo account); cloud mode then manages the
                           router through that account
  --account-password <p>   the account's password (else VELK_ACCOUNT_PASSWORD;
                           with --sim and the demo account, its password). It is
                           never printed; prefer the environment, since options
                           are visible to other users of the machine
  --test-user <u>          row 0: test user name (else VELK_TEST_USER)
  --test-password <p>      row 0: test password (else VELK_TEST_PASSWORD)
  --new-password <p>       row 6: the new administrator password (else
                           VELK_NEW_ADMIN_PASSWORD); the password in use is the
                           login password
  --help                   this text

Hosts, cloud bases, the CA path and the JSON API key come from the application's
configuration (config.json in the data folder, VELK_<KEY> environment overrides).
)";
}

// The result has distinct cases the caller must tell apart: known is false for an unknown command;
// an empty name means the command goes without a parser; a name with a null parser means that the
// class could not be made.
ParserPick defaultParser(std::string_view commandClass, const nlohmann::json& overlay) {
  ParserPick pick;
  const auto* entry = velk::api::findCommand(commandClass);
  if (!entry) return pick;
  pick.known = true;
  // The overlay takes part in the choice, since some commands switch parser on the value of a body
  // key.
  const char* name = velk::api::parserFor(*entry->row, overlay);
  pick.name = name ? name : "";
  if (!pick.name.empty()) pick.parser = parserByName(pick.name);
  return pick;
}

// Splits at the first equals sign, so "a=b=c" gives key "a" with value "b=c", and "a=" gives an
// empty value. "=x" and a text without the sign are rejected and reported through bad. A repeated
// key keeps its last value, and no pairs at all give an empty object, not a failure.
std::optional<nlohmann::json> overlayOf(const std::vector<std::string>& pairs, std::string* bad) {
  nlohmann::json overlay = nlohmann::json::object();
  for (const auto& pair : pairs) {
    auto eq = pair.find('=');
    if (eq == std::string::npos || eq == 0) {
      if (bad) *bad = pair;
      return std::nullopt;
    }
    overlay[pair.substr(0, eq)] = pair.substr(eq + 1);
  }
  return overlay;
}

// ---- the console ------------------------------------------------------------------

struct Console::Options {
  bool help = false;
  bool sim = false;
  bool cloud = false;
  // An unset optional means that the option was not given, which is what lets the environment or
  // the simulator's defaults step in later.
  std::optional<std::string> password;
  std::optional<std::string> routerId;
  std::optional<std::string> testUser;
  std::optional<std::string> testPassword;
  std::optional<std::string> newPassword;
  std::optional<std::string> parser;
  std::optional<std::string> account;
  std::optional<std::string> accountPassword;
  // The command name comes first, followed by its own arguments in the order given.
  std::vector<std::string> positional;
};

Console::Console(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

Console::~Console() {
  // Without a simulator the session and the configuration are left as they are.
  if (!sim_) return;
  // A simulated session leaves nothing behind in this process.
  VELKServiceDispacher::shareInstance().removeAllServices();
  resetSession();
  // The simulated account service's keys go with it.
  DRUInterface::resetSharedInterface();
  DRURsaProxy::resetSharedInstance();
  // The overrides go before the simulator stops, so the configuration no longer points at it once
  // it is down.
  velk::config::clearOverrides();
  sim_->stop();
}

// Clears the session state held in singletons, from the current router and account to the stored
// token and device ids, and returns to local mode. Session state added elsewhere has to be reset
// here as well, or it outlives a simulated run.
void Console::resetSession() {
  VELKRouterManager::manager().setCurrentRouter(nullptr);
  VELKRouterManager::manager().setLocal_model_Info(nullptr);
  auto& provider = VELKCurrentRouterInfoProvider::shareInstance();
  provider.currentRouter.reset();
  provider.isInLocalMode = true;
  provider.bind_bssid.clear();
  VELKAccountManager::shareInstance().setCurrentAccount(nullptr);
  velk::wifi::setNetworkOverride(std::nullopt);
  VELKDataPersister::sharedInstance().saveTokenId("");
  VELKDataPersister::sharedInstance().removeAllDevIDs();
}

int Console::run(const std::vector<std::string>& args) {
  Options o;
  // Maps each option that takes a value to the member that receives it, so a new one needs a field
  // and a row here but no new branch in the loop.
  const std::map<std::string, std::optional<std::string> Options::*> valued = {
      {"--password", &Options::password},         {"--router-id", &Options::routerId},
      {"--test-user", &Options::testUser},        {"--test-password", &Options::testPassword},
      {"--new-password", &Options::newPassword},  {"--parser", &Options::parser},
      {"--account", &Options::account},           {"--account-password", &Options::accountPassword}};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--sim") {
      o.sim = true;
    } else if (arg == "--cloud") {
      o.cloud = true;
    } else if (arg == "--local") {
      // The last of --local and --cloud wins.
      o.cloud = false;
    } else if (auto it = valued.find(arg); it != valued.end()) {
      if (i + 1 >= args.size()) {
        err_ << "velk-console: " << arg << " needs a value\n";
        return 2;
      }
      // The next argument is consumed as the value whatever it looks like: "--password --sim" sets
      // the password to "--sim" and does not start the simulator.
      o.*(it->second) = args[++i];
    } else if (arg.starts_with("--")) {
      err_ << "velk-console: unknown option " << arg << " (see --help)\n";
      return 2;
    } else {
      o.positional.push_back(arg);
    }
  }
  // Help is handled after the whole line is parsed, so an unknown option or a missing value still
  // ends with status 2 even if --help is present.
  if (o.help) {
    out_ << helpText();
    return 0;
  }
  if (o.positional.empty()) {
    err_ << "velk-console: no command given (see --help)\n";
    return 2;
  }
  const std::string& command = o.positional.front();
  if (command == "list") {
    for (const auto& row : fixedRequests()) out_ << row.row << "\t" << row.title << "\n";
    return 0;
  }
  if (command == "commands") {
    for (const auto& [name, entry] : velk::api::commandRegistry()) {
      const char* parser = entry.row->parser;
      out_ << name << "\t" << (parser && *parser ? parser : "(none)");
      // Conditional parsers follow the default one on the same line, tab-separated, in the form
      // key=value: parser.
      for (const auto& choice : entry.row->parserWhen) {
        out_ << "\t" << choice.key << "=" << choice.value << ": " << choice.parser;
      }
      out_ << "\n";
    }
    return 0;
  }
  if (command == "parsers") {
    for (const auto& [name, make] : parserRegistry()) out_ << name << "\n";
    // Added by hand because parserByName knows this class while the registry does not.
    out_ << "VELKConsoleVdataParser\n";
    return 0;
  }
  // These commands bypass prepare, so neither the service set-up nor the router login there runs
  // for them. With --sim they start the simulator themselves.
  if (isIdentificationCommand(command)) {
    if (o.sim) {
      std::string error;
      sim_ = velk::app::startEmbeddedSimulator(&error);
      if (!sim_) {
        err_ << "velk-console: the simulated peers did not start: " << error << "\n";
        return 1;
      }
      velk::app::useSimulator(*sim_);
      err_ << "simulated identification service at " << sim_->identificationBase() << "\n";
    }
    return runIdentificationCommand(command, {o.positional.begin() + 1, o.positional.end()}, out_, err_);
  }
  if (command == "fixed") return runFixed(o);
  if (command == "routers") return runRouters(o);
  if (command == "send") return runSend(o);
  err_ << "velk-console: unknown command " << command << " (see --help)\n";
  return 2;
}

// Returns 0 when requests can be sent, otherwise the exit status: 1 for a failed start, login or
// sign-in, 2 for a missing input. The simulator comes first because the configuration must point
// at it before the services are set up.
int Console::prepare(const Options& options) {
  // A console that runs again keeps its simulator and its login.
  if (options.sim && !sim_) {
    std::string error;
    sim_ = velk::app::startEmbeddedSimulator(&error);
    if (!sim_) {
      err_ << "velk-console: the simulated router did not start: " << error << "\n";
      return 1;
    }
    velk::app::useSimulator(*sim_);
    // The account service's keys are this simulator's.
    DRUInterface::resetSharedInterface();
    DRURsaProxy::resetSharedInstance();
    err_ << "simulated router at " << sim_->routerBase() << ", cloud at " << sim_->cloudBase() << "\n";
  }
  auto& dispatcher = VELKServiceDispacher::shareInstance();
  // Services left from an earlier run are dropped, so doConfig starts from an empty dispatcher.
  dispatcher.removeAllServices();
  VELKModueConfig::shareInstance().setCloudQuerySetUp(cloud_query::setUpAtLaunch);
  VELKModueConfig::shareInstance().doConfig();

  auto password = optionOrEnvironment(options.password, "VELK_ADMIN_PASSWORD");
  // The simulator's password is the last resort. If there is still none, the login step is skipped
  // and the command goes out without one.
  if (!password && sim_) password = sim_->config().adminPassword;
  // A password that already logged in is not used again. It is remembered only after success, so a
  // failed login is retried on the next run.
  if (password && password != loginPassword_) {
    if (!login(*password)) return 1;
    loginPassword_ = password;
  }
  if (options.cloud && optionOrEnvironment(options.account, "VELK_ACCOUNT_NAME")) {
    // The sign-in must come before manageThroughCloud, which takes its account branch only when an
    // account is signed in.
    if (!signInToAccount(options)) return 1;
    return manageThroughCloud(options) ? 0 : 2;
  }
  if (options.cloud) return manageThroughCloud(options) ? 0 : 2;
  // Set explicitly, because an earlier run may have left the provider in cloud mode.
  VELKCurrentRouterInfoProvider::shareInstance().isInLocalMode = true;
  return 0;
}

// Works in two steps: recognise the router on the joined network, then log in to it. The
// recognised model is stored in the router manager before doLogin is called. Either failure prints
// the error as JSON and returns false.
bool Console::login(const std::string& password) {
  std::optional<VELKResult> recognised;
  VELKErrorRef error;
  await<VELKResult>(
      [](auto success, auto failure) {
        VELKServiceDispacher::shareInstance().sendCommand(velk::api::newCommand<VELKWebOrbRecognizerCommand>(),
                                                          std::make_shared<VELKWebOrbRecognizerParser>(), success,
                                                          failure);
      },
      &recognised, &error);
  // The success callback alone is not enough: a result of another type or a null record also
  // counts as not recognised. printError then receives a null error and says so.
  const auto* info = recognised ? velkResultAs<std::shared_ptr<VELKWebOrbRecognizerInfo>>(*recognised) : nullptr;
  if (!info || !*info) {
    err_ << "velk-console: the router on the joined Wi-Fi was not recognised\n";
    printError(error);
    return false;
  }
  VELKRouterManager::manager().setLocal_model_Info(*info);

  std::optional<nlohmann::json> reply;
  error = nullptr;
  await<nlohmann::json>(
      [&password](auto success, auto failure) { VELKLoginManager::doLogin(password, success, failure); }, &reply,
      &error);
  if (!reply) {
    err_ << "velk-console: the administrator login failed\n";
    printError(error);
    return false;
  }
  // The router manager asks for the new router's data (function list, device
  // id ...); the command follows once that has answered.
  RunLoop::main().runUntil([] { return VELKRouterManager::manager().pendingDataRequests() == 0; },
                           kRequestBoundSeconds);
  err_ << "logged in to " << (*info)->model_name << "\n";
  return true;
}

// Takes the router id from the option, then the environment, then the signed-in account's current
// router or, without an account, the simulator. It then sets the provider to cloud mode. False
// means a missing or unusable input, which prepare turns into status 2.
bool Console::manageThroughCloud(const Options& options) {
  auto rid = optionOrEnvironment(options.routerId, "VELK_ROUTER_ID");
  // A sign-in from an earlier run counts too, since it is kept with the console.
  if (accountSignedIn_) {
    // The signed-in account's chosen router, reached through the cloud.
    auto router = VELKRouterManager::manager().currentRouter();
    if (!rid && router && router->routerBindInfo && !router->routerBindInfo->routerId.empty())
      rid = router->routerBindInfo->routerId;
    if (!rid) {
      err_ << "velk-console: the account holds no router: --router-id or VELK_ROUTER_ID\n";
      return false;
    }
    auto& provider = VELKCurrentRouterInfoProvider::shareInstance();
    // The router and its binding record are created only if absent, so data already held there is
    // kept and just the id is overwritten.
    if (!provider.currentRouter) provider.currentRouter = std::make_shared<VELKCorvane>();
    if (!provider.currentRouter->routerBindInfo) provider.currentRouter->routerBindInfo = std::make_shared<VELKRouterBindInfo>();
    provider.currentRouter->routerBindInfo->routerId = *rid;
    provider.isInLocalMode = false;
    err_ << "managing router " << *rid << " through the cloud\n";
    return true;
  }
  if (!rid && sim_) rid = sim_->routerState().rid;
  if (!rid) {
    err_ << "velk-console: cloud mode needs the router id: --router-id or VELK_ROUTER_ID\n";
    return false;
  }
  auto account = std::make_shared<VELKAccount>();
  if (sim_) {
    account->username = "console";
    account->q = "consoleQ";
    account->t = "consoleT";
    // The simulated cloud has to know the account, its cookie and its router. The early return on
    // a known user name keeps repeated runs from adding the account again.
    sim_->updateCloud([&](velk::sim::CloudState& cloud) {
      for (const auto& known : cloud.accounts) {
        if (known.username == account->username) return;
      }
      cloud.accounts.push_back({account->username, account->qt().value_or(""), {*rid}});
    });
  } else {
    auto q = environment("VELK_ACCOUNT_Q");
    auto t = environment("VELK_ACCOUNT_T");
    if (!q || !t) {
      err_ << "velk-console: cloud mode needs the account's login cookies in VELK_ACCOUNT_Q and VELK_ACCOUNT_T\n";
      return false;
    }
    account->q = *q;
    account->t = *t;
    // qt() yields nothing when the two values cannot form a cookie, so bad input is caught here
    // and not on the first request.
    if (!account->qt()) {
      err_ << "velk-console: VELK_ACCOUNT_Q and VELK_ACCOUNT_T must be cookie values (no spaces, quotes, commas, "
              "semicolons, backslashes or control characters)\n";
      return false;
    }
  }
  VELKAccountManager::shareInstance().setCurrentAccount(account);
  auto& provider = VELKCurrentRouterInfoProvider::shareInstance();
  if (!provider.currentRouter) provider.currentRouter = std::make_shared<VELKCorvane>();
  if (!provider.currentRouter->routerBindInfo) provider.currentRouter->routerBindInfo = std::make_shared<VELKRouterBindInfo>();
  provider.currentRouter->routerBindInfo->routerId = *rid;
  provider.isInLocalMode = false;
  return true;
}

namespace {

// Waits for the first of an operation's two notifications; its user information and whether it was the success.
struct AccountOutcome {
  // False after the wait means that no notification came: either the time ran out or the operation
  // was refused at the start. In that case ok and info carry no meaning.
  bool ended = false;
  bool ok = false;
  nlohmann::json info;
};

// Turns an operation that answers by notification into a blocking call. An immediate refusal is
// returned through refusal, and the caller must look at that before reading the outcome.
AccountOutcome awaitAccountOutcome(const char* ok, const char* ng,
                                   const std::function<VELKAccountManager::Refusal()>& start, std::string* refusal) {
  auto outcome = std::make_shared<AccountOutcome>();
  auto& center = NotificationCenter::defaultCenter();
  std::vector<ObserverToken> tokens;
  for (const char* name : {ok, ng}) {
    // Compares pointers, not text, which works because name is a copy of one of the two arguments;
    // they must not be the same pointer.
    const bool success = name == ok;
    tokens.push_back(center.addObserver(name, nullptr, nullptr, [outcome, success](const Notification& n) {
      // Only the first notification counts; a second would otherwise overwrite the outcome.
      if (outcome->ended) return;
      *outcome = {true, success, n.userInfo};
    }));
  }
  // The observers are in place before the operation starts, so even a notification posted during
  // start() is caught. A refused operation is not waited for.
  if (auto refused = start()) {
    *refusal = *refused;
  } else {
    RunLoop::main().runUntil([&] { return outcome->ended; }, kRequestBoundSeconds);
  }
  // Removed on every path, so a later sign-in does not trigger handlers of this one.
  for (auto& t : tokens) center.removeObserver(t);
  return *outcome;
}

}  // namespace

// Signs in if needed, fetches the account's router list, and binds a locally managed router that
// the account does not hold yet. Callers may repeat it: with the same name the sign-in is skipped
// and just the list and binding steps run again.
bool Console::signInToAccount(const Options& options) {
  auto& accounts = VELKAccountManager::shareInstance();
  if (!accounts.druAdapter()) accounts.setDruAdapter(std::make_shared<VELKDRUAdapter>());
  auto name = optionOrEnvironment(options.account, "VELK_ACCOUNT_NAME");
  auto password = optionOrEnvironment(options.accountPassword, "VELK_ACCOUNT_PASSWORD");
  if (sim_) {
    const auto& demo = sim_->config().account;
    if (!name) name = demo.demoUser;
    // The demo password is filled in only for the demo user. Another account name without a
    // password ends in the message below, even with the simulator.
    if (!password && name == demo.demoUser) password = demo.demoPassword;
  }
  if (!name || !password) {
    err_ << "velk-console: signing in needs the account name and password: --account and --account-password, or "
            "VELK_ACCOUNT_NAME and VELK_ACCOUNT_PASSWORD\n";
    return false;
  }
  // Both sides are optionals, so this holds when nobody is signed in and when another name is
  // asked for.
  if (accountSignedIn_ != name) {
    std::string refusal;
    AccountOutcome signedIn = awaitAccountOutcome(
        kNotificationDruLoginOk, kNotificationDruLoginNg, [&] { return accounts.login(*name, *password); }, &refusal);
    if (!refusal.empty() || !signedIn.ok) {
      // The reason is chosen in order: an immediate refusal, then no answer in time, then the
      // service's own message, with "refused" if it sent none.
      const std::string why = !refusal.empty() ? refusal
                              : !signedIn.ended ? std::string("no answer from the account service")
                                                : signedIn.info.value("msg", std::string("refused"));
      err_ << "velk-console: the account service did not sign in " << *name << ": " << why << "\n";
      return false;
    }
    auto account = VELKAccount::initWithDictionary(signedIn.info.value("data", nlohmann::json::object()));
    // What this process knew of the account's routers before is not the cloud's word.
    accounts.removeAccount(account);
    if (!accounts.setCurrentAccountIfSaved(account)) {
      err_ << "velk-console: signed in to the account service as " << account->accountName()
           << ", but the account could not be saved in " << paths::dataRoot().string() << "\n";
      return false;
    }
    // Recorded only after the account was saved, so a failed save leads to a new sign-in on the
    // next run.
    accountSignedIn_ = name;
    err_ << "signed in to the account service as " << account->accountName() << "\n";
  }
  auto account = accounts.currentAccount();
  auto& manager = VELKRouterManager::manager();
  // The account's routers: the cloud's list replaces what the account held.
  auto refresh = [&manager] {
    // Shared with the callback, which may come after the wait below has given up and this lambda
    // has returned.
    auto answered = std::make_shared<bool>(false);
    manager.requestRoutersList([answered] { *answered = true; });
    RunLoop::main().runUntil([&] { return *answered; }, kRequestBoundSeconds);
    // A second wait, for the router data requests still pending after the list has answered; the
    // code below reads the current router.
    RunLoop::main().runUntil([] { return VELKRouterManager::manager().pendingDataRequests() == 0; },
                             kRequestBoundSeconds);
  };
  refresh();
  // A router logged in to on its own network joins the account it is not bound to yet.
  auto router = manager.currentRouter();
  // Binding is tried only for a router reached locally that has binding data and whose bssid is
  // not among the account's routers. In the other cases the step is skipped and the sign-in still
  // succeeds.
  if (router && router->isLocalMode && router->routerBindInfo &&
      !accounts.isRouterInCurrentRemoteAccountByMac(router->routerBindInfo->bssid)) {
    // Success carries no value of its own, so the optional merely records that the success
    // callback came. Holding nullptr it still tests as true.
    std::optional<std::nullptr_t> bound;
    VELKErrorRef error;
    await<std::nullptr_t>(
        [&](auto success, auto failure) {
          VELKRouterRemoteBinder().bindCurrentRouterWithRemoteAccount(account, success, failure);
        },
        &bound, &error);
    if (!bound) {
      err_ << "velk-console: the router could not be bound to the account\n";
      printError(error);
      return false;
    }
    err_ << "bound the router to the account\n";
    // The list is fetched again so that it includes the router just bound.
    refresh();
  }
  return true;
}

int Console::runRouters(const Options& options) {
  if (int rc = prepare(options)) return rc;
  // In cloud mode with an account, prepare has already signed in, and this call then only
  // refreshes the list. In local mode it does the sign-in itself.
  if (!signInToAccount(options)) return 1;
  nlohmann::json list = nlohmann::json::array();
  auto current = VELKRouterManager::manager().currentRouter();
  // value_or returns a copy that the loop keeps alive. An account without a list gives an empty
  // JSON array, not an error.
  for (const auto& router : VELKAccountManager::shareInstance().getCurrentAccountRoutersList().value_or(
           VELKAccountManager::Routers{})) {
    if (!router || !router->routerBindInfo) continue;
    const auto& b = *router->routerBindInfo;
    // Each inner pair starts with a string, so nlohmann::json builds an object from the list, not
    // an array of arrays.
    list.push_back({{"rid", b.routerId},
                    {"mac", b.mac},
                    {"bssid", b.bssid},
                    {"ssid", b.ssid},
                    {"current", current && current->compareRouter(router.get())}});
  }
  out_ << dump(list) << "\n";
  return 0;
}

// Checks every row number before prepare, so a mistyped one ends with status 2 before any login or
// request. After that the rows run in the order given, and a failing row does not stop the next.
int Console::runFixed(const Options& options) {
  std::vector<const FixedRequest*> rows;
  for (std::size_t i = 1; i < options.positional.size(); ++i) {
    const std::string& text = options.positional[i];
    const FixedRequest* row = nullptr;
    // At most three digits and nothing else, so std::stoi can neither throw nor overflow: "007" is
    // row 7, while "1234" and "-1" are refused.
    if (!text.empty() && text.size() < 4 && text.find_first_not_of("0123456789") == std::string::npos) {
      row = fixedRequest(std::stoi(text));
    }
    if (!row) {
      err_ << "velk-console: no fixed request " << text << " (see list)\n";
      return 2;
    }
    rows.push_back(row);
  }
  if (rows.empty()) {
    err_ << "velk-console: fixed needs a row number (see list)\n";
    return 2;
  }
  if (int rc = prepare(options)) return rc;

  FixedInputs inputs;
  inputs.testUser = optionOrEnvironment(options.testUser, "VELK_TEST_USER");
  inputs.testPassword = optionOrEnvironment(options.testPassword, "VELK_TEST_PASSWORD");
  inputs.newPassword = optionOrEnvironment(options.newPassword, "VELK_NEW_ADMIN_PASSWORD");
  // Read after prepare, which is where the login password is set.
  inputs.oldPassword = loginPassword_;
  // Keeps the highest status of all rows: one failed request (1) and one missing input (2) give 2,
  // whatever their order.
  int rc = 0;
  for (const FixedRequest* row : rows) {
    err_ << "row " << row->row << " " << row->title;
    FixedBuild build = buildFixed(*row, inputs);
    if (!build.command) {
      err_ << ": " << build.refusal << "\n";
      // A row without a request is not a failure; a missing input is.
      if (*row->command) rc = std::max(rc, 2);
      continue;
    }
    err_ << ": " << row->command << " -> " << row->parser << "\n";
    if (!build.secrets.empty()) {
      std::optional<std::vector<std::string>> encrypted;
      VELKErrorRef error;
      await<std::vector<std::string>>(
          [&build](auto success, auto failure) {
            VELKSBEncryptAdapter::getEncryptData(build.secrets, success, failure);
          },
          &encrypted, &error);
      // A success with the wrong number of values is treated like a failure, because the values
      // are handed back as a list that must match the secrets.
      if (!encrypted || encrypted->size() != build.secrets.size()) {
        err_ << "velk-console: the router's random key could not encrypt the passwords\n";
        printError(error);
        rc = std::max(rc, 1);
        continue;
      }
      // Has to happen before the send below, which passes on the same command.
      build.applySecrets(*encrypted);
    }
    rc = std::max(rc, sendAndPrint(build.command, build.parser, false));
  }
  return rc;
}

// Checks the class name, the pairs and the parser before prepare, so wrong usage returns 2 without
// starting the simulator or logging in.
int Console::runSend(const Options& options) {
  if (options.positional.size() < 2) {
    err_ << "velk-console: send needs a command class name (see commands)\n";
    return 2;
  }
  const std::string& name = options.positional[1];
  const auto* entry = velk::api::findCommand(name);
  if (!entry) {
    err_ << "velk-console: no command class " << name << " (see commands)\n";
    return 2;
  }
  std::string bad;
  auto overlay = overlayOf({options.positional.begin() + 2, options.positional.end()}, &bad);
  if (!overlay) {
    err_ << "velk-console: not a key=value pair: " << bad << "\n";
    return 2;
  }
  std::shared_ptr<VELKBaseHttpParser> parser;
  if (options.parser) {
    parser = parserByName(*options.parser);
    if (!parser) {
      err_ << "velk-console: no parser class " << *options.parser << " (see parsers)\n";
      return 2;
    }
  } else {
    ParserPick pick = defaultParser(name, *overlay);
    // An empty name is fine and means sending without a parser; only a name that could not be
    // turned into a parser stops here.
    if (!pick.name.empty() && !pick.parser) {
      err_ << "velk-console: the parser " << pick.name << " of " << name << " is not in the console\n";
      return 2;
    }
    parser = pick.parser;
  }
  if (int rc = prepare(options)) return rc;
  // No pairs are passed as a null JSON value, not as an empty object, so that make can tell that
  // nothing is to be laid over the body.
  auto command = entry->make(overlay->empty() ? nlohmann::json() : *overlay);
  err_ << name << " -> " << (parser ? parser->className() : std::string("(no parser)"))
       << (options.cloud ? " (cloud)" : " (local)") << "\n";
  return sendAndPrint(command, parser, true);
}

// Sends one command, waits for its end and prints the outcome. Returns 0 for a reply and 1 for a
// failure or no answer; an answer its parser keeps nothing of still counts as a reply.
int Console::sendAndPrint(const std::shared_ptr<VELKBaseHttpCommand>& command,
                          const std::shared_ptr<VELKBaseHttpParser>& parser, bool throughDispatcher) {
  std::optional<VELKResult> result;
  VELKErrorRef error;
  bool ended = await<VELKResult>(
      [&](auto success, auto failure) {
        if (throughDispatcher) {
          VELKServiceDispacher::shareInstance().sendCommand(command, parser, success, failure);
        } else {
          // A service of its own: the time-out of every service, but neither
          // the router check nor the error mapping of the registered one.
          VELKCGIHttpService::service()->sendCommand(command, parser, success, failure);
        }
      },
      &result, &error);
  // Tested before the result, because after a time-out the result and the error are both empty and
  // would look like a failure without a cause.
  if (!ended) {
    err_ << "velk-console: no answer within " << kRequestBoundSeconds << " s\n";
    return 1;
  }
  if (!result) {
    printError(error);
    return 1;
  }
  printResult(*result);
  return 0;
}

// Written to out_, not err_, so a program reading standard output gets JSON for a failed request
// too. A null error gives null type and code with a fixed message.
void Console::printError(const VELKErrorRef& error) {
  nlohmann::json e = {{"type", nullptr}, {"code", nullptr}, {"message", "no error was given"}};
  if (error) e = {{"type", error->type}, {"code", error->errorCode}, {"message", error->errorMsg}};
  out_ << dump(e) << "\n";
}

void Console::printResult(const VELKResult& result) {
  ResultJson json = resultJson(result);
  if (!json.printable) {
    err_ << "velk-console: records of type " << json.typeName << " have no JSON form here\n";
    // A record without a JSON form still yields an object naming its type, and the request keeps
    // its success status.
    out_ << dump({{"record_type", json.typeName}, {"printable", false}}) << "\n";
    return;
  }
  // The note goes to err_, and null is still printed below, so standard output stays valid JSON.
  if (json.value.is_null()) err_ << "velk-console: the request succeeded; its parser keeps nothing of the reply\n";
  out_ << dump(json.value) << "\n";
}

}  // namespace velk::console
