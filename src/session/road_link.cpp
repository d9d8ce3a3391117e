/*
 * Adapts the session's singletons to the interface the road reads. Each call asks the provider or
 * the account manager at that moment and copies the fields out, so no router or account is cached
 * here.
 */
#include "session/road_link.h"

#include <memory>

#include "core/road_session.h"
#include "session/account.h"
#include "session/current_router.h"

namespace {

class SessionForRoad : public VELKRoadSession {
 public:
  std::optional<Router> currentRouter() const override {
    const auto& router = VELKCurrentRouterInfoProvider::shareInstance().currentRouter;
    if (!router) return std::nullopt;
    // A router without bind info is still reported, with its fields left at their defaults, which
    // keeps it distinct from having no router.
    Router out;
    if (const auto& bind = router->routerBindInfo) {
      out.routerId = bind->routerId;
      out.ticket = bind->ticket;
      out.bssid = bind->bssid;
    }
    return out;
  }

  bool isInLocalMode() const override { return VELKCurrentRouterInfoProvider::shareInstance().isInLocalMode; }

  std::string bindBssid() const override { return VELKCurrentRouterInfoProvider::shareInstance().bind_bssid; }

  std::optional<Account> currentAccount() const override {
    auto account = VELKAccountManager::shareInstance().currentAccount();
    if (!account) return std::nullopt;
    return Account{account->qid, account->qt().value_or("")};
  }
};

}  // namespace

namespace velk::session {

void installRoadSession() {
  // The static's initialiser runs once, even with concurrent callers; the bool exists only to
  // carry that.
  static const bool installed = [] {
    VELKRoadSession::install(std::make_shared<SessionForRoad>());
    return true;
  }();
  (void)installed;
}

}  // namespace velk::session
