// Property-list dictionary files in a folder of the documents folder (the
// account SDK's "DruManager": the installed service key and the saved account
// names). Folder and file are names, not paths: a name holding "/" or "\0",
// or the names "." and "..", is refused, so nothing lands outside the folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class DRUPlistWrapper {
 public:
  static std::filesystem::path getDirectoryPathInDocument(const std::string& directory);
  static std::filesystem::path getPlistPathInDirectory(const std::string& directory, const std::string& plistFile);

  // The file's dictionary. When the folder or the file is missing: nothing
  // with the flag NO; with YES the folder and an empty file are made (and
  // nothing is read from the empty file). Nothing for an unreadable file or
  // one that holds no dictionary.
  static std::optional<nlohmann::json> loadDataFromDocumentInDirectory(const std::string& directory,
                                                                       const std::string& plistFile,
                                                                       bool createFileFlag);
  // Writes the dictionary at once (written aside, then renamed); nothing for a
  // value that is no dictionary. The file is readable by its owner only.
  static void saveDataToDocumentInDirectory(const std::string& directory, const std::string& plistFile,
                                            const nlohmann::json& data);
  static void removeInDirectory(const std::string& directory, const std::string& plistFile);
  static void removeInDirectory(const std::string& directory);
};

// The SDK's folder and its two files.
inline constexpr const char* kDRUManagerDirectory = "DruManager";
inline constexpr const char* kDRURsaPubkeyPlist = "DruRsaPubkey.plist";
inline constexpr const char* kDRULoginAccountPlist = "DruLoginAccount.plist";
