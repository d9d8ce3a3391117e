/*
 * Handles the disk attached to the router: sends storage commands, reads listings and disk
 * records, archives those records, and makes thumbnails of photos and videos. Entries and the
 * download queue belong to the main queue, while decoding runs on the thumbnail workers; the two
 * sides share an ImageLoadState, which carries cancellation across. A photo without a held picture
 * waits for a download turn, is fetched into memory, decoded on a worker and handed back to its
 * entry. A video starts its own load as soon as its entry is read.
 */
#include "api/storage_commands.h"

#include <array>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/media/picture_header.h"
#include "platform/media/thumbnailer.h"

#include "api/file_type_check.h"
#include "core/common_utility.h"
#include "core/json_value.h"
#include "core/string_additions.h"
#include "platform/runloop.h"
#include "core/road_session.h"

namespace velk::api {
namespace {

// The last path segment of an address, unescaped, without query or fragment.
std::string fileNameOf(const std::string& url) {
  // The query is cut off before unescaping, so an escaped "?" inside a name is not taken for its
  // start.
  std::string path = url.substr(0, url.find_first_of("?#"));
  // Without a "/" rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
  return NSString_Addition::URLDecode(path.substr(path.rfind('/') + 1));
}

VELKErrorRef transportError(const velk::net::HttpError& e) {
  // The HTTP error is kept as the source error beneath the app's own, with the same code and
  // message in both.
  return VELKError::errWithType(VELKError::kTypeSystem, e.code, e.message,
                                velk::makeSourceError(e.domain, e.code, nullptr, e.message));
}

}  // namespace

std::optional<std::pair<int, int>> pictureSize(std::string_view b) {
  auto header = velk::media::readPictureHeader(b);
  // The limit is checked before the casts below, so both sides fit an int.
  if (!header || header->width > 1'000'000 || header->height > 1'000'000) return std::nullopt;
  return std::make_pair(static_cast<int>(header->width), static_cast<int>(header->height));
}

velk::DispatchQueue& thumbnailQueue() {
  static velk::DispatchQueue* queue = new velk::DispatchQueue("thumbnails", kThumbnailWorkers);  // lives as the process does
  return *queue;
}

void ImageLoadState::cancel() {
  // The flag is raised before the task is looked up, while setDownload stores the task before it
  // looks at the flag. Whichever thread comes first, at least one of them sees both and cancels
  // the download.
  cancelled_ = true;
  std::optional<velk::net::HttpTask> download;
  {
    std::lock_guard lock(mu_);
    // Copied out so that the task is cancelled without the lock: a completion handler that ran
    // inside cancel() and used this state would otherwise deadlock.
    download = download_;
  }
  if (download) download->cancel();
}

void ImageLoadState::setDownload(velk::net::HttpTask task) {
  {
    std::lock_guard lock(mu_);
    download_ = task;
  }
  // Covers a cancel() that came after the request was sent but before its task was stored here,
  // and so found nothing to stop. The task may be cancelled by both sides.
  if (isCancelled()) task.cancel();
}

namespace {
std::mutex& imageHeadersMutex() {
  // A local static is built on first use, so it is ready even for a caller that runs during static
  // initialisation.
  static std::mutex mu;
  return mu;
}
std::vector<std::pair<std::string, std::string>>& imageHeadersStore() {
  static std::vector<std::pair<std::string, std::string>> headers;
  return headers;
}
}  // namespace

void setImageRequestHeaders(std::vector<std::pair<std::string, std::string>> headers) {
  std::lock_guard lock(imageHeadersMutex());
  imageHeadersStore() = std::move(headers);
}

std::vector<std::pair<std::string, std::string>> imageRequestHeaders() {
  std::lock_guard lock(imageHeadersMutex());
  // Returns a copy made under the lock; thumbnail workers can walk through it while the main
  // thread sets new headers.
  return imageHeadersStore();
}

VideoFrame firstVideoFrame(const std::string& mediaUrl, const std::atomic<bool>* cancelled) {
  // The work is done on the calling thread and lasts until the frame is read, which is why
  // startVideoThumbnail calls this from a worker. A failure gives a null image and the reason as
  // text; a success leaves the reason empty.
  const std::string name = fileNameOf(mediaUrl);
  if (!VELKFileTypeCheck::isVideoType(name)) return {nullptr, "not a video: \"" + name + "\""};
  // Only the router's plain web addresses are read (and files of the phone).
  const bool web = mediaUrl.rfind("http://", 0) == 0;
  if (!web && mediaUrl.find("://") != std::string::npos) return {nullptr, "not a web address: " + mediaUrl};
  std::string why;
  // Header values with line breaks would add headers of their own: such a value is left out.
  std::string headers;
  if (web) {
    for (const auto& [name, value] : imageRequestHeaders())
      if (value.find_first_of("\r\n") == std::string::npos) headers += name + ": " + value + "\r\n";
  }
  auto thumb = velk::media::thumbnailOfFile(mediaUrl, kVideoFrameWidth, &why, headers, {nullptr, cancelled});
  if (!thumb) return {nullptr, "no first frame of " + mediaUrl + ": " + why};
  auto frame = std::make_shared<StorageImage>();
  frame->width = thumb->width;
  frame->height = thumb->height;
  frame->data = std::move(thumb->png);
  frame->source = "first frame of " + mediaUrl;
  return {frame, {}};
}

std::string storagePathList(const std::vector<std::string>& paths) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& p : paths) list.push_back({{"path", p}});
  // Invalid UTF-8 in a path is replaced, where the default handler would throw. An empty list
  // gives "[]".
  return list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

VELKServiceHandlerRef sendStorageCommand(std::shared_ptr<VELKStorageManageCommand> command,
                                         std::shared_ptr<VELKBaseHttpParser> parser, VELKSuccessBlock success,
                                         VELKFailureBlock failure) {
  // With no command neither block is called.
  if (!command) return nullptr;
  if (auto refused = command->inputError()) {
    // Posted instead of called directly, so that a caller on the main thread has the null return
    // value in hand before its failure block runs.
    if (failure) velk::RunLoop::main().post([failure = std::move(failure), refused] { failure(refused); });
    return nullptr;
  }
  return VELKServiceDispacher::shareInstance().sendCommand(std::move(command), std::move(parser), std::move(success),
                                                           std::move(failure));
}

}  // namespace velk::api

using velk::api::StorageImage;
using velk::api::StorageImageRef;

// ---- file entry -------------------------------------------------------------------

std::shared_ptr<VELKStorageFileInfo> VELKStorageFileInfo::initWithDictionary(const nlohmann::json& dict) {
  // The order matters: the entry must be owned by a shared_ptr before startVideoThumbnail takes a
  // weak reference to it, and must be filled before fileType looks at its name.
  auto info = std::make_shared<VELKStorageFileInfo>();
  velk::api::fill(*info, dict);
  if (info->fileType() == 2) info->startVideoThumbnail();
  return info;
}

std::uint64_t VELKStorageFileInfo::fileType() const {
  // 1 is a photo, 2 a video and 0 anything else; initWithDictionary relies on 2 to start the frame
  // load.
  if (VELKFileTypeCheck::isPhotoType(name)) return 1;
  if (VELKFileTypeCheck::isVideoType(name)) return 2;
  return 0;
}

std::string VELKStorageFileInfo::mediaUrl() const {
  auto account = VELKRoadSession::installed()->currentAccount();
  const std::string qid = account ? account->qid : std::string();
  // rootPath has to be set on the entry beforehand. No slash is added between qid and rootPath,
  // while one is added before the name; without an account qid is empty.
  return velk::api::managementAddress("sdownload/" + qid + NSString_Addition::URLEncode(rootPath) + "/" +
                                      NSString_Addition::URLEncode(name));
}

void VELKStorageFileInfo::startVideoThumbnail() {
  // The load makes three hops: a later turn of the main queue for the address, a worker for the
  // frame, and the main queue again for the result. The closures hold the entry weakly, so waiting
  // work does not keep a closed listing alive.
  std::weak_ptr<VELKStorageFileInfo> weak = weak_from_this();
  videoLoad_ = std::make_shared<velk::api::ImageLoad>();
  auto load = videoLoad_->state();
  // The address is read once the creator's turn on the main queue is over, so
  // that the directory the listing feature sets on the entry is part of it.
  velk::RunLoop::main().post([weak, load] {
    auto self = weak.lock();
    if (!self) return;
    const std::string url = self->mediaUrl();
    velk::api::thumbnailQueue().asyncThenMain<velk::api::VideoFrame>(
        [url, load]() -> velk::api::VideoFrame {
          // An entry gone meanwhile (its screen closed) needs no frame.
          if (load->isCancelled()) return {nullptr, "cancelled"};
          // The flag belongs to the state, which this closure holds, so the pointer stays valid
          // for the whole read.
          return velk::api::firstVideoFrame(url, load->cancelledFlag());
        },
        [weak, load](velk::api::VideoFrame frame) {
          auto entry = weak.lock();
          if (!entry || load->isCancelled()) return;
          // Without a frame an earlier thumbnail stays in place, but the finish block is still
          // called, with null, so the screen learns that the load is over.
          if (frame.image) entry->thumbnailImage = frame.image;
          if (entry->loadVideoThumbnailFinishBlock) entry->loadVideoThumbnailFinishBlock(frame.image);
        });
  });
}

velk::api::VideoFrame VELKStorageFileInfo::getThumbnailImage(const std::string& videoUrl) {
  return velk::api::firstVideoFrame(videoUrl);
}

namespace {

// The thumbnail record of a picture W x H: 120 wide, its pixels decoded from
// `decode` when that gives them.
StorageImageRef thumbnailRecord(const StorageImage& image,
                                const std::function<std::optional<velk::media::Thumbnail>()>& decode) {
  // Guards the division below: a picture without a usable size gets no record.
  if (!(image.width > 0) || !(image.height > 0)) return nullptr;
  auto thumbnail = std::make_shared<StorageImage>();
  thumbnail->width = 120;
  // Keeps the proportions: 4000 x 3000 gives 3000 * 120 / 4000 = 90. Smaller pictures are given
  // width 120 as well, so 60 x 30 becomes 120 x 60.
  thumbnail->height = image.height * 120 / image.width;
  thumbnail->scale = 1;
  thumbnail->source = "thumbnail of " + image.source;
  if (decode) {
    // When the decode fails the record is still returned, with its size but without bytes.
    if (auto small = decode()) thumbnail->data = std::move(small->png);
  }
  return thumbnail;
}

// What a thumbnail's decode hands back to the main queue.
struct MadeThumbnail {
  StorageImageRef picture;  // the picture's record (its size; its bytes when held)
  // Null for a job cancelled before it began, and also for a picture with a width or height of 0.
  StorageImageRef thumbnail;
  bool noPicture = false;  // the bytes are no picture at all
};

// The downloads of pictures for thumbnails, on the main thread: at most
// kThumbnailDownloads pictures at once are downloaded or held for their
// decode (a turn ends when the decode has given its bytes back), the others
// waiting in the order they were asked for (a cancelled one gives its turn up
// when it comes).
class ThumbnailDownloads {
 public:
  static ThumbnailDownloads& shared() {
    // There is no lock around the counter and the queue, so every call has to come from the main
    // thread.
    static ThumbnailDownloads downloads;
    return downloads;
  }
  void enqueue(std::function<void()> start) {
    waiting_.push_back(std::move(start));
    // With a turn free, start runs inside this call, before enqueue returns to its caller.
    next();
  }
  void finished() {
    // Must be called exactly once for each start that was run. A missed call would lose a turn for
    // good, and an extra one would let too many downloads run.
    --running_;
    next();
  }

 private:
  void next() {
    while (running_ < velk::api::kThumbnailDownloads && !waiting_.empty()) {
      // The entry is taken off and counted before it runs, because a cancelled start calls
      // finished() at once and so enters next() again. That nested call must find the queue and
      // the counter already up to date.
      auto start = std::move(waiting_.front());
      waiting_.pop_front();
      ++running_;
      start();
    }
  }
  int running_ = 0;
  std::deque<std::function<void()>> waiting_;
};

}  // namespace

StorageImageRef VELKStorageFileInfo::compressImageWith(const StorageImage& image) {
  // A picture whose bytes are held is decoded and scaled for real.
  return thumbnailRecord(image, image.data.empty() ? std::function<std::optional<velk::media::Thumbnail>()>()
                                                   : [&image] { return velk::media::thumbnailOfBytes(image.data, 120); });
}

velk::api::ImageLoadRef VELKStorageFileInfo::loadRouterPhotoThumbnail(ImageBlock block, VELKFailureBlock failure) {
  // There are three ways through: a thumbnail already made is handed over within this call, a
  // picture still held is decoded, and otherwise the photo is downloaded. The returned load is
  // null when there is nothing to wait for.
  if (thumbnailImage) {
    if (block) block(thumbnailImage);
    return nullptr;
  }
  // An entry has one load at a time. The one replaced ends silently: neither its block nor its
  // failure is called after this.
  if (download_) download_->cancel();
  download_.reset();
  std::weak_ptr<VELKStorageFileInfo> weak = weak_from_this();
  auto waited = std::make_shared<velk::api::ImageLoad>();
  // The download and the decode hold only the state: the load ends with its waiters.
  auto load = waited->state();
  // Back on the main queue: the thumbnail stored and handed on, unless the
  // load was cancelled meanwhile (the cell shows another entry now).
  auto deliver = [weak, load, block, failure](MadeThumbnail made) {
    if (load->isCancelled()) return;
    auto self = weak.lock();
    // Only this load's own handle is dropped; one that has taken its place stays.
    if (self && self->download_ && self->download_->state() == load) self->download_.reset();
    // The entry is left as it was, so a later call can try the download again.
    if (made.noPicture) {
      if (failure) {
        failure(VELKError::errWithType(VELKError::kTypeSystem, velk::net::HttpErrorCode::BadServerResponse,
                                       "the download is no picture", nullptr));
      }
      return;
    }
    // The entry may be gone by now; the block still gets the thumbnail, which can be null for a
    // picture without a usable size.
    if (self) {
      self->image = made.picture;
      self->thumbnailImage = made.thumbnail;
    }
    if (block) block(made.thumbnail);
  };

  // The entry refers to the picture only weakly, so this succeeds just while someone else owns it.
  // Nothing is downloaded on this path, so it takes no turn in ThumbnailDownloads.
  if (auto held = image.lock()) {
    // The held picture is decoded off the main thread as a downloaded one is.
    velk::api::thumbnailQueue().asyncThenMain<MadeThumbnail>(
        [held, load]() -> MadeThumbnail {
          MadeThumbnail made;
          if (load->isCancelled()) return made;
          made.picture = held;
          made.thumbnail = thumbnailRecord(*held, [&] {
            // The closure's copy of held keeps these bytes alive until the decode is over.
            return velk::media::thumbnailOfBytes(held->data, 120, nullptr, {nullptr, load->cancelledFlag()});
          });
          return made;
        },
        deliver);
    // Can be set after the job is queued, since deliver runs on the main queue and not within this
    // call.
    download_ = waited;
    return waited;
  }
  if (name.empty()) {
    if (failure) {
      velk::RunLoop::main().post(
          [failure = std::move(failure)] { failure(velk::api::missingInputError("file name to download")); });
    }
    return nullptr;
  }

  velk::net::HttpRequest request;
  // Address and headers are fixed at the time of asking, not when the turn comes; later changes to
  // rootPath or the headers do not reach this request.
  request.url = mediaUrl();
  request.method = velk::net::HttpMethod::Get;
  request.direct = true;  // the router's own disk, never through a proxy
  request.validateStatus = true;
  request.longTransfer = true;  // a whole photo of the disk
  request.headers = velk::api::imageRequestHeaders();
  // Kept in memory (a picture larger than any decode may take is not fetched
  // at all): no file is written on the main thread, whose writes a busy disk holds up.
  request.maxResponseBytes = velk::media::kMaxThumbnailSourceBytes;
  // The turn is given back at one of three points: here if the load was cancelled while waiting,
  // in the response handler on an error or cancellation, or after the decode. A new way out needs
  // its own finished().
  ThumbnailDownloads::shared().enqueue([request = std::move(request), load, failure, deliver]() mutable {
    if (load->isCancelled()) {
      ThumbnailDownloads::shared().finished();
      return;
    }
    // Copied first, because the request is moved into send() and the picture's record needs the
    // address later.
    const std::string url = request.url;
    auto task = velk::net::HttpClient().send(
        std::move(request), [load, url, failure, deliver](velk::net::HttpResponse& response,
                                                          const std::optional<velk::net::HttpError>& error) {
          if (load->isCancelled() || error) {
            // The turn is freed before the failure block runs, so waiting downloads don't depend
            // on what that block does.
            ThumbnailDownloads::shared().finished();
            // A cancelled load reports no error, even when the cancellation itself ended the
            // request with one.
            if (error && !load->isCancelled() && failure) failure(velk::api::transportError(*error));
            return;
          }
          // The size from the picture's header, then its pixels, off the main thread.
          velk::api::thumbnailQueue().asyncThenMain<MadeThumbnail>(
              [load, url, body = std::move(response.body)]() -> MadeThumbnail {
                MadeThumbnail made;
                if (load->isCancelled()) return made;
                // Reading the header comes before the full decode and tells a picture from other
                // content, such as an error page sent with a success status.
                const auto size = velk::api::pictureSize(body);
                if (!size) {
                  made.noPicture = true;
                  return made;
                }
                // This record carries size and address only; the downloaded bytes stay in body and
                // are not kept for the entry.
                auto picture = std::make_shared<StorageImage>();
                picture->width = size->first;
                picture->height = size->second;
                picture->source = url;
                made.picture = picture;
                made.thumbnail = thumbnailRecord(*picture, [&] {
                  return velk::media::thumbnailOfBytes(body, 120, nullptr, {nullptr, load->cancelledFlag()});
                });
                return made;
              },
              [deliver](MadeThumbnail made) {
                // The picture's bytes are gone: the next download may come.
                ThumbnailDownloads::shared().finished();
                deliver(std::move(made));
              });
        });
    load->setDownload(task);
  });
  // The request may already have been sent by enqueue at this point; the entry holds the load so
  // that the next call can cancel it.
  download_ = waited;
  return waited;
}

// ---- listing page -----------------------------------------------------------------

std::shared_ptr<VELKStorageGetBackupDirInfo> VELKStorageGetBackupDirInfo::initWithDictionary(
    const nlohmann::json& dict) {
  auto page = velk::api::recordFrom<VELKStorageGetBackupDirInfo>(dict);
  const auto& info = velk::jsonv::member(dict, "info");
  // Without an "info" array data stays unset, which callers can tell from a directory that is
  // present but empty.
  if (!info.is_array()) return page;
  page->data.emplace();
  for (const auto& element : info) {
    // For a video this already queues the frame load, but the address is read in a later
    // main-queue turn, which leaves the caller on that queue time to set rootPath.
    auto entry = VELKStorageFileInfo::initWithDictionary(element);
    if (entry->isdir || VELKFileTypeCheck::isPhotoOrVideoType(entry->name)) page->data->push_back(entry);
  }
  // Replaces the received count by the number of entries kept: five elements with two text files
  // among them give 3.
  page->filenum = static_cast<std::int64_t>(page->data->size());
  return page;
}

// ---- disks ------------------------------------------------------------------------

namespace {

// These tables drive the archive in both directions, and parameters() too, so a text or integer
// field added to a table is carried along without further code.
const auto kPartFields = velk::api::RecordTable<DiskPartInfo>::fields();
const auto kDiskFields = velk::api::RecordTable<DiskInfo>::fields();

// The archive writes texts as they are and numbers as 64-bit integers; it
// reads the numbers back as 32-bit integers.
template <typename R>
void encodeFields(const R& record, std::span<const velk::api::Field<R>> fields, nlohmann::json& coder) {
  // Only texts and 64-bit integers are handled. A slot of another type is passed over silently and
  // needs code of its own, as disk_part has.
  for (const auto& f : fields) {
    if (auto text = std::get_if<std::string R::*>(&f.slot)) {
      // Reads as record.*(*text): get_if gives a pointer to the stored member pointer, which is
      // then applied to the record.
      coder[f.key] = record.**text;
    } else if (auto number = std::get_if<std::int64_t R::*>(&f.slot)) {
      coder[f.key] = record.**number;
    }
  }
}

template <typename R>
void decodeFields(R& record, std::span<const velk::api::Field<R>> fields, const nlohmann::json& coder) {
  for (const auto& f : fields) {
    const nlohmann::json& v = velk::jsonv::member(coder, f.key);
    if (auto text = std::get_if<std::string R::*>(&f.slot)) {
      if (v.is_string()) record.**text = v.get<std::string>();
    } else if (auto number = std::get_if<std::int64_t R::*>(&f.slot)) {
      // Only the low 32 bits survive: 2147483647 comes back whole, 3000000000 as -1294967296.
      record.**number = static_cast<std::int32_t>(velk::jsonv::integer(v));
    }
  }
}

}  // namespace

std::shared_ptr<DiskPartInfo> DiskPartInfo::initWithDictionary(const nlohmann::json& dict) {
  return velk::api::recordFrom<DiskPartInfo>(dict);
}

std::shared_ptr<DiskPartInfo> DiskPartInfo::initWithCoder(const nlohmann::json& coder) {
  auto part = std::make_shared<DiskPartInfo>();
  decodeFields<DiskPartInfo>(*part, kPartFields, coder);
  return part;
}

void DiskPartInfo::encodeWithCoder(nlohmann::json& coder) const { encodeFields<DiskPartInfo>(*this, kPartFields, coder); }

nlohmann::json DiskPartInfo::parameters() const {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& f : kPartFields) {
    if (auto text = std::get_if<std::string DiskPartInfo::*>(&f.slot)) {
      // Empty texts and zeros are left out, so a record made from this object has its own defaults
      // there.
      if (!(this->**text).empty()) out[f.key] = this->**text;
    } else if (auto number = std::get_if<std::int64_t DiskPartInfo::*>(&f.slot)) {
      if (this->**number != 0) out[f.key] = this->**number;
    }
  }
  return out;
}

std::shared_ptr<DiskInfo> DiskInfo::initWithDictionary(const nlohmann::json& dict) {
  auto disk = velk::api::recordFrom<DiskInfo>(dict);
  const auto& parts = velk::jsonv::member(dict, "disk_part");
  // An empty array in a reply leaves disk_part unset, the same as a missing one.
  if (parts.is_array() && !parts.empty()) {
    disk->disk_part.emplace();
    for (const auto& p : parts) disk->disk_part->push_back(DiskPartInfo::initWithDictionary(p));
  }
  return disk;
}

std::shared_ptr<DiskInfo> DiskInfo::initWithCoder(const nlohmann::json& coder) {
  auto disk = std::make_shared<DiskInfo>();
  decodeFields<DiskInfo>(*disk, kDiskFields, coder);
  const auto& parts = velk::jsonv::member(coder, "disk_part");
  // Unlike a reply, an archive keeps an empty list as an empty list: encodeWithCoder writes "[]"
  // for it and writes no key when disk_part is unset.
  if (parts.is_array()) {
    disk->disk_part.emplace();
    for (const auto& p : parts) disk->disk_part->push_back(DiskPartInfo::initWithCoder(p));
  }
  return disk;
}

void DiskInfo::encodeWithCoder(nlohmann::json& coder) const {
  encodeFields<DiskInfo>(*this, kDiskFields, coder);
  if (!disk_part) return;
  nlohmann::json parts = nlohmann::json::array();
  for (const auto& p : *disk_part) {
    nlohmann::json archived = nlohmann::json::object();
    // A null part is archived as an empty object, so the parts after it keep their positions; it
    // is read back as a blank record.
    if (p) p->encodeWithCoder(archived);
    parts.push_back(std::move(archived));
  }
  coder["disk_part"] = std::move(parts);
}

std::shared_ptr<VELKUSBDiskInfo> VELKUSBDiskInfo::initWithCoder(const nlohmann::json& coder) {
  auto info = std::make_shared<VELKUSBDiskInfo>();
  const auto& disks = velk::jsonv::member(coder, "allDisks");
  if (disks.is_array()) {
    for (const auto& d : disks) info->allDisks.push_back(DiskInfo::initWithCoder(d));
  }
  return info;
}

void VELKUSBDiskInfo::encodeWithCoder(nlohmann::json& coder) const {
  nlohmann::json disks = nlohmann::json::array();
  for (const auto& d : allDisks) {
    nlohmann::json archived = nlohmann::json::object();
    if (d) d->encodeWithCoder(archived);
    disks.push_back(std::move(archived));
  }
  coder["allDisks"] = std::move(disks);
}

std::shared_ptr<DiskPartInfo> VELKUSBDiskInfo::findDestDiskPartForDiskPartName(std::string_view name) const {
  for (const auto& disk : allDisks) {
    if (!disk || !disk->disk_part) continue;
    for (const auto& part : *disk->disk_part) {
      // The first match wins. The caller gets a new record made from the table's fields, so
      // changing it does not touch the disk list.
      if (part && part->dev_name == name) return DiskPartInfo::initWithDictionary(part->parameters());
    }
  }
  return nullptr;
}

std::optional<std::string> VELKUSBDiskInfo::diskSizeInfoForDiskPartName(std::string_view name) const {
  auto part = findDestDiskPartForDiskPartName(name);
  if (!part) return std::nullopt;
  // With 2048 in all and 512 free, 1536 is used and shown in GB. If free exceeds the total the
  // difference is negative, gets no text, and its place stays empty.
  const auto used = getProperDescForSize(part->disk_all_size - part->disk_free_size);
  const auto all = getProperDescForSize(part->disk_all_size);
  return "已使用" + used.value_or("") + "/共" + all.value_or("");
}

std::optional<std::string> VELKUSBDiskInfo::backupPathDescForDiskPartName(std::string_view name) const {
  auto part = findDestDiskPartForDiskPartName(name);
  if (!part) return std::nullopt;
  // Without a label the device name stands alone, as in the location list.
  if (part->disk_label.empty()) return part->dev_name;
  // Label "Data" on device "sda1" gives "Data(sda1)"; allBackupDiskPaths builds its texts by the
  // same rule, so the two must change together.
  return part->disk_label + "(" + part->dev_name + ")";
}

std::optional<nlohmann::json> VELKUSBDiskInfo::allBackupDiskPaths() const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& disk : allDisks) {
    if (!disk || !disk->disk_part) continue;
    for (const auto& part : *disk->disk_part) {
      if (!part || part->dev_name.empty()) continue;
      const std::string desc =
          part->disk_label.empty() ? part->dev_name : part->disk_label + "(" + part->dev_name + ")";
      // A partition with fs_type 0 or 1 is still listed, but with canSelect false.
      list.push_back({{"dev_name", part->dev_name},
                      {"desc_string", desc},
                      {"canSelect", part->fs_type != 0 && part->fs_type != 1}});
    }
  }
  // Callers get either nothing or a list with at least one entry.
  if (list.empty()) return std::nullopt;
  return list;
}

std::optional<std::string> VELKUSBDiskInfo::getProperDescForSize(std::int64_t size) {
  if (size < 0) return std::nullopt;
  // Sizes come in MB and step up by 1024: 1023 stays in MB, 1024 is 1 GB, 1536 is 1.5 GB and
  // 1048576 is 1 TB. Dividing by 1024.0 keeps the fraction.
  if (size <= 1023) return VELKCommonUtility::subFloat(static_cast<float>(size)) + "MB";
  if (size <= 1048575) return VELKCommonUtility::subFloat(static_cast<float>(size / 1024.0)) + "GB";
  return VELKCommonUtility::subFloat(static_cast<float>(size / 1024.0 / 1024.0)) + "TB";
}

// ---- commands ---------------------------------------------------------------------

std::string VELKStorageManageCommand::actionForActionType(std::int64_t type) {
  // The position is the action type, so entries must not be moved: the empty texts at 15 and 16
  // keep "umount" at 17. An empty text, like a type out of range, makes addStorageBody add no
  // action of its own.
  static constexpr std::array<const char*, 23> kActions = {
      "enableshare",       "share",          "cancelshare",   "mkdir",         "list",
      "del",               "move",           "rename",        "webupload",     "getcloudbackupdir",
      "setcloudbackupdir", "getdiskinfo",    "getpreloadinfo", "format",       "getprogress",
      "",                  "",               "umount",        "addclouduser",  "delclouduser",
      "getcloudparam",     "setcloudparam",  "uploadcloudfile"};
  if (type < 0 || type >= static_cast<std::int64_t>(kActions.size())) return {};
  return kActions[static_cast<std::size_t>(type)];
}

VELKErrorRef VELKStorageManageCommand::inputError() const {
  // Only an upload is checked; other actions pass without a look at their parameters.
  if (actionForActionType() != "webupload") return nullptr;
  const std::string path = velk::jsonv::text(velk::jsonv::member(parameters, "path"));
  // "/a/b.jpg" gives "b.jpg" and a plain "b.jpg" stays whole, while "/a/" leaves nothing and is
  // refused.
  const std::string fileName = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  return fileName.empty() ? velk::api::missingInputError("file name to upload (\"path\")") : nullptr;
}

nlohmann::json VELKStorageManageCommand::commandBodys() {
  nlohmann::json body = VELKWebOrbCommand::commandBodys();
  // Repeats the check made by sendStorageCommand, so a command whose body is built by another
  // route is marked as refused too.
  if (auto missing = inputError()) setBodyRefused(true, missing);
  return body;
}

void VELKStorageManageCommand::addStorageBody(nlohmann::json& body) const {
  // Has to be a copy: the loop below may overwrite this key in body, and the value is put back at
  // the end.
  const nlohmann::json cgiPath = velk::jsonv::member(body, "cgi_path");
  const std::string action = actionForActionType();
  if (!action.empty()) body["action"] = action;
  auto account = VELKRoadSession::installed()->currentAccount();
  body["qid"] = account ? account->qid : std::string();
  if (parameters.is_object()) {
    // Runs after action and qid are set, so a key of the same name in parameters wins over them.
    // Only cgi_path is protected, and only if the body already had one.
    for (auto it = parameters.begin(); it != parameters.end(); ++it) body[it.key()] = it.value();
  }
  if (!cgiPath.is_null()) body["cgi_path"] = cgiPath;
}

// ---- parsers ----------------------------------------------------------------------

VELKResult VELKUSBDiskInfoParser::parseResult(const nlohmann::json& payload) {
  const auto& disks = velk::jsonv::member(payload, "diskinfo");
  // No disks gives an empty result instead of a record with an empty list.
  if (!disks.is_array() || disks.empty()) return {};
  auto info = std::make_shared<VELKUSBDiskInfo>();
  for (const auto& d : disks) info->allDisks.push_back(DiskInfo::initWithDictionary(d));
  return info;
}

VELKResult VELKCGIStoreInfoParser::parseResult(const nlohmann::json& payload) {
  return velk::api::fromEachElement(payload, velk::api::makeRecord<VELKCGIStoreInfo>, false);
}
