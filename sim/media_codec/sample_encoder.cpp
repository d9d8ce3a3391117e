/*
 * Draws sample pictures and movies with the FFmpeg libraries and hands its makers out as one table
 * through a C function. Still pictures share one JPEG encoder, which takes a callback to draw the
 * frame, and come back as bytes; movies go straight to a file. The drawing depends on its
 * arguments alone, and calls share no mutable state. A movie must be written in order: open the
 * file, then header, packets and trailer.
 */
#include "sim/sample_encoder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace velk::sim::samples {

namespace fs = std::filesystem;

namespace {

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Fills a YUV 4:2:0 frame with a picture of its own for `seed` and `t`.
void paint(AVFrame& frame, int seed, int t) {
  // Rows are stepped by linesize, which may exceed the width because of padding. For seeds from 0
  // up, luma is at most 40 + 159 + 30 = 229; the 16-pixel bars move 4 pixels left with each t.
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const int bar = ((x + t * 4) / 16 + seed) % 4;
      frame.data[0][y * frame.linesize[0] + x] = static_cast<uint8_t>(40 + (x + y + seed * 37) % 160 + bar * 10);
    }
  }
  // One chroma sample covers 2x2 pixels; such seeds give 96 to 159, around the neutral 128.
  for (int y = 0; y < frame.height / 2; ++y) {
    for (int x = 0; x < frame.width / 2; ++x) {
      frame.data[1][y * frame.linesize[1] + x] = static_cast<uint8_t>(128 + ((seed * 29 + x) % 64) - 32);
      frame.data[2][y * frame.linesize[2] + x] = static_cast<uint8_t>(128 + ((seed * 53 + y + t) % 64) - 32);
    }
  }
}

std::unique_ptr<AVFrame, FrameFree> makeFrame(AVPixelFormat format, int width, int height) {
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!frame) return nullptr;
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  return frame;
}

// An APP1 segment with the EXIF date of the original: TIFF header, IFD0 with
// the pointer to the EXIF IFD, which holds DateTimeOriginal.
std::string exifSegment(const std::string& date) {
  // Offsets count from the start of this header: 8 bytes, then 18 for each one-entry directory (2
  // count, 12 entry, 4 next), so the second directory starts at 26 and the date at 44. The
  // explicit length keeps the NUL.
  std::string tiff = std::string("II*\0", 4);
  auto u16 = [&](unsigned v) { tiff += static_cast<char>(v & 0xFF), tiff += static_cast<char>(v >> 8 & 0xFF); };
  auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
  u32(8);                              // IFD0
  u16(1), u16(0x8769), u16(4), u32(1), u32(26), u32(0);  // -> EXIF IFD at 26
  u16(1), u16(0x9003), u16(2), u32(20), u32(44), u32(0);  // DateTimeOriginal at 44
  // Nineteen characters (YYYY:MM:DD HH:MM:SS) and the NUL make up the 20 bytes declared in the
  // entry above.
  tiff += date.substr(0, 19);
  tiff += '\0';
  const std::string body = std::string("Exif\0\0", 6) + tiff;
  // The length counts its own two bytes but not the marker: 6 + 64 + 2 = 72 for a full date. It is
  // big-endian, unlike the TIFF part.
  const std::size_t length = body.size() + 2;
  return std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + body;
}


// One picture, drawn by `draw` into a frame of width x height, as a
// baseline JPEG at quantiser `quality` (lower is finer).
std::optional<std::string> encodeJpeg(int width, int height, int quality, const std::function<void(AVFrame&)>& draw) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!codec) return std::nullopt;
  std::unique_ptr<AVCodecContext, CodecContextFree> ctx(avcodec_alloc_context3(codec));
  if (!ctx) return std::nullopt;
  ctx->width = width;
  ctx->height = height;
  ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
  ctx->time_base = AVRational{1, 25};
  ctx->color_range = AVCOL_RANGE_JPEG;
  // Asks for a fixed quantiser instead of a bit rate; the quality is scaled to the library's
  // lambda units and repeated on the frame.
  ctx->flags |= AV_CODEC_FLAG_QSCALE;
  ctx->global_quality = FF_QP2LAMBDA * quality;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return std::nullopt;
  auto frame = makeFrame(AV_PIX_FMT_YUVJ420P, width, height);
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!frame || !packet) return std::nullopt;
  draw(*frame);
  frame->pts = 0;
  frame->quality = ctx->global_quality;
  // The null frame says that no more will come, so the loop below can collect everything still
  // held.
  if (avcodec_send_frame(ctx.get(), frame.get()) < 0 || avcodec_send_frame(ctx.get(), nullptr) < 0) return std::nullopt;
  std::string out;
  while (avcodec_receive_packet(ctx.get(), packet.get()) == 0) {
    out.append(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
    av_packet_unref(packet.get());
  }
  // The start and end markers alone take four bytes. This check also guarantees that jpegOf can
  // insert at offset 2.
  if (out.size() < 4) return std::nullopt;
  return out;
}

std::optional<std::string> jpegOf(int width, int height, int seed, const std::string& exifDate) {
  auto out = encodeJpeg(width, height, 3, [seed](AVFrame& frame) { paint(frame, seed, 0); });
  // Offset 2 is just behind the start-of-image marker, so the EXIF segment comes before the
  // others.
  if (out && !exifDate.empty()) out->insert(2, exifSegment(exifDate));
  return out;
}

// An output file of the muxer's format, its file closed with it; null when
// there is no such muxer.
std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> outputOf(const char* muxer, const fs::path& file) {
  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, muxer, file.c_str()) < 0) raw = nullptr;
  // Runs only for a non-null context; the file must be closed before the context holding its
  // handle is freed.
  return {raw, [](AVFormatContext* f) {
            if (f->pb) avio_closep(&f->pb);
            avformat_free_context(f);
          }};
}

bool videoOf(const fs::path& file, int width, int height, int frames, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  auto fmt = outputOf("mp4", file);
  if (!fmt) return fail("no MP4 muxer");
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!codec) return fail("no MPEG-4 encoder");
  AVStream* stream = avformat_new_stream(fmt.get(), nullptr);
  std::unique_ptr<AVCodecContext, CodecContextFree> ctx(avcodec_alloc_context3(codec));
  if (!stream || !ctx) return fail("cannot make the stream");
  ctx->width = width;
  ctx->height = height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = AVRational{1, 25};
  ctx->framerate = AVRational{25, 1};
  ctx->gop_size = 12;
  ctx->bit_rate = 400000;
  // Must be set before the encoder opens: such a container wants the codec headers in the stream's
  // parameters, which are copied from the opened context.
  if (fmt->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return fail("cannot open the encoder");
  if (avcodec_parameters_from_context(stream->codecpar, ctx.get()) < 0) return fail("cannot set the stream");
  stream->time_base = ctx->time_base;
  if (avio_open(&fmt->pb, file.c_str(), AVIO_FLAG_WRITE) < 0) return fail("cannot write the file");
  if (avformat_write_header(fmt.get(), nullptr) < 0) return fail("cannot write the header");
  auto frame = makeFrame(AV_PIX_FMT_YUV420P, width, height);
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!frame || !packet) return fail("out of memory");
  // Writes every packet the encoder has ready; having none yet is also a success. The muxer may
  // change the stream's time base when it writes the header, hence the rescaling: at 1/12800,
  // frame 1 becomes 512.
  auto drain = [&]() {
    while (avcodec_receive_packet(ctx.get(), packet.get()) == 0) {
      av_packet_rescale_ts(packet.get(), ctx->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(fmt.get(), packet.get()) < 0) return false;
    }
    return true;
  };
  for (int i = 0; i < frames; ++i) {
    // The encoder may still refer to the last picture's buffer, so painting needs one that is not
    // shared.
    if (av_frame_make_writable(frame.get()) < 0) return fail("frame not writable");
    paint(*frame, 3, i);
    frame->pts = i;
    if (avcodec_send_frame(ctx.get(), frame.get()) < 0 || !drain()) return fail("cannot encode");
  }
  if (avcodec_send_frame(ctx.get(), nullptr) < 0 || !drain()) return fail("cannot finish the video");
  // The MP4 index is written here; without it a player cannot find the frames.
  if (av_write_trailer(fmt.get()) < 0) return fail("cannot finish the file");
  return true;
}

// A camera's photo: a picture with the grain of a sensor, which no JPEG
// compresses away.
std::optional<std::string> photoOf(int width, int height, int seed, int grain) {
  return encodeJpeg(width, height, 2, [&](AVFrame& frame) {
    // An xorshift generator whose state runs on through all three planes, so the order of the
    // loops is part of the result.
    std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(seed) * 7919u;
    // One more than the grain, so grain 0 gives a modulus of 1 and no noise instead of a division
    // by zero. At grain 128 this is 129, and chroma runs from 96 to 160.
    const std::uint32_t levels = static_cast<std::uint32_t>(std::clamp(grain, 0, 128)) + 1;
    for (int plane = 0; plane < 3; ++plane) {
      const int w = plane ? width / 2 : width, h = plane ? height / 2 : height;
      for (int y = 0; y < h; ++y) {
        for (int i = 0; i < w; ++i) {
          x ^= x << 13, x ^= x >> 17, x ^= x << 5;
          const int base = plane ? 128 - static_cast<int>(levels / 4) : (i + y + seed * 31) / 16 % 180;
          frame.data[plane][y * frame.linesize[plane] + i] =
              static_cast<uint8_t>(base + static_cast<int>(x % (plane ? levels / 2 + 1 : levels)));
        }
      }
    }
  });
}

// A QuickTime movie of `frames` copies of one JPEG picture (Motion JPEG),
// whose track says it is width x height: the picture's own size, or another.
bool jpegMovieOf(const fs::path& file, const std::string& jpeg, int width, int height, int frames, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  auto fmt = outputOf("mov", file);
  if (!fmt) return fail("no QuickTime muxer");
  AVStream* stream = avformat_new_stream(fmt.get(), nullptr);
  if (!stream) return fail("cannot make the stream");
  // No encoder is opened here, so the stream is described by hand; the size is not compared with
  // the JPEG's.
  stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  stream->codecpar->codec_id = AV_CODEC_ID_MJPEG;
  stream->codecpar->width = width;
  stream->codecpar->height = height;
  stream->codecpar->format = AV_PIX_FMT_YUVJ420P;
  stream->time_base = AVRational{1, 25};
  if (avio_open(&fmt->pb, file.c_str(), AVIO_FLAG_WRITE) < 0) return fail("cannot write the file");
  if (avformat_write_header(fmt.get(), nullptr) < 0) return fail("cannot write the header");
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!packet) return fail("out of memory");
  for (int i = 0; i < frames; ++i) {
    // Writing a packet hands its buffer over to the muxer, so every round needs a new one.
    if (av_new_packet(packet.get(), static_cast<int>(jpeg.size())) < 0) return fail("out of memory");
    std::memcpy(packet->data, jpeg.data(), jpeg.size());
    packet->pts = packet->dts = av_rescale_q(i, AVRational{1, 25}, stream->time_base);
    packet->duration = av_rescale_q(1, AVRational{1, 25}, stream->time_base);
    packet->flags |= AV_PKT_FLAG_KEY;
    packet->stream_index = stream->index;
    if (av_interleaved_write_frame(fmt.get(), packet.get()) < 0) return fail("cannot write a frame");
  }
  if (av_write_trailer(fmt.get()) < 0) return fail("cannot finish the file");
  return true;
}

// The functions are matched by position, so their order must follow SampleEncoder's members.
constexpr SampleEncoder kEncoder{jpegOf, videoOf, photoOf, jpegMovieOf};

}  // namespace

}  // namespace velk::sim::samples

// C linkage and default visibility give a plain, exported name that can be looked up at run time.
// The table is static and must not be freed.
extern "C" __attribute__((visibility("default"))) const velk::sim::samples::SampleEncoder* velk_sample_encoder() {
  return &velk::sim::samples::kEncoder;
}
