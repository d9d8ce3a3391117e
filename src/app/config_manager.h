// The start-up configuration: the UI kit's appearance defaults and the module
// wiring, the cookie clearing at the end, the phone's one-time registration
// with the cloud and the device names by hardware identifier.
#pragma once

#include <string>

class VELKConfigManager {
 public:
  static VELKConfigManager& shareInstance();

  // The appearance defaults, what the core asks of the UI kit, then the module wiring.
  void doDefaultConfigs();
  // Deletes every cookie of the shared cookie store.
  void clearHttpCookie();
  // Reports the phone's facts to the cloud once ("modelUpdate"); sent again on
  // every call until the cloud accepted them.
  void uploadLocalDeviceInfo(const std::string& mac);
  // The name of this device by its hardware identifier.
  std::string deviceDetailPaltformType();
  // A known hardware identifier's name; any other identifier unchanged.
  static std::string platformType(const std::string& identifier);

 private:
  VELKConfigManager() = default;
};
