// The decoding half of the thumbnails, apart in a module of its own: the
// codec libraries it needs (and the many they pull in) are loaded only when
// the first picture is decoded, not with every program that may show one.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "platform/media/thumbnailer.h"

namespace velk::media {

// What a decode may take (see thumbnailer.h): the budget it reserves its
// memory from, and a flag that, once set, makes it give up at its next step.
struct DecodeLimits {
  DecodeBudget* budget = nullptr;
  const std::atomic<bool>* cancelled = nullptr;
};

struct FrameDecoder {
  // The first picture of a file or web address, scaled to `width` (0: its own size).
  std::optional<RgbFrame> (*ofFile)(const std::string& path, int width, std::string* error,
                                    const std::string& httpHeaders, const DecodeLimits& limits);
  // The same from bytes held in memory.
  std::optional<RgbFrame> (*ofBytes)(std::string_view bytes, int width, std::string* error,
                                     const DecodeLimits& limits);
};

// The module's entry, found by name once it is loaded.
inline constexpr const char* kFrameDecoderEntry = "velk_frame_decoder";
using FrameDecoderEntry = const FrameDecoder* (*)();

}  // namespace velk::media
