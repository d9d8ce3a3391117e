#include "sim/sample_pictures.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace velk::sim::samples {

namespace {

void put16(std::string& s, unsigned v) {
  s += static_cast<char>((v >> 8) & 0xFF);
  s += static_cast<char>(v & 0xFF);
}

void put32(std::string& s, std::uint32_t v) {
  put16(s, v >> 16);
  put16(s, v & 0xFFFF);
}

// A marker segment: FF, the marker, its length (which counts itself), its body.
void segment(std::string& out, unsigned marker, const std::string& body) {
  out += '\xFF';
  out += static_cast<char>(marker);
  put16(out, static_cast<unsigned>(body.size() + 2));
  out += body;
}

// Coded bits that are all 0, padded with 1s to a whole byte as the format
// asks; no byte is FF, so none needs stuffing.
std::string zeroBits(std::uint64_t bits) {
  std::string data(static_cast<std::size_t>((bits + 7) / 8), '\0');
  if (bits % 8) data.back() = static_cast<char>(0xFF >> (bits % 8));
  return data;
}

void pngChunk(std::string& png, const char* type, const std::string& data) {
  put32(png, static_cast<std::uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  put32(png, static_cast<std::uint32_t>(
                 ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// The zlib stream of `total` zero bytes. Each MiB is deflated on its own (a
// full flush between them), so every MiB after the first two comes out as
// the same bytes, which are repeated instead of deflated again.
std::string zlibZeros(std::uint64_t total) {
  constexpr std::size_t kPiece = 1u << 20;
  const std::vector<Bytef> zeros(kPiece, 0);
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::vector<Bytef> buffer(kPiece);
  auto deflatePiece = [&](std::size_t bytes, int flush) {
    std::string out;
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(bytes);
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, flush);
      out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
    return out;
  };
  std::string stream("\x78\xDA", 2);
  std::uint64_t left = total;
  std::string previous;
  int same = 0;
  while (left > kPiece) {
    if (same >= 1) {
      stream += previous;
    } else {
      std::string piece = deflatePiece(kPiece, Z_FULL_FLUSH);
      same = piece == previous ? same + 1 : 0;
      previous = std::move(piece);
      stream += previous;
    }
    left -= kPiece;
  }
  stream += deflatePiece(static_cast<std::size_t>(left), Z_FINISH);
  deflateEnd(&z);
  // Adler-32 of zeros: the first sum stays 1, the second grows by 1 a byte.
  put32(stream, static_cast<std::uint32_t>((total % 65521) << 16 | 1));
  return stream;
}

}  // namespace

std::string flatJpeg(int width, int height, JpegLayout layout, bool progressive, bool claimOnly) {
  const bool gray = layout == JpegLayout::Gray;
  const bool sub = layout == JpegLayout::Yuv420;
  const int mcuSide = sub ? 16 : 8;
  const int blocksPerMcu = gray ? 1 : sub ? 6 : 3;
  std::string out("\xFF\xD8", 2);
  segment(out, 0xDB, std::string(1, '\0') + std::string(64, '\x01'));  // one table of ones
  std::string frame;
  frame += '\x08';
  put16(frame, static_cast<unsigned>(height));
  put16(frame, static_cast<unsigned>(width));
  frame += static_cast<char>(gray ? 1 : 3);
  frame += std::string("\x01", 1) + static_cast<char>(sub ? 0x22 : 0x11) + std::string(1, '\0');
  if (!gray) frame += std::string("\x02\x11\x00\x03\x11\x00", 6);
  segment(out, progressive ? 0xC2 : 0xC0, frame);
  // One code each, of one bit: DC difference category 0, and end of block.
  std::string tables;
  for (int tableClass : {0, 1}) {
    tables += static_cast<char>(tableClass << 4);
    tables += '\x01';
    tables += std::string(15, '\0');
    tables += '\0';
  }
  segment(out, 0xC4, tables);
  std::string scan;
  scan += static_cast<char>(gray ? 1 : 3);
  for (int c = 1; c <= (gray ? 1 : 3); ++c) scan += std::string(1, static_cast<char>(c)) + std::string(1, '\0');
  scan += '\0';                                       // first coefficient
  scan += static_cast<char>(progressive ? 0 : 63);  // last: the DC alone in a progressive first scan
  scan += '\0';
  segment(out, 0xDA, scan);
  // The whole picture's blocks, or with claimOnly its first four rows of them.
  const std::uint64_t mcuRows = static_cast<std::uint64_t>((height + mcuSide - 1) / mcuSide);
  const std::uint64_t mcuColumns = static_cast<std::uint64_t>((width + mcuSide - 1) / mcuSide);
  const std::uint64_t count = mcuColumns * (claimOnly ? std::min<std::uint64_t>(4, mcuRows) : mcuRows);
  out += zeroBits(count * static_cast<std::uint64_t>(blocksPerMcu) * (progressive ? 1 : 2));
  out += "\xFF\xD9";
  return out;
}

std::string flatPng(int width, int height, int bitDepth, int colorType, bool claimOnly) {
  const int channels = colorType == 0 ? 1 : colorType == 2 ? 3 : colorType == 4 ? 2 : 4;
  const std::uint64_t row = 1 + static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(channels) *
                                    static_cast<std::uint64_t>(bitDepth / 8);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put32(header, static_cast<std::uint32_t>(width));
  put32(header, static_cast<std::uint32_t>(height));
  header += static_cast<char>(bitDepth);
  header += static_cast<char>(colorType);
  header += std::string(3, '\0');  // deflate, no filter set, no interlace
  pngChunk(png, "IHDR", header);
  const std::uint64_t rows = claimOnly ? std::min<std::uint64_t>(4, static_cast<std::uint64_t>(height))
                                       : static_cast<std::uint64_t>(height);
  pngChunk(png, "IDAT", zlibZeros(row * rows));
  pngChunk(png, "IEND", "");
  return png;
}

}  // namespace velk::sim::samples
