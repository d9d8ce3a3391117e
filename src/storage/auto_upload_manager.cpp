#include "storage/auto_upload_manager.h"

VELKStorageAutoUploadManager& VELKStorageAutoUploadManager::shareManager() {
  static VELKStorageAutoUploadManager manager;
  return manager;
}

void VELKStorageAutoUploadManager::startTimerToAutoUpload() {
  if (timer_) timer_->invalidate();
  timer_ = velk::RunLoop::main().scheduleTimer(kCheckIntervalSeconds, true,
                                               [](velk::Timer&) { shareManager().autoUploadCheck(); });
  timer_->fire();
}

void VELKStorageAutoUploadManager::resetForTesting() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  checks_ = 0;
}
