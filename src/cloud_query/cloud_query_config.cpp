#include "cloud_query/cloud_query_config.h"

#include <system_error>

#include "platform/paths.h"

VELKCloudQueryConfig& VELKCloudQueryConfig::shareInstance() {
  static VELKCloudQueryConfig config;
  return config;
}

std::filesystem::path VELKCloudQueryConfig::localDBPath() const {
  if (localDBName_.empty()) return {};
  return velk::paths::caches() / std::filesystem::path(localDBName_).filename();
}

void VELKCloudQueryConfig::setLocalDBName(const std::string& name) {
  localDBName_ = name;
  auto target = localDBPath();
  if (target.empty()) return;
  std::error_code ec;
  if (std::filesystem::exists(target, ec)) return;
  auto source = velk::paths::resource(target.filename().string(), "");
  if (!source) return;
  std::filesystem::create_directories(target.parent_path(), ec);
  std::filesystem::copy_file(*source, target, std::filesystem::copy_options::skip_existing, ec);
}
