// The settings store: typed values by key, kept in one JSON file in the
// application's data folder. Registered defaults answer for keys that were
// never set, and are never written to the file.
//
// Several programs may use one data folder at once (the application and the
// console, say). Writes take a lock file beside the settings file, read the
// file again and apply only the keys this store changed, so no program loses
// another's values; a temporary file that a killed writer left behind is
// removed when a store is made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velk {

// Posted on the default notification centre when a write of a settings store
// fails (its changes stay in memory only, and are lost at the program's end
// unless a later write succeeds). userInfo: "file" (the settings file's path)
// and "reason" (SettingsStore::nameOf of a WriteFailure).
inline constexpr const char* kSettingsNotSavedNotification = "VELKSettingsNotSavedNotification";

class SettingsStore {
 public:
  // The application's store: <data root>/settings.json.
  static SettingsStore& standard();
  // Reads the file at once; a missing file is an empty store, an unreadable or
  // malformed one is treated as empty with a one-line warning naming the file.
  // An unreadable file is never written over; a malformed one is set aside
  // when the store first writes, as the first free "<file>.malformed",
  // "<file>.malformed.2" ... so that no earlier one is covered.
  explicit SettingsStore(std::filesystem::path file);
  // What the last reading of the file found. Missing: no directory entry at
  // all (a symbolic link whose target is gone is there: unreadable).
  // Unreadable: there, perhaps with values, but the system would not give
  // them now (no permission, an I/O error, a link to a disk not mounted), or
  // a folder in its place. Malformed: there, and certainly no settings: not a
  // JSON object (bad bytes, cut short, empty, another kind of value), a FIFO,
  // a socket or a device, or larger than paths::kReadLimit.
  enum class FileState { Missing, Unreadable, Malformed, Read };
  FileState fileState() const;
  // The file is there but its values could not be taken: the store's
  // emptiness says nothing about what was saved.
  bool fileDamaged() const {
    const FileState state = fileState();
    return state == FileState::Unreadable || state == FileState::Malformed;
  }
  // When the file is missing: a sign that it was there before, the name of
  // an aside copy of it ("settings.json.malformed") or of the temporary file
  // of a write that the program's end cut short. Empty when there is none,
  // or when the file is there.
  std::string traceOfEarlierFile() const;

  // Why a write failed: the file is a symbolic link whose target is missing
  // (a disk not mounted), is there but unreadable, is a folder; the lock
  // could not be had; a malformed file could not be set aside; the new file
  // could not be written (a full disk, a read-only file system).
  enum class WriteFailure { None, DanglingLink, Unreadable, Folder, NotLocked, NotSetAside, NotWritten };
  // "dangling link", "unreadable", "folder", "not locked", "not set aside", "not written".
  static const char* nameOf(WriteFailure failure);
  // Writes what has not been synchronised yet.
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // The stored value, else the registered default, else nullopt.
  std::optional<nlohmann::json> object(const std::string& key) const;
  // Typed reads; a missing key or a value of another kind gives "" / 0 / false.
  // Like the platform store, numbers and "YES"/"true"/"1" texts convert where sensible.
  std::string stringForKey(const std::string& key) const;
  std::int64_t integerForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;

  // Raw bytes (a "data" value); nullopt when the key holds no bytes.
  std::optional<std::string> dataForKey(const std::string& key) const;

  void setObject(const std::string& key, nlohmann::json value);
  void setData(const std::string& key, std::string_view bytes);
  void setString(const std::string& key, const std::string& value) { setObject(key, value); }
  void setInteger(const std::string& key, std::int64_t value) { setObject(key, value); }
  void setDouble(const std::string& key, double value) { setObject(key, value); }
  void setBool(const std::string& key, bool value) { setObject(key, value); }
  void removeObject(const std::string& key);

  void registerDefaults(const nlohmann::json& defaults);
  // Writes the keys changed since the last write into the file as it is now
  // (atomically, under the lock), and takes up what other programs wrote
  // meanwhile. Returns false on an error; the changes then stay pending, and
  // kSettingsNotSavedNotification is posted (once the store's lock is let go).
  // A malformed file is replaced so that the file has an entry at every
  // instant: the new one is written and flushed, the damaged one linked to
  // its aside name, and the new one renamed over it.
  bool synchronize();
  // Forgets memory, pending changes included, and reads the file again (as a
  // new process would).
  void reload();
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  mutable std::mutex mu_;
  nlohmann::json values_ = nlohmann::json::object();
  nlohmann::json defaults_ = nlohmann::json::object();
  // Keys set or removed here and not written yet.
  std::set<std::string> changed_;
  FileState fileState_ = FileState::Missing;
  // Temporary files of killed writers removed when the store was made or reloaded.
  int leftTemporaries_ = 0;
  std::string trace_;
  WriteFailure lastFailure_ = WriteFailure::None;

  void sweepLocked();
  void loadLocked();
  bool writeLocked();
  std::filesystem::path lockFile() const;
  const nlohmann::json* findLocked(const std::string& key) const;
};

}  // namespace velk
