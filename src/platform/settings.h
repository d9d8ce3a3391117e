// The settings store: typed values by key, kept in one JSON file in the
// application's data folder. Registered defaults answer for keys that were
// never set, and are never written to the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velk {

class SettingsStore {
 public:
  // The application's store: <data root>/settings.json.
  static SettingsStore& standard();
  // Reads the file at once; a missing file is an empty store, an unreadable or
  // malformed one is treated as empty with a warning.
  explicit SettingsStore(std::filesystem::path file);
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
  // Writes pending changes to the file (atomically). Returns false on a write error.
  bool synchronize();
  // Forgets memory and reads the file again (as a new process would).
  void reload();
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  mutable std::mutex mu_;
  nlohmann::json values_ = nlohmann::json::object();
  nlohmann::json defaults_ = nlohmann::json::object();
  bool dirty_ = false;

  void loadLocked();
  bool writeLocked();
  const nlohmann::json* findLocked(const std::string& key) const;
};

}  // namespace velk
