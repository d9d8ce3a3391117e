// What every command addresses: the current router with its bind record, the
// local-or-remote mode and the signed-in account. The router manager owns the
// router and the extender under management, decides after every change
// whether the router is reached on the home network, publishes router, mode
// and bound BSSID to the provider (which the command bases read), stores the
// router, fetches the data the screens rely on and announces each change.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/service.h"
#include "session/account.h"
#include "session/router_data_records.h"
#include "session/router_records.h"
#include "platform/notification_center.h"
#include "session/router_state_monitor.h"

inline constexpr const char* kNotificationCurrentRouterChanged = "current router changed";
inline constexpr const char* kNotificationCurrentRouterRemoteStateChanged = "current router remote state changed";
inline constexpr const char* kNotificationRouterOnlineStateChanged = "lrouter online state changed";
inline constexpr const char* kNotificationRouterFunctionListChanged = "router function_List_info changed";
inline constexpr const char* kNotificationRouterWirelessInfoChanged = "router wireless info changed";
inline constexpr const char* kNotificationRouterSecurityInfoChanged = "router security info changed";
inline constexpr const char* kNotificationRouterStateInfoChanged = "router state info changed";

class VELKLocalRouterChangedMonitor;
class VELKSecurityInfoGetter;

class VELKCurrentRouterInfoProvider {
 public:
  static VELKCurrentRouterInfoProvider& shareInstance();

  // The router commands address; null when no router is under management.
  // Written only by the router manager's provider refresh.
  std::shared_ptr<VELKRouter> currentRouter;
  bool isInLocalMode = true;
  std::string bind_bssid;  // used only when it has at least 2 characters
};

class VELKRouterManager : public VELKRouterStateInfoMonitorDelegate {
 public:
  // The shared manager. Made on first use: it creates its monitors, watches
  // for the account's sign-out and, on the main queue, recognises the device
  // on the joined Wi-Fi and then starts the Wi-Fi change monitor.
  static VELKRouterManager& manager();

  // The router under management, or none. Setting one refreshes the provider
  // (and so saves the router), asks for the function list and, for another
  // router than before, its wireless, security, LAN and cloud-password data,
  // posts "current router changed" and asks for the device id; setting none
  // while there is none does nothing.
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
  // Posts "router security info changed" with the router's switch record.
  void currentRouterSafeSwitchChanged();
  // The BSSID of the joined Wi-Fi; "" off Wi-Fi.
  static std::string getLocalRouterMac();
  // The BSSID a login, a recognition and a stored password concern: the
  // recognition result's bind BSSID when longer than one character, else the
  // joined Wi-Fi's BSSID.
  static std::string routerBSSID();

  // ---- data of the current router. Each reply is applied only while the
  // router it was asked for is still the current one.
  void requestFuncListInfo();
  void requestWirelessBaseInfo();
  void requestCurrentRouterSecurityInfo();
  void cancelCurrentRouterSecurityInfo() { securityGetter_.reset(); }
  void requestCurretnRouterLanInfo();
  // The administrator password kept in the cloud (only for a router of the signed-in account).
  void requestRouterPWD();
  // The device id of the router's BSSID, when none is stored yet.
  void updateDevID();
  // How many of these requests have not answered yet.
  int pendingDataRequests() const { return pendingDataRequests_; }

  // ---- the Wi-Fi change monitor and the router state monitor
  void startMonitorLocalRouterChanged();
  void stopMonitorLocalRouterChanged();
  void startMonitorCurrentRouterStateInfo();
  void stopMonitorCurrentRouterStateInfo();
  void stateInfoOK(VELKRouterStateInfoMonitor& monitor, const std::shared_ptr<VELKRouterStatus>& routerStatus) override;
  bool stateInfoNG(VELKRouterStateInfoMonitor& monitor, const VELKErrorRef& error) override;
  const std::shared_ptr<VELKLocalRouterChangedMonitor>& localRouterChangedMonitor() const {
    return localRouterChangedMonitor_;
  }
  const std::shared_ptr<VELKRouterStateInfoMonitor>& stateInfoMonitor() const { return stateInfoMonitor_; }
  const std::shared_ptr<VELKSecurityInfoGetter>& securityGetter() const { return securityGetter_; }

  // The signed-in account logged out: a remote router reachable on the LAN
  // becomes local, any other remote router is cleared; the device token is
  // cleared with the cloud.
  void accountLogout();

  // A router or extender flow is on screen (the local device detector's flag).
  bool isProcessDevice() const;

  // Whether a BSSID is one of the extenders found on the home network; the
  // extender finding fills it (none known until then).
  using FoundRepeterLookup = std::function<bool(const std::string& bssid)>;
  static const FoundRepeterLookup& foundRepeterLookup();
  static void setFoundRepeterLookup(FoundRepeterLookup lookup);

  std::int64_t currentDeviceType = 4;         // 4 none, 1 router, 2 extender: the slot set last
  std::int64_t ignoredDeviceType = 4;         // 1 router, 2 extender, 3 nothing, 4 not yet set
  std::int64_t findRepeterWithOrbRouter = -1;  // -1 unknown, 1 recognised, 2 not

  // For tests: no router, extender or recognition, monitors stopped, the
  // provider emptied, the detector and login flags reset, and replies or
  // queued steps of earlier requests ignored. Nothing is posted or saved.
  void resetForTesting();

  VELKRouterManager(const VELKRouterManager&) = delete;
  VELKRouterManager& operator=(const VELKRouterManager&) = delete;

 private:
  VELKRouterManager();
  // Whether the router a request was built for is still the current one.
  struct Requested {
    std::weak_ptr<VELKCorvane> router;
    std::string bssid;
  };
  Requested requestedFor() const;
  std::shared_ptr<VELKCorvane> stillCurrent(const Requested& requested, std::uint64_t generation) const;
  void startupRecognition();
  void sendDataRequest(std::shared_ptr<VELKCommand> command, std::shared_ptr<VELKBaseHttpParser> parser,
                       VELKSuccessBlock success, VELKFailureBlock failure);

  std::shared_ptr<VELKRouterStateInfoMonitor> stateInfoMonitor_;
  std::shared_ptr<VELKLocalRouterChangedMonitor> localRouterChangedMonitor_;
  std::shared_ptr<VELKSecurityInfoGetter> securityGetter_;
  std::shared_ptr<VELKCorvane> currentRepeter_;
  std::shared_ptr<VELKCorvane> currentRouter_;
  std::shared_ptr<VELKWebOrbRecognizerInfo> local_model_Info_;
  // The manager as the state monitor's (weakly held) delegate; it owns nothing.
  std::shared_ptr<VELKRouterStateInfoMonitorDelegate> asDelegate_;
  velk::ObserverToken logoutObservation_;
  std::uint64_t generation_ = 0;
  int pendingDataRequests_ = 0;
};
