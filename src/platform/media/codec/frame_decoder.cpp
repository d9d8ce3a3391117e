#include "platform/media/frame_decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace velk::media {

namespace {

struct FormatClose {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct IoFree {
  void operator()(AVIOContext* io) const {
    if (!io) return;
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

void quietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

bool fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Bytes in memory read through a custom I/O context.
struct MemorySource {
  std::string_view bytes;
  std::int64_t pos = 0;

  static int read(void* opaque, std::uint8_t* buf, int size) {
    auto* s = static_cast<MemorySource*>(opaque);
    const auto left = static_cast<std::int64_t>(s->bytes.size()) - s->pos;
    if (left <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<std::int64_t>(left, size));
    std::memcpy(buf, s->bytes.data() + s->pos, static_cast<std::size_t>(n));
    s->pos += n;
    return n;
  }
  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* s = static_cast<MemorySource*>(opaque);
    const auto size = static_cast<std::int64_t>(s->bytes.size());
    if (whence & AVSEEK_SIZE) return size;
    std::int64_t to = offset;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: break;
      case SEEK_CUR: to = s->pos + offset; break;
      case SEEK_END: to = size + offset; break;
      default: return -1;
    }
    if (to < 0 || to > size) return -1;
    s->pos = to;
    return to;
  }
};

// Decodes the first picture of an opened input and scales it to RGB.
std::optional<RgbFrame> decodeFirst(AVFormatContext* fmt, int width, std::string* error) {
  if (avformat_find_stream_info(fmt, nullptr) < 0) return fail(error, "no stream information"), std::nullopt;
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream < 0 || !codec) return fail(error, "no picture stream"), std::nullopt;
  std::unique_ptr<AVCodecContext, CodecFree> dec(avcodec_alloc_context3(codec));
  if (!dec || avcodec_parameters_to_context(dec.get(), fmt->streams[stream]->codecpar) < 0)
    return fail(error, "decoder set-up failed"), std::nullopt;
  dec->thread_count = 1;
  if (avcodec_open2(dec.get(), codec, nullptr) < 0) return fail(error, "decoder cannot open"), std::nullopt;

  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!packet || !frame) return fail(error, "out of memory"), std::nullopt;
  bool got = false, draining = false;
  while (!got) {
    if (!draining) {
      const int r = av_read_frame(fmt, packet.get());
      if (r < 0) {
        draining = true;
        avcodec_send_packet(dec.get(), nullptr);
      } else {
        if (packet->stream_index == stream) avcodec_send_packet(dec.get(), packet.get());
        av_packet_unref(packet.get());
      }
    }
    const int r = avcodec_receive_frame(dec.get(), frame.get());
    if (r == 0) got = true;
    else if (r == AVERROR_EOF || (draining && r != AVERROR(EAGAIN))) break;
    else if (draining && r == AVERROR(EAGAIN)) break;
  }
  if (!got) return fail(error, "no picture decoded"), std::nullopt;
  const int sw = frame->width, sh = frame->height;
  if (sw <= 0 || sh <= 0 || sw > kMaxSourceSide || sh > kMaxSourceSide)
    return fail(error, "picture size out of range"), std::nullopt;
  const int dw = width <= 0 ? sw : std::min(width, sw);
  const int dh = std::max(1, static_cast<int>((static_cast<long long>(sh) * dw + sw / 2) / sw));
  std::unique_ptr<SwsContext, SwsFree> sws(sws_getContext(sw, sh, static_cast<AVPixelFormat>(frame->format), dw, dh,
                                                          AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!sws) return fail(error, "no scaler for the picture"), std::nullopt;
  // The scaler may write past a row's end: it writes into a padded frame of
  // its own, whose rows are then copied out packed.
  std::unique_ptr<AVFrame, FrameFree> rgb(av_frame_alloc());
  if (!rgb) return fail(error, "out of memory"), std::nullopt;
  rgb->format = AV_PIX_FMT_RGB24;
  rgb->width = dw;
  rgb->height = dh;
  if (av_frame_get_buffer(rgb.get(), 64) < 0) return fail(error, "out of memory"), std::nullopt;
  if (sws_scale(sws.get(), frame->data, frame->linesize, 0, sh, rgb->data, rgb->linesize) != dh)
    return fail(error, "scaling failed"), std::nullopt;
  RgbFrame out;
  out.width = dw;
  out.height = dh;
  const auto row = static_cast<std::size_t>(dw) * 3;
  out.pixels.resize(row * static_cast<std::size_t>(dh));
  for (int y = 0; y < dh; ++y)
    std::memcpy(out.pixels.data() + row * static_cast<std::size_t>(y), rgb->data[0] + static_cast<std::ptrdiff_t>(y) * rgb->linesize[0], row);
  return out;
}

std::optional<RgbFrame> frameOfMemory(std::string_view bytes, int width, std::string* error) {
  quietLibraries();
  if (bytes.empty()) return fail(error, "no bytes"), std::nullopt;
  if (bytes.size() > kMaxThumbnailSourceBytes) return fail(error, "file too large"), std::nullopt;
  MemorySource source{bytes, 0};
  constexpr int kBuffer = 64 << 10;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBuffer));
  if (!buffer) return fail(error, "out of memory"), std::nullopt;
  std::unique_ptr<AVIOContext, IoFree> io(
      avio_alloc_context(buffer, kBuffer, 0, &source, &MemorySource::read, nullptr, &MemorySource::seek));
  if (!io) {
    av_free(buffer);
    return fail(error, "out of memory"), std::nullopt;
  }
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return fail(error, "out of memory"), std::nullopt;
  raw->pb = io.get();
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&raw, nullptr, nullptr, nullptr) < 0) return fail(error, "unknown format"), std::nullopt;
  std::unique_ptr<AVFormatContext, FormatClose> fmt(raw);
  return decodeFirst(fmt.get(), width, error);
}

std::optional<RgbFrame> frameOfFile(const std::string& path, int width, std::string* error,
                                   const std::string& httpHeaders) {
  quietLibraries();
  AVFormatContext* raw = nullptr;
  // Files and plain web addresses only; a read that stalls gives up after 10 s.
  // A local file is opened with the file protocol alone and without the time-out:
  // either network setting makes every read of a local file several times slower.
  AVDictionary* options = nullptr;
  const bool web = path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0;
  av_dict_set(&options, "protocol_whitelist", web ? "file,http,tcp" : "file", 0);
  if (web) av_dict_set(&options, "rw_timeout", "10000000", 0);
  if (!httpHeaders.empty()) av_dict_set(&options, "headers", httpHeaders.c_str(), 0);
  const int opened = avformat_open_input(&raw, path.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return fail(error, "cannot open"), std::nullopt;
  std::unique_ptr<AVFormatContext, FormatClose> fmt(raw);
  return decodeFirst(fmt.get(), width, error);
}

constexpr FrameDecoder kDecoder{frameOfFile, frameOfMemory};

}  // namespace

}  // namespace velk::media

extern "C" __attribute__((visibility("default"))) const velk::media::FrameDecoder* velk_frame_decoder() {
  return &velk::media::kDecoder;
}
