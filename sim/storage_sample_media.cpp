/*
 * Forwards drawing and encoding requests to a separately loaded encoder module, and fills a folder
 * with sample files made through it. The first request loads the module, and later ones share the
 * table it handed back. Without a table, the picture functions return nullopt and the video
 * functions return false with a reason.
 */
#include "sim/storage_sample_media.h"

#include <fstream>
#include <vector>

#include "platform/module_loader.h"
#include "sim/sample_encoder.h"

namespace velk::sim::samples {

namespace fs = std::filesystem;

namespace {

// The encoding module, loaded once on first use: next to the program, else
// where the build put it.
const SampleEncoder* encoder() {
  // The static's initialiser runs once, even when threads race to the first call. A null result is
  // kept as well, so a failed load is not retried while the program runs.
  static const SampleEncoder* table = []() -> const SampleEncoder* {
    auto entry = reinterpret_cast<SampleEncoderEntry>(
        velk::loadModuleEntry(VELK_SAMPLE_ENCODER_NAME, VELK_SAMPLE_ENCODER_PATH, kSampleEncoderEntry));
    return entry ? entry() : nullptr;
  }();
  return table;
}

}  // namespace

std::optional<std::string> drawJpeg(int width, int height, int seed, const std::string& exifDate) {
  const SampleEncoder* e = encoder();
  return e ? e->drawJpeg(width, height, seed, exifDate) : std::nullopt;
}

bool encodeVideo(const fs::path& file, int width, int height, int frames, std::string* error) {
  const SampleEncoder* e = encoder();
  if (!e) {
    if (error) *error = "the sample encoder cannot be loaded";
    return false;
  }
  return e->encodeVideo(file, width, height, frames, error);
}

std::optional<std::string> drawPhoto(int width, int height, int seed, int grain) {
  const SampleEncoder* e = encoder();
  return e ? e->drawPhoto(width, height, seed, grain) : std::nullopt;
}

bool jpegMovie(const fs::path& file, const std::string& jpeg, int width, int height, int frames, std::string* error) {
  const SampleEncoder* e = encoder();
  if (!e) {
    if (error) *error = "the sample encoder cannot be loaded";
    return false;
  }
  return e->jpegMovie(file, jpeg, width, height, frames, error);
}

bool makeSampleLibrary(const fs::path& dir, std::string* error) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  struct Picture {
    const char* name;
    int w, h, seed;
    const char* date;
  };
  const Picture pictures[] = {{"IMG_0001.JPG", 320, 240, 1, "2024:05:01 10:00:00"},
                              {"IMG_0002.JPG", 240, 320, 2, "2024:05:02 11:30:00"},
                              {"drawing.jpg", 200, 200, 5, ""}};
  for (const auto& p : pictures) {
    auto bytes = drawJpeg(p.w, p.h, p.seed, p.date);
    if (!bytes) {
      if (error) *error = "cannot draw a picture";
      return false;
    }
    // Binary mode keeps JPEG bytes that look like newlines from being translated on Windows. The
    // temporary stream closes the file when the statement ends.
    std::ofstream(dir / p.name, std::ios::binary) << *bytes;
  }
  // 50 frames at 25 per second make a two-second clip. A failure here leaves the pictures already
  // written in the folder.
  if (!encodeVideo(dir / "VID_0003.MP4", 160, 120, 50, error)) return false;
  std::ofstream(dir / "readme.txt") << "not a photo\n";
  return true;
}

}  // namespace velk::sim::samples
