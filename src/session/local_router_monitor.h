// The Wi-Fi change monitor: keeps the current router's management mode and
// online state true while the phone moves between the router's Wi-Fi, other
// networks and the cellular network, and hands each examined BSSID to the
// local device detector.
//
// Started, it checks at once and then every 5 ticks of the timer loop (while
// the phone is on Wi-Fi when it starts); joining a Wi-Fi network always starts
// the loop, leaving Wi-Fi runs one check at once. Every check is skipped while
// "kNotAllowPop" is set.
#pragma once

#include <memory>
#include <string>

#include "platform/notification_center.h"
#include "platform/reachability.h"

class VELKLocalRouterChangedMonitor : public std::enable_shared_from_this<VELKLocalRouterChangedMonitor> {
 public:
  static constexpr int kCheckIntervalTicks = 5;

  // Creates the local Wi-Fi watcher, starts its notifier and observes its changes.
  static std::shared_ptr<VELKLocalRouterChangedMonitor> create();
  ~VELKLocalRouterChangedMonitor();

  void startMornitorWifi();
  void stopMornitorWifi();
  void startLooper();
  void stopLooper();
  void handleReachabilityChanged();
  // One check: the recognition query, then the Wi-Fi check or the extender check.
  void doMornitorWifi();
  void checkWifiInfo();
  void checkIfRepeterShouldNotify();

  const std::shared_ptr<velk::Reachability>& reachability() const { return reachability_; }
  bool hasStarted() const { return hasStarted_; }

  // The BSSID a check examines: the recognition result's bind BSSID when longer
  // than one character, else the joined Wi-Fi's BSSID.
  static std::string examinedBssid();

  VELKLocalRouterChangedMonitor() = default;

 private:
  std::shared_ptr<velk::Reachability> reachability_;
  velk::ObserverToken observation_;
  bool hasStarted_ = false;
  // Counts the stops: an answer to a check asked for before the last stop
  // (a reset of the session, another router) changes nothing.
  unsigned round_ = 0;
};
