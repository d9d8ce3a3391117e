// The application's own version facts (from its Info.plist resource) and the
// machine's stable identifier. Class operations; the identifier is kept in the
// settings store under "uuid_cv_ios".
#pragma once

#include <string>

#include <nlohmann/json.hpp>

class VELKAppInfoUtility {
 public:
  // The value of that key in the information property list; null when absent
  // (or when the list cannot be read).
  static nlohmann::json getInfoFromPlist(const std::string& key);
  // "VersionCode" as an integer.
  static int currentVersionCode();
  // "CFBundleShortVersionString".
  static std::string currentBundleVersionString();
  // That version text read as a number ("3.2.0" -> 3.2).
  static double currentBundleVersionNumber();
  // "<short version> build<CFBundleVersion>".
  static std::string currentBundleVersionWithBuildNumString();
  // "CFBundleIdentifier".
  static std::string currentBundleName();
  // The operating system's version as a number.
  static double systemVersion();
  // 32 upper-case hexadecimal digits, made once and then read from the settings store.
  static std::string uniqueueIdentifier();
};
