// The screen jumper: how code that is not a screen (an error handler) moves
// the user to another screen. The base does nothing; the UI kit supplies the
// application's jumper, which the module wiring hands to the alert handler.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/view/controller.h"

class VELKAppJumper {
 public:
  virtual ~VELKAppJumper() = default;

  virtual std::shared_ptr<velk::ui::ViewController> rootViewController() { return nullptr; }
  virtual std::shared_ptr<velk::ui::ViewController> currentViewController() { return nullptr; }
  virtual void goToViewController(const std::shared_ptr<velk::ui::ViewController>& viewController) {}
  virtual void jumpToViewController(const std::string& name) {}

  // The application's jumper: a new one of the kind the UI kit registered, else
  // a plain VELKAppJumper (a program without screens).
  using Maker = std::function<std::shared_ptr<VELKAppJumper>()>;
  static std::shared_ptr<VELKAppJumper> makeApplicationJumper();
  static void setApplicationJumperMaker(Maker maker);
};
