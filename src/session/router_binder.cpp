/*
 * Hands the account's login text to the online current router, stores the router id it answers
 * with and files the router under the account. The reply is matched by BSSID against whichever
 * router is current by then. A separate path encrypts four account fields and sends them to the
 * router as a storage command.
 */
#include "session/router_binder.h"

#include "api/cloud_account.h"
#include "api/encrypt_adapter.h"
#include "api/storage_commands.h"
#include "core/service.h"
#include "platform/strings.h"
#include "session/current_router.h"

namespace {

// A reply for a router that is no longer under management (the service checker's code).
constexpr std::int64_t kRouterChangedDuringBind = 300005;

using velk::session::bssidOf;

// Neither request takes a callback here, so a reported bind success says nothing about whether the
// lists have arrived.
void refreshLists() {
  auto& manager = VELKRouterManager::manager();
  manager.requestRoutersList();
  manager.requestRepeaterList();
}

}  // namespace

void VELKRouterRemoteBinder::bindCurrentRouterWithRemoteAccount(const std::shared_ptr<VELKAccount>& account,
                                                                Success success, Failure failure) {
  auto router = VELKRouterManager::manager().currentRouter();
  if (!router || router->onlineState != 1) {
    refreshLists();
    if (success) success(nullptr);
    return;
  }
  auto command = velk::api::newCommand<VELKWebOrbRemoteBindCommand>();
  command->qt = account ? account->qt().value_or("") : std::string();
  // Copied before sending, so that the reply can be compared with the router as it was addressed.
  const std::string boundBssid = bssidOf(router);
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKWebOrbRemoteBindParser>(),
      [account, boundBssid, success, failure](const VELKResult& result) {
        const auto* bound = velkResultAs<std::shared_ptr<VELKWebOrbRouter>>(result);
        auto& manager = VELKRouterManager::manager();
        // Fetched again because the user may have switched routers: if the request went to A and B
        // is current now, the bind fails with 300005 and B keeps its id. An empty BSSID can't
        // prove a match and is refused as well.
        auto current = manager.currentRouter();
        // The rid belongs to the router the request went to.
        if (!current || !current->routerBindInfo || boundBssid.empty() || !current->compareRouterBSSID(boundBssid)) {
          if (failure) {
            failure(VELKError::errWithType(VELKError::kTypeWrongRouter, kRouterChangedDuringBind,
                                           velk::localizedString("architecture error discard request"), nullptr));
          }
          return;
        }
        // A reply without a record empties the id instead of keeping the former one. The id is set
        // before the next two calls because both are handed this same router object.
        current->routerBindInfo->routerId = bound && *bound ? (*bound)->rid : std::string();
        manager.setCurrentRouter(current);
        VELKAccountManager::shareInstance().addAccount(account, {current});
        refreshLists();
        if (success) success(nullptr);
      },
      [failure](const VELKErrorRef& error) {
        if (failure) failure(error);
      });
}

void VELKRouterRemoteBinder::requestAddCloudUser() {
  auto account = VELKAccountManager::shareInstance().currentAccount();
  if (!account) return;
  auto router = VELKRouterManager::manager().currentRouter();
  if (!router || !router->isLocalMode) return;
  std::vector<std::string> values = {account->q, account->t, account->username, account->qid};
  // One empty field stops the whole request before anything is encrypted.
  for (const auto& v : values)
    if (v.empty()) return;
  VELKSBEncryptAdapter::getEncryptData(
      values,
      [](const std::vector<std::string>& encrypted) {
        // The results are read by position, so the order of `values` must match the keys below:
        // index 0 is q_data and index 3 is qid. A shorter list would be read past its end.
        if (encrypted.size() < 4) return;
        auto command = velk::api::newCommand<VELKStorageManageLocalOnlylCommand>();
        command->actionType = 18;
        command->parameters = {{"q_data", encrypted[0]},
                               {"t_data", encrypted[1]},
                               {"username", encrypted[2]},
                               {"qid", encrypted[3]}};
        velk::api::sendStorageCommand(command, std::make_shared<VELKWebOrbParser>(), [](const VELKResult&) {},
                                      [](const VELKErrorRef&) {});
      },
      [](const VELKErrorRef&) {});
}
