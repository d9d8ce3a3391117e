// The bare work the thumbnail benchmarks hold their figures against: a file
// opened with libavformat, its stream's information found, its first picture
// decoded whole with libavcodec and scaled to 120 wide in RGB with
// libswscale, nothing planned or bounded.
#pragma once

#include <string>

namespace velk::bench {

// Whether a picture was decoded.
bool bareDecodeAndScale(const std::string& path);

}  // namespace velk::bench
