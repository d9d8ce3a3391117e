// The application's first screen until the home screen is built (the screen
// factory makes it for "VELKHomeViewController"): the application's facts,
// the joined Wi-Fi, the router under management with its mode and online
// state, the last device detected on the Wi-Fi, a button that asks the router
// on the joined Wi-Fi who it is, and an administrator login. While it is shown
// it runs the Wi-Fi change monitor, as the home screen does.
#pragma once

#include <memory>

#include "platform/view/controls.h"
#include "platform/view/text_input.h"
#include "uikit/base_view_controller.h"

namespace velk::app {

class ShellScreen : public VELKBaseViewController {
 public:
  std::string className() const override { return "VELKShellViewController"; }
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Sends the model query and shows the answer (or the error) as a toast.
  void recogniseRouter();
  // Logs in with the typed administrator password.
  void login();
  // Shows the Wi-Fi, the router and the last detection as they are now.
  void refresh();

 private:
  std::shared_ptr<ui::Label> wifiLabel_, routerLabel_, detectionLabel_;
  std::shared_ptr<ui::TextField> passwordField_;
  std::string detection_;
};

// Makes the shell screen the factory's home screen until a real one is registered.
void registerInterimScreens();

}  // namespace velk::app
