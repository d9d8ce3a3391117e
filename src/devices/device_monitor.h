// The router figures that screens poll: the device adapter sends one request
// of a kind (initialisation state, WAN speed, run time, Wi-Fi name, link
// state, connected devices) through the service dispatcher; the device
// monitor repeats the requests of the kinds that have observers every 3 ticks
// of the timer loop and hands each reply to every observer of its kind.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/service.h"

class VELKDeviceAdapter {
 public:
  static VELKDeviceAdapter& adapter();

  // Each sends one command; the parsed record (or the error) arrives on the main queue.
  void checkRouterInitSuccess(VELKSuccessBlock success, VELKFailureBlock fail);     // the reply object
  void getRouterSpeedSuccess(VELKSuccessBlock success, VELKFailureBlock fail);      // VELKCGIHostMonitorConnectSpeedInfo ("WAN1")
  void getRouterRunDaysSuccess(VELKSuccessBlock success, VELKFailureBlock fail);    // VELKCGISystemStatus
  void getRouterSSIDSuccess(VELKSuccessBlock success, VELKFailureBlock fail);       // VELKCGIWirelessBaseInfo
  void getRouterConnectStatusSuccess(VELKSuccessBlock success, VELKFailureBlock fail);  // VELKCGIConnectStatusInfo
  void getDeviceListSuccess(VELKSuccessBlock success, VELKFailureBlock fail);       // VELKWebOrbDeviceList

 private:
  VELKDeviceAdapter() = default;
};

// One observation; the monitor keeps it until it is removed or cleared.
class VELKDeviceMonitorObserver {
 public:
  enum class Kind { ConnectStatus = 0, DeviceList = 1, Speed = 2 };
  Kind kind = Kind::ConnectStatus;
  VELKSuccessBlock success;
  VELKFailureBlock fail;
};

class VELKDeviceMonitor : public std::enable_shared_from_this<VELKDeviceMonitor> {
 public:
  static constexpr int kPollIntervalTicks = 3;
  static VELKDeviceMonitor& monitor();

  // Registers with the timer loop (every 3 ticks) and polls at once; nothing when started.
  void startMonitor();
  void stopMonitor();
  bool isStarted() const { return started_; }

  std::shared_ptr<VELKDeviceMonitorObserver> observeConnectStatusSuccess(VELKSuccessBlock success, VELKFailureBlock fail);
  std::shared_ptr<VELKDeviceMonitorObserver> observeDeviceListSuccess(VELKSuccessBlock success, VELKFailureBlock fail);
  std::shared_ptr<VELKDeviceMonitorObserver> observeSpeedSuccess(VELKSuccessBlock success, VELKFailureBlock fail);
  void removeDeviceListObserver(const std::shared_ptr<VELKDeviceMonitorObserver>& observer);
  void removeSpeedObserver(const std::shared_ptr<VELKDeviceMonitorObserver>& observer);
  void removeConnectStatusObserver(const std::shared_ptr<VELKDeviceMonitorObserver>& observer);
  // Drops every observer of every kind; replies of requests in flight are then dropped too.
  void clearObservers();

  // One poll: a request for every kind with observers and none in flight.
  void monitorTick();

  std::size_t observerCount(VELKDeviceMonitorObserver::Kind kind) const {
    return observers_[static_cast<std::size_t>(kind)].size();
  }
  bool inFlight(VELKDeviceMonitorObserver::Kind kind) const { return inFlight_[static_cast<std::size_t>(kind)]; }

  // For tests: stopped, no observers, replies in flight ignored.
  void resetForTesting();

  VELKDeviceMonitor() = default;

 private:
  static constexpr std::size_t kKinds = 3;
  std::shared_ptr<VELKDeviceMonitorObserver> add(VELKDeviceMonitorObserver::Kind kind, VELKSuccessBlock success,
                                                  VELKFailureBlock fail);
  void remove(const std::shared_ptr<VELKDeviceMonitorObserver>& observer);
  void request(std::size_t kind);

  bool started_ = false;
  std::array<std::vector<std::shared_ptr<VELKDeviceMonitorObserver>>, kKinds> observers_;
  std::array<bool, kKinds> inFlight_{};
  std::uint64_t generation_ = 0;
};
