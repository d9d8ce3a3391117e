#include "devices/device_monitor.h"

#include <algorithm>

#include "api/device_commands.h"
#include "api/host_monitor_commands.h"
#include "api/network_status.h"
#include "api/router_identity.h"
#include "api/wifi_commands.h"
#include "core/timer_loop.h"

namespace {

void send(std::shared_ptr<VELKCommand> command, std::shared_ptr<VELKBaseHttpParser> parser, VELKSuccessBlock success,
          VELKFailureBlock fail) {
  VELKServiceDispacher::shareInstance().sendCommand(std::move(command), std::move(parser), std::move(success),
                                                    std::move(fail));
}

}  // namespace

VELKDeviceAdapter& VELKDeviceAdapter::adapter() {
  static VELKDeviceAdapter instance;
  return instance;
}

void VELKDeviceAdapter::checkRouterInitSuccess(VELKSuccessBlock success, VELKFailureBlock fail) {
  send(std::make_shared<VELKCGICheckInitCommand>(), std::make_shared<VELKCGIParser>(), std::move(success),
       std::move(fail));
}

void VELKDeviceAdapter::getRouterSpeedSuccess(VELKSuccessBlock success, VELKFailureBlock fail) {
  auto command = std::make_shared<VELKCGIHostMonitorConnectSpeedCommand>();
  command->uiname = "WAN1";
  send(command, std::make_shared<VELKCGIHostMonitorConnectSpeedParser>(), std::move(success), std::move(fail));
}

void VELKDeviceAdapter::getRouterRunDaysSuccess(VELKSuccessBlock success, VELKFailureBlock fail) {
  send(std::make_shared<VELKCGISystemStatusCommand>(), std::make_shared<VELKCGISystemStatusParser>(),
       std::move(success), std::move(fail));
}

void VELKDeviceAdapter::getRouterSSIDSuccess(VELKSuccessBlock success, VELKFailureBlock fail) {
  send(std::make_shared<VELKCGIQueryWirelessBaseInfoCmd>(), std::make_shared<VELKCGIWirelessBaseInfoParser>(),
       std::move(success), std::move(fail));
}

void VELKDeviceAdapter::getRouterConnectStatusSuccess(VELKSuccessBlock success, VELKFailureBlock fail) {
  send(std::make_shared<VELKCGIConnectStatusCommand>(), std::make_shared<VELKCGIConnectStatusParser>(),
       std::move(success), std::move(fail));
}

void VELKDeviceAdapter::getDeviceListSuccess(VELKSuccessBlock success, VELKFailureBlock fail) {
  send(std::make_shared<VELKWebOrbDeviceListCommand>(), std::make_shared<VELKWebOrbDeviceListParser>(),
       std::move(success), std::move(fail));
}

// ---- the monitor ----

VELKDeviceMonitor& VELKDeviceMonitor::monitor() {
  // Held by a shared pointer: the timer loop keeps its requesters weakly.
  static const std::shared_ptr<VELKDeviceMonitor> instance = std::make_shared<VELKDeviceMonitor>();
  return *instance;
}

void VELKDeviceMonitor::startMonitor() {
  if (started_) return;
  started_ = true;
  VELKTimerLoop::shareInstance().addObserver(
      TimerLoopItemHolder::make(shared_from_this(), &VELKDeviceMonitor::monitorTick, kPollIntervalTicks));
  monitorTick();
}

void VELKDeviceMonitor::stopMonitor() {
  if (!started_) return;
  started_ = false;
  VELKTimerLoop::shareInstance().removeObserver(static_cast<const void*>(this));
}

std::shared_ptr<VELKDeviceMonitorObserver> VELKDeviceMonitor::add(VELKDeviceMonitorObserver::Kind kind,
                                                                   VELKSuccessBlock success, VELKFailureBlock fail) {
  auto observer = std::make_shared<VELKDeviceMonitorObserver>();
  observer->kind = kind;
  observer->success = std::move(success);
  observer->fail = std::move(fail);
  observers_[static_cast<std::size_t>(kind)].push_back(observer);
  return observer;
}

std::shared_ptr<VELKDeviceMonitorObserver> VELKDeviceMonitor::observeConnectStatusSuccess(VELKSuccessBlock success,
                                                                                           VELKFailureBlock fail) {
  return add(VELKDeviceMonitorObserver::Kind::ConnectStatus, std::move(success), std::move(fail));
}

std::shared_ptr<VELKDeviceMonitorObserver> VELKDeviceMonitor::observeDeviceListSuccess(VELKSuccessBlock success,
                                                                                        VELKFailureBlock fail) {
  return add(VELKDeviceMonitorObserver::Kind::DeviceList, std::move(success), std::move(fail));
}

std::shared_ptr<VELKDeviceMonitorObserver> VELKDeviceMonitor::observeSpeedSuccess(VELKSuccessBlock success,
                                                                                   VELKFailureBlock fail) {
  return add(VELKDeviceMonitorObserver::Kind::Speed, std::move(success), std::move(fail));
}

void VELKDeviceMonitor::remove(const std::shared_ptr<VELKDeviceMonitorObserver>& observer) {
  if (!observer) return;
  auto& list = observers_[static_cast<std::size_t>(observer->kind)];
  list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

void VELKDeviceMonitor::removeDeviceListObserver(const std::shared_ptr<VELKDeviceMonitorObserver>& observer) {
  remove(observer);
}
void VELKDeviceMonitor::removeSpeedObserver(const std::shared_ptr<VELKDeviceMonitorObserver>& observer) {
  remove(observer);
}
void VELKDeviceMonitor::removeConnectStatusObserver(const std::shared_ptr<VELKDeviceMonitorObserver>& observer) {
  remove(observer);
}

void VELKDeviceMonitor::clearObservers() {
  for (auto& list : observers_) list.clear();
  // Replies of requests already sent belong to the observations just ended.
  inFlight_.fill(false);
  ++generation_;
}

void VELKDeviceMonitor::monitorTick() {
  for (std::size_t kind = 0; kind < kKinds; ++kind) {
    if (observers_[kind].empty() || inFlight_[kind]) continue;
    request(kind);
  }
}

void VELKDeviceMonitor::request(std::size_t kind) {
  inFlight_[kind] = true;
  const std::uint64_t generation = generation_;
  std::weak_ptr<VELKDeviceMonitor> weak = weak_from_this();
  // Every observer of the kind gets the reply, also one that an earlier
  // observer's callback removes (the list is copied first).
  auto deliver = [weak, kind, generation](auto call) {
    auto self = weak.lock();
    if (!self || generation != self->generation_) return;
    self->inFlight_[kind] = false;
    auto observers = self->observers_[kind];
    for (const auto& o : observers) call(*o);
  };
  VELKSuccessBlock success = [deliver](const VELKResult& r) {
    deliver([&](VELKDeviceMonitorObserver& o) {
      if (o.success) o.success(r);
    });
  };
  VELKFailureBlock fail = [deliver](const VELKErrorRef& e) {
    deliver([&](VELKDeviceMonitorObserver& o) {
      if (o.fail) o.fail(e);
    });
  };
  auto& adapter = VELKDeviceAdapter::adapter();
  switch (static_cast<VELKDeviceMonitorObserver::Kind>(kind)) {
    case VELKDeviceMonitorObserver::Kind::ConnectStatus:
      adapter.getRouterConnectStatusSuccess(std::move(success), std::move(fail));
      break;
    case VELKDeviceMonitorObserver::Kind::DeviceList:
      adapter.getDeviceListSuccess(std::move(success), std::move(fail));
      break;
    case VELKDeviceMonitorObserver::Kind::Speed:
      adapter.getRouterSpeedSuccess(std::move(success), std::move(fail));
      break;
  }
}

void VELKDeviceMonitor::resetForTesting() {
  stopMonitor();
  clearObservers();
}
