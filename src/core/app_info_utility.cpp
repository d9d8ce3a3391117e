/*
 * Answers questions about the application from its Info.plist, and about the system version from
 * the device description. The version and name getters go through getInfoFromPlist, which reads a
 * dictionary loaded once per process. The installation identifier is made at the first request and
 * then kept in the settings store.
 */
#include "core/app_info_utility.h"

#include <charconv>
#include <cstdio>

#include "core/string_additions.h"
#include "platform/crypto.h"
#include "platform/device.h"
#include "platform/paths.h"
#include "platform/plist.h"
#include "platform/settings.h"

namespace {

constexpr const char* kIdentifierKey = "uuid_cv_ios";

// The list is read once; it ships with the application and does not change.
const nlohmann::json& infoDictionary() {
  // A failed load is cached as well: the message is printed once and later lookups find an empty
  // object.
  static const nlohmann::json info = [] {
    if (auto file = velk::paths::resource("Info", "plist")) {
      if (auto dict = velk::plist::readFile(*file); dict && dict->is_object()) return *dict;
    }
    std::fprintf(stderr, "VELKAppInfoUtility: Info.plist not found or unreadable\n");
    return nlohmann::json::object();
  }();
  return info;
}

std::string stringValue(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  // Plist entries may be numbers or texts. Integers become decimal text; other kinds, fractions
  // included, give an empty text.
  if (v.is_number_integer()) return std::to_string(v.get<long long>());
  return {};
}

// A number read from the start of a text, ignoring what follows ("3.2.0" -> 3.2),
// 0 when the text does not begin with one.
double leadingNumber(const std::string& text) {
  auto begin = text.data();
  while (begin < text.data() + text.size() && (*begin == ' ' || *begin == '\t')) ++begin;
  double value = 0;
  // from_chars ignores the locale, so the decimal mark is always a point. On failure it leaves
  // value at 0.
  std::from_chars(begin, text.data() + text.size(), value);
  return value;
}

using NSString_MD5::md5String;

// A fresh random (version 4) UUID in its usual upper-case text form.
std::string randomUUIDString() {
  std::string b = velk::crypto::randomBytes(16);
  if (b.size() != 16) return {};
  // The high half of byte 6 becomes 4, the version (0xAB gives 0x4B); the top two bits of byte 8
  // become 10, the variant (0xFF gives 0xBF).
  b[6] = static_cast<char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3F) | 0x80);
  std::string hex = velk::crypto::toHex(b, true);
  // Splits the 32 digits into groups of 8, 4, 4, 4 and 12.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace

nlohmann::json VELKAppInfoUtility::getInfoFromPlist(const std::string& key) {
  const auto& info = infoDictionary();
  auto it = info.find(key);
  // A missing key gives a JSON null, which stringValue turns into an empty text.
  return it != info.end() ? *it : nlohmann::json();
}

int VELKAppInfoUtility::currentVersionCode() {
  auto v = getInfoFromPlist("VersionCode");
  // The code may be stored as a number or as text; both are accepted.
  if (v.is_number()) return v.get<int>();
  return velk::intValue(stringValue(v));
}

std::string VELKAppInfoUtility::currentBundleVersionString() {
  return stringValue(getInfoFromPlist("CFBundleShortVersionString"));
}

double VELKAppInfoUtility::currentBundleVersionNumber() { return leadingNumber(currentBundleVersionString()); }

std::string VELKAppInfoUtility::currentBundleVersionWithBuildNumString() {
  return currentBundleVersionString() + " build" + stringValue(getInfoFromPlist("CFBundleVersion"));
}

std::string VELKAppInfoUtility::currentBundleName() { return stringValue(getInfoFromPlist("CFBundleIdentifier")); }

double VELKAppInfoUtility::systemVersion() { return leadingNumber(velk::currentDevice().systemVersion); }

std::string VELKAppInfoUtility::uniqueueIdentifier() {
  auto& store = velk::SettingsStore::standard();
  std::string stored = store.stringForKey(kIdentifierKey);
  if (!stored.empty()) return stored;
  // This platform offers no vendor identifier; a random UUID stands in from the start.
  std::string seed = randomUUIDString();
  if (!seed.empty()) seed = md5String(seed);
  std::string identifier = md5String(seed + currentBundleName());
  // An empty identifier is not stored, so the next call tries again.
  if (!identifier.empty()) {
    store.setString(kIdentifierKey, identifier);
    store.synchronize();
  }
  return identifier;
}
