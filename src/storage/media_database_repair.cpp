#include "storage/media_database_repair.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/sqlite_file.h"

namespace velk::storage::media_db {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kFirstId = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kLastId = std::numeric_limits<std::int64_t>::max();
// The rows between two calls of the test hook while copying.
constexpr std::size_t kStepRows = 500;

void (*stepHook)(const char*) = nullptr;

void step(const char* name) {
  if (stepHook) stepHook(name);
}

// Row ids are 64-bit and may be negative: distances are taken modulo 2^64,
// which is exact for any two ids in order.
std::uint64_t distance(std::int64_t from, std::int64_t to) {
  return static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from);
}
std::int64_t advanced(std::int64_t from, std::uint64_t by) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + by);
}

// Runs the reading statement from row id `at`: SQLITE_ROW, SQLITE_DONE, or
// the error that stopped it.
int readFrom(sqlite3_stmt* read, std::int64_t at) {
  sqlite3_reset(read);
  sqlite3_bind_int64(read, 1, at);
  return sqlite3_step(read);
}

bool readable(sqlite3_stmt* read, std::int64_t at) {
  const int rc = readFrom(read, at);
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// The least row id past `bad` (from which a read fails) from which a read
// succeeds: steps that double from `bad` until one does, then halving the
// last step. None when no read past `bad` succeeds.
std::optional<std::int64_t> nextReadable(sqlite3_stmt* read, std::int64_t bad) {
  std::uint64_t stride = 1;
  std::int64_t good = bad;
  for (;;) {
    const std::int64_t probe = stride >= distance(bad, kLastId) ? kLastId : advanced(bad, stride);
    if (readable(read, probe)) {
      good = probe;
      break;
    }
    if (probe == kLastId) return std::nullopt;
    bad = probe;
    if (stride < (std::uint64_t{1} << 62)) stride *= 2;
  }
  while (distance(bad, good) > 1) {
    const std::int64_t middle = advanced(bad, distance(bad, good) / 2);
    (readable(read, middle) ? good : bad) = middle;
  }
  return good;
}

// The rows whose ids lie from `from` up to (not with) `to`; a table read
// from its start counts from id 1.
std::size_t idsBetween(std::int64_t from, std::int64_t to) {
  if (from == kFirstId) from = 1;
  return to > from ? static_cast<std::size_t>(distance(from, to)) : 0;
}

fs::path beside(const fs::path& file, const char* suffix) { return file.string() + suffix; }
fs::path buildingName(const fs::path& file) { return beside(file, ".repairing"); }
fs::path wholeName(const fs::path& file) { return beside(file, ".repaired"); }

bool present(const fs::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0;
}

std::string nameOf(const fs::path& file) { return file.filename().string(); }

void failWith(Replaced& out, std::string what, int error) {
  out.error = error;
  out.problem = std::move(what) + (error ? std::string(" (") + std::strerror(error) + ")" : std::string());
}

void failWith(Replaced& out, std::string what, const fs::path& file, sqlite3* db, int rc) {
  int error = sqlite_file::writeError(file);
  if (!error && db) error = sqlite3_system_errno(db);
  out.code = rc;
  failWith(out, std::move(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)), error);
}

// Makes the folder's renames last through a power cut as well.
void syncFolder(const fs::path& file) {
  const int fd = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Steps 3 and 4: the damaged file aside (when it is still in its place),
// the whole copy into its place.
void putInPlace(const fs::path& file, Replaced& out) {
  const fs::path whole = wholeName(file);
  if (present(file)) {
    errno = 0;
    const auto aside = sqlite_file::setAside(file);
    if (!aside) {
      const int error = errno;
      // The damaged file keeps its rows for a later repair.
      sqlite_file::remove(whole);
      failWith(out, "it cannot be set aside", error);
      return;
    }
    out.aside = *aside;
  } else {
    // Killed within the set-aside after the file went: its journal or log
    // still here is the set-aside copy's, and must never be read as the new
    // database's. Kept beside it under a name of its own.
    for (const char* companion : {"-journal", "-wal"}) {
      const fs::path left = beside(file, companion);
      if (present(left) && !sqlite_file::setAside(left)) ::unlink(left.c_str());
    }
    ::unlink(beside(file, "-shm").c_str());
  }
  step("set aside");
  if (::rename(whole.c_str(), file.c_str()) != 0) {
    failWith(out, "the new database " + nameOf(whole) + " cannot be put in its place", errno);
    return;
  }
  syncFolder(file);
  out.done = true;
  step("in place");
}

}  // namespace

Rows& Rows::operator+=(const Rows& other) {
  kept += other.kept;
  unreadable += other.unreadable;
  openEnded += other.openEnded;
  return *this;
}

std::string sqlIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

Rows copyRows(sqlite3* source, const std::string& from, sqlite3* target, const std::string& to,
              const std::vector<std::string>& columns) {
  Rows rows;
  const std::string table = sqlIdentifier(from);
  sqlite3_stmt* read = nullptr;
  const bool byId = sqlite3_prepare_v2(source, ("select rowid, * from " + table + " where rowid >= ?1 order by rowid").c_str(),
                                       -1, &read, nullptr) == SQLITE_OK;
  if (!byId) {
    sqlite3_finalize(read);
    read = nullptr;
    if (sqlite3_prepare_v2(source, ("select * from " + table).c_str(), -1, &read, nullptr) != SQLITE_OK) {
      sqlite3_finalize(read);
      rows.openEnded = 1;
      return rows;
    }
  }
  const int first = byId ? 1 : 0;
  // The source's column of each of ours that it has.
  std::vector<std::pair<std::string, int>> shared;
  for (const auto& column : columns) {
    for (int i = first; i < sqlite3_column_count(read); ++i) {
      const char* name = sqlite3_column_name(read, i);
      if (name && sqlite3_stricmp(name, column.c_str()) == 0) {
        shared.emplace_back(column, i);
        break;
      }
    }
  }
  std::string names, marks;
  for (const auto& [column, i] : shared) {
    names += (names.empty() ? "" : ", ") + sqlIdentifier(column);
    marks += marks.empty() ? "?" : ",?";
  }
  const std::string sql = shared.empty() ? "insert into " + sqlIdentifier(to) + " default values"
                                         : "insert into " + sqlIdentifier(to) + " (" + names + ") values (" + marks + ")";
  sqlite3_stmt* write = nullptr;
  if (sqlite3_prepare_v2(target, sql.c_str(), -1, &write, nullptr) != SQLITE_OK) {
    sqlite3_finalize(write);
    sqlite3_finalize(read);
    rows.openEnded = 1;
    return rows;
  }
  auto copy = [&] {
    int at = 1;
    for (const auto& [column, i] : shared) sqlite3_bind_value(write, at++, sqlite3_column_value(read, i));
    if (sqlite3_step(write) == SQLITE_DONE && ++rows.kept % kStepRows == 0) step("copying");
    sqlite3_reset(write);
  };

  if (!byId) {
    int rc;
    while ((rc = sqlite3_step(read)) == SQLITE_ROW) copy();
    if (rc != SQLITE_DONE) rows.openEnded = 1;
  } else {
    std::int64_t at = kFirstId;            // where the next read starts
    std::optional<std::int64_t> gapFrom;   // the first id of the rows a read could not get past
    for (;;) {
      int rc = readFrom(read, at);
      std::optional<std::int64_t> last;
      while (rc == SQLITE_ROW) {
        const std::int64_t id = sqlite3_column_int64(read, 0);
        // Ids out of order come from a damaged page: what follows is not trusted.
        if (id < at || (last && id <= *last)) {
          rc = SQLITE_CORRUPT;
          break;
        }
        if (gapFrom) rows.unreadable += idsBetween(*std::exchange(gapFrom, std::nullopt), id);
        copy();
        last = id;
        rc = sqlite3_step(read);
      }
      if (rc == SQLITE_DONE) {
        // Past a damaged stretch at the end: counted up to where reads succeed again.
        if (gapFrom) rows.unreadable += idsBetween(*gapFrom, at);
        break;
      }
      if (last && *last == kLastId) break;
      const std::int64_t bad = last ? *last + 1 : at;
      if (!gapFrom) gapFrom = bad;
      const auto next = nextReadable(read, bad);
      if (!next) {
        rows.openEnded = 1;
        break;
      }
      at = *next;
    }
  }
  sqlite3_finalize(write);
  sqlite3_finalize(read);
  return rows;
}

bool readTables(sqlite3* db, const std::vector<std::string>& prefixes,
                const std::function<void(const std::string&)>& each) {
  if (!db) return false;
  std::vector<std::string> tables;
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, "select name from sqlite_master where type='table'", -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      const std::string name = text ? text : "";
      for (const auto& prefix : prefixes) {
        if (name.starts_with(prefix)) {
          tables.push_back(name);
          break;
        }
      }
    }
  }
  sqlite3_finalize(st);
  for (const auto& table : tables) each(table);
  return rc == SQLITE_DONE;
}

Replaced replaceDamaged(const fs::path& file, const std::function<Rows(sqlite3*, sqlite3*)>& fill) {
  Replaced out;
  const fs::path building = buildingName(file);
  // A copy that a kill cut short goes; the damaged file it came from is still here.
  if (int error = 0; !sqlite_file::remove(building, &error)) {
    failWith(out, "the name of its new database " + nameOf(building) + " is taken", error);
    return out;
  }
  sqlite3* target = nullptr;
  int rc = sqlite3_open_v2(building.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // One transaction, in a journal of its own: the copy is whole or not there.
  if (rc == SQLITE_OK) rc = sqlite3_exec(target, "pragma journal_mode=delete; begin", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    failWith(out, "its new database " + nameOf(building) + " cannot be made", building, target, rc);
    sqlite3_close(target);
    sqlite_file::remove(building);
    return out;
  }
  step("begun");
  sqlite3* source = sqlite_file::openReadOnly(file);
  out.rows = fill(source, target);
  sqlite3_close(source);
  rc = sqlite3_exec(target, "commit", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) failWith(out, "its new database " + nameOf(building) + " cannot be written", building, target, rc);
  sqlite3_close(target);
  if (rc != SQLITE_OK) {
    sqlite_file::remove(building);
    return out;
  }
  step("copied");
  if (::rename(building.c_str(), wholeName(file).c_str()) != 0) {
    failWith(out, "its new database " + nameOf(building) + " cannot be renamed", errno);
    sqlite_file::remove(building);
    return out;
  }
  syncFolder(file);
  step("whole");
  putInPlace(file, out);
  return out;
}

std::optional<Replaced> finishInterrupted(const fs::path& file) {
  if (sqlite_file::placeOf(wholeName(file)) != sqlite_file::Place::File) {
    sqlite_file::remove(buildingName(file));
    return std::nullopt;
  }
  Replaced out;
  putInPlace(file, out);
  return out;
}

void setStepHookForTesting(void (*hook)(const char*)) { stepHook = hook; }

}  // namespace velk::storage::media_db
