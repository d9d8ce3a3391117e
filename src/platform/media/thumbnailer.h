// Thumbnails of pictures and videos: the first picture of a file (a photo, or
// a video's first frame) decoded with libavformat and libavcodec, scaled with
// libswscale to a given width (height by the aspect ratio) and written as PNG,
// and a bounded cache of them by key. Decoding is blocking: callers run it off
// the main thread (the cache may be used from any thread).
#pragma once

#include <cstddef>
#include <cstdint>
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

// Input bigger than this is refused rather than decoded.
inline constexpr std::size_t kMaxThumbnailSourceBytes = 512u << 20;
// Pictures wider or higher than this are refused.
inline constexpr int kMaxSourceSide = 16384;

// The first picture of the file, `width` pixels wide (not wider than the
// source); nothing when it cannot be decoded, with the reason in `error`.
// `httpHeaders` ("Name: value\r\n" lines) go with a web address's request.
std::optional<Thumbnail> thumbnailOfFile(const std::string& path, int width, std::string* error = nullptr,
                                         const std::string& httpHeaders = "");
// The same from a file's bytes held in memory.
std::optional<Thumbnail> thumbnailOfBytes(std::string_view bytes, int width, std::string* error = nullptr);

// The first frame of the file, decoded and scaled to `width` (0: its own
// size), in RGB: the part of the work the thumbnail adds PNG writing to.
std::optional<RgbFrame> firstFrameOfFile(const std::string& path, int width, std::string* error = nullptr,
                                        const std::string& httpHeaders = "");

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
