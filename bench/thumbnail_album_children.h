// The album thumbnail benchmark's memory figures come from processes of their
// own: this program, started again with one of these flags first.
#pragma once

namespace velk::bench {

// Logs in to the simulated router and loads the thumbnails of an album's
// pictures and videos as the album screen does; prints its figures.
inline constexpr const char* kAlbumThumbnailsChildFlag = "--album-thumbnails-child";
int albumThumbnailsChild(int argc, char** argv);

// Decodes the files whole, one after another, as a bare libavcodec program
// does; prints its figures.
inline constexpr const char* kAlbumBareDecodeChildFlag = "--album-bare-decode-child";
int albumBareDecodeChild(int argc, char** argv);

}  // namespace velk::bench
