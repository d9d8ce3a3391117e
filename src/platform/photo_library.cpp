/*
 * Presents a folder of picture and video files as an album: it lists files, looks them up by
 * address, saves new ones and reports changes. Listing and lookup both pass through ensureRoot and
 * makeAsset, which fills in an asset from the file's name, its size and time, and its EXIF block
 * or movie header. The writers pick a free name and fill it under writeMu_; bytes that must be
 * written go to a dot-named partial file first, which the listing and the watcher pass over. mu_
 * guards the settings and the watch state and is not recursive, so root() and ensureRoot() must be
 * called without it. Where both locks are held, writeMu_ is taken first.
 */
#include "platform/photo_library.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/strings.h"

namespace velk::photos {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char of a UTF-8 name can have.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Only the name is lowered, so the endings must be given in lower case.
bool endsWithAny(std::string_view name, std::initializer_list<std::string_view> endings) {
  const std::string l = lower(name);
  return std::any_of(endings.begin(), endings.end(), [&](std::string_view e) {
    return l.size() >= e.size() && l.compare(l.size() - e.size(), e.size(), e) == 0;
  });
}

// Works byte by byte, so a character of several bytes becomes several %XX groups. "p (1).jpg"
// gives "p%20%281%29.jpg".
std::string escape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Reverses escape(). A '%' without two hex digits after it refuses the whole text: in "a%2" the
// '%' is at 1, and 1 + 2 reaches the size 3, so nothing is returned.
std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(s[i + 2])))
      return std::nullopt;
    out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  return out;
}

// A file name that stays inside the folder.
bool plainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == name.npos && name.find('\0') == name.npos;
}

std::uint32_t read32(const unsigned char* p, bool little) {
  // The top byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
  // fit a signed int.
  return little ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24)
                : (static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
}
std::uint16_t read16(const unsigned char* p, bool little) {
  return static_cast<std::uint16_t>(little ? (p[0] | p[1] << 8) : (p[0] << 8 | p[1]));
}

std::uint64_t read64be(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}

// "yyyy:MM:dd HH:mm:ss" in local time.
std::optional<std::int64_t> exifText(std::string_view t) {
  int y, mo, d, h, mi, s;
  // An EXIF date is 19 characters plus a closing NUL; the cut drops the NUL and whatever follows
  // it.
  std::string text(t.substr(0, 19));
  if (text.size() < 19 || std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6)
    return std::nullopt;
  // Second 60 is let through for a leap second; mktime carries it into the next minute.
  if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // -1 leaves it to mktime to find out whether daylight saving time applied on that date.
  tm.tm_isdst = -1;
  std::time_t when = std::mktime(&tm);
  if (when == -1) return std::nullopt;
  return static_cast<std::int64_t>(when);
}

// The text of an ASCII tag of one IFD of a TIFF block; every offset checked.
std::optional<std::string_view> ifdText(std::string_view tiff, std::uint32_t ifd, std::uint16_t tag, bool little,
                                        std::uint32_t* pointer = nullptr) {
  const auto* b = reinterpret_cast<const unsigned char*>(tiff.data());
  if (ifd + 2 > tiff.size()) return std::nullopt;
  const std::uint16_t count = read16(b + ifd, little);
  for (std::uint32_t i = 0; i < count; ++i) {
    // The directory starts with a two-byte count, then entries of 12 bytes: tag (2), type (2),
    // count (4), value or offset (4). With the directory at 8, the third entry (i = 2) is at 8 + 2
    // + 24 = 34.
    const std::uint32_t at = ifd + 2 + i * 12;
    if (at + 12 > tiff.size()) return std::nullopt;
    if (read16(b + at, little) != tag) continue;
    const std::uint32_t n = read32(b + at + 4, little);
    // With `pointer` given, the caller wants the entry's number, not a text: the empty view only
    // says that the tag was found.
    if (pointer) {
      *pointer = read32(b + at + 8, little);
      return std::string_view();
    }
    // Type 2 is ASCII. Fewer than 19 characters cannot hold the date that the callers parse with
    // exifText.
    if (read16(b + at + 2, little) != 2 || n < 19) return std::nullopt;
    const std::uint32_t off = n <= 4 ? at + 8 : read32(b + at + 8, little);
    // Comparing with the room left avoids adding two 32-bit numbers that could wrap. In a block of
    // 100 bytes, offset 90 leaves 10, so a count of 20 is refused.
    if (off > tiff.size() || n > tiff.size() - off) return std::nullopt;
    return tiff.substr(off, n);
  }
  return std::nullopt;
}

}  // namespace

// Opens the file anew for each call, so calls share no file position. An offset past the end still
// seeks and then reads 0 bytes; a negative one fails the seek and gives -1.
std::int64_t Asset::getBytes(char* buffer, std::int64_t offset, std::int64_t length, LibraryError* error) const {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f || fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) {
    if (f) std::fclose(f);
    if (error) *error = {kReadError, "the asset's file cannot be read: " + fileName};
    return -1;
  }
  const std::size_t n = std::fread(buffer, 1, static_cast<std::size_t>(std::max<std::int64_t>(0, length)), f);
  // The stream's error flag has to be taken before fclose, after which the stream may not be
  // touched. A short count without the flag is just the end of the file.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    if (error) *error = {kReadError, "the asset's file cannot be read: " + fileName};
    return -1;
  }
  return static_cast<std::int64_t>(n);
}

Library& Library::shared() {
  static Library* library = new Library();  // used from background queues until the process ends
  return *library;
}

// A watch that is already running stays on the old folder, because startWatching reads root_ only
// when it opens a new one.
void Library::setRoot(fs::path root) {
  std::lock_guard lk(mu_);
  root_ = std::move(root);
}

// Returns a copy, so the caller can use the path after the lock is released.
fs::path Library::root() const {
  std::lock_guard lk(mu_);
  return root_.empty() ? paths::dataRoot() / "PhotoLibrary" : root_;
}

void Library::setAccessError(int code) {
  std::lock_guard lk(mu_);
  accessError_ = code;
}

bool Library::ensureRoot(LibraryError* error) const {
  int refused;
  {
    // The block ends the lock before root() is called below, which takes mu_ itself.
    std::lock_guard lk(mu_);
    refused = accessError_;
  }
  if (refused != 0) {
    if (error) *error = {refused, "access to the photo library is denied"};
    return false;
  }
  std::error_code ec;
  // The error code is not looked at: what decides is whether a folder stands there afterwards,
  // whoever made it.
  fs::create_directories(root(), ec);
  if (!fs::is_directory(root())) {
    if (error) *error = {kReadError, "the photo library's folder cannot be made"};
    return false;
  }
  return true;
}

AssetType Library::typeOfName(std::string_view name) {
  // Dot names have no kind even with a picture's ending.
  if (name.empty() || name.front() == '.') return AssetType::Unknown;
  if (endsWithAny(name, {".jpg", ".jpeg", ".png", ".heic", ".gif", ".bmp", ".tif", ".tiff"})) return AssetType::Photo;
  if (endsWithAny(name, {".mp4", ".mov", ".m4v", ".3gp"})) return AssetType::Video;
  return AssetType::Unknown;
}

std::string Library::urlForFileName(std::string_view fileName) { return std::string(kAssetUrlPrefix) + escape(fileName); }

std::optional<std::int64_t> Library::exifDate(std::string_view jpeg) {
  const auto* b = reinterpret_cast<const unsigned char*>(jpeg.data());
  if (jpeg.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  // Walks the segments after the two-byte start marker. Each has a marker (2 bytes) and a
  // big-endian length that counts its own two bytes but not the marker.
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && b[at] == 0xFF) {
    const unsigned marker = b[at + 1];
    const std::size_t len = read16(b + at + 2, false);
    // Stops at the start of the scan data (0xDA), where the bytes are no longer a chain of
    // segments, and at the end marker. A segment that runs past the given bytes also ends the
    // search.
    if (marker == 0xDA || marker == 0xD9 || len < 2 || at + 2 + len > jpeg.size()) break;
    std::string_view seg = jpeg.substr(at + 4, len - 2);
    // More than 14 bytes means the 6 of the signature and the 8 of the TIFF header are there, so
    // the reads below stay inside. The length 6 is given because the literal holds NULs. Other
    // data under the same marker fails the signature and is stepped over.
    if (marker == 0xE1 && seg.size() > 14 && seg.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
      // Offsets inside the block count from the TIFF header, so the view has to start there and
      // not at the signature.
      std::string_view tiff = seg.substr(6);
      const auto* t = reinterpret_cast<const unsigned char*>(tiff.data());
      const bool little = tiff[0] == 'I' && tiff[1] == 'I';
      if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return std::nullopt;
      const std::uint32_t ifd0 = read32(t + 4, little);
      std::uint32_t exifIfd = 0;
      // The original's date lies in a second directory that this entry points to. When the
      // pointer, the text or a valid date is lacking, control falls through to the picture's own
      // date in the first directory.
      if (ifdText(tiff, ifd0, 0x8769, little, &exifIfd)) {
        if (auto text = ifdText(tiff, exifIfd, 0x9003, little)) {
          if (auto when = exifText(*text)) return when;
        }
      }
      if (auto text = ifdText(tiff, ifd0, 0x0132, little)) return exifText(*text);
      return std::nullopt;
    }
    // From 2, a segment of length 16 leads to 2 + 2 + 16 = 20.
    at += 2 + len;
  }
  return std::nullopt;
}

std::optional<double> Library::movieDuration(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // Top-level boxes, then the movie box's children; a few dozen reads at most.
  auto findBox = [&](std::uint64_t from, std::uint64_t end, const char* type, std::uint64_t* bodyStart,
                     std::uint64_t* bodyEnd) {
    // Walks the sibling boxes between `from` and `end`, seeking over each body unread, so
    // gigabytes of media data ahead of the wanted box cost one seek.
    std::uint64_t at = from;
    for (int guard = 0; guard < 64 && at + 8 <= end; ++guard) {
      unsigned char head[16];
      in.clear();
      in.seekg(static_cast<std::streamoff>(at));
      if (!in.read(reinterpret_cast<char*>(head), 8)) return false;
      std::uint64_t size = read32(head, false);
      std::uint64_t headLen = 8;
      // A size of 1 says that the real size follows as 64 bits, which makes the header 16 bytes
      // long; a size of 0 means the box reaches to the end of the enclosing range.
      if (size == 1) {
        if (!in.read(reinterpret_cast<char*>(head + 8), 8)) return false;
        size = read64be(head + 8);
        headLen = 16;
      } else if (size == 0) {
        size = end - at;
      }
      if (size < headLen || at + size > end) return false;
      if (std::string_view(reinterpret_cast<char*>(head + 4), 4) == type) {
        *bodyStart = at + headLen;
        *bodyEnd = at + size;
        return true;
      }
      at += size;
    }
    return false;
  };
  std::error_code ec;
  const std::uint64_t fileSize = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  std::uint64_t moovStart, moovEnd, mvhdStart, mvhdEnd;
  // The second search is held to the body of the first box found, so an "mvhd" elsewhere in the
  // file is not taken.
  if (!findBox(0, fileSize, "moov", &moovStart, &moovEnd) || !findBox(moovStart, moovEnd, "mvhd", &mvhdStart, &mvhdEnd))
    return std::nullopt;
  unsigned char body[32];
  in.clear();
  in.seekg(static_cast<std::streamoff>(mvhdStart));
  // Version 0 of the header needs 20 bytes and version 1 needs 32, so a shorter body is read as
  // far as it goes and tested for each.
  const std::uint64_t bodyLen = std::min<std::uint64_t>(sizeof body, mvhdEnd - mvhdStart);
  if (bodyLen < 20 || !in.read(reinterpret_cast<char*>(body), static_cast<std::streamsize>(bodyLen))) return std::nullopt;
  double timescale, duration;
  // Version 1 stores its two leading times in 8 bytes each instead of 4, which moves the timescale
  // from 12 to 20, and widens the duration to 64 bits.
  if (body[0] == 1) {
    if (bodyLen < 32) return std::nullopt;
    timescale = read32(body + 20, false);
    duration = static_cast<double>(read64be(body + 24));
  } else {
    timescale = read32(body + 12, false);
    duration = read32(body + 16, false);
  }
  // Guards the division. A timescale of 600 units a second and a duration of 1500 give 2.5
  // seconds.
  if (timescale <= 0) return std::nullopt;
  return duration / timescale;
}

// Gives null for what is not a regular file or whose size cannot be had, for instance a file
// removed since it was listed. A regular file of Unknown kind still becomes an asset, without date
// or duration taken from its content.
AssetRef Library::makeAsset(const fs::path& file) const {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return nullptr;
  auto asset = std::make_shared<Asset>();
  asset->path = file;
  asset->fileName = file.filename().string();
  asset->type = typeOfName(asset->fileName);
  asset->url = urlForFileName(asset->fileName);
  asset->size = static_cast<std::int64_t>(fs::file_size(file, ec));
  if (ec) return nullptr;
  const auto mtime = fs::last_write_time(file, ec);
  if (!ec) {
    // The file clock may count from another epoch than 1970, so the time is converted to the
    // system clock first. When the time cannot be read, the date stays 0.
    asset->date = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::file_clock::to_sys(mtime).time_since_epoch())
                      .count();
  }
  if (asset->type == AssetType::Photo) {
    // The EXIF block sits at the start of the file.
    std::string head(64 * 1024, '\0');
    LibraryError ignored;
    const std::int64_t n = asset->getBytes(head.data(), 0, static_cast<std::int64_t>(head.size()), &ignored);
    if (n > 0) {
      head.resize(static_cast<std::size_t>(n));
      // The EXIF date replaces the file's time. Pictures that are not JPEG, or whose EXIF segment
      // runs beyond the bytes read, keep the file's time.
      if (auto when = exifDate(head)) asset->date = *when;
    }
  } else if (asset->type == AssetType::Video) {
    asset->duration = movieDuration(file).value_or(0);
  }
  return asset;
}

std::optional<std::vector<AssetRef>> Library::enumerateSavedPhotos(LibraryError* error) const {
  if (!ensureRoot(error)) return std::nullopt;
  std::error_code ec;
  std::vector<AssetRef> out;
  // An error while opening or advancing ends the loop with `ec` set, and the check below then
  // drops the partial list.
  for (fs::directory_iterator it(root(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;  // hidden and half-written files
    if (auto asset = makeAsset(it->path())) out.push_back(std::move(asset));
  }
  if (ec) {
    if (error) *error = {kReadError, "the photo library's folder cannot be read"};
    return std::nullopt;
  }
  // Names are unique within one folder, so breaking ties by name gives the same order on every
  // run.
  std::sort(out.begin(), out.end(), [](const AssetRef& a, const AssetRef& b) {
    return a->date != b->date ? a->date < b->date : a->fileName < b->fileName;
  });
  return out;
}

// An address of another scheme, a malformed escape and an unusable name all give null with no
// error set, the same as a file that is not there.
AssetRef Library::assetForURL(std::string_view url, LibraryError* error) const {
  if (!ensureRoot(error)) return nullptr;
  if (url.substr(0, kAssetUrlPrefix.size()) != kAssetUrlPrefix) return nullptr;
  auto name = unescape(url.substr(kAssetUrlPrefix.size()));
  // The name is checked after decoding, because "%2F" turns into a '/' only then and could lead
  // out of the folder.
  if (!name || !plainName(*name)) return nullptr;
  return makeAsset(root() / *name);
}

namespace {

// The most bytes one file name may have (NAME_MAX on Linux).
constexpr std::size_t kNameMax = 255;

// A hidden file of the folder to write into before it takes its name, so a
// listing never sees half a file; its name is short whatever the file's is.
std::optional<fs::path> partialFile(const fs::path& dir, int* fd) {
  // mkstemp writes the unique letters into this string, so it must be a modifiable copy. The file
  // lies in the target's folder so that the later rename stays within one file system.
  std::string name = (dir / ".saving-XXXXXX").string();
  *fd = ::mkstemp(name.data());
  if (*fd < 0) return std::nullopt;
  ::fchmod(*fd, 0644);  // a photo of the album, not a secret
  return fs::path(name);
}

// pwrite may take fewer bytes than asked: after 4 of 10, the loop goes on with 6 bytes at `at` +
// 4. A length of 0 succeeds without a write.
bool writeAll(int fd, const char* data, std::size_t length, off_t at) {
  while (length > 0) {
    const ssize_t n = ::pwrite(fd, data, length, at);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

// Copies the file's bytes in pieces of `piece`, skipping its holes (which stay holes).
bool copyInPieces(int in, int out, std::size_t piece) {
  struct stat st {};
  if (::fstat(in, &st) != 0) return false;
  // The size is taken once, so bytes appended during the copy are left out.
  const off_t size = st.st_size;
  std::vector<char> buffer(piece);
  off_t pos = 0;
  while (pos < size) {
    // Finds the next data at or after `pos`. In a file of 10 MiB with data only from 4 to 5 MiB,
    // this gives 4, the hole search gives 5, and the next round ends with ENXIO.
    off_t data = ::lseek(in, pos, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // only a hole remains
      data = pos;                 // no hole finding here: everything is data
    }
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    if (hole < 0 || hole > size) hole = size;
    for (off_t at = data; at < hole;) {
      const ssize_t n = ::pread(in, buffer.data(), static_cast<std::size_t>(std::min<off_t>(hole - at, static_cast<off_t>(piece))), at);
      // Reading 0 bytes before the expected end means the file shrank, and the copy fails instead
      // of passing for whole.
      if (n <= 0 || !writeAll(out, buffer.data(), static_cast<std::size_t>(n), at)) return false;
      at += n;
    }
    pos = hole;
  }
  // Setting the length brings back a hole at the end, which no write reached. The flush comes
  // before the caller's rename, so the final name is not given to data still unwritten.
  return ::ftruncate(out, size) == 0 && ::fsync(out) == 0;
}

}  // namespace

// Only finds a name and does not reserve it, so callers hold writeMu_ from here until the file is
// in place.
fs::path Library::freePath(const fs::path& dir, const std::string& fileName) {
  // Empty names, names with a '/' and dot names, which the listing would skip, fall back to a
  // fixed one. plainName refuses the empty name first, so front() has a character to read.
  const std::string wanted = plainName(fileName) && fileName.front() != '.' ? fileName : std::string("IMG.jpg");
  // The ending is kept whole when it is one ("jpg", "mp4"), not most of a name.
  const std::size_t dot = wanted.rfind('.');
  // The ending counts with its dot and may have 16 bytes. In "Mr. Smith at the seaside" the part
  // from the dot has 22, so the whole name is the stem.
  const bool hasEnding = dot != std::string::npos && dot > 0 && wanted.size() - dot <= 16;
  const std::string stem = hasEnding ? wanted.substr(0, dot) : wanted;
  const std::string ending = hasEnding ? wanted.substr(dot) : std::string();
  auto named = [&](const std::string& suffix) {
    // Only the stem is shortened. With " (1)" and ".jpg", 255 - 8 = 247 bytes remain for it.
    const std::size_t room = kNameMax - std::min(kNameMax, ending.size() + suffix.size());
    return dir / (utf8Prefix(stem, room) + suffix + ending);
  };
  fs::path candidate = named("");
  std::error_code ec;
  // exists() follows links and says no for a dangling one, so is_symlink is asked too; otherwise
  // the rename would replace that link.
  for (int i = 1; fs::exists(candidate, ec) || fs::is_symlink(candidate, ec); ++i) {
    candidate = named(" (" + std::to_string(i) + ")");
  }
  return candidate;
}

std::optional<std::string> Library::writeImageData(std::string_view bytes, const std::string& fileName,
                                                   LibraryError* error) {
  if (!ensureRoot(error)) return std::nullopt;
  const fs::path dir = root();
  std::lock_guard lk(writeMu_);  // one writer picks a free name at a time
  const fs::path target = freePath(dir, fileName);
  int fd = -1;
  const auto partial = partialFile(dir, &fd);
  // The chain stops at the first failure, so `fd` is written and flushed only when the partial
  // file was made.
  const bool written = partial && writeAll(fd, bytes.data(), bytes.size(), 0) && ::fsync(fd) == 0;
  if (fd >= 0) ::close(fd);
  std::error_code ec;
  if (written) fs::rename(*partial, target, ec);
  if (!written || ec) {
    if (partial) fs::remove(*partial, ec);
    if (error) *error = {kWriteError, "the picture could not be saved"};
    return std::nullopt;
  }
  // The address comes from the name actually used: saving "p.jpg" beside an existing one returns
  // the address of "p (1).jpg".
  return urlForFileName(target.filename().string());
}

void Library::setCopyOnlyForTesting(bool copy) {
  std::lock_guard lk(mu_);
  copyOnly_ = copy;
}

bool Library::placeFile(const fs::path& file, const fs::path& target, const char* what, LibraryError* error) {
  bool copyOnly;
  {
    std::lock_guard lk(mu_);
    copyOnly = copyOnly_;
  }
  std::error_code ec;
  if (!copyOnly) {
    // Whatever the reason this rename fails for, the copy below is tried, and only its failure is
    // reported.
    fs::rename(file, target, ec);
    if (!ec) return true;
  }
  // Another file system: copied in pieces under a hidden name, then renamed.
  const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  int out = -1;
  const auto partial = in >= 0 ? partialFile(target.parent_path(), &out) : std::nullopt;
  const bool copied = partial && copyInPieces(in, out, kCopyPieceBytes);
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  // On success this clears the error left in `ec` by the first rename, which the test below relies
  // on.
  if (copied) fs::rename(*partial, target, ec);
  if (!copied || ec) {
    if (partial) fs::remove(*partial, ec);
    if (error) *error = {kWriteError, std::string("the ") + what + " could not be saved"};
    return false;
  }
  return true;
}

std::optional<std::string> Library::writeImageAtPath(const fs::path& file, const std::string& fileName,
                                                     LibraryError* error) {
  if (!ensureRoot(error)) return std::nullopt;
  std::error_code ec;
  // symlink_status looks at the entry itself, so a symbolic link is refused even when it leads to
  // a picture.
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) {
    if (error) *error = {kReadError, "the picture file does not exist"};
    return std::nullopt;
  }
  const fs::path dir = root();
  std::lock_guard lk(writeMu_);
  const fs::path target = freePath(dir, fileName);
  if (!placeFile(file, target, "picture", error)) return std::nullopt;
  return urlForFileName(target.filename().string());
}

// Takes the album name from the source file's own name. After a move the source path is gone;
// after a copy it remains.
std::optional<std::string> Library::writeVideoAtPath(const fs::path& file, LibraryError* error) {
  if (!ensureRoot(error)) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    if (error) *error = {kWriteError, "the video file does not exist"};
    return std::nullopt;
  }
  const fs::path dir = root();
  std::lock_guard lk(writeMu_);
  const fs::path target = freePath(dir, file.filename().string());
  if (!placeFile(file, target, "video", error)) return std::nullopt;
  return urlForFileName(target.filename().string());
}

bool Library::startWatching() {
  LibraryError ignored;
  if (!ensureRoot(&ignored)) return false;
  std::lock_guard lk(mu_);
  // A second call while watching changes nothing and reports success.
  if (watchFd_ >= 0) return true;
  // Repeats the choice made in root(), which would lock mu_ a second time if called here.
  const fs::path dir = root_.empty() ? paths::dataRoot() / "PhotoLibrary" : root_;
  // Non-blocking, so that the callback's read loop ends once the queue is empty instead of
  // stalling the main run loop.
  watchFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watchFd_ < 0) return false;
  // A file written in place is reported when its writer closes it, and one renamed into the folder
  // when it arrives, as the saves above do; mere creation is not reported.
  if (inotify_add_watch(watchFd_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
    ::close(watchFd_);
    // Back to -1, so that a later call tries again instead of taking the watch as running.
    watchFd_ = -1;
    return false;
  }
  const int fd = watchFd_;
  // The descriptor is captured by value, so the callback runs without taking mu_.
  watchSource_ = RunLoop::main().addSource(fd, SourceEvent::Readable, [fd](unsigned) {
    // The buffer has room for at least one event with the longest file name; read fails when the
    // next event does not fit.
    alignas(inotify_event) char buffer[4096];
    nlohmann::json names = nlohmann::json::array();
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
        if (ev->len > 0) {
          // The kernel pads the name with NULs, and building the string from the pointer stops at
          // the first one.
          const std::string name(ev->name);
          if (!name.empty() && name.front() != '.' && typeOfName(name) != AssetType::Unknown) names.push_back(name);
        }
        // Events vary in length: "p.jpg" is padded to 16 bytes, so with the 16-byte header the
        // next event is 32 bytes on.
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    // All names gathered in one wake-up go out in one notification, and a file reported twice is
    // named twice. Nothing is posted when only hidden or other files changed.
    if (!names.empty()) {
      NotificationCenter::defaultCenter().post(kPhotoLibraryChangedNotification, nullptr, {{"names", names}});
    }
  });
  return true;
}

void Library::stopWatching() {
  std::lock_guard lk(mu_);
  // The source goes before the descriptor is closed, so the run loop does not watch a number that
  // the system may already have given to another file. A repeated call finds no source and -1, and
  // does nothing.
  if (watchSource_) watchSource_->remove();
  watchSource_.reset();
  if (watchFd_ >= 0) ::close(watchFd_);
  watchFd_ = -1;
}

}  // namespace velk::photos
