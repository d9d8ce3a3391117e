#include "session/router_data_hooks.h"

#include <memory>

#include "api/cloud_account.h"
#include "session/security_data_persister.h"
#include "core/service.h"

VELKDeviceTokenUploadEngine& VELKDeviceTokenUploadEngine::shareInstance() {
  static VELKDeviceTokenUploadEngine engine;
  return engine;
}

void VELKDeviceTokenUploadEngine::uploadDeviceTokenWithRouter(const std::vector<std::string>& routerIds) {
  routerIds_.clear();
  for (const auto& id : routerIds) routerIds_ += (routerIds_.empty() ? "" : ",") + id;
  const std::string token = VELKSecurityDataPersister::sharedInstance().deviceToken();
  if (token.empty() || routerIds_.empty()) return;
  auto command = std::make_shared<VELKWebOrbPushRegDeviceTokenCommand>();
  command->dic = {{"router_ids", routerIds_}, {"device_token", token}};
  VELKServiceDispacher::shareInstance().sendCommand(command, std::make_shared<VELKWebOrbParser>(),
                                                    [](const VELKResult&) {}, [](const VELKErrorRef&) {});
}

void VELKDeviceTokenUploadEngine::clearDeviceToken() {
  ++clearRequests_;
  const std::string token = VELKSecurityDataPersister::sharedInstance().deviceToken();
  if (token.empty()) return;
  auto command = std::make_shared<VELKWebOrbPushClearDeviceTokenCommand>();
  command->dic = {{"device_token", token}};
  VELKServiceDispacher::shareInstance().sendCommand(command, std::make_shared<VELKWebOrbParser>(),
                                                    [](const VELKResult&) {}, [](const VELKErrorRef&) {});
}
