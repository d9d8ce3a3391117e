// What every command addresses: the current router with its bind record, the
// local-or-remote mode and the signed-in account. The router manager owns the
// router and the extender under management and publishes the router, its mode
// and the bound BSSID to the provider, which the command bases read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "session/account.h"
#include "session/router_data_records.h"
#include "session/router_records.h"

inline constexpr const char* kNotificationCurrentRouterChanged = "current router changed";
inline constexpr const char* kNotificationCurrentRouterRemoteStateChanged = "current router remote state changed";
inline constexpr const char* kNotificationRouterOnlineStateChanged = "lrouter online state changed";

class VELKCurrentRouterInfoProvider {
 public:
  static VELKCurrentRouterInfoProvider& shareInstance();

  // The router commands address; null when no router is under management.
  // Written only by the router manager's provider refresh.
  std::shared_ptr<VELKRouter> currentRouter;
  bool isInLocalMode = true;
  std::string bind_bssid;  // used only when it has at least 2 characters
};

class VELKRouterManager {
 public:
  static VELKRouterManager& manager();

  // The router under management, or none. Setting one refreshes the provider
  // (and so saves the router in the secure store) and posts "current router
  // changed"; setting none while there is none does nothing.
  std::shared_ptr<VELKCorvane> currentRouter() const { return currentRouter_; }
  void setCurrentRouter(std::shared_ptr<VELKCorvane> router);
  // The extender under management; the provider is not touched.
  std::shared_ptr<VELKCorvane> currentRepeter() const { return currentRepeter_; }
  void setCurrentRepeter(std::shared_ptr<VELKCorvane> repeter);

  // The recognition result of the device on the joined Wi-Fi.
  std::shared_ptr<VELKWebOrbRecognizerInfo> local_model_Info() const { return local_model_Info_; }
  void setLocal_model_Info(std::shared_ptr<VELKWebOrbRecognizerInfo> info) { local_model_Info_ = std::move(info); }

  // Decides whether the current router is reached on the home network, hands
  // router, mode and bound BSSID to the provider, saves the router and, later
  // on the main queue, posts "current router remote state changed".
  void updateCurrentRouterInfoProvider();
  // Posts "lrouter online state changed".
  void currentRouterOnlineStateChanged();
  // The BSSID of the joined Wi-Fi; "" off Wi-Fi.
  static std::string getLocalRouterMac();

  std::int64_t currentDeviceType = 4;         // 4 none, 1 router, 2 extender: the slot set last
  std::int64_t ignoredDeviceType = 4;         // 1 router, 2 extender, 3 nothing, 4 not yet set
  std::int64_t findRepeterWithOrbRouter = -1;  // -1 unknown, 1 recognised, 2 not

  VELKRouterManager(const VELKRouterManager&) = delete;
  VELKRouterManager& operator=(const VELKRouterManager&) = delete;

 private:
  VELKRouterManager() = default;
  std::shared_ptr<VELKCorvane> currentRouter_;
  std::shared_ptr<VELKCorvane> currentRepeter_;
  std::shared_ptr<VELKWebOrbRecognizerInfo> local_model_Info_;
};
