// Facts of the device the application runs on: screen size in points, the
// system version, the hardware identifier, the device's name and kind. The running application uses one profile; tests may switch.
#pragma once

#include <string>

namespace velk {

struct DeviceProfile {
  std::string name;
  double width = 375;   // points
  double height = 667;  // points
  double scale = 2;
  std::string systemVersion = "9.0";
};

// The profiles the screens are laid out for: 320x480, 320x568, 375x667, 414x736.
const DeviceProfile& deviceProfile(const std::string& name);
const DeviceProfile& currentDevice();
void setCurrentDevice(const DeviceProfile& profile);

// The machine's hardware identifier (the operating system's machine name, "x86_64" ...).
std::string hardwareIdentifier();
// The device's name as its owner sees it (the host name); "" when it cannot be read.
std::string deviceName();
// The kind of device, as the platform names it.
std::string deviceModel();

}  // namespace velk
