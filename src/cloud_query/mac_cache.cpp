/*
 * Answers MAC lookups from two layers, a bounded memory list and a SQLite table, and writes
 * service answers to that table. A cache lookup tries byMac_ first, then the row under the MAC's
 * MD5 key, and puts a row it finds into memory. Saves go to the database alone, so a saved record
 * enters memory when a later lookup reads its row. Vendor lookups also leave memory untouched.
 * dbMu_ covers the connection and the database work, mu_ the list, its index, the capacity and the
 * path.
 */
#include "cloud_query/mac_cache.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unordered_map>
#include <utility>

#include "cloud_query/sqlite_db.h"
#include "core/common_utility.h"
#include "core/string_additions.h"

namespace {

using cloud_query::Database;
using cloud_query::Statement;

constexpr const char* kCacheTable = "deviceinfo";
constexpr const char* kCacheKeyIndex = "deviceinfo_mac_md5";

// The MAC after getValidMac: with every "-" removed.
std::string bareMac(std::string_view mac) {
  std::string valid = VELKCommonUtility::getValidMac(mac);
  valid.erase(std::remove(valid.begin(), valid.end(), '-'), valid.end());
  return valid;
}


}  // namespace

MacCacheMananger& MacCacheMananger::manager() {
  static MacCacheMananger* m = new MacCacheMananger();  // never destroyed: lookups may run at exit
  return *m;
}

std::uint64_t MacCacheMananger::maxMemoryCacheCount() const {
  std::lock_guard lk(mu_);
  return maxMemoryCacheCount_;
}

void MacCacheMananger::setMaxMemoryCacheCount(std::uint64_t count) {
  std::lock_guard lk(mu_);
  maxMemoryCacheCount_ = count;
}

std::string MacCacheMananger::currentDBPath() const {
  std::lock_guard lk(mu_);
  return currentDBPath_;
}

void MacCacheMananger::setCurrentDBPath(std::string path) {
  // Waits for a running operation to end, then closes its connection before the path changes; the
  // next connection() call opens the new file.
  std::lock_guard db(dbMu_);
  kept_.close();
  std::lock_guard lk(mu_);
  currentDBPath_ = std::move(path);
}

// currentDBPath() locks mu_ itself, so callers must not hold mu_ here: std::mutex is not
// recursive.
const cloud_query::Database* MacCacheMananger::connection() { return kept_.use(currentDBPath()); }

std::string MacCacheMananger::getMd5MacStr(std::string_view mac) {
  std::string key = bareMac(mac);
  // Lower case makes the key independent of how the MAC was typed. Saves and lookups share this
  // form, so changing it would leave stored rows unreachable.
  for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return NSString_MD5::md5String(key);
}

std::optional<std::string> MacCacheMananger::getShortMacStr(std::string_view mac) {
  std::string key = bareMac(mac);
  // Measured after the dashes are gone. A bare MAC of a45e60c1d2e3 gives A45E6, in upper case
  // unlike the text behind the MD5 key.
  if (key.size() < 5) return std::nullopt;
  key.resize(5);
  for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key;
}

void MacCacheMananger::createTables() {
  std::lock_guard lk(dbMu_);
  const Database* db = connection();
  if (!db) return;
  const std::string sql = std::string("create table if not exists ") + kCacheTable +
                          " (id integer primary key autoincrement, mac_md5 text, brand text, model text, "
                          "product_name text, create_date date)";
  db->exec(sql.c_str());
  // Lookups, saves and their deletes find a row by its key.
  db->exec((std::string("create index if not exists ") + kCacheKeyIndex + " on " + kCacheTable + " (mac_md5)").c_str());
}

void MacCacheMananger::remember(const CloudDeviceInfoRef& record) {
  // Under mu_.
  if (maxMemoryCacheCount_ == 0 || !record->mac) return;
  // A loop, because lowering the capacity does not trim the list: with 100 records held and a
  // limit of 10, 91 go and 9 stay before the new one is added.
  while (!tempCacheDevices_.empty() && tempCacheDevices_.size() >= maxMemoryCacheCount_) {
    const auto& oldest = tempCacheDevices_.front();
    // The pointer comparison keeps an index entry that belongs to another record of the same MAC.
    // The MAC can be dereferenced because records without one are refused above, and this must
    // precede pop_front, which ends the reference.
    if (auto it = byMac_.find(*oldest->mac); it != byMac_.end() && it->second == oldest) byMac_.erase(it);
    tempCacheDevices_.pop_front();
  }
  tempCacheDevices_.push_back(record);
  byMac_.emplace(*record->mac, record);
}

MacCacheMananger::Answer MacCacheMananger::queryCacheMacDevices(const std::vector<std::string>& macs) {
  Answer answer;
  // Locked at the first memory miss, so a call answered wholly from memory does not wait for a
  // database operation.
  std::unique_lock dbLock(dbMu_, std::defer_lock);
  const Database* db = nullptr;
  Statement* select = nullptr;
  for (const auto& mac : macs) {
    {
      // The inner block releases mu_ before dbMu_ is locked below, which keeps the lock order.
      std::lock_guard lk(mu_);
      if (auto it = byMac_.find(mac); it != byMac_.end()) {
        answer.queryedDevices.push_back(it->second);
        continue;
      }
    }
    // Holding the lock also marks that the connection was tried, so a database that does not open
    // is tried once per call.
    if (!dbLock.owns_lock()) {
      dbLock.lock();
      db = connection();
      // One read transaction for the call's lookups: one lock, one snapshot.
      if (db) {
        db->exec("begin");
        select = &kept_.statement(std::string("select * from ") + kCacheTable + " where mac_md5 = ?");
      }
    }
    // Without a connection select stays null, and every MAC missing from memory is reported as not
    // found.
    if (!select || !select->run({getMd5MacStr(mac)})) {
      answer.notQueryMacs.push_back(mac);
      continue;
    }
    auto record = std::make_shared<CloudDeviceInfo>();
    record->brand = select->text("brand");
    record->product_name = select->text("product_name");
    record->model = select->text("model");
    // The table holds only the hash, so the MAC comes from the question. byMac_ is thus keyed by
    // the caller's spelling; another spelling misses memory but can still find the row.
    record->mac = mac;
    CloudDeviceInfoRef shared = record;
    answer.queryedDevices.push_back(shared);
    std::lock_guard lk(mu_);
    // emplace ignores a key already present, so a second record would take up room in the list
    // without being indexed.
    if (!byMac_.count(mac)) remember(shared);
  }
  if (db) {
    select->finish();
    db->exec("commit");
  }
  return answer;
}

void MacCacheMananger::saveMacDevices(const std::vector<CloudDeviceInfoRef>& devices) {
  std::lock_guard lock(dbMu_);
  const Database* db = connection();
  if (!db) return;
  Statement& remove = kept_.statement(std::string(" delete from ") + kCacheTable + " where mac_md5 = ? ");
  Statement& insert = kept_.statement(std::string(" insert into ") + kCacheTable +
                                      " ( mac_md5, brand, model, product_name, create_date) values (?,?,?,?,date('now')) ");
  // One row per key, from the last record of that key (what deleting and
  // inserting each in turn would leave), written in the order of those records.
  std::vector<std::pair<std::string, const CloudDeviceInfo*>> rows;
  std::unordered_map<std::string, std::size_t> rowOfKey;
  for (const auto& d : devices) {
    if (!d) continue;
    if (d->model.value_or(std::string()).empty() && d->brand.value_or(std::string()).empty() && d->product_name.value_or(std::string()).empty()) continue;
    // A record without a MAC has no key any lookup could find.
    if (d->mac.value_or(std::string()).empty()) continue;
    std::string key = getMd5MacStr(*d->mac);
    // The older entry is blanked, not erased, so the positions in rowOfKey stay right. For records
    // A, B, A2 with A and A2 sharing a key, B and then A2 are written.
    if (auto it = rowOfKey.find(key); it != rowOfKey.end()) rows[it->second].second = nullptr;
    // Copies the key before the next line moves it; rows.size() is the position the new entry is
    // about to take.
    rowOfKey[key] = rows.size();
    rows.emplace_back(std::move(key), d.get());
  }
  db->exec("begin");
  for (const auto& [key, d] : rows) {
    if (!d) continue;
    // The index on mac_md5 is not unique, so the old row has to be deleted or the key would gather
    // several.
    remove.run({key});
    insert.run({key, d->brand.value_or(std::string()), d->model.value_or(std::string()), d->product_name.value_or(std::string())});
  }
  remove.finish();
  insert.finish();
  db->exec("commit");
}

MacCacheMananger::Answer MacCacheMananger::queryInnerDBMacDevices(const std::vector<std::string>& macs) {
  Answer answer;
  std::lock_guard lock(dbMu_);
  const Database* db = connection();
  if (!db) return answer;
  db->exec("begin");
  Statement& select = kept_.statement("select * from mac2brand where shortMac = ?");
  for (const auto& mac : macs) {
    auto key = getShortMacStr(mac);
    if (!key || !select.run({*key})) {
      answer.notQueryMacs.push_back(mac);
      continue;
    }
    auto record = std::make_shared<CloudDeviceInfo>();
    record->brand = select.text("brand");
    record->mac = mac;
    answer.queryedDevices.push_back(std::move(record));
  }
  select.finish();
  db->exec("commit");
  return answer;
}

void MacCacheMananger::clearCacheBeforDays(std::int32_t) {
  std::lock_guard lock(dbMu_);
  const Database* db = connection();
  if (!db) return;
  // Age counts from the newest row, not from today, so a cache left unused for months keeps its
  // last week. On an empty table max() is null, the comparison is never true and nothing is
  // deleted.
  const std::string sql = std::string("delete from ") + kCacheTable +
                          " where create_date <= date( ( select max(create_date) from " + kCacheTable +
                          "), '-7 days' )";
  db->exec(sql.c_str());
}

std::int64_t MacCacheMananger::intervalSinceNow(const std::string& date) {
  std::tm tm{};
  int y, mo, d, h, mi, s;
  char tail;
  // The trailing %c catches extra text: a seventh match means something follows the seconds, and
  // fewer than six means a field is missing.
  if (std::sscanf(date.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return -1;
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // Lets mktime work out whether daylight saving applied at that time.
  tm.tm_isdst = -1;
  const std::time_t then = std::mktime(&tm);
  if (then == static_cast<std::time_t>(-1)) return -1;
  const double days = std::difftime(std::time(nullptr), then) / 86400.0;
  // Exactly 24 hours and times in the future end here; 36 hours is 1.5 days and gives 1.
  if (!(days > 1)) return -1;
  // The whole part of the number as printed with six decimals.
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", days);
  return std::strtoll(text, nullptr, 10);
}

std::vector<CloudDeviceInfoRef> MacCacheMananger::memoryList() const {
  std::lock_guard lk(mu_);
  return {tempCacheDevices_.begin(), tempCacheDevices_.end()};
}

void MacCacheMananger::clearMemory() {
  std::lock_guard lk(mu_);
  // Both go under one lock, or byMac_ would keep answering with records the capacity no longer
  // counts.
  tempCacheDevices_.clear();
  byMac_.clear();
}
