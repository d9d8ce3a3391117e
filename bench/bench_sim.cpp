/*
 * Keeps one set of simulated peers for the process and turns the callback-driven router login into
 * a blocking call by running the loop. The login does not start the peers, so simulator() has to
 * come first for it to reach them.
 */
#include "bench/bench_sim.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/embedded_sim.h"
#include "core/module_config.h"
#include "platform/runloop.h"
#include "platform/wifi.h"
#include "session/account.h"
#include "session/login_manager.h"
#include "session/current_router.h"

namespace velk::bench {

velk::sim::Simulator& simulator() {
  static std::unique_ptr<velk::sim::Simulator> sim = [] {
    std::string error;
    auto s = velk::app::startEmbeddedSimulator(&error);
    if (!s) {
      std::fprintf(stderr, "the simulated peers did not start: %s\n", error.c_str());
      std::abort();
    }
    velk::app::useSimulator(*s);
    VELKModueConfig::shareInstance().doConfig();
    return s;
  }();
  return *sim;
}

bool logInToRouter(const std::string& password, const std::string& ssid, const std::string& bssid) {
  velk::RunLoop& loop = velk::RunLoop::main();
  loop.bindToCurrentThread();
  velk::wifi::setNetworkOverride(velk::wifi::Network{ssid, bssid});
  bool ok = false, ended = false;
  VELKLoginManager::doLogin(
      password, [&](const nlohmann::json&) { ok = ended = true; }, [&](const VELKErrorRef&) { ended = true; });
  // Either callback sets ended, so a refused login stops the wait at once; on a timeout ok stays
  // false, which also counts as failure.
  loop.runUntil([&] { return ended; }, 20);
  loop.runUntil([&] { return VELKRouterManager::manager().pendingDataRequests() == 0; }, 20);
  if (!ok) return false;
  // Reached only after a successful login, so a failed one leaves the current account as it was.
  auto account = std::make_shared<VELKAccount>();
  account->qid = "9001";
  VELKAccountManager::shareInstance().setCurrentAccount(account);
  return true;
}

}  // namespace velk::bench
