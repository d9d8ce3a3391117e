// What the media database does with a file that SQLite cannot read whole
// (judged and set aside by platform/sqlite_file.h): copying the rows it
// still gives into the new database.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct sqlite3;

namespace velk::storage::media_db {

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
