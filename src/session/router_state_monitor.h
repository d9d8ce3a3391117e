// The router state monitor: polls the router's status every 5 ticks of the
// timer loop, one request at a time, and reports each result to its delegate.
// The router manager is the delegate; nothing in the application starts it.
#pragma once

#include <memory>

#include "core/service.h"

class VELKRouter;
class VELKAccount;
class VELKRouterStatus;
class VELKRouterStateInfoMonitor;

class VELKRouterStateInfoMonitorDelegate {
 public:
  virtual ~VELKRouterStateInfoMonitorDelegate() = default;
  virtual void stateInfoOK(VELKRouterStateInfoMonitor& monitor, const std::shared_ptr<VELKRouterStatus>& routerStatus) = 0;
  // True keeps polling; false stops it.
  virtual bool stateInfoNG(VELKRouterStateInfoMonitor& monitor, const VELKErrorRef& error) = 0;
};

class VELKRouterStateInfoMonitor : public std::enable_shared_from_this<VELKRouterStateInfoMonitor> {
 public:
  static constexpr int kPollIntervalTicks = 5;

  // With router and delegate given: keeps the three, asks at once and then
  // every 5 ticks. The delegate is held weakly.
  void startLisener(std::shared_ptr<VELKRouter> router, std::shared_ptr<VELKAccount> accountModel,
                    std::weak_ptr<VELKRouterStateInfoMonitorDelegate> delegate);
  // Leaves the timer loop and drops delegate, router and account.
  void endLisener();
  // Skipped while a request is in flight.
  void requestRouterStatus();

  const std::shared_ptr<VELKRouter>& router() const { return router_; }
  const std::shared_ptr<VELKAccount>& remoteAccount() const { return remoteAccount_; }
  std::shared_ptr<VELKRouterStateInfoMonitorDelegate> delegate() const { return delegate_.lock(); }
  const VELKServiceHandlerRef& handler() const { return handler_; }
  bool isListening() const { return listening_; }

 private:
  std::shared_ptr<VELKRouter> router_;
  std::weak_ptr<VELKRouterStateInfoMonitorDelegate> delegate_;
  std::shared_ptr<VELKAccount> remoteAccount_;
  VELKServiceHandlerRef handler_;
  bool inFlight_ = false;
  bool listening_ = false;
};
