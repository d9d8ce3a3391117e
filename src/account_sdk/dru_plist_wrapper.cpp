/*
 * Keeps JSON dictionaries as plist files, one directory level below the documents folder. Loading,
 * saving and removing first build their path through the two path helpers, which return an empty
 * path for a refused name, and then stop without touching the disk. Failures are not reported: a
 * load gives nothing, and a save or removal just returns.
 */
#include "account_sdk/dru_plist_wrapper.h"

#include "platform/paths.h"
#include "platform/plist.h"

namespace fs = std::filesystem;

namespace {

// A slash must be refused because joining an absolute name such as "/tmp" would replace the
// documents path instead of extending it.
bool safeName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

fs::path DRUPlistWrapper::getDirectoryPathInDocument(const std::string& directory) {
  if (!safeName(directory)) return {};
  return velk::paths::documents() / directory;
}

fs::path DRUPlistWrapper::getPlistPathInDirectory(const std::string& directory, const std::string& plistFile) {
  if (!safeName(directory) || !safeName(plistFile)) return {};
  return getDirectoryPathInDocument(directory) / plistFile;
}

std::optional<nlohmann::json> DRUPlistWrapper::loadDataFromDocumentInDirectory(const std::string& directory,
                                                                                const std::string& plistFile,
                                                                                bool createFileFlag) {
  const fs::path file = getPlistPathInDirectory(directory, plistFile);
  if (file.empty()) return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) {
    if (!createFileFlag) return std::nullopt;
    fs::create_directories(file.parent_path(), ec);
    // Tests for existence of any kind, so a directory already holding this name is not written
    // over.
    if (!fs::exists(file, ec)) velk::paths::writeFileAtomically(file, "", 0600);
  }
  auto doc = velk::plist::readFile(file);
  // A plist whose root is an array or a plain value counts as no data.
  if (!doc || !doc->is_object()) return std::nullopt;
  return doc;
}

void DRUPlistWrapper::saveDataToDocumentInDirectory(const std::string& directory, const std::string& plistFile,
                                                    const nlohmann::json& data) {
  if (!data.is_object()) return;
  const fs::path file = getPlistPathInDirectory(directory, plistFile);
  if (file.empty()) return;
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  auto text = velk::plist::toXml(data);
  // Conversion comes first, so data that cannot be expressed as a plist leaves the earlier file
  // untouched.
  if (text) velk::paths::writeFileAtomically(file, *text, 0600);
}

void DRUPlistWrapper::removeInDirectory(const std::string& directory, const std::string& plistFile) {
  const fs::path file = getPlistPathInDirectory(directory, plistFile);
  if (file.empty()) return;
  std::error_code ec;
  fs::remove(file, ec);
}

void DRUPlistWrapper::removeInDirectory(const std::string& directory) {
  const fs::path dir = getDirectoryPathInDocument(directory);
  if (dir.empty()) return;
  std::error_code ec;
  // Deletes the directory with everything in it, not only plists.
  fs::remove_all(dir, ec);
}
