// What the media database does with a file that SQLite cannot read whole:
// judging the file, moving it aside (kept for a person to look at), and
// copying the rows it still gives into the new database.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace velk::storage::media_db {

enum class Health { Sound, Damaged, Unknown };

// Whether SQLite reports damage: SQLITE_CORRUPT or SQLITE_NOTADB (extended
// codes included). Busy, locked, full or unreadable is no damage.
bool isDamage(int rc);

// SQLite's quick check of the file, on a read-only connection of its own: a
// missing or empty file is sound (an empty file is a new database); a file
// that is no database, or whose check finds damage, is damaged; one that
// cannot be opened or is busy is not judged.
Health healthOf(const std::filesystem::path& file);

// Moves the file to the first free "<name>.corrupt", "<name>.corrupt.2" ...
// beside it, its journal, write-ahead log and index with it (so that the
// aside copy reads as it was, and nothing of it is rolled into the new
// database). The new path, or none when the file could not be moved.
std::optional<std::filesystem::path> setAside(const std::filesystem::path& file);

// Copies the rows of table `from` of `source` into table `to` of `target`,
// the columns named in `columns` that `from` has; stops at the first row
// that cannot be read (the rows before it are kept). `source` and `target`
// may be one connection. The rows copied.
std::size_t copyRows(sqlite3* source, const std::string& from, sqlite3* target, const std::string& to,
                     const std::vector<std::string>& columns);

// The names of the tables of a database file that can still be read, on a
// connection of its own, with a callback for each; the file is not changed.
// False when not even its list of tables can be read.
bool readTables(const std::filesystem::path& file, const std::vector<std::string>& prefixes,
                const std::function<void(sqlite3* source, const std::string& table)>& each);

// A name quoted as an SQL identifier.
std::string sqlIdentifier(const std::string& name);

}  // namespace velk::storage::media_db
