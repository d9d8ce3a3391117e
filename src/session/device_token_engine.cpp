/*
 * Registers and clears the push token through two parallel operations, each with its own counter,
 * retry flag and generation number. A public call resets that state, raises the generation and
 * makes the first attempt. A failed attempt goes to scheduleRetry, which posts the same attempt
 * method again. Replies and posted retries carry the generation they started under and change
 * nothing once a newer call has raised it.
 */
#include "session/device_token_engine.h"

#include <memory>

#include "api/cloud_account.h"
#include "core/app_info_utility.h"
#include "core/service.h"
#include "platform/runloop.h"
#include "platform/strings.h"
#include "session/managed_devices.h"
#include "session/push_msg_file.h"
#include "session/router_records.h"
#include "session/security_data_persister.h"

VELKDeviceTokenUploadEngine& VELKDeviceTokenUploadEngine::shareInstance() {
  static VELKDeviceTokenUploadEngine engine;
  return engine;
}

// Replaces the stored list: {"a", "b"} gives "a,b", and an empty vector leaves an empty string, on
// which doRegDeviceToken sends nothing.
void VELKDeviceTokenUploadEngine::createRouterIds(const std::vector<std::string>& routerIds) {
  router_ids.clear();
  for (const auto& id : routerIds) router_ids += (router_ids.empty() ? "" : ",") + id;
}

void VELKDeviceTokenUploadEngine::uploadDeviceTokenWithRouter(const std::vector<std::string>& routerIds) {
  retryRegCount = 0;
  regRetrying_ = false;
  createRouterIds(routerIds);
  ++regGeneration_;  // a pending retry does nothing now
  doRegDeviceToken();
}

std::pair<std::string, std::string> VELKDeviceTokenUploadEngine::currentQuietWindow() {
  std::string start = velk::localizedString("0000"), end = velk::localizedString("0000");
  auto router = VELKManagedDevices::shared().currentRouter();
  // Without a current router or its bind info the id is empty and still goes to the read; when
  // that yields no file, both ends stay "0000".
  const std::string rid = router && router->routerBindInfo ? router->routerBindInfo->routerId : std::string();
  if (auto file = velk::push_msg::read(rid)) {
    // A file without one of the keys (never written so) counts as no window.
    auto textAt = [&](const char* key) {
      auto it = file->find(key);
      return it != file->end() && it->is_string() ? it->get<std::string>() : std::string("0000");
    };
    start = textAt(velk::push_msg::kSilenceStartKey);
    end = textAt(velk::push_msg::kSilenceEndKey);
  }
  return {start, end};
}

void VELKDeviceTokenUploadEngine::doRegDeviceToken() {
  // The first failure sets the counter to 2, so the retries run with 1 and then 0. A failure at 0
  // schedules nothing more: three attempts in all.
  if (retryRegCount != 0) --retryRegCount;
  // Token and quiet window are read again at each attempt, so a retry sends their present values,
  // not those of the failed request.
  const std::string token = VELKSecurityDataPersister::sharedInstance().deviceToken();
  if (token.empty() || router_ids.empty()) return;
  auto [start, end] = currentQuietWindow();
  auto command = velk::api::newCommand<VELKWebOrbPushRegDeviceTokenCommand>();
  command->setIsLocalManageRouter(false);
  command->dic = {{"app_id", VELKAppInfoUtility::currentBundleName()},
                  {"version", std::to_string(VELKAppInfoUtility::currentVersionCode())},
                  {"router_ids", router_ids},
                  {"device_token", token},
                  {"silence_start", start},
                  {"silence_end", end}};
  const std::uint64_t generation = regGeneration_;
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKWebOrbParser>(),
      [generation](const VELKResult&) {
        auto& self = shareInstance();
        // A late success of an older call must not zero the counter that a newer call is using.
        if (self.regGeneration_ == generation) self.retryRegCount = 0;
      },
      [generation](const VELKErrorRef&) {
        auto& self = shareInstance();
        if (self.regGeneration_ == generation) self.scheduleRetry(true);
      });
}

void VELKDeviceTokenUploadEngine::clearDeviceToken() {
  retryClearCount = 0;
  clearRetrying_ = false;
  ++clearGeneration_;
  doClearDeviceToken();
}

void VELKDeviceTokenUploadEngine::doClearDeviceToken() {
  if (retryClearCount != 0) --retryClearCount;
  const std::string token = VELKSecurityDataPersister::sharedInstance().deviceToken();
  if (token.empty()) return;
  auto command = velk::api::newCommand<VELKWebOrbPushClearDeviceTokenCommand>();
  command->setIsLocalManageRouter(false);
  command->dic = {{"device_token", token}};
  const std::uint64_t generation = clearGeneration_;
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKWebOrbParser>(),
      [generation](const VELKResult&) {
        auto& self = shareInstance();
        if (self.clearGeneration_ == generation) self.retryClearCount = 0;
      },
      [generation](const VELKErrorRef&) {
        auto& self = shareInstance();
        if (self.clearGeneration_ == generation) self.scheduleRetry(false);
      });
}

void VELKDeviceTokenUploadEngine::scheduleRetry(bool registration) {
  std::int32_t& counter = registration ? retryRegCount : retryClearCount;
  bool& retrying = registration ? regRetrying_ : clearRetrying_;
  // The flag tells the first failure from later ones; without it each failure would set the
  // counter back to 2 and the retries would not end.
  if (!retrying) {
    retrying = true;
    counter = 2;
  }
  if (counter <= 0 || counter >= 3) return;
  const std::uint64_t generation = registration ? regGeneration_ : clearGeneration_;
  velk::RunLoop::main().postAfter(kRetryDelay, [registration, generation] {
    // The generation is compared when the delay ends, so a new call of the same operation during
    // the wait makes this retry do nothing.
    auto& self = shareInstance();
    if (registration && self.regGeneration_ == generation) self.doRegDeviceToken();
    if (!registration && self.clearGeneration_ == generation) self.doClearDeviceToken();
  });
}
