// The records the storage engine passes between its queues, its database and
// (later) its screens: one transfer with its live progress, one row of the
// backup tables, the two automatic-backup switches, and one photo or video of
// the phone's library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/storage_commands.h"
#include "platform/photo_library.h"
#include "platform/runloop.h"

// One upload (phone to router, transfer_type 0) or download (1). A queue
// tells tasks apart by identity, the database by file name.
class VELKTransferTaskInfo : public std::enable_shared_from_this<VELKTransferTaskInfo> {
 public:
  using AssetBlock = std::function<void(velk::photos::AssetRef)>;
  using ImageBlock = std::function<void(velk::api::StorageImageRef)>;

  ~VELKTransferTaskInfo();

  std::string filename;
  std::string upload_path;  // the folder on the router's disk; "" for a download
  std::int64_t transfer_type = 0;
  std::int64_t size = 0;
  std::string finish_time;
  velk::photos::AssetRef asset;
  std::uint64_t speed = 0;  // never set: shown until the first speed report
  bool isSelected = false;
  std::function<void(double)> progressChangeBlock;
  std::function<void(double)> speedChangeBlock;
  std::function<void(std::int64_t)> totalWrittenSizeChangeBlock;
  std::string transferErrMsg;

  // Upload: the library address of the asset; download: the file's address on the router.
  const std::string& url() const { return url_; }
  // Stores the address; an upload then looks its asset up at once.
  void setUrl(std::string url);

  // 0 waiting or running, 1 finished (stops the speed timer), 2 failed.
  std::int64_t transfer_state() const { return transfer_state_; }
  void setTransfer_state(std::int64_t state);

  // Only a value not below the current one is taken (and told).
  double progress() const { return progress_; }
  void setProgress(double progress);
  // Only a count not above `size` is taken (and told).
  std::int64_t totalWrittenSize() const { return totalWrittenSize_; }
  void setTotalWrittenSize(std::int64_t bytes);

  bool isWaitingTransfer() const { return isWaitingTransfer_; }
  // Stores the flag; the first call starts the one-second speed timer.
  void setIsWaitingTransfer(bool waiting);
  // Tells speedChangeBlock the bytes written since the previous tick.
  void onSpeedChangeHanlder();
  bool hasSpeedTimer() const { return timer_ != nullptr; }

  // "yyyy-MM-dd HH:mm:ss" of the asset's date once there is an asset, unless set.
  std::string create_time();
  void setCreate_time(std::string text) { create_time_ = std::move(text); }

  // The whole asset's bytes, read on demand (nothing when they cannot be read).
  const std::optional<std::string>& fileData();
  void setFileData(std::optional<std::string> data) { fileData_ = std::move(data); }

  // The asset, at once when held; an upload looks it up by its address
  // (the block gets null when the library has no such asset); a download
  // never calls the block.
  void loadAsset(AssetBlock block);
  // The asset's thumbnail; null without an asset. Blocking (the decode).
  velk::api::StorageImageRef thumbnail() const;
  // The thumbnail made on the thumbnail queue (the asset looked up first when
  // it is not yet), handed to the block on the main queue; nothing when there
  // is none.
  void loadThumbnail(ImageBlock block);

 private:
  std::string url_;
  std::int64_t transfer_state_ = 0;
  double progress_ = 0;
  std::int64_t totalWrittenSize_ = 0;
  bool isWaitingTransfer_ = false;
  std::string create_time_;
  std::optional<std::string> fileData_;
  velk::api::StorageImageRef thumbnail_;
  velk::TimerRef timer_;
  std::int64_t lastTickSize_ = 0;
};
using VELKTransferTaskRef = std::shared_ptr<VELKTransferTaskInfo>;

// One row of a backup table.
class VELKLocalMediaInfo {
 public:
  std::string asset_url;
  std::string filename;
  std::int64_t transfer_state = 0;  // 0 not finished, 1 finished
};

// The two automatic-backup switches of one account on one router.
class VELKBackupConfigInfo {
 public:
  bool autoBackupPhoneImage = false;
  bool autoBackupPhoneVideo = false;
  // Archive keys "auto_backup_phone_image", "auto_backup_phone_video"; a missing key reads as off.
  static VELKBackupConfigInfo initWithCoder(const nlohmann::json& coder);
  nlohmann::json encodeWithCoder() const;
};

// One photo or video of the phone's library. Its values are read from the asset.
class VELKStorageAssetModel {
 public:
  std::uint64_t assetType = 0;  // 1 photo, 2 video, 0 other
  velk::photos::AssetRef asset;
  bool isSelected = false;

  std::optional<double> date() const;  // seconds since 1970
  std::string mediaUrl() const;
  std::string fileName() const;
  // Both blocking (they decode): callers run them off the main thread.
  velk::api::StorageImageRef fullImage() const;
  velk::api::StorageImageRef thumbnail() const;
  double videoDuration() const;
  std::int64_t size() const;
};
using VELKStorageAssetModelRef = std::shared_ptr<VELKStorageAssetModel>;

namespace velk::storage {
// "yyyy-MM-dd HH:mm:ss" of now, in local time.
std::string nowText();
// A picture record of an asset: a photo's pixel size read from the file's
// head, with `thumbnail` its picture decoded and scaled 120 wide (PNG bytes);
// a video's first frame decoded (120 wide, else at most 640). Decoded
// pictures are cached by file, size and time. Blocking.
velk::api::StorageImageRef assetImage(const velk::photos::Asset& asset, bool thumbnail);
}  // namespace velk::storage
