/*
 * Checks saved login cookies with the account service and loads the signed-in account's routers
 * from the cloud. autoLogin takes the one slot in state(), subscribes to the SDK's answer and then
 * sends the request; finish frees the slot and reposts the answer as an ok or ng notification.
 * requestRoutersList is a path of its own: it starts from the current account, not from
 * autoLogin's result.
 */
#include "account/account_adapter.h"

#include <cstdint>

#include "account_sdk/dru_interface.h"
#include "account_sdk/dru_models.h"
#include "api/cloud_account.h"
#include "core/app_config.h"
#include "core/service.h"
#include "platform/notification_center.h"
#include "session/account.h"
#include "session/current_router.h"

namespace {

// The client's source id with the account service: a deployment value.
constexpr const char* kAccountSourceKey = "account_source";

// state() holds a single instance for the whole process. running keeps a second request out,
// generation tells the current sign-in from one that was reset, and observation is kept so that
// the subscription can be removed again.
struct AutoLoginState {
  bool running = false;
  std::uint64_t generation = 0;
  velk::ObserverToken observation;
};
AutoLoginState& state() {
  static AutoLoginState s;
  return s;
}

// The SDK's shared interface, made on first use from the configuration.
bool ensureInterface() {
  // An interface that already exists is used as it is; the configured values are read only when
  // this call has to create one.
  if (DRUInterface::sharedDRUInterface()) return true;
  velk::config::registerKey(kAccountSourceKey, "zid_uradar_adi", "the client's source id with the account service");
  return DRUInterface::sharedDRUInterfaceWithSrc(velk::config::value(kAccountSourceKey), "velk",
                                                 velk::config::value(velk::config::kAccountSignKey),
                                                 velk::config::value(velk::config::kAccountDesKey)) != nullptr;
}

// Local codes of the SDK (nothing sent, no usable reply, no connection): the
// service did not answer, so it refused nothing.
bool isLocalFailure(long code) { return code <= -90000 && code >= -90099; }

// Clears running and removes the observer before anything is posted, so that a receiver of the
// outcome can call autoLogin again at once.
void finish(const velk::Notification& n, const std::string& q, const std::string& t) {
  auto& s = state();
  s.running = false;
  velk::NotificationCenter::defaultCenter().removeObserver(s.observation);
  const std::string codeText = n.userInfo.value("errCode", "");
  // The starting value lies in the local range, so an "errCode" that is missing or not a number
  // (stol throws) ends as a failure with "refused" false.
  long code = -90001;
  try {
    code = std::stol(codeText);
  } catch (...) {
  }
  auto& center = velk::NotificationCenter::defaultCenter();
  if (code != 0) {
    center.post(kNotificationDruAutoLoginNg, nullptr,
                {{"msg", n.userInfo.value("errMsg", "")}, {"refused", !isLocalFailure(code)}});
    return;
  }
  const nlohmann::json user = n.userInfo.value("dataDict", nlohmann::json::object());
  DRUUserModel model = DRUUserModel::fromJson(user);
  // Q and T each come from the reply, or from the cookie sent when the reply's one is empty.
  nlohmann::json record = {{"qid", model.qid},         {"username", model.userName},
                           {"nickname", model.nickName}, {"loginemail", model.loginEmail},
                           {"head_pic", model.headPic},  {"q", model.Q.empty() ? q : model.Q},
                           {"t", model.T.empty() ? t : model.T}};
  auto account = std::make_shared<VELKAccount>(record);
  // Erased only after the account was built from the record: the account gets the cookies, while
  // the notification's "data" goes out without them.
  record.erase("q");
  record.erase("t");
  center.post(kNotificationDruAutoLoginOk, account, {{"data", record}});
}

}  // namespace

void VELKAccountAdapter::autoLogin(const std::string& q, const std::string& t) {
  auto& s = state();
  if (s.running) return;
  auto& center = velk::NotificationCenter::defaultCenter();
  if (!ensureInterface()) {
    center.post(kNotificationDruAutoLoginNg, nullptr, {{"msg", "account service not configured"}, {"refused", false}});
    return;
  }
  s.running = true;
  // The observer keeps this number. resetForTesting raises the counter, so an answer to an earlier
  // sign-in no longer matches and is dropped.
  const std::uint64_t generation = ++s.generation;
  // Subscribed before the request goes out, so that no answer can come too early to be seen.
  s.observation = center.addObserver(kDRUAutoLoginNotification, nullptr, velk::OperationQueue(),
                                     [generation, q, t](const velk::Notification& n) {
                                       if (generation != state().generation || !state().running) return;
                                       finish(n, q, t);
                                     });
  std::make_shared<DRUAutoLoginModel>()->autoLoginWithQ(q, t, nullptr);
}

bool VELKAccountAdapter::isAutoLogining() { return state().running; }

void VELKAccountAdapter::requestRoutersList() {
  auto account = VELKAccountManager::shareInstance().currentAccount();
  if (!account || !account->qt()) return;
  const std::optional<std::string> ticket = account->qt();
  VELKServiceDispacher::shareInstance().sendCommand(
      std::make_shared<VELKWebOrbQueryRoutersListCmd>(), std::make_shared<VELKWebOrbRouterListParser>(),
      [ticket](const VELKResult& result) {
        auto& accounts = VELKAccountManager::shareInstance();
        auto asked = accounts.currentAccount();
        // The list belongs to the account still signed in with the same
        // cookies (the sign-in may have replaced the restored record meanwhile).
        if (!asked || asked->qt() != ticket) return;
        const auto* list = velkResultAs<std::vector<std::shared_ptr<VELKWebOrbRouter>>>(result);
        VELKAccountManager::Routers routers;
        if (list) {
          for (const auto& listed : *list) {
            if (!listed || listed->rid.empty()) continue;
            auto router = std::make_shared<VELKCorvane>();
            router->routerBindInfo->routerId = listed->rid;
            router->routerBindInfo->mac = listed->mac;
            // Without a Wi-Fi address the router's own MAC stands in as its BSSID.
            router->routerBindInfo->bssid = listed->wifi_mac.empty() ? listed->mac : listed->wifi_mac;
            router->routerBindInfo->ssid = listed->ssid;
            router->routerBindInfo->hasBind = true;
            router->isLocalMode = false;
            routers.push_back(router);
          }
        }
        accounts.addAccount(asked, routers);
        auto& manager = VELKRouterManager::manager();
        if (!manager.currentRouter() && !manager.currentRepeter() && !routers.empty())
          manager.setCurrentRouter(routers.front());
      },
      [](const VELKErrorRef&) {});
}

void VELKAccountAdapter::resetForTesting() {
  auto& s = state();
  s.running = false;
  ++s.generation;
  velk::NotificationCenter::defaultCenter().removeObserver(s.observation);
}
