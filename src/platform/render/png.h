// PNG pictures made from SVG by the system's rsvg-convert, run as a child
// process without a shell. The SVG goes to a private temporary folder (owner
// only), the converter writes the PNG there, and the result is copied to the
// destination only when the converter exited 0 and wrote a real PNG.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velk::ui {

struct PngResult {
  bool ok = false;
  // The converter's exit status (-1 when it did not run or ended by a signal).
  int exitCode = -1;
  // Why it failed, for a person: the converter's first error line or our own reason.
  std::string error;
};

// The converter found on PATH, or nullopt when it is not installed.
std::optional<std::filesystem::path> findRsvgConvert();

// Renders `svg` into a PNG at `path`; `zoom` scales the picture (2 for a sharp one).
PngResult renderPng(const std::string& svg, const std::filesystem::path& path, double zoom = 1);
// The same, answering only whether it worked.
bool writePng(const std::string& svg, const std::filesystem::path& path, double zoom = 1);

// Whether the file begins with the PNG signature.
bool hasPngSignature(const std::filesystem::path& path);

}  // namespace velk::ui
