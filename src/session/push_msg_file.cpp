/*
 * Maps a router id to a plist path and reads or writes a small dictionary there. Both ways pass
 * the id check first, so a refused id ends as nothing or false before the disk is touched. No
 * state is kept between calls.
 */
#include "session/push_msg_file.h"

#include "core/file_manager.h"
#include "platform/plist.h"

namespace velk::push_msg {

bool isPlainRouterId(const std::string& routerId) {
  // With the prefix and tail, a 128-character id gives a file name of 4 + 128 + 1 + 14 = 147
  // characters.
  if (routerId.empty() || routerId == "." || routerId == ".." || routerId.size() > 128) return false;
  for (char c : routerId) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::filesystem::path> fileFor(const std::string& routerId) {
  if (!isPlainRouterId(routerId)) return std::nullopt;
  auto path = VELKFileManager::shareInstance().getFilePathInDocument("rid_" + routerId + "_" + kFileNameFormatTail);
  if (!path) return std::nullopt;
  return std::filesystem::path(*path);
}

bool exists(const std::string& routerId) {
  auto file = fileFor(routerId);
  // The error_code overload makes a failed lookup count as absent instead of throwing.
  std::error_code ec;
  return file && std::filesystem::is_regular_file(*file, ec);
}

std::optional<nlohmann::json> read(const std::string& routerId) {
  if (!exists(routerId)) return std::nullopt;
  auto value = velk::plist::readFile(*fileFor(routerId));
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

bool write(const std::string& routerId, int type, const std::string& start, const std::string& end) {
  auto file = fileFor(routerId);
  if (!file) return false;
  std::error_code ec;
  std::filesystem::create_directories(file->parent_path(), ec);
  // The type is stored as text, so 2 becomes "2" and all three values are strings.
  return velk::plist::writeFile(
      *file, nlohmann::json{{kTypeKey, std::to_string(type)}, {kSilenceStartKey, start}, {kSilenceEndKey, end}});
}

}  // namespace velk::push_msg
