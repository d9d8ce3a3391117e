/*
 * Judges a file name by its first character and then by a folded copy of its ending; both media
 * tests turn dot names away before they compare an ending.
 */
#include "api/file_type_check.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace VELKFileTypeCheck {
namespace {

// Only ASCII letters fold: every ending tested here is plain ASCII.
bool endsWithAnyFolded(std::string_view name, std::initializer_list<std::string_view> endings) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return std::any_of(endings.begin(), endings.end(), [&](std::string_view e) {
    // The size test must come first: for "a" against "png" the unsigned 1 - 3 would wrap and
    // compare would throw.
    return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
  });
}

}  // namespace

// front() is undefined on an empty view, so emptiness is tested first.
bool isTempFileType(std::string_view name) { return !name.empty() && name.front() == '.'; }

bool isPhotoType(std::string_view name) {
  if (isTempFileType(name)) return false;
  return endsWithAnyFolded(name, {"png", "jpg", "jpeg", "bmp", "tiff", "tif", "bmpf", "ico", "cur", "xbm"});
}

bool isVideoType(std::string_view name) {
  if (isTempFileType(name)) return false;
  return endsWithAnyFolded(name, {"mp4", "3gp", "m4v", "mov", "mpv"});
}

bool isPhotoOrVideoType(std::string_view name) { return isPhotoType(name) || isVideoType(name); }

}  // namespace VELKFileTypeCheck
