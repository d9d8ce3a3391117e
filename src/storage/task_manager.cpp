/*
 * Runs two independent queues, uploads to the router and downloads from it, each moving one task
 * at a time. Adding tasks or finishing one picks the next task in state 0, which then passes
 * through preflight (uploads) or a cache file (downloads), the HTTP transfer, and a success or
 * failure method that starts the following task. Both directions share one pattern: a start flag,
 * a current task, a pending operation, a cache path and a token. The token is raised whenever a
 * transfer starts, ends or is dropped, so callbacks of an earlier transfer see a mismatch and do
 * nothing. The queues are emptied when the account or router changes, and read from the database
 * again on demand.
 */
#include "storage/task_manager.h"

#include <algorithm>
#include <filesystem>

#include "api/file_type_check.h"
#include "core/wifi_utility.h"
#include "platform/view/application.h"
#include "session/account.h"
#include "session/current_router.h"
#include "storage/transfer_protocol.h"
#include "storage/usb_disk_manager.h"

namespace fs = std::filesystem;
using velk::storage::UploadTarget;

namespace {

// Matches by shared pointer, not by file name, so another task object for the same file stays. A
// queue that is not loaded stays not loaded.
void removeTask(std::optional<std::vector<VELKTransferTaskRef>>& queue, const VELKTransferTaskRef& task) {
  if (!queue) return;
  queue->erase(std::remove(queue->begin(), queue->end(), task), queue->end());
}

// Takes a non-const reference because create_time() is not const. That text comes from the asset's
// date unless set, so the upload path calls this only after loadAsset has delivered.
UploadTarget targetOf(VELKTransferTaskInfo& task) {
  return UploadTarget{task.upload_path, task.filename, task.size, task.create_time()};
}

}  // namespace

// Built on the first call and alive until the program exits, which is what lets the callbacks
// below capture a bare `this`.
VELKStorageTaskManager& VELKStorageTaskManager::shareManager() {
  static VELKStorageTaskManager manager;
  return manager;
}

// Names whose queues are in memory: two account fields around a BSSID, joined by underscores. The
// router's bind_bssid wins if it is longer than one character; otherwise the BSSID of the current
// Wi-Fi is used. With no account and no BSSID the result is "__", still a valid scope that
// compares equal to itself.
std::string VELKStorageTaskManager::scopeText() const {
  auto account = VELKAccountManager::shareInstance().currentAccount();
  auto info = VELKRouterManager::manager().local_model_Info();
  std::string bssid = info && info->bind_bssid.size() > 1 ? info->bind_bssid : std::string();
  if (bssid.empty()) {
    const auto wifi = VELKWiFiUtility::fetchSSIDInfo();
    if (wifi.is_object() && wifi.contains("BSSID") && wifi["BSSID"].is_string()) bssid = wifi["BSSID"].get<std::string>();
  }
  return (account ? account->qid : std::string()) + "_" + bssid + "_" + (account ? account->t : std::string());
}

// Not a plain query: a true answer also stores the new scope, so a second call right after returns
// false. Whoever gets true must drop the queues, or the old account's tasks stay in use.
bool VELKStorageTaskManager::needReloadTransfer() {
  const std::string scope = scopeText();
  if (currentQidAndBssid_ && *currentQidAndBssid_ == scope) return false;
  currentQidAndBssid_ = scope;
  return true;
}

// Returns both directions to the not-loaded state. An empty optional means "read the database on
// next use", whereas an empty vector means "loaded, nothing there".
void VELKStorageTaskManager::dropQueues() {
  uploadTaskArr_.reset();
  downloadTaskArr_.reset();
  if (uploadOperation_) uploadOperation_->cancel();
  if (downloadOperation_) downloadOperation_->cancel();
  uploadOperation_.reset();
  downloadOperation_.reset();
  // Raised even if nothing runs: an asset lookup, preflight or album save has no operation to
  // cancel here, and only the token mismatch keeps its late callback from acting.
  ++uploadToken_;
  ++downloadToken_;
  velk::storage::deleteCacheFile(uploadCacheFile_);
  velk::storage::deleteCacheFile(downloadCacheFile_);
  uploadCacheFile_.clear();
  downloadCacheFile_.clear();
  isStartUploadTask_ = false;
  isStartDownloadTask_ = false;
  currentUploadInfo_.reset();
  currentDownloadInfo_.reset();
  changeAutoLockScreenEnable();
}

// Only empties the queues; the rows of the new scope are read when a list is next requested or
// tasks are added.
void VELKStorageTaskManager::updateTransferList() {
  if (needReloadTransfer()) dropQueues();
}

void VELKStorageTaskManager::resetForTesting() {
  dropQueues();
  // Without a stored scope the next needReloadTransfer() answers true whatever the account is.
  currentQidAndBssid_.reset();
  uploadFinishBlock = nullptr;
  downFinishBlock = nullptr;
  needLoginBlock = nullptr;
}

void VELKStorageTaskManager::loadQueue(std::optional<std::vector<VELKTransferTaskRef>>& queue, std::int64_t type) {
  // Done before reading, so the queue counts as loaded even when the database gives no rows, and
  // is not read again on each call.
  queue.emplace();
  if (auto rows = VELKUSBDiskManager::sharedUSBDiskManager().getUnFinishedTasksForUploadOrDownload(type)) {
    for (auto& task : *rows) {
      task->setIsWaitingTransfer(true);
      queue->push_back(task);
    }
  }
}

// Loads on first use and also starts the first waiting upload, so asking for the list has a side
// effect. The returned reference points into the queue itself: it ends with dropQueues() and its
// elements shift as tasks are added or removed.
const std::vector<VELKTransferTaskRef>& VELKStorageTaskManager::requestUnFinishBackupList() {
  if (!uploadTaskArr_) {
    // The queue must exist before addUploadTasks runs; otherwise that method would take its
    // not-loaded branch and read the same rows a second time.
    uploadTaskArr_.emplace();
    if (auto rows = VELKUSBDiskManager::sharedUSBDiskManager().getUnFinishedTasksForUploadOrDownload(0)) addUploadTasks(*rows);
  }
  return *uploadTaskArr_;
}

std::optional<std::vector<VELKTransferTaskRef>> VELKStorageTaskManager::requestFinishBackupList() {
  return VELKUSBDiskManager::sharedUSBDiskManager().getFinishedTasksForUploadOrDownload(0);
}

const std::vector<VELKTransferTaskRef>& VELKStorageTaskManager::requestUnFinishDownloadList() {
  if (!downloadTaskArr_) {
    downloadTaskArr_.emplace();
    if (auto rows = VELKUSBDiskManager::sharedUSBDiskManager().getUnFinishedTasksForUploadOrDownload(1))
      addDownLoadTasks(*rows);
  }
  return *downloadTaskArr_;
}

std::optional<std::vector<VELKTransferTaskRef>> VELKStorageTaskManager::requestFinishDownloadList() {
  return VELKUSBDiskManager::sharedUSBDiskManager().getFinishedTasksForUploadOrDownload(1);
}

// Also the way to retry: a failed task still in the queue goes from state 2 back to 0 and keeps
// its place, because the search by pointer finds it and does not append it twice.
void VELKStorageTaskManager::addUploadTasks(const std::vector<VELKTransferTaskRef>& tasks) {
  if (uploadTaskArr_) {
    for (const auto& task : tasks) {
      task->setIsWaitingTransfer(true);
      task->setTransfer_state(0);
      if (std::find(uploadTaskArr_->begin(), uploadTaskArr_->end(), task) == uploadTaskArr_->end())
        uploadTaskArr_->push_back(task);
    }
  } else {
    // Not loaded: the given tasks' rows are among those read.
    loadQueue(uploadTaskArr_, 0);
  }
  // A running upload needs no push: its success or failure method calls startUploadTask() itself
  // and will reach the new tasks.
  if (!isStartUploadTask_) startUploadTask();
}

void VELKStorageTaskManager::addDownLoadTasks(const std::vector<VELKTransferTaskRef>& tasks) {
  if (downloadTaskArr_) {
    for (const auto& task : tasks) {
      task->setIsWaitingTransfer(true);
      task->setTransfer_state(0);
      if (std::find(downloadTaskArr_->begin(), downloadTaskArr_->end(), task) == downloadTaskArr_->end())
        downloadTaskArr_->push_back(task);
    }
  } else {
    // Here the queue is filled from the database alone; the tasks passed in are not appended, so
    // their rows must be stored before this call.
    loadQueue(downloadTaskArr_, 1);
  }
  if (!isStartDownloadTask_) startDownloadTask();
}

// Looks at the waiting flag, not at transfer_state. The flag is set when a task is queued and
// cleared when it fails, so a queue holding only failed tasks does not count as transferring.
bool VELKStorageTaskManager::isTrasnfering() const {
  auto waiting = [](const std::optional<std::vector<VELKTransferTaskRef>>& queue) {
    return queue && std::any_of(queue->begin(), queue->end(), [](const auto& t) { return t->isWaitingTransfer(); });
  };
  return waiting(uploadTaskArr_) || waiting(downloadTaskArr_);
}

std::optional<std::string> VELKStorageTaskManager::getTransferErrMsgWithCode(std::int64_t code) {
  return velk::storage::transferErrMsg(code);
}

// Keeps the screen awake while either direction runs. It reads the two start flags, so it has to
// be called after they change; the setter is skipped when the value is already right.
void VELKStorageTaskManager::changeAutoLockScreenEnable() {
  auto& app = velk::ui::Application::shared();
  const bool busy = isStartUploadTask_ || isStartDownloadTask_;
  if (app.isIdleTimerDisabled() != busy) app.setIdleTimerDisabled(busy);
}

// ---- uploads -----------------------------------------------------------------------

bool VELKStorageTaskManager::uploadAlive(const VELKTransferTaskRef& task, std::uint64_t token) const {
  // Both checks are needed by callbacks: the same task can be started again after a failure, and
  // then only the token tells the old run from the new one.
  return token == uploadToken_ && currentUploadInfo_ == task;
}

void VELKStorageTaskManager::startUploadTask() {
  // One upload at a time, whoever asks.
  if (isStartUploadTask_ && currentUploadInfo_) return;
  VELKTransferTaskRef next;
  if (uploadTaskArr_) {
    // The first task in state 0 wins, so order of adding is order of sending. Failed tasks (2) are
    // stepped over, as are finished ones (1) that wait for their delayed removal.
    for (const auto& task : *uploadTaskArr_) {
      if (task->transfer_state() == 0) {
        next = task;
        break;
      }
    }
  }
  // Flag and current task are set before uploadWithTaskInfo, since loadAsset may call back at once
  // when the asset is held. Set later, uploadAlive would reject that callback and the upload would
  // hang.
  isStartUploadTask_ = next != nullptr;
  currentUploadInfo_ = next;
  if (next) uploadWithTaskInfo(next);
  changeAutoLockScreenEnable();
}

// First stage of an upload: find the asset, then let the preflight decide. Send goes on to the
// transfer, Present counts as success without sending a byte, Failed ends the task with the
// preflight's error.
void VELKStorageTaskManager::uploadWithTaskInfo(const VELKTransferTaskRef& task) {
  // A new number for this run; every later stage carries it and compares it before touching shared
  // state.
  const std::uint64_t token = ++uploadToken_;
  task->loadAsset([this, task, token](velk::photos::AssetRef asset) {
    if (!uploadAlive(task, token)) return;
    if (!asset) {
      // No longer in the library: nothing is sent.
      uploadTaskFailed(task, {}, VELKError::errWithType(VELKError::kTypeSystem, 0, velk::storage::kUploadFailedText, nullptr));
      return;
    }
    velk::storage::runPreflight(
        targetOf(*task), [this, task, token] { return uploadAlive(task, token); },
        [this, task, token](velk::storage::PreflightOutcome outcome, VELKErrorRef error) {
          switch (outcome) {
            case velk::storage::PreflightOutcome::Send: startUploadTaskInfo(task, token); break;
            case velk::storage::PreflightOutcome::Present: uploadTaskSucess(task, {}); break;
            case velk::storage::PreflightOutcome::Failed: uploadTaskFailed(task, {}, error); break;
          }
        });
  });
}

// Chooses how the bytes reach the request by size; a file of exactly kLargeFileBytes already goes
// through the cache file. This keeps large videos out of memory.
void VELKStorageTaskManager::startUploadTaskInfo(const VELKTransferTaskRef& task, std::uint64_t token) {
  auto asset = task->asset;
  if (task->size >= velk::storage::kLargeFileBytes) {
    // Exported into the cache file in pieces, which the POST streams as they come.
    auto cache = createStorageUploadCacheWithFileName(task->filename);
    // Remembered in the member so that dropQueues() and deleteTasks() can delete the file while
    // the upload is still running.
    uploadCacheFile_ = cache.value_or("");
    sendUpload(task, token, std::nullopt, cache, cache ? velk::storage::startExport(*cache, asset) : nullptr);
    return;
  }
  // Below 50 MiB the whole file is read (off the main thread) and sent from memory.
  velk::DispatchQueue::global().asyncThenMain<std::optional<std::string>>(
      [asset]() -> std::optional<std::string> {
        velk::photos::LibraryError error;
        // The lower bound matters: a size of -1 cast to size_t would ask for an enormous buffer.
        std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(0, asset->size)), '\0');
        const std::int64_t n = asset->getBytes(bytes.data(), 0, static_cast<std::int64_t>(bytes.size()), &error);
        // Zero bytes read counts as a failure just like an error. A shorter read is accepted, and
        // the resize below cuts off the unused zero bytes so they are not sent.
        if (n <= 0) return std::nullopt;
        bytes.resize(static_cast<std::size_t>(n));
        return bytes;
      },
      [this, task, token](std::optional<std::string> data) {
        // The read may outlast the task: if it was deleted or the queues dropped meanwhile, the
        // bytes are simply discarded.
        if (!uploadAlive(task, token)) return;
        if (!data) {
          // Nothing could be read: no empty file is sent.
          uploadTaskFailed(task, {}, VELKError::errWithType(VELKError::kTypeSystem, 0, velk::storage::kUploadFailedText, nullptr));
          return;
        }
        sendUpload(task, token, std::move(data), std::nullopt, nullptr);
      });
}

// Common last stage of both paths: the bytes come either in `data` or through `cacheFile` with
// `growing`, and the other arguments stay empty.
void VELKStorageTaskManager::sendUpload(const VELKTransferTaskRef& task, std::uint64_t token,
                                        std::optional<std::string> data, const std::optional<std::string>& cacheFile,
                                        std::shared_ptr<velk::net::GrowingFile> growing) {
  auto request = velk::storage::uploadRequest(targetOf(*task), VELKUSBDiskManager::currentAccountId(), std::move(data),
                                              cacheFile, std::move(growing));
  if (!request) {
    uploadTaskFailed(task, uploadCacheFile_,
                     VELKError::errWithType(VELKError::kTypeSystem, 0, velk::storage::kUploadFailedText, nullptr));
    return;
  }
  // Weak, so that the progress callback does not keep the task alive on its own account.
  std::weak_ptr<VELKTransferTaskInfo> weak = task;
  request->uploadProgress = [this, weak, token](std::int64_t done, std::int64_t total) {
    auto self = weak.lock();
    // An unknown total would divide by zero or give a negative fraction. With 25 of 100 bytes done
    // the progress becomes 0.25.
    if (!self || !uploadAlive(self, token) || total <= 0) return;
    self->setProgress(static_cast<double>(done) / static_cast<double>(total));
    self->setTotalWrittenSize(done);
  };
  uploadOperation_ = velk::net::HttpClient().send(
      std::move(*request),
      [this, task, token](velk::net::HttpResponse& response, const std::optional<velk::net::HttpError>& error) {
        if (!uploadAlive(task, token)) return;
        uploadOperation_.reset();
        // Copied and cleared first, because the success or failure method may lead to the next
        // upload, which stores its own path in the member.
        const std::string cacheFile = uploadCacheFile_;
        uploadCacheFile_.clear();
        if (auto failure = velk::storage::uploadReplyError(response, error)) {
          uploadTaskFailed(task, cacheFile, failure);
        } else {
          uploadTaskSucess(task, cacheFile);
        }
      });
}

// Ends an upload as finished. The database is updated at once, but the task stays in the queue
// until the delayed block runs, so screens can still show it complete for that moment.
void VELKStorageTaskManager::uploadTaskSucess(const VELKTransferTaskRef& task, const std::string& cacheFilePath) {
  velk::storage::deleteCacheFile(cacheFilePath);
  isStartUploadTask_ = false;
  currentUploadInfo_.reset();
  ++uploadToken_;
  task->setProgress(1.0);
  task->setTotalWrittenSize(task->size);
  task->setTransfer_state(1);
  task->finish_time = velk::storage::nowText();
  task->setFileData(std::nullopt);
  VELKUSBDiskManager::sharedUSBDiskManager().updateTask(*task);
  changeAutoLockScreenEnable();
  // Taken after the token was raised. Say the upload ran as 5 and this is 6: if addUploadTasks
  // starts another during the delay, the token becomes 7 and the delayed block does not start one
  // more. Removing the task and telling uploadFinishBlock happen in either case.
  const std::uint64_t generation = uploadToken_;
  velk::RunLoop::main().postAfter(kNextUploadDelaySeconds, [this, task, generation] {
    removeTask(uploadTaskArr_, task);
    if (uploadFinishBlock) uploadFinishBlock(task);
    // A reload meanwhile started afresh: nothing more to start from here.
    if (generation == uploadToken_) startUploadTask();
  });
}

// Ends an upload as failed and goes on with the next one, except on a login error with
// needLoginBlock set, which halts the queue.
void VELKStorageTaskManager::uploadTaskFailed(const VELKTransferTaskRef& task, const std::string& cacheFilePath,
                                              const VELKErrorRef& error) {
  velk::storage::deleteCacheFile(cacheFilePath);
  // A finished task is never turned back into a failed one; only the cache file has been deleted
  // by then.
  if (task->transfer_state() == 1) return;
  isStartUploadTask_ = false;
  currentUploadInfo_.reset();
  uploadOperation_.reset();
  ++uploadToken_;
  if (velk::storage::isLoginError(error)) {
    error->errorMsg.clear();
    if (needLoginBlock) {
      // Forgetting the scope makes the next updateTransferList() drop and reload everything. The
      // task keeps state 0 and no further upload is started, since the others would need the login
      // too.
      currentQidAndBssid_.reset();
      changeAutoLockScreenEnable();
      needLoginBlock(error);
      return;
    }
  }
  task->setProgress(0);
  // Must come before startUploadTask() below: a task left in state 0 would be picked again
  // immediately and fail in a loop.
  task->setTransfer_state(2);
  task->setIsWaitingTransfer(false);
  // A login error without a needLoginBlock arrives here with its message cleared, so it shows the
  // general failure text.
  task->transferErrMsg = error && !error->errorMsg.empty() ? error->errorMsg : velk::storage::kUploadFailedText;
  task->setFileData(std::nullopt);
  if (uploadFinishBlock) uploadFinishBlock(task);
  startUploadTask();
}

// ---- downloads ---------------------------------------------------------------------

bool VELKStorageTaskManager::downloadAlive(const VELKTransferTaskRef& task, std::uint64_t token) const {
  return token == downloadToken_ && currentDownloadInfo_ == task;
}

// Same selection as for uploads, with its own flag and token, so one upload and one download can
// run side by side.
void VELKStorageTaskManager::startDownloadTask() {
  if (isStartDownloadTask_ && currentDownloadInfo_) return;
  VELKTransferTaskRef next;
  if (downloadTaskArr_) {
    for (const auto& task : *downloadTaskArr_) {
      if (task->transfer_state() == 0) {
        next = task;
        break;
      }
    }
  }
  isStartDownloadTask_ = next != nullptr;
  currentDownloadInfo_ = next;
  if (next) downLoadWithTaskInfo(next);
  changeAutoLockScreenEnable();
}

void VELKStorageTaskManager::downLoadWithTaskInfo(const VELKTransferTaskRef& task) {
  const std::uint64_t token = ++downloadToken_;
  auto cache = createStorageDownloadCacheWithFileName(task->filename);
  // This failure happens while startDownloadTask() is still on the stack and starts the next
  // download from within; it works because the flag and current task were set before the call.
  if (!cache) {
    downTaskFailed(task, {}, velk::storage::routerError(velk::photos::kWriteError));
    return;
  }
  downloadCacheFile_ = *cache;
  // The size the router listed: the reply's own length figure may not say it.
  const std::int64_t listed = task->size;
  velk::net::HttpRequest request;
  request.url = task->url();
  request.method = velk::net::HttpMethod::Get;
  // The router's token and ticket go to the router only.
  if (velk::storage::isManagementAddress(request.url)) {
    request.headers = velk::storage::routerTransferHeaders();
    request.direct = true;
  }
  // The reply is written straight to disk, so a long video does not have to fit in memory.
  request.responseFile = *cache;
  // 2 to the 48th bytes, 256 TiB, is in effect no limit. The cast comes before the shift because a
  // 32-bit int cannot hold the result.
  request.maxResponseBytes = static_cast<std::size_t>(1) << 48;
  velk::storage::boundTransfer(request);
  std::weak_ptr<VELKTransferTaskInfo> weak = task;
  request.downloadProgress = [this, weak, token](std::int64_t done, std::int64_t total) {
    auto self = weak.lock();
    if (!self || !downloadAlive(self, token)) return;
    // The fraction needs a known total, but the byte count is passed on without one, so the speed
    // can still be shown.
    if (total > 0) self->setProgress(static_cast<double>(done) / static_cast<double>(total));
    self->setTotalWrittenSize(done);
    if (total > 0) self->size = total;
  };
  downloadOperation_ = velk::net::HttpClient().send(
      std::move(request),
      [this, task, token, listed](velk::net::HttpResponse& response, const std::optional<velk::net::HttpError>& error) {
        if (!downloadAlive(task, token)) return;
        downloadOperation_.reset();
        const std::string cacheFile = downloadCacheFile_;
        if (error) {
          // The progress callback may have replaced the size with the reply's total; the listed
          // figure is put back so that a retry checks against it again.
          task->size = listed;
          downTaskFailed(task, cacheFile, velk::storage::transportFailure(*error));
          return;
        }
        // A redirect to the login page ends without a transport error, so it is caught here before
        // the page could be saved as a photo or video.
        if (velk::storage::isLoginPage(response.url)) {
          downTaskFailed(task, cacheFile, VELKError::errWithType(VELKError::kTypeRouter, 110002, "", nullptr));
          return;
        }
        // A router that drops the connection of a reply without a length ends
        // it early without an error: a file shorter than listed is a lost one.
        std::error_code ec;
        const auto received = static_cast<std::int64_t>(fs::file_size(cacheFile, ec));
        // With 1000 bytes listed and 600 received the task fails; with a listed size of 0 there is
        // nothing to compare and the check is skipped. `ec` is tested first because file_size
        // returns no usable number on error.
        if (listed > 0 && (ec || received < listed)) {
          task->size = listed;
          downTaskFailed(task, cacheFile,
                         velk::storage::transportFailure({velk::net::HttpErrorCode::ConnectionLost, velk::net::kUrlDomain,
                                                          "the file ended after " + std::to_string(ec ? 0 : received) +
                                                              " of " + std::to_string(listed) + " bytes"}));
          return;
        }
        savePhotoAndVideoToAblum(cacheFile, [this, task, token, cacheFile](std::optional<velk::photos::LibraryError> failed) {
          // Checked again, as the save runs on another queue and the task may have been deleted or
          // dropped meanwhile.
          if (!downloadAlive(task, token)) return;
          if (failed) {
            downTaskFailed(task, cacheFile,
                           VELKError::errWithType(VELKError::kTypeRouter, failed->code, failed->message, nullptr));
          } else {
            downdTaskSucess(task, cacheFile);
          }
        });
      });
}

// The path is unused because savePhotoAndVideoToAblum has already removed the cache file. Unlike
// an upload, the task leaves the queue at once and the next download starts without a delay.
void VELKStorageTaskManager::downdTaskSucess(const VELKTransferTaskRef& task, const std::string&) {
  downloadCacheFile_.clear();
  isStartDownloadTask_ = false;
  currentDownloadInfo_.reset();
  ++downloadToken_;
  task->setProgress(1.0);
  task->setTransfer_state(1);
  task->finish_time = velk::storage::nowText();
  VELKUSBDiskManager::sharedUSBDiskManager().updateTask(*task);
  removeTask(downloadTaskArr_, task);
  if (downFinishBlock) downFinishBlock(task);
  startDownloadTask();
}

// The download counterpart of uploadTaskFailed, with the same halt on a login error. It also
// deletes the cache file, which a failed save leaves behind.
void VELKStorageTaskManager::downTaskFailed(const VELKTransferTaskRef& task, const std::string& cacheFilePath,
                                            const VELKErrorRef& error) {
  velk::storage::deleteCacheFile(cacheFilePath);
  downloadCacheFile_.clear();
  isStartDownloadTask_ = false;
  currentDownloadInfo_.reset();
  downloadOperation_.reset();
  ++downloadToken_;
  if (velk::storage::isLoginError(error)) {
    error->errorMsg.clear();
    if (needLoginBlock) {
      currentQidAndBssid_.reset();
      changeAutoLockScreenEnable();
      needLoginBlock(error);
      return;
    }
  }
  task->setProgress(0);
  task->setTransfer_state(2);
  task->setIsWaitingTransfer(false);
  task->transferErrMsg = error && !error->errorMsg.empty() ? error->errorMsg : velk::storage::kDownloadFailedText;
  if (downFinishBlock) downFinishBlock(task);
  startDownloadTask();
}

// Saves on a background queue and reports on the main one. The result is the error: an empty
// optional means the file was saved.
void VELKStorageTaskManager::savePhotoAndVideoToAblum(
    const std::string& filePath, std::function<void(std::optional<velk::photos::LibraryError>)> completionBlock) {
  using Outcome = std::optional<velk::photos::LibraryError>;
  velk::DispatchQueue::global().asyncThenMain<Outcome>(
      [filePath]() -> Outcome {
        auto& library = velk::photos::Library::shared();
        velk::photos::LibraryError error;
        const std::string name = fs::path(filePath).filename().string();
        bool saved = false;
        // The kind is judged by the file name alone; whatever is not a photo type is handed to the
        // library as a video.
        if (VELKFileTypeCheck::isPhotoType(name)) {
          // By its path: moved into the album, or copied in pieces, never read whole.
          saved = library.writeImageAtPath(filePath, name, &error).has_value();
        } else {
          saved = library.writeVideoAtPath(filePath, &error).has_value();
        }
        if (!saved) return error;
        std::error_code ec;
        // The library may have moved the file away already, so a failed removal is ignored.
        fs::remove(filePath, ec);
        return std::nullopt;
      },
      std::move(completionBlock));
}

bool VELKStorageTaskManager::exportAssetDataToURL(const std::string& filePath, const velk::photos::Asset& asset,
                                                  std::string* error) {
  return velk::storage::exportAssetToFile(filePath, asset, error);
}

std::optional<std::string> VELKStorageTaskManager::createStorageUploadCacheWithFileName(const std::string& name) {
  return velk::storage::createCacheFile(velk::storage::kTransferCacheFolder, name);
}

std::optional<std::string> VELKStorageTaskManager::createStorageDownloadCacheWithFileName(const std::string& name) {
  return velk::storage::createCacheFile(velk::storage::kTransferCacheFolder, name);
}

void VELKStorageTaskManager::deleteDownCacheWithFilePath(const std::string& path) { velk::storage::deleteCacheFile(path); }

// Deletes the rows first, then cleans up the queue whatever the database answered; the return
// value speaks for the database only. The first task's type picks the queue for the whole list, so
// a call must not mix uploads and downloads.
bool VELKStorageTaskManager::deleteTasks(const std::vector<VELKTransferTaskRef>& tasks) {
  const bool deleted = VELKUSBDiskManager::sharedUSBDiskManager().delTasks(tasks);
  // Needed before front(), which is undefined on an empty vector.
  if (tasks.empty()) return deleted;
  auto contains = [&](const VELKTransferTaskRef& t) { return std::find(tasks.begin(), tasks.end(), t) != tasks.end(); };
  if (tasks.front()->transfer_type == 0) {
    // The tasks leave the queue before startUploadTask() below; a deleted one still in state 0
    // would otherwise be started again.
    if (uploadTaskArr_) uploadTaskArr_->erase(std::remove_if(uploadTaskArr_->begin(), uploadTaskArr_->end(), contains),
                                              uploadTaskArr_->end());
    if (currentUploadInfo_ && contains(currentUploadInfo_)) {
      // Holds the task past the reset of the member, as the request to clear the partial file
      // still needs its folder and name.
      auto current = currentUploadInfo_;
      if (uploadOperation_) uploadOperation_->cancel();
      uploadOperation_.reset();
      ++uploadToken_;
      isStartUploadTask_ = false;
      currentUploadInfo_.reset();
      velk::storage::deleteCacheFile(uploadCacheFile_);
      uploadCacheFile_.clear();
      // The router drops its partial file; nothing waits for the answer.
      velk::storage::clearPartialUpload(targetOf(*current), nullptr, [](VELKErrorRef) {});
      startUploadTask();
    }
  } else {
    if (downloadTaskArr_)
      downloadTaskArr_->erase(std::remove_if(downloadTaskArr_->begin(), downloadTaskArr_->end(), contains),
                              downloadTaskArr_->end());
    // Only the local cache file has to go here; a download leaves nothing on the router to clear.
    if (currentDownloadInfo_ && contains(currentDownloadInfo_)) {
      if (downloadOperation_) downloadOperation_->cancel();
      downloadOperation_.reset();
      ++downloadToken_;
      velk::storage::deleteCacheFile(downloadCacheFile_);
      downloadCacheFile_.clear();
      isStartDownloadTask_ = false;
      currentDownloadInfo_.reset();
      startDownloadTask();
    }
  }
  changeAutoLockScreenEnable();
  return deleted;
}
