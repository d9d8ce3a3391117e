// The settings of the device-identification library that the start-up
// configures: the size of the MAC cache's memory cache and the name of its
// database. The library's cache manager reads them when it is built; until
// then they are only kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

class VELKCloudQueryConfig {
 public:
  static VELKCloudQueryConfig& shareInstance();

  // How many entries the MAC cache keeps in memory.
  void setMax_count_cache(std::int64_t count) { max_count_cache_ = count; }
  std::int64_t max_count_cache() const { return max_count_cache_; }

  // Keeps the name; copies the application's database resource of that name
  // into the caches folder when no copy is there yet. That copy is the cache's
  // database.
  void setLocalDBName(const std::string& name);
  const std::string& localDBName() const { return localDBName_; }
  // The cache's database file in the caches folder (it exists once a resource was copied).
  std::filesystem::path localDBPath() const;

 private:
  VELKCloudQueryConfig() = default;
  std::int64_t max_count_cache_ = 0;
  std::string localDBName_;
};
