// The device screens by class name, for their callers and `open ClassName`.
#pragma once

#include <functional>
#include <string>

namespace velk::devices {

// Registers the device list and the device detail. `uploadLocalDeviceInfo`
// reports the phone's own MAC to the cloud once the list finds the phone's host.
void registerDeviceScreens(std::function<void(const std::string& mac)> uploadLocalDeviceInfo = {});

}  // namespace velk::devices
