// The application's screen jumper: the root of the application window, its
// navigation stack's top screen, and the jump to the account sign-in screen.
#pragma once

#include <functional>
#include <string>

#include "core/app_jumper.h"

class VELKSecurityAppJumper : public VELKAppJumper {
 public:
  // The root of the application window; none without a window.
  std::shared_ptr<velk::ui::ViewController> rootViewController() override;
  // The root navigation stack's top screen; none without a root.
  std::shared_ptr<velk::ui::ViewController> currentViewController() override;
  // Back to the root screen, then the given screen pushed (both animated).
  void goToViewController(const std::shared_ptr<velk::ui::ViewController>& viewController) override;
  // "account": the account sign-in screen in a new navigation controller,
  // presented modally over the current screen; any other name does nothing.
  void jumpToViewController(const std::string& name) override;
};

namespace velk::uikit {
// A screen that shows an introduction above its content when it is given one
// before its view loads (the account sign-in).
class IntroducedScreen {
 public:
  virtual ~IntroducedScreen() = default;
  virtual void setIntroduceStr(const std::string& text) = 0;
};

// Opens the account sign-in in a navigation stack of its own over `from`
// (presented by `from`'s navigation controller when it has one), with `why`
// as its introduction above the inputs, where nothing covers it and it covers
// nothing. `completion` runs when the sign-in is up.
void presentSignIn(velk::ui::ViewController& from, const std::string& why, std::function<void()> completion = {});

// Gives the core what it asks of the UI kit: the alert component of the
// login-expired alert, and the application's jumper. Run once at start-up,
// before the module wiring.
void installCoreHooks();
}  // namespace velk::uikit
