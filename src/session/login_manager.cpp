#include "session/login_manager.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "api/encrypt_adapter.h"
#include "api/router_identity.h"
#include "core/app_config.h"
#include "core/data_persister.h"
#include "core/error_manager.h"
#include "core/json_value.h"
#include "core/road_facts.h"
#include "platform/net/http_client.h"
#include "platform/runloop.h"
#include "platform/strings.h"
#include "session/current_router.h"

namespace {

constexpr std::int64_t kWrongAdminPassword = 36;
constexpr std::string_view kHttpPrefix = "http://";

// The login reply dictionary; a reply without a login cookie is no login, and
// neither is one whose cookie could not go back to the router as the Cookie
// header of later requests.
const nlohmann::json* loginReply(const VELKResult& result) {
  const auto* reply = velkResultAs<nlohmann::json>(result);
  if (!reply || !reply->is_object()) return nullptr;
  if (!velk::road::isUsableTicket(velk::jsonv::text(velk::jsonv::member(*reply, "cookie")))) return nullptr;
  return reply;
}

// The transport fetches the login page before it sends either login command.
void sendLogin(std::shared_ptr<VELKBaseHttpCommand> command,
               std::function<void(const nlohmann::json&)> onReply, VELKFailureBlock failure) {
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
}

// One decimal number of 1 to `digits` digits without a leading zero (but "0"
// itself), at most `max`.
bool decimalUpTo(std::string_view text, std::size_t digits, unsigned max) {
  if (text.empty() || text.size() > digits) return false;
  if (text.size() > 1 && text.front() == '0') return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= max;
}

}  // namespace

std::optional<std::string> VELKLoginManager::extenderAddress(std::string_view text) {
  if (text.size() >= kHttpPrefix.size() &&
      std::equal(kHttpPrefix.begin(), kHttpPrefix.end(), text.begin(),
                 [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b); })) {
    text.remove_prefix(kHttpPrefix.size());
  }
  std::string_view host = text;
  if (std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    std::string_view port = text.substr(colon + 1);
    if (!decimalUpTo(port, 5, 65535) || port == "0") return std::nullopt;
  }
  int parts = 0;
  while (true) {
    std::size_t dot = host.find('.');
    if (!decimalUpTo(host.substr(0, dot), 3, 255)) return std::nullopt;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  if (parts != 4) return std::nullopt;
  return std::string(text);
}

namespace {

// Makes the router of the joined Wi-Fi current with the new ticket and password.
void adoptLoggedInRouter(const nlohmann::json& reply, const std::string& password) {
  auto& manager = VELKRouterManager::manager();
  // The login parser refuses a token that could not be sent back; an empty one is saved as such.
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
        auto command = velk::api::newCommand<VELKCGILoginCommand>();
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
  auto command = velk::api::newCommand<VELKLoginRepeterCMD>();
  command->password = std::move(password);
  if (!withDeviceIP.empty()) {
    // The password goes wherever the address points: only an extender's
    // literal IPv4 address (and port) may take it, never a host name, a path
    // or anything that would change where the request goes.
    auto address = extenderAddress(withDeviceIP);
    if (!address) {
      if (failure) {
        auto refused = VELKCGIHttpSystemErrorManager::sharedManager().transferSystemError(velk::makeSourceError(
            velk::net::kUrlDomain, velk::net::HttpErrorCode::BadUrl, nullptr,
            "the extender address is not an IPv4 address with an optional port"));
        velk::RunLoop::main().post([failure, refused] { failure(refused); });
      }
      return;
    }
    command->cmd = std::string(kHttpPrefix) + *address + "/router/web_login.cgi";
    // The extender is another device: the router's login cookie is not its business.
    command->ticket.clear();
  }
  sendLogin(
      command,
      [success](const nlohmann::json& reply) {
        if (success) success(reply);
      },
      failure);
}
