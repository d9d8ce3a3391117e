#include "session/managed_devices.h"

namespace {

VELKManagedDevices*& installedDevices() {
  static VELKManagedDevices* devices = nullptr;
  return devices;
}

}  // namespace

VELKManagedDevices& VELKManagedDevices::shared() {
  if (auto* devices = installedDevices()) return *devices;
  // Before the manager is made there is nothing under management.
  static VELKManagedDevices none;
  none = VELKManagedDevices();
  return none;
}

void VELKManagedDevices::install(VELKManagedDevices* devices) { installedDevices() = devices; }
