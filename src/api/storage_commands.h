// The router's USB storage: the storage action command (one action number per
// operation, in a variant reachable through the cloud and a local-only one),
// the paged file listing with its entries, the disks and their partitions, the
// download address of a file on the disk, picture and video thumbnails, and
// the read of the router's storage devices.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/command_inputs.h"
#include "api/command_table.h"
#include "api/record_fill.h"
#include "core/service.h"
#include "platform/net/http_client.h"
#include "platform/runloop.h"

namespace velk::api {

// A picture as the storage records hold it: a downloaded picture keeps its
// encoded bytes and the pixel size read from its header; a thumbnail or a
// video frame made here holds PNG bytes (decoded and scaled with libav*), or
// only its size when the source could not be decoded.
struct StorageImage {
  double width = 0;
  double height = 0;
  double scale = 1;
  std::string data;    // encoded bytes (a thumbnail's or frame's: PNG); empty when not decoded
  std::string source;  // the address or picture it was made from
};
using StorageImageRef = std::shared_ptr<const StorageImage>;

// The threads that make thumbnails (downloaded pictures, videos' first
// frames, the phone's pictures): at most this many decode at once, beside
// the memory budget all decodes share (platform/media/thumbnailer.h).
inline constexpr int kThumbnailWorkers = 2;
velk::DispatchQueue& thumbnailQueue();
// The router's pictures downloaded for thumbnails, or held until decoded, at
// once (one more than the decodes, so that one is ready when a decode ends).
inline constexpr int kThumbnailDownloads = kThumbnailWorkers + 1;

// What a thumbnail's download and decode share with whoever waits for it:
// whether it was cancelled (from any thread), and the download that ends then.
class ImageLoadState {
 public:
  void cancel();
  bool isCancelled() const { return cancelled_.load(); }
  const std::atomic<bool>* cancelledFlag() const { return &cancelled_; }
  void setDownload(velk::net::HttpTask task);

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mu_;
  std::optional<velk::net::HttpTask> download_;
};
using ImageLoadStateRef = std::shared_ptr<ImageLoadState>;

// A thumbnail on its way (a download, then a decode on the thumbnail queue),
// as those who wait for it hold it. Once cancelled, or once no one holds it
// any more (its cell and its entry gone with their screen), the download
// ends, a decode not begun is not begun and one running gives up at its next
// step, and the block that would have had the thumbnail is not called.
class ImageLoad {
 public:
  ImageLoad() : state_(std::make_shared<ImageLoadState>()) {}
  ~ImageLoad() { state_->cancel(); }
  ImageLoad(const ImageLoad&) = delete;
  ImageLoad& operator=(const ImageLoad&) = delete;
  void cancel() { state_->cancel(); }
  bool isCancelled() const { return state_->isCancelled(); }
  const ImageLoadStateRef& state() const { return state_; }

 private:
  ImageLoadStateRef state_;
};
using ImageLoadRef = std::shared_ptr<ImageLoad>;

// Pixel width and height of PNG, JPEG, GIF or BMP bytes; nothing for other bytes.
std::optional<std::pair<int, int>> pictureSize(std::string_view bytes);

// The first frame of a video at an address, or why there is none.
struct VideoFrame {
  StorageImageRef image;
  std::string error;
};
// The first frame of the video at a router address ("http://") or a file path,
// decoded and scaled to kVideoFrameWidth wide (PNG bytes); an error for a name
// that is no video, a frame that cannot be read, or one refused as too large
// (its size is read from the stream's parameters before any decode). Blocking;
// callers run it off the main thread. Once `cancelled` is set it gives up.
VideoFrame firstVideoFrame(const std::string& mediaUrl, const std::atomic<bool>* cancelled = nullptr);
inline constexpr int kVideoFrameWidth = 120;

// Request headers that every picture and frame read from the router carries
// afterwards (its web page as "Referer", the token, the session ticket as
// "Cookie"); set by the screens that show the router's pictures.
void setImageRequestHeaders(std::vector<std::pair<std::string, std::string>> headers);
std::vector<std::pair<std::string, std::string>> imageRequestHeaders();

// A path list as the storage actions take it: the pretty-printed JSON array
// of {"path": path} objects, as text.
std::string storagePathList(const std::vector<std::string>& paths);

}  // namespace velk::api

// ---- records ----------------------------------------------------------------------

// One entry of a file listing.
class VELKStorageFileInfo : public std::enable_shared_from_this<VELKStorageFileInfo> {
 public:
  using ImageBlock = std::function<void(velk::api::StorageImageRef)>;

  // Fills the entry from one listing element; a video also gets its thumbnail
  // started (see loadVideoThumbnailFinishBlock).
  static std::shared_ptr<VELKStorageFileInfo> initWithDictionary(const nlohmann::json& dict);

  std::string name;
  bool isdir = false;
  std::string mtime;
  double fileSize = 0;  // "size"; whole 64-bit byte counts are kept exactly
  std::int64_t flag = 0;
  std::string alias;
  bool isSelected = false;  // the showing screen's selection mark
  std::string rootPath;     // the directory that holds the entry, set by the listing feature

  // 1 photo, 2 video, 0 other, by the name.
  std::uint64_t fileType() const;
  // "http://<management host>/sdownload/<qid><escaped rootPath>/<escaped name>".
  std::string mediaUrl() const;

  std::weak_ptr<const velk::api::StorageImage> image;  // the full picture while someone holds it
  velk::api::StorageImageRef thumbnailImage;
  // Called on the main queue once the video thumbnail is stored, with the
  // frame, or with nothing when no frame could be taken.
  ImageBlock loadVideoThumbnailFinishBlock;

  // The picture thumbnail: at once from the stored thumbnail (the result is
  // then null); else made from the held picture, or from mediaUrl downloaded
  // (kThumbnailDownloads at once, each at most kMaxThumbnailSourceBytes),
  // decoded on the thumbnail queue. The
  // result is that load, which replaces this entry's earlier one and can be
  // cancelled. The block gets the thumbnail on the main queue (one without
  // pixels when the picture cannot be decoded or is refused as too large:
  // its size is known, its cell keeps the placeholder); a download that fails
  // or is no picture, or an entry without a name (nothing is sent), calls
  // `failure` instead.
  velk::api::ImageLoadRef loadRouterPhotoThumbnail(ImageBlock block, VELKFailureBlock failure = {});

  // A picture W x H becomes a thumbnail 120 wide and H x 120 / W high, scale
  // 1, decoded from its bytes when it holds them. Blocking (the decode):
  // callers run it off the main thread.
  static velk::api::StorageImageRef compressImageWith(const velk::api::StorageImage& image);
  // The first frame of the video at the address (blocking; see firstVideoFrame).
  static velk::api::VideoFrame getThumbnailImage(const std::string& videoUrl);

 private:
  void startVideoThumbnail();
  velk::api::ImageLoadRef download_;
  // The video frame's load, cancelled when the entry (with its copies) goes.
  velk::api::ImageLoadRef videoLoad_;
};
// "size" is read as a double: whole byte counts up to 2^53 stay exact.
VELK_RECORD_FIELDS(VELKStorageFileInfo, VELK_FIELD(name, "name"), VELK_FIELD(isdir, "isdir"),
                   VELK_FIELD(mtime, "mtime"), VELK_FIELD(fileSize, "size"), VELK_FIELD(flag, "flag"),
                   VELK_FIELD(alias, "alias"));
VELK_RECORD_PARTS(VELKStorageFileInfo, isSelected, rootPath, fileType(), mediaUrl());

// One page of a listing: the entries that are pictures, videos or directories.
class VELKStorageGetBackupDirInfo {
 public:
  static std::shared_ptr<VELKStorageGetBackupDirInfo> initWithDictionary(const nlohmann::json& dict);

  std::int64_t filenum = 0;  // the entries kept, once "info" was read
  std::int64_t cur_page = 0;
  std::int64_t all_page = 0;
  // Nothing when "info" is not an array.
  std::optional<std::vector<std::shared_ptr<VELKStorageFileInfo>>> data;
};
VELK_RECORD_FIELDS(VELKStorageGetBackupDirInfo, VELK_FIELD(filenum, "filenum"), VELK_FIELD(cur_page, "cur_page"),
                   VELK_FIELD(all_page, "all_page"));
VELK_RECORD_PARTS(VELKStorageGetBackupDirInfo, data);

// One partition of a USB disk. The archive is a JSON object with the wire keys.
class DiskPartInfo {
 public:
  static std::shared_ptr<DiskPartInfo> initWithDictionary(const nlohmann::json& dict);
  static std::shared_ptr<DiskPartInfo> initWithCoder(const nlohmann::json& coder);
  void encodeWithCoder(nlohmann::json& coder) const;
  // The texts that are set and the numbers that are not 0, under their wire keys.
  nlohmann::json parameters() const;

  std::string dev_name;
  std::string disk_desc;
  std::string disk_label;
  std::int64_t disk_type = 0;
  std::int64_t fs_type = 0;  // 0 and 1: cannot take backups
  std::string mount_point;
  std::int64_t disk_all_size = 0;   // MB
  std::int64_t disk_free_size = 0;  // MB
};
// The wire keys are also the keys of the keyed archive.
VELK_RECORD_FIELDS(DiskPartInfo, VELK_FIELD(dev_name, "dev_name"), VELK_FIELD(disk_desc, "disk_desc"),
                   VELK_FIELD(disk_label, "disk_label"), VELK_FIELD(disk_type, "disk_type"),
                   VELK_FIELD(fs_type, "fs_type"), VELK_FIELD(mount_point, "mount_point"),
                   VELK_FIELD(disk_all_size, "disk_all_size"), VELK_FIELD(disk_free_size, "disk_free_size"));

// One USB disk.
class DiskInfo {
 public:
  static std::shared_ptr<DiskInfo> initWithDictionary(const nlohmann::json& dict);
  static std::shared_ptr<DiskInfo> initWithCoder(const nlohmann::json& coder);
  void encodeWithCoder(nlohmann::json& coder) const;

  std::string dev_name;
  std::string mount_point;
  std::int64_t disk_type = 0;
  std::int64_t fs_type = 0;
  std::int64_t disk_flag = 0;
  std::int64_t disk_all_size = 0;
  std::int64_t disk_free_size = 0;
  // Nothing when the reply lists no partition.
  std::optional<std::vector<std::shared_ptr<DiskPartInfo>>> disk_part;
};
VELK_RECORD_FIELDS(DiskInfo, VELK_FIELD(dev_name, "dev_name"), VELK_FIELD(mount_point, "mount_point"),
                   VELK_FIELD(disk_type, "disk_type"), VELK_FIELD(fs_type, "fs_type"),
                   VELK_FIELD(disk_flag, "disk_flag"), VELK_FIELD(disk_all_size, "disk_all_size"),
                   VELK_FIELD(disk_free_size, "disk_free_size"));
VELK_RECORD_PARTS(DiskInfo, disk_part);

// All disks of the router.
class VELKUSBDiskInfo {
 public:
  static std::shared_ptr<VELKUSBDiskInfo> initWithCoder(const nlohmann::json& coder);
  void encodeWithCoder(nlohmann::json& coder) const;

  std::vector<std::shared_ptr<DiskInfo>> allDisks;

  // A copy of the first partition of that device name, over the disks in order.
  std::shared_ptr<DiskPartInfo> findDestDiskPartForDiskPartName(std::string_view name) const;
  // "已使用<used>/共<all>"; nothing when no partition has the name.
  std::optional<std::string> diskSizeInfoForDiskPartName(std::string_view name) const;
  // "<label>(<device name>)"; nothing when no partition has the name.
  std::optional<std::string> backupPathDescForDiskPartName(std::string_view name) const;
  // {"dev_name", "desc_string", "canSelect"} per named partition; nothing when none.
  std::optional<nlohmann::json> allBackupDiskPaths() const;
  // A size in MB as "<n>MB", "<n>GB" or "<n>TB"; nothing below 0.
  static std::optional<std::string> getProperDescForSize(std::int64_t size);
};
VELK_RECORD_PARTS(VELKUSBDiskInfo, allDisks);

// One storage device of the store-info reply, every value as the router sent it.
struct VELKCGIStoreInfo {
  std::string devName;
  std::string diskType;
  std::string diskFlag;
  std::string fsType;
  std::string mountPoint;
  std::string diskAllSize;
  std::string diskFreeSize;
};
VELK_RECORD_FIELDS(VELKCGIStoreInfo, VELK_FIELD(devName, "dev_name"), VELK_FIELD(diskType, "disk_type"),
                   VELK_FIELD(diskFlag, "disk_flag"), VELK_FIELD(fsType, "fs_type"),
                   VELK_FIELD(mountPoint, "mount_point"), VELK_FIELD(diskAllSize, "disk_all_size"),
                   VELK_FIELD(diskFreeSize, "disk_free_size"));

// ---- commands ---------------------------------------------------------------------

// A storage action: the action number and its parameters. Never sent itself;
// the variants below give the address.
class VELKStorageManageCommand : public VELKWebOrbCommand {
 public:
  VELK_CLASS_NAME(VELKStorageManageCommand)

  std::int64_t actionType = 0;
  nlohmann::json parameters;  // an object of extra keys, or null

  // The action text of a number; "" for a number without one.
  static std::string actionForActionType(std::int64_t type);
  std::string actionForActionType() const { return actionForActionType(actionType); }

  // The failure of an action that lacks an input it cannot go without (an
  // upload needs "path" ending in a file name); null when nothing is missing.
  VELKErrorRef inputError() const;
  // Such a command is refused rather than sent.
  nlohmann::json commandBodys() override;

 protected:
  // "action", "qid", the parameters, then the variant's "cgi_path" last.
  void addStorageBody(nlohmann::json& body) const;
};

VELK_API_COMMAND(VELKStorageManageForRemoteCommand, VELKStorageManageCommand, .local = "storage/storage_manage.cgi",
                 .relay = true,
                 .parser = "VELKWebOrbParser",
                 .parserWhen = {{"action", "getdiskinfo", "VELKUSBDiskInfoParser"},
                                {"action", "getpreloadinfo", "VELKPreloadPluginParser"}}) {
 protected:
  void addBody(nlohmann::json& body) const override { addStorageBody(body); }
};

// Refused in cloud mode by the transport (99999, nothing sent).
VELK_API_COMMAND(VELKStorageManageLocalOnlylCommand, VELKStorageManageCommand, .local = "app/cloud_Orb/torvex.cgi",
                 .relay = true,
                 .parser = "VELKWebOrbParser", .parserWhen = {{"action", "list", "VELKStorageFileListParser"}}) {
 protected:
  void addBody(nlohmann::json& body) const override { addStorageBody(body); }
};

VELK_API_COMMAND(VELKCGIStoreInfoCommand, VELKCGICommand, .local = "router/system_application_config.cgi",
                 .presets = {{"action", "get_storeinfo"}}, .parser = "VELKCGIStoreInfoParser"){};

namespace velk::api {
// Sends a storage action through the dispatcher; an action that lacks an
// input fails at once with missingInputError (on the main queue) and sends nothing.
VELKServiceHandlerRef sendStorageCommand(std::shared_ptr<VELKStorageManageCommand> command,
                                         std::shared_ptr<VELKBaseHttpParser> parser, VELKSuccessBlock success,
                                         VELKFailureBlock failure);
}  // namespace velk::api

// ---- parsers ----------------------------------------------------------------------

// The listing page of a data object; nil for anything else.
VELK_API_PARSER(VELKStorageFileListParser, VELKWebOrbParser,
                velk::api::fromObject(payload, VELKStorageGetBackupDirInfo::initWithDictionary));

// The disks of "diskinfo"; nil when it is no array or holds no disk.
class VELKUSBDiskInfoParser : public VELKWebOrbParser {
 public:
  VELK_CLASS_NAME(VELKUSBDiskInfoParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};

// One record per element of an array reply; nil for anything else.
class VELKCGIStoreInfoParser : public VELKCGIParser {
 public:
  VELK_CLASS_NAME(VELKCGIStoreInfoParser)
  VELKResult parseResult(const nlohmann::json& payload) override;
};
