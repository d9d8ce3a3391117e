// SQLite connections and their prepared statements with bound texts: the
// database access of the identification library's tables. A connection is
// made for one operation, or kept for a file and its statements with it
// (`KeptDatabase`).
#pragma once

#include <sqlite3.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cloud_query {

// One connection to the database file, closed when it goes.
class Database {
 public:
  // `create`: a missing file is made (else it does not open).
  explicit Database(const std::string& path, bool create = true) {
    if (path.empty()) return;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      sqlite3_close(db_);
      db_ = nullptr;
      return;
    }
    // Another process (the console, say) may be writing the same file.
    sqlite3_busy_timeout(db_, 2000);
  }
  ~Database() {
    if (db_) sqlite3_close(db_);
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  bool open() const { return db_ != nullptr; }
  sqlite3* get() const { return db_; }
  void exec(const char* sql) const { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(const Database& db, const std::string& sql) {
    if (db.open() && sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return stmt_ != nullptr; }
  // Ends the statement's current step (so that its transaction can end).
  void finish() {
    if (stmt_) sqlite3_reset(stmt_);
  }
  // Binds the texts, steps once; true when a row came back.
  bool run(std::initializer_list<std::string_view> values) {
    if (!stmt_) return false;
    sqlite3_reset(stmt_);
    if (values.size() < static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt_))) sqlite3_clear_bindings(stmt_);
    int i = 1;
    for (auto v : values) sqlite3_bind_text(stmt_, i++, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return sqlite3_step(stmt_) == SQLITE_ROW;
  }
  // A column of the current row by name, as text ("" when absent or null).
  std::string text(const char* name) const {
    const int i = columnOf(name);
    if (i < 0) return {};
    const auto* t = sqlite3_column_text(stmt_, i);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)))
             : std::string();
  }

 private:
  // The column's index, -1 when there is none. Where a name was last found
  // is tried first: the columns of "select *" can move when the table
  // changes, so a remembered place is always checked.
  int columnOf(const char* name) const {
    const int n = sqlite3_column_count(stmt_);
    for (auto& [known, at] : places_)
      if (known == name) {
        if (named(at, n, name)) return at;
        at = find(name, n);
        return at;
      }
    const int at = find(name, n);
    places_.emplace_back(name, at);
    return at;
  }
  int find(const char* name, int n) const {
    for (int i = 0; i < n; ++i)
      if (named(i, n, name)) return i;
    return -1;
  }
  bool named(int i, int n, const char* name) const {
    const char* column = i >= 0 && i < n ? sqlite3_column_name(stmt_, i) : nullptr;
    return column && std::string_view(column) == name;
  }

  sqlite3_stmt* stmt_ = nullptr;
  mutable std::vector<std::pair<std::string, int>> places_;
};

// A connection kept from one operation to the next for a path, with the
// statements it prepared, so that a lookup does not open the file, read its
// schema and prepare again every time. It holds the file open itself and
// checks before each use that the path still names that file: a file that
// was replaced (renamed over, removed and made again) or removed is opened
// afresh, as a connection per operation would. Not thread-safe: one owner
// uses it under its own lock.
class KeptDatabase {
 public:
  KeptDatabase();
  ~KeptDatabase();
  KeptDatabase(const KeptDatabase&) = delete;
  KeptDatabase& operator=(const KeptDatabase&) = delete;

  // The connection to `path` (made when missing, as `Database` does), kept
  // or opened anew; null when it does not open. Ends what an earlier use
  // left open (a statement's step, a transaction).
  const Database* use(const std::string& path);
  // A statement of the connection `use` gave, prepared once; one that did
  // not prepare (no such table yet) is tried again on the next call.
  Statement& statement(const std::string& sql);
  // Lets the connection go; the next `use` opens one.
  void close();

 private:
  // Resets every statement and ends a transaction still open.
  void settle();

  struct Open;
  std::unique_ptr<Open> open_;
};

}  // namespace cloud_query
