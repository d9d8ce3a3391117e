// The wiring of the application's modules at start-up, before any screen
// exists: the login-expired alert handler with the application's jumper, the
// error maps of both router families, the three services, the device
// identification cache and the share targets.
#pragma once

#include <memory>

#include "core/error_handlers.h"

// Configuration keys of the share targets' application keys.
inline constexpr const char* kShareMicroblogAppKeyConfig = "share_microblog_app_key";
inline constexpr const char* kShareChatAppIdConfig = "share_chat_app_id";

class VELKModueConfig {
 public:
  static VELKModueConfig& shareInstance();
  // Runs the wiring; a second run replaces what the first registered.
  void doConfig();

  // The alert handler registered with the router and cloud error managers.
  const std::shared_ptr<VELKAlertErrorHandler>& alertHandler() const { return alertHandler_; }

 private:
  VELKModueConfig() = default;
  std::shared_ptr<VELKAlertErrorHandler> alertHandler_;
};
