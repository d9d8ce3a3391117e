// The device monitor: polls four router figures for any number of screens.
// A screen registers an observer (a pair of callbacks) under one of four keys;
// every third tick of the shared timer loop the monitor sends, for each key
// that may, one request through the device adapter and hands the answer to
// every observer of that key, in the order they registered. A key's flag keeps
// at most one of its requests in flight; adding an observer lifts the flag.
//
// Answers that belong to an observation already ended are dropped: a request
// sent before clearObservers(), or sent for another router than the current
// one (the router changed, or its local or remote management did, while the
// request was on its way), reaches nobody.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/service.h"
#include "devices/device_adapter.h"

class TimerLoopItemHolder;

inline constexpr const char* kConnectStatusObserverKey = "connectStatusObserver";
inline constexpr const char* kDeviceListObserverKey = "deviceListObserver";
inline constexpr const char* kSpeedObserverKey = "speedObserver";
inline constexpr const char* kBlackListObserverKey = "blackListObserver";

// One registration.
class VELKDeviceMonitorObserver {
 public:
  // The four keys as an enumeration, for callers that count by kind.
  enum class Kind { ConnectStatus = 0, DeviceList = 1, Speed = 2, BlackList = 3 };
  static const char* keyOf(Kind kind);

  static std::shared_ptr<VELKDeviceMonitorObserver> monitorObserverWithSuccess(VELKSuccessBlock success,
                                                                               VELKFailureBlock failure);
  VELKSuccessBlock success;  // may be empty
  VELKFailureBlock failure;  // may be empty
};

class VELKDeviceMonitor : public std::enable_shared_from_this<VELKDeviceMonitor> {
 public:
  using ObserverRef = std::shared_ptr<VELKDeviceMonitorObserver>;
  using ObserverList = std::vector<ObserverRef>;
  static constexpr int kPollIntervalTicks = 3;

  // The shared monitor; its creation starts it.
  static VELKDeviceMonitor& monitor();

  ObserverRef observeConnectStatusSuccess(VELKSuccessBlock success, VELKFailureBlock fail);
  ObserverRef observeDeviceListSuccess(VELKSuccessBlock success, VELKFailureBlock fail);
  ObserverRef observeSpeedSuccess(VELKSuccessBlock success, VELKFailureBlock fail);
  ObserverRef observeBlackListSuccess(VELKSuccessBlock success, VELKFailureBlock fail);
  void removeConnectStatusObserver(const ObserverRef& observer);
  void removeDeviceListObserver(const ObserverRef& observer);
  void removeSpeedObserver(const ObserverRef& observer);
  void removeBlackListObserver(const ObserverRef& observer);
  void commonAddObserver(const ObserverRef& observer, const std::string& WithObserverKey);
  void commonRemoveObserver(const ObserverRef& observer, const std::string& WithObserverKey);

  // Registers with the timer loop (every 3 ticks) and counts one tick at once,
  // so the first dispatch comes two ticks later; nothing when running.
  void startMonitor();
  // Leaves the timer loop; observers, flags and requests in flight stay.
  void stopMonitor();
  // Forgets every observer and flag; answers of requests in flight are dropped.
  void clearObservers();
  bool isStarted() const { return static_cast<bool>(loopHoler_); }

  // The timer loop's callback: one dispatch of every key.
  void dispatchObservers();
  void dispatchObserversWithKey(const std::string& key);
  // The four requests at once, without looking at or changing the flags.
  void dispatchObserversWithOldMethod();
  // The same step as a tick of the loop (kept for callers that poll by hand).
  void monitorTick() { dispatchObservers(); }

  // Observation.
  std::size_t observerCount(const std::string& key) const;
  std::size_t observerCount(VELKDeviceMonitorObserver::Kind kind) const { return observerCount(VELKDeviceMonitorObserver::keyOf(kind)); }
  // The observer is registered under the key (clearObservers() drops every one).
  bool isRegistered(const ObserverRef& observer, const std::string& key) const;
  // The key may send its next request.
  bool canObserve(const std::string& key) const;
  // A request of the key is on its way.
  bool inFlight(const std::string& key) const;
  // The requests of the key sent so far: each request's serial number is the
  // count at its sending (1, 2, ...), so a screen can tell an answer read
  // before a write it confirmed from one read after.
  std::uint64_t requestsSent(const std::string& key) const;
  // While observers are handed an answer: the serial number of its request
  // under its key; 0 outside of that.
  std::uint64_t answerSerial() const { return answering_; }
  bool inFlight(VELKDeviceMonitorObserver::Kind kind) const { return inFlight(VELKDeviceMonitorObserver::keyOf(kind)); }

  // For tests: stopped, no observers, answers in flight dropped.
  void resetForTesting();

  VELKDeviceMonitor();

 private:
  void sendObserveRequestWithKey(const std::string& key, std::shared_ptr<ObserverList> list);

  std::map<std::string, std::shared_ptr<ObserverList>> observers_;
  std::map<std::string, bool> canObserveStatus_;
  std::map<std::string, int> inFlight_;
  std::map<std::string, std::uint64_t> sent_;
  std::uint64_t answering_ = 0;
  std::shared_ptr<TimerLoopItemHolder> loopHoler_;
  std::uint64_t generation_ = 0;
};
