/*
 * Turns PNG bytes into a drawable picture in two stages. The decoder checks the signature, walks
 * the chunks, inflates the joined IDAT data with zlib, undoes the row filters and reduces each
 * pixel to one grey byte. The builder then paints runs of dark pixels as flat rectangles on a
 * white ground. A decoding failure yields no bitmap at all, and the builder answers it with a
 * blank white image. Chunk CRCs are stepped over, not checked.
 */
#include "account_sdk/ui/dru_captcha_image.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace velk::ui;

namespace {

// Reads four bytes, highest first; the caller must make sure they exist. Each char passes through
// uint8_t so that a byte of 0x80 or more is not sign-extended over the higher bits.
std::uint32_t be32(const std::string& s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

// Returns the neighbour closest to a + b - c. Ties go to a, then b, an order the PNG format fixes.
// For a=10, b=20, c=12 the estimate is 18 and the distances are 8, 2 and 6, so b wins.
int paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

std::optional<DRUGreyBitmap> druDecodePng(const std::string& png) {
  static const std::string kSignature("\x89PNG\r\n\x1a\n", 8);
  if (png.size() < 8 || png.compare(0, 8, kSignature) != 0) return std::nullopt;
  std::size_t at = 8;
  int width = 0, height = 0, channels = 0;
  std::string idat;
  // A chunk has 12 bytes besides its body (length, type, CRC). This condition also keeps the
  // subtraction in the length check from wrapping below zero.
  while (at + 12 <= png.size()) {
    std::uint32_t len = be32(png, at);
    if (len > png.size() - at - 12) return std::nullopt;
    std::string type = png.substr(at + 4, 4);
    std::string body = png.substr(at + 8, len);
    if (type == "IHDR" && len >= 13) {
      width = static_cast<int>(be32(body, 0));
      height = static_cast<int>(be32(body, 4));
      int depth = std::uint8_t(body[8]), colour = std::uint8_t(body[9]), interlace = std::uint8_t(body[12]);
      if (depth != 8 || interlace != 0) return std::nullopt;
      // Bytes per pixel for the colour type; palette images end up as 0 and are refused.
      channels = colour == 0 ? 1 : colour == 4 ? 2 : colour == 2 ? 3 : colour == 6 ? 4 : 0;
      if (channels == 0) return std::nullopt;
    } else if (type == "IDAT") {
      idat += body;
    } else if (type == "IEND") {
      break;
    }
    at += 12 + len;
  }
  // Also catches a missing IHDR, which leaves width at 0, and sizes that turn negative in the cast
  // to int. The limit bounds the buffer below to 512 * (512 * 4 + 1) = 1049088 bytes.
  if (width <= 0 || height <= 0 || width > 512 || height > 512 || idat.empty()) return std::nullopt;
  const std::size_t stride = static_cast<std::size_t>(width) * channels;
  // Each row is preceded by one filter byte: 10 RGB pixels by 4 rows need (30 + 1) * 4 = 124
  // bytes.
  uLongf rawLen = static_cast<uLongf>((stride + 1) * height);
  std::string raw(rawLen, '\0');
  // rawLen goes in as the capacity and comes back as the size written. Demanding an exact match
  // means the loops below never read a row that was not filled.
  if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawLen, reinterpret_cast<const Bytef*>(idat.data()),
                 static_cast<uLong>(idat.size())) != Z_OK ||
      rawLen != raw.size())
    return std::nullopt;
  std::string prev(stride, '\0'), cur(stride, '\0');
  DRUGreyBitmap out{width, height, std::string(static_cast<std::size_t>(width) * height, '\0')};
  for (int y = 0; y < height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * (stride + 1);
    int filter = std::uint8_t(raw[row]);
    for (std::size_t i = 0; i < stride; ++i) {
      int x = std::uint8_t(raw[row + 1 + i]);
      // The left neighbour is one whole pixel back, not one byte. Neighbours outside the picture
      // count as 0, which is why prev starts zeroed.
      int a = i >= static_cast<std::size_t>(channels) ? std::uint8_t(cur[i - channels]) : 0;
      int b = std::uint8_t(prev[i]);
      int c = i >= static_cast<std::size_t>(channels) ? std::uint8_t(prev[i - channels]) : 0;
      switch (filter) {
        case 0: break;
        case 1: x += a; break;
        case 2: x += b; break;
        case 3: x += (a + b) / 2; break;
        case 4: x += paeth(a, b, c); break;
        default: return std::nullopt;
      }
      // Filter sums wrap at 256: 200 + 100 is stored as 44.
      cur[i] = static_cast<char>(x & 0xff);
    }
    for (int px = 0; px < width; ++px) {
      const std::size_t p = static_cast<std::size_t>(px) * channels;
      // Colour is averaged; an alpha channel is ignored.
      int grey = channels >= 3 ? (std::uint8_t(cur[p]) + std::uint8_t(cur[p + 1]) + std::uint8_t(cur[p + 2])) / 3
                               : std::uint8_t(cur[p]);
      out.pixels[static_cast<std::size_t>(y) * width + px] = static_cast<char>(grey);
    }
    // The finished row becomes the reference for the next one; the old buffer is overwritten
    // before it is read.
    prev.swap(cur);
  }
  return out;
}

Image druCaptchaImage(const nlohmann::json& imgData) {
  std::string bytes;
  // Any other JSON kind leaves bytes empty, which then fails the signature check.
  if (imgData.is_binary())
    bytes.assign(imgData.get_binary().begin(), imgData.get_binary().end());
  else if (imgData.is_string())
    bytes = imgData.get<std::string>();
  auto bitmap = druDecodePng(bytes);
  if (!bitmap) return Image::solid(Color::whiteColor(), {90, 30});
  DrawContext ctx;
  ctx.setFillColor(Color::whiteColor());
  ctx.fillRect({0, 0, double(bitmap->width), double(bitmap->height)});
  ctx.setFillColor(Color::rgb(40, 40, 40));
  for (int y = 0; y < bitmap->height; ++y) {
    int x = 0;
    while (x < bitmap->width) {
      auto dark = [&](int px) { return std::uint8_t(bitmap->pixels[std::size_t(y) * bitmap->width + px]) < 128; };
      if (!dark(x)) {
        ++x;
        continue;
      }
      // Joins neighbouring dark pixels into one rectangle: columns 5 to 7 of row 2 become {5, 2,
      // 3, 1}.
      int start = x;
      while (x < bitmap->width && dark(x)) ++x;
      ctx.fillRect({double(start), double(y), double(x - start), 1});
    }
  }
  auto list = std::make_shared<DisplayList>(ctx.take());
  return Image::snapshot(list, {double(bitmap->width), double(bitmap->height)}, true, 1, "captcha");
}
