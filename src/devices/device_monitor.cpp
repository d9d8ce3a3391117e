/*
 * Polls the router on behalf of registered observers and hands each answer to the callbacks
 * registered under the request's key. On a timer tick, every key that has been given an observer
 * and whose gate in canObserveStatus_ is open sends one request through the device adapter; the
 * gate shuts on sending and opens again when the answer has been handed out, so a slow router is
 * not flooded. Callbacks may add or remove observers or clear the monitor while an answer is being
 * delivered, which is why lists are copied and a generation number is compared around them.
 */
#include "devices/device_monitor.h"

#include <algorithm>

#include "core/timer_loop.h"
#include "devices/device_adapter.h"
#include "devices/router_mark.h"

using velk::devices::RouterMark;

// No default case, so a compiler can warn when a new Kind is left out; the return after the switch
// serves values outside the enumerators.
const char* VELKDeviceMonitorObserver::keyOf(Kind kind) {
  switch (kind) {
    case Kind::ConnectStatus: return kConnectStatusObserverKey;
    case Kind::DeviceList: return kDeviceListObserverKey;
    case Kind::Speed: return kSpeedObserverKey;
    case Kind::BlackList: return kBlackListObserverKey;
  }
  return "";
}

// Either callback may be left empty: delivery tests each one before calling it.
std::shared_ptr<VELKDeviceMonitorObserver> VELKDeviceMonitorObserver::monitorObserverWithSuccess(
    VELKSuccessBlock success, VELKFailureBlock failure) {
  auto o = std::make_shared<VELKDeviceMonitorObserver>();
  o->success = std::move(success);
  o->failure = std::move(failure);
  return o;
}

VELKDeviceMonitor::VELKDeviceMonitor() = default;

VELKDeviceMonitor& VELKDeviceMonitor::monitor() {
  // Held by a shared pointer: the timer loop keeps its requesters weakly.
  static const std::shared_ptr<VELKDeviceMonitor> instance = [] {
    // startMonitor calls shared_from_this, which needs an owning shared pointer to exist already,
    // so the start happens here and not in the constructor.
    auto m = std::make_shared<VELKDeviceMonitor>();
    m->startMonitor();
    return m;
  }();
  return *instance;
}

// ---- observers ----------------------------------------------------------------------

void VELKDeviceMonitor::commonAddObserver(const ObserverRef& observer, const std::string& WithObserverKey) {
  // The list is shared with requests already sent, so an observer added while one is in flight
  // also receives its answer. Adding the same observer twice lists it twice, and it is then called
  // twice per answer.
  auto& list = observers_[WithObserverKey];
  if (!list) list = std::make_shared<ObserverList>();
  list->push_back(observer);
  // Also while a request of the key is in flight: the next tick may send again.
  canObserveStatus_[WithObserverKey] = true;
}

void VELKDeviceMonitor::commonRemoveObserver(const ObserverRef& observer, const std::string& WithObserverKey) {
  auto it = observers_.find(WithObserverKey);
  if (it != observers_.end() && it->second) {
    auto& list = *it->second;
    // Takes out every entry of this observer, compared by pointer. The emptied list stays in the
    // map, so a later observer of the key joins the same list object.
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
    if (list.empty()) canObserveStatus_[WithObserverKey] = false;
  } else {
    canObserveStatus_[WithObserverKey] = false;
  }
}

namespace {
using ObserverRef = VELKDeviceMonitor::ObserverRef;
ObserverRef make(VELKSuccessBlock success, VELKFailureBlock fail) {
  return VELKDeviceMonitorObserver::monitorObserverWithSuccess(std::move(success), std::move(fail));
}
}  // namespace

// The returned observer is the caller's handle: the matching remove method needs this same
// pointer, since a new observer with equal callbacks would not be found.
ObserverRef VELKDeviceMonitor::observeConnectStatusSuccess(VELKSuccessBlock success, VELKFailureBlock fail) {
  auto o = make(std::move(success), std::move(fail));
  commonAddObserver(o, kConnectStatusObserverKey);
  return o;
}
ObserverRef VELKDeviceMonitor::observeDeviceListSuccess(VELKSuccessBlock success, VELKFailureBlock fail) {
  auto o = make(std::move(success), std::move(fail));
  commonAddObserver(o, kDeviceListObserverKey);
  return o;
}
ObserverRef VELKDeviceMonitor::observeSpeedSuccess(VELKSuccessBlock success, VELKFailureBlock fail) {
  auto o = make(std::move(success), std::move(fail));
  commonAddObserver(o, kSpeedObserverKey);
  return o;
}
ObserverRef VELKDeviceMonitor::observeBlackListSuccess(VELKSuccessBlock success, VELKFailureBlock fail) {
  auto o = make(std::move(success), std::move(fail));
  commonAddObserver(o, kBlackListObserverKey);
  return o;
}

void VELKDeviceMonitor::removeConnectStatusObserver(const ObserverRef& o) { commonRemoveObserver(o, kConnectStatusObserverKey); }
void VELKDeviceMonitor::removeDeviceListObserver(const ObserverRef& o) { commonRemoveObserver(o, kDeviceListObserverKey); }
void VELKDeviceMonitor::removeSpeedObserver(const ObserverRef& o) { commonRemoveObserver(o, kSpeedObserverKey); }
void VELKDeviceMonitor::removeBlackListObserver(const ObserverRef& o) { commonRemoveObserver(o, kBlackListObserverKey); }

// ---- running ------------------------------------------------------------------------

void VELKDeviceMonitor::startMonitor() {
  // A second start while running does nothing, so the loop never holds two holders of this monitor
  // and a tick does not poll twice.
  if (loopHoler_) return;
  loopHoler_ = TimerLoopItemHolder::make(shared_from_this(), &VELKDeviceMonitor::dispatchObservers, kPollIntervalTicks);
  auto& loop = VELKTimerLoop::shareInstance();
  loop.addObserver(loopHoler_);
  loop.execNow();
}

// Ends only the ticking. Observers stay registered, and answers to requests already sent are still
// delivered because the generation is unchanged. Dropping the holder lets startMonitor work again.
void VELKDeviceMonitor::stopMonitor() {
  VELKTimerLoop::shareInstance().removeObserver(static_cast<const void*>(this));
  loopHoler_.reset();
}

void VELKDeviceMonitor::clearObservers() {
  canObserveStatus_.clear();
  observers_.clear();
  inFlight_.clear();
  // Answers of requests already sent belong to the observations just ended.
  ++generation_;
}

void VELKDeviceMonitor::dispatchObservers() {
  // Keys taken first: an observer's callback may add keys or clear the monitor.
  std::vector<std::string> keys;
  for (const auto& [key, list] : observers_) keys.push_back(key);
  for (const auto& key : keys) dispatchObserversWithKey(key);
}

void VELKDeviceMonitor::dispatchObserversWithKey(const std::string& key) {
  auto it = observers_.find(key);
  // The key was copied before the walk, so a callback for an earlier key may have cleared the map
  // since.
  if (it == observers_.end()) return;
  std::shared_ptr<ObserverList> list = it->second;
  const bool may = canObserve(key);
  // Shut before the request goes out: if the adapter answers within the call, delivery opens the
  // gate again, and shutting it afterwards would undo that and stop the key's polling.
  canObserveStatus_[key] = false;
  if (may) sendObserveRequestWithKey(key, std::move(list));
}

void VELKDeviceMonitor::sendObserveRequestWithKey(const std::string& key, std::shared_ptr<ObserverList> list) {
  using Call = VELKServiceHandlerRef (VELKDeviceAdapter::*)(VELKSuccessBlock, VELKFailureBlock);
  Call call = nullptr;
  if (key == kConnectStatusObserverKey) call = &VELKDeviceAdapter::getRouterConnectStatusSuccess;
  else if (key == kDeviceListObserverKey) call = &VELKDeviceAdapter::getDeviceListSuccess;
  else if (key == kSpeedObserverKey) call = &VELKDeviceAdapter::getRouterSpeedSuccess;
  else if (key == kBlackListObserverKey) call = &VELKDeviceAdapter::getBlackListSuccess;
  // An unknown key ends here, before anything is counted as sent or in flight.
  if (!call) return;

  const std::uint64_t generation = generation_;
  // Taken at sending, so the answer can be matched against the router that is current when it
  // arrives.
  const RouterMark mark = RouterMark::now();
  std::weak_ptr<VELKDeviceMonitor> weak = weak_from_this();
  // A count and not a flag, because adding an observer opens the gate while a request is still
  // out. Two requests then make it 2, the first answer brings it to 1, and the second erases the
  // entry.
  ++inFlight_[key];
  const std::uint64_t serial = ++sent_[key];
  // The answer goes to the observers the key's list holds when it arrives (a
  // copy is walked: a callback may add or remove observers), then the key may
  // send again.
  auto deliver = [weak, key, list, generation, mark, serial](auto hand) {
    auto self = weak.lock();
    // Must come before the count is touched. After a clear, a new request may have set the count
    // to 1, and a late answer from the old generation would otherwise take it to 0 while that
    // request is still out.
    if (!self || generation != self->generation_) return;
    if (--self->inFlight_[key] <= 0) self->inFlight_.erase(key);
    // An answer from a router that is no longer current reaches no observer, yet the key still
    // opens below, so the next tick can ask again.
    if (list && mark.stillCurrent()) {
      // The copy also holds the observers alive; one removed by an earlier callback in this walk
      // still gets this answer.
      const ObserverList observers = *list;
      // An observer may clear the monitor or start another answer's hand-out.
      const std::uint64_t outer = self->answering_;
      // Saved and restored like a stack: if answer 7 is being handed out and a callback causes
      // answer 8 to be delivered, answering_ goes 7, 8 and back to 7.
      self->answering_ = serial;
      for (const auto& o : observers) hand(*o);
      self->answering_ = outer;
    }
    // Compared again because a callback may have cleared the monitor, and the old answer must not
    // open a key for the new generation.
    if (generation == self->generation_) self->canObserveStatus_[key] = true;
  };
  VELKSuccessBlock success = [deliver](const VELKResult& r) {
    deliver([&](VELKDeviceMonitorObserver& o) {
      if (o.success) o.success(r);
    });
  };
  VELKFailureBlock fail = [deliver](const VELKErrorRef& e) {
    deliver([&](VELKDeviceMonitorObserver& o) {
      if (o.failure) o.failure(e);
    });
  };
  auto handle = (VELKDeviceAdapter::adapter().*call)(std::move(success), std::move(fail));
  // No service carries the request: no callback will come.
  if (!handle && generation == generation_) {
    if (--inFlight_[key] <= 0) inFlight_.erase(key);
  }
}

// Sends all four requests at once, whatever the gates say, and neither opens nor shuts them. These
// requests are numbered in sent_ but not counted in inFlight_.
void VELKDeviceMonitor::dispatchObserversWithOldMethod() {
  for (const char* key : {kConnectStatusObserverKey, kSpeedObserverKey, kDeviceListObserverKey, kBlackListObserverKey}) {
    auto it = observers_.find(key);
    // A key that never had an observer still sends its request; with a null list the answer is
    // dropped on arrival.
    std::shared_ptr<ObserverList> list = it == observers_.end() ? nullptr : it->second;
    using Call = VELKServiceHandlerRef (VELKDeviceAdapter::*)(VELKSuccessBlock, VELKFailureBlock);
    Call call = std::string(key) == kConnectStatusObserverKey ? &VELKDeviceAdapter::getRouterConnectStatusSuccess
                : std::string(key) == kSpeedObserverKey       ? &VELKDeviceAdapter::getRouterSpeedSuccess
                : std::string(key) == kDeviceListObserverKey  ? &VELKDeviceAdapter::getDeviceListSuccess
                                                              : &VELKDeviceAdapter::getBlackListSuccess;
    const std::uint64_t generation = generation_;
    const std::uint64_t serial = ++sent_[key];
    std::weak_ptr<VELKDeviceMonitor> weak = weak_from_this();
    auto current = [weak, generation] {
      auto self = weak.lock();
      return self && generation == self->generation_;
    };
    (VELKDeviceAdapter::adapter().*call)(
        [list, current, weak, serial](const VELKResult& r) {
          if (!list || !current()) return;
          auto self = weak.lock();
          const std::uint64_t outer = self->answering_;
          self->answering_ = serial;
          const ObserverList observers = *list;
          for (const auto& o : observers)
            if (o->success) o->success(r);
          if (auto still = weak.lock()) still->answering_ = outer;
        },
        [list, current](const VELKErrorRef& e) {
          if (!list || !current()) return;
          const ObserverList observers = *list;
          for (const auto& o : observers)
            if (o->failure) o->failure(e);
        });
  }
}

// ---- observation --------------------------------------------------------------------

std::size_t VELKDeviceMonitor::observerCount(const std::string& key) const {
  auto it = observers_.find(key);
  return it == observers_.end() || !it->second ? 0 : it->second->size();
}

// Compares pointers, and a null observer is never registered, so a caller may ask before it has
// observed anything.
bool VELKDeviceMonitor::isRegistered(const ObserverRef& observer, const std::string& key) const {
  auto it = observers_.find(key);
  return observer && it != observers_.end() && it->second &&
         std::find(it->second->begin(), it->second->end(), observer) != it->second->end();
}

// A key without an entry counts as shut, which is its state until its first observer is added.
bool VELKDeviceMonitor::canObserve(const std::string& key) const {
  auto it = canObserveStatus_.find(key);
  return it != canObserveStatus_.end() && it->second;
}

// The total survives clearObservers, so the serial numbers drawn from it do not repeat for a key
// across generations.
std::uint64_t VELKDeviceMonitor::requestsSent(const std::string& key) const {
  auto it = sent_.find(key);
  return it == sent_.end() ? 0 : it->second;
}

bool VELKDeviceMonitor::inFlight(const std::string& key) const {
  auto it = inFlight_.find(key);
  return it != inFlight_.end() && it->second > 0;
}

// Polling stays off afterwards until startMonitor is called, because monitor() starts it only when
// the instance is created.
void VELKDeviceMonitor::resetForTesting() {
  stopMonitor();
  clearObservers();
}
