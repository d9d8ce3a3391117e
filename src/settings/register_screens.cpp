#include "platform/view/controller.h"
#include "settings/settings_common.h"
#include "settings/settings_view_controller.h"
#include "share/sheet/share_sheet.h"

namespace velk::settings {

void registerSettingsScreens() {
  ui::registerScreen<VELKSettingsViewController>("VELKSettingsViewController");
}

}  // namespace velk::settings
