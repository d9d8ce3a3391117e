// Thumbnails of pictures and videos: the first picture of a file (a photo, or
// a video's first frame) decoded with libavformat and libavcodec, scaled with
// libswscale to a given width (height by the aspect ratio) and written as PNG,
// and a bounded cache of them by key. Decoding is blocking: callers run it off
// the main thread (the cache may be used from any thread).
//
// What a decode may hold is planned before any pixel is decoded, from the
// picture's own header (a JPEG's frame header, a PNG's IHDR, GIF and BMP
// headers) or, for a video, from its stream's parameters:
// - a picture wider or higher than kMaxSourceSide is refused;
// - a JPEG is decoded at a half, a quarter or an eighth of its size (the
//   decoder's own down-scaling) when that is still at least as wide as asked;
// - the memory the decode needs is its frame at that size (in the largest
//   layout its header allows: a PNG with room for alpha, say), a progressive
//   JPEG's coefficients at full size, kSourceCopies copies of the file's bytes
//   (read in, then the decoder's own), and for a video kStreamFrames frames
//   and one more for the decoder's tables;
// - every decode takes that much of kDecodeBudgetBytes, which all decodes
//   share, before its decoder opens, and gives it back when done: one that
//   needs more than the whole budget is refused, one that needs more than is
//   free waits for the others;
// - the decoder is held to the plan: it may not take a picture of more pixels
//   than the header said (libavcodec's max_pixels), and each frame it asks
//   for counts against the frame memory planned (a frame beyond it is refused
//   instead of allocated).
// A refused picture has no thumbnail: the screens keep its placeholder.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velk::media {

struct Thumbnail {
  int width = 0;
  int height = 0;
  std::string png;  // the PNG file's bytes
};

// One decoded frame in packed RGB (3 bytes a pixel, rows without padding).
struct RgbFrame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Pictures wider or higher than this are refused.
inline constexpr int kMaxSourceSide = 16384;
// The memory all decodes may hold at once, and so the most one may need: two
// camera photos of 12 megapixels and 8 MB decode side by side in about 50 MB,
// a 108-megapixel JPEG of 30 MB at an eighth of its size in about 95 MB, a 4K
// video's first frame (planned at 16 bits a sample) in about 130 MB; a
// 16,000 x 16,000 PNG of 16 bits a channel (1.5 GB of pixels) is refused.
inline constexpr std::size_t kDecodeBudgetBytes = 128u << 20;
// Copies of a picture file's bytes a decode holds at most: the packet they
// are read into, a demuxer's own where one reads them, and the decoder's
// working copy.
inline constexpr int kSourceCopies = 3;
// Frames a video decoder may hold before its first picture comes out (the
// pictures its reordering waits for); its tables count as one more.
inline constexpr int kStreamFrames = 4;
// Input bigger than this is refused rather than read: its copies alone would
// take the whole budget.
inline constexpr std::size_t kMaxThumbnailSourceBytes = kDecodeBudgetBytes / kSourceCopies;

// A budget of bytes that decodes take before they start and give back when done.
class DecodeBudget {
 public:
  explicit DecodeBudget(std::size_t bytes) : total_(bytes) {}
  std::size_t total() const { return total_; }
  // Takes `bytes`, waiting while others hold too much; false at once when
  // `bytes` is more than the whole budget, or once `cancelled` is set.
  bool acquire(std::size_t bytes, const std::atomic<bool>* cancelled = nullptr) {
    if (bytes > total_) return false;
    std::unique_lock lock(mu_);
    while (used_ + bytes > total_) {
      if (cancelled && cancelled->load()) return false;
      cv_.wait_for(lock, std::chrono::milliseconds(50));
    }
    used_ += bytes;
    peak_ = std::max(peak_, used_);
    return true;
  }
  void release(std::size_t bytes) {
    {
      std::lock_guard lock(mu_);
      used_ -= std::min(bytes, used_);
    }
    cv_.notify_all();
  }
  std::size_t inUse() const {
    std::lock_guard lock(mu_);
    return used_;
  }
  // The most that was held at once.
  std::size_t peak() const {
    std::lock_guard lock(mu_);
    return peak_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::size_t total_;
  std::size_t used_ = 0;
  std::size_t peak_ = 0;
};

// The budget of kDecodeBudgetBytes that every decode of this process shares.
DecodeBudget& sharedDecodeBudget();

struct DecodeOptions {
  DecodeBudget* budget = nullptr;                // nothing: the shared one
  const std::atomic<bool>* cancelled = nullptr;  // set: the decode gives up at its next step
};

// Runs at the start of every decode, on the decoding thread (tests hold a
// decode with it); empty for none.
void setDecodeHookForTesting(std::function<void()> hook);

// The first picture of the file, `width` pixels wide (not wider than the
// source); nothing when it cannot be decoded, with the reason in `error`.
// `httpHeaders` ("Name: value\r\n" lines) go with a web address's request.
std::optional<Thumbnail> thumbnailOfFile(const std::string& path, int width, std::string* error = nullptr,
                                         const std::string& httpHeaders = "", const DecodeOptions& options = {});
// The same from a file's bytes held in memory.
std::optional<Thumbnail> thumbnailOfBytes(std::string_view bytes, int width, std::string* error = nullptr,
                                          const DecodeOptions& options = {});

// The first frame of the file, decoded and scaled to `width` (0: its own
// size), in RGB: the part of the work the thumbnail adds PNG writing to.
std::optional<RgbFrame> firstFrameOfFile(const std::string& path, int width, std::string* error = nullptr,
                                        const std::string& httpHeaders = "", const DecodeOptions& options = {});

// PNG bytes of an RGB frame (deflate through zlib).
std::string encodePng(const RgbFrame& frame);
// "data:image/png;base64,..." of PNG bytes.
std::string pngDataUrl(std::string_view png);

// Thumbnails by key (a file path with its size and time, an address), the
// most recently used kept up to a byte budget.
class ThumbnailCache {
 public:
  static ThumbnailCache& shared();
  explicit ThumbnailCache(std::size_t budgetBytes = 32u << 20) : budget_(budgetBytes) {}

  std::optional<Thumbnail> find(const std::string& key);
  void store(const std::string& key, Thumbnail thumbnail);
  // The cached one, else the file's thumbnail made now and kept (a failure is
  // not kept). `version` tells versions of one file apart (its size and time).
  std::optional<Thumbnail> thumbnailOfFileCached(const std::string& path, int width, const std::string& version = "");
  void clear();
  std::size_t count() const;
  std::size_t hits() const;

 private:
  struct Entry {
    std::string key;
    Thumbnail value;
  };
  mutable std::mutex mu_;
  std::size_t budget_;
  std::size_t bytes_ = 0;
  std::size_t hits_ = 0;
  std::list<Entry> order_;  // most recent first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

}  // namespace velk::media
