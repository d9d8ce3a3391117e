// The encoding half of the sample media, apart in a module of its own: the
// codec libraries it needs (and the many they pull in) are loaded only when
// a sample is made, not with every program that carries the simulator.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velk::sim::samples {

struct SampleEncoder {
  std::optional<std::string> (*drawJpeg)(int width, int height, int seed, const std::string& exifDate);
  bool (*encodeVideo)(const std::filesystem::path& file, int width, int height, int frames, std::string* error);
  std::optional<std::string> (*drawPhoto)(int width, int height, int seed, int grain);
  bool (*jpegMovie)(const std::filesystem::path& file, const std::string& jpeg, int width, int height, int frames,
                    std::string* error);
};

// The module's entry, found by name once it is loaded.
inline constexpr const char* kSampleEncoderEntry = "velk_sample_encoder";
using SampleEncoderEntry = const SampleEncoder* (*)();

}  // namespace velk::sim::samples
