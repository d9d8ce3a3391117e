#include "platform/settings.h"

#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/bounded_json.h"
#include "platform/crypto.h"
#include "platform/notification_center.h"
#include "platform/paths.h"

namespace velk {

using nlohmann::json;

namespace {

// Bytes have no JSON form, so the file holds them as an object with this one
// key and the bytes in hexadecimal; in memory they are JSON binary values.
constexpr const char* kDataTag = "$velk.data";

// A file that holds no settings is moved to "<file>.malformed" (".2", ".3" ...
// when earlier ones are there) before the store writes.
constexpr std::string_view kAsideSuffix = ".malformed";

std::string hexOf(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

using crypto::hexDigit;

std::optional<std::vector<std::uint8_t>> bytesOfHex(const std::string& hex) {
  if (hex.size() % 2) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

json toFileForm(const json& v) {
  if (v.is_binary()) return json{{kDataTag, hexOf(v.get_binary())}};
  if (v.is_object()) {
    json out = json::object();
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = toFileForm(it.value());
    return out;
  }
  if (v.is_array()) {
    json out = json::array();
    for (const auto& e : v) out.push_back(toFileForm(e));
    return out;
  }
  return v;
}

json fromFileForm(const json& v) {
  if (v.is_object()) {
    if (v.size() == 1 && v.contains(kDataTag) && v[kDataTag].is_string()) {
      if (auto bytes = bytesOfHex(v[kDataTag].get<std::string>())) return json::binary(std::move(*bytes));
    }
    json out = json::object();
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = fromFileForm(it.value());
    return out;
  }
  if (v.is_array()) {
    json out = json::array();
    for (const auto& e : v) out.push_back(fromFileForm(e));
    return out;
  }
  return v;
}

std::int64_t clampToInt64(double d) {
  if (!std::isfinite(d)) return 0;
  if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// A text's truth as the platform reads it: leading white space, a sign and
// zeros are skipped; "Y", "y", "T", "t" or a digit 1-9 then means true.
bool boolOfText(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  while (i < s.size() && s[i] == '0') ++i;
  if (i == s.size()) return false;
  char c = s[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

SettingsStore& SettingsStore::standard() {
  static SettingsStore store(paths::dataRoot() / "settings.json");
  return store;
}

SettingsStore::SettingsStore(std::filesystem::path file) : file_(std::move(file)) {
  std::lock_guard<std::mutex> l(mu_);
  sweepLocked();
  loadLocked();
}

void SettingsStore::sweepLocked() {
  // Under the writers' lock no write is under way, so a temporary file
  // beside ours is one whose writer died.
  leftTemporaries_ = 0;
  std::error_code ec;
  if (std::filesystem::is_directory(file_.parent_path(), ec)) {
    paths::FileLock lock(lockFile());
    if (lock.locked()) leftTemporaries_ = paths::removeStaleTemporaries(file_);
  }
}

std::string SettingsStore::traceOfEarlierFile() const {
  std::lock_guard<std::mutex> l(mu_);
  return trace_;
}

const char* SettingsStore::nameOf(WriteFailure failure) {
  switch (failure) {
    case WriteFailure::None: return "none";
    case WriteFailure::DanglingLink: return "dangling link";
    case WriteFailure::Unreadable: return "unreadable";
    case WriteFailure::Folder: return "folder";
    case WriteFailure::NotLocked: return "not locked";
    case WriteFailure::NotSetAside: return "not set aside";
    case WriteFailure::NotWritten: return "not written";
  }
  return "unknown";
}

SettingsStore::FileState SettingsStore::fileState() const {
  std::lock_guard<std::mutex> l(mu_);
  return fileState_;
}

SettingsStore::~SettingsStore() {
  std::lock_guard<std::mutex> l(mu_);
  if (!changed_.empty()) writeLocked();
}

std::filesystem::path SettingsStore::lockFile() const {
  std::filesystem::path lock = file_;
  lock += ".lock";
  return lock;
}

namespace {

using FileState = SettingsStore::FileState;

// A symbolic link whose target is missing (a disk not mounted, say).
bool danglingLink(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  return ::stat(file.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// The file's values in memory form; `damage`, when given, says what is wrong
// with a file that is there but gave none.
FileState readValues(const std::filesystem::path& file, json* out, std::string* damage = nullptr) {
  *out = json::object();
  paths::ReadError why = paths::ReadError::None;
  auto text = paths::readFile(file, why);
  if (damage) *damage = why == paths::ReadError::Unreadable && danglingLink(file)
                            ? "is a symbolic link whose target is missing"
                            : paths::describe(why);
  switch (why) {
    case paths::ReadError::None: break;
    case paths::ReadError::Missing: return FileState::Missing;
    // Perhaps values that cannot be had now; a folder may hold what a person keeps.
    case paths::ReadError::Unreadable:
    case paths::ReadError::Folder: return FileState::Unreadable;
    // No settings can be in it: set aside like a malformed file.
    case paths::ReadError::NotAFile:
    case paths::ReadError::TooLarge: return FileState::Malformed;
  }
  json parsed = parseJsonBounded(*text);
  if (parsed.is_discarded() || !parsed.is_object()) {
    if (damage) *damage = "is malformed";
    return FileState::Malformed;
  }
  *out = fromFileForm(parsed);
  return FileState::Read;
}

}  // namespace

void SettingsStore::loadLocked() {
  changed_.clear();
  std::string damage;
  fileState_ = readValues(file_, &values_, &damage);
  trace_.clear();
  if (fileState_ == FileState::Missing) {
    // An aside copy, or a write cut short, tells that the file was there.
    if (const auto aside = paths::keptAside(file_, kAsideSuffix); !aside.empty()) trace_ = aside.filename().string();
    if (trace_.empty() && leftTemporaries_ > 0) trace_ = "a temporary file of a write that the program's end cut short";
  }
  switch (fileState_) {
    case FileState::Unreadable:
      std::cerr << "warning: settings file " << file_.string() << " " << damage << "; starting empty\n";
      break;
    case FileState::Malformed: {
      const std::filesystem::path aside = paths::asideNameFor(file_, kAsideSuffix);
      std::cerr << "warning: settings file " << file_.string() << " " << damage << "; starting empty (it is kept as "
                << (aside.empty() ? file_.filename().string() + std::string(kAsideSuffix) : aside.filename().string())
                << " at the first write)\n";
      break;
    }
    default:
      break;
  }
}

bool SettingsStore::writeLocked() {
  lastFailure_ = WriteFailure::None;
  auto fail = [this](WriteFailure failure) {
    lastFailure_ = failure;
    return false;
  };
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  paths::FileLock lock(lockFile());
  if (!lock.locked()) {
    std::cerr << "warning: settings file " << file_.string() << " could not be locked; not written\n";
    return fail(WriteFailure::NotLocked);
  }
  // What the file holds now, other programs' writes included.
  json merged;
  std::string damage;
  const FileState state = readValues(file_, &merged, &damage);
  switch (state) {
    case FileState::Unreadable:
      // Writing now would replace values that are there but cannot be read.
      std::cerr << "warning: settings file " << file_.string() << " " << damage << "; not written\n";
      return fail(std::filesystem::is_directory(file_, ec) ? WriteFailure::Folder
                  : danglingLink(file_)                     ? WriteFailure::DanglingLink
                                                            : WriteFailure::Unreadable);
    case FileState::Malformed:
      // The store goes on with its own values.
      merged = values_;
      break;
    default:
      break;
  }
  for (const auto& key : changed_) {
    if (auto it = values_.find(key); it != values_.end())
      merged[key] = *it;
    else
      merged.erase(key);
  }
  // Texts that are not valid UTF-8 are written with replacement characters
  // rather than failing the whole write.
  std::string text = toFileForm(merged).dump(2, ' ', false, json::error_handler_t::replace);
  text.push_back('\n');
  if (state == FileState::Malformed) {
    // Kept for a person to look at, beside any kept before. The new file is
    // whole before the damaged one moves, and the damaged one keeps its name
    // until the new one takes it: a kill at any point leaves a settings file,
    // never none (which the next start would take for a first install).
    const std::filesystem::path fresh = paths::writeTemporary(file_, text, 0600);
    if (fresh.empty()) {
      std::cerr << "warning: settings file " << file_.string() << " could not be written\n";
      return fail(WriteFailure::NotWritten);
    }
    int error = 0;
    if (!paths::replaceKeepingAside(file_, fresh, kAsideSuffix, {}, &error)) {
      ::unlink(fresh.c_str());
      std::cerr << "warning: settings file " << file_.string() << " could not be set aside (" << std::strerror(error)
                << "); not written\n";
      return fail(WriteFailure::NotSetAside);
    }
  } else if (!paths::writeFileAtomically(file_, text, 0600)) {
    std::cerr << "warning: settings file " << file_.string() << " could not be written\n";
    return fail(WriteFailure::NotWritten);
  }
  values_ = std::move(merged);
  changed_.clear();
  return true;
}

const json* SettingsStore::findLocked(const std::string& key) const {
  if (auto it = values_.find(key); it != values_.end()) return &*it;
  if (auto it = defaults_.find(key); it != defaults_.end()) return &*it;
  return nullptr;
}

std::optional<json> SettingsStore::object(const std::string& key) const {
  std::lock_guard<std::mutex> l(mu_);
  if (const json* v = findLocked(key)) return *v;
  return std::nullopt;
}

std::string SettingsStore::stringForKey(const std::string& key) const {
  std::lock_guard<std::mutex> l(mu_);
  const json* v = findLocked(key);
  if (!v) return "";
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return std::to_string(v->get<std::int64_t>());
  if (v->is_number_unsigned()) return std::to_string(v->get<std::uint64_t>());
  if (v->is_number_float()) return v->dump();
  return "";
}

std::int64_t SettingsStore::integerForKey(const std::string& key) const {
  std::lock_guard<std::mutex> l(mu_);
  const json* v = findLocked(key);
  if (!v) return 0;
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  if (v->is_number_float()) return clampToInt64(v->get<double>());
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  if (v->is_string()) return std::strtoll(v->get_ref<const std::string&>().c_str(), nullptr, 10);
  return 0;
}

double SettingsStore::doubleForKey(const std::string& key) const {
  std::lock_guard<std::mutex> l(mu_);
  const json* v = findLocked(key);
  if (!v) return 0;
  if (v->is_number()) return v->get<double>();
  if (v->is_boolean()) return v->get<bool>() ? 1 : 0;
  if (v->is_string()) return std::strtod(v->get_ref<const std::string&>().c_str(), nullptr);
  return 0;
}

bool SettingsStore::boolForKey(const std::string& key) const {
  std::lock_guard<std::mutex> l(mu_);
  const json* v = findLocked(key);
  if (!v) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number_float()) return v->get<double>() != 0;
  if (v->is_number()) return v->get<std::int64_t>() != 0;
  if (v->is_string()) return boolOfText(v->get_ref<const std::string&>());
  return false;
}

std::optional<std::string> SettingsStore::dataForKey(const std::string& key) const {
  std::lock_guard<std::mutex> l(mu_);
  const json* v = findLocked(key);
  if (!v || !v->is_binary()) return std::nullopt;
  const auto& b = v->get_binary();
  return std::string(b.begin(), b.end());
}

void SettingsStore::setObject(const std::string& key, json value) {
  std::lock_guard<std::mutex> l(mu_);
  // Like the platform store, setting nothing removes the key.
  if (value.is_null() || value.is_discarded())
    values_.erase(key);
  else
    values_[key] = std::move(value);
  changed_.insert(key);
}

void SettingsStore::setData(const std::string& key, std::string_view bytes) {
  setObject(key, json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
}

void SettingsStore::removeObject(const std::string& key) {
  std::lock_guard<std::mutex> l(mu_);
  values_.erase(key);
  changed_.insert(key);
}

void SettingsStore::registerDefaults(const json& defaults) {
  if (!defaults.is_object()) return;
  std::lock_guard<std::mutex> l(mu_);
  for (auto it = defaults.begin(); it != defaults.end(); ++it) defaults_[it.key()] = it.value();
}

bool SettingsStore::synchronize() {
  WriteFailure failure = WriteFailure::None;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (changed_.empty() || writeLocked()) return true;
    failure = lastFailure_;
  }
  // Outside the store's lock: an observer may read the store.
  postNotification(kSettingsNotSavedNotification, {{"file", file_.string()}, {"reason", nameOf(failure)}});
  return false;
}

void SettingsStore::reload() {
  std::lock_guard<std::mutex> l(mu_);
  sweepLocked();
  loadLocked();
}

}  // namespace velk
