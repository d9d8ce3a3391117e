#include "network/network_screens.h"
#include "network/reboot_screens.h"
#include "network/rom_update_screen.h"
#include "network/router_info_screens.h"
#include "network/vpn_screens.h"
#include "network/wan_screens.h"
#include "platform/view/controller.h"

namespace velk::network {

void registerNetworkScreens() {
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
