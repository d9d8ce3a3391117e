// The automatic re-login of the login manager.
#include <cstdint>

#include "session/security_data_persister.h"
#include "platform/notification_center.h"
#include "session/current_router.h"
#include "session/local_device_detector.h"
#include "session/login_manager.h"

#include <utility>
#include <vector>

namespace {
// Replies of automatic logins started before the last reset are ignored.
std::uint64_t autoLoginGeneration = 0;
// Who waits for the automatic login under way to end.
std::vector<std::function<void(bool)>>& autoLoginWaiters() {
  static std::vector<std::function<void(bool)>> waiters;
  return waiters;
}
// The automatic login ended: its waiters are told, once each.
void autoLoginEnded(bool renewed) {
  auto waiters = std::exchange(autoLoginWaiters(), {});
  for (auto& done : waiters)
    if (done) done(renewed);
}
}  // namespace

using velk::postNotification;

void VELKLoginManager::handleLoginEvent() { doAutoLogin(); }

void VELKLoginManager::doAutoLogin(std::function<void(bool renewed)> done) {
  if (done) autoLoginWaiters().push_back(std::move(done));
  doAutoLogin();
}

void VELKLoginManager::doAutoLogin() {
  if (isInAutoLogining) return;
  isInAutoLogining = true;
  loginCookieUnEffect();

  const std::string bssid = VELKRouterManager::routerBSSID();
  auto router = VELKRouterManager::manager().currentRouter();
  if (!router || !router->compareRouterBSSID(bssid)) {
    requireManualBindRouter();
    isInAutoLogining = false;
    autoLoginEnded(false);
    return;
  }
  std::string password = router->routerBindInfo && router->routerBindInfo->psw ? *router->routerBindInfo->psw : "";
  if (password.empty()) password = VELKSecurityDataPersister::sharedInstance().getRouterLoginPsw(bssid).value_or("");
  if (password.empty()) {
    requireManualBindRouter();
    isInAutoLogining = false;
    autoLoginEnded(false);
    return;
  }
  const auto generation = autoLoginGeneration;
  doLogin(
      password,
      [generation](const nlohmann::json&) {
        if (generation != autoLoginGeneration) return;
        auto& self = shareInstance();
        self.loginCookieEffect();
        self.isInAutoLogining = false;
        autoLoginEnded(true);
      },
      [generation, bssid](const VELKErrorRef&) {
        if (generation != autoLoginGeneration) return;
        // A router reset to its factory settings refuses the remembered
        // password, and would refuse any other: it is met as the fresh router
        // it is (its set-up is offered), and only a router that is still set
        // up has its password asked for.
        VELKLocalRouterTypeDetector::shareInstance().checkRouterRefusingLogin(bssid, [generation](bool reset) {
          if (generation != autoLoginGeneration) return;
          auto& self = shareInstance();
          if (!reset) self.requireManualBindRouter();
          self.isInAutoLogining = false;
          autoLoginEnded(false);
        });
      });
}

void VELKLoginManager::loginCookieUnEffect() { postNotification(kNotificationLoginCookieUneffect); }

void VELKLoginManager::loginCookieEffect() { postNotification(kNotificationLoginCookieEffect); }

void VELKLoginManager::requireManualBindRouter() { postNotification(kNotificationRequiringBind); }

void VELKLoginManager::requireManualLoginRepeterWithIP(const std::string& ip) {
  postNotification(kNotificationRequiringRepeterLogin, {{"ip", ip}});
}

void VELKLoginManager::resetForTesting() {
  ++autoLoginGeneration;
  auto& self = shareInstance();
  self.isInAutoLogining = false;
  self.isInLogining = false;
  autoLoginWaiters().clear();
}
