/*
 * Reads the current router's onlineState and turns it, with the phone's own connection, into a
 * localized reason text. The bool checks call checkRouterAvailableMsg and take an empty text as
 * usable, so both forms agree and a toast comes from one place. The local and remote mode checks
 * read other facts of the same current router. Nothing is cached here except the connection
 * watcher, so a later call can give another answer.
 */
#include "uikit/router_check.h"

#include "platform/reachability.h"
#include "platform/strings.h"
#include "session/account.h"
#include "session/current_router.h"
#include "uikit/hud.h"

namespace VELKRouterCheck {

namespace {

constexpr const char* kNotOnRouterWifi = "您还没有连接Orb路由的WiFi，请连接后重试";
constexpr const char* kRouterOffline = "当前路由器不在线";
constexpr const char* kPhoneOffline = "当前手机处于不能上网状态";

// The phone's connection, watched from the first question on.
velk::Reachability& internetWatcher() {
  // Made and started once, on the first call, before it is asked anything; later calls reuse it.
  static std::shared_ptr<velk::Reachability> watcher = [] {
    auto w = velk::Reachability::reachabilityForInternetConnection();
    w->startNotifier();
    return w;
  }();
  return *watcher;
}

}  // namespace

std::string checkRouterAvailableMsg(ViewController& vc, bool showToast) {
  const char* key = nullptr;
  auto router = VELKRouterManager::manager().currentRouter();
  if (!router || router->onlineState == 3) {
    key = kNotOnRouterWifi;
  } else if (router->onlineState == 2) {
    // The phone is asked only in state 2: reachable gives kRouterOffline, unreachable gives
    // kPhoneOffline.
    key = phoneNetworkAvailable() ? kRouterOffline : kPhoneOffline;
  }
  if (!key) return "";
  std::string message = velk::localizedString(key);
  if (!message.empty() && showToast) ShowToast::showToast(vc, 1, message);
  return message;
}

bool checkRouterAvailable(ViewController& vc, bool showToast) { return checkRouterAvailableMsg(vc, showToast).empty(); }

bool checkRouterAvailable(ViewController& vc) { return checkRouterAvailable(vc, false); }

bool checkRouterInLocalManageModeWithShowErrorToast(ViewController& vc, bool showToast) {
  auto router = VELKRouterManager::manager().currentRouter();
  bool local = router && router->isLocalMode;
  if (!local && showToast) ShowToast::showToast(vc, 1, velk::localizedString("remote manage can not use"));
  return local;
}

bool currentrRouterIsInRemoteState() {
  auto& accounts = VELKAccountManager::shareInstance();
  auto router = VELKRouterManager::manager().currentRouter();
  // The order matters: the router is tested before its routerBindInfo, which is dereferenced
  // below.
  if (!accounts.hasLogin() || !router || !router->routerBindInfo) return false;
  return accounts.isRouterInCurrentRemoteAccount(router->routerBindInfo->routerId);
}

bool phoneNetworkAvailable() { return internetWatcher().isReachable(); }

bool phoneIsReachableViaWiFi() { return internetWatcher().isReachableViaWiFi(); }

}  // namespace VELKRouterCheck
