// What the media database does with a file that SQLite cannot read whole
// (judged and set aside by platform/sqlite_file.h): a new database holding
// every row the damaged one still gives takes its place, by steps that a
// kill at any instant cannot undo.
//
// The repair of "<name>":
//   1. the new database is written as "<name>.repairing", in one
//      transaction, read from the damaged file where it lies (which is not
//      changed);
//   2. once whole it is renamed "<name>.repaired", which marks the copy done;
//   3. the damaged file is set aside ("<name>.corrupt", "<name>.corrupt.2"
//      ...) with its journal and log;
//   4. "<name>.repaired" is renamed "<name>".
// A kill before 2 leaves the damaged file in its place (and a part-made copy
// that the next repair removes): the next start repairs it again. A kill
// after 2 leaves "<name>.repaired", and the next start ends the repair
// before anything opens the database (finishInterrupted): 3 when the damaged
// file is still in its place, then 4. So the rows are copied once, the
// damaged file is kept aside, and no database without them ever stands in
// its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace velk::storage::media_db {

// What a copy got out of a table (or, summed, a file).
struct Rows {
  std::size_t kept = 0;
  // Rows that could not be read: the ids from 1 up to the table's last row
  // that no read gave (a table's rows have the ids 1, 2, 3 ... unless some
  // were deleted, so this is the count, or over it after deletions, never
  // under it), and for a file, the rows on pages no table leads to that
  // these do not hold (rowsOnStrayPages).
  std::size_t unreadable = 0;
  // Tables whose rows after the last readable one could not be reached at
  // all, or whose last page lies out of place (their number is not known),
  // or that could not be read at all.
  std::size_t openEnded = 0;
  Rows& operator+=(const Rows& other);
};

// The row ids a copy kept of a table and the table's last id (up to which
// the ids not kept are counted as rows that could not be read).
struct TableIds {
  std::vector<std::int64_t> kept;  // in order
  std::optional<std::int64_t> last;
};

// Copies the rows of table `from` of `source` into table `to` of `target`,
// the columns named in `columns` that `from` has, every row that a read of
// the damaged table still gives, whole, under its row id: reads from each
// row id in turn where a read fails (no step jumps a sound page between
// damaged ones), a row read twice (a page written over another) once, a
// row out of place (a changed id, a page of another table) kept too, under
// an id of its own after the rest where its id is taken; a row readable
// only in part (its overflow pages gone) is left out. The reads are bounded
// (see TableCopy in the source). A table without row ids (another
// program's) is read in one pass up to the first row that cannot be read.
// `source` and `target` may be one connection. `ids`, when given, gets the
// ids kept.
Rows copyRows(sqlite3* source, const std::string& from, sqlite3* target, const std::string& to,
              const std::vector<std::string>& columns, TableIds* ids = nullptr);

// The rows on the leaves of the connection's database file that no table,
// index or the list of free pages leads to (below an inner page that was
// damaged or written over) which the tables' counts do not hold already:
// each leaf is taken for the table of whose ids not kept it holds the most,
// and its other rows are counted. Read from the file's own pages (a log's
// newer pages aside); 0 when it cannot be told.
std::size_t rowsOnStrayPages(sqlite3* db, const std::vector<TableIds>& tables);

// Calls `each` with the name of every table of the connection's database
// that starts with one of the prefixes. False when not even its list of
// tables can be read.
bool readTables(sqlite3* db, const std::vector<std::string>& prefixes,
                const std::function<void(const std::string& table)>& each);

// The outcome of a repair.
struct Replaced {
  bool done = false;            // a whole new database stands in the file's place
  std::filesystem::path aside;  // where the damaged file went (empty when an earlier run moved it)
  Rows rows;                    // what the copy got (nothing known when finishing an earlier run's)
  std::string problem;          // when not done: what stood in the way, for a person
  int error = 0;                // and its system error number, when one was met,
  int code = 0;                 // or SQLite's result code
};

// Replaces the damaged database `file` by steps 1 to 4 above; `fill` makes
// the tables of the new database (`target`, in an open transaction) and
// copies into them from the damaged one (`source`, read-only; none when it
// cannot be opened at all). When it is not done, the damaged file is where
// it was.
Replaced replaceDamaged(const std::filesystem::path& file,
                        const std::function<Rows(sqlite3* source, sqlite3* target)>& fill);

// Ends a repair of `file` that a kill cut short after its copy was whole
// (steps 3 and 4), and removes a part-made copy of one cut short before.
// None when no whole copy was waiting.
std::optional<Replaced> finishInterrupted(const std::filesystem::path& file);

// For tests that end the program in the middle of a repair: called with the
// name of each step as it is done ("begun", "copying" after every 500 rows
// copied, "copied", "whole", "set aside", "in place").
void setStepHookForTesting(void (*hook)(const char* step));

// A name quoted as an SQL identifier.
std::string sqlIdentifier(const std::string& name);

}  // namespace velk::storage::media_db
