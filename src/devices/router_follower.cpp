/*
 * Turns bursts of router notifications into single posted calls and compares the router's state
 * with the one last taken. The shared flag has two uses: its value marks a posted call, and its
 * lifetime marks the session, so stop() cancels posted calls by releasing it.
 */
#include "devices/router_follower.h"

#include "platform/runloop.h"
#include "uikit/router_check.h"

namespace velk::devices {

void RouterFollower::start(velk::ui::ViewController& screen, std::function<void()> changed) {
  // A restart first drops the old observers, which would otherwise stay registered beside the new
  // ones.
  stop();
  session_ = std::make_shared<bool>(false);
  take(screen);
  auto& centre = velk::NotificationCenter::defaultCenter();
  std::weak_ptr<bool> weak = session_;
  auto callback = std::make_shared<std::function<void()>>(std::move(changed));
  for (const char* name : {kNotificationCurrentRouterChanged, kNotificationRouterOnlineStateChanged}) {
    tokens_.push_back(centre.addObserver(name, nullptr, nullptr, [weak, callback](const velk::Notification&) {
      auto pending = weak.lock();
      // One call back for any number of changes before it runs.
      if (!pending || *pending) return;
      *pending = true;
      // The flag is cleared before the callback runs, so a change raised by the callback itself
      // posts another call.
      velk::RunLoop::main().post([weak, callback] {
        auto session = weak.lock();
        if (!session) return;
        *session = false;
        (*callback)();
      });
    }));
  }
}

void RouterFollower::stop() {
  auto& centre = velk::NotificationCenter::defaultCenter();
  for (const auto& token : tokens_) centre.removeObserver(token);
  tokens_.clear();
  session_.reset();
}

bool RouterFollower::usableNow(velk::ui::ViewController& screen) {
  return VELKRouterCheck::checkRouterAvailable(screen);
}

RouterFollower::Change RouterFollower::take(velk::ui::ViewController& screen) {
  const RouterMark now = RouterMark::now();
  const bool usable = usableNow(screen);
  Change c;
  const auto before = seen_.router.lock();
  const auto current = now.router.lock();
  // A freed router locks to null just as no router does, so hadRouter tells the two apart.
  if (seen_.hadRouter != now.hadRouter) {
    c.anotherRouter = true;
  } else if (current && before != current) {
    // Another record of the same router (the account's list made it anew) is the same router.
    c.anotherRouter = !before || !current->compareRouter(before.get());
  }
  // A different router in a different mode reports anotherRouter alone.
  c.modeChanged = !c.anotherRouter && now.hadRouter && seen_.localMode != now.localMode;
  c.usable = usable;
  c.usableChanged = usable != seenUsable_;
  seen_ = now;
  seenUsable_ = usable;
  return c;
}

}  // namespace velk::devices
