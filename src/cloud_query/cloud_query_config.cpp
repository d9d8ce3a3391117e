#include "cloud_query/cloud_query_config.h"

#include <system_error>

#include "cloud_query/mac_cache.h"
#include "core/file_manager.h"

namespace {
constexpr std::int64_t kLaunchMemoryCount = 1000;
constexpr const char* kLaunchDatabase = "Security.db";
}  // namespace

VELKCloudQueryConfig& VELKCloudQueryConfig::shareInstance() {
  static VELKCloudQueryConfig config;
  return config;
}

void VELKCloudQueryConfig::setMax_count_cache(std::int64_t count) {
  {
    std::lock_guard lk(mu_);
    max_count_cache_ = count;
  }
  MacCacheMananger::manager().setMaxMemoryCacheCount(count > 0 ? static_cast<std::uint64_t>(count) : 0);
}

std::int64_t VELKCloudQueryConfig::max_count_cache() const {
  std::lock_guard lk(mu_);
  return max_count_cache_;
}

std::string VELKCloudQueryConfig::localDBName() const {
  std::lock_guard lk(mu_);
  return localDBName_;
}

std::filesystem::path VELKCloudQueryConfig::localDBPath() const {
  const std::string name = localDBName();
  if (name.empty()) return {};
  // The name is one file name, never a path of its own.
  auto path = VELKFileManager::shareInstance().getFilePathInCache(std::filesystem::path(name).filename().string());
  return path ? std::filesystem::path(*path) : std::filesystem::path();
}

void VELKCloudQueryConfig::setLocalDBName(const std::string& name) {
  {
    std::lock_guard lk(mu_);
    localDBName_ = name;
  }
  const std::filesystem::path cached = localDBPath();
  if (cached.empty()) return;
  std::error_code ec;
  if (!std::filesystem::exists(cached, ec)) {
    if (auto shipped = VELKFileManager::shareInstance().getFilePathInMainBundle(cached.filename().string())) {
      std::filesystem::create_directories(cached.parent_path(), ec);
      // A failed copy is ignored: the cache then starts an empty file.
      std::filesystem::copy_file(*shipped, cached, std::filesystem::copy_options::skip_existing, ec);
    }
  }
  auto& manager = MacCacheMananger::manager();
  manager.setCurrentDBPath(cached.string());
  manager.createTables();
  manager.clearCacheBeforDays(7);
}

namespace cloud_query {

void setUpAtLaunch() {
  auto& config = VELKCloudQueryConfig::shareInstance();
  config.setMax_count_cache(kLaunchMemoryCount);
  config.setLocalDBName(kLaunchDatabase);
}

}  // namespace cloud_query
