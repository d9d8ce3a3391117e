#include "session/login_manager.h"

#include <memory>

#include "api/encrypt_adapter.h"
#include "api/router_identity.h"
#include "core/app_config.h"
#include "core/data_persister.h"
#include "core/json_value.h"
#include "platform/net/http_client.h"
#include "platform/strings.h"
#include "session/current_router.h"

namespace {

constexpr std::int64_t kWrongAdminPassword = 36;
constexpr double kLoginPageTimeout = 3;
constexpr const char* kHttpPrefix = "http://";

// The router expects its login page to be fetched before the login itself.
// Its answer and any failure are of no interest; the login follows when the
// fetch has ended. The main thread is not held up while it runs.
void loadLoginRequest(std::function<void()> then) {
  velk::net::HttpRequest request;
  request.url = "http://" + velk::config::routerHost() + "/login.htm";
  request.method = velk::net::HttpMethod::Get;
  request.timeoutSeconds = kLoginPageTimeout;
  request.validateStatus = false;
  request.decodeJson = false;
  request.direct = true;  // the router on the home network, never through a proxy
  velk::net::HttpClient().send(std::move(request),
                               [then = std::move(then)](const velk::net::HttpResponse&,
                                                        const std::optional<velk::net::HttpError>&) { then(); });
}

// The login reply dictionary; a reply without a login cookie is no login.
const nlohmann::json* loginReply(const VELKResult& result) {
  const auto* reply = velkResultAs<nlohmann::json>(result);
  if (!reply || !reply->is_object()) return nullptr;
  return reply;
}

void sendLogin(std::shared_ptr<VELKBaseHttpCommand> command,
               std::function<void(const nlohmann::json&)> onReply, VELKFailureBlock failure) {
  loadLoginRequest([command = std::move(command), onReply = std::move(onReply), failure]() mutable {
    VELKServiceDispacher::shareInstance().sendCommand(
        std::move(command), std::make_shared<VELKCGILoginParser>(),
        [onReply, failure](const VELKResult& result) {
          const nlohmann::json* reply = loginReply(result);
          if (!reply) {
            if (failure) failure(VELKSBEncryptAdapter::routerExceptionError());
            return;
          }
          onReply(*reply);
        },
        failure);
  });
}

// Makes the router of the joined Wi-Fi current with the new ticket and password.
void adoptLoggedInRouter(const nlohmann::json& reply, const std::string& password) {
  auto& manager = VELKRouterManager::manager();
  VELKDataPersister::sharedInstance().saveTokenId(velk::jsonv::text(velk::jsonv::member(reply, "tokenid")));

  std::string bssid;
  if (auto info = manager.local_model_Info(); info && info->bind_bssid.size() > 1) {
    bssid = info->bind_bssid;
  } else {
    bssid = VELKRouterManager::getLocalRouterMac();
  }

  auto router = manager.currentRouter();
  if (!router || !router->compareRouterBSSID(bssid)) router = std::make_shared<VELKCorvane>();
  if (!router->routerBindInfo) router->routerBindInfo = std::make_shared<VELKRouterBindInfo>();
  router->routerBindInfo->ticket = velk::jsonv::text(velk::jsonv::member(reply, "cookie"));
  router->routerBindInfo->bssid = bssid;
  router->routerBindInfo->psw = password;
  router->isLocalMode = true;
  manager.setCurrentRouter(router);
}

}  // namespace

VELKLoginManager& VELKLoginManager::shareInstance() {
  static VELKLoginManager instance;
  return instance;
}

void VELKLoginManager::doLogin(std::string password, VELKLoginSuccessBlock success, VELKFailureBlock failure) {
  VELKSBEncryptAdapter::getForceLocalEncryptData(
      {password},
      [password, success, failure](const std::vector<std::string>& encrypted) {
        if (encrypted.empty() || encrypted.front().empty()) {
          if (failure) {
            failure(VELKError::errWithType(VELKError::kTypeRouter, kWrongAdminPassword,
                                           velk::localizedString("路由器管理密码错误！"), nullptr));
          }
          return;
        }
        auto command = std::make_shared<VELKCGILoginCommand>();
        command->password = encrypted.front();
        sendLogin(
            command,
            [password, success](const nlohmann::json& reply) {
              adoptLoggedInRouter(reply, password);
              if (success) success(reply);
            },
            failure);
      },
      failure);
}

void VELKLoginManager::doLoginRepeter(std::string password, std::string withDeviceIP, VELKLoginSuccessBlock success,
                                      VELKFailureBlock failure) {
  auto command = std::make_shared<VELKLoginRepeterCMD>();
  command->password = std::move(password);
  if (!withDeviceIP.empty()) {
    std::string ip = withDeviceIP;
    if (ip.rfind(kHttpPrefix, 0) == 0) ip.erase(0, std::char_traits<char>::length(kHttpPrefix));
    command->cmd = kHttpPrefix + ip + "/router/web_login.cgi";
  }
  sendLogin(
      command,
      [success](const nlohmann::json& reply) {
        if (success) success(reply);
      },
      failure);
}
