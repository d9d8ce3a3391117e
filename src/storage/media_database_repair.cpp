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
#include <map>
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

// The first column of the first row a query of one value gives, when it gives one.
std::optional<std::int64_t> valueOf(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  std::optional<std::int64_t> value;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    value = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return value;
}

// One table copied by its row ids, whatever its damage.
//
// SQLite keeps a table as a tree: inner pages lead by row id to the leaves
// that hold the rows. A read from a row id ("rowid >= ?") goes down the tree
// to that id, then through the leaves after it in order, until the table
// ends or a page it meets is damaged. So:
//   - every row read is kept, under its id; a row read again (a page written
//     over another) once; another row under an id kept already (a changed
//     id, a page of another table) too, under an id of its own at the end;
//   - a read stopped by damage goes on past the last row it got that lay in
//     its place, where a read from that very id finds it followed by the
//     same rows (a row out of place, a changed id, a page of another table
//     or a copy of a page, says nothing of how far the read got);
//   - a read that fails at once (or gives only rows out of place) is tried
//     again from each id after it, one by one (a sound leaf may lie between
//     two damaged ones, and no step may jump it), up to a bound of tries;
//     past the bound, by steps that double;
//   - a second pass reads from every id up to the table's last that no read
//     gave nor failed on, in case a row out of place led the first past
//     sound rows.
// The work is bounded: each read either gets past rows in their place, or
// costs one of a bounded number of tries in each pass (past which the steps
// double); checking a row's place reads a page's worth of rows at most.
class TableCopy {
 public:
  struct Statements {
    sqlite3_stmt* read;    // rowid and columns from ?1 in order
    sqlite3_stmt* again;   // the same, a second time
    sqlite3_stmt* find;    // rowid and columns of ?1
    sqlite3_stmt* write;   // ignoring an id kept already: the id at 1, the columns at 2...
    sqlite3_stmt* held;    // a row kept under the id ?1 whose columns are the values ?2...
    sqlite3_stmt* append;  // the columns at 1..., under a new id
  };
  // The columns of `read` and `find` (statements of `source`) copied are
  // `columns`, in the order of the others'.
  TableCopy(const Statements& statements, sqlite3* source, sqlite3* target, std::vector<int> columns)
      : read_(statements.read),
        again_(statements.again),
        find_(statements.find),
        write_(statements.write),
        held_(statements.held),
        append_(statements.append),
        source_(source),
        target_(target),
        columns_(std::move(columns)) {}
  TableCopy(const TableCopy&) = delete;
  TableCopy& operator=(const TableCopy&) = delete;
  ~TableCopy() {
    for (auto& [id, values] : others_)
      for (auto* v : values) sqlite3_value_free(v);
  }

  Rows run(TableIds* ids) {
    firstPass();
    secondPass();
    count();
    appendOthers();
    if (ids) *ids = {ids_, last_};
    return rows_;
  }

 private:
  // Reads that fail, or give only rows out of place, one id at a time in
  // each pass: a floor (the rows of a few hundred leaves) and a share of the
  // rows got.
  static constexpr std::size_t kTriesFloor = 4096;
  // A lone row id further than this (or than the rows got) past the one
  // before it is not taken for the table's last: a changed id, or the rows
  // after a deletion, whose gap is no loss.
  static constexpr std::int64_t kLoneGap = 4096;

  struct Read {
    int rc = SQLITE_DONE;                 // SQLITE_DONE, or the error that stopped it
    std::size_t rows = 0;                 // rows it gave
    std::optional<std::int64_t> reached;  // the id of its last row in its place
    std::optional<std::int64_t> stop;     // (when asked) the row kept already that it stopped at
    bool orderedEnd = true;               // its last row lies in its place, after every row before it
  };

  std::size_t triesLeft(std::size_t used) const {
    const std::size_t bound = kTriesFloor + rows_.kept / 2;
    return used < bound ? bound - used : 0;
  }

  void kept() {
    if (++rows_.kept % kStepRows == 0) step("copying");
  }

  static bool same(sqlite3_value* a, sqlite3_value* b) {
    const int type = sqlite3_value_type(a);
    if (type != sqlite3_value_type(b)) return false;
    if (type == SQLITE_NULL) return true;
    if (type == SQLITE_INTEGER) return sqlite3_value_int64(a) == sqlite3_value_int64(b);
    if (type == SQLITE_FLOAT)
      return !(sqlite3_value_double(a) < sqlite3_value_double(b)) &&
             !(sqlite3_value_double(b) < sqlite3_value_double(a));
    const int bytes = sqlite3_value_bytes(a);
    return bytes == sqlite3_value_bytes(b) &&
           (bytes == 0 ||
            std::memcmp(sqlite3_value_blob(a), sqlite3_value_blob(b), static_cast<std::size_t>(bytes)) == 0);
  }

  // The row `st` stands at is the one kept under `id` (each value as the
  // copy stores it).
  bool holds(std::int64_t id, sqlite3_stmt* st) {
    sqlite3_reset(held_);
    sqlite3_bind_int64(held_, 1, id);
    int at = 2;
    for (int i : columns_) sqlite3_bind_value(held_, at++, sqlite3_column_value(st, i));
    const bool found = sqlite3_step(held_) == SQLITE_ROW;
    sqlite3_reset(held_);
    return found;
  }

  // Copies the current row of the read under its id; false when the id was
  // kept already.
  bool keep(std::int64_t id) {
    sqlite3_bind_int64(write_, 1, id);
    int at = 2;
    for (int i : columns_) sqlite3_bind_value(write_, at++, sqlite3_column_value(read_, i));
    const bool fresh = sqlite3_step(write_) == SQLITE_DONE && sqlite3_changes(target_) == 1;
    sqlite3_reset(write_);
    if (fresh) {
      ids_.push_back(id);
      kept();
      return true;
    }
    if (holds(id, read_)) return false;
    for (auto [other, end] = others_.equal_range(id); other != end; ++other) {
      bool equal = true;
      for (std::size_t j = 0; j < columns_.size() && equal; ++j)
        equal = same(other->second[j], sqlite3_column_value(read_, columns_[j]));
      if (equal) return false;
    }
    std::vector<sqlite3_value*> values;
    for (int i : columns_) values.push_back(sqlite3_value_dup(sqlite3_column_value(read_, i)));
    others_.emplace(id, std::move(values));
    return false;
  }

  void appendOthers() {
    for (auto& [id, values] : others_) {
      int at = 1;
      for (auto* v : values) sqlite3_bind_value(append_, at++, v);
      if (sqlite3_step(append_) == SQLITE_DONE) kept();
      sqlite3_reset(append_);
    }
  }

  // The row kept under `id` is the one a read of that very id gives: the
  // tree leads to it.
  bool inPlace(std::int64_t id) {
    sqlite3_reset(find_);
    sqlite3_bind_int64(find_, 1, id);
    const bool found = sqlite3_step(find_) == SQLITE_ROW && holds(id, find_);
    sqlite3_reset(find_);
    return found;
  }

  static void seek(sqlite3_stmt* st, std::int64_t from) {
    sqlite3_reset(st);
    sqlite3_bind_int64(st, 1, from);
  }
  static bool failure(int rc) { return rc != SQLITE_ROW && rc != SQLITE_DONE; }

  // A read from the `i`-th id of the current read's gives the rows it gave
  // from there (a page's worth at most) and, within them, ends as it did:
  // that row lay where the tree leads to its id. (A row read from a page in
  // the wrong place, a copy of another, lies elsewhere too, where what
  // follows it differs before that page's rows are out.)
  bool sameRun(std::size_t i) {
    seek(again_, read_ids_[i]);
    bool same = true;
    const std::size_t end = std::min(read_ids_.size(), i + pageRoom());
    for (std::size_t j = i; j < end && same; ++j)
      same = sqlite3_step(again_) == SQLITE_ROW && sqlite3_column_int64(again_, 0) == read_ids_[j];
    if (same && end == read_ids_.size()) {
      const int rc = sqlite3_step(again_);
      if (read_stop_) same = rc == SQLITE_ROW && sqlite3_column_int64(again_, 0) == *read_stop_;
      else same = rc == read_rc_ || (failure(rc) && failure(read_rc_));
    }
    sqlite3_reset(again_);
    return same;
  }

  // The id of the current read's last row that lay in its place (found by
  // steps back that double, then halving): rows out of place come in runs
  // (a page's worth), before which the read was in place.
  std::optional<std::int64_t> lastInPlace() {
    const auto& ids = read_ids_;
    if (ids.empty()) return std::nullopt;
    std::size_t bad = ids.size(), good = 0;
    for (std::size_t back = 1;; back *= 2) {
      const std::size_t at = back < ids.size() ? ids.size() - back : 0;
      if (sameRun(at)) {
        good = at;
        break;
      }
      bad = at;
      if (at == 0) return std::nullopt;
    }
    while (bad - good > 1) {
      const std::size_t middle = good + (bad - good) / 2;
      (sameRun(middle) ? good : bad) = middle;
    }
    return ids[good];
  }

  // A count of the source's; none when it is not above 0.
  std::optional<std::int64_t> ask(const char* sql) {
    const auto value = valueOf(source_, sql);
    return value && *value > 0 ? value : std::nullopt;
  }

  // The most rows a page of the file can hold (a cell takes 4 bytes at the least).
  std::size_t pageRoom() {
    if (!pageRoom_)
      pageRoom_ = static_cast<std::size_t>(ask("select page_size / 4 from pragma_page_size").value_or(16384));
    return *pageRoom_;
  }

  // The most rows a leaf of the file holds (read once from every page's head).
  std::size_t pageRows() {
    if (!pageRows_) {
      const auto most = ask("select max(ncell) + 1 from dbstat where pagetype = 'leaf'");
      pageRows_ = most ? std::min(static_cast<std::size_t>(*most), pageRoom()) : pageRoom();
    }
    return *pageRows_;
  }

  // A read from `from` that first gave the row `landed` gives what a read
  // from `landed` gives: both lie on one page, and no id between the two is
  // on the tree's path. Compared over a page's worth of rows at most.
  bool samePlace(std::int64_t from, std::int64_t landed) {
    seek(read_, from);
    seek(again_, landed);
    bool same = true;
    const std::size_t rows = pageRows();
    for (std::size_t n = 0; n < rows && same; ++n) {
      const int a = sqlite3_step(read_), b = sqlite3_step(again_);
      if (a != SQLITE_ROW || b != SQLITE_ROW) {
        same = a == b || (failure(a) && failure(b));
        break;
      }
      same = sqlite3_column_int64(read_, 0) == sqlite3_column_int64(again_, 0);
    }
    sqlite3_reset(read_);
    sqlite3_reset(again_);
    return same;
  }

  // Reads from `from` on, keeping every row, until the table ends or a page
  // fails (or, `untilKept`, a row kept already comes).
  Read readFrom(std::int64_t from, bool untilKept) {
    Read r;
    seek(read_, from);
    read_ids_.clear();
    // The last id read that a greater one followed, and the last in order.
    std::optional<std::int64_t> followed, last;
    // Rows in a row kept already: more than a page holds is a page that leads
    // back to pages read before (an inner page written over another), and
    // the read ends there as on damage.
    std::size_t again = 0;
    int rc;
    while ((rc = sqlite3_step(read_)) == SQLITE_ROW) {
      const std::int64_t id = sqlite3_column_int64(read_, 0);
      ++r.rows;
      const bool fresh = keep(id);
      if (!fresh && untilKept) {
        r.stop = id;
        break;
      }
      again = fresh ? 0 : again + 1;
      if (again > pageRoom()) {
        rc = SQLITE_CORRUPT;
        break;
      }
      read_ids_.push_back(id);
      if (!last || *last < id) {
        if (last) followed = last;
        last = id;
      } else {
        // Out of order: either the row before was out of place (an id
        // changed upwards) or this one is.
        last = (!followed || *followed < id) ? std::optional(id) : std::nullopt;
      }
      r.orderedEnd = last && *last == id;
    }
    sqlite3_reset(read_);
    r.rc = rc == SQLITE_ROW ? SQLITE_DONE : rc;
    read_rc_ = r.rc;
    read_stop_ = r.stop;
    r.reached = lastInPlace();
    if (r.orderedEnd && !read_ids_.empty()) r.orderedEnd = r.reached && *r.reached == read_ids_.back();
    return r;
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
    std::uint64_t stride = 1;
    for (;;) {
      const Read r = readFrom(at, false);
      if (r.rc == SQLITE_DONE) {
        // The table's last rows out of order or out of place: a page in the
        // wrong place there, and what stood there is not known.
        if (!r.orderedEnd) rows_.openEnded = 1;
        return;
      }
      if (r.reached && *r.reached >= at) {
        // On past what it got in place.
        if (*r.reached == kLastId) return;
        at = *r.reached + 1;
        stride = 1;
        continue;
      }
      // Nothing in place from here: on from the next id or, past the bound
      // of tries, by steps that double (which may jump a sound leaf).
      if (at == kLastId) {
        if (r.rows == 0) failed(at, at);
        rows_.openEnded = 1;
        return;
      }
      std::int64_t next;
      if (at == kFirstId) {
        // A table's ids start at 1 unless a program chose others.
        next = 1;
      } else if (triesLeft(tries) > 0) {
        ++tries;
        next = at + 1;
      } else {
        next = stride >= distance(at, kLastId) ? kLastId : advanced(at, stride);
        stride = std::min(stride * 2, std::uint64_t{1} << 62);
      }
      if (r.rows == 0) failed(at, at == kFirstId ? at : next - 1);
      at = next;
    }
  }

  // Whether `id` lies in a stretch the first pass failed on (`f` walks the
  // sorted stretches along with ascending ids).
  bool inFailed(std::int64_t id, std::size_t& f) const {
    while (f < failed_.size() && failed_[f].second < id) ++f;
    return f < failed_.size() && failed_[f].first <= id;
  }

  // The table's last id: the greatest kept that is in its place and not a
  // lone id far past the rest.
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
      if (r.stop && r.rows == 1) {
        // At once a row read before: past it when it lies where the read from here did.
        if (!past(*r.stop > at && samePlace(at, *r.stop) ? *r.stop : at)) return;
      } else if (r.stop) {
        // New rows, then one read before: on past the new rows in their place.
        if (!past(r.reached ? std::max(at, *r.reached) : at)) return;
      } else if (r.rc == SQLITE_DONE && r.reached) {
        return;
      } else if (!past(r.reached ? std::max(at, *r.reached) : at)) {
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
  sqlite3_stmt* again_;
  sqlite3_stmt* find_;
  sqlite3_stmt* write_;
  sqlite3_stmt* held_;
  sqlite3_stmt* append_;
  sqlite3* source_;
  sqlite3* target_;
  std::vector<int> columns_;
  std::optional<std::size_t> pageRoom_, pageRows_;
  Rows rows_;
  std::vector<std::int64_t> ids_;       // the ids kept
  std::vector<std::int64_t> read_ids_;  // the ids of the current read's rows, in its order
  int read_rc_ = SQLITE_DONE;           // and how it ended:
  std::optional<std::int64_t> read_stop_;  // at a row kept already, when asked
  // Rows read under an id kept already with other values, by that id.
  std::multimap<std::int64_t, std::vector<sqlite3_value*>> others_;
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
              const std::vector<std::string>& columns, TableIds* ids) {
  Rows rows;
  // Statements that end with the copy.
  struct Prepared {
    std::vector<sqlite3_stmt*> all;
    ~Prepared() {
      for (auto* st : all) sqlite3_finalize(st);
    }
    sqlite3_stmt* operator()(sqlite3* db, const std::string& sql) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return nullptr;
      }
      all.push_back(st);
      return st;
    }
  } prepare;
  const std::string table = sqlIdentifier(from), into = sqlIdentifier(to);
  const std::string fromId = "select rowid, * from " + table + " where rowid >= ?1 order by rowid";
  sqlite3_stmt* read = prepare(source, fromId);
  sqlite3_stmt* again = read ? prepare(source, fromId) : nullptr;
  sqlite3_stmt* find = read ? prepare(source, "select rowid, * from " + table + " where rowid = ?1") : nullptr;
  // A table without row ids (another program's) is read as its rows come.
  const bool byId = read && again && find;
  if (!byId) read = prepare(source, "select * from " + table);
  if (!read) {
    rows.openEnded = 1;
    return rows;
  }
  // The source's column of each of ours that it has.
  std::vector<int> shared;
  std::string list, marks, same;  // each part after ", " or " and "
  for (const auto& column : columns) {
    for (int i = byId ? 1 : 0; i < sqlite3_column_count(read); ++i) {
      const char* name = sqlite3_column_name(read, i);
      if (name && sqlite3_stricmp(name, column.c_str()) == 0) {
        shared.push_back(i);
        list += ", " + sqlIdentifier(column);
        marks += ", ?";
        // Compared as the insert stores it (by the column's affinity).
        same += " and " + sqlIdentifier(column) + " is ?" + std::to_string(shared.size() + 1);
        break;
      }
    }
  }
  sqlite3_stmt* append =
      prepare(target, shared.empty() ? "insert into " + into + " default values"
                                     : "insert into " + into + " (" + list.substr(2) + ") values (" + marks.substr(2) + ")");
  sqlite3_stmt* write =
      byId ? prepare(target, "insert or ignore into " + into + " (rowid" + list + ") values (?" + marks + ")") : nullptr;
  sqlite3_stmt* held = byId ? prepare(target, "select 1 from " + into + " where rowid = ?1" + same) : nullptr;
  if (!append || (byId && (!write || !held))) {
    rows.openEnded = 1;
    return rows;
  }
  // One read transaction for the whole copy, not one per statement.
  const bool ownRead = source != target && sqlite3_get_autocommit(source) &&
                       sqlite3_exec(source, "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (byId) {
    rows = TableCopy({read, again, find, write, held, append}, source, target, shared).run(ids);
  } else {
    int rc;
    while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
      int at = 1;
      for (int i : shared) sqlite3_bind_value(append, at++, sqlite3_column_value(read, i));
      if (sqlite3_step(append) == SQLITE_DONE && ++rows.kept % kStepRows == 0) step("copying");
      sqlite3_reset(append);
    }
    if (rc != SQLITE_DONE) rows.openEnded = 1;
  }
  if (ownRead) sqlite3_exec(source, "rollback", nullptr, nullptr, nullptr);
  return rows;
}

namespace {

// A varint of SQLite's file format at `at` of the page, moving `at` past it;
// none when it runs off the page.
std::optional<std::int64_t> varint(const std::string& page, std::size_t& at) {
  std::uint64_t value = 0;
  for (int n = 0; n < 9; ++n, ++at) {
    if (at >= page.size()) return std::nullopt;
    const auto byte = static_cast<unsigned char>(page[at]);
    if (n == 8) {
      ++at;
      return static_cast<std::int64_t>(value << 8 | byte);
    }
    value = value << 7 | (byte & 0x7f);
    if (!(byte & 0x80)) {
      ++at;
      return static_cast<std::int64_t>(value);
    }
  }
  return std::nullopt;
}

std::size_t u16(const std::string& page, std::size_t at) {
  if (at + 1 >= page.size()) return 0;
  return static_cast<std::size_t>(static_cast<unsigned char>(page[at]) << 8 | static_cast<unsigned char>(page[at + 1]));
}
std::uint32_t u32(const std::string& page, std::size_t at) {
  return static_cast<std::uint32_t>(u16(page, at) << 16 | u16(page, at + 2));
}

// The row ids of the cells of a table's leaf page; none for another page.
std::optional<std::vector<std::int64_t>> leafIds(const std::string& page) {
  constexpr unsigned char kTableLeaf = 0x0d;
  if (page.size() < 8 || static_cast<unsigned char>(page[0]) != kTableLeaf) return std::nullopt;
  const std::size_t cells = u16(page, 3);
  if (8 + 2 * cells > page.size()) return std::nullopt;
  std::vector<std::int64_t> ids;
  for (std::size_t i = 0; i < cells; ++i) {
    std::size_t at = u16(page, 8 + 2 * i);
    const auto length = varint(page, at);
    const auto id = length ? varint(page, at) : std::nullopt;
    if (id) ids.push_back(*id);
  }
  return ids;
}

// The children of a table's inner page, each with the greatest row id under
// it (none for the last, right-most one); none for another page.
std::optional<std::vector<std::pair<std::size_t, std::optional<std::int64_t>>>> innerChildren(const std::string& page) {
  constexpr unsigned char kTableInner = 0x05;
  if (page.size() < 12 || static_cast<unsigned char>(page[0]) != kTableInner) return std::nullopt;
  const std::size_t cells = u16(page, 3);
  if (12 + 2 * cells > page.size()) return std::nullopt;
  std::vector<std::pair<std::size_t, std::optional<std::int64_t>>> children;
  for (std::size_t i = 0; i < cells; ++i) {
    std::size_t at = u16(page, 12 + 2 * i);
    if (at + 4 > page.size()) continue;
    const std::size_t child = u32(page, at);
    at += 4;
    if (const auto key = varint(page, at)) children.emplace_back(child, *key);
  }
  children.emplace_back(u32(page, 8), std::nullopt);
  return children;
}

}  // namespace

std::size_t rowsOnStrayPages(sqlite3* db, const std::vector<TableIds>& tables) {
  if (!db) return 0;
  auto value = [db](const char* sql) { return valueOf(db, sql); };
  const auto pages = value("pragma page_count");
  const auto size = value("pragma page_size");
  // A file that keeps maps of its pages (auto-vacuum) has pages of its own no tree leads to.
  const auto vacuum = value("pragma auto_vacuum");
  const char* name = sqlite3_db_filename(db, "main");
  if (!pages || !size || !vacuum || *vacuum != 0 || *pages < 2 || *size < 512 || !name || !*name) return 0;
  const auto count = static_cast<std::size_t>(*pages);
  const auto pageSize = static_cast<std::size_t>(*size);
  // Every page of every table and index, however many lead to it, and the
  // most rows a leaf holds.
  std::vector<bool> used(count + 1, false);
  used[1] = true;
  std::int64_t leafRows = 1;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "select pageno, ncell, pagetype = 'leaf' from dbstat", -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return 0;
  }
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const auto n = sqlite3_column_int64(st, 0);
    if (n >= 1 && static_cast<std::size_t>(n) <= count) used[static_cast<std::size_t>(n)] = true;
    if (sqlite3_column_int(st, 2)) leafRows = std::max<std::int64_t>(leafRows, sqlite3_column_int64(st, 1));
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return 0;
  // (A damaged page's head may claim any number; a cell takes 4 bytes at the least.)
  leafRows = std::min(leafRows, *size / 4);
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::string page(pageSize, '\0');
  auto read = [&](std::size_t n) {
    return n >= 1 && n <= count &&
           ::pread(fd, page.data(), pageSize, static_cast<off_t>((n - 1) * pageSize)) == static_cast<ssize_t>(pageSize);
  };
  // The free list: its trunk pages, each naming the next and its leaves.
  if (read(1)) {
    std::size_t trunk = u32(page, 32);
    for (std::size_t hops = 0; trunk && hops < count && read(trunk) && !used[trunk]; ++hops) {
      used[trunk] = true;
      const std::size_t leaves = std::min<std::size_t>(u32(page, 4), (pageSize - 8) / 4);
      for (std::size_t i = 0; i < leaves; ++i)
        if (const std::size_t leaf = u32(page, 8 + 4 * i); leaf >= 1 && leaf <= count) used[leaf] = true;
      trunk = u32(page, 0);
    }
  }
  // The stray pages that can be read: leaves, with their row ids, and inner
  // pages, with their children.
  std::map<std::size_t, std::vector<std::int64_t>> leaves;
  std::map<std::size_t, std::vector<std::pair<std::size_t, std::optional<std::int64_t>>>> inners;
  for (std::size_t n = 2; n <= count; ++n) {
    if (used[n] || !read(n)) continue;
    if (auto ids = leafIds(page)) leaves.emplace(n, std::move(*ids));
    else if (auto children = innerChildren(page)) inners.emplace(n, std::move(*children));
  }
  ::close(fd);

  auto kept = [](const TableIds& t, std::int64_t id) { return std::binary_search(t.kept.begin(), t.kept.end(), id); };
  // Ids a table's count holds already: from 1 to its last, not kept.
  auto hole = [&](const TableIds& t, std::int64_t id) { return t.last && id >= 1 && id <= *t.last && !kept(t, id); };
  // The ids those pages held, by table, less those its count holds already
  // (the last list: of no table known, all counted). A leaf is taken for the
  // table whose count holds the most of its ids, when each of the others is
  // past that table's last (the rows after a lost inner page); an inner page
  // for the table of most of its leaves.
  const std::size_t unknown = tables.size();
  std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> held(tables.size() + 1);
  std::map<std::size_t, std::size_t> tableOf;
  for (const auto& [n, ids] : leaves) {
    std::size_t best = 0, table = unknown;
    for (std::size_t t = 0; t < tables.size(); ++t) {
      const auto holes = static_cast<std::size_t>(
          std::count_if(ids.begin(), ids.end(), [&](std::int64_t id) { return hole(tables[t], id); }));
      if (holes > best) best = holes, table = t;
    }
    if (table != unknown && !std::all_of(ids.begin(), ids.end(), [&](std::int64_t id) {
          const TableIds& t = tables[table];
          return hole(t, id) || (*t.last < id && !kept(t, id));
        }))
      table = unknown;
    tableOf[n] = table;
    for (std::int64_t id : ids) held[table].emplace_back(id, id);
  }
  // A child of a stray inner page that cannot be read (damaged too) held the
  // ids between its neighbours' (a leaf's worth past the last, or where the
  // ids that part them are no longer sound).
  const std::int64_t most = static_cast<std::int64_t>(count) * leafRows;
  std::size_t rows = 0;
  for (const auto& [n, children] : inners) {
    std::map<std::size_t, std::size_t> votes;
    for (const auto& [child, key] : children)
      if (const auto it = tableOf.find(child); it != tableOf.end() && it->second != unknown) ++votes[it->second];
    std::size_t table = unknown, best = 0;
    for (const auto& [t, v] : votes)
      if (v > best) best = v, table = t;
    std::optional<std::int64_t> before;
    for (const auto& [child, key] : children) {
      const bool unread =
          child < 2 || child > count || (!used[child] && !leaves.contains(child) && !inners.contains(child));
      if (unread) {
        const std::int64_t from = before ? *before + 1 : (key ? *key - leafRows + 1 : 1);
        const std::int64_t to = key ? *key : (before ? *before + leafRows : from + leafRows - 1);
        if (to >= from && to - from < most) held[table].emplace_back(from, to);
        else rows += static_cast<std::size_t>(leafRows);
      }
      if (key) before = key;
    }
  }
  // Counted: each id once, but not those a table's count holds already.
  for (std::size_t t = 0; t <= tables.size(); ++t) {
    auto& ranges = held[t];
    std::sort(ranges.begin(), ranges.end());
    std::int64_t next = std::numeric_limits<std::int64_t>::min();
    for (auto [from, to] : ranges) {
      from = std::max(from, next);
      if (from > to) continue;
      next = to == kLastId ? to : to + 1;
      rows += static_cast<std::size_t>(distance(from, to) + 1);
      if (t == unknown) continue;
      // Less the ids its count holds: from 1 to its last, not kept.
      const TableIds& table = tables[t];
      const std::int64_t a = std::max<std::int64_t>(from, 1), b = table.last ? std::min(to, *table.last) : 0;
      if (a > b) continue;
      const auto keptThere = std::upper_bound(table.kept.begin(), table.kept.end(), b) -
                             std::lower_bound(table.kept.begin(), table.kept.end(), a);
      rows -= static_cast<std::size_t>(distance(a, b) + 1) - static_cast<std::size_t>(keptThere);
    }
  }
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
  int rc = sqlite3_open_v2(building.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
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
