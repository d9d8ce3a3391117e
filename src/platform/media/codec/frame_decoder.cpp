#include "platform/media/frame_decoder.h"

#include "platform/media/picture_header.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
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

// ---- the plan: what a decode may hold, from the header or the stream

std::int64_t ceilShift(std::int64_t v, int shift) { return (v + (std::int64_t{1} << shift) - 1) >> shift; }

// The bytes libavcodec's default allocator takes for a frame of this layout
// and size: planes with rows padded to 64 bytes, each with a little slack.
std::size_t frameBytes(AVPixelFormat format, std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0 || width > (1 << 20) || height > (1 << 20)) return std::numeric_limits<std::size_t>::max();
  const int bytes = av_image_get_buffer_size(format, FFALIGN(static_cast<int>(width), 64),
                                             FFALIGN(static_cast<int>(height), 64), 64);
  if (bytes < 0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(bytes) + 4096;
}

// A frame's planned size allows for the rows and columns a decoder adds to
// reach whole blocks (a JPEG's 16, a video's macroblocks).
constexpr int kBlockSlack = 32;

std::size_t sum(std::size_t a, std::size_t b) {
  return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max() : a + b;
}

std::size_t times(std::size_t a, std::int64_t n) {
  if (n <= 0) return 0;
  const auto un = static_cast<std::size_t>(n);
  return a > std::numeric_limits<std::size_t>::max() / un ? std::numeric_limits<std::size_t>::max() : a * un;
}

// The largest layout a picture of this header may decode into.
AVPixelFormat plannedFormat(const PictureHeader& h) {
  switch (h.kind) {
    case PictureKind::Jpeg: {
      const bool deep = h.precision > 8;
      if (h.components == 1) return deep ? AV_PIX_FMT_GRAY16 : AV_PIX_FMT_GRAY8;
      if (h.components == 3 && h.hSampling[1] == 1 && h.vSampling[1] == 1 && h.hSampling[2] == 1 &&
          h.vSampling[2] == 1 && !deep) {
        const int hs = h.hSampling[0], vs = h.vSampling[0];
        if (hs == 2 && vs == 2) return AV_PIX_FMT_YUVJ420P;
        if (hs == 2 && vs == 1) return AV_PIX_FMT_YUVJ422P;
        if (hs == 1 && vs == 2) return AV_PIX_FMT_YUVJ440P;
        if (hs == 4 && vs == 1) return AV_PIX_FMT_YUVJ411P;
      }
      if (h.components == 2 || h.components == 3) return deep ? AV_PIX_FMT_YUV444P16 : AV_PIX_FMT_YUVJ444P;
      return deep ? AV_PIX_FMT_GBRAP16 : AV_PIX_FMT_GBRAP;  // four components, or not known
    }
    case PictureKind::Png: {
      const bool deep = h.bitDepth > 8;
      // Grey and RGB may carry a transparent colour, which adds alpha.
      if (h.colorType == 0 || h.colorType == 4) return deep ? AV_PIX_FMT_YA16BE : AV_PIX_FMT_YA8;
      if (h.colorType == 3) return AV_PIX_FMT_PAL8;
      return deep ? AV_PIX_FMT_RGBA64BE : AV_PIX_FMT_RGBA;
    }
    case PictureKind::Gif: return AV_PIX_FMT_BGRA;
    case PictureKind::Bmp:
      if (h.bitsPerPixel <= 8) return AV_PIX_FMT_PAL8;
      if (h.bitsPerPixel == 16) return AV_PIX_FMT_RGB565;
      if (h.bitsPerPixel == 24) return AV_PIX_FMT_BGR24;
      if (h.bitsPerPixel == 32) return AV_PIX_FMT_BGRA;
      return AV_PIX_FMT_RGBA64BE;
  }
  return AV_PIX_FMT_RGBA64BE;
}

// A progressive JPEG holds every block's coefficients (64 of 2 bytes, and a
// little more) at its full size, whatever size it is decoded at.
std::size_t coefficientBytes(const PictureHeader& h) {
  if (h.components == 0) {  // not known: four at full size
    const auto blocks = static_cast<std::size_t>((h.width + 7) / 8);
    return times(times(blocks, (h.height + 7) / 8), 4 * (64 * 2 + 2));
  }
  int hMax = 1, vMax = 1;
  for (int c = 0; c < h.components; ++c) {
    hMax = std::max(hMax, h.hSampling[c]);
    vMax = std::max(vMax, h.vSampling[c]);
  }
  const std::int64_t columns = (h.width + 8 * hMax - 1) / (8 * hMax);
  const std::int64_t rows = (h.height + 8 * vMax - 1) / (8 * vMax);
  std::size_t blocks = 0;
  for (int c = 0; c < h.components; ++c) blocks = sum(blocks, times(static_cast<std::size_t>(columns * h.hSampling[c]), rows * h.vSampling[c]));
  return times(blocks, 64 * 2 + 2);
}

struct Plan {
  int lowres = 0;               // a JPEG's down-scaling: 1/2^lowres
  std::size_t frames = 0;       // the frame memory the decoder may ask for
  std::size_t cost = 0;         // what the decode reserves of the budget
  std::int64_t maxPixels = 0;   // the largest picture it may decode
  std::string refusal;          // set: not decoded, and why
};

std::string mib(std::size_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB"; }

bool sideRefused(std::int64_t w, std::int64_t h, Plan& plan) {
  if (w <= kMaxSourceSide && h <= kMaxSourceSide) return false;
  plan.refusal = "the picture is " + std::to_string(w) + " x " + std::to_string(h) + ", over " +
                 std::to_string(kMaxSourceSide) + " on a side";
  return true;
}

void checkBudget(Plan& plan, std::size_t budget) {
  if (plan.refusal.empty() && plan.cost > budget)
    plan.refusal = "decoding it would take " + mib(plan.cost) + ", over the " + mib(budget) + " budget";
}

// The largest down-scaling that still gives at least `width` columns.
int lowresFor(std::int64_t sourceWidth, int width) {
  int lowres = 0;
  while (width > 0 && lowres < 3 && ceilShift(sourceWidth, lowres + 1) >= width) ++lowres;
  return lowres;
}

std::int64_t pixelsOf(std::int64_t w, std::int64_t h) {
  return static_cast<std::int64_t>(FFALIGN(static_cast<int>(w) + kBlockSlack, 64)) * (h + kBlockSlack);
}

// A picture whose header was read: its size, layout and file.
Plan planPicture(const PictureHeader& h, std::int64_t sourceBytes, int width, std::size_t budget) {
  Plan plan;
  if (sideRefused(h.width, h.height, plan)) return plan;
  if (h.kind == PictureKind::Jpeg) plan.lowres = lowresFor(h.width, width);
  plan.frames = frameBytes(plannedFormat(h), ceilShift(h.width, plan.lowres) + kBlockSlack,
                           ceilShift(h.height, plan.lowres) + kBlockSlack);
  plan.cost = sum(plan.frames, times(static_cast<std::size_t>(std::max<std::int64_t>(sourceBytes, 0)), kSourceCopies));
  if (h.kind == PictureKind::Jpeg && h.progressive) plan.cost = sum(plan.cost, coefficientBytes(h));
  plan.maxPixels = pixelsOf(h.width, h.height);
  checkBudget(plan, budget);
  return plan;
}

// Demuxers that read a whole picture file as one packet.
bool pictureFormat(const AVInputFormat* format) {
  if (!format || !format->name) return false;
  const std::string_view name(format->name);
  return name.rfind("image2", 0) == 0 || (name.size() > 5 && name.substr(name.size() - 5) == "_pipe") ||
         name == "ico" || name == "gif";
}

// A stream known by its parameters: a video (its frames and tables), or a
// picture of a kind whose header is not read here.
Plan planStream(const AVCodecParameters& par, bool picture, std::int64_t sourceBytes, int width, std::size_t budget) {
  Plan plan;
  const std::size_t source = picture ? times(static_cast<std::size_t>(std::max<std::int64_t>(sourceBytes, 0)), kSourceCopies) : 0;
  const int frames = picture ? 1 : kStreamFrames;
  const int held = picture ? 1 : kStreamFrames + 1;
  if (par.width > 0 && par.height > 0) {
    if (sideRefused(par.width, par.height, plan)) return plan;
    if (par.codec_id == AV_CODEC_ID_MJPEG) plan.lowres = lowresFor(par.width, width);
    // A layout the parameters do not name yet is taken as deep as a phone's
    // video gets (16 bits a sample, 4:2:0), or a JPEG's widest.
    const auto format = par.format >= 0 ? static_cast<AVPixelFormat>(par.format)
                        : par.codec_id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ444P
                                                             : AV_PIX_FMT_YUV420P16;
    const std::size_t frame = frameBytes(format, ceilShift(par.width, plan.lowres) + kBlockSlack,
                                         ceilShift(par.height, plan.lowres) + kBlockSlack);
    plan.frames = times(frame, frames);
    plan.cost = sum(times(frame, held), source);
    plan.maxPixels = pixelsOf(par.width, par.height);
  } else {
    // No size before decoding: the whole budget, and frames of at most the
    // size that fits it.
    plan.cost = budget;
    if (source >= budget) {
      plan.refusal = "its file alone would take " + mib(source) + ", over the " + mib(budget) + " budget";
      return plan;
    }
    plan.frames = (budget - source) / static_cast<std::size_t>(held) * static_cast<std::size_t>(frames);
    const int perPixel = std::max(1, av_image_get_buffer_size(AV_PIX_FMT_YUV420P16, 64, 64, 1) / (64 * 64));
    plan.maxPixels = static_cast<std::int64_t>(plan.frames / static_cast<std::size_t>(frames) / static_cast<std::size_t>(perPixel));
  }
  checkBudget(plan, budget);
  return plan;
}

// ---- the decode, held to its plan

// Every frame the decoder asks for counts against the planned frame memory;
// one beyond it is refused before it is allocated.
struct FrameGuard {
  std::size_t allowed = 0;
  std::size_t taken = 0;
  bool refused = false;
};

int guardedBuffer(AVCodecContext* context, AVFrame* frame, int flags) {
  auto* guard = static_cast<FrameGuard*>(context->opaque);
  const std::size_t bytes = frameBytes(static_cast<AVPixelFormat>(frame->format), frame->width, frame->height);
  if (bytes > guard->allowed - guard->taken) {
    guard->refused = true;
    return AVERROR(ENOMEM);
  }
  guard->taken += bytes;
  return avcodec_default_get_buffer2(context, frame, flags);
}

int interrupted(void* opaque) {
  const auto* cancelled = static_cast<const std::atomic<bool>*>(opaque);
  return cancelled && cancelled->load() ? 1 : 0;
}

// The budget a decode holds until it ends.
class Reservation {
 public:
  Reservation(DecodeBudget& budget) : budget_(budget) {}
  ~Reservation() { budget_.release(held_); }
  bool take(std::size_t bytes, const std::atomic<bool>* cancelled) {
    if (!budget_.acquire(bytes, cancelled)) return false;
    held_ = bytes;
    return true;
  }
  void keepOnly(std::size_t bytes) {
    if (bytes >= held_) return;
    budget_.release(held_ - bytes);
    held_ = bytes;
  }

 private:
  DecodeBudget& budget_;
  std::size_t held_ = 0;
};

struct Source {
  std::string path;  // a file or web address; empty for bytes
  std::string_view bytes;
  std::string httpHeaders;
};

bool cancelledNow(const DecodeLimits& limits) { return limits.cancelled && limits.cancelled->load(); }

std::unique_ptr<AVCodecContext, CodecFree> openDecoder(const AVCodec* codec, const AVCodecParameters* par,
                                                       const Plan& plan, FrameGuard& guard, std::string* error) {
  std::unique_ptr<AVCodecContext, CodecFree> dec(avcodec_alloc_context3(codec));
  if (!dec || (par && avcodec_parameters_to_context(dec.get(), par) < 0)) return fail(error, "decoder set-up failed"), nullptr;
  dec->thread_count = 1;
  dec->lowres = std::min(plan.lowres, static_cast<int>(codec->max_lowres));
  dec->max_pixels = plan.maxPixels;
  dec->opaque = &guard;
  dec->get_buffer2 = guardedBuffer;
  if (avcodec_open2(dec.get(), codec, nullptr) < 0) return fail(error, "decoder cannot open"), nullptr;
  return dec;
}

// Why a decode that ended gave no picture, if it did not.
bool decodedWell(bool got, const FrameGuard& guard, const Plan& plan, const DecodeLimits& limits, std::string* error) {
  if (cancelledNow(limits)) return fail(error, "cancelled");
  if (!got && guard.refused)
    return fail(error, "the decoder asked for more frame memory than its header allows (" + mib(plan.frames) + ")");
  if (!got) return fail(error, "no picture decoded");
  return true;
}

// The decoded picture scaled to `width` (0: its own) in packed RGB.
std::optional<RgbFrame> toRgb(const AVFrame& decoded, int width, std::string* error) {
  const AVFrame* frame = &decoded;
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

// A JPEG, PNG or BMP held in memory, handed to its decoder whole as one
// packet (the one copy a packet needs), without a demuxer: a demuxer would
// look for the picture's end through all of its bytes, and copy them twice.
std::optional<RgbFrame> decodeHeld(std::string_view bytes, const PictureHeader& header, const Plan& plan, int width,
                                   std::string* error, const DecodeLimits& limits) {
  const AVCodecID id = header.kind == PictureKind::Jpeg ? AV_CODEC_ID_MJPEG
                       : header.kind == PictureKind::Png ? AV_CODEC_ID_PNG
                                                         : AV_CODEC_ID_BMP;
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) return fail(error, "no decoder for the picture"), std::nullopt;
  Reservation reservation(*limits.budget);
  if (!reservation.take(plan.cost, limits.cancelled)) return fail(error, "cancelled"), std::nullopt;
  FrameGuard guard{plan.frames, 0, false};
  auto dec = openDecoder(codec, nullptr, plan, guard, error);
  if (!dec) return std::nullopt;
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!packet || !frame || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE) ||
      av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0)
    return fail(error, "out of memory"), std::nullopt;
  std::memcpy(packet->data, bytes.data(), bytes.size());
  packet->flags |= AV_PKT_FLAG_KEY;
  const int sent = avcodec_send_packet(dec.get(), packet.get());
  packet.reset();  // the decoder holds what it needs of it
  bool got = false;
  if (sent >= 0) {
    got = avcodec_receive_frame(dec.get(), frame.get()) == 0;
    if (!got && !guard.refused && avcodec_send_packet(dec.get(), nullptr) >= 0)
      got = avcodec_receive_frame(dec.get(), frame.get()) == 0;
  }
  if (!decodedWell(got, guard, plan, limits, error)) return std::nullopt;
  return toRgb(*frame, width, error);
}

std::optional<RgbFrame> decodeSource(const Source& src, int width, std::string* error, const DecodeLimits& limits) {
  quietLibraries();
  if (!limits.budget) return fail(error, "no decode budget"), std::nullopt;
  const std::size_t budget = limits.budget->total();
  const bool fromBytes = src.path.empty();
  const bool web = src.path.rfind("http://", 0) == 0 || src.path.rfind("https://", 0) == 0;

  // What the bytes on this machine say, before anything is decoded.
  std::int64_t sourceBytes = 0;
  std::optional<PictureHeader> header;
  if (fromBytes) {
    if (src.bytes.empty()) return fail(error, "no bytes"), std::nullopt;
    sourceBytes = static_cast<std::int64_t>(src.bytes.size());
    header = readPictureHeader(src.bytes);
    if (!header && src.bytes.size() > kMaxThumbnailSourceBytes) return fail(error, "file too large"), std::nullopt;
  } else if (!web) {
    struct stat st {};
    if (::stat(src.path.c_str(), &st) != 0) return fail(error, "cannot open"), std::nullopt;
    if (!S_ISREG(st.st_mode)) return fail(error, "not a file"), std::nullopt;
    sourceBytes = st.st_size;
    header = readPictureHeaderOfFile(src.path);
  }
  std::optional<Plan> plan;
  if (header) {
    plan = planPicture(*header, sourceBytes, width, budget);
    if (!plan->refusal.empty()) return fail(error, plan->refusal), std::nullopt;
    if (fromBytes && header->kind != PictureKind::Gif) return decodeHeld(src.bytes, *header, *plan, width, error, limits);
  }

  // The input, opened (its header read by the demuxer, no packet yet).
  MemorySource memory{src.bytes, 0};
  std::unique_ptr<AVIOContext, IoFree> io;
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return fail(error, "out of memory"), std::nullopt;
  raw->interrupt_callback = {interrupted, const_cast<std::atomic<bool>*>(limits.cancelled)};
  int opened = 0;
  if (fromBytes) {
    constexpr int kBuffer = 64 << 10;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBuffer));
    if (buffer) io.reset(avio_alloc_context(buffer, kBuffer, 0, &memory, &MemorySource::read, nullptr, &MemorySource::seek));
    if (!io) {
      av_free(buffer);
      avformat_free_context(raw);
      return fail(error, "out of memory"), std::nullopt;
    }
    raw->pb = io.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    opened = avformat_open_input(&raw, nullptr, nullptr, nullptr);
  } else {
    // Files and plain web addresses only; a read that stalls gives up after 10 s.
    // A local file is opened with the file protocol alone and without the time-out:
    // either network setting makes every read of a local file several times slower.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", web ? "file,http,tcp" : "file", 0);
    if (web) av_dict_set(&options, "rw_timeout", "10000000", 0);
    if (!src.httpHeaders.empty()) av_dict_set(&options, "headers", src.httpHeaders.c_str(), 0);
    opened = avformat_open_input(&raw, src.path.c_str(), nullptr, &options);
    av_dict_free(&options);
  }
  if (opened < 0) return fail(error, cancelledNow(limits) ? "cancelled" : fromBytes ? "unknown format" : "cannot open"), std::nullopt;
  std::unique_ptr<AVFormatContext, FormatClose> fmt(raw);

  Reservation reservation(*limits.budget);
  bool reserved = false;
  const AVCodec* codec = nullptr;
  int stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream < 0 || !codec) {
    // A container that names its streams only once packets are read: the
    // probe may decode, so it runs on the whole budget, its pictures bounded.
    const Plan bound = planStream(AVCodecParameters{}, pictureFormat(fmt->iformat), sourceBytes, width, budget);
    if (!bound.refusal.empty()) return fail(error, bound.refusal), std::nullopt;
    if (!reservation.take(budget, limits.cancelled)) return fail(error, "cancelled"), std::nullopt;
    reserved = true;
    std::vector<AVDictionary*> options(fmt->nb_streams, nullptr);
    for (auto*& o : options) av_dict_set_int(&o, "max_pixels", bound.maxPixels, 0);
    const int found = avformat_find_stream_info(fmt.get(), options.empty() ? nullptr : options.data());
    for (auto*& o : options) av_dict_free(&o);
    if (found < 0) return fail(error, cancelledNow(limits) ? "cancelled" : "no stream information"), std::nullopt;
    stream = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream < 0 || !codec) return fail(error, "no picture stream"), std::nullopt;
  }
  const AVCodecParameters& par = *fmt->streams[stream]->codecpar;
  if (!plan) {
    plan = planStream(par, pictureFormat(fmt->iformat), sourceBytes, width, budget);
    if (!plan->refusal.empty()) return fail(error, plan->refusal), std::nullopt;
  }
  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!packet || !frame) return fail(error, "out of memory"), std::nullopt;
  // The stream's first packet is read before the budget is taken: a slow
  // router's first bytes keep no other decode waiting.
  bool pending = false, draining = false;
  while (!pending && !draining && !cancelledNow(limits)) {
    if (av_read_frame(fmt.get(), packet.get()) < 0) draining = true;
    else if (packet->stream_index == stream) pending = true;
    else av_packet_unref(packet.get());
  }
  if (reserved) {
    reservation.keepOnly(plan->cost);
  } else if (!reservation.take(plan->cost, limits.cancelled)) {
    return fail(error, "cancelled"), std::nullopt;
  }

  FrameGuard guard{plan->frames, 0, false};
  auto dec = openDecoder(codec, &par, *plan, guard, error);
  if (!dec) return std::nullopt;
  if (draining) avcodec_send_packet(dec.get(), nullptr);
  bool got = false;
  while (!got && !cancelledNow(limits)) {
    if (pending) {
      avcodec_send_packet(dec.get(), packet.get());
      av_packet_unref(packet.get());
      pending = false;
    } else if (!draining) {
      const int r = av_read_frame(fmt.get(), packet.get());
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
    if (guard.refused) break;
  }
  if (!decodedWell(got, guard, *plan, limits, error)) return std::nullopt;
  return toRgb(*frame, width, error);
}

std::optional<RgbFrame> frameOfMemory(std::string_view bytes, int width, std::string* error, const DecodeLimits& limits) {
  return decodeSource(Source{{}, bytes, {}}, width, error, limits);
}

std::optional<RgbFrame> frameOfFile(const std::string& path, int width, std::string* error,
                                   const std::string& httpHeaders, const DecodeLimits& limits) {
  return decodeSource(Source{path, {}, httpHeaders}, width, error, limits);
}

constexpr FrameDecoder kDecoder{frameOfFile, frameOfMemory};

}  // namespace

}  // namespace velk::media

extern "C" __attribute__((visibility("default"))) const velk::media::FrameDecoder* velk_frame_decoder() {
  return &velk::media::kDecoder;
}
