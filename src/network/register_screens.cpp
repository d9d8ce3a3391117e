/*
 * Registers the network screens with the screen factory under their class names, so that they can
 * be opened by name. The three picker pages also get an opener, because they are shown over a
 * schedule screen: the opener pushes that screen first and then brings up the picker. Screens and
 * openers are matched by the same strings, so a changed name has to change in both places.
 */
#include "network/network_screens.h"
#include "network/reboot_screens.h"
#include "network/rom_update_screen.h"
#include "network/router_info_screens.h"
#include "network/vpn_screens.h"
#include "network/wan_screens.h"
#include "platform/view/controller.h"
#include "uikit/popup_presenter.h"

namespace velk::network {

namespace {

// The picker pages opened by name show as the schedule screen shows them:
// from the bottom edge over it.
std::shared_ptr<VELKRoutRebootController> scheduleOver(ui::ViewController* top) {
  // Without a top page or a navigation controller there is nothing to push onto; the null result
  // makes the openers do nothing.
  auto nav = top ? top->navigationController() : nullptr;
  if (!nav) return nullptr;
  auto screen = std::make_shared<VELKRoutRebootController>();
  // Pushed without animation, since the callers present a picker on this screen as soon as it is
  // returned.
  nav->pushViewController(screen, false);
  return screen;
}

void registerPickerOpeners() {
  auto& factory = ui::ScreenFactory::shared();
  // The page made by the factory is ignored here; the schedule screen is told which kind to show
  // and handles the rest.
  factory.registerOpener("VELKRebootPickerDataViewController", [](const std::shared_ptr<ui::ViewController>&,
                                                                   ui::ViewController* top) {
    if (auto screen = scheduleOver(top)) screen->createDatePicker(true);
  });
  factory.registerOpener("VELKPickerViewController", [](const std::shared_ptr<ui::ViewController>&,
                                                         ui::ViewController* top) {
    if (auto screen = scheduleOver(top)) screen->createDatePicker(false);
  });
  factory.registerOpener("VELKPickerViewControllerTimer", [](const std::shared_ptr<ui::ViewController>& made,
                                                              ui::ViewController* top) {
    auto screen = scheduleOver(top);
    // Unlike the two openers above, this one shows the page the factory made. The cast gives null
    // for a page of another type, and the opener then stops before presenting.
    auto picker = std::dynamic_pointer_cast<VELKPickerViewControllerTimer>(made);
    if (!screen || !picker) return;
    // The delegate is a weak pointer, so it does not keep the schedule screen alive once this
    // opener has returned.
    picker->delegate = std::static_pointer_cast<VELKPickerViewControllerTimerDelegate>(screen);
    picker->view()->setFrame({0, 0, screen->view()->bounds().width(), 300});
    uikit::PopupPresenter::presentPopupViewController(*screen, picker, 9, true);
  });
}

}  // namespace

void registerNetworkScreens() {
  registerPickerOpeners();
  ui::registerScreen<VELKNetworkCardSettingViewController>("VELKNetworkCardSettingViewController");
  ui::registerScreen<VELKNetworkSettingViewController>("VELKNetworkSettingViewController");
  ui::registerScreen<VELKNetworkCardSettingDetailViewController>("VELKNetworkCardSettingDetailViewController");
  ui::registerScreen<VELKRomUpdateStartViewController>("VELKRomUpdateStartViewController");
  ui::registerScreen<VELKSSHViewController>("VELKSSHViewController");
  ui::registerScreen<VELKSSHProtocolSelectViewController>("VELKSSHProtocolSelectViewController");
  ui::registerScreen<VELKRouterInfoViewController>("VELKRouterInfoViewController");
  ui::registerScreen<VELKRouterInfo5GViewController>("VELKRouterInfo5GViewController");
  ui::registerScreen<VELKRoutRebootController>("VELKRoutRebootController");
  ui::registerScreen<VELKRebootPickerDataViewController>("VELKRebootPickerDataViewController");
  ui::registerScreen<VELKPickerViewController>("VELKPickerViewController");
  ui::registerScreen<VELKPickerViewControllerTimer>("VELKPickerViewControllerTimer");
}

}  // namespace velk::network
