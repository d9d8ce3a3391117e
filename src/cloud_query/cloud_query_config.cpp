#include "cloud_query/cloud_query_config.h"

#include <sqlite3.h>

#include <ctime>
#include <string_view>
#include <system_error>

#include "cloud_query/console_line.h"
#include "cloud_query/mac_cache.h"
#include "cloud_query/sqlite_db.h"
#include "core/file_manager.h"
#include "platform/paths.h"
#include "platform/sqlite_file.h"

namespace {
constexpr std::int64_t kLaunchMemoryCount = 1000;
constexpr const char* kLaunchDatabase = "Security.db";

namespace fs = std::filesystem;

enum class Health { Sound, NoVendorTable, Damaged, Unknown };

// Whether a database file is sound: SQLite's quick check passes and the
// vendor table is there. A file SQLite cannot read as a database, or whose
// check finds damage, is damaged, and so is anything in its place that is no
// regular file (a pipe, which SQLite would wait on for ever, a folder); a busy
// or unreadable file is not judged.
Health healthOf(const fs::path& path) {
  switch (velk::sqlite_file::placeOf(path)) {
    case velk::sqlite_file::Place::Folder:
    case velk::sqlite_file::Place::NotAFile: return Health::Damaged;
    default: break;
  }
  switch (velk::sqlite_file::quickCheck(path)) {
    case velk::sqlite_file::Health::Damaged: return Health::Damaged;
    case velk::sqlite_file::Health::Unknown: return Health::Unknown;
    case velk::sqlite_file::Health::Sound: break;
  }
  cloud_query::Database db(path.string(), false);
  cloud_query::Statement table(db, "select 1 from sqlite_master where type = 'table' and name = 'mac2brand'");
  if (!table.ok()) return Health::Unknown;
  return table.run({}) ? Health::Sound : Health::NoVendorTable;
}

// Puts the shipped file in place of a damaged copy; the damaged file stays
// beside it as "<name>.corrupt" (or ".corrupt.2" ..., never over an earlier
// one: what it held may still be read by hand), with its journal, so that
// nothing is rolled back into the new copy.
bool replaceWithShipped(const fs::path& cached, const fs::path& shipped) {
  std::error_code ec;
  const fs::path fresh = cached.string() + ".tmp";
  fs::remove(fresh, ec);
  if (!fs::copy_file(shipped, fresh, ec)) return false;
  // The damaged copy keeps its name until the new one takes it.
  if (velk::sqlite_file::replace(cached, fresh)) return true;
  // Not kept (no free name, say): replaced all the same, and its journal
  // goes with it.
  velk::sqlite_file::remove(cached);
  fs::rename(fresh, cached, ec);
  if (ec) {
    fs::remove(fresh, ec);
    return false;
  }
  return true;
}

// Copies the shipped vendor table into a sound copy that lost it; the cache
// rows stay.
bool restoreVendorTable(const fs::path& cached, const fs::path& shipped) {
  cloud_query::Database db(cached.string(), false);
  if (!db.open()) return false;
  sqlite3_stmt* st = nullptr;
  bool ok = sqlite3_prepare_v2(db.get(), "attach database ? as shipped", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(st, 1, shipped.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_DONE;
  sqlite3_finalize(st);
  if (!ok) return false;
  std::string create;
  st = nullptr;
  if (sqlite3_prepare_v2(db.get(), "select sql from shipped.sqlite_master where type = 'table' and name = 'mac2brand'",
                         -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0)) {
    create = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  sqlite3_finalize(st);
  ok = !create.empty() && sqlite3_exec(db.get(), "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (ok) {
    ok = sqlite3_exec(db.get(), create.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_exec(db.get(), "insert into main.mac2brand select * from shipped.mac2brand", nullptr, nullptr,
                      nullptr) == SQLITE_OK;
    sqlite3_exec(db.get(), ok ? "commit" : "rollback", nullptr, nullptr, nullptr);
  }
  sqlite3_exec(db.get(), "detach database shipped", nullptr, nullptr, nullptr);
  return ok;
}

// A stamp (paths::stampOf) is only kept for a file whose content has not
// changed for this long.
constexpr std::time_t kSettledSeconds = 2;

// Beside the copy: the stamp it had when it was last found sound, so that a
// launch after one that wrote nothing need not check the whole file again.
fs::path soundStampPath(const fs::path& cached) { return cached.string() + ".sound"; }

bool knownSound(const fs::path& cached) {
  const auto now = velk::paths::stampOf(cached);
  if (now.text.empty()) return false;
  const auto recorded = velk::paths::readFile(soundStampPath(cached));
  return recorded && *recorded == now.text;
}

void rememberSound(const fs::path& cached) {
  const auto stamp = velk::paths::stampOf(cached);
  if (stamp.text.empty() || std::time(nullptr) - stamp.changed < kSettledSeconds) return;
  velk::paths::writeFileAtomically(soundStampPath(cached), stamp.text);
}

// A cached copy that is damaged, or lost its vendor table, is made whole
// again from the shipped file (when that one is sound).
void repairFromShipped(const fs::path& cached, const fs::path& shipped) {
  if (knownSound(cached)) return;
  const Health health = healthOf(cached);
  if (health == Health::Sound) {
    rememberSound(cached);
    return;
  }
  if (health == Health::Unknown) return;
  if (healthOf(shipped) != Health::Sound) return;
  if (health == Health::Damaged) {
    if (replaceWithShipped(cached, shipped)) {
      cloud_query::consoleLine(cached.filename().string() + " was damaged: made again from the shipped copy");
    }
  } else if (restoreVendorTable(cached, shipped)) {
    cloud_query::consoleLine(cached.filename().string() + " had no vendor table: taken from the shipped copy");
  }
}

}  // namespace

VELKCloudQueryConfig& VELKCloudQueryConfig::shareInstance() {
  static VELKCloudQueryConfig config;
  return config;
}

void VELKCloudQueryConfig::setMax_count_cache(std::int64_t count) {
  {
    std::lock_guard lk(mu_);
    max_count_cache_ = count;
  }
  MacCacheMananger::manager().setMaxMemoryCacheCount(count > 0 ? static_cast<std::uint64_t>(count) : 0);
}

std::int64_t VELKCloudQueryConfig::max_count_cache() const {
  std::lock_guard lk(mu_);
  return max_count_cache_;
}

std::string VELKCloudQueryConfig::localDBName() const {
  std::lock_guard lk(mu_);
  return localDBName_;
}

std::filesystem::path VELKCloudQueryConfig::localDBPath() const {
  const std::string name = localDBName();
  if (name.empty()) return {};
  // The name is one file name, never a path of its own.
  auto path = VELKFileManager::shareInstance().getFilePathInCache(std::filesystem::path(name).filename().string());
  return path ? std::filesystem::path(*path) : std::filesystem::path();
}

void VELKCloudQueryConfig::setLocalDBName(const std::string& name) {
  {
    std::lock_guard lk(mu_);
    localDBName_ = name;
  }
  const std::filesystem::path cached = localDBPath();
  if (cached.empty()) return;
  std::error_code ec;
  if (auto shipped = VELKFileManager::shareInstance().getFilePathInMainBundle(cached.filename().string())) {
    if (!std::filesystem::exists(cached, ec)) {
      std::filesystem::create_directories(cached.parent_path(), ec);
      // A failed copy is ignored: the cache then starts an empty file.
      std::filesystem::copy_file(*shipped, cached, std::filesystem::copy_options::skip_existing, ec);
    } else {
      repairFromShipped(cached, *shipped);
    }
  }
  auto& manager = MacCacheMananger::manager();
  manager.setCurrentDBPath(cached.string());
  manager.createTables();
  manager.clearCacheBeforDays(7);
}

namespace cloud_query {

void setUpAtLaunch() {
  auto& config = VELKCloudQueryConfig::shareInstance();
  config.setMax_count_cache(kLaunchMemoryCount);
  config.setLocalDBName(kLaunchDatabase);
}

}  // namespace cloud_query
