// The transfers the user asks for: uploads of phone photos and videos to a
// folder of the router's USB disk and downloads of the disk's files into the
// phone's albums. Two queues, one upload and one download at a time, the
// router's upload protocol (transfer_protocol.h) and a plain GET, outcomes
// written to the transfer table, and the phone kept from locking itself while
// a transfer runs. Used from the main thread.
//
// A request that a delete or a reload cancelled, or any report that arrives
// for a task that is no longer the current one, is dropped: each transfer
// carries the queue's generation and its own number.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/net/http_client.h"
#include "storage/storage_records.h"

class VELKStorageTaskManager {
 public:
  using TaskBlock = std::function<void(const VELKTransferTaskRef&)>;
  using ErrorBlock = std::function<void(const VELKErrorRef&)>;

  static constexpr double kNextUploadDelaySeconds = 0.5;

  static VELKStorageTaskManager& shareManager();

  // When the account or router changed since the last call: both queues are
  // dropped (loaded afresh on the next request) and their transfers cancelled.
  void updateTransferList();
  // The upload queue, loaded from the transfer table first when not loaded.
  const std::vector<VELKTransferTaskRef>& requestUnFinishBackupList();
  std::optional<std::vector<VELKTransferTaskRef>> requestFinishBackupList();
  const std::vector<VELKTransferTaskRef>& requestUnFinishDownloadList();
  std::optional<std::vector<VELKTransferTaskRef>> requestFinishDownloadList();

  // Queues tasks whose rows are written already, and starts the queue when idle.
  void addUploadTasks(const std::vector<VELKTransferTaskRef>& tasks);
  void addDownLoadTasks(const std::vector<VELKTransferTaskRef>& tasks);
  // Deletes the rows of tasks of one type and takes them out of their queue,
  // cancelling the running one; the delete's result.
  bool deleteTasks(const std::vector<VELKTransferTaskRef>& tasks);
  // A task of either queue is waiting or running.
  bool isTrasnfering() const;

  TaskBlock uploadFinishBlock;
  TaskBlock downFinishBlock;
  ErrorBlock needLoginBlock;

  static std::optional<std::string> getTransferErrMsgWithCode(std::int64_t code);
  // Saves a downloaded file into the albums (a picture by its name, else a
  // video); the file goes on success. The completion (main queue) gets the
  // library's failure, or nothing.
  void savePhotoAndVideoToAblum(const std::string& filePath,
                                std::function<void(std::optional<velk::photos::LibraryError>)> completionBlock);
  static bool exportAssetDataToURL(const std::string& filePath, const velk::photos::Asset& asset, std::string* error);
  std::optional<std::string> createStorageUploadCacheWithFileName(const std::string& name);
  std::optional<std::string> createStorageDownloadCacheWithFileName(const std::string& name);
  void deleteDownCacheWithFilePath(const std::string& path);
  // Disables the phone's idle timer while an upload or a download runs.
  void changeAutoLockScreenEnable();

  bool isStartUploadTask() const { return isStartUploadTask_; }
  bool isStartDownloadTask() const { return isStartDownloadTask_; }
  VELKTransferTaskRef currentUploadInfo() const { return currentUploadInfo_; }
  VELKTransferTaskRef currentDownloadInfo() const { return currentDownloadInfo_; }
  const std::optional<std::vector<VELKTransferTaskRef>>& uploadTaskArr() const { return uploadTaskArr_; }
  const std::optional<std::vector<VELKTransferTaskRef>>& downloadTaskArr() const { return downloadTaskArr_; }
  // Forgets both queues, their transfers and the scope (for tests).
  void resetForTesting();

 private:
  VELKStorageTaskManager() = default;
  std::string scopeText() const;
  bool needReloadTransfer();
  void dropQueues();
  void startUploadTask();
  void uploadWithTaskInfo(const VELKTransferTaskRef& task);
  void startUploadTaskInfo(const VELKTransferTaskRef& task, std::uint64_t token);
  void sendUpload(const VELKTransferTaskRef& task, std::uint64_t token, std::optional<std::string> data,
                  const std::optional<std::string>& cacheFile, std::shared_ptr<velk::net::GrowingFile> growing);
  void uploadTaskSucess(const VELKTransferTaskRef& task, const std::string& cacheFilePath);
  void uploadTaskFailed(const VELKTransferTaskRef& task, const std::string& cacheFilePath, const VELKErrorRef& error);
  void startDownloadTask();
  void downLoadWithTaskInfo(const VELKTransferTaskRef& task);
  void downdTaskSucess(const VELKTransferTaskRef& task, const std::string& cacheFilePath);
  void downTaskFailed(const VELKTransferTaskRef& task, const std::string& cacheFilePath, const VELKErrorRef& error);
  void loadQueue(std::optional<std::vector<VELKTransferTaskRef>>& queue, std::int64_t type);
  bool uploadAlive(const VELKTransferTaskRef& task, std::uint64_t token) const;
  bool downloadAlive(const VELKTransferTaskRef& task, std::uint64_t token) const;

  std::optional<std::vector<VELKTransferTaskRef>> uploadTaskArr_;
  std::optional<std::vector<VELKTransferTaskRef>> downloadTaskArr_;
  bool isStartUploadTask_ = false;
  bool isStartDownloadTask_ = false;
  VELKTransferTaskRef currentUploadInfo_;
  VELKTransferTaskRef currentDownloadInfo_;
  std::optional<velk::net::HttpTask> uploadOperation_;
  std::optional<velk::net::HttpTask> downloadOperation_;
  std::string uploadCacheFile_;
  std::string downloadCacheFile_;
  std::optional<std::string> currentQidAndBssid_;
  // Each transfer's number; a report carrying another number is stale.
  std::uint64_t uploadToken_ = 0;
  std::uint64_t downloadToken_ = 0;
};
