// The stand-in the application shows for a screen whose class is not built
// yet: the kit's own bar with a title and a back arrow, and the class name on
// the page, so that a person who reaches it sees what it stands for and can
// leave it the way it came.
#pragma once

#include <string>
#include <vector>

#include "uikit/base_view_controller.h"

class VELKPlaceholderViewController : public VELKBaseViewController {
 public:
  explicit VELKPlaceholderViewController(std::string name);
  std::string className() const override { return name_; }

  void viewDidLoad() override;
  // Back the way the screen came: popped from its navigation stack, its
  // pop-up container closed, its pop-up dismissed, or its presentation
  // dismissed.
  void leftNavItemPressed() override;
  std::vector<std::string> dumpFacts() const override { return {"placeholder"}; }

 private:
  std::string name_;
};

namespace velk::uikit {
// Names without a screen get the stand-in above from the screen factory.
void installPlaceholderScreens();
}  // namespace velk::uikit
