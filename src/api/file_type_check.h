// File-name tests of the storage listings: temporary names, pictures and videos.
// Names are tested by their lower-cased ending alone; a name beginning with "."
// is a temporary file and is neither a picture nor a video.
#pragma once

#include <string_view>

namespace VELKFileTypeCheck {

// YES when the name begins with ".".
bool isTempFileType(std::string_view name);
// png, jpg, jpeg, bmp, tiff, tif, bmpf, ico, cur, xbm.
bool isPhotoType(std::string_view name);
// mp4, 3gp, m4v, mov, mpv.
bool isVideoType(std::string_view name);
bool isPhotoOrVideoType(std::string_view name);

}  // namespace VELKFileTypeCheck
