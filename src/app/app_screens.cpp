#include "app/app_screens.h"

#include "home/home_view_controller.h"

namespace velk::app {

void registerAppScreens() { velk::home::registerHomeScreens(); }

}  // namespace velk::app
