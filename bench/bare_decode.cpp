/*
 * Takes one file through demuxing, decoding on a single thread and scaling, frees everything it
 * made and returns whether a frame came out.
 */
#include "bench/bare_decode.h"

#include <benchmark/benchmark.h>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace velk::bench {

bool bareDecodeAndScale(const std::string& path) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
  avformat_find_stream_info(fmt, nullptr);
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  bool got = false;
  if (stream >= 0 && codec) {
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar);
    dec->thread_count = 1;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_open2(dec, codec, nullptr) == 0) {
      // Packets of other streams are dropped, and the loop ends at the first frame, so the whole
      // file is read only when none comes earlier.
      while (!got && av_read_frame(fmt, pkt) >= 0) {
        if (pkt->stream_index == stream) avcodec_send_packet(dec, pkt);
        av_packet_unref(pkt);
        got = avcodec_receive_frame(dec, frame) == 0;
      }
      // A decoder may hold frames back until it knows the input is over; the null packet tells it
      // so, and a very short file can still give its picture.
      if (!got) {
        avcodec_send_packet(dec, nullptr);
        got = avcodec_receive_frame(dec, frame) == 0;
      }
    }
    if (got) {
      // The height keeps the aspect ratio in whole numbers: 1920x1080 gives 1080 * 120 / 1920 =
      // 67. A very wide frame would round to 0, hence the floor of 1.
      const int w = 120, h = std::max(1, frame->height * 120 / frame->width);
      SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), w, h,
                                       AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
      AVFrame* rgb = av_frame_alloc();
      rgb->format = AV_PIX_FMT_RGB24;
      rgb->width = w;
      rgb->height = h;
      av_frame_get_buffer(rgb, 64);
      if (sws) sws_scale(sws, frame->data, frame->linesize, 0, frame->height, rgb->data, rgb->linesize);
      benchmark::DoNotOptimize(rgb->data[0]);
      av_frame_free(&rgb);
      sws_freeContext(sws);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
  }
  avformat_close_input(&fmt);
  return got;
}

}  // namespace velk::bench
