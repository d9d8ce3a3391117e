// What a picture's header says about it, read before any of its pixels: the
// size, and what its decoder will need (a JPEG's components and sampling and
// whether it is progressive, a PNG's bit depth and colour type, a BMP's bits
// a pixel). JPEG, PNG, GIF and BMP; nothing for other bytes. A JPEG's header
// is found by walking its segments, so only the few bytes of each segment's
// head are read, wherever the frame header lies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velk::media {

enum class PictureKind { Jpeg, Png, Gif, Bmp };

struct PictureHeader {
  PictureKind kind = PictureKind::Jpeg;
  std::int64_t width = 0;
  std::int64_t height = 0;
  // JPEG: the frame header's precision, components (0: unknown, the bytes end
  // before them) and their sampling factors.
  bool progressive = false;
  int precision = 8;
  int components = 0;
  int hSampling[4] = {1, 1, 1, 1};
  int vSampling[4] = {1, 1, 1, 1};
  // PNG.
  int bitDepth = 0;
  int colorType = 0;
  // BMP.
  int bitsPerPixel = 0;
};

// Reads up to `length` bytes at `offset` into `out`; the number read (fewer at the end).
using HeadReader = std::function<std::size_t(std::uint64_t offset, std::size_t length, char* out)>;

std::optional<PictureHeader> readPictureHeader(const HeadReader& read);
std::optional<PictureHeader> readPictureHeader(std::string_view bytes);
// The header of a file on this machine (nothing for one that cannot be opened).
std::optional<PictureHeader> readPictureHeaderOfFile(const std::string& path);

}  // namespace velk::media
