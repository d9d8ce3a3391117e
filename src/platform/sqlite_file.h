// A database file that SQLite may no longer read whole: judging it, and
// moving it aside (kept for a person to look at) so that a new one can take
// its place.
#pragma once

#include <filesystem>
#include <optional>

struct sqlite3;

namespace velk::sqlite_file {

enum class Health { Sound, Damaged, Unknown };

// Whether SQLite reports damage: SQLITE_CORRUPT or SQLITE_NOTADB (extended
// codes included). Busy, locked, full or unreadable is no damage.
bool isDamage(int rc);

// What stands in the place of a database file, told before SQLite opens it
// (SQLite would wait for ever on a pipe, and tells no cause for a folder):
// a regular file (or a link to one), nothing yet, a folder, another kind of
// file (a pipe, a socket, a device), or no folder to hold it (a part of its
// path is a file). Unknown when it cannot be told (no permission to look).
enum class Place { File, Absent, Folder, NotAFile, NoFolder, Unknown };
Place placeOf(const std::filesystem::path& file);

// Why the file cannot be written, or made when it is absent, with the
// journal and log SQLite makes beside it: the system's error number (no
// permission, a read-only file system, no folder), 0 when nothing is known
// against it. SQLite's own error number is often that of its last try (a
// read-only open), not of the cause.
int writeError(const std::filesystem::path& file);

// A read-only connection to the file, which waits up to 2 s for another
// writer (the console, say); none when it cannot be opened. The caller
// closes it.
sqlite3* openReadOnly(const std::filesystem::path& file);

// SQLite's quick check of the file, on a read-only connection of its own: a
// file that is no database, or whose check finds damage, is damaged; an
// empty file is sound (a new database); one that is missing, is no regular
// file, cannot be opened or is busy is not judged.
Health quickCheck(const std::filesystem::path& file);

// Moves the file to the first free "<name>.corrupt", "<name>.corrupt.2" ...
// beside it, its journal, write-ahead log and index with it (so that the
// aside copy reads as it was, and nothing of it is rolled into the new
// database). The new path, or none when the file could not be moved.
std::optional<std::filesystem::path> setAside(const std::filesystem::path& file);

// Puts `fresh` (a flushed file beside it: a new database, or an empty file
// that SQLite takes for one) in the place of `file` and keeps the old one as
// setAside would name it, its journal, log and index with it. The old file
// keeps its name until the new one takes it (it is linked aside first; see
// paths::replaceKeepingAside), so the database has a file at every instant.
// The aside path (empty when there was no old file), or none when nothing
// was replaced (`fresh` is then left for the caller).
std::optional<std::filesystem::path> replace(const std::filesystem::path& file, const std::filesystem::path& fresh);

// Removes a database file with its journal, write-ahead log and index. False
// when one of them is there and could not go (a folder of its name, say);
// `error`, when given, then says why.
bool remove(const std::filesystem::path& file, int* error = nullptr);

}  // namespace velk::sqlite_file
