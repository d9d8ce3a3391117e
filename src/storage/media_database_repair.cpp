#include "storage/media_database_repair.h"

#include <sqlite3.h>

#include "platform/sqlite_file.h"

namespace velk::storage::media_db {

namespace fs = std::filesystem;

std::string sqlIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::size_t copyRows(sqlite3* source, const std::string& from, sqlite3* target, const std::string& to,
                     const std::vector<std::string>& columns) {
  sqlite3_stmt* read = nullptr;
  if (sqlite3_prepare_v2(source, ("select * from " + sqlIdentifier(from)).c_str(), -1, &read, nullptr) != SQLITE_OK) {
    sqlite3_finalize(read);
    return 0;
  }
  // The source's column of each of ours that it has.
  std::vector<std::pair<std::string, int>> shared;
  for (const auto& column : columns) {
    for (int i = 0; i < sqlite3_column_count(read); ++i) {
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
  std::size_t copied = 0;
  if (sqlite3_prepare_v2(target, sql.c_str(), -1, &write, nullptr) == SQLITE_OK) {
    while (sqlite3_step(read) == SQLITE_ROW) {
      int at = 1;
      for (const auto& [column, i] : shared) sqlite3_bind_value(write, at++, sqlite3_column_value(read, i));
      if (sqlite3_step(write) == SQLITE_DONE) ++copied;
      sqlite3_reset(write);
    }
  }
  sqlite3_finalize(write);
  sqlite3_finalize(read);
  return copied;
}

bool readTables(const fs::path& file, const std::vector<std::string>& prefixes,
                const std::function<void(sqlite3*, const std::string&)>& each) {
  sqlite3* db = velk::sqlite_file::openReadOnly(file);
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
  for (const auto& table : tables) each(db, table);
  sqlite3_close(db);
  return rc == SQLITE_DONE;
}

}  // namespace velk::storage::media_db
