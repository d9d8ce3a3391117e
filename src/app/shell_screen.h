// The application's first screen until the home screen is built: the
// application's facts and the router it talks to, and a button that asks the
// router on the joined Wi-Fi who it is.
#pragma once

#include <memory>

#include "uikit/base_view_controller.h"

namespace velk::app {

class ShellScreen : public VELKBaseViewController {
 public:
  std::string className() const override { return "VELKShellViewController"; }
  void viewDidLoad() override;

  // Sends the model query and shows the answer (or the error) as a toast.
  void recogniseRouter();
};

// A window whose navigation stack starts at the shell screen.
void showShellWindow();

}  // namespace velk::app
