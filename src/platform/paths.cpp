#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

namespace velk::paths {

namespace fs = std::filesystem;

namespace {

// An environment value, treating an empty one as unset.
const char* envValue(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

fs::path homeFolder() {
  if (const char* home = envValue("HOME")) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return fs::temp_directory_path();
}

fs::path ensureFolder(fs::path dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

fs::path executableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

}  // namespace

fs::path dataRoot() {
  if (const char* home = envValue("VELK_HOME")) return ensureFolder(home);
  // The XDG rules ignore a relative XDG_DATA_HOME.
  if (const char* xdg = envValue("XDG_DATA_HOME"); xdg && fs::path(xdg).is_absolute())
    return ensureFolder(fs::path(xdg) / "velk");
  return ensureFolder(homeFolder() / ".local" / "share" / "velk");
}

fs::path documents() { return ensureFolder(dataRoot() / "Documents"); }

fs::path caches() { return ensureFolder(dataRoot() / "Caches"); }

fs::path resourceDir() {
  if (const char* dir = envValue("VELK_RESOURCES")) return dir;
  std::error_code ec;
  if (fs::path exe = executableFolder(); !exe.empty() && fs::is_directory(exe / "resources", ec))
    return exe / "resources";
#ifdef VELK_RESOURCE_DIR_DEFAULT
  return VELK_RESOURCE_DIR_DEFAULT;
#else
  return executableFolder() / "resources";
#endif
}

std::optional<fs::path> resource(const std::string& name, const std::string& type) {
  if (name.empty()) return std::nullopt;
  fs::path file = resourceDir() / (type.empty() ? name : name + "." + type);
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

const char* describe(ReadError error) {
  switch (error) {
    case ReadError::None: return "was read";
    case ReadError::Missing: return "is missing";
    case ReadError::Folder: return "is a folder";
    case ReadError::NotAFile: return "is not a regular file";
    case ReadError::TooLarge: return "is too large";
    case ReadError::Unreadable: break;
  }
  return "could not be read";
}

namespace {

// Why `file` could not be opened: missing only when there is no entry at all
// (a symbolic link whose target is gone is there, and unreadable).
ReadError openFailure(const fs::path& file, int error) {
  struct stat st {};
  if (error == ENOENT) return ::lstat(file.c_str(), &st) != 0 && errno == ENOENT ? ReadError::Missing : ReadError::Unreadable;
  // A socket cannot be opened at all; a device without its driver neither.
  if (error == ENXIO || error == ENODEV) return ReadError::NotAFile;
  return ReadError::Unreadable;
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::optional<std::string> readFile(const fs::path& file, ReadError& why, std::size_t limit) {
  why = ReadError::None;
  // Non-blocking, so that a FIFO or a device is not waited on when opened;
  // never the controlling terminal.
  Descriptor d{::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (d.fd < 0) {
    why = openFailure(file, errno);
    return std::nullopt;
  }
  // The opened file's own kind and size: what was opened is what is judged.
  struct stat st {};
  if (::fstat(d.fd, &st) != 0) {
    why = ReadError::Unreadable;
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    why = S_ISDIR(st.st_mode) ? ReadError::Folder : ReadError::NotAFile;
    return std::nullopt;
  }
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > limit) {
    why = ReadError::TooLarge;
    return std::nullopt;
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    // At most one byte past the bound: a file that grows while it is read
    // (or that says 0 for its size, as those of /proc do) is cut off there.
    const std::size_t room = limit - std::min(limit, out.size());
    const std::size_t want = room >= sizeof buf ? sizeof buf : room + 1;
    ssize_t n = ::read(d.fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = ReadError::Unreadable;
      return std::nullopt;
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > room) {
      why = ReadError::TooLarge;
      return std::nullopt;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::optional<std::string> readFile(const fs::path& file, bool* missing, std::size_t limit) {
  ReadError why = ReadError::None;
  auto bytes = readFile(file, why, limit);
  if (missing) *missing = why == ReadError::Missing;
  return bytes;
}

fs::path freeAsideName(const fs::path& file, std::string_view suffix, std::span<const char* const> companions) {
  // Any entry takes a name, a dangling symbolic link too (a rename would replace it).
  auto taken = [](const std::string& name) {
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0 || errno != ENOENT;
  };
  for (int n = 1; n < 1000; ++n) {
    std::string name = file.string();
    name.append(suffix);
    if (n > 1) name.append(".").append(std::to_string(n));
    bool free = !taken(name);
    for (const char* companion : companions) free = free && !taken(name + companion);
    if (free) return name;
  }
  return {};
}

FileStamp stampOf(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  auto time = [](const timespec& t) { return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec); };
  return {std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
              time(st.st_mtim) + " " + time(st.st_ctim),
          st.st_mtim.tv_sec};
}

namespace {
std::string temporaryPrefix(const fs::path& file) { return file.filename().string() + ".tmp-"; }
}  // namespace

bool writeFileAtomically(const fs::path& file, std::string_view bytes, unsigned mode) {
  // A unique name: a process killed mid-write leaves its file behind, and a
  // later process (perhaps with the same id) must not trip over it.
  std::string tmp = (file.parent_path() / temporaryPrefix(file)).string() + "XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (ok && left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(tmp.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

namespace {
// Removes "<target>.tmp-XXXXXX" files of the folder whose target name passes the test.
template <class Test>
int removeTemporaries(const fs::path& folder, Test targetMatches) {
  static constexpr std::string_view kTag = ".tmp-";
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // mkostemp puts six characters after the tag.
    if (name.size() < kTag.size() + 6) continue;
    const std::size_t tag = name.size() - 6 - kTag.size();
    if (name.compare(tag, kTag.size(), kTag) != 0 || !targetMatches(std::string_view(name).substr(0, tag))) continue;
    std::error_code rm;
    if (fs::remove(it->path(), rm)) ++removed;
  }
  return removed;
}
}  // namespace

int removeStaleTemporaries(const fs::path& file) {
  const std::string target = file.filename().string();
  return removeTemporaries(file.parent_path(), [&](std::string_view name) { return name == target; });
}

int removeStaleTemporariesIn(const fs::path& folder, std::string_view suffix) {
  return removeTemporaries(folder, [&](std::string_view name) {
    return name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
  });
}

FileLock::FileLock(const fs::path& lockFile, Wait wait) {
  // Non-blocking: a FIFO or a device in the lock file's place is never waited on.
  fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  int rc;
  do {
    rc = ::flock(fd_, wait == Wait::Yes ? LOCK_EX : LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    error_ = errno;
    heldElsewhere_ = error_ == EWOULDBLOCK;
    ::close(fd_);
    fd_ = -1;
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor drops the lock
}

}  // namespace velk::paths
