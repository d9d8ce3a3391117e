// The push dispatcher and the six push handlers as the start-up uses them.
// The dispatcher turns a payload into a record at the tail of the push queue
// and offers the head record to the handlers through the push-offer
// notification; each handler listens for it from its creation on. The records'
// types, the handlers' cards and the queue's removal come with the push
// notifications' own subsystem.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/notification_center.h"

// Posted without object or details when the queue's head record is offered.
inline constexpr const char* kNotificationPushOffer = "key notification of push offer";

class VELKPushDispatcher {
 public:
  static VELKPushDispatcher& dispatcher();
  // Clears the badge, queues the payload's record and offers the head record
  // on the main queue.
  void dispatchPush(const nlohmann::json& payload);
  // Registers for remote notifications with alert, badge and sound.
  void regAPNS();
  // The payloads queued, oldest first.
  const std::deque<nlohmann::json>& queue() const { return queue_; }
  void resetForTesting() { queue_.clear(); }

 private:
  VELKPushDispatcher() = default;
  std::deque<nlohmann::json> queue_;
};

// One handler per kind of router event shown as a card. Made on first use; it
// then listens for the push-offer notification.
class VELKPushHandlerBase {
 public:
  virtual ~VELKPushHandlerBase();
  virtual std::string className() const = 0;
  // The offer of the queue's head record (taken by the handler of its type).
  virtual void handlePushOffer() { ++offers; }
  int offers = 0;

 protected:
  void listen();

 private:
  velk::ObserverToken observation_;
};

template <typename Self>
class VELKPushHandler : public VELKPushHandlerBase {
 public:
  static Self& shareInstance() {
    static Self* handler = [] {
      auto* h = new Self();  // lives as long as the process
      h->listen();
      return h;
    }();
    return *handler;
  }
};

#define VELK_PUSH_HANDLER(Name)                                    \
  class Name : public VELKPushHandler<Name> {                      \
   public:                                                         \
    std::string className() const override { return #Name; }       \
  }

VELK_PUSH_HANDLER(VELKNewDevicePushHandler);
VELK_PUSH_HANDLER(VELKTeskPushHandler);
VELK_PUSH_HANDLER(VELKAttackBlockPushHandler);
VELK_PUSH_HANDLER(VELKFamilyWatchPushHandler);
VELK_PUSH_HANDLER(VELKChildProtectionPushHandler);
VELK_PUSH_HANDLER(VELKUSBPushHandler);

#undef VELK_PUSH_HANDLER
