// The Wi-Fi settings screens, opened by their class names.
#pragma once

namespace velk::wifi_screens {

// Registers the screens with the screen factory under their class names.
void registerWifiScreens();

}  // namespace velk::wifi_screens
