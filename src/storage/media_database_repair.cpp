#include "storage/media_database_repair.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>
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

// One table copied by its row ids, whatever its damage.
//
// SQLite keeps a table as a tree: inner pages lead by row id to the leaves
// that hold the rows. A read from a row id ("rowid >= ?") goes down the tree
// to that id, then through the leaves after it in order, until the table
// ends or a page it meets is damaged. So:
//   - a read stopped by damage goes on from the next id past the rows it got;
//   - a read that fails at once is tried again from each id after it, one by
//     one (a sound leaf may lie between two damaged ones, and no step may
//     jump it), up to a bound of tries; past the bound the next readable id
//     is found by steps that double;
//   - damage can give rows out of order (a changed row id, a page written
//     over another): every row read is kept, a row id once, but only ids
//     that lie in order, or that a read of that very id finds, mark how far
//     a read got;
//   - a second pass reads from every id up to the table's last one that no
//     read gave nor failed on, in case a row out of place led the first past
//     sound rows.
// The tries are bounded: each id costs at most one failed read in each pass,
// each within its bound, and each read of rows goes on until it fails.
class TableCopy {
 public:
  // `read`: rowid and columns from ?1 in order; `find`: the rowid of ?1;
  // `write`: an insert that ignores a row id already there, the row id at 1
  // and the columns at 2... taken from `read`'s columns `columns`.
  TableCopy(sqlite3_stmt* read, sqlite3_stmt* find, sqlite3* target, sqlite3_stmt* write, std::vector<int> columns)
      : read_(read), find_(find), target_(target), write_(write), columns_(std::move(columns)) {}

  Rows run() {
    firstPass();
    secondPass();
    count();
    return rows_;
  }

 private:
  // Failed reads one id at a time in each pass: a fixed floor (the rows of a
  // few hundred leaves) and a share of the rows got.
  static constexpr std::size_t kTriesFloor = 4096;
  // A lone row id further than this (or than the rows got) past the one
  // before it is not taken for the table's last: a changed id, or the rows
  // after a deletion, whose gap is no loss.
  static constexpr std::int64_t kLoneGap = 4096;

  struct Read {
    int rc = SQLITE_DONE;                 // SQLITE_DONE, or the error that stopped it
    std::size_t rows = 0;                 // rows it gave
    std::int64_t first = 0;               // the id of the first
    std::optional<std::int64_t> reached;  // the last id known in order: how far it got
    std::optional<std::int64_t> stop;     // (when asked) the row kept already that it stopped at
    bool orderedEnd = true;               // its last row lies after every row before it
  };

  std::size_t triesLeft(std::size_t used) const {
    const std::size_t bound = kTriesFloor + rows_.kept / 2;
    return used < bound ? bound - used : 0;
  }

  // Copies the current row of the read; false when its id was kept already.
  bool keep(std::int64_t id) {
    sqlite3_bind_int64(write_, 1, id);
    int at = 2;
    for (int i : columns_) sqlite3_bind_value(write_, at++, sqlite3_column_value(read_, i));
    const bool fresh = sqlite3_step(write_) == SQLITE_DONE && sqlite3_changes(target_) == 1;
    sqlite3_reset(write_);
    if (fresh) {
      ids_.push_back(id);
      if (++rows_.kept % kStepRows == 0) step("copying");
    }
    return fresh;
  }

  // A read of this very id finds it: the tree leads to it.
  bool inPlace(std::int64_t id) {
    sqlite3_reset(find_);
    sqlite3_bind_int64(find_, 1, id);
    const bool found = sqlite3_step(find_) == SQLITE_ROW;
    sqlite3_reset(find_);
    return found;
  }

  // Reads from `from` on, keeping every row, until the table ends or a page
  // fails (or, `untilKept`, a row kept already comes).
  Read readFrom(std::int64_t from, bool untilKept) {
    Read r;
    sqlite3_reset(read_);
    sqlite3_bind_int64(read_, 1, from);
    // `trusted`: the last id followed by a greater one; `pending`: the last
    // id in order, not yet followed.
    std::optional<std::int64_t> trusted, pending;
    int rc;
    while ((rc = sqlite3_step(read_)) == SQLITE_ROW) {
      const std::int64_t id = sqlite3_column_int64(read_, 0);
      if (r.rows++ == 0) r.first = id;
      if (!keep(id) && untilKept) {
        r.stop = id;
        break;
      }
      if (!pending || *pending < id) {
        if (pending) trusted = pending;
        pending = id;
      } else {
        // Out of order: either the row before was out of place (an id
        // changed upwards) or this one is; neither marks how far it got.
        pending = (!trusted || *trusted < id) ? std::optional(id) : std::nullopt;
      }
      r.orderedEnd = pending && *pending == id;
    }
    r.rc = rc == SQLITE_ROW ? SQLITE_DONE : rc;
    if (r.rc != SQLITE_DONE) r.reached = pending && inPlace(*pending) ? pending : trusted;
    else r.reached = pending;
    sqlite3_reset(read_);
    return r;
  }

  bool readable(std::int64_t from) {
    sqlite3_reset(read_);
    sqlite3_bind_int64(read_, 1, from);
    const int rc = sqlite3_step(read_);
    sqlite3_reset(read_);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
  }

  // The least id past `bad` from which a read succeeds, by steps that double
  // (which may jump a sound leaf: only used past the bound of tries).
  std::optional<std::int64_t> nextReadable(std::int64_t bad) {
    for (std::uint64_t stride = 1;; stride = stride < (std::uint64_t{1} << 62) ? stride * 2 : stride) {
      const std::int64_t probe = stride >= distance(bad, kLastId) ? kLastId : advanced(bad, stride);
      if (readable(probe)) return probe;
      if (probe == kLastId) return std::nullopt;
      bad = probe;
    }
  }

  void failed(std::int64_t from, std::int64_t to) {
    if (!failed_.empty() && failed_.back().second != kLastId && failed_.back().second + 1 == from)
      failed_.back().second = to;
    else
      failed_.emplace_back(from, to);
  }

  void firstPass() {
    std::int64_t at = kFirstId;
    std::size_t tries = 0;
    for (;;) {
      const Read r = readFrom(at, false);
      if (r.rc == SQLITE_DONE) {
        // The table's last rows out of order: a page in the wrong place
        // there, and what stood there is not known.
        if (!r.orderedEnd) rows_.openEnded = 1;
        return;
      }
      if (r.rows > 0) {
        // On past what it got: at least one row further each time.
        const std::int64_t got = std::max({at, r.first, r.reached.value_or(at)});
        if (got == kLastId) return;
        at = got + 1;
        continue;
      }
      // Nothing from here: the next id, or past the bound the next that reads.
      failed(at, at);
      if (at == kLastId) {
        rows_.openEnded = 1;
        return;
      }
      if (at == kFirstId) {
        // A table's ids start at 1 unless a program chose others.
        at = 1;
      } else if (triesLeft(tries) > 0) {
        ++tries;
        ++at;
      } else {
        const auto next = nextReadable(at);
        if (!next) {
          failed(at, kLastId);
          rows_.openEnded = 1;
          return;
        }
        failed(at, *next - 1);
        at = *next;
      }
    }
  }

  // Whether `id` lies in a stretch the first pass failed on (`f` walks the
  // sorted stretches along with ascending ids).
  bool inFailed(std::int64_t id, std::size_t& f) const {
    while (f < failed_.size() && failed_[f].second < id) ++f;
    return f < failed_.size() && failed_[f].first <= id;
  }

  // The table's last id: the greatest kept that a read of it finds and that
  // is not a lone id far past the rest.
  std::optional<std::int64_t> lastId() {
    const std::int64_t gap = std::max<std::int64_t>(kLoneGap, static_cast<std::int64_t>(ids_.size()));
    std::size_t looked = 0;
    for (std::size_t i = ids_.size(); i-- > 0 && looked < kTriesFloor;) {
      const std::int64_t id = ids_[i];
      if (id < 1) break;
      if (i > 0 && distance(ids_[i - 1], id) > static_cast<std::uint64_t>(gap)) continue;
      ++looked;
      if (inPlace(id)) return id;
    }
    return std::nullopt;
  }

  void secondPass() {
    std::sort(ids_.begin(), ids_.end());
    last_ = lastId();
    if (!last_) return;
    const std::int64_t last = *last_;
    const std::vector<std::int64_t> kept = ids_;
    std::size_t k = 0, f = 0, tries = 0;
    std::int64_t at = 1;
    // Goes on from the id after `got`; false past the last.
    auto past = [&](std::int64_t got) {
      if (got >= last) return false;
      at = std::max(at, got + 1);
      return true;
    };
    while (triesLeft(tries) > 0) {
      while (k < kept.size() && kept[k] < at) ++k;
      if (k < kept.size() && kept[k] == at) {
        if (!past(at)) return;
        continue;
      }
      if (inFailed(at, f)) {
        if (!past(failed_[f].second)) return;
        continue;
      }
      ++tries;
      const Read r = readFrom(at, true);
      if (r.stop) {
        // Up to a row read before: past it when it lies where the tree leads.
        if (!past(*r.stop > at && inPlace(*r.stop) ? *r.stop : at)) return;
      } else if (r.rc == SQLITE_DONE) {
        return;
      } else if (!past(r.rows > 0 ? std::max({at, r.first, r.reached.value_or(at)}) : at)) {
        return;
      }
    }
  }

  // Rows that could not be read: every id up to the last not kept (exact
  // when ids run without gaps, over after deletions). Failures past the last
  // leave the table's end unknown.
  void count() {
    std::sort(ids_.begin(), ids_.end());
    if (last_) {
      const auto kept = static_cast<std::size_t>(std::upper_bound(ids_.begin(), ids_.end(), *last_) -
                                                 std::lower_bound(ids_.begin(), ids_.end(), std::int64_t{1}));
      rows_.unreadable = static_cast<std::size_t>(distance(1, *last_) + 1) - kept;
    }
    for (const auto& [from, to] : failed_) {
      if (!last_ || to > *last_) rows_.openEnded = 1;
    }
  }

  sqlite3_stmt* read_;
  sqlite3_stmt* find_;
  sqlite3* target_;
  sqlite3_stmt* write_;
  std::vector<int> columns_;
  Rows rows_;
  std::vector<std::int64_t> ids_;  // the ids kept
  // Stretches of ids from which a read failed at once (in order).
  std::vector<std::pair<std::int64_t, std::int64_t>> failed_;
  std::optional<std::int64_t> last_;
};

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
  sqlite3_stmt* find = nullptr;
  const bool byId =
      sqlite3_prepare_v2(source, ("select rowid, * from " + table + " where rowid >= ?1 order by rowid").c_str(), -1,
                         &read, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(source, ("select rowid from " + table + " where rowid = ?1").c_str(), -1, &find, nullptr) ==
          SQLITE_OK;
  if (!byId) {
    sqlite3_finalize(read);
    sqlite3_finalize(find);
    read = find = nullptr;
    if (sqlite3_prepare_v2(source, ("select * from " + table).c_str(), -1, &read, nullptr) != SQLITE_OK) {
      sqlite3_finalize(read);
      rows.openEnded = 1;
      return rows;
    }
  }
  const int first = byId ? 1 : 0;
  // The source's column of each of ours that it has.
  std::vector<std::string> names;
  std::vector<int> shared;
  for (const auto& column : columns) {
    for (int i = first; i < sqlite3_column_count(read); ++i) {
      const char* name = sqlite3_column_name(read, i);
      if (name && sqlite3_stricmp(name, column.c_str()) == 0) {
        names.push_back(sqlIdentifier(column));
        shared.push_back(i);
        break;
      }
    }
  }
  // By row id, each once; a table without row ids, its rows as they come.
  std::string list = byId ? "rowid" : "", marks = byId ? "?" : "";
  for (const auto& name : names) {
    list += (list.empty() ? "" : ", ") + name;
    marks += marks.empty() ? "?" : ",?";
  }
  const std::string sql = list.empty() ? "insert into " + sqlIdentifier(to) + " default values"
                                       : "insert or ignore into " + sqlIdentifier(to) + " (" + list + ") values (" +
                                             marks + ")";
  sqlite3_stmt* write = nullptr;
  if (sqlite3_prepare_v2(target, sql.c_str(), -1, &write, nullptr) != SQLITE_OK) {
    sqlite3_finalize(write);
    sqlite3_finalize(find);
    sqlite3_finalize(read);
    rows.openEnded = 1;
    return rows;
  }
  // One read transaction for the whole copy, not one per statement.
  const bool ownRead = source != target && sqlite3_get_autocommit(source) &&
                       sqlite3_exec(source, "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (byId) {
    rows = TableCopy(read, find, target, write, shared).run();
  } else {
    int rc;
    while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
      int at = 1;
      for (int i : shared) sqlite3_bind_value(write, at++, sqlite3_column_value(read, i));
      if (sqlite3_step(write) == SQLITE_DONE && ++rows.kept % kStepRows == 0) step("copying");
      sqlite3_reset(write);
    }
    if (rc != SQLITE_DONE) rows.openEnded = 1;
  }
  if (ownRead) sqlite3_exec(source, "rollback", nullptr, nullptr, nullptr);
  sqlite3_finalize(write);
  sqlite3_finalize(find);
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
