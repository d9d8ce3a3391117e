// The decoding half of the thumbnails, apart in a module of its own: the
// codec libraries it needs (and the many they pull in) are loaded only when
// the first picture is decoded, not with every program that may show one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/media/thumbnailer.h"

namespace velk::media {

struct FrameDecoder {
  // The first picture of a file or web address, scaled to `width` (0: its own size).
  std::optional<RgbFrame> (*ofFile)(const std::string& path, int width, std::string* error,
                                    const std::string& httpHeaders);
  // The same from bytes held in memory.
  std::optional<RgbFrame> (*ofBytes)(std::string_view bytes, int width, std::string* error);
};

// The module's entry, found by name once it is loaded.
inline constexpr const char* kFrameDecoderEntry = "velk_frame_decoder";
using FrameDecoderEntry = const FrameDecoder* (*)();

}  // namespace velk::media
