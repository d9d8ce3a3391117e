// Automatic backup: a timer started at launch checks every 10 s whether
// backup may run (an account signed in, the router reachable and managed on
// the home network, a switch on for this account and router, no manual
// transfer running). Once per run it lists the phone's photos and videos not
// yet backed up (of the kinds switched on) and uploads them one after
// another into "/我的相册", with the protocol of the manual uploads; each
// uploaded asset is recorded in the automatic-backup table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/http_client.h"
#include "platform/runloop.h"
#include "storage/storage_records.h"

class VELKStorageAutoUploadManager {
 public:
  static constexpr double kCheckIntervalSeconds = 10;
  static constexpr const char* kBackupFolder = "/我的相册";
  static VELKStorageAutoUploadManager& shareManager();

  // Schedules the repeating check on the main run loop and runs it once now.
  void startTimerToAutoUpload();
  void autoUploadTimerHandler() { checkNeedAutoUpload(); }
  // One check: builds the list once, then starts the next upload when allowed.
  void checkNeedAutoUpload();
  bool autoUploadAvailable() const;
  // Builds the list of not yet backed-up assets of the kinds given (off the main thread).
  void requestAutoUploadTaskWithAutoImage(bool autoImage, bool autoVideo);
  // Uploads the list's first task when the switches, the manual queue and
  // the router allow it.
  void startAutoUploadTask();

  int checks() const { return checks_; }
  const velk::TimerRef& timer() const { return timer_; }
  const std::optional<std::vector<VELKTransferTaskRef>>& totalNobackupTaskArray() const { return totalNobackupTaskArray_; }
  bool isStartUploadTask() const { return isStartUploadTask_; }
  bool isloadAsset() const { return isloadAsset_; }
  // Whether the transfer client could be made (a router token and ticket were there).
  bool hasHttpManager() const { return httpManager_; }
  void resetForTesting();

 private:
  VELKStorageAutoUploadManager() = default;
  bool configHttpManager();
  void autoUploadWithTaskInfo(const VELKTransferTaskRef& task);
  void startAutoUploadTaskWithTaskInfo(const VELKTransferTaskRef& task, std::uint64_t token);
  void sendUpload(const VELKTransferTaskRef& task, std::uint64_t token, std::optional<std::string> data,
                  const std::optional<std::string>& cacheFile, std::shared_ptr<velk::net::GrowingFile> growing);
  void autoUploadTaskSucess(const VELKTransferTaskRef& task, const std::string& cacheFilePath);
  void autoUploadTaskFailed(const VELKTransferTaskRef& task, const std::string& cacheFilePath);
  bool alive(const VELKTransferTaskRef& task, std::uint64_t token) const;

  velk::TimerRef timer_;
  bool httpManager_ = false;
  std::optional<std::vector<VELKTransferTaskRef>> totalNobackupTaskArray_;
  bool isStartUploadTask_ = false;
  bool isloadAsset_ = false;
  std::optional<velk::net::HttpTask> currentOperation_;
  VELKTransferTaskRef currentTask_;
  std::string cacheFile_;
  std::uint64_t token_ = 0;
  int checks_ = 0;
};
