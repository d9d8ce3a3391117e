// The push queue and its dispatcher. Every payload that reaches the
// application becomes a record at the tail of the queue; the head record is
// offered to the handlers through the push-offer notification, one record at
// a time. A handler that takes the head keeps it there (state taken) until its
// card has closed, and then removes it; the next record is offered 1 s later.
//
// While the head is taken nothing is offered, whatever the queue's length: a
// card on screen is never offered a second time (which could drop it while it
// is shown and then remove the next record unseen). A handler that takes a
// record and can show no card removes it itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include <nlohmann/json.hpp>

#include "push/records/push_info.h"

// Posted without object or details when the queue's head record is offered.
inline constexpr const char* kNotificationPushOffer = "key notification of push offer";

class VELKPushInfoHolder {
 public:
  static VELKPushInfoHolder& shareInstance();

  // Appends the record of the payload's "zavo"; a payload that builds none
  // adds nothing (and says so on the log).
  void addPushInfo(const nlohmann::json& payload);
  VELKPushInfoRef firstPushInfo() const { return queue_.empty() ? nullptr : queue_.front(); }
  // The head is taken by a handler (its card is being made or shown).
  bool isBusy() const;
  // Removes the head (when there is one) and offers the next record 1 s later.
  void removeFirstPushInfo();
  // Removes the head only when it is this record; the next offer follows 1 s
  // later either way. What a card's dismissal calls.
  void finishPushInfo(const VELKPushInfoRef& record);

  const std::deque<VELKPushInfoRef>& queue() const { return queue_; }
  static constexpr double kNextOfferDelay = 1.0;
  // The most records the queue keeps; a new one beyond drops the oldest
  // waiting record (never the head while its card is shown). Each is a card
  // a person closes by hand, one at a time, a second apart: fifty is more
  // than anyone reads, and the newest tell the router's present state best.
  static constexpr std::size_t kMaxQueuedRecords = 50;
  void resetForTesting();

 private:
  VELKPushInfoHolder() = default;
  void scheduleNextOffer();
  std::deque<VELKPushInfoRef> queue_;
  std::uint64_t generation_ = 0;
};

class VELKPushDispatcher {
 public:
  static VELKPushDispatcher& dispatcher();
  // Clears the badge at once, then on the main queue queues the payload's
  // record and offers the head record.
  void dispatchPush(const nlohmann::json& payload);
  // Offers the head record unless it is taken; a record nobody took is removed.
  void handlePush();
  // Registers for remote notifications of badge, sound and alert (7).
  void regAPNS();
  void unregAPNS();

 private:
  VELKPushDispatcher() = default;
};
