/*
 * Registers each Wi-Fi screen class under a string equal to its class name, so renaming a class
 * means changing its string as well.
 */
#include "platform/view/controller.h"
#include "wifi/channel_screens.h"
#include "wifi/dual_band_wifi_screen.h"
#include "wifi/radio_power_screen.h"
#include "wifi/wifi_name_password_screen.h"
#include "wifi/wifi_screens.h"

namespace velk::wifi_screens {

void registerWifiScreens() {
  ui::registerScreen<VELKWiFiSettingViewController>("VELKWiFiSettingViewController");
  ui::registerScreen<VELKWiFiSetting24And5GViewController>("VELKWiFiSetting24And5GViewController");
  ui::registerScreen<VELKWiFiSetting5GViewController>("VELKWiFiSetting5GViewController");
  ui::registerScreen<VELKWiFiChannelDetail5GViewController>("VELKWiFiChannelDetail5GViewController");
  ui::registerScreen<VELKWiFiChannelSettingViewController>("VELKWiFiChannelSettingViewController");
  // The key repeats the class's spelling, "Chnnel" included. The compiler does not compare the
  // two, and a lookup has to use exactly this text.
  ui::registerScreen<VELKWiFiChnnelSetting5GViewController>("VELKWiFiChnnelSetting5GViewController");
  ui::registerScreen<VELKRadioPowerAdjustViewController>("VELKRadioPowerAdjustViewController");
}

}  // namespace velk::wifi_screens
