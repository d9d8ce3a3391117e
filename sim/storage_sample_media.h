// A sample phone photo library for the tests and the demo: pictures drawn
// here (JPEG, with an EXIF date), and a short video encoded here (MPEG-4 in
// an MP4 file), both through Debian's libavcodec and libavformat.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velk::sim::samples {

// A w x h picture (a gradient and bars from `seed`); with `exifDate`
// ("yyyy:MM:dd HH:mm:ss") an EXIF block carries it as the original's date.
std::optional<std::string> drawJpeg(int width, int height, int seed, const std::string& exifDate = {});
// A video of `frames` frames at 25 per second.
bool encodeVideo(const std::filesystem::path& file, int width, int height, int frames, std::string* error);
// A camera's photo: a w x h JPEG with a sensor's grain of `grain` levels
// (0 to 128; at 80, 12 megapixels take about 8 MB, as a camera's photo; at
// 18, 108 megapixels take about 28 MB, as a phone's).
std::optional<std::string> drawPhoto(int width, int height, int seed, int grain = 80);
// A QuickTime movie of `frames` copies of a JPEG picture whose track says it
// is width x height (the picture's size, or a false one).
bool jpegMovie(const std::filesystem::path& file, const std::string& jpeg, int width, int height, int frames,
               std::string* error);
// Fills a folder with three pictures (two with EXIF dates), a video and a
// text file (which the library leaves out); false with the reason on failure.
bool makeSampleLibrary(const std::filesystem::path& dir, std::string* error);

}  // namespace velk::sim::samples
