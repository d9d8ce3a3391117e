/*
 * Tells the state of a SQLite database file from stat, access and SQLite's result codes, and
 * moves, replaces or deletes it along with its companions. quickCheck lets placeOf rule out
 * whatever is no regular file, then opens its own connection and leaves the sorting of error codes
 * to isDamage. setAside and replace hand the same companion list to paths.
 */
#include "platform/sqlite_file.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/paths.h"

namespace velk::sqlite_file {

namespace fs = std::filesystem;

namespace {

// The file's companions that SQLite finds by its name.
constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

}  // namespace

// The low byte of an extended code is its primary code: SQLITE_CORRUPT_VTAB, 267, masks to 11,
// which is SQLITE_CORRUPT.
bool isDamage(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

Place placeOf(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    if (S_ISREG(st.st_mode)) return Place::File;
    return S_ISDIR(st.st_mode) ? Place::Folder : Place::NotAFile;
  }
  if (errno == ENOTDIR) return Place::NoFolder;
  if (errno != ENOENT) return Place::Unknown;
  // Absent, or a link to nothing (SQLite makes its target): is its folder there?
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  if (::stat(folder.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? Place::NoFolder : Place::Unknown;
  return S_ISDIR(st.st_mode) ? Place::Absent : Place::NoFolder;
}

int writeError(const fs::path& file) {
  if (::access(file.c_str(), W_OK) != 0 && errno != ENOENT) return errno;
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

sqlite3* openReadOnly(const fs::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when the open fails, and it must be closed; closing
    // null does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 2000);
  return db;
}

Health quickCheck(const fs::path& file) {
  if (placeOf(file) != Place::File) return Health::Unknown;
  sqlite3* db = openReadOnly(file);
  if (!db) return Health::Unknown;
  Health health = Health::Unknown;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, "pragma quick_check", -1, &st, nullptr);
  // A failed prepare skips the step and keeps its code in rc, so damage met at either stage
  // reaches isDamage; a busy file stays Unknown.
  if (rc == SQLITE_OK) rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    health = text && std::string_view(text) == "ok" ? Health::Sound : Health::Damaged;
  } else if (isDamage(rc)) {
    health = Health::Damaged;
  }
  // The statement goes first: sqlite3_close refuses a connection that still has one.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return health;
}

std::optional<fs::path> setAside(const fs::path& file) {
  std::error_code ec;
  const fs::path aside = paths::freeAsideName(file, ".corrupt", kCompanions);
  if (aside.empty()) return std::nullopt;
  // The main file moves first, so a failure here leaves its companions in place too.
  fs::rename(file, aside, ec);
  if (ec) return std::nullopt;
  for (const char* companion : kCompanions) {
    const fs::path from = file.string() + companion;
    if (!fs::exists(from, ec)) continue;
    // SQLite finds companions by name: when x.db becomes x.db.corrupt, x.db-wal must become
    // x.db.corrupt-wal.
    fs::rename(from, aside.string() + companion, ec);
    // Left behind, it would be read as part of the new database.
    if (ec) fs::remove(from, ec);
  }
  return aside;
}

std::optional<fs::path> replace(const fs::path& file, const fs::path& fresh) {
  return paths::replaceKeepingAside(file, fresh, ".corrupt", kCompanions);
}

bool remove(const fs::path& file, int* error) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    // An absent name counts as removed; another failure ends the loop with the later names
    // untouched.
    if (::unlink((file.string() + suffix).c_str()) != 0 && errno != ENOENT) {
      if (error) *error = errno;
      return false;
    }
  }
  return true;
}

}  // namespace velk::sqlite_file
