#include "app/app_screens.h"

#include "account_sdk/ui/dru_screens.h"
#include "app/config_manager.h"
#include "console/cgi_screen.h"
#include "diagnosis/diagnosis_screens.h"
#include "devices/register_screens.h"
#include "devices/touch_link/touch_link_screens.h"
#include "home/home_view_controller.h"
#include "push/register_push_screens.h"
#include "network/network_screens.h"
#include "repeater/repeater_screens.h"
#include "security/register_security_screens.h"
#include "session_screens/router_login_screens.h"
#include "settings/settings_common.h"
#include "storage/screens/storage_screens.h"
#include "uikit/demo.h"
#include "wifi/wifi_screens.h"
#include "wizard/wizard_screens.h"
#include "wifi/schedule_and_guest_screens.h"

namespace velk::app {

namespace {

using velk::ui::ScreenFactory;
using velk::ui::ViewController;

// The home screen of the stack the user sees, brought back to the top of it.
std::shared_ptr<VELKHomeViewController> homeOnTop(ViewController* top) {
  auto nav = top ? top->navigationController() : nullptr;
  if (!nav) return nullptr;
  for (const auto& vc : nav->viewControllers()) {
    if (auto home = std::dynamic_pointer_cast<VELKHomeViewController>(vc)) {
      if (nav->topViewController() != home) nav->popToViewController(home, false);
      return home;
    }
  }
  return nullptr;
}

using HomeAction = void (*)(VELKHomeViewController&);

// Opened by name, a screen that only the home screen shows is shown by it, as
// a tap there shows it.
void openOnHome(const std::string& className, HomeAction action) {
  ScreenFactory::shared().registerOpener(className, [action](const std::shared_ptr<ViewController>&, ViewController* top) {
    if (auto home = homeOnTop(top)) action(*home);
  });
}

}  // namespace

void registerAppScreens() {
  velk::home::registerHomeScreens();
  velk::devices::registerDeviceScreens(
      [](const std::string& mac) { VELKConfigManager::shareInstance().uploadLocalDeviceInfo(mac); });
  // The home screen opened by name is the one at the root, not a second one above it.
  ScreenFactory::shared().registerOpener(
      "VELKHomeViewController", [](const std::shared_ptr<ViewController>& made, ViewController* top) {
        if (homeOnTop(top)) return;
        if (auto nav = top ? top->navigationController() : nullptr) nav->pushViewController(made, false);
      });
  openOnHome("VELKAboutSelectorViewController", [](VELKHomeViewController& home) {
    home.closePopover(false);
    home.rightNavItemPressed();
  });
  openOnHome("VELKRemoteRoutersListViewController", [](VELKHomeViewController& home) {
    home.closePopover(false);
    home.leftNavItemPressed();
  });
  openOnHome("VELKHonorViewController", [](VELKHomeViewController& home) { home.showHonor(); });
  openOnHome("VELKHelpPopViewController", [](VELKHomeViewController& home) { home.showConnectTip(); });
  // The firmware page opened by name shows as the home screen offers it.
  openOnHome("VELKRomUpdateStartViewController", [](VELKHomeViewController& home) { home.showRomUpdate(); });
}

void registerBuiltScreens() {
  velk::uikit::registerKitScreens();
  velk::console::registerConsoleScreen();
  registerDruScreens();
  registerRouterLoginScreens();
  velk::settings::registerSettingsScreens();
  velk::network::registerNetworkScreens();
  velk::wifi_screens::registerWifiScreens();
  velk::diagnosis::registerDiagnosisScreens();
  velk::push_screens::registerPushScreens();
  velk::wifi::registerScheduleAndGuestScreens();
  velk::devices::registerTouchLinkScreens();
  velk::wizard::registerWizardScreens();
  velk::repeater::registerRepeaterScreens();
  velk::storage_screens::registerStorageScreens();
  velk::security_screens::registerSecurityScreens();
}

}  // namespace velk::app
