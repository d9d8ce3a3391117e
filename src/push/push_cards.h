// The pop-up cards of push records: one family of cards (a coloured band with
// the title, the event's picture across the band's edge, the router's Wi-Fi
// name, a sentence and the button "知道了"). The queue's handlers give each
// card its record and present it; the card closes through its delegate, and
// the handler's dismissal callback moves the queue on.
//
// Cards of the family: new device, attack blocked, child protection, the
// guest's request (with its own buttons and countdown) and a plain notice
// card shown for records whose own card (family watch, USB disk) is not built.
#pragma once

#include <memory>
#include <string>

#include "platform/runloop.h"
#include "platform/view/controls.h"
#include "platform/view/widgets.h"
#include "push/records/push_info.h"
#include "uikit/pop_containers.h"

class VELKWebOrbQuickLinkDevice;

// Centres the router icon and the Wi-Fi name as one row in their container.
class VELXAdjustDeviceIconRSSIDLableCenter {
 public:
  static VELXAdjustDeviceIconRSSIDLableCenter& shareInstance();
  void adjustDeviceIconSSIDLableFrameToCenter(const velk::ui::View& container, velk::ui::Label& ssidLabel,
                                              velk::ui::ImageView& deviecIconImageView) const;
};

namespace velk::push_cards {

// A sentence of a card with the parts that are coloured.
struct Sentence {
  std::string text;
  std::string name;  // coloured at its first occurrence when not empty
  std::string time;  // coloured at its first occurrence when not empty
};
// The sentence styled: font, centred, line spacing 3, the name and the time coloured.
velk::ui::AttributedString styled(const Sentence& s, double fontSize, const velk::ui::Color& highlight);
// "HH:mm" of a number of seconds since 1970 in the phone's time zone.
std::string clockTime(std::int64_t seconds);

Sentence newDeviceSentence(const VELKNewDevicePushInfo& info);
Sentence attackSentence(const VELKAttackBlockInfo& info);
Sentence childSentence(const VELKChildProtectionInfo& info);
std::string getURLTypeDesc(std::int64_t urlType);
// The guest card's sentence in the request state or the expired state.
Sentence guestSentence(const VELKWebOrbQuickLinkDevice& device, bool expired);

}  // namespace velk::push_cards

// The family's layout and life cycle.
class VELKPushCardViewController : public VELKBasePopViewController, public VELKPushRecordCard {
 public:
  std::string className() const override { return "VELKPushCardViewController"; }

  std::shared_ptr<velk::ui::ImageView> deviceIcon, routerImgView;
  std::shared_ptr<velk::ui::Label> ssidLabel, deviceIntroduceLabel, titleLabel;
  std::shared_ptr<velk::ui::Button> knownBtn;
  std::shared_ptr<velk::ui::View> whiteView;

  void setUpUI() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  // The button "知道了": closes the card with no result.
  void hasKnow();
  virtual void updateUI();

 protected:
  virtual velk::ui::Color bandColor() const = 0;
  virtual std::string titleText() const = 0;
  virtual std::string pictureName() const = 0;
  // The Wi-Fi name shown beside the router icon ("" hides both).
  virtual std::string ssidText() const = 0;
  virtual velk::push_cards::Sentence sentence() const = 0;
  virtual double sentenceHeight() const;
  // Builds the buttons under the sentence (the family's "知道了" by default).
  virtual void buildButtons();
  static double wide(double v);
};

class VELKNewDeviceJoinViewController : public VELKPushCardViewController {
 public:
  std::string className() const override { return "VELKNewDeviceJoinViewController"; }
  std::shared_ptr<VELKNewDevicePushInfo> deviceInfo;
  void setDeviceInfo(std::shared_ptr<VELKNewDevicePushInfo> info) { deviceInfo = std::move(info); }
  void setPushRecord(const VELKPushInfoRef& r) override { setDeviceInfo(std::dynamic_pointer_cast<VELKNewDevicePushInfo>(r)); }

 protected:
  velk::ui::Color bandColor() const override { return velk::ui::Color::rgb(86, 182, 252); }
  std::string titleText() const override;
  std::string pictureName() const override { return "push_icon_new_device"; }
  std::string ssidText() const override;
  velk::push_cards::Sentence sentence() const override;
};

class VELKAttackBlockReminderViewController : public VELKPushCardViewController {
 public:
  std::string className() const override { return "VELKAttackBlockReminderViewController"; }
  std::shared_ptr<VELKAttackBlockInfo> attackInfo;
  void setAttackInfo(std::shared_ptr<VELKAttackBlockInfo> info) { attackInfo = std::move(info); }
  void setPushRecord(const VELKPushInfoRef& r) override { setAttackInfo(std::dynamic_pointer_cast<VELKAttackBlockInfo>(r)); }

 protected:
  velk::ui::Color bandColor() const override { return velk::ui::Color::rgb(250, 96, 99); }
  std::string titleText() const override;
  std::string pictureName() const override { return "push_icon_firewall"; }
  std::string ssidText() const override;
  velk::push_cards::Sentence sentence() const override;
};

class VELKChildProtectionPushViewController : public VELKPushCardViewController {
 public:
  std::string className() const override { return "VELKChildProtectionPushViewController"; }
  std::shared_ptr<VELKChildProtectionInfo> childInfo;
  void setChildInfo(std::shared_ptr<VELKChildProtectionInfo> info) { childInfo = std::move(info); }
  void setPushRecord(const VELKPushInfoRef& r) override { setChildInfo(std::dynamic_pointer_cast<VELKChildProtectionInfo>(r)); }

 protected:
  velk::ui::Color bandColor() const override { return velk::ui::Color::rgb(248, 196, 25); }
  std::string titleText() const override;
  std::string pictureName() const override { return "push_icon_children"; }
  std::string ssidText() const override;
  velk::push_cards::Sentence sentence() const override;
};

// The plain card of a record whose own card is not built here: the event's
// title and its short description.
class VELKPushNoticeViewController : public VELKPushCardViewController {
 public:
  std::string className() const override { return "VELKPushNoticeViewController"; }
  VELKPushInfoRef record;
  void setPushRecord(const VELKPushInfoRef& r) override { record = r; }

 protected:
  velk::ui::Color bandColor() const override { return velk::ui::Color::rgb(70, 141, 236); }
  std::string titleText() const override;
  std::string pictureName() const override { return "push_icon_notice"; }
  std::string ssidText() const override;
  velk::push_cards::Sentence sentence() const override;
};

// The guest's request: allow or refuse while the request is open, with the
// time left counting down on the allow button; "知道了" once it has expired.
class VELKQuickLinkPushViewController : public VELKPushCardViewController {
 public:
  ~VELKQuickLinkPushViewController() override;
  std::string className() const override { return "VELKQuickLinkPushViewController"; }

  std::shared_ptr<VELKWebOrbQuickLinkDevice> device;
  bool hasExpired = false;
  std::int32_t count = 0;
  std::shared_ptr<velk::ui::Button> allowBtn, notAllowBtn;
  // Sends the owner's answer (the handler's addTeskUser); set by the handler.
  std::function<void(const std::string& mac, bool allow, std::function<void(bool ok)> done)> answer;

  void setDevice(std::shared_ptr<VELKWebOrbQuickLinkDevice> d);
  void setHasExpired(bool expired) { hasExpired = expired; }
  void setPushRecord(const VELKPushInfoRef&) override {}

  void viewDidLoad() override;
  void updateUI() override;
  void updateLeftTime();
  void allow();
  void notAllow();
  void handleForgroundEvent() override;
  bool answering() const { return answering_; }
  const velk::TimerRef& timer() const { return timer_; }

 protected:
  velk::ui::Color bandColor() const override { return velk::ui::Color::rgb(122, 212, 91); }
  std::string titleText() const override;
  std::string pictureName() const override { return "push_icon_touchlink"; }
  std::string ssidText() const override;
  velk::push_cards::Sentence sentence() const override;
  double sentenceHeight() const override;
  void buildButtons() override;

 private:
  void answer_(bool allow);
  void expire();
  std::string allowTitle() const;
  velk::TimerRef timer_;
  bool answering_ = false;
};
