/*
 * Drives automatic backup as a chain of one-at-a-time uploads on the main thread. A timer tick
 * first has the list of pending tasks built in the background, and a later tick starts the first
 * task. Each task then passes through asset loading, a preflight check, reading or exporting, and
 * sending. Success and failure both take the task off the list and start the next one, so the
 * timer only matters when the chain has stopped. Asynchronous steps carry the value of token_ they
 * began with and do nothing once it has moved on.
 */
#include "storage/auto_upload_manager.h"

#include <cstdio>
#include <map>
#include <set>

#include "core/data_persister.h"
#include "session/account.h"
#include "session/current_router.h"
#include "storage/photo_manager.h"
#include "storage/task_manager.h"
#include "storage/transfer_protocol.h"
#include "storage/usb_disk_manager.h"

// Created on first use and kept until the program exits, which is why the callbacks below can
// capture a bare `this`.
VELKStorageAutoUploadManager& VELKStorageAutoUploadManager::shareManager() {
  static VELKStorageAutoUploadManager manager;
  return manager;
}

void VELKStorageAutoUploadManager::startTimerToAutoUpload() {
  // Without this, a second call would leave two repeating timers running.
  if (timer_) timer_->invalidate();
  timer_ = velk::RunLoop::main().scheduleTimer(kCheckIntervalSeconds, true,
                                               [](velk::Timer&) { shareManager().autoUploadTimerHandler(); });
  timer_->fire();
}

void VELKStorageAutoUploadManager::resetForTesting() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (currentOperation_) currentOperation_->cancel();
  currentOperation_.reset();
  // Makes callbacks still under way, from a listing or an upload, stale, so they cannot write into
  // the state cleared here.
  ++token_;
  velk::storage::deleteCacheFile(cacheFile_);
  cacheFile_.clear();
  currentTask_.reset();
  totalNobackupTaskArray_.reset();
  isStartUploadTask_ = false;
  isloadAsset_ = false;
  httpManager_ = false;
  checks_ = 0;
}

bool VELKStorageAutoUploadManager::autoUploadAvailable() const {
  if (!VELKAccountManager::shareInstance().hasLogin()) return false;
  auto router = VELKRouterManager::manager().currentRouter();
  // Available (not offline, the phone on its Wi-Fi) and managed on the home network.
  return router && router->onlineState != 2 && router->onlineState != 3 && router->isLocalMode;
}

// Once true, the result stays true until resetForTesting; while it is false, each call looks at
// the token and ticket again.
bool VELKStorageAutoUploadManager::configHttpManager() {
  if (httpManager_) return true;
  std::string ticket;
  if (auto router = VELKCurrentRouterInfoProvider::shareInstance().currentRouter; router && router->routerBindInfo)
    ticket = router->routerBindInfo->ticket;
  httpManager_ = !VELKDataPersister::sharedInstance().getTokenId().empty() && !ticket.empty();
  return httpManager_;
}

void VELKStorageAutoUploadManager::checkNeedAutoUpload() {
  ++checks_;
  if (!autoUploadAvailable()) return;
  configHttpManager();
  const auto config = VELKUSBDiskManager::sharedUSBDiskManager().getUserConfigInfoForCurrentUserAndRouter();
  if (!config.autoBackupPhoneImage && !config.autoBackupPhoneVideo) return;
  if (!totalNobackupTaskArray_) {
    // A listing may outlast the check interval; the flag keeps later ticks from starting a second
    // one.
    if (!isloadAsset_) {
      isloadAsset_ = true;
      requestAutoUploadTaskWithAutoImage(config.autoBackupPhoneImage, config.autoBackupPhoneVideo);
    }
    return;
  }
  // An upload under way starts its own successor when it ends, so ticks leave it alone.
  if (!isStartUploadTask_) startAutoUploadTask();
}

// The switches are read when the listing starts and fix which kinds of asset the list holds.
void VELKStorageAutoUploadManager::requestAutoUploadTaskWithAutoImage(bool autoImage, bool autoVideo) {
  const std::uint64_t token = token_;
  VELKStoragePhotoManager::sharedManager().loadAllPhotosSuccess(
      [this, autoImage, autoVideo, token](const std::vector<VELKStorageAssetModelRef>& models) {
        if (token != token_) return;
        // The background part captures copies and not `this`; the members are written only in the
        // second callback, back on the main thread.
        velk::DispatchQueue::global().asyncThenMain<std::vector<VELKTransferTaskRef>>(
            [models, autoImage, autoVideo] {
              std::set<std::string> backedUp;
              // With no rows to read the set stays empty and nothing is filtered out here; a file
              // already at its target is then caught by the preflight.
              if (auto rows = VELKUSBDiskManager::sharedUSBDiskManager().getFinishedManualUploadedFiles()) {
                for (const auto& row : *rows) backedUp.insert(row.asset_url);
              }
              // Keyed by URL, so of two models with the same URL the later one wins, and the tasks
              // come out in URL order, not library order.
              std::map<std::string, VELKStorageAssetModelRef> byUrl;
              for (const auto& model : models) {
                if ((model->assetType == 1 && autoImage) || (model->assetType == 2 && autoVideo))
                  byUrl[model->mediaUrl()] = model;
              }
              std::vector<VELKTransferTaskRef> tasks;
              for (const auto& [url, model] : byUrl) {
                if (backedUp.count(url)) continue;
                auto task = std::make_shared<VELKTransferTaskInfo>();
                task->asset = model->asset;
                task->setUrl(url);
                task->filename = model->fileName();
                task->upload_path = kBackupFolder;
                task->transfer_type = 0;
                task->size = model->size();
                task->create_time();
                tasks.push_back(std::move(task));
              }
              return tasks;
            },
            [this, token](std::vector<VELKTransferTaskRef> tasks) {
              if (token != token_) return;
              // Even an empty list counts as built, so no later check lists again. The first
              // upload waits for the next tick.
              totalNobackupTaskArray_ = std::move(tasks);
              isloadAsset_ = false;
            });
      },
      [this, token](const std::string& why) {
        if (token != token_) return;
        std::fprintf(stderr, "error:%s\n", why.c_str());
        // The list is still unset, so the next check tries the listing again.
        isloadAsset_ = false;
      });
}

// Runs before every upload, not just the first, so a switch turned off or a lost router stops the
// chain between two files. An early return leaves isStartUploadTask_ false, and a later tick
// resumes with the same list.
void VELKStorageAutoUploadManager::startAutoUploadTask() {
  const auto config = VELKUSBDiskManager::sharedUSBDiskManager().getUserConfigInfoForCurrentUserAndRouter();
  if (!config.autoBackupPhoneImage && !config.autoBackupPhoneVideo) return;
  if (VELKStorageTaskManager::shareManager().isTrasnfering() || !autoUploadAvailable()) return;
  // Without the router's token and ticket no upload is started: a later check tries again.
  if (!configHttpManager()) return;
  if (totalNobackupTaskArray_ && !totalNobackupTaskArray_->empty()) {
    // Set before the call: if the task ended before the call returned, setting it afterwards would
    // undo the cleared flag and block later ticks.
    isStartUploadTask_ = true;
    autoUploadWithTaskInfo(totalNobackupTaskArray_->front());
  } else {
    isStartUploadTask_ = false;
  }
}

bool VELKStorageAutoUploadManager::alive(const VELKTransferTaskRef& task, std::uint64_t token) const {
  return token == token_ && currentTask_ == task;
}

void VELKStorageAutoUploadManager::autoUploadWithTaskInfo(const VELKTransferTaskRef& task) {
  // Each upload gets a token of its own. From 0, the first upload holds 1, its end moves token_ to
  // 2 and the second holds 3, so a late callback holding 1 fails alive().
  const std::uint64_t token = ++token_;
  currentTask_ = task;
  task->loadAsset([this, task, token](velk::photos::AssetRef asset) {
    if (!alive(task, token)) return;
    if (!asset) {
      autoUploadTaskFailed(task, {});
      return;
    }
    velk::storage::runPreflight(
        velk::storage::UploadTarget{task->upload_path, task->filename, task->size, task->create_time()},
        [this, task, token] { return alive(task, token); },
        [this, task, token](velk::storage::PreflightOutcome outcome, VELKErrorRef) {
          switch (outcome) {
            case velk::storage::PreflightOutcome::Send: startAutoUploadTaskWithTaskInfo(task, token); break;
            // Already on the router: recorded and dropped from the list like a sent file. No cache
            // file exists yet, hence the empty path.
            case velk::storage::PreflightOutcome::Present: autoUploadTaskSucess(task, {}); break;
            case velk::storage::PreflightOutcome::Failed: autoUploadTaskFailed(task, {}); break;
          }
        });
  });
}

void VELKStorageAutoUploadManager::startAutoUploadTaskWithTaskInfo(const VELKTransferTaskRef& task, std::uint64_t token) {
  auto asset = task->asset;
  // From this size on, the asset is exported to a cache file that is sent while it grows, instead
  // of being held in memory whole.
  if (task->size >= velk::storage::kLargeFileBytes) {
    auto cache = velk::storage::createCacheFile(velk::storage::kAutoUploadCacheFolder, task->filename);
    cacheFile_ = cache.value_or("");
    sendUpload(task, token, std::nullopt, cache, cache ? velk::storage::startExport(*cache, asset) : nullptr);
    return;
  }
  velk::DispatchQueue::global().asyncThenMain<std::optional<std::string>>(
      [asset]() -> std::optional<std::string> {
        velk::photos::LibraryError error;
        // A negative size is taken as 0, since converting it to size_t directly would ask for a
        // huge buffer.
        std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(0, asset->size)), '\0');
        const std::int64_t n = asset->getBytes(bytes.data(), 0, static_cast<std::int64_t>(bytes.size()), &error);
        if (n <= 0) return std::nullopt;
        // Cuts the unused zero bytes after a short read: 800 bytes read into a buffer of 1000
        // leave 800.
        bytes.resize(static_cast<std::size_t>(n));
        return bytes;
      },
      [this, task, token](std::optional<std::string> data) {
        if (!alive(task, token)) return;
        if (!data) {
          autoUploadTaskFailed(task, {});
          return;
        }
        sendUpload(task, token, std::move(data), std::nullopt, nullptr);
      });
}

void VELKStorageAutoUploadManager::sendUpload(const VELKTransferTaskRef& task, std::uint64_t token,
                                              std::optional<std::string> data,
                                              const std::optional<std::string>& cacheFile,
                                              std::shared_ptr<velk::net::GrowingFile> growing) {
  // The header fields are taken afresh for every upload: a new router login
  // between two uploads is then used by the next one.
  auto request = velk::storage::uploadRequest(
      velk::storage::UploadTarget{task->upload_path, task->filename, task->size, task->create_time()},
      VELKUSBDiskManager::currentAccountId(), std::move(data), cacheFile, std::move(growing));
  if (!request) {
    autoUploadTaskFailed(task, cacheFile_);
    return;
  }
  currentOperation_ = velk::net::HttpClient().send(
      std::move(*request),
      [this, task, token](velk::net::HttpResponse& response, const std::optional<velk::net::HttpError>& error) {
        if (!alive(task, token)) return;
        currentOperation_.reset();
        // Copied before the member is cleared, as the handlers below still need the path to delete
        // the file.
        const std::string cacheFile = cacheFile_;
        cacheFile_.clear();
        if (velk::storage::uploadReplyError(response, error)) {
          autoUploadTaskFailed(task, cacheFile);
        } else {
          autoUploadTaskSucess(task, cacheFile);
        }
      });
}

void VELKStorageAutoUploadManager::autoUploadTaskSucess(const VELKTransferTaskRef& task, const std::string& cacheFilePath) {
  velk::storage::deleteCacheFile(cacheFilePath);
  isStartUploadTask_ = false;
  currentTask_.reset();
  ++token_;
  VELKLocalMediaInfo record;
  record.asset_url = task->url();
  record.filename = task->filename;
  record.transfer_state = 1;
  VELKUSBDiskManager::sharedUSBDiskManager().addAllMediaMedias({record}, 1);
  task->setFileData(std::nullopt);
  if (totalNobackupTaskArray_) {
    auto& list = *totalNobackupTaskArray_;
    // `task` must not refer to an element of this list, because remove shifts elements while
    // comparing against it. The callers pass a callback's own copy.
    list.erase(std::remove(list.begin(), list.end(), task), list.end());
  }
  startAutoUploadTask();
}

// The failed task leaves the list without a record, so one bad file cannot hold up the rest: with
// A, B, C listed, A failing leaves B, C and B is next.
void VELKStorageAutoUploadManager::autoUploadTaskFailed(const VELKTransferTaskRef& task, const std::string& cacheFilePath) {
  // Must come before the clear, since sendUpload passes cacheFile_ itself by reference.
  velk::storage::deleteCacheFile(cacheFilePath);
  cacheFile_.clear();
  isStartUploadTask_ = false;
  currentTask_.reset();
  ++token_;
  if (totalNobackupTaskArray_) {
    auto& list = *totalNobackupTaskArray_;
    list.erase(std::remove(list.begin(), list.end(), task), list.end());
  }
  startAutoUploadTask();
}
