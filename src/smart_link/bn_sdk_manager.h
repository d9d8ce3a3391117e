// The one entry to the smart-device link kit: the router's provisioning
// plug-in (BNHTTPManager), the UDP scan and phone-side provisioning
// (BNUDPManager) and TCP binding (BNTCPManager), whose events come to one
// delegate slot. The last caller that sets the delegate receives every event.
//
// Called on the main thread; router callbacks and socket events come on the
// main run loop, except sdkManagerDidFindDevices, which comes on a background
// queue (receivers that touch shared state move to the main thread).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "smart_link/bn_smart_device_info.h"
#include "smart_link/bn_tcp_manager.h"
#include "smart_link/bn_udp_manager.h"

class BNSDKManagerDelegate {
 public:
  virtual ~BNSDKManagerDelegate() = default;
  virtual void sdkManagerDidStartScanUnbindSmartDevices() {}
  virtual void sdkManagerDidStopsScanUnbindSmartDevices() {}
  // A scan report (the reply's "mac" text -> device), on a background queue.
  virtual void sdkManagerDidFindDevices(const std::map<std::string, BNSmartDeviceInfo>& devices) { (void)devices; }
  virtual void sdkManagerDidConfigPhoneGustbind() {}
  virtual void sdkManagerDidStartPhoneGustbind() {}
  virtual void sdkManagerDidStopPhoneGustbind() {}
  virtual void sdkManagerDidConnectedDeviceWithDeviceIP(const std::string& ip) { (void)ip; }
  virtual void sdkManagerDidConnectToDeviceFailedWithErr(const VELKErrorRef& error, const std::string& ip) {
    (void)error, (void)ip;
  }
  virtual void sdkManagerDidDisconnectedDeviceWithError(const VELKErrorRef& error, const std::string& ip) {
    (void)error, (void)ip;
  }
  virtual void sdkManagerDidPingToDeviceSuccess(const nlohmann::json& reply, const std::string& ip) {
    (void)reply, (void)ip;
  }
  virtual void sdkManagerDidBindDeviceSuccess(const nlohmann::json& data, const std::string& ip) {
    (void)data, (void)ip;
  }
  virtual void sdkManagerDidBindDeviceFailed(const nlohmann::json& data, const std::string& ip) {
    (void)data, (void)ip;
  }
};

class BNSDKManager : public BNUDPManagerDelegate,
                     public BNTCPManagerDelegate,
                     public std::enable_shared_from_this<BNSDKManager> {
 public:
  using Failure = std::function<void(const VELKErrorRef& error)>;

  BNSDKManager() = default;
  ~BNSDKManager() override = default;
  // The kit (made on first use), or the one a test installed.
  static std::shared_ptr<BNSDKManager> sharedManager();
  // Tests: a manager of their own in place of the kit; none: the kit again.
  static void setSharedManager(std::shared_ptr<BNSDKManager> manager);

  void setDelegate(std::weak_ptr<BNSDKManagerDelegate> delegate) {
    std::lock_guard lock(delegateMu_);
    delegate_ = std::move(delegate);
  }
  // Read on the main thread and on the queue of the found-devices event.
  std::shared_ptr<BNSDKManagerDelegate> delegate() const {
    std::lock_guard lock(delegateMu_);
    return delegate_.lock();
  }
  std::string currentDeviceIP() const { return currentDeviceIP_; }

  // Router-side provisioning (each request cancels one still in flight).
  virtual void checkIfRouterReadyForGustbind(std::function<void(bool ready)> success, Failure failure);
  virtual void scanUnConnectedSmartDevicesWithBeaconSupport(bool beacon,
                                                            std::function<void(const nlohmann::json& devices)> success,
                                                            Failure failure);
  virtual void startRouterGustbindWithTimeout(long timeout, const std::optional<std::string>& key,
                                              const std::optional<std::string>& userdata,
                                              std::function<void()> success, Failure failure);
  virtual void stopRouterGustbind(std::function<void()> success, Failure failure);

  // Phone-side provisioning, scan and binding.
  virtual void configPhoneGustbindWithFrameSendInterval(std::uint64_t microseconds, std::uint64_t paddingInterval,
                                                        const std::optional<std::string>& customTEAKey,
                                                        std::uint64_t multicastRound, std::uint64_t broadcastRound);
  virtual void startPhoneGustbindWithSSID(const std::optional<std::string>& ssid,
                                          const std::optional<std::string>& password,
                                          const std::optional<std::string>& extraData, long timeout);
  virtual void stopPhoneGustbind();
  virtual void startScanUnbindSmartDevicesWithTimIntelval(double seconds);
  virtual void stopScanUnbindSmartDevices();
  virtual void pingToSmartDevicesWithIP(const std::string& ip);
  virtual void bindSmartDevicesWithIP(const std::string& ip, const std::optional<std::string>& qt);

  // The managers behind the facade (tests give their own).
  void setManagersForTesting(std::shared_ptr<BNUDPManager> udp, std::shared_ptr<BNTCPManager> tcp);

  // Events of the managers, passed on.
  void udpManagerDidStartScanLoop() override;
  void udpManagerDidStopScanLoop() override;
  void udpManagerDidFindDevices(const BNSmartDeviceTable& devices) override;
  void udpManagerDidConfigGustbind() override;
  void udpManagerDidStartGustbind() override;
  void udpManagerDidStopGustbind() override;
  void tcpManagerSetupFailedWithError(const VELKErrorRef& error, const std::string& host, std::uint16_t port) override;
  void tcpManagerDidConnectToHost(const std::string& host, std::uint16_t port) override;
  void tcpManagerDisconnectedWithError(const VELKErrorRef& error) override;
  void tcpManagerDidBindDeviceSuccess(const nlohmann::json& data) override;
  void tcpManagerDidBindDeviceFailed(const nlohmann::json& data) override;
  void tcpManagerDidPingToDeviceSuccess(const nlohmann::json& reply) override;

 private:
  std::shared_ptr<BNUDPManager> udpManager();
  std::shared_ptr<BNTCPManager> tcpManager();
  void cancelInFlight();

  mutable std::mutex delegateMu_;
  std::weak_ptr<BNSDKManagerDelegate> delegate_;
  std::string currentDeviceIP_;
  std::shared_ptr<BNUDPManager> udpForTesting_;
  std::shared_ptr<BNTCPManager> tcpForTesting_;
};
