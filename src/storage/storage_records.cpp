/*
 * Turns library assets into picture records and keeps the progress, speed and lazily read data of
 * transfer tasks. A task starts looking up its asset as soon as it gets a url; its thumbnail,
 * bytes and creation time come from that asset and stay empty until it is found. The progress
 * setters report through callback blocks, and a one-second timer turns the written size into a
 * speed. Two backup switches with a JSON form and a thin model that reads through to its asset
 * complete the set.
 */
#include "storage/storage_records.h"

#include <cstdio>

#include "core/date_additions.h"
#include "platform/media/thumbnailer.h"
#include "storage/photo_manager.h"

namespace velk::storage {

std::string nowText() { return velk::formatDate(std::chrono::system_clock::now(), "yyyy-MM-dd HH:mm:ss"); }

// Returns null if no frame or picture size can be had. For a full-size still picture only the
// source and dimensions are set here, not the data.
velk::api::StorageImageRef assetImage(const velk::photos::Asset& asset, bool thumbnail) {
  auto image = std::make_shared<velk::api::StorageImage>();
  image->source = asset.url;
  if (asset.type == velk::photos::AssetType::Video) {
    // The first frame, decoded: 120 wide for the thumbnail, else at most 640.
    std::error_code ec;
    // The error_code form doesn't throw when the file can't be read; it yields the minimum time
    // instead. Size and time together form the cache version, such as "2048:77", so an edited file
    // gets a fresh frame.
    const auto stamp = std::filesystem::last_write_time(asset.path, ec).time_since_epoch().count();
    const int width = thumbnail ? 120 : 640;
    auto frame = velk::media::ThumbnailCache::shared().thumbnailOfFileCached(
        asset.path.string(), width, std::to_string(asset.size) + ":" + std::to_string(stamp));
    if (!frame) return nullptr;
    image->width = frame->width;
    image->height = frame->height;
    image->data = std::move(frame->png);
    return image;
  }
  // Only the dimensions are needed, so the first 64 KiB are read rather than the whole picture.
  std::string head(64 * 1024, '\0');
  velk::photos::LibraryError error;
  const std::int64_t n = asset.getBytes(head.data(), 0, static_cast<std::int64_t>(head.size()), &error);
  // A failed read gives a negative count. Cast unclamped, -1 would become an enormous length and
  // resize would throw.
  head.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, n)));
  auto size = velk::api::pictureSize(head);
  if (!size) return nullptr;
  image->width = size->first;
  image->height = size->second;
  if (!thumbnail) return image;
  auto small = VELKStorageFileInfo::compressImageWith(*image);
  if (!small) return nullptr;
  // The picture decoded and scaled 120 wide, once per file version.
  std::error_code ec;
  const auto stamp = std::filesystem::last_write_time(asset.path, ec).time_since_epoch().count();
  auto decoded = velk::media::ThumbnailCache::shared().thumbnailOfFileCached(
      asset.path.string(), 120, std::to_string(asset.size) + ":" + std::to_string(stamp));
  if (decoded) {
    // Works on a copy that keeps the width and height of small and replaces only the data. If
    // decoding fails, small itself is returned.
    auto filled = std::make_shared<velk::api::StorageImage>(*small);
    filled->data = std::move(decoded->png);
    return filled;
  }
  return small;
}

}  // namespace velk::storage

// ---- transfer task ----------------------------------------------------------------

VELKTransferTaskInfo::~VELKTransferTaskInfo() {
  if (timer_) timer_->invalidate();
}

void VELKTransferTaskInfo::setUrl(std::string url) {
  url_ = std::move(url);
  loadAsset([](velk::photos::AssetRef) {});
}

// State 1 stops the speed ticks; other states leave the timer running. A later
// setIsWaitingTransfer starts a new one.
void VELKTransferTaskInfo::setTransfer_state(std::int64_t state) {
  transfer_state_ = state;
  if (state == 1 && timer_) {
    timer_->invalidate();
    timer_.reset();
  }
}

void VELKTransferTaskInfo::setProgress(double progress) {
  // Progress never moves back: 0.4 after 0.6 is dropped. An equal value passes and calls the block
  // again.
  if (progress < progress_) return;
  progress_ = progress;
  if (progressChangeBlock) progressChangeBlock(progress);
}

void VELKTransferTaskInfo::setTotalWrittenSize(std::int64_t bytes) {
  // Counts above the file size are dropped, not capped: with size 100, a report of 120 leaves the
  // old value. Smaller counts than before are accepted.
  if (bytes > size) return;
  totalWrittenSize_ = bytes;
  if (totalWrittenSizeChangeBlock) totalWrittenSizeChangeBlock(bytes);
}

void VELKTransferTaskInfo::setIsWaitingTransfer(bool waiting) {
  isWaitingTransfer_ = waiting;
  // The first call starts the timer whatever the flag says; later calls only store the flag while
  // it runs.
  if (timer_) return;
  // The task owns the timer, so a strong reference in the callback would keep both alive for good.
  std::weak_ptr<VELKTransferTaskInfo> weak = weak_from_this();
  timer_ = velk::RunLoop::main().scheduleTimer(1, true, [weak](velk::Timer& timer) {
    auto self = weak.lock();
    if (!self) {
      timer.invalidate();
      return;
    }
    self->onSpeedChangeHanlder();
  });
  // Reports at once instead of a second later, and sets the base for the next difference.
  onSpeedChangeHanlder();
}

// With ticks one second apart, the bytes since the last tick are the bytes per second: 3000 then
// 5000 gives 2000. If the count drops, the result is 0 rather than negative.
void VELKTransferTaskInfo::onSpeedChangeHanlder() {
  const std::int64_t written = std::max<std::int64_t>(0, totalWrittenSize_ - lastTickSize_);
  if (speedChangeBlock) speedChangeBlock(static_cast<double>(written));
  lastTickSize_ = totalWrittenSize_;
}

std::string VELKTransferTaskInfo::create_time() {
  // Worked out from the asset on first use and kept. Without an asset it stays empty, so a later
  // call tries again.
  if (create_time_.empty() && asset) {
    if (auto date = velk::dateWithTimeIntervalSince1970(static_cast<double>(asset->date)))
      create_time_ = velk::formatDate(*date, "yyyy-MM-dd HH:mm:ss");
  }
  return create_time_;
}

// Reads the whole file into memory once and hands out a reference to the stored copy. A failed or
// empty read stores nothing, so the next call reads again.
const std::optional<std::string>& VELKTransferTaskInfo::fileData() {
  if (fileData_ || !asset || asset->type == velk::photos::AssetType::Unknown) return fileData_;
  std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(0, asset->size)), '\0');
  velk::photos::LibraryError error;
  const std::int64_t n = asset->getBytes(bytes.data(), 0, static_cast<std::int64_t>(bytes.size()), &error);
  if (n < 0) {
    std::fprintf(stderr, "UploadFail error:ALAssetTypeVideo, Error reading asset:%s\n", error.message.c_str());
    return fileData_;
  }
  if (n == 0) return fileData_;
  // A short read is cut to the bytes received, so no zero padding ends up in the data.
  bytes.resize(static_cast<std::size_t>(n));
  fileData_ = std::move(bytes);
  return fileData_;
}

// The block runs at once if the asset is known, otherwise after the lookup. It isn't called at all
// when transfer_type isn't 0 or no shared_ptr owns the task, so callers can't count on an answer.
void VELKTransferTaskInfo::loadAsset(AssetBlock block) {
  if (asset) {
    if (block) block(asset);
    return;
  }
  if (transfer_type != 0) return;
  auto keep = weak_from_this().lock();  // an upload task lives until its lookup answers
  if (!keep) return;
  VELKStoragePhotoManager::sharedManager().assetForURL(url_, [keep, block = std::move(block)](velk::photos::AssetRef found) {
    // Several lookups can be under way at once; the first asset found is kept. The block gets the
    // kept one, which is null if nothing was found.
    if (found && !keep->asset) keep->asset = found;
    if (block) block(keep->asset);
  });
}

// Does the decoding on the calling thread at each call, while loadThumbnail hands it to a queue.
velk::api::StorageImageRef VELKTransferTaskInfo::thumbnail() const {
  return asset ? velk::storage::assetImage(*asset, true) : nullptr;
}

void VELKTransferTaskInfo::loadThumbnail(ImageBlock block) {
  std::weak_ptr<VELKTransferTaskInfo> weak = weak_from_this();
  auto make = [weak, block](velk::photos::AssetRef asset) {
    if (!asset) return;
    // The work captures the asset, not the task, so a task may go away meanwhile; its result is
    // then dropped. The block runs only when there is a picture.
    velk::api::thumbnailQueue().asyncThenMain<velk::api::StorageImageRef>(
        [asset] { return velk::storage::assetImage(*asset, true); },
        [weak, block](velk::api::StorageImageRef image) {
          auto self = weak.lock();
          if (!self || !image) return;
          self->thumbnail_ = image;
          if (block) block(image);
        });
  };
  if (asset) {
    make(asset);
    return;
  }
  loadAsset([weak, make](velk::photos::AssetRef) {
    if (auto self = weak.lock()) make(self->asset);
  });
}

// ---- backup switches ---------------------------------------------------------------

VELKBackupConfigInfo VELKBackupConfigInfo::initWithCoder(const nlohmann::json& coder) {
  VELKBackupConfigInfo info;
  if (!coder.is_object()) return info;
  // A missing key or a value that isn't a boolean counts as off, so the number 1 reads as false.
  auto flag = [&](const char* key) {
    auto it = coder.find(key);
    return it != coder.end() && it->is_boolean() && it->get<bool>();
  };
  info.autoBackupPhoneImage = flag("auto_backup_phone_image");
  info.autoBackupPhoneVideo = flag("auto_backup_phone_video");
  return info;
}

nlohmann::json VELKBackupConfigInfo::encodeWithCoder() const {
  // The keys must match those read in initWithCoder, or a saved switch comes back as off.
  return {{"auto_backup_phone_image", autoBackupPhoneImage}, {"auto_backup_phone_video", autoBackupPhoneVideo}};
}

// ---- asset model -------------------------------------------------------------------

std::optional<double> VELKStorageAssetModel::date() const {
  // Keeps "no asset" apart from a date of 0, which is a real moment in 1970. The size and duration
  // getters below give 0 in both cases.
  if (!asset) return std::nullopt;
  return static_cast<double>(asset->date);
}

std::string VELKStorageAssetModel::mediaUrl() const { return asset ? asset->url : std::string(); }

std::string VELKStorageAssetModel::fileName() const { return asset ? asset->fileName : std::string(); }

velk::api::StorageImageRef VELKStorageAssetModel::fullImage() const {
  return asset ? velk::storage::assetImage(*asset, false) : nullptr;
}

velk::api::StorageImageRef VELKStorageAssetModel::thumbnail() const {
  return asset ? velk::storage::assetImage(*asset, true) : nullptr;
}

double VELKStorageAssetModel::videoDuration() const { return asset ? asset->duration : 0; }

std::int64_t VELKStorageAssetModel::size() const { return asset ? asset->size : 0; }
