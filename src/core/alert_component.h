// The alert component of the UI kit as the core sees it: an alert with a
// title, a message and buttons, and whether one is on screen. The UI kit
// installs its own at start-up; until then (and in programs without screens)
// nothing is shown and no alert counts as shown.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct VELKAlertButton {
  static constexpr int kStyleDefault = 0;
  static constexpr int kStyleCancel = 2;
  std::string title;
  int style = kStyleDefault;
  std::function<void()> action;  // may be empty: the button only closes the alert
};

class VELKAlertComponent {
 public:
  virtual ~VELKAlertComponent() = default;
  virtual bool hasShown() const = 0;
  virtual void show(const std::string& title, const std::string& message, std::vector<VELKAlertButton> buttons) = 0;

  // The installed component, or null.
  static std::shared_ptr<VELKAlertComponent> installed();
  static void install(std::shared_ptr<VELKAlertComponent> component);
};
