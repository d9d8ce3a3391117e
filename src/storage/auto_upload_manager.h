// The automatic photo backup's timer: every 10 s (and once at its start) it
// runs the backup check. The check itself comes with the storage and photo
// backup subsystem; until then it only counts its runs.
#pragma once

#include "platform/runloop.h"

class VELKStorageAutoUploadManager {
 public:
  static constexpr double kCheckIntervalSeconds = 10;
  static VELKStorageAutoUploadManager& shareManager();

  // Schedules the repeating check on the main run loop and runs it once now.
  void startTimerToAutoUpload();
  // One backup check.
  void autoUploadCheck() { ++checks_; }
  int checks() const { return checks_; }
  const velk::TimerRef& timer() const { return timer_; }
  void resetForTesting();

 private:
  VELKStorageAutoUploadManager() = default;
  velk::TimerRef timer_;
  int checks_ = 0;
};
