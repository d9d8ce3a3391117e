// A second MAC store beside the MAC cache: a memory list of its own (when a
// user sets one), the table "device_info" of a database file (which must
// already hold it) and the vendor table "mac2brand". Its key keeps the MAC's
// separators as hyphens: the MD5 of the lower-case "aa-bb-cc-dd-ee-ff".
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud_query/cloud_device_info.h"

class VELKLocalMacOperation {
 public:
  struct Result {
    std::vector<CloudDeviceInfoRef> found;
    std::vector<std::string> notFount;  // the MACs not found
  };
  using MemoryList = std::vector<CloudDeviceInfoRef>;

  static VELKLocalMacOperation& shareInstance();
  VELKLocalMacOperation() = default;

  // The memory list (MACs compared by VELKCommonUtility::compareMac), then
  // device_info. Nothing (and a console line) when dbName is empty or the
  // database does not open.
  std::optional<Result> findLocalCachaMac(const std::vector<std::string>& macs);
  // The vendor table; found records go to the memory list too.
  std::optional<Result> findDefaultMacDBMac(const std::vector<std::string>& macs);
  // Replaces each record's row in device_info (records without a MAC have no
  // key and are skipped) and adds it to the memory list.
  void saveMacFromCloud(const std::vector<CloudDeviceInfoRef>& records);

  std::int32_t max_cache_count() const;
  // Below 1 nothing is kept in memory.
  void setMax_cache_count(std::int32_t count);
  std::string dbName() const;
  void setDbName(std::string path);  // the database file itself
  std::shared_ptr<MemoryList> cacheDataInMemory() const;
  void setCacheDataInMemory(std::shared_ptr<MemoryList> list);  // held, not copied

  static std::string deviceInfoKey(std::string_view mac);
  // Nothing when the MAC has fewer than five hex digits.
  static std::optional<std::string> vendorKey(std::string_view mac);

 private:
  void remember(const CloudDeviceInfoRef& record);  // under mu_
  // The database path, or nothing after writing the console line of `operation`.
  std::optional<std::string> checkedPath(const char* operation, int line) const;

  mutable std::mutex mu_;
  std::int32_t max_cache_count_ = 0;
  std::string dbName_;
  std::shared_ptr<MemoryList> cacheDataInMemory_;
};
