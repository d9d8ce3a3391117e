// Where the application keeps its files and finds its resources.
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velk::paths {

// $VELK_HOME, else $XDG_DATA_HOME/velk, else ~/.local/share/velk. Created on first use.
std::filesystem::path dataRoot();
std::filesystem::path documents();  // <data root>/Documents
std::filesystem::path caches();     // <data root>/Caches

// The folder of installed resources: $VELK_RESOURCES, else "resources" beside the
// running binary, else the build tree's resource folder.
std::filesystem::path resourceDir();
// A resource by name and type ("ca", "der" -> <resources>/ca.der); nullopt when absent.
std::optional<std::filesystem::path> resource(const std::string& name, const std::string& type);

// What readFile reads at most by default: 16 MiB. The files read so are a few
// KB (the settings, the configuration, a secure item, a plist or strings table;
// the largest resource is 30 KB), so the bound is a thousand times what they
// hold, and still small enough that reading and parsing the largest file it
// lets through takes a fraction of a second and a bounded amount of memory at
// every start. A reader that must take larger files whole passes its own bound.
inline constexpr std::size_t kReadLimit = std::size_t{16} << 20;

// Why readFile gave nothing.
enum class ReadError {
  None,
  Missing,     // no directory entry at all by that name
  Folder,      // a folder in the file's place
  NotAFile,    // no regular file nor folder: a FIFO, a socket, a device
  TooLarge,    // more than the bound (also when it grew past it while read)
  Unreadable,  // there, but the system refused it or failed: no permission, an
               // I/O error, a symbolic link whose target is missing, a loop of links
};
// The reason in words, for a line that names the file ("is not a regular file").
const char* describe(ReadError error);

// The whole content of a regular file of at most `limit` bytes; nothing when it
// cannot be read, and `why` says why. Symbolic links are followed. It never
// blocks on what it opens (a FIFO or a device is refused, not read), and the
// kind of file is taken from the opened descriptor itself, so a file swapped
// between a look and the open cannot fool it.
std::optional<std::string> readFile(const std::filesystem::path& file, ReadError& why, std::size_t limit = kReadLimit);
// The same; `missing`, when given, tells a file that has no directory entry at
// all (true) from one that is there but could not be read (false).
std::optional<std::string> readFile(const std::filesystem::path& file, bool* missing = nullptr,
                                    std::size_t limit = kReadLimit);

// The first of "<file><suffix>", "<file><suffix>.2", "<file><suffix>.3" ...
// (up to .999) that has no directory entry, not even a dangling symbolic link,
// and none of whose companions ("<name><companion>") has one either: where a
// damaged file is moved aside without covering an earlier one. Empty when all
// are taken.
std::filesystem::path freeAsideName(const std::filesystem::path& file, std::string_view suffix,
                                    std::span<const char* const> companions = {});
// What a file is as the file system tells it: its device and inode, its
// length and the times of its last change (empty text when there is no such
// file). Any write gives another stamp, except one in the same tick of the
// file system's clock as the last: a caller that keeps a stamp for long
// keeps it only for a file that has not changed for a while (`changed`, the
// last change's second, tells).
struct FileStamp {
  std::string text;
  std::time_t changed = 0;
};
FileStamp stampOf(const std::filesystem::path& file);

// The first of "<file><suffix>", "<file><suffix>.2" ... that is there (an
// entry of any kind): a copy of `file` kept aside before. Empty when none is.
std::filesystem::path keptAside(const std::filesystem::path& file, std::string_view suffix);

// The name under which `file` is kept aside: among "<file><suffix>",
// "<file><suffix>.2" ... an entry that is `file` itself (the same inode: a
// hard link that a set-aside cut short by the program's end made), else the
// first free one (freeAsideName). Empty when all are taken.
std::filesystem::path asideNameFor(const std::filesystem::path& file, std::string_view suffix,
                                   std::span<const char* const> companions = {});

// Puts `fresh` (a flushed file of the same folder, from writeTemporary) in the
// place of `file`, and keeps what was at `file` under asideNameFor(file,
// suffix, companions), its companions ("<file><companion>") moved beside it.
// The entry is first linked to its aside name, whatever its kind (a FIFO, a
// socket, a device, a symbolic link: nothing of it is read), then `fresh` is
// renamed over it, so `file` has an entry at every instant and a kill at any
// point leaves either the old entry or the new file in place. What cannot be
// linked (a folder, a file system without hard links) is renamed aside
// instead, just before `fresh` takes its place. The aside path; none when
// nothing was replaced (`error`, when given, says why; `fresh` is then left
// for the caller to remove).
std::optional<std::filesystem::path> replaceKeepingAside(const std::filesystem::path& file,
                                                         const std::filesystem::path& fresh, std::string_view suffix,
                                                         std::span<const char* const> companions = {},
                                                         int* error = nullptr);

// A hook that is told the name of each step of the writes above as it is
// done ("written" once a temporary file is flushed, "set aside" once the old
// entry has its aside name, "in place" once the new file is in its place),
// so that a test can end the process there.
void setStepHookForTesting(void (*hook)(const char* step));

// Writes the bytes to a new file beside `file` ("<name>.tmp-XXXXXX", `mode`
// its permission bits), flushed to disk. Its path; empty on any error, and
// then nothing is left behind.
std::filesystem::path writeTemporary(const std::filesystem::path& file, std::string_view bytes, unsigned mode);

// Replaces a file at once: the bytes go to a temporary file of a unique name
// in the same folder ("<name>.tmp-XXXXXX"), which is flushed and renamed over
// the target, so a reader sees the old or the new content, never a part.
// `mode` is the new file's permission bits. Returns false (and leaves the old
// file) on any error.
bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, unsigned mode = 0644);
// Removes the temporary files that writeFileAtomically left beside `file` when
// its process was killed mid-write. Call it only where no other writer of that
// file can be at work (under the writers' FileLock). Returns how many went.
int removeStaleTemporaries(const std::filesystem::path& file);
// The same for every file of `folder` whose name ends in `suffix` ("*.item").
int removeStaleTemporariesIn(const std::filesystem::path& folder, std::string_view suffix);

// An exclusive advisory lock (flock) on a lock file, made if needed, held until
// the object goes away; it also excludes other threads of this process. The
// system drops it when the process dies, so a killed writer never leaves it.
// With Wait::No the lock is taken only when nobody holds it: it never waits.
//
// The lock file is opened without following a symbolic link, so that no link
// (dangling, looping, or into another folder) makes it elsewhere or stops the
// lock. An entry in its place that is no regular file (a folder, a socket, a
// FIFO, a device, a symbolic link of any kind) holds nothing a lock needs: it
// is set aside as the first free "<lock file>.aside" ("<lock file>.aside.2"
// ...) with a line on standard error naming both, and a new lock file is
// made. Processes setting one aside at once take turns by a lock on the
// folder, so that none moves a lock file that another has just made and
// locked.
class FileLock {
 public:
  enum class Wait { Yes, No };
  explicit FileLock(const std::filesystem::path& lockFile, Wait wait = Wait::Yes);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // False when the lock file could not be opened or locked.
  bool locked() const { return fd_ >= 0; }
  // Not locked because another holder has the lock (Wait::No).
  bool heldElsewhere() const { return heldElsewhere_; }
  // The system's error number of a failure to open or lock; 0 when locked.
  int error() const { return error_; }
  // Where an entry that stood in the lock file's place was set aside (empty
  // when none was).
  const std::filesystem::path& setAside() const { return setAside_; }

 private:
  int fd_ = -1;
  bool heldElsewhere_ = false;
  int error_ = 0;
  std::filesystem::path setAside_;
  // An open regular lock file of this name, made if needed; -1 with error_
  // set when none can be had.
  int openRegular(const std::filesystem::path& lockFile);
};

}  // namespace velk::paths
