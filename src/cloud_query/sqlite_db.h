// One SQLite connection per operation, and its prepared statements with
// bound texts: the database access of the identification library's tables.
#pragma once

#include <sqlite3.h>

#include <initializer_list>
#include <string>
#include <string_view>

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
    sqlite3_clear_bindings(stmt_);
    int i = 1;
    for (auto v : values) sqlite3_bind_text(stmt_, i++, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return sqlite3_step(stmt_) == SQLITE_ROW;
  }
  // A column of the current row by name, as text ("" when absent or null).
  std::string text(const char* name) const {
    const int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) {
      if (std::string_view(sqlite3_column_name(stmt_, i)) != name) continue;
      const auto* t = sqlite3_column_text(stmt_, i);
      return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)))
               : std::string();
    }
    return {};
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace cloud_query
