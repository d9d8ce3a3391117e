/*
 * Looks up screen profiles in a fixed table, keeps a process-wide current one, and asks the
 * operating system for machine and host names.
 */
#include "platform/device.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace velk {

namespace {
const std::vector<DeviceProfile>& profiles() {
  // Built on the first call, so it is ready when the initialiser of `current` below runs.
  static const std::vector<DeviceProfile> all = {
      {"320x480", 320, 480, 2, "9.0"},
      {"320x568", 320, 568, 2, "9.0"},
      {"375x667", 375, 667, 2, "9.0"},
      {"414x736", 414, 736, 3, "9.0"},
  };
  return all;
}
std::mutex mu;
DeviceProfile current = profiles()[2];
}  // namespace

const DeviceProfile& deviceProfile(const std::string& name) {
  for (auto& p : profiles())
    if (p.name == name) return p;
  // An unknown name falls back to 375x667, the same entry `current` starts with.
  return profiles()[2];
}

const DeviceProfile& currentDevice() {
  std::lock_guard<std::mutex> l(mu);
  return current;
}

void setCurrentDevice(const DeviceProfile& profile) {
  std::lock_guard<std::mutex> l(mu);
  current = profile;
}

std::string hardwareIdentifier() {
  struct utsname u {};
  if (::uname(&u) != 0) return {};
  return u.machine;
}

std::string deviceName() {
  char name[256] = {};
  // The last byte stays zero, so a cut-off name still ends.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string deviceModel() { return "Linux"; }

}  // namespace velk
