/*
 * Finds device records by MAC in a bounded memory list and two database tables, and stores new
 * ones. findLocalCachaMac asks memory, then device_info; what it leaves in notFount can go on to
 * findDefaultMacDBMac for a brand, and saveMacFromCloud takes in records obtained elsewhere.
 * Records read from or written to the database also enter the memory list through remember. A path
 * must be set with setDbName first, since all three give up without one. mu_ guards the settings
 * and the list, and is not held while a statement runs.
 */
#include "cloud_query/local_mac_operation.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "cloud_query/console_line.h"
#include "cloud_query/sqlite_db.h"
#include "core/common_utility.h"
#include "core/string_additions.h"

namespace {

using cloud_query::Database;
using cloud_query::Statement;

void errorLine(const char* operation, int line, const char* what) {
  char text[256];
  // A message too long for the buffer is cut at 255 characters.
  std::snprintf(text, sizeof text, "\n[Corvane]--------- %s[line %d] --------- %s", operation, line, what);
  cloud_query::consoleLine(text);
}


}  // namespace

VELKLocalMacOperation& VELKLocalMacOperation::shareInstance() {
  // Allocated once and not deleted, so it can still be used while other static objects are being
  // destroyed at exit.
  static VELKLocalMacOperation* operation = new VELKLocalMacOperation();
  return *operation;
}

std::int32_t VELKLocalMacOperation::max_cache_count() const {
  std::lock_guard lk(mu_);
  return max_cache_count_;
}

void VELKLocalMacOperation::setMax_cache_count(std::int32_t count) {
  std::lock_guard lk(mu_);
  max_cache_count_ = count;
}

std::string VELKLocalMacOperation::dbName() const {
  std::lock_guard lk(mu_);
  return dbName_;
}

void VELKLocalMacOperation::setDbName(std::string path) {
  std::lock_guard lk(mu_);
  dbName_ = std::move(path);
}

std::shared_ptr<VELKLocalMacOperation::MemoryList> VELKLocalMacOperation::cacheDataInMemory() const {
  std::lock_guard lk(mu_);
  return cacheDataInMemory_;
}

void VELKLocalMacOperation::setCacheDataInMemory(std::shared_ptr<MemoryList> list) {
  std::lock_guard lk(mu_);
  cacheDataInMemory_ = std::move(list);
}

// Lower-casing before the hash gives one key to a MAC in either letter case. Rows are written and
// read with this key, so changing its form would orphan the stored ones.
std::string VELKLocalMacOperation::deviceInfoKey(std::string_view mac) {
  std::string key = VELKCommonUtility::getValidMac(mac);
  for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return NSString_MD5::md5String(key);
}

// Takes the first five digits in upper case: a MAC that getValidMac gives as "a4-83-e7-11-22-33"
// becomes "A483E", the form looked up in shortMac.
std::optional<std::string> VELKLocalMacOperation::vendorKey(std::string_view mac) {
  std::string key = VELKCommonUtility::getValidMac(mac);
  key.erase(std::remove(key.begin(), key.end(), '-'), key.end());
  if (key.size() < 5) return std::nullopt;
  key.resize(5);
  for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

// Drops records from the front, the oldest first, until one more fits. With a limit of 3 and a
// list of 5, three go and the new one makes 3, so a lowered limit takes effect at the next
// addition.
void VELKLocalMacOperation::remember(const CloudDeviceInfoRef& record) {
  if (!cacheDataInMemory_ || max_cache_count_ < 1) return;
  auto& list = *cacheDataInMemory_;
  while (!list.empty() && list.size() >= static_cast<std::size_t>(max_cache_count_)) list.erase(list.begin());
  list.push_back(record);
}

std::optional<std::string> VELKLocalMacOperation::checkedPath(const char* operation, int line) const {
  // dbName() locks mu_, which is not recursive, so callers must not hold it here. The copy keeps a
  // running lookup on one path even if setDbName is called meanwhile.
  std::string path = dbName();
  if (path.empty()) {
    errorLine(operation, line, "This is an ERROR LOG!!");
    return std::nullopt;
  }
  return path;
}

std::optional<VELKLocalMacOperation::Result> VELKLocalMacOperation::findLocalCachaMac(
    const std::vector<std::string>& macs) {
  static constexpr const char* kName = "-[VELKLocalMacOperation findLocalCachaMac:]";
  Result result;
  std::vector<std::string> pending = macs;
  {
    // This block ends before checkedPath, which needs the same mutex.
    std::lock_guard lk(mu_);
    if (cacheDataInMemory_) {
      // Each MAC gets the first record of the list that names the same
      // address: the list is keyed once, not searched once for every MAC.
      std::unordered_map<std::string, const CloudDeviceInfoRef*> firstByKey;
      // The map holds pointers into the list, which stay valid because nothing changes the list
      // while the lock is held.
      firstByKey.reserve(cacheDataInMemory_->size());
      for (const auto& record : *cacheDataInMemory_) {
        if (record && record->mac && !record->mac->empty())
          firstByKey.try_emplace(VELKCommonUtility::macKey(*record->mac), &record);
      }
      std::unordered_set<std::string> matched;
      for (const auto& mac : macs) {
        if (mac.empty()) continue;
        const auto it = firstByKey.find(VELKCommonUtility::macKey(mac));
        if (it == firstByKey.end()) continue;
        // The caller shares this record with the list, and its MAC keeps the stored spelling; a
        // record built from device_info below carries the spelling that was asked for.
        result.found.push_back(*it->second);
        matched.insert(mac);
      }
      if (!matched.empty()) std::erase_if(pending, [&](const std::string& mac) { return matched.count(mac) > 0; });
    }
  }
  // The database is required even when memory answered every MAC: without it the memory hits are
  // given up too.
  auto path = checkedPath(kName, __LINE__);
  if (!path) return std::nullopt;
  Database db(*path, false);
  if (!db.open()) {
    errorLine(kName, __LINE__, "open db error");
    return std::nullopt;
  }
  Statement select(db, "select * from device_info where mac_md5 = ?");
  std::vector<std::string> noted;
  for (const auto& mac : pending) {
    if (!select.run({deviceInfoKey(mac)})) continue;
    auto record = std::make_shared<CloudDeviceInfo>();
    record->brand = select.text("brand");
    record->product_name = select.text("product_name");
    record->model = select.text("model");
    record->mac = mac;
    result.found.push_back(record);
    std::lock_guard lk(mu_);
    remember(record);
    // Removal waits until the loop is over, since erasing from pending here would upset the
    // iteration.
    noted.push_back(mac);
  }
  for (const auto& mac : noted) std::erase(pending, mac);
  result.notFount = std::move(pending);
  return result;
}

std::optional<VELKLocalMacOperation::Result> VELKLocalMacOperation::findDefaultMacDBMac(
    const std::vector<std::string>& macs) {
  static constexpr const char* kName = "-[VELKLocalMacOperation findDefaultMacDBMac:]";
  auto path = checkedPath(kName, __LINE__);
  if (!path) return std::nullopt;
  Database db(*path, false);
  if (!db.open()) {
    errorLine(kName, __LINE__, "open db error");
    return std::nullopt;
  }
  Result result;
  Statement select(db, "select * from mac2brand where shortMac = ?");
  for (const auto& mac : macs) {
    auto key = vendorKey(mac);
    // A MAC too short for a key counts as not found, without a query.
    if (!key || !select.run({*key})) {
      result.notFount.push_back(mac);
      continue;
    }
    auto record = std::make_shared<CloudDeviceInfo>();
    record->brand = select.text("brand");
    record->mac = mac;
    result.found.push_back(record);
    std::lock_guard lk(mu_);
    remember(record);
  }
  return result;
}

void VELKLocalMacOperation::saveMacFromCloud(const std::vector<CloudDeviceInfoRef>& records) {
  static constexpr const char* kName = "-[VELKLocalMacOperation saveMacFromCloud:]";
  auto path = checkedPath(kName, __LINE__);
  if (!path) return;
  Database db(*path, false);
  if (!db.open()) {
    errorLine(kName, __LINE__, "open db error");
    return;
  }
  Statement remove(db, "delete from  device_info where mac_md5 = ?");
  Statement insert(db, "insert into device_info(mac_md5, brand, model, product_name) values (?,?,?,?)");
  for (const auto& record : records) {
    // This also makes the dereference of mac below valid.
    if (!record || record->mac.value_or(std::string()).empty()) continue;
    const std::string key = deviceInfoKey(*record->mac);
    // Deleting first leaves one row per key, so of two records with the same MAC the later one
    // stays. Missing fields are stored as empty strings, not as null.
    remove.run({key});
    insert.run({key, record->brand.value_or(std::string()), record->model.value_or(std::string()), record->product_name.value_or(std::string())});
    std::lock_guard lk(mu_);
    remember(record);
  }
}
