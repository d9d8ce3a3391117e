// Follows the current router for a screen that shows its figures as live.
//
// While started it watches "current router changed" and "lrouter online
// state changed" and, once after one or more of them, on a later turn of the
// main run loop, calls the screen back. By then every other observer of the
// notification has run (the home screen clears the device monitor on both,
// which drops the screen's registration with it) and the router's state has
// settled (an online state may be posted before it is written, a change of
// management mode comes as two changes in a row).
//
// take() tells the screen what changed since it last took the state: another
// router (or none) is current, the same router is now managed the other way,
// or the phone can now or can no longer reach it (no router, the phone off
// the router's Wi-Fi, the router offline).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "devices/router_mark.h"
#include "platform/notification_center.h"
#include "platform/view/controller.h"

namespace velk::devices {

class RouterFollower {
 public:
  struct Change {
    bool anotherRouter = false;  // another router or none is current
    bool modeChanged = false;    // the same router, now managed locally or through the cloud
    bool usable = false;         // the phone can reach the router now
    bool usableChanged = false;
    bool any() const { return anotherRouter || modeChanged || usableChanged; }
  };

  RouterFollower() = default;
  ~RouterFollower() { stop(); }
  RouterFollower(const RouterFollower&) = delete;
  RouterFollower& operator=(const RouterFollower&) = delete;

  // Watches both notifications and takes the router's state as seen;
  // `changed` runs on the main run loop after them, until stop().
  void start(velk::ui::ViewController& screen, std::function<void()> changed);
  void stop();
  bool started() const { return static_cast<bool>(session_); }

  // The router's state now against the one taken last, which it replaces.
  Change take(velk::ui::ViewController& screen);

 private:
  static bool usableNow(velk::ui::ViewController& screen);

  std::vector<velk::ObserverToken> tokens_;
  // One per start: the tasks posted hold it weakly and do nothing once it is gone.
  std::shared_ptr<bool> session_;  // true while a call back is posted
  RouterMark seen_;
  bool seenUsable_ = false;
};

}  // namespace velk::devices
