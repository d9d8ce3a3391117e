// What the identification client has learned: a memory list of recent
// records (first in, first out) and a SQLite database with the cache table
// "deviceinfo" (service answers, keyed by the MD5 of the MAC's twelve hex
// digits) and the vendor table "mac2brand" (a brand per first five hex digits).
// The connection to the file is kept between operations (one operation at a
// time), and made again when the path changes or the file behind it does.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cloud_query/cloud_device_info.h"
#include "cloud_query/sqlite_db.h"

class MacCacheMananger {
 public:
  static MacCacheMananger& manager();

  struct Answer {
    std::vector<CloudDeviceInfoRef> queryedDevices;  // in the order of the asked MACs
    std::vector<std::string> notQueryMacs;
  };

  std::uint64_t maxMemoryCacheCount() const;
  // 0 keeps nothing in memory.
  void setMaxMemoryCacheCount(std::uint64_t count);
  std::string currentDBPath() const;
  void setCurrentDBPath(std::string path);

  // The cache table when missing, and its index on the key when missing
  // (files made before the index get it too).
  void createTables();
  Answer queryCacheMacDevices(const std::vector<std::string>& macs);
  // Stores the records that carry a MAC and a brand, model or product name:
  // one row per key, from the last record of that key.
  void saveMacDevices(const std::vector<CloudDeviceInfoRef>& devices);
  // The vendor table; its records carry `mac` and `brand` only. A database
  // that does not open gives both lists empty.
  Answer queryInnerDBMacDevices(const std::vector<std::string>& macs);
  // Rows dated seven days or more before the newest row go.
  void clearCacheBeforDays(std::int32_t days);

  static std::string getMd5MacStr(std::string_view mac);
  // The vendor key; nothing when the MAC has fewer than five characters.
  static std::optional<std::string> getShortMacStr(std::string_view mac);
  // Whole days since a "yyyy-MM-dd HH:mm:ss" local time when more than one, else -1.
  static std::int64_t intervalSinceNow(const std::string& date);

  // The memory list (oldest first), and emptying it (as a new process starts).
  std::vector<CloudDeviceInfoRef> memoryList() const;
  void clearMemory();

 private:
  MacCacheMananger() = default;
  // Appends a record, first making room; nothing when the capacity is 0.
  void remember(const CloudDeviceInfoRef& record);
  // Under dbMu_: the kept connection to the current file; null when it does not open.
  const cloud_query::Database* connection();

  // Taken before mu_ when both are held.
  std::mutex dbMu_;
  cloud_query::KeptDatabase kept_;
  mutable std::mutex mu_;
  std::deque<CloudDeviceInfoRef> tempCacheDevices_;
  std::unordered_map<std::string, CloudDeviceInfoRef> byMac_;
  std::uint64_t maxMemoryCacheCount_ = 100;
  std::string currentDBPath_;
};
