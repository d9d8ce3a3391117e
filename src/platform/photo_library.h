// The phone's photo library, over a folder of this machine: every picture or
// video file directly in the folder is one asset of the saved-photos album.
// An asset has its kind (by the file name's ending), its byte size, its date
// (the picture's EXIF date when it has one, else the file's time), a video's
// duration (from the movie header of an MP4 or QuickTime file), and its bytes,
// read piece by piece. Saving a picture or a video puts a new file into the
// folder. While the library is watched, files that appear or change in the
// folder post kPhotoLibraryChangedNotification on the main run loop.
//
// Every call may come from any thread; the listing and the reads block, so
// callers run them off the main thread where that matters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runloop.h"

namespace velk::photos {

inline constexpr const char* kPhotoLibraryChangedNotification = "PhotoLibraryChangedNotification";
// The error codes of a refused library: access denied by the user, and for every application.
inline constexpr int kAccessUserDeniedError = -3311;
inline constexpr int kAccessGloballyDeniedError = -3312;
inline constexpr int kReadError = -3300;
inline constexpr int kWriteError = -3301;
// The scheme and folder of an asset's address.
inline constexpr std::string_view kAssetUrlPrefix = "assets-library://asset/";

enum class AssetType { Unknown = 0, Photo = 1, Video = 2 };

struct LibraryError {
  int code = 0;
  std::string message;
};

// One photo or video, as it was when it was listed or looked up.
class Asset {
 public:
  AssetType type = AssetType::Unknown;
  std::string url;       // the asset's address (kAssetUrlPrefix + the escaped file name)
  std::string fileName;  // the file name of its default representation
  std::filesystem::path path;
  std::int64_t size = 0;   // bytes
  std::int64_t date = 0;   // seconds since 1970 (UTC)
  double duration = 0;     // seconds, videos only

  // Reads up to `length` bytes from `offset` into `buffer`; the number read (0
  // at the end), or -1 with `error` set when the file cannot be read.
  std::int64_t getBytes(char* buffer, std::int64_t offset, std::int64_t length, LibraryError* error) const;
};
using AssetRef = std::shared_ptr<const Asset>;

class Library {
 public:
  static Library& shared();

  // The folder (made when missing on first use). Default <data root>/PhotoLibrary.
  void setRoot(std::filesystem::path root);
  std::filesystem::path root() const;
  // A person's refusal of access (-3311) or every application's (-3312); 0 allows.
  void setAccessError(int code);

  // The assets of the saved-photos album, oldest first (by date, then name).
  // Nothing, with `error`, when access is refused or the folder cannot be read.
  std::optional<std::vector<AssetRef>> enumerateSavedPhotos(LibraryError* error) const;
  // The asset at an address; null when no file answers to it (with `error`
  // left empty), or on a refusal (with `error` set).
  AssetRef assetForURL(std::string_view url, LibraryError* error) const;
  // Saves picture bytes as a new file of the album (a free name near `fileName`).
  std::optional<std::string> writeImageData(std::string_view bytes, const std::string& fileName, LibraryError* error);
  // Saves a picture file as a new file of the album named near `fileName`:
  // moved there, or, across file systems, copied in pieces of kCopyPieceBytes
  // (its holes kept), so that a picture of any size is never held in memory.
  // A copied file stays where it was.
  std::optional<std::string> writeImageAtPath(const std::filesystem::path& file, const std::string& fileName,
                                              LibraryError* error);
  // Moves (or, across file systems, copies) a video file into the album.
  std::optional<std::string> writeVideoAtPath(const std::filesystem::path& file, LibraryError* error);

  static constexpr std::size_t kCopyPieceBytes = 1u << 20;
  // Saved files are copied even where they could be moved (tests of the copy).
  void setCopyOnlyForTesting(bool copy);

  // Posts kPhotoLibraryChangedNotification (user info {"names": [...]}) on the
  // main run loop when files appear or change in the folder.
  bool startWatching();
  void stopWatching();

  // The address of a file name of the album.
  static std::string urlForFileName(std::string_view fileName);
  // A file's kind by the ending of its name.
  static AssetType typeOfName(std::string_view fileName);
  // The EXIF date ("yyyy:MM:dd HH:mm:ss" of the original, else of the
  // picture) of JPEG bytes, as seconds since 1970 in the local time zone.
  static std::optional<std::int64_t> exifDate(std::string_view jpegHead);
  // The duration in seconds of an MP4 or QuickTime file, read from its movie header.
  static std::optional<double> movieDuration(const std::filesystem::path& file);

 private:
  Library() = default;
  AssetRef makeAsset(const std::filesystem::path& file) const;
  // A name of the folder no file holds yet, near `fileName` ("p (1).jpg"
  // after "p.jpg"), shortened where needed to fit a file name's 255 bytes
  // (never inside a character of several bytes).
  static std::filesystem::path freePath(const std::filesystem::path& dir, const std::string& fileName);
  // Moves or copies a file of this machine to `target`; the error's text names `what`.
  bool placeFile(const std::filesystem::path& file, const std::filesystem::path& target, const char* what,
                 LibraryError* error);
  bool ensureRoot(LibraryError* error) const;

  mutable std::mutex mu_;
  std::mutex writeMu_;
  std::filesystem::path root_;
  int accessError_ = 0;
  bool copyOnly_ = false;
  int watchFd_ = -1;
  SourceRef watchSource_;
};

}  // namespace velk::photos
