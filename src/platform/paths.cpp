#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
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

namespace {

constexpr int kAsideNames = 999;

// "<file><suffix>" for n = 1, else "<file><suffix>.<n>".
std::string asideName(const fs::path& file, std::string_view suffix, int n) {
  std::string name = file.string();
  name.append(suffix);
  if (n > 1) name.append(".").append(std::to_string(n));
  return name;
}

bool sameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void (*stepHook)(const char*) = nullptr;

void step(const char* name) {
  if (stepHook) stepHook(name);
}

// The folder that holds `file` ("." for a bare name).
fs::path folderOf(const fs::path& file) { return file.parent_path().empty() ? fs::path(".") : file.parent_path(); }

// Makes the folder's renames and links last through a power cut as well.
void syncFolderOf(const fs::path& file) {
  const int fd = ::open(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void setStepHookForTesting(void (*hook)(const char*)) { stepHook = hook; }

fs::path freeAsideName(const fs::path& file, std::string_view suffix, std::span<const char* const> companions) {
  // Any entry takes a name, a dangling symbolic link too (a rename would replace it).
  auto taken = [](const std::string& name) {
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0 || errno != ENOENT;
  };
  for (int n = 1; n <= kAsideNames; ++n) {
    const std::string name = asideName(file, suffix, n);
    bool free = !taken(name);
    for (const char* companion : companions) free = free && !taken(name + companion);
    if (free) return name;
  }
  return {};
}

fs::path keptAside(const fs::path& file, std::string_view suffix) {
  for (int n = 1; n <= kAsideNames; ++n) {
    const std::string name = asideName(file, suffix, n);
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0) return name;
  }
  return {};
}

fs::path asideNameFor(const fs::path& file, std::string_view suffix, std::span<const char* const> companions) {
  // Only an entry with more than one name can have an aside name already.
  struct stat self {};
  if (::lstat(file.c_str(), &self) == 0 && self.st_nlink > 1) {
    for (int n = 1; n <= kAsideNames; ++n) {
      const std::string name = asideName(file, suffix, n);
      struct stat st {};
      if (::lstat(name.c_str(), &st) == 0 && sameEntry(st, self)) return name;
    }
  }
  return freeAsideName(file, suffix, companions);
}

std::optional<fs::path> replaceKeepingAside(const fs::path& file, const fs::path& fresh, std::string_view suffix,
                                            std::span<const char* const> companions, int* error) {
  auto fail = [error](int e) -> std::optional<fs::path> {
    if (error) *error = e;
    return std::nullopt;
  };
  struct stat self {};
  if (::lstat(file.c_str(), &self) != 0) {
    if (errno != ENOENT) return fail(errno);
    // Nothing to keep (gone meanwhile): the new file simply takes the place.
    if (::rename(fresh.c_str(), file.c_str()) != 0) return fail(errno);
    syncFolderOf(file);
    step("in place");
    return fs::path();
  }
  // The old entry gets its aside name while it keeps its own.
  fs::path aside;
  bool linked = false;
  for (int attempt = 0; attempt < 3 && !linked; ++attempt) {
    aside = asideNameFor(file, suffix, companions);
    if (aside.empty()) return fail(EEXIST);
    struct stat st {};
    if (::lstat(aside.c_str(), &st) == 0) {
      // Linked there by a set-aside that the program's end cut short; else
      // the name was taken meanwhile, and the next free one is looked for.
      linked = sameEntry(st, self);
      continue;
    }
    // The entry itself, never what a symbolic link points at.
    if (::linkat(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), 0) == 0) {
      linked = true;
    } else if (errno != EEXIST) {
      break;
    }
  }
  bool moved = false;
  if (!linked) {
    // A folder, or a file system without hard links: renamed aside, and the
    // new file follows at once (it is written and flushed already).
    struct stat st {};
    if (aside.empty() || ::lstat(aside.c_str(), &st) == 0) return fail(EEXIST);
    if (::rename(file.c_str(), aside.c_str()) != 0) return fail(errno);
    moved = true;
  }
  for (const char* companion : companions) {
    const std::string from = file.string() + companion;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) continue;
    // Left behind, it would be taken as the new file's.
    if (::rename(from.c_str(), (aside.string() + companion).c_str()) != 0) ::unlink(from.c_str());
  }
  syncFolderOf(file);
  step("set aside");
  if (::rename(fresh.c_str(), file.c_str()) != 0) {
    const int e = errno;
    if (moved) ::rename(aside.c_str(), file.c_str());
    return fail(e);
  }
  syncFolderOf(file);
  step("in place");
  return aside;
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

fs::path writeTemporary(const fs::path& file, std::string_view bytes, unsigned mode) {
  // A unique name: a process killed mid-write leaves its file behind, and a
  // later process (perhaps with the same id) must not trip over it.
  std::string tmp = (file.parent_path() / temporaryPrefix(file)).string() + "XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return {};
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
  if (!ok) {
    ::unlink(tmp.c_str());
    return {};
  }
  step("written");
  return tmp;
}

bool writeFileAtomically(const fs::path& file, std::string_view bytes, unsigned mode) {
  const fs::path tmp = writeTemporary(file, bytes, mode);
  if (tmp.empty()) return false;
  if (::rename(tmp.c_str(), file.c_str()) == 0) return true;
  ::unlink(tmp.c_str());
  return false;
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

namespace {

// What stands in a lock file's place, for the line that says it was set aside.
const char* kindOf(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "is a folder";
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (S_ISSOCK(st.st_mode)) return "is a socket";
  if (S_ISFIFO(st.st_mode)) return "is a FIFO";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device";
  return "is not a regular file";
}

// Holds an exclusive flock on a descriptor until it goes out of scope.
struct HeldLock {
  int fd;
  explicit HeldLock(int descriptor) : fd(descriptor) {
    if (fd < 0) return;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~HeldLock() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

int FileLock::openRegular(const fs::path& lockFile) {
  // Never through a symbolic link; non-blocking, so that a FIFO or a device
  // in the lock file's place is never waited on.
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
  for (int attempt = 0; attempt < 4; ++attempt) {
    int fd = ::open(lockFile.c_str(), kFlags | O_CREAT, 0600);
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
      ::close(fd);  // a FIFO or a device
    } else if (errno != ELOOP && errno != EISDIR && errno != ENXIO && errno != ENODEV) {
      // No folder, no permission, a read-only file system ...
      error_ = errno;
      return -1;
    }
    // Set aside while no other process does the same in this folder.
    HeldLock folderLock(::open(folderOf(lockFile).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderLock.fd < 0) {
      error_ = errno;
      return -1;
    }
    struct stat st {};
    if (::lstat(lockFile.c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;  // gone or replaced meanwhile
    const fs::path aside = freeAsideName(lockFile, ".aside");
    if (aside.empty()) {
      error_ = EEXIST;
      return -1;
    }
    if (::rename(lockFile.c_str(), aside.c_str()) != 0) {
      error_ = errno;
      return -1;
    }
    std::cerr << "warning: lock file " << lockFile.string() << " " << kindOf(st) << "; set aside as "
              << aside.filename().string() << ", a new one made\n";
    setAside_ = aside;
    fd = ::open(lockFile.c_str(), kFlags | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) return fd;
    // Made meanwhile by a process that found the name free: its file is taken.
    if (errno != EEXIST) {
      error_ = errno;
      return -1;
    }
  }
  error_ = EAGAIN;
  return -1;
}

FileLock::FileLock(const fs::path& lockFile, Wait wait) {
  fd_ = openRegular(lockFile);
  if (fd_ < 0) return;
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
