#include "platform/media/picture_header.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace velk::media {

namespace {

std::uint32_t bigEndian(const unsigned char* b, std::size_t bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v = (v << 8) | b[i];
  return v;
}

std::uint32_t littleEndian(const unsigned char* b, std::size_t bytes) {
  std::uint32_t v = 0;
  for (std::size_t i = bytes; i-- > 0;) v = (v << 8) | b[i];
  return v;
}

bool readExactly(const HeadReader& read, std::uint64_t offset, std::size_t length, unsigned char* out) {
  return read(offset, length, reinterpret_cast<char*>(out)) == length;
}

bool startOfFrame(unsigned marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Segments before the frame header are skipped by their lengths (an EXIF
// block, colour profiles, comments): a few bytes read from each. A file
// holding more of them than any writer makes is no picture.
constexpr int kMaxSegmentsBeforeFrame = 4096;

std::optional<PictureHeader> jpegHeader(const HeadReader& read) {
  std::uint64_t at = 2;
  for (int segments = 0; segments < kMaxSegmentsBeforeFrame; ++segments) {
    unsigned char head[4];
    if (!readExactly(read, at, 2, head) || head[0] != 0xFF) return std::nullopt;
    const unsigned marker = head[1];
    if (marker == 0xFF) {  // a fill byte before the marker
      ++at;
      continue;
    }
    if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // the end, or a scan, before any frame
    if (!readExactly(read, at + 2, 2, head + 2)) return std::nullopt;
    const std::uint32_t length = bigEndian(head + 2, 2);
    if (length < 2) return std::nullopt;
    if (startOfFrame(marker)) {
      unsigned char frame[6 + 3 * 4];
      // The precision and the size; bytes that end before the components
      // still tell the size, the components are then unknown (0).
      const std::size_t got = length < 7 ? 0 : read(at + 4, 6, reinterpret_cast<char*>(frame));
      if (got < 5) return std::nullopt;
      PictureHeader h;
      h.kind = PictureKind::Jpeg;
      // Progressive: SOF2, SOF6, SOF10 and SOF14.
      h.progressive = (marker & 0x03) == 0x02;
      h.precision = frame[0];
      h.height = bigEndian(frame + 1, 2);
      h.width = bigEndian(frame + 3, 2);
      h.components = got == 6 ? frame[5] : 0;
      if (h.components == 0) return h;
      if (h.components > 4 || length < 8 + 3u * static_cast<unsigned>(h.components)) return std::nullopt;
      if (!readExactly(read, at + 10, 3 * static_cast<std::size_t>(h.components), frame + 6)) {
        h.components = 0;
        return h;
      }
      for (int c = 0; c < h.components; ++c) {
        h.hSampling[c] = frame[6 + 3 * c + 1] >> 4;
        h.vSampling[c] = frame[6 + 3 * c + 1] & 0x0F;
        if (h.hSampling[c] < 1 || h.hSampling[c] > 4 || h.vSampling[c] < 1 || h.vSampling[c] > 4) return std::nullopt;
      }
      return h;
    }
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PictureHeader> readPictureHeader(const HeadReader& read) {
  unsigned char b[30];
  const std::size_t n = read(0, sizeof b, reinterpret_cast<char*>(b));
  PictureHeader h;
  if (n >= 24 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(b + 12, "IHDR", 4) == 0) {
    h.kind = PictureKind::Png;
    h.width = bigEndian(b + 16, 4);
    h.height = bigEndian(b + 20, 4);
    // A header cut short of its depth and colour type is taken at the widest.
    h.bitDepth = n >= 26 ? b[24] : 16;
    h.colorType = n >= 26 ? b[25] : 6;
  } else if (n >= 10 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0)) {
    h.kind = PictureKind::Gif;
    h.width = littleEndian(b + 6, 2);
    h.height = littleEndian(b + 8, 2);
  } else if (n >= 26 && b[0] == 'B' && b[1] == 'M') {
    h.kind = PictureKind::Bmp;
    if (littleEndian(b + 14, 4) == 12) {  // the old core header: 16-bit sizes
      h.width = littleEndian(b + 18, 2);
      h.height = littleEndian(b + 20, 2);
      h.bitsPerPixel = static_cast<int>(littleEndian(b + 24, 2));
    } else {
      h.width = static_cast<std::int32_t>(littleEndian(b + 18, 4));
      // The height is negative for a picture stored top row first.
      h.height = std::llabs(static_cast<long long>(static_cast<std::int32_t>(littleEndian(b + 22, 4))));
      // A header cut short of its depth is taken at the widest.
      h.bitsPerPixel = n >= 30 ? static_cast<int>(littleEndian(b + 28, 2)) : 64;
    }
  } else if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
    auto jpeg = jpegHeader(read);
    if (!jpeg) return std::nullopt;
    h = *jpeg;
  } else {
    return std::nullopt;
  }
  if (h.width <= 0 || h.height <= 0) return std::nullopt;
  return h;
}

std::optional<PictureHeader> readPictureHeader(std::string_view bytes) {
  return readPictureHeader([bytes](std::uint64_t offset, std::size_t length, char* out) -> std::size_t {
    if (offset >= bytes.size()) return 0;
    const std::size_t n = std::min<std::size_t>(length, bytes.size() - static_cast<std::size_t>(offset));
    std::memcpy(out, bytes.data() + offset, n);
    return n;
  });
}

std::optional<PictureHeader> readPictureHeaderOfFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  auto header = readPictureHeader([fd](std::uint64_t offset, std::size_t length, char* out) -> std::size_t {
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  });
  ::close(fd);
  return header;
}

}  // namespace velk::media
