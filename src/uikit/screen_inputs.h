// What an opener hands to a screen it makes by class name: the screens that
// take a record or a number answer these small interfaces, so that the
// opener needs nothing of their own headers.
#pragma once

#include <cstdint>
#include <memory>

#include "api/firmware_update.h"
#include "api/vpn_reboot_commands.h"

// The firmware update page takes the update record it offers.
class VELKRomUpdateInfoTaker {
 public:
  virtual ~VELKRomUpdateInfoTaker() = default;
  virtual void setRomUpdateInfo(std::shared_ptr<VELKROMUpdateInfo> info) = 0;
};

// The scheduled reboot screen takes the schedule its opener has read already.
class VELKRebootTimerInfoTaker {
 public:
  virtual ~VELKRebootTimerInfoTaker() = default;
  virtual void setRebootTimerinfo(std::shared_ptr<VELKCGIRebootTimerInfo> info) = 0;
};

// A screen that shows figures by router model number.
class VELKDeviceModelTaker {
 public:
  virtual ~VELKDeviceModelTaker() = default;
  virtual void setDeviceModel(std::int64_t model) = 0;
};
