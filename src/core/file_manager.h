// Where the application's files are: the documents folder, the caches folder
// and the installed resources. Only paths are made; nothing is created here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class VELKFileManager {
 public:
  static VELKFileManager& shareInstance();

  // The documents or caches folder; nothing when it cannot be found.
  static std::optional<std::string> documentPath();
  static std::optional<std::string> cachePath();

  // The folder's path joined with the file name as one path component; nothing
  // when the folder cannot be found.
  std::optional<std::string> getFilePathInMainBundle(std::string_view name) const;
  std::optional<std::string> getFilePathInDocument(std::string_view name) const;
  std::optional<std::string> getFilePathInCache(std::string_view name) const;

 private:
  VELKFileManager() = default;
};
