// Where the application keeps its files and finds its resources.
#pragma once

#include <filesystem>
#include <optional>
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

// The whole content of a file; nullopt when it cannot be read. `missing`, when
// given, tells a file that does not exist (true) from one that exists but could
// not be read (false: an I/O error, no permission, a folder in its place).
std::optional<std::string> readFile(const std::filesystem::path& file, bool* missing = nullptr);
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

 private:
  int fd_ = -1;
  bool heldElsewhere_ = false;
  int error_ = 0;
};

}  // namespace velk::paths
