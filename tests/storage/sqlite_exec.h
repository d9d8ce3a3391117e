// Runs SQL on a test's own connection to a database file; a statement that
// fails fails the test with SQLite's message.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace velk::test {

inline void exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << sql << ": " << (error ? error : "");
  sqlite3_free(error);
}

}  // namespace velk::test
