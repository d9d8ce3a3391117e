// Facts of the device the application runs on: screen size in points and the
// system version. The running application uses one profile; tests may switch.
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

}  // namespace velk
