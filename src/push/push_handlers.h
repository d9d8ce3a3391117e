// The push handlers: one per kind of router event that the application shows.
// Each listens for the push-offer notification from its creation on, takes the
// queue's head record when its type is the handler's own, names the device by
// its MAC when the record names nothing, and presents the event's card over
// the screen the user sees. The card's dismissal removes the record from the
// queue.
//
// A record that gets no card leaves the queue at once: when the naming query
// finds nothing, or (after a few attempts 1 s apart) when no screen can
// present the card.
//
// A card never gets in the way of what the person is doing: it waits while
// the screen is busy (a request they wait for, a pop-up or an alert up, a
// field being edited, a touch a moment ago), however long that lasts, and a
// touch in its first moment on screen, meant for the screen beneath, sends it
// back to wait and reaches that screen.
//
// Family-watch and child-protection cards name the device as the device list
// does (alias, the router's label, then what the identification knows of it,
// then its host name).
//
// The family-watch and USB-disk cards are made by class name through the
// screen factory; until one of them is registered, the plain notice card
// stands in for it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/command.h"
#include "core/observer_proxy.h"
#include "platform/notification_center.h"
#include "platform/view/controller.h"
#include "push/records/push_info.h"
#include "push/records/push_queue.h"

class VELKWebOrbQuickLinkDevice;

// One result of the naming query: the MAC as the caller gave it and its display name.
struct __VELKCloudResultItem {
  std::string mac;
  std::string name;
};

class VELKCloudCheckAdapter {
 public:
  using Result = std::function<void(std::vector<__VELKCloudResultItem>)>;
  // Names MACs through the device-identification client; the callback runs
  // once, on the main queue (at once with nothing for an empty list).
  static void doCloudCheck(const std::vector<std::string>& macs, Result result);
};

class VELKPushHandlerBase {
 public:
  virtual ~VELKPushHandlerBase();
  virtual std::string className() const = 0;
  // The offer of the queue's head record.
  virtual void handlePush() = 0;
  // The screen that presents a card, or none.
  static std::shared_ptr<velk::ui::ViewController> activityViewController();
  // How many times a card is tried when no screen can present it.
  static constexpr int kPresentAttempts = 10;
  static constexpr double kPresentRetrySeconds = 1;
  // How often a card that waits for a busy screen looks again.
  static constexpr double kBusyRecheckSeconds = 0.5;
  // A touch this soon after a card came was meant for the screen beneath.
  static constexpr double kArrivalGraceSeconds = 0.5;

 protected:
  void regPushEvent();
  void unregPushEvent();
  // Presents the card for the head record `record`; a card that cannot be
  // presented after kPresentAttempts tries takes the record out of the queue.
  void showCard(const std::shared_ptr<velk::ui::ViewController>& card, const VELKPushInfoRef& record,
                std::function<void()> dismissed, int attempt = 1);

 private:
  velk::ObserverToken observation_;
};

// The handlers of one family: take their type, name the device when the
// record names nothing, show the card.
class VELKFamilyPushHandler : public VELKPushHandlerBase {
 public:
  void handlePush() override;
  void showPop(const VELKPushInfoRef& record);

 protected:
  virtual std::int32_t takesType() const = 0;
  // Whether the record can be shown as it is.
  virtual bool showsAtOnce(const VELKPushInfo& record) const = 0;
  virtual std::string macOf(const VELKPushInfo& record) const = 0;
  virtual void setName(VELKPushInfo& record, const std::string& name) const = 0;
  virtual std::shared_ptr<velk::ui::ViewController> makeCard(const VELKPushInfoRef& record) const = 0;

 private:
  // Names the device of a record that carries the router's names of it as
  // the device list names a host, then shows the card.
  void nameAsTheDeviceList(const VELKPushInfoRef& record, std::string& name, const std::string& alias,
                           const std::string& label, const std::string& mac);
};

#define VELK_FAMILY_HANDLER(Name)                                                                      \
  class Name : public VELKFamilyPushHandler {                                                          \
   public:                                                                                             \
    static Name& shareInstance();                                                                      \
    std::string className() const override { return #Name; }                                           \
                                                                                                       \
   protected:                                                                                          \
    std::int32_t takesType() const override;                                                           \
    bool showsAtOnce(const VELKPushInfo& record) const override;                                       \
    std::string macOf(const VELKPushInfo& record) const override;                                      \
    void setName(VELKPushInfo& record, const std::string& name) const override;                        \
    std::shared_ptr<velk::ui::ViewController> makeCard(const VELKPushInfoRef& record) const override;  \
  }

VELK_FAMILY_HANDLER(VELKNewDevicePushHandler);
VELK_FAMILY_HANDLER(VELKAttackBlockPushHandler);
VELK_FAMILY_HANDLER(VELKFamilyWatchPushHandler);
VELK_FAMILY_HANDLER(VELKChildProtectionPushHandler);
VELK_FAMILY_HANDLER(VELKUSBPushHandler);

#undef VELK_FAMILY_HANDLER

// The guest's request to join (type 4): checks the account, reads the
// router's list of requests through the cloud, names the guest and shows the
// request card, whose answer goes to the router that raised the request.
class VELKTeskPushHandler : public VELKPushHandlerBase {
 public:
  static VELKTeskPushHandler& shareInstance();
  std::string className() const override { return "VELKTeskPushHandler"; }

  std::shared_ptr<VELKTeskRequestInfo> info;

  void handlePush() override;
  void routersListChanged();
  void handleTeSkRequest(const std::shared_ptr<VELKTeskRequestInfo>& record);
  bool filterCondition() const;
  void loadQLDevices(const std::shared_ptr<VELKTeskRequestInfo>& record);
  void startCloudQuery(const std::shared_ptr<VELKWebOrbQuickLinkDevice>& request,
                       const std::shared_ptr<VELKTeskRequestInfo>& record);
  void showPop(const std::shared_ptr<VELKWebOrbQuickLinkDevice>& request,
               const std::shared_ptr<VELKTeskRequestInfo>& record);
  void finishOneTeskRequest(const VELKPushInfoRef& record);
  // Sends the owner's answer for a guest to a router (mode 1 allow, 0 refuse).
  void addTeskUser(const std::string& mac, bool allow, const std::string& routerId,
                   std::function<void(const VELKResult&)> success, std::function<void(const VELKErrorRef&)> failure);
  // The same to the router of `info`.
  void addTeskUser(const std::string& mac, bool allow, std::function<void(const VELKResult&)> success,
                   std::function<void(const VELKErrorRef&)> failure);

 private:
  VELKTeskPushHandler() = default;
  velk::ObserverToken routerListObservation_;
};

namespace velk::push_handlers {
// Creates the six handlers in the order of the launch.
void createHandlers();
// The name of a device from its identification record (product name, model,
// brand's display name, else `fallback`), mapped through the platform names.
std::string nameOfDevice(const std::string& productName, const std::string& model, const std::string& brand,
                         const std::string& fallback);
}  // namespace velk::push_handlers
