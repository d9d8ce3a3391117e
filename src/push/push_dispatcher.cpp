/*
 * Queues push payloads and announces them through a notification posted on the main run loop,
 * which the handlers that called listen() answer in handlePushOffer().
 */
#include "push/push_dispatcher.h"

#include "platform/remote_notifications.h"
#include "platform/runloop.h"

VELKPushDispatcher& VELKPushDispatcher::dispatcher() {
  static VELKPushDispatcher instance;
  return instance;
}

void VELKPushDispatcher::dispatchPush(const nlohmann::json& payload) {
  velk::push::setApplicationIconBadgeNumber(0);
  queue_.push_back(payload);
  velk::RunLoop::main().post([] { velk::NotificationCenter::defaultCenter().post(kNotificationPushOffer); });
}

void VELKPushDispatcher::regAPNS() {
  velk::push::registerForRemoteNotifications(velk::push::kTypeAlert | velk::push::kTypeBadge | velk::push::kTypeSound);
}

VELKPushHandlerBase::~VELKPushHandlerBase() {
  // The observer's callback holds a raw this, so it has to be removed before the handler is gone.
  if (observation_) velk::NotificationCenter::defaultCenter().removeObserver(observation_);
}

void VELKPushHandlerBase::listen() {
  observation_ = velk::NotificationCenter::defaultCenter().addObserver(
      kNotificationPushOffer, nullptr, nullptr, [this](const velk::Notification&) { handlePushOffer(); });
}
