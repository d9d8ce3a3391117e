/*
 * Keeps the managed router's local or remote mode and its online state in step with the Wi-Fi the
 * phone is on. A timer tick or a reachability change leads to a recognition query, whose reply
 * updates the shared VELKManagedDevices record. Control then passes to checkWifiInfo, or for an
 * extender to checkIfRepeterShouldNotify, and both end by handing the examined BSSID to the local
 * device detector. Replies are matched against round_, so those of a stopped round are dropped.
 */
#include "session/local_router_monitor.h"

#include "api/router_identity.h"
#include "core/road_facts.h"
#include "core/service.h"
#include "core/settings_keys.h"
#include "core/timer_loop.h"
#include "platform/settings.h"
#include "session/account.h"
#include "session/local_device_detector.h"
#include "session/managed_devices.h"
#include "session/router_records.h"

namespace {

// The model number that sends a recognised device down the extender path; any other number is
// handled as a router.
constexpr std::int64_t kExtenderModel = 21;

bool notAllowPop() { return velk::SettingsStore::standard().boolForKey(velk::settings_keys::kNotAllowPop); }

}  // namespace

std::shared_ptr<VELKLocalRouterChangedMonitor> VELKLocalRouterChangedMonitor::create() {
  auto monitor = std::make_shared<VELKLocalRouterChangedMonitor>();
  monitor->reachability_ = velk::Reachability::reachabilityForLocalWiFi();
  monitor->reachability_->startNotifier();
  // The observer holds the monitor weakly, so the registration does not keep it alive and the
  // destructor can run and remove it.
  std::weak_ptr<VELKLocalRouterChangedMonitor> weak = monitor;
  monitor->observation_ = velk::NotificationCenter::defaultCenter().addObserver(
      velk::kReachabilityChangedNotification, monitor->reachability_, nullptr, [weak](const velk::Notification&) {
        if (auto self = weak.lock()) self->handleReachabilityChanged();
      });
  return monitor;
}

VELKLocalRouterChangedMonitor::~VELKLocalRouterChangedMonitor() {
  if (observation_) velk::NotificationCenter::defaultCenter().removeObserver(observation_);
  if (reachability_) reachability_->stopNotifier();
}

// Prefers the BSSID the recognised device reported, if longer than one character, and otherwise
// takes the joined one. The result therefore depends on local_model_Info, which must be set or
// cleared before the checks run.
std::string VELKLocalRouterChangedMonitor::examinedBssid() {
  if (auto info = VELKManagedDevices::shared().local_model_Info(); info && info->bind_bssid.size() > 1)
    return info->bind_bssid;
  return velk::road::joinedBssid();
}

void VELKLocalRouterChangedMonitor::startMornitorWifi() {
  // A second start first ends the running round, so the timer entry is removed before startLooper
  // adds it again.
  if (hasStarted_) stopMornitorWifi();
  hasStarted_ = true;
  startLooper();
}

void VELKLocalRouterChangedMonitor::stopMornitorWifi() {
  hasStarted_ = false;
  // Queries already sent cannot be recalled; raising the round makes their replies return without
  // touching the shared state.
  ++round_;
  stopLooper();
}

void VELKLocalRouterChangedMonitor::startLooper() {
  // Off Wi-Fi nothing is scheduled; the reachability handler calls this again when Wi-Fi returns.
  // On Wi-Fi one check runs at once, without waiting for the first tick.
  if (!reachability_ || reachability_->currentReachabilityStatus() != velk::ReachableViaWiFi) return;
  doMornitorWifi();
  VELKTimerLoop::shareInstance().addObserver(TimerLoopItemHolder::make(
      shared_from_this(), &VELKLocalRouterChangedMonitor::doMornitorWifi, kCheckIntervalTicks));
}

void VELKLocalRouterChangedMonitor::stopLooper() { VELKTimerLoop::shareInstance().removeObserver(this); }

void VELKLocalRouterChangedMonitor::handleReachabilityChanged() {
  if (reachability_ && reachability_->currentReachabilityStatus() == velk::ReachableViaWiFi) {
    startLooper();
  } else {
    // Without Wi-Fi no recognition query is sent; only the router's mode and state are judged
    // again.
    checkWifiInfo();
  }
}

void VELKLocalRouterChangedMonitor::doMornitorWifi() {
  if (notAllowPop()) return;
  std::weak_ptr<VELKLocalRouterChangedMonitor> weak = weak_from_this();
  const unsigned round = round_;
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKWebOrbRecognizerCommand>(), std::make_shared<VELKWebOrbRecognizerParser>(),
      [weak, round](const VELKResult& result) {
        auto self = weak.lock();
        if (!self || self->round_ != round) return;
        const auto* found = velkResultAs<std::shared_ptr<VELKWebOrbRecognizerInfo>>(result);
        auto info = found ? *found : nullptr;
        auto& manager = VELKManagedDevices::shared();
        if (!info) {
          // No record in the answer: no device of the maker answered.
          manager.setLocal_model_Info(nullptr);
          manager.findRepeterWithOrbRouter = 2;
          self->checkWifiInfo();
          return;
        }
        manager.findRepeterWithOrbRouter = 1;
        const bool extender = info->getDeviceModel() == kExtenderModel;
        // While a router or extender flow is on screen, only the kind of device met is noted (2
        // for an extender, 1 otherwise); the model record and the router's state stay as they are.
        if (VELKLocalRouterTypeDetector::shareInstance().isLoading()) {
          manager.ignoredDeviceType = extender ? 2 : 1;
          return;
        }
        manager.ignoredDeviceType = 3;
        manager.setLocal_model_Info(info);
        if (!info->isMainSSID()) {
          // Not the device's main Wi-Fi: the device under management is reached remotely.
          if (manager.currentDeviceType == 2) {
            if (auto repeter = manager.currentRepeter()) {
              repeter->isLocalMode = false;
              manager.setCurrentRepeter(repeter);
            }
          } else if (auto router = manager.currentRouter()) {
            router->isLocalMode = false;
            manager.setCurrentRouter(router);
          }
        }
        if (extender) {
          // An extender skips checkWifiInfo, so its BSSID is not compared with the current
          // router's.
          self->checkIfRepeterShouldNotify();
        } else {
          self->checkWifiInfo();
        }
      },
      [weak, round](const VELKErrorRef&) {
        auto self = weak.lock();
        if (!self || self->round_ != round) return;
        auto& manager = VELKManagedDevices::shared();
        // A failed query is treated like an answer without a record: clearing the model record
        // first makes examinedBssid fall back to the joined BSSID.
        manager.setLocal_model_Info(nullptr);
        manager.findRepeterWithOrbRouter = 2;
        self->checkWifiInfo();
      });
}

// The setting is tested again because a reply can arrive after it was switched on. Example: a
// local router in state 1 and the phone on another Wi-Fi. If the account holds the router's id, it
// turns remote and stays at 1; if not, it stays local and goes to 3, and meeting its BSSID again
// brings it back to 1.
void VELKLocalRouterChangedMonitor::checkWifiInfo() {
  if (notAllowPop()) return;
  auto& manager = VELKManagedDevices::shared();
  auto router = manager.currentRouter();
  const std::string examined = examinedBssid();
  if (router) {
    const std::int32_t state = router->onlineState;
    if (router->isLocalMode) {
      if (router->compareRouterBSSID(examined)) {
        // currentRouterOnlineStateChanged is called only when the state really changes, so
        // repeated ticks on the same Wi-Fi do not announce it again.
        if (state == 3) {
          router->onlineState = 1;
          manager.currentRouterOnlineStateChanged();
        }
      } else if (VELKAccountManager::shareInstance().isRouterInCurrentRemoteAccount(
                     router->routerBindInfo ? router->routerBindInfo->routerId : std::string())) {
        router->isLocalMode = false;
        manager.setCurrentRouter(router);
        if (state == 3) {
          router->onlineState = 1;
          manager.currentRouterOnlineStateChanged();
        }
      } else if (state != 3) {
        router->onlineState = 3;
        manager.currentRouterOnlineStateChanged();
      }
    } else if (router->compareRouterBSSID(examined)) {
      // The phone came home: the router is managed on the LAN again.
      router->isLocalMode = true;
      manager.setCurrentRouter(router);
    }
  }
  // Runs last, with or without a current router, so the detector compares the BSSID against the
  // router as just updated.
  VELKLocalRouterTypeDetector::shareInstance().checkLocalRouter(examined);
}

void VELKLocalRouterChangedMonitor::checkIfRepeterShouldNotify() {
  if (notAllowPop()) return;
  VELKLocalRouterTypeDetector::shareInstance().checkLocalRepeter(examinedBssid());
}
