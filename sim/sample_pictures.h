// Pictures of any size, made without drawing their pixels: flat grey JPEGs
// (baseline or progressive) whose every block is coded in a bit or two, and
// flat PNGs whose rows deflate to about a thousandth of their bytes. A
// 108-megapixel JPEG or a 16,000 x 16,000 PNG of 16 bits a channel takes a
// megabyte or two and decodes for real, pixel by pixel. With `claimOnly` the
// header states the size and the coded picture stops after a few rows: a
// file that claims a size it does not hold.
#pragma once

#include <cstdint>
#include <string>

namespace velk::sim::samples {

enum class JpegLayout {
  Gray,   // one component
  Yuv420, // luma and two quarter-size chroma planes (what cameras write)
  Yuv444, // three full-size planes
};

std::string flatJpeg(int width, int height, JpegLayout layout = JpegLayout::Yuv420, bool progressive = false,
                     bool claimOnly = false);

// PNG colour types: 0 grey, 2 RGB, 4 grey with alpha, 6 RGBA (bit depth 8 or 16).
std::string flatPng(int width, int height, int bitDepth = 8, int colorType = 2, bool claimOnly = false);

}  // namespace velk::sim::samples
