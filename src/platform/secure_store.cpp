#include "platform/secure_store.h"

#include <sys/stat.h>

#include "platform/paths.h"

namespace velk {

namespace fs = std::filesystem;

namespace {
// File names are the identifier's bytes in hexadecimal, which keeps every
// identifier (slashes, dots, anything) inside the folder. Identifiers longer
// than this would make names the file system refuses.
constexpr std::size_t kMaxIdentifier = 120;
}  // namespace

SecureItemStore& SecureItemStore::standard() {
  static SecureItemStore store(paths::dataRoot() / "keychain");
  return store;
}

SecureItemStore::SecureItemStore(fs::path folder) : folder_(std::move(folder)) {
  // Under the writers' lock no write is under way: a temporary file left in
  // the folder is one whose writer was killed.
  std::error_code ec;
  if (!fs::is_directory(folder_, ec)) return;
  paths::FileLock lock(lockFile());
  if (lock.locked()) paths::removeStaleTemporariesIn(folder_, ".item");
}

fs::path SecureItemStore::lockFile() const { return folder_ / ".lock"; }

fs::path SecureItemStore::fileFor(const std::string& identifier) const {
  if (identifier.empty() || identifier.size() > kMaxIdentifier) return {};
  static const char digits[] = "0123456789abcdef";
  std::string name;
  for (unsigned char c : identifier) {
    name.push_back(digits[c >> 4]);
    name.push_back(digits[c & 15]);
  }
  return folder_ / (name + ".item");
}

bool SecureItemStore::ensureFolder() const {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (!fs::is_directory(folder_, ec)) return false;
  // Owner only, also when the folder was made earlier with wider bits.
  return ::chmod(folder_.c_str(), 0700) == 0;
}

std::optional<std::string> SecureItemStore::get(const std::string& identifier, paths::ReadError* why) const {
  paths::ReadError error = paths::ReadError::Missing;
  std::optional<std::string> bytes;
  if (fs::path file = fileFor(identifier); !file.empty()) {
    std::lock_guard<std::mutex> l(mu_);
    bytes = paths::readFile(file, error);
  }
  if (why) *why = error;
  return bytes;
}

bool SecureItemStore::set(const std::string& identifier, std::string_view bytes) {
  fs::path file = fileFor(identifier);
  if (file.empty()) return false;
  std::lock_guard<std::mutex> l(mu_);
  if (auto held = paths::readFile(file); held && *held == bytes) return true;
  if (!ensureFolder()) return false;
  // Other programs on the same data folder write here too.
  paths::FileLock lock(lockFile());
  if (!lock.locked()) return false;
  return paths::writeFileAtomically(file, bytes, 0600);
}

bool SecureItemStore::reset(const std::string& identifier) {
  fs::path file = fileFor(identifier);
  if (file.empty()) return false;
  std::lock_guard<std::mutex> l(mu_);
  std::error_code ec;
  if (!fs::is_directory(folder_, ec)) return true;
  paths::FileLock lock(lockFile());
  fs::remove(file, ec);
  return !ec;
}

SecureItem::SecureItem(std::string identifier, SecureItemStore& store)
    : identifier_(std::move(identifier)), store_(store) {
  auto bytes = store_.get(identifier_, &readError_);
  present_ = bytes.has_value();
  value_ = std::move(bytes).value_or(std::string());
}

bool SecureItem::setValue(std::string_view bytes) {
  if (bytes == value_) return true;
  if (!store_.set(identifier_, bytes)) return false;
  value_.assign(bytes);
  present_ = true;
  readError_ = paths::ReadError::None;
  return true;
}

bool SecureItem::reset() {
  const bool gone = store_.reset(identifier_);
  value_.clear();
  present_ = false;
  readError_ = paths::ReadError::Missing;
  return gone;
}

}  // namespace velk
