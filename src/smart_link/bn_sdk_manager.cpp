/*
 * Forwards the application's calls to the HTTP, UDP and TCP managers and relays their events to
 * one delegate. Router requests answer through callbacks, wrapped here so that callers may leave
 * them empty. UDP and TCP work answers through events: each access to those managers first
 * registers this object as their delegate, and the overrides at the end pass the events on. Ping
 * and bind record the device address that later TCP events are reported with. Instances must be
 * owned by a shared_ptr, because registration uses shared_from_this().
 */
#include "smart_link/bn_sdk_manager.h"

#include "smart_link/bn_errors.h"
#include "smart_link/bn_http_manager.h"
#include "smart_link/bn_kit_config.h"

namespace {

// Returned by reference so that sharedManager() and setSharedManager() work on the same slot.
std::shared_ptr<BNSDKManager>& installed() {
  static std::shared_ptr<BNSDKManager> manager;
  return manager;
}

}  // namespace

// Creation happens whenever the slot is empty, so after a reset to null the next call makes a new
// manager, while holders of the old pointer keep the old one.
std::shared_ptr<BNSDKManager> BNSDKManager::sharedManager() {
  auto& m = installed();
  if (!m) m = std::make_shared<BNSDKManager>();
  return m;
}

void BNSDKManager::setSharedManager(std::shared_ptr<BNSDKManager> manager) { installed() = std::move(manager); }

// The choice is made at each access, so new managers take effect with the next call and a null
// pointer brings the shared one back.
void BNSDKManager::setManagersForTesting(std::shared_ptr<BNUDPManager> udp, std::shared_ptr<BNTCPManager> tcp) {
  udpForTesting_ = std::move(udp);
  tcpForTesting_ = std::move(tcp);
}

// The delegate is set again on every access because the shared UDP manager may last have served
// another facade object. It is set before the caller uses the manager, so events raised during
// that call already arrive here. On an object not owned by a shared_ptr, shared_from_this() throws
// std::bad_weak_ptr.
std::shared_ptr<BNUDPManager> BNSDKManager::udpManager() {
  auto m = udpForTesting_ ? udpForTesting_ : BNUDPManager::sharedManager();
  m->setDelegate(std::static_pointer_cast<BNUDPManagerDelegate>(shared_from_this()));
  return m;
}

std::shared_ptr<BNTCPManager> BNSDKManager::tcpManager() {
  auto m = tcpForTesting_ ? tcpForTesting_ : BNTCPManager::sharedManager();
  m->setDelegate(std::static_pointer_cast<BNTCPManagerDelegate>(shared_from_this()));
  return m;
}

// Must run before the new request is sent: sending replaces the HTTP manager's stored task, after
// which the earlier one can no longer be reached for cancelling.
void BNSDKManager::cancelInFlight() {
  auto& http = BNHTTPManager::sharedManager();
  if (http.isOperating()) {
    BNLog("当前有request正在执行中, 取消之前的request, 再执行本次操作");
    http.cancelCurrentTask();
  }
}

void BNSDKManager::checkIfRouterReadyForGustbind(std::function<void(bool ready)> success, Failure failure) {
  cancelInFlight();
  BNHTTPManager::sharedManager().checkIsOrbRouterWithSuccess(
      [success](bool ready) {
        // The HTTP manager calls its callbacks untested, so the empty check has to be made in this
        // wrapper.
        if (success) success(ready);
      },
      [failure](const VELKErrorRef& e) {
        if (failure) failure(e);
      });
}

void BNSDKManager::scanUnConnectedSmartDevicesWithBeaconSupport(bool beacon,
                                                                std::function<void(const nlohmann::json& devices)> success,
                                                                Failure failure) {
  // Refused before cancelInFlight(), so a call without beacon support leaves a running request
  // alone. The failure callback runs before this method returns.
  if (!beacon) {
    if (failure) failure(BNErrorWithCode(kBNErrorGustbindNotSupported, "router does NOT support gustbind"));
    return;
  }
  cancelInFlight();
  BNHTTPManager::sharedManager().scanUnConnectedSmartDevicesWithSuccess(
      [success](const nlohmann::json& devices) {
        if (success) success(devices);
      },
      [failure](const VELKErrorRef& e) {
        if (failure) failure(e);
      });
}

void BNSDKManager::startRouterGustbindWithTimeout(long timeout, const std::optional<std::string>& key,
                                                  const std::optional<std::string>& userdata,
                                                  std::function<void()> success, Failure failure) {
  cancelInFlight();
  // The HTTP manager takes userdata before key, the reverse of this method's order. Both are
  // optional strings, so swapping them would still compile.
  BNHTTPManager::sharedManager().startRouterSmartLinkWithUserdata(
      userdata, key, timeout,
      [success] {
        if (success) success();
      },
      [failure](const VELKErrorRef& e) {
        if (failure) failure(e);
      });
}

void BNSDKManager::stopRouterGustbind(std::function<void()> success, Failure failure) {
  // A start request still waiting for its reply is cancelled too, and then the stop request goes
  // out.
  cancelInFlight();
  BNHTTPManager::sharedManager().stopRouterSmarkLinkWithSuccess(
      [success] {
        if (success) success();
      },
      [failure](const VELKErrorRef& e) {
        if (failure) failure(e);
      });
}

void BNSDKManager::configPhoneGustbindWithFrameSendInterval(std::uint64_t microseconds, std::uint64_t paddingInterval,
                                                            const std::optional<std::string>& customTEAKey,
                                                            std::uint64_t multicastRound, std::uint64_t broadcastRound) {
  udpManager()->configGustbindWithFrameSendInterval(microseconds, paddingInterval, customTEAKey, multicastRound,
                                                    broadcastRound);
}

void BNSDKManager::startPhoneGustbindWithSSID(const std::optional<std::string>& ssid,
                                              const std::optional<std::string>& password,
                                              const std::optional<std::string>& extraData, long timeout) {
  udpManager()->startGustbindWithSSID(ssid, password, extraData, timeout);
}

void BNSDKManager::stopPhoneGustbind() { udpManager()->stopGustbind(); }

void BNSDKManager::startScanUnbindSmartDevicesWithTimIntelval(double seconds) {
  udpManager()->startScanLoopWithTimIntelval(seconds);
}

void BNSDKManager::stopScanUnbindSmartDevices() { udpManager()->stopScanLoop(); }

void BNSDKManager::pingToSmartDevicesWithIP(const std::string& ip) {
  // Stored before the call so that events raised during it already carry this address. It is the
  // address of the latest ping or bind, and the next one overwrites it.
  currentDeviceIP_ = ip;
  tcpManager()->pingToDeviceWithIP(ip);
}

void BNSDKManager::bindSmartDevicesWithIP(const std::string& ip, const std::optional<std::string>& qt) {
  currentDeviceIP_ = ip;
  // The argument order turns round here: qt comes first and the address second.
  tcpManager()->bindDeviceWithQT(qt, ip);
}

// As in the other relays, delegate() yields an owning pointer that keeps the receiver alive during
// the call; if the receiver is gone, the event is dropped.
void BNSDKManager::udpManagerDidStartScanLoop() {
  if (auto d = delegate()) d->sdkManagerDidStartScanUnbindSmartDevices();
}
void BNSDKManager::udpManagerDidStopScanLoop() {
  if (auto d = delegate()) d->sdkManagerDidStopsScanUnbindSmartDevices();
}
// Runs on the background queue. delegate() holds its lock only while it copies the pointer, so the
// receiver may call setDelegate() from inside this event without deadlock.
void BNSDKManager::udpManagerDidFindDevices(const BNSmartDeviceTable& devices) {
  if (auto d = delegate()) d->sdkManagerDidFindDevices(devices);
}
void BNSDKManager::udpManagerDidConfigGustbind() {
  if (auto d = delegate()) d->sdkManagerDidConfigPhoneGustbind();
}
void BNSDKManager::udpManagerDidStartGustbind() {
  if (auto d = delegate()) d->sdkManagerDidStartPhoneGustbind();
}
void BNSDKManager::udpManagerDidStopGustbind() {
  if (auto d = delegate()) d->sdkManagerDidStopPhoneGustbind();
}
// Connection events bring their own host, which is passed on instead of currentDeviceIP_; the port
// is dropped.
void BNSDKManager::tcpManagerSetupFailedWithError(const VELKErrorRef& error, const std::string& host, std::uint16_t) {
  if (auto d = delegate()) d->sdkManagerDidConnectToDeviceFailedWithErr(error, host);
}
void BNSDKManager::tcpManagerDidConnectToHost(const std::string& host, std::uint16_t) {
  if (auto d = delegate()) d->sdkManagerDidConnectedDeviceWithDeviceIP(host);
}
// This event and the bind and ping results below name no host, so the recorded address is
// supplied.
void BNSDKManager::tcpManagerDisconnectedWithError(const VELKErrorRef& error) {
  if (auto d = delegate()) d->sdkManagerDidDisconnectedDeviceWithError(error, currentDeviceIP_);
}
void BNSDKManager::tcpManagerDidBindDeviceSuccess(const nlohmann::json& data) {
  if (auto d = delegate()) d->sdkManagerDidBindDeviceSuccess(data, currentDeviceIP_);
}
void BNSDKManager::tcpManagerDidBindDeviceFailed(const nlohmann::json& data) {
  if (auto d = delegate()) d->sdkManagerDidBindDeviceFailed(data, currentDeviceIP_);
}
void BNSDKManager::tcpManagerDidPingToDeviceSuccess(const nlohmann::json& reply) {
  if (auto d = delegate()) d->sdkManagerDidPingToDeviceSuccess(reply, currentDeviceIP_);
}
