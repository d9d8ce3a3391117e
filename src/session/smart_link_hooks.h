// What the router manager asks of the smart-device link kit (built with the
// extender subsystem, in the place where its real classes go) and the list of
// extenders seen on the home network.
//
// The kit: the router's gustbind readiness and its list of unconnected smart
// devices over HTTP, and the UDP scan for unbound devices whose reports go to
// the kit's delegate. Until the kit is installed (setSharedManager) the shared
// manager is a stand-in that answers every router question with a failure and
// whose scan finds nothing, so extender finding ends in a quiet scan.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

// One device a scan report names.
struct BNSmartDeviceInfo {
  std::string model;
  std::string mac;
  std::string ip;
  nlohmann::json customInfo = nlohmann::json::object();  // "ssid": the device's Wi-Fi name
};

class BNSDKManagerDelegate {
 public:
  virtual ~BNSDKManagerDelegate() = default;
  // A scan report: MAC -> device.
  virtual void sdkManagerDidFindDevices(const std::map<std::string, BNSmartDeviceInfo>& devices) = 0;
  virtual void sdkManagerDidStartScanUnbindSmartDevices() {}
  virtual void sdkManagerDidStopsScanUnbindSmartDevices() {}
};

class BNSDKManager {
 public:
  virtual ~BNSDKManager() = default;
  // The installed kit, else the stand-in.
  static std::shared_ptr<BNSDKManager> sharedManager();
  static void setSharedManager(std::shared_ptr<BNSDKManager> manager);

  void setDelegate(std::weak_ptr<BNSDKManagerDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<BNSDKManagerDelegate> delegate() const { return delegate_.lock(); }

  virtual void checkIfRouterReadyForGustbind(std::function<void(bool ready)> success,
                                             std::function<void(const VELKErrorRef&)> failure) {
    if (failure) failure(nullptr);
  }
  virtual void scanUnConnectedSmartDevicesWithBeaconSupport(bool /*beacon*/,
                                                            std::function<void(const nlohmann::json& devices)> success,
                                                            std::function<void(const VELKErrorRef&)> failure) {
    (void)success;
    if (failure) failure(nullptr);
  }
  virtual void startScanUnbindSmartDevicesWithTimIntelval(double /*seconds*/) {}
  virtual void stopScanUnbindSmartDevices() {}
  virtual void stopRouterGustbind(std::function<void()> success, std::function<void(const VELKErrorRef&)> failure) {
    (void)failure;
    if (success) success();
  }

 private:
  std::weak_ptr<BNSDKManagerDelegate> delegate_;
};

// An extender found on the home network.
struct VELKLocalRepeterInfo {
  std::string mac;
  std::string ssid;
  std::string ip;
  bool operator==(const VELKLocalRepeterInfo&) const = default;
};

// The extenders found on the home network, kept in the settings store
// ("localFoundRepeters") as a list of {"mac", "ssid", "ip"}. MACs compare as
// MAC addresses.
class VELKLocalRepeterDataManager {
 public:
  static VELKLocalRepeterDataManager& shareManager();

  std::vector<VELKLocalRepeterInfo> foundRepeters() const;
  bool isRepeterInLocalFoundRepeterListByMac(const std::string& mac) const;
  std::optional<VELKLocalRepeterInfo> localRepeaterInfoWithMAC(const std::string& mac) const;
  // Replaces the entry of the same MAC or appends; saves.
  void addLocalFoundRepeter(const VELKLocalRepeterInfo& info);
  // Replaces the entry of the same MAC; nothing when there is none.
  void updateFoundRepeterInfoWithNewInfo(const VELKLocalRepeterInfo& info);
  // Forgets every entry (a test's fresh start).
  void removeAll();

 private:
  VELKLocalRepeterDataManager() = default;
  void save(const std::vector<VELKLocalRepeterInfo>& list);
};
