// The process-wide notification centre: a sender posts a notification by name,
// with the object it concerns and a dictionary of details; observers registered
// for that name (and, if they chose, only that sender) are called back.
//
// Callbacks run on the posting thread, or on the queue the observer named: a
// background DispatchQueue or the main run loop. Observers may add and remove
// observations (their own included) from inside a callback.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/runloop.h"

namespace velk {

struct Notification {
  std::string name;
  // The sender or the thing the notification is about; receivers know its type.
  std::shared_ptr<const void> object;
  nlohmann::json userInfo;
};

using NotificationBlock = std::function<void(const Notification&)>;

// Where an observer's callback runs: nowhere in particular (the posting thread),
// the main run loop, or a background dispatch queue.
class OperationQueue {
 public:
  OperationQueue() = default;
  OperationQueue(std::nullptr_t) {}  // NOLINT: "no queue" reads as nullptr at call sites
  static OperationQueue mainQueue();
  static OperationQueue on(std::shared_ptr<DispatchQueue> queue);
  // The process-wide global queue (not owned).
  static OperationQueue global();

  bool isNone() const { return kind_ == Kind::None; }
  bool isMain() const { return kind_ == Kind::Main; }
  // Runs the task on this queue. The main queue runs it at once when called on
  // the main thread (as the posting thread would), else posts it to the loop.
  void run(Task task) const;

 private:
  enum class Kind { None, Main, Dispatch };
  Kind kind_ = Kind::None;
  std::shared_ptr<DispatchQueue> dispatch_;
};

// The token of one observation. The centre keeps it alive until it is removed;
// it is opaque to everyone else.
class NotificationObserver {
 public:
  bool isRemoved() const { return removed_.load(); }

 private:
  friend class NotificationCenter;
  std::string name_;  // empty: every name
  bool filtersSender_ = false;
  std::weak_ptr<const void> sender_;
  const void* senderAddress_ = nullptr;
  OperationQueue queue_;
  NotificationBlock block_;
  std::atomic<bool> removed_{false};
};

using ObserverToken = std::shared_ptr<NotificationObserver>;

class NotificationCenter {
 public:
  static NotificationCenter& defaultCenter();

  // Calls every observer of `name` whose sender filter matches `object`.
  // Observers added during the post are not called for it; observers removed
  // during it are not called any more.
  void post(const std::string& name, std::shared_ptr<const void> object = nullptr,
            nlohmann::json userInfo = nlohmann::json::object());

  // Observes `name` (empty: every name). With a sender given, only posts by
  // that very object match, and none once it is gone (not even a new object at
  // the same address). Returns nothing without a callback.
  ObserverToken addObserver(const std::string& name, std::shared_ptr<const void> object, OperationQueue queue,
                            NotificationBlock block);
  // Ends the observation; a callback already queued for it is then skipped.
  void removeObserver(const ObserverToken& token);

  std::size_t observerCount() const;

 private:
  bool matches(const NotificationObserver& o, const std::string& name, const std::shared_ptr<const void>& object) const;
  mutable std::mutex mu_;
  std::vector<ObserverToken> observers_;
};

// Posts `name` on the default centre, with no sender.
inline void postNotification(const std::string& name, nlohmann::json userInfo = nlohmann::json::object()) {
  NotificationCenter::defaultCenter().post(name, nullptr, std::move(userInfo));
}

}  // namespace velk
