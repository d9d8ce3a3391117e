// Media databases damaged in the ways a disk or a program spoils one, at
// places a seed picks, and what any read of such a file still gives: for the
// tests of the repair and its benchmark.
//
// A database holds the three tables of an account on a router (transfers,
// automatic and manual backups), its rows added in turns as a person adds
// them over time (or one table after another), some taken off the list
// afterwards. Every row's name tells its table and row id ("T-293.jpg").
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <unordered_map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "storage/media_database_repair.h"

namespace velk::test::seeded {

inline constexpr const char* kTableNames[] = {"Transfer_4321_AABBCCDDEEFF", "LPhotoAuto_4321_AABBCCDDEEFF",
                                              "LPhotoManual_4321_AABBCCDDEEFF"};
inline constexpr std::size_t kTableCount = std::size(kTableNames);

inline std::string quoted(std::size_t t) { return storage::media_db::sqlIdentifier(kTableNames[t]); }

// The name of the row of table `t` with row id `id`.
inline std::string nameOf(std::size_t t, std::int64_t id) {
  return std::string(1, "TAM"[t]) + "-" + std::to_string(id) + ".jpg";
}

// The table and row id a name stands for; none for a name no row was given.
inline std::optional<std::pair<std::size_t, std::int64_t>> rowOf(const std::string& name) {
  static const std::string tags = "TAM";
  if (name.size() < 7 || tags.find(name[0]) == std::string::npos || name[1] != '-' || !name.ends_with(".jpg"))
    return std::nullopt;
  const std::string digits = name.substr(2, name.size() - 6);
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::pair{tags.find(name[0]), std::stoll(digits)};
}

inline bool run(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

struct Database {
  std::vector<std::int64_t> ids;        // the ids each table gave out: 1 ... ids[t]
  std::vector<std::vector<bool>> left;  // left[t][id]: the row is there still (not deleted)
  // A row of that name is there still (in table `t`, or in any).
  bool holds(const std::string& name, std::optional<std::size_t> t = std::nullopt) const {
    const auto row = rowOf(name);
    return row && (!t || row->first == *t) && row->second >= 1 && row->second <= ids[row->first] &&
           left[row->first][static_cast<std::size_t>(row->second)];
  }
};

// Writes a media database of `rows[t]` rows in table t, in pages of
// `pageSize` bytes; none when SQLite fails. (The rows are made by SQLite
// itself, in runs: a run of rows of one table at a time.)
inline std::optional<Database> write(const std::filesystem::path& file, const std::vector<std::int64_t>& rows,
                                     int pageSize, std::mt19937& rng) {
  Database out{rows, {}};
  for (auto n : rows) out.left.emplace_back(static_cast<std::size_t>(n) + 1, true);
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
            run(db, "pragma synchronous=off; pragma page_size=" + std::to_string(pageSize) + "; begin");
  std::vector<sqlite3_stmt*> inserts(kTableCount, nullptr);
  for (std::size_t t = 0; t < kTableCount && ok; ++t) {
    // Rows ?1 to ?2; some addresses (as ?3 picks) long enough for a chain of overflow pages.
    const std::string tag = std::string("'") + "TAM"[t] + "-' || i || '.jpg'";
    const std::string url = "'http://192.168.1.1/sdownload/我的相册/' || " + tag +
                            " || case when (i * 7919 + ?3) % 97 = 0 then printf('%.*c', " +
                            std::to_string(pageSize * 2) + ", 'x') else '' end";
    ok = run(db, "create table " + quoted(t) +
                     (t == 0 ? " (filename text, url text, upload_path text, transfer_type integer, "
                               "transfer_state integer, size integer, finish_time text, progress real)"
                             : " (asset_url text, filename text, transfer_state integer)")) &&
         sqlite3_prepare_v2(db,
                            ("with recursive n(i) as (select ?1 union all select i + 1 from n where i < ?2) "
                             "insert into " + quoted(t) +
                             (t == 0 ? " select " + tag + ", " + url +
                                           ", '/我的相册', i % 2, 1, i * 1000, '2024-05-01 10:00:00', 1 from n"
                                     : " (filename, asset_url, transfer_state) select " + tag + ", " + url + ", 1 from n"))
                                .c_str(),
                            -1, &inserts[t], nullptr) == SQLITE_OK;
  }
  auto insert = [&](std::size_t t, std::int64_t from, std::int64_t to) {
    sqlite3_bind_int64(inserts[t], 1, from);
    sqlite3_bind_int64(inserts[t], 2, to);
    sqlite3_bind_int64(inserts[t], 3, static_cast<std::int64_t>(rng() % 97));
    ok = ok && sqlite3_step(inserts[t]) == SQLITE_DONE;
    sqlite3_reset(inserts[t]);
  };
  std::vector<std::int64_t> next(kTableCount, 1);
  auto left = [&](std::size_t t) { return next[t] <= rows[t]; };
  if (ok && rng() % 2) {
    // In turns: each table's pages spread among the others'.
    while (ok && (left(0) || left(1) || left(2))) {
      const std::size_t t = rng() % kTableCount;
      if (!left(t)) continue;
      const std::int64_t to = std::min(rows[t], next[t] + static_cast<std::int64_t>(rng() % 40));
      insert(t, next[t], to);
      next[t] = to + 1;
    }
  } else {
    for (std::size_t t = 0; t < kTableCount && ok; ++t)
      if (left(t)) insert(t, 1, rows[t]);
  }
  for (auto* st : inserts) sqlite3_finalize(st);
  if (ok && rows[0] > 0 && rng() % 3 == 0) {
    // Finished transfers taken off the list: gaps in the ids.
    sqlite3_stmt* st = nullptr;
    ok = sqlite3_prepare_v2(db, ("delete from " + quoted(0) + " where rowid=?").c_str(), -1, &st, nullptr) == SQLITE_OK;
    for (std::int64_t n = rows[0] / 20; n > 0 && ok; --n) {
      const auto id = 1 + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(rows[0]));
      sqlite3_bind_int64(st, 1, id);
      ok = sqlite3_step(st) == SQLITE_DONE;
      sqlite3_reset(st);
      out.left[0][static_cast<std::size_t>(id)] = false;
    }
    sqlite3_finalize(st);
  }
  ok = ok && run(db, "commit");
  sqlite3_close(db);
  if (!ok) return std::nullopt;
  return out;
}

// A page of one of the tables: which, where, of what kind.
struct Page {
  std::size_t table;
  std::int64_t number;
  std::string kind;  // "leaf", "internal", "overflow"
};

inline std::vector<Page> pagesOf(const std::filesystem::path& file) {
  std::vector<Page> pages;
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "select name, pageno, pagetype from dbstat", -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      for (std::size_t t = 0; t < kTableCount; ++t) {
        if (name == kTableNames[t])
          pages.push_back({t, sqlite3_column_int64(st, 1), reinterpret_cast<const char*>(sqlite3_column_text(st, 2))});
      }
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return pages;
}

// A file's bytes, by page.
struct Bytes {
  std::string bytes;
  std::size_t pageSize = 0;
  unsigned char* page(std::int64_t n) {
    return reinterpret_cast<unsigned char*>(bytes.data()) + static_cast<std::size_t>(n - 1) * pageSize;
  }
  std::size_t u16(std::int64_t n, std::size_t at) {
    return static_cast<std::size_t>(page(n)[at] << 8 | page(n)[at + 1]);
  }
};

inline constexpr int kKinds = 6;

// Damage of kind `kind` (0 ... kKinds - 1) at a place the seed picks, on the
// file's bytes; what it did, or "none".
inline std::string damage(Bytes& f, const std::vector<Page>& pages, int kind, std::mt19937& rng) {
  auto any = [&](const char* only) -> const Page* {
    std::vector<const Page*> some;
    for (const auto& p : pages)
      if (!only || p.kind == only) some.push_back(&p);
    return some.empty() ? nullptr : some[rng() % some.size()];
  };
  auto flip = [&](std::int64_t page, std::size_t at) {
    f.page(page)[at] ^= static_cast<unsigned char>(1 + rng() % 255);
  };
  const std::size_t size = f.pageSize;
  switch (kind) {
    case 0: {  // bytes changed among the cells of a leaf
      const Page* p = any("leaf");
      if (!p) return "none";
      // (A page damaged before may give any start.)
      std::size_t from = f.u16(p->number, 5);
      if (from < 8 || from >= size) from = 8;
      const int n = 1 + static_cast<int>(rng() % 6);
      for (int i = 0; i < n; ++i) flip(p->number, from + rng() % (size - from));
      return std::to_string(n) + " bytes changed in the cells of leaf " + std::to_string(p->number);
    }
    case 1: {  // one byte of a row's id changed
      const Page* p = any("leaf");
      const std::size_t cells = p ? f.u16(p->number, 3) : 0;
      if (cells == 0 || 8 + 2 * cells > size) return "none";
      std::size_t at = f.u16(p->number, 8 + 2 * (rng() % cells));
      while (at < size && (f.page(p->number)[at] & 0x80)) ++at;  // past the payload's length
      const std::size_t id = at + 1;
      std::size_t end = id;
      while (end < size && (f.page(p->number)[end] & 0x80)) ++end;
      if (end >= size) return "none";
      flip(p->number, id + rng() % (end - id + 1));
      return "a row id changed in leaf " + std::to_string(p->number);
    }
    case 2: {  // a page written over another
      const Page* from = any(nullptr);
      const Page* to = any(nullptr);
      if (!from || from->number == to->number) return "none";
      std::memcpy(f.page(to->number), f.page(from->number), size);
      return from->kind + " " + std::to_string(from->number) + " written over " + to->kind + " " +
             std::to_string(to->number);
    }
    case 3: {  // leaves zeroed with sound ones between
      std::vector<std::int64_t> leaves;
      const std::size_t t = rng() % kTableCount;
      for (const auto& p : pages)
        if (p.table == t && p.kind == "leaf") leaves.push_back(p.number);
      if (leaves.size() < 8) return "none";
      const std::size_t i = rng() % (leaves.size() - 7);
      const std::size_t between = 1 + rng() % 3;
      for (std::size_t j : {i, i + between, i + 2 * between + 1}) std::memset(f.page(leaves[j]), 0, size);
      return "three leaves zeroed, " + std::to_string(between) + " sound between";
    }
    case 4: {  // an inner page's keys or child pages changed
      const Page* p = any("internal");
      if (!p) return "none";
      const int n = 1 + static_cast<int>(rng() % 3);
      for (int i = 0; i < n; ++i) flip(p->number, 8 + rng() % (size - 8));
      return std::to_string(n) + " bytes changed in inner page " + std::to_string(p->number);
    }
    default: {  // a page's head torn
      const Page* p = any(nullptr);
      if (!p) return "none";
      std::memset(f.page(p->number), 0xff, 8);
      return "the head of " + p->kind + " " + std::to_string(p->number) + " torn";
    }
  }
}

// What any read of a damaged file gives, by table: each row's name with the
// row ids that give it, read whole; from each row id asked for, 1 to past
// the last given out, and from one read of the whole table up to where it
// stops.
inline std::vector<std::unordered_map<std::string, std::vector<std::int64_t>>> readable(
    const std::filesystem::path& file, const std::vector<std::int64_t>& ids) {
  std::vector<std::unordered_map<std::string, std::vector<std::int64_t>>> out(kTableCount);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK || !run(db, "begin")) {
    sqlite3_close(db);
    return out;
  }
  for (std::size_t t = 0; t < kTableCount; ++t) {
    auto take = [&](sqlite3_stmt* st) {
      if (!sqlite3_column_text(st, 1)) return;
      auto& given = out[t][reinterpret_cast<const char*>(sqlite3_column_text(st, 1))];
      const std::int64_t id = sqlite3_column_int64(st, 0);
      if (std::find(given.begin(), given.end(), id) == given.end()) given.push_back(id);
    };
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, ("select rowid, filename, * from " + quoted(t) + " where rowid=?").c_str(), -1, &st,
                           nullptr) == SQLITE_OK) {
      for (std::int64_t id = 1; id <= ids[t] + 64; ++id) {
        sqlite3_bind_int64(st, 1, id);
        if (sqlite3_step(st) == SQLITE_ROW) take(st);
        sqlite3_reset(st);
      }
    }
    sqlite3_finalize(st);
    if (sqlite3_prepare_v2(db, ("select rowid, filename, * from " + quoted(t)).c_str(), -1, &st, nullptr) ==
        SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) take(st);
    }
    sqlite3_finalize(st);
  }
  run(db, "rollback");
  sqlite3_close(db);
  return out;
}

// The names of a table of a sound file, in the order of its rows ("(none)"
// for a row without one); none when it cannot be read to its end.
inline std::optional<std::vector<std::string>> namesIn(const std::filesystem::path& file, std::size_t t) {
  sqlite3* db = nullptr;
  sqlite3_stmt* st = nullptr;
  std::vector<std::string> names;
  int rc = SQLITE_ERROR;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, ("select filename from " + quoted(t)).c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(st, 0);
      names.emplace_back(text ? reinterpret_cast<const char*>(text) : "(none)");
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (rc != SQLITE_DONE) return std::nullopt;
  return names;
}

}  // namespace velk::test::seeded
