/*
 * Keeps push records in a queue and offers them one at a time. dispatchPush posts the payload to
 * the main run loop, where addPushInfo appends its record and handlePush offers the head through a
 * notification. Handlers answer through the head's state, and removing or finishing a record
 * schedules the next call of handlePush. The queue has no lock, so it must be used on the main
 * thread.
 */
#include "push/records/push_queue.h"

#include <iostream>

#include "platform/notification_center.h"
#include "platform/remote_notifications.h"
#include "platform/runloop.h"

VELKPushInfoHolder& VELKPushInfoHolder::shareInstance() {
  static VELKPushInfoHolder holder;
  return holder;
}

void VELKPushInfoHolder::addPushInfo(const nlohmann::json& payload) {
  const nlohmann::json* zavo = nullptr;
  if (payload.is_object()) {
    auto it = payload.find("zavo");
    if (it != payload.end()) zavo = &*it;
  }
  auto record = zavo ? VELKPushInfoFactory::createPushInfoByType(*zavo) : nullptr;
  if (!record) {
    std::cerr << "velk: push dropped: " << (!zavo ? "no \"zavo\" dictionary" : "no record for its type") << "\n";
    return;
  }
  queue_.push_back(std::move(record));
  if (queue_.size() <= kMaxQueuedRecords) return;
  // The head stays while a handler holds it (its card is being made or shown).
  const bool headHeld = queue_.front()->pushState != VELKPushInfo::kPushStateNew;
  // The size is 51 here, so a second record exists. It goes when the head is held, otherwise the
  // head does; the newest record stays either way.
  queue_.erase(queue_.begin() + (headHeld ? 1 : 0));
}

bool VELKPushInfoHolder::isBusy() const {
  return !queue_.empty() && queue_.front()->pushState == VELKPushInfo::kPushStateTaken;
}

void VELKPushInfoHolder::removeFirstPushInfo() {
  if (!queue_.empty()) queue_.pop_front();
  scheduleNextOffer();
}

void VELKPushInfoHolder::finishPushInfo(const VELKPushInfoRef& record) {
  // Comparing the pointers keeps a late or repeated dismissal from removing the record that
  // follows its own.
  if (!queue_.empty() && queue_.front() == record) queue_.pop_front();
  scheduleNextOffer();
}

void VELKPushInfoHolder::scheduleNextOffer() {
  // The number is copied now and compared when the delay ends, so an offer scheduled before
  // resetForTesting does nothing after it.
  const std::uint64_t generation = generation_;
  velk::RunLoop::main().postAfter(kNextOfferDelay, [generation] {
    auto& holder = shareInstance();
    if (holder.generation_ == generation && !holder.queue_.empty()) VELKPushDispatcher::dispatcher().handlePush();
  });
}

void VELKPushInfoHolder::resetForTesting() {
  queue_.clear();
  ++generation_;
}

VELKPushDispatcher& VELKPushDispatcher::dispatcher() {
  static VELKPushDispatcher instance;
  return instance;
}

void VELKPushDispatcher::dispatchPush(const nlohmann::json& payload) {
  // A badge already at 0 goes to 1 first, so that the 0 set next is a change of value.
  if (velk::push::applicationIconBadgeNumber() == 0) velk::push::setApplicationIconBadgeNumber(1);
  velk::push::setApplicationIconBadgeNumber(0);
  velk::RunLoop::main().post([payload] {
    VELKPushInfoHolder::shareInstance().addPushInfo(payload);
    VELKPushDispatcher::dispatcher().handlePush();
  });
}

void VELKPushDispatcher::handlePush() {
  auto& holder = VELKPushInfoHolder::shareInstance();
  if (holder.isBusy()) return;
  auto head = holder.firstPushInfo();
  if (!head) return;
  head->pushState = VELKPushInfo::kPushStateOffered;
  velk::NotificationCenter::defaultCenter().post(kNotificationPushOffer);
  // Handlers must have answered by the time post returns. A head still in state offered was taken
  // by nobody and is dropped. A handler may also have removed it already, and without the identity
  // test the next record would be lost unseen.
  if (holder.firstPushInfo() == head && head->pushState == VELKPushInfo::kPushStateOffered) {
    holder.removeFirstPushInfo();
  }
}

void VELKPushDispatcher::regAPNS() {
  velk::push::registerForRemoteNotifications(velk::push::kTypeAlert | velk::push::kTypeBadge | velk::push::kTypeSound);
}

void VELKPushDispatcher::unregAPNS() { velk::push::unregisterForRemoteNotifications(); }
