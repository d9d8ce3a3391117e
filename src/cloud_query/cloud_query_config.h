// The set-up of the device-identification library at start-up: the size of
// the MAC cache's memory list and the name of its database file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

class VELKCloudQueryConfig {
 public:
  static VELKCloudQueryConfig& shareInstance();

  // Keeps the count and makes it the memory list's capacity.
  void setMax_count_cache(std::int64_t count);
  std::int64_t max_count_cache() const;

  // Keeps the name and prepares the database: the shipped file of that name
  // is copied into the Caches folder when no copy is there. A sound copy is
  // never replaced; a damaged one (SQLite finds it corrupt or not a
  // database) is set aside as "<name>.corrupt" and the shipped file takes its
  // place, and a copy that lost its vendor table gets the shipped one back.
  // The cache uses that copy, its table and index are created when missing
  // and rows older than a week (counted from the newest) are purged.
  void setLocalDBName(const std::string& name);
  std::string localDBName() const;
  // The database file in the Caches folder ("" before a name is set).
  std::filesystem::path localDBPath() const;

 private:
  VELKCloudQueryConfig() = default;
  mutable std::mutex mu_;
  std::int64_t max_count_cache_ = 0;
  std::string localDBName_;
};

namespace cloud_query {

// The start-up step of the module wiring: a memory list of 1000 records and
// the database "Security.db". Run once on the main thread at launch, before
// the first lookup is queued.
void setUpAtLaunch();

}  // namespace cloud_query
