#include "app/app_screens.h"

#include "app/config_manager.h"
#include "devices/register_screens.h"
#include "home/home_view_controller.h"

namespace velk::app {

void registerAppScreens() {
  velk::home::registerHomeScreens();
  velk::devices::registerDeviceScreens(
      [](const std::string& mac) { VELKConfigManager::shareInstance().uploadLocalDeviceInfo(mac); });
}

}  // namespace velk::app
