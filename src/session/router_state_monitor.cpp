/*
 * Polls a router's status through the service dispatcher and hands each outcome to a weakly held
 * delegate. Starting sends one request at once and then registers with the timer loop, which
 * repeats it. An in-flight flag lets only one request run at a time, and a delegate that refuses
 * an error ends the polling.
 */
#include "session/router_state_monitor.h"

#include "api/router_status.h"
#include "core/timer_loop.h"
#include "session/account.h"
#include "session/router_records.h"

void VELKRouterStateInfoMonitor::startLisener(std::shared_ptr<VELKRouter> router,
                                              std::shared_ptr<VELKAccount> accountModel,
                                              std::weak_ptr<VELKRouterStateInfoMonitorDelegate> delegate) {
  // Refused calls leave an earlier registration and its router untouched.
  if (!router || delegate.expired()) return;
  router_ = std::move(router);
  remoteAccount_ = std::move(accountModel);
  delegate_ = std::move(delegate);
  listening_ = true;
  requestRouterStatus();
  // shared_from_this requires that the monitor is already owned by a shared_ptr; otherwise it
  // throws.
  VELKTimerLoop::shareInstance().addObserver(
      TimerLoopItemHolder::make(shared_from_this(), &VELKRouterStateInfoMonitor::requestRouterStatus, kPollIntervalTicks));
}

void VELKRouterStateInfoMonitor::endLisener() {
  VELKTimerLoop::shareInstance().removeObserver(this);
  listening_ = false;
  delegate_.reset();
  router_.reset();
  remoteAccount_.reset();
}

void VELKRouterStateInfoMonitor::requestRouterStatus() {
  if (inFlight_) return;
  // Set before sending, because a callback may run inside sendCommand and clear it again.
  inFlight_ = true;
  std::weak_ptr<VELKRouterStateInfoMonitor> weak = weak_from_this();
  auto handler = VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKQueryRouterStatusCmd>(), std::make_shared<VELKRouterStatusParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        const auto* status = velkResultAs<std::shared_ptr<VELKRouterStatus>>(result);
        // The flag is still set during this call, so a request made from inside the delegate is
        // skipped. A result of another type arrives as null.
        if (auto delegate = self->delegate_.lock()) delegate->stateInfoOK(*self, status ? *status : nullptr);
        self->inFlight_ = false;
        self->handler_.reset();
      },
      [weak](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate_.lock()) {
          if (!delegate->stateInfoNG(*self, error)) self->endLisener();
        }
        self->inFlight_ = false;
        self->handler_.reset();
      });
  if (!handler) {
    inFlight_ = false;  // nothing was sent: no service for the command
  } else if (inFlight_) {
    // If a callback already ran inside sendCommand, the request is over and its handler must not
    // be kept.
    handler_ = std::move(handler);
  }
}
