// The application's shared one-second tick, and two small facilities for
// deferred work.
//
// Every periodic poll of the application (device lists, router state, the Wi-Fi
// change check, download progress ...) registers with VELKTimerLoop instead of
// running a timer of its own. A registration names a requester (held weakly),
// the method to call on it and an interval in ticks. The tick runs only while at
// least one registration exists.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <typeindex>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/runloop.h"

// The method a holder calls on its requester: a member function without
// arguments, bound to the class of the requester it was made for. An empty
// selector, or one made for another class than the requester's, does not
// respond, and the holder is dropped at its first due tick.
class TimerLoopSelector {
 public:
  TimerLoopSelector() = default;

  // A selector for requesters held as std::shared_ptr<R>; the method may be
  // declared in R or in one of its bases.
  template <typename R, typename C>
  static TimerLoopSelector of(void (C::*method)()) {
    static_assert(std::is_convertible_v<R*, C*>, "the method must belong to the requester's class");
    TimerLoopSelector s;
    s.target_ = std::type_index(typeid(R));
    if (method) s.invoke_ = [method](void* requester) { (static_cast<R*>(requester)->*method)(); };
    return s;
  }

  // Whether a requester held as `requesterType` answers this selector.
  bool respondsTo(std::type_index requesterType) const {
    return static_cast<bool>(invoke_) && target_ == requesterType;
  }
  // Calls the method; only after respondsTo() said yes for this requester.
  void operator()(void* requester) const { invoke_(requester); }

 private:
  std::type_index target_ = std::type_index(typeid(void));
  std::function<void(void*)> invoke_;
};

// One registration with the timer loop.
class TimerLoopItemHolder {
 public:
  TimerLoopItemHolder() = default;

  template <typename R, typename C>
  static std::shared_ptr<TimerLoopItemHolder> make(const std::shared_ptr<R>& requester, void (C::*selector)(),
                                                   int interval) {
    auto h = std::make_shared<TimerLoopItemHolder>();
    h->initWithRequester(requester, selector, interval);
    return h;
  }

  template <typename R, typename C>
  TimerLoopItemHolder& initWithRequester(const std::shared_ptr<R>& requester, void (C::*withCallback)(),
                                         int atInterval) {
    setRequester(requester);
    setCallbackSEL(TimerLoopSelector::of<R>(withCallback));
    setInterval(atInterval);
    return *this;
  }

  template <typename R>
  void setRequester(const std::shared_ptr<R>& requester) {
    requester_ = requester;
    requesterType_ = std::type_index(typeid(R));
    address_ = requester.get();
  }
  // The requester while it lives, else null.
  std::shared_ptr<void> requester() const { return requester_.lock(); }
  // Whether the requester is alive and is the object at `address`.
  bool isRequester(const void* address) const { return address && address == address_ && !requester_.expired(); }

  void setCallbackSEL(TimerLoopSelector selector) { callbackSEL_ = std::move(selector); }
  const TimerLoopSelector& callbackSEL() const { return callbackSEL_; }
  bool requesterRespondsToSelector() const { return callbackSEL_.respondsTo(requesterType_); }

  std::int32_t interval() const { return interval_; }
  void setInterval(std::int32_t interval) { interval_ = interval; }
  std::int32_t countInterval() const { return countInterval_; }
  void setCountInterval(std::int32_t count) { countInterval_ = count; }

 private:
  friend class VELKTimerLoop;
  std::weak_ptr<void> requester_;
  std::type_index requesterType_ = std::type_index(typeid(void));
  const void* address_ = nullptr;
  TimerLoopSelector callbackSEL_;
  std::int32_t interval_ = 0;
  std::int32_t countInterval_ = 0;
};

// The shared tick. Used from the main thread only; callbacks are queued on the
// main run loop so that they run after the tick has finished.
class VELKTimerLoop {
 public:
  static VELKTimerLoop& shareInstance();

  // Registers a holder and starts the tick if it is not running. A requester
  // already registered keeps its holder and tick count and takes the new
  // interval and selector. An interval below 1 is refused with a warning.
  void addObserver(const std::shared_ptr<TimerLoopItemHolder>& holder);
  // Removes the holder of that requester, if any; stops the tick when none is left.
  void removeObserver(const void* requester);
  template <typename R>
  void removeObserver(const std::shared_ptr<R>& requester) {
    removeObserver(static_cast<const void*>(requester.get()));
  }
  // Runs one tick now, outside the one-second rhythm.
  void execNow();

  // Observation for tests and diagnostics.
  bool isTicking() const { return timer_ && timer_->isValid(); }
  std::size_t observerCount() const { return itemArray_.size(); }
  const velk::TimerRef& timer() const { return timer_; }
  // For tests: forgets every registration and stops the tick.
  void resetForTesting();

  VELKTimerLoop(const VELKTimerLoop&) = delete;
  VELKTimerLoop& operator=(const VELKTimerLoop&) = delete;

 private:
  VELKTimerLoop();
  void timeOut();
  // Counts one tick for the holder; false when it is to be dropped.
  bool checkItem(const std::shared_ptr<TimerLoopItemHolder>& holder);
  void stopIfIdle();

  std::vector<std::shared_ptr<TimerLoopItemHolder>> itemArray_;  // newest first
  velk::TimerRef timer_;
};

// Calling a method on an object once after a delay. The pending timer keeps the
// object alive until it fires.
namespace delaySelector {

template <typename T, typename C>
void scheduleTimerWithSelector(std::shared_ptr<T> object, void (C::*selector)(), double afterDelay) {
  static_assert(std::is_convertible_v<T*, C*>, "the method must belong to the object's class");
  if (!object) return;
  velk::RunLoop::main().postAfter(afterDelay, [object = std::move(object), selector] {
    if (selector) (object.get()->*selector)();
  });
}

template <typename T, typename C, typename P, typename A>
void scheduleTimerWithSelector(std::shared_ptr<T> object, void (C::*selector)(P), A&& withObject,
                               double afterDelay) {
  static_assert(std::is_convertible_v<T*, C*>, "the method must belong to the object's class");
  if (!object) return;
  using Arg = std::decay_t<P>;
  velk::RunLoop::main().postAfter(afterDelay, [object = std::move(object), selector,
                                               argument = Arg(std::forward<A>(withObject))]() mutable {
    if (selector) (object.get()->*selector)(argument);
  });
}

}  // namespace delaySelector

namespace velk {

// There is no background-execution service on this platform: the process keeps
// running whatever its front end does. This stand-in answers like one that
// always grants the request: every begin() gets a fresh identifier, end()
// closes it, and the expiry handler is never called because time never runs out.
class BackgroundTime {
 public:
  using Identifier = std::int64_t;
  static constexpr Identifier kInvalid = 0;
  static Identifier begin(std::function<void()> expirationHandler);
  static void end(Identifier task);
  // How many granted tasks are still open.
  static int openCount();
};

}  // namespace velk

// Runs operations on a queue of its own while holding a background task, which
// ends once the queue has drained.
class VELKBackgroundTaskMgr {
 public:
  static VELKBackgroundTaskMgr& sharedInstance();

  void addOperation(velk::Task operation);
  void prepareBackgroundTask();
  void endBackgroundTask();

  velk::BackgroundTime::Identifier backgroundTask() const;
  // The queue, once a task has been granted; null before.
  std::shared_ptr<velk::DispatchQueue> operationQueue() const;
  // Seconds the waiting step pauses before it waits for the queue (1.0).
  void setSettleDelay(double seconds) { settleDelay_ = seconds; }

  VELKBackgroundTaskMgr(const VELKBackgroundTaskMgr&) = delete;
  VELKBackgroundTaskMgr& operator=(const VELKBackgroundTaskMgr&) = delete;

 private:
  VELKBackgroundTaskMgr() = default;
  mutable std::mutex mu_;
  velk::BackgroundTime::Identifier backgroundTask_ = velk::BackgroundTime::kInvalid;
  std::shared_ptr<velk::DispatchQueue> operationQueue_;
  std::atomic<double> settleDelay_{1.0};
};
