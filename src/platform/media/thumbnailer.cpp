/*
 * Turns a picture or video into PNG bytes and keeps recent results in memory. A request goes from
 * thumbnailOfFile or thumbnailOfBytes to a table of functions fetched from a separately loaded
 * module, comes back as packed RGB, and is compressed by encodePng with zlib. Each decode is
 * handed a byte budget, the process-wide one unless the caller brings its own, and a cancel flag.
 * ThumbnailCache pairs a recency list with a map of iterators into it, so the two must change
 * together under its mutex.
 */
#include "platform/media/thumbnailer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include <openssl/evp.h>

#include "platform/media/frame_decoder.h"
#include "platform/module_loader.h"

namespace velk::media {

namespace {

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// The decoding module, loaded once on first use: next to the program, else
// where the build put it.
const FrameDecoder* decoder(std::string* error) {
  // The static runs the load once, even when several threads arrive together. A null result is
  // kept too, so a failed load is not retried and later calls report the error again.
  static const FrameDecoder* table = []() -> const FrameDecoder* {
    auto entry = reinterpret_cast<FrameDecoderEntry>(
        velk::loadModuleEntry(VELK_FRAME_DECODER_NAME, VELK_FRAME_DECODER_PATH, kFrameDecoderEntry));
    return entry ? entry() : nullptr;
  }();
  if (!table) fail(error, "the picture decoder cannot be loaded");
  return table;
}

std::mutex& hookMutex() {
  static std::mutex mu;
  return mu;
}
std::function<void()>& decodeHook() {
  static std::function<void()> hook;
  return hook;
}

// The limits of one decode, after the test hook has run.
DecodeLimits limitsOf(const DecodeOptions& options) {
  std::function<void()> hook;
  {
    // The hook is copied under the lock and run after its release, so one that blocks does not
    // stop another thread from setting or reading it.
    std::lock_guard lock(hookMutex());
    hook = decodeHook();
  }
  if (hook) hook();
  return DecodeLimits{options.budget ? options.budget : &sharedDecodeBudget(), options.cancelled};
}

std::optional<RgbFrame> frameOfMemory(std::string_view bytes, int width, std::string* error,
                                      const DecodeOptions& options) {
  const FrameDecoder* d = decoder(error);
  return d ? d->ofBytes(bytes, width, error, limitsOf(options)) : std::nullopt;
}

std::string base64(std::string_view bytes) {
  // Every 3 input bytes, or part of them, give 4 characters, and EVP_EncodeBlock adds a closing
  // NUL: 4 bytes need 4 * 2 + 1 = 9, and the resize below leaves 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(std::max(n, 0)));
  return out;
}

void put32(std::string& s, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, while the CRC covers type and data; the empty IEND therefore
// has length 0 and a CRC of its four type bytes.
void chunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  png += body;
  put32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                              static_cast<uInt>(body.size()))));
}

}  // namespace

DecodeBudget& sharedDecodeBudget() {
  static DecodeBudget* budget = new DecodeBudget(kDecodeBudgetBytes);  // used by workers until the process ends
  return *budget;
}

void setDecodeHookForTesting(std::function<void()> hook) {
  std::lock_guard lock(hookMutex());
  decodeHook() = std::move(hook);
}

std::optional<RgbFrame> firstFrameOfFile(const std::string& path, int width, std::string* error,
                                        const std::string& httpHeaders, const DecodeOptions& options) {
  const FrameDecoder* d = decoder(error);
  return d ? d->ofFile(path, width, error, httpHeaders, limitsOf(options)) : std::nullopt;
}

std::string encodePng(const RgbFrame& frame) {
  const auto rowBytes = static_cast<std::size_t>(frame.width) * 3;
  std::string raw;
  raw.reserve((rowBytes + 1) * static_cast<std::size_t>(frame.height));
  for (int y = 0; y < frame.height; ++y) {
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(frame.pixels.data()) + rowBytes * static_cast<std::size_t>(y), rowBytes);
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  // packedSize goes in as the buffer's capacity and comes out as the bytes written, hence the
  // resize. A failure gives an empty string, which toThumbnail turns into an error.
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 6) != Z_OK)
    return {};
  packed.resize(packedSize);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put32(header, static_cast<std::uint32_t>(frame.width));
  put32(header, static_cast<std::uint32_t>(frame.height));
  // The length is given because the text holds NUL bytes; without it the string would end after
  // two.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter set, no interlace
  chunk(png, "IHDR", header);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", "");
  return png;
}

std::string pngDataUrl(std::string_view png) { return "data:image/png;base64," + base64(png); }

namespace {
std::optional<Thumbnail> toThumbnail(std::optional<RgbFrame> frame, std::string* error) {
  if (!frame) return std::nullopt;
  Thumbnail t{frame->width, frame->height, encodePng(*frame)};
  if (t.png.empty()) return fail(error, "PNG writing failed"), std::nullopt;
  return t;
}
}  // namespace

std::optional<Thumbnail> thumbnailOfFile(const std::string& path, int width, std::string* error,
                                         const std::string& httpHeaders, const DecodeOptions& options) {
  // At least 1, because 0 would ask firstFrameOfFile for the source's own size.
  return toThumbnail(firstFrameOfFile(path, std::max(width, 1), error, httpHeaders, options), error);
}

std::optional<Thumbnail> thumbnailOfBytes(std::string_view bytes, int width, std::string* error,
                                          const DecodeOptions& options) {
  return toThumbnail(frameOfMemory(bytes, std::max(width, 1), error, options), error);
}

// ---- cache

ThumbnailCache& ThumbnailCache::shared() {
  static ThumbnailCache cache;
  return cache;
}

std::optional<Thumbnail> ThumbnailCache::find(const std::string& key) {
  std::lock_guard lock(mu_);
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  // splice moves the node without copying it, so the iterator held in index_ stays valid.
  order_.splice(order_.begin(), order_, it->second);
  ++hits_;
  return it->second->value;
}

void ThumbnailCache::store(const std::string& key, Thumbnail thumbnail) {
  std::lock_guard lock(mu_);
  if (auto it = index_.find(key); it != index_.end()) {
    bytes_ -= it->second->value.png.size();
    order_.erase(it->second);
    index_.erase(it);
  }
  bytes_ += thumbnail.png.size();
  order_.push_front({key, std::move(thumbnail)});
  index_[key] = order_.begin();
  // The newest entry stays even when it alone exceeds the budget. With a budget of 32 MB, adding
  // 15 MB to 20 MB makes 35, so the older one goes and 15 remain.
  while (bytes_ > budget_ && order_.size() > 1) {
    bytes_ -= order_.back().value.png.size();
    // The map entry goes first, since its key is read from the list node that pop_back destroys.
    index_.erase(order_.back().key);
    order_.pop_back();
  }
}

std::optional<Thumbnail> ThumbnailCache::thumbnailOfFileCached(const std::string& path, int width,
                                                              const std::string& version) {
  const std::string key = path + "#" + std::to_string(width) + "#" + version;
  // The lock is not held while decoding, so two threads missing the same key may both make the
  // thumbnail; the second store replaces the first.
  if (auto hit = find(key)) return hit;
  auto made = thumbnailOfFile(path, width);
  if (made) store(key, *made);
  return made;
}

void ThumbnailCache::clear() {
  std::lock_guard lock(mu_);
  order_.clear();
  index_.clear();
  bytes_ = 0;
}

std::size_t ThumbnailCache::count() const {
  std::lock_guard lock(mu_);
  return order_.size();
}

std::size_t ThumbnailCache::hits() const {
  std::lock_guard lock(mu_);
  return hits_;
}

}  // namespace velk::media
