/*
 * Runs a fixed series of requests against the simulator and prints one line per step, turning
 * callbacks into sequential code by running the main loop until each operation ends. The steps
 * build on one another: the device id read locally is later compared with the one read through the
 * cloud. A failure to recognise the router or log in ends the run; later failures are counted and
 * the run goes on. The configuration must already point at the simulator, and the run changes the
 * shared account and current router.
 */
#include "app/road_demo.h"

#include <memory>
#include <optional>

#include "api/encrypt_adapter.h"
#include "api/router_identity.h"
#include "api/router_model.h"
#include "core/service.h"
#include "platform/runloop.h"
#include "session/account.h"
#include "session/current_router.h"
#include "session/login_manager.h"
#include "sim/simulator.h"

namespace velk::app {
namespace {

// Bounds one awaited operation, not the whole run.
constexpr double kStepBoundSeconds = 40;

// Runs the main loop until an operation with a success and a failure callback ends.
template <typename Value, typename Start>
std::optional<Value> await(Start start, VELKErrorRef* error) {
  // There are three outcomes: success fills the value, failure fills *error and leaves the value
  // empty, and a time-out leaves both untouched. That is why the caller clears its error before
  // reusing it.
  bool done = false;
  std::optional<Value> value;
  start([&](const Value& v) { value = v, done = true; }, [&](const VELKErrorRef& e) { *error = e, done = true; });
  RunLoop::main().runUntil([&] { return done; }, kStepBoundSeconds);
  return value;
}

// The parser decides what the result holds; recordOf and textOf take it out again.
std::optional<VELKResult> send(std::shared_ptr<VELKCommand> command, std::shared_ptr<VELKBaseHttpParser> parser,
                               VELKErrorRef* error) {
  return await<VELKResult>(
      [&](auto success, auto failure) {
        VELKServiceDispacher::shareInstance().sendCommand(command, parser, success, failure);
      },
      error);
}

// A null error means that no failure was reported: the wait ran out, or a reply came without a
// usable value.
std::string describe(const VELKErrorRef& error) {
  if (!error) return "no answer";
  return "error type " + std::to_string(error->type) + ", code " + std::to_string(error->errorCode) + ": " +
         error->errorMsg;
}

// Gives nullptr both when there is no result and when it holds another type, so callers test a
// single pointer.
template <typename T>
std::shared_ptr<T> recordOf(const std::optional<VELKResult>& result) {
  if (!result) return nullptr;
  const auto* record = velkResultAs<std::shared_ptr<T>>(*result);
  return record ? *record : nullptr;
}

// An empty string stands for no result or a result of another type, so an empty device id counts
// as a failed step.
std::string textOf(const std::optional<VELKResult>& result) {
  if (!result) return {};
  const auto* text = velkResultAs<std::string>(*result);
  return text ? *text : std::string();
}

}  // namespace

int runRoadDemo(velk::sim::Simulator& sim, std::ostream& out) {
  int failures = 0;
  // Hands ok back so that a caller can stop the run on a step the rest depends on.
  auto step = [&](const char* name, bool ok, const std::string& detail) {
    out << (ok ? "[ok]   " : "[FAIL] ") << name << ": " << detail << "\n";
    if (!ok) ++failures;
    return ok;
  };

  VELKErrorRef error;
  auto recognised = recordOf<VELKWebOrbRecognizerInfo>(
      send(velk::api::newCommand<VELKWebOrbRecognizerCommand>(), std::make_shared<VELKWebOrbRecognizerParser>(), &error));
  if (!step("recognise the router on the joined Wi-Fi", recognised != nullptr,
            recognised ? "model " + recognised->model_name + ", firmware " + recognised->version + ", model number " +
                             std::to_string(velk::api::routerModelNumber(recognised->model_name))
                       : describe(error)))
    return failures;
  VELKRouterManager::manager().setLocal_model_Info(recognised);

  // Cleared so that a time-out here is not described with an earlier step's error.
  error = nullptr;
  auto login = await<nlohmann::json>(
      [&](auto success, auto failure) {
        // The password comes from the simulator's own configuration, so the two sides agree.
        VELKLoginManager::doLogin(sim.config().adminPassword, success, failure);
      },
      &error);
  if (!step("administrator login", login.has_value(),
            login ? "the router is managed locally with its login cookie and token" : describe(error)))
    return failures;

  error = nullptr;
  std::string devid = textOf(
      send(velk::api::newCommand<VELKCGIGetDevIDCommand>(), std::make_shared<VELKCGIDevIdParser>(), &error));
  // The result is not tested here, but an empty id also fails the cloud step at the end, which
  // needs a non-empty match.
  step("device id", !devid.empty(), devid.empty() ? describe(error) : devid);

  error = nullptr;
  auto functions = recordOf<VELKFuncListInfo>(
      send(velk::api::newCommand<VELKWebOrbGetFuncListInfoCMD>(), std::make_shared<VELKFuncListInfoParser>(), &error));
  std::string plugins;
  if (functions) {
    if (auto names = functions->allPluginNames()) {
      for (const auto& n : *names) plugins += (plugins.empty() ? "" : ", ") + n;
    }
  }
  // A record without routerInfo fails as well, since the model is read from it.
  step("function list", functions && functions->routerInfo,
       functions && functions->routerInfo ? "model " + functions->routerInfo->model + ", plug-ins: " + plugins
                                          : describe(error));

  // The space and the ampersand have meanings of their own in form encoding, so a slip in escaping
  // would show when the text is read back.
  const std::string secret = "new admin password & more";
  error = nullptr;
  auto encrypted = await<std::vector<std::string>>(
      [&](auto success, auto failure) { VELKSBEncryptAdapter::getEncryptData({secret}, success, failure); }, &error);
  bool encryptedOk = encrypted && encrypted->size() == 1;
  // The first 32 characters are printed as the key index and the rest only counted: a 96-character
  // result reports 64 hex digits.
  step("encrypt with the router's random key", encryptedOk,
       encryptedOk ? "key index " + encrypted->front().substr(0, 32) + ", " +
                         std::to_string(encrypted->front().size() - 32) + " hex digits"
                   : describe(error));
  if (encryptedOk) {
    error = nullptr;
    auto decrypted = await<std::vector<std::string>>(
        [&](auto success, auto failure) { VELKSBEncryptAdapter::getDecryptData(*encrypted, success, failure); },
        &error);
    bool same = decrypted && decrypted->size() == 1 && decrypted->front() == secret;
    step("the router's key reads it back", same, same ? "\"" + secret + "\"" : describe(error));
  }

  // The same request through the cloud, for the simulator's signed-in account.
  auto router = sim.routerState();
  auto account = std::make_shared<VELKAccount>();
  account->username = "demo";
  account->q = "demoQ";
  account->t = "demoT";
  // The simulated cloud gets the same user name and qt() value as the application's account, with
  // this router's rid bound to it, before that account becomes current.
  sim.updateCloud([&](velk::sim::CloudState& cloud) {
    cloud.accounts.push_back({account->username, account->qt().value_or(""), {router.rid}});
  });
  VELKAccountManager::shareInstance().setCurrentAccount(account);
  auto& provider = VELKCurrentRouterInfoProvider::shareInstance();
  if (provider.currentRouter && provider.currentRouter->routerBindInfo) {
    provider.currentRouter->routerBindInfo->routerId = router.rid;
  }
  // From here the same device id command is meant to travel through the cloud instead of to the
  // router directly.
  provider.isInLocalMode = false;
  // Emptied so that the search below does not pick up a path from an earlier step.
  sim.clearLog();
  error = nullptr;
  std::string remoteDevid = textOf(
      send(velk::api::newCommand<VELKCGIGetDevIDCommand>(), std::make_shared<VELKCGIDevIdParser>(), &error));
  // The last cloud entry wins; the path stays empty if the cloud logged nothing.
  std::string path;
  for (const auto& entry : sim.log()) {
    if (entry.server == "cloud") path = entry.path;
  }
  step("device id through the cloud", !remoteDevid.empty() && remoteDevid == devid,
       remoteDevid.empty() ? describe(error) : remoteDevid + " via " + path);
  // Only the mode is put back; the demo account stays current.
  provider.isInLocalMode = true;

  out << (failures == 0 ? "road demo: all steps succeeded\n" : "road demo: some steps failed\n");
  // Any number of failed steps becomes exit code 1.
  return failures == 0 ? 0 : 1;
}

}  // namespace velk::app
