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
#include "session/managed_devices.h"
#include "api/router_data_records.h"
#include "session/router_records.h"
#include "platform/notification_center.h"
#include "session/router_state_monitor.h"
#include "session/smart_link_hooks.h"

inline constexpr const char* kNotificationCurrentRouterChanged = "current router changed";
inline constexpr const char* kNotificationCurrentRouterRemoteStateChanged = "current router remote state changed";
inline constexpr const char* kNotificationRouterOnlineStateChanged = "lrouter online state changed";
inline constexpr const char* kNotificationRouterFunctionListChanged = "router function_List_info changed";
inline constexpr const char* kNotificationRouterWirelessInfoChanged = "router wireless info changed";
inline constexpr const char* kNotificationRouterSecurityInfoChanged = "router security info changed";
inline constexpr const char* kNotificationRouterStateInfoChanged = "router state info changed";
inline constexpr const char* kNotificationScanedUnconnectedDevice = "key notification of scaned unconnected device";
inline constexpr const char* kNotificationScanedNewLocalDevice = "key notification of scaned new local device";
inline constexpr const char* kNotificationScanedDeviceUpdateSsid = "key notification of scaned device update ssid";

class VELKLocalRouterChangedMonitor;
class VELKSecurityInfoGetter;

namespace velk::session {

// Installs the provider's reader in the road (core/road_session.h); later
// calls do nothing. The provider calls it when it is first made, and the
// application's start-up before anything else, so that every request of a
// program with a session reads it.
void installRoadSession();

}  // namespace velk::session

class VELKCurrentRouterInfoProvider {
 public:
  static VELKCurrentRouterInfoProvider& shareInstance();

  // The router commands address; null when no router is under management.
  // Written only by the router manager's provider refresh.
  std::shared_ptr<VELKRouter> currentRouter;
  bool isInLocalMode = true;
  std::string bind_bssid;  // used only when it has at least 2 characters
};

class VELKRouterManager : public VELKRouterStateInfoMonitorDelegate,
                          public BNSDKManagerDelegate,
                          public VELKManagedDevices {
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
  std::shared_ptr<VELKCorvane> currentRouter() const override { return currentRouter_; }
  void setCurrentRouter(std::shared_ptr<VELKCorvane> router) override;
  // The extender under management; the provider is not touched.
  std::shared_ptr<VELKCorvane> currentRepeter() const override { return currentRepeter_; }
  void setCurrentRepeter(std::shared_ptr<VELKCorvane> repeter) override;

  // The recognition result of the device on the joined Wi-Fi.
  std::shared_ptr<VELKWebOrbRecognizerInfo> local_model_Info() const override { return local_model_Info_; }
  void setLocal_model_Info(std::shared_ptr<VELKWebOrbRecognizerInfo> info) override {
    local_model_Info_ = std::move(info);
  }

  // Decides whether the current router is reached on the home network, hands
  // router, mode and bound BSSID to the provider, saves the router and, later
  // on the main queue, posts "current router remote state changed".
  void updateCurrentRouterInfoProvider();
  // Posts "lrouter online state changed".
  void currentRouterOnlineStateChanged() override;
  // Posts "router security info changed" with the router's switch record.
  void currentRouterSafeSwitchChanged() override;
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

  // ---- the account's router and extender lists (silent on failure)
  // Fetches the signed-in account's routers from the cloud: a list that holds
  // the current router refreshes its MAC, router id and bound flag; otherwise
  // the router last chosen for the account (else the first) becomes current.
  // The device token is registered for every listed router id, the choice is
  // saved for the account and the list replaces the account's routers.
  // `answered`, when given, runs once the reply (or failure) has been handled.
  void requestRoutersList(std::function<void()> answered = nullptr);
  // Fetches the account's extenders: they join the local list (its Wi-Fi names
  // win) and, with no current router, fill or make the current extender.
  void requestRepeaterList();

  // ---- extender finding
  // Asks the router on the joined Wi-Fi for unconnected extenders, or runs the
  // UDP scan; waits (retrying every 2 s) until the joined Wi-Fi is recognised.
  void startRepeterFindProtocol();
  void stopRepeterFindProtocol() { stopGustBindAndScan(); }
  // The UDP scan every 5 s, stopped 30 s after it started.
  void startScanRepeater();
  void stopScanRepeater();
  void stopGustBindAndScan();
  // Handles a scan report (MAC -> device).
  void checkRepeaterWithScanDevices(const std::map<std::string, BNSmartDeviceInfo>& devices);
  // Copies the found LAN address of the current extender into its record.
  void updateCurrentRepeaterIPWithLocalInfo();
  // The kit reports from a background queue: the report is handled on the main loop.
  void sdkManagerDidFindDevices(const std::map<std::string, BNSmartDeviceInfo>& devices) override;
  // The router answered that it supports gustbind provisioning.
  bool routerSupportsGustbind() const { return gustbindSupported_; }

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
  bool isFoundRepeter(const std::string& bssid) const override;

  // currentDeviceType, ignoredDeviceType and findRepeterWithOrbRouter are the
  // slots of VELKManagedDevices, which the Wi-Fi change monitor and the local
  // device detector reach the manager by.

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
  void handleUnconnectedDevices(const nlohmann::json& devices);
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
  // Extender finding: the kit (taken on the first start), the router's
  // gustbind support, and the unconnected devices already announced.
  std::shared_ptr<BNSDKManager> sdkManager_;
  std::shared_ptr<BNSDKManagerDelegate> asKitDelegate_;  // the manager itself; owns nothing
  bool gustbindSupported_ = false;
  std::vector<nlohmann::json> announcedUnconnectedDevices_;
  // Known extenders whose scan reply was last written and uploaded, and when
  // (the loop's clock): a repeated reply within the interval does nothing.
  std::vector<std::pair<std::string, double>> repeaterReports_;
  bool takeRepeaterReportTurn(const std::string& mac);
};
