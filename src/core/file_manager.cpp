/*
 * Builds paths below the application's base folders. The three getters pass a folder and a name to
 * joined, and an empty platform path becomes nothing in folder, which joined hands on, so a
 * missing folder does not turn into a bare relative name.
 */
#include "core/file_manager.h"

#include <filesystem>

#include "platform/paths.h"

namespace {

std::optional<std::string> folder(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  return path.string();
}

std::optional<std::string> joined(const std::optional<std::string>& dir, std::string_view name) {
  if (!dir) return std::nullopt;
  // One component: a leading "/" must not make the name an absolute path.
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  // "/a.db" under "/docs" gives "/docs/a.db"; with its slash kept, the name would have replaced
  // the folder.
  return (std::filesystem::path(*dir) / std::filesystem::path(name)).string();
}

}  // namespace

VELKFileManager& VELKFileManager::shareInstance() {
  static VELKFileManager instance;
  return instance;
}

std::optional<std::string> VELKFileManager::documentPath() { return folder(velk::paths::documents()); }

std::optional<std::string> VELKFileManager::cachePath() { return folder(velk::paths::caches()); }

std::optional<std::string> VELKFileManager::getFilePathInMainBundle(std::string_view name) const {
  return joined(folder(velk::paths::resourceDir()), name);
}

std::optional<std::string> VELKFileManager::getFilePathInDocument(std::string_view name) const {
  return joined(documentPath(), name);
}

std::optional<std::string> VELKFileManager::getFilePathInCache(std::string_view name) const {
  return joined(cachePath(), name);
}
