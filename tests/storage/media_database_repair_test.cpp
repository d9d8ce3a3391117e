// The repair of a damaged media database, on real SQLite files of thousands
// of rows over many pages: every row the damaged file still gives by its row
// id is kept, whichever pages are damaged; a kill at any step of the repair
// loses none of them, nor the damaged file; and a database that cannot be
// opened or written says once what is wrong with which file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/file_manager.h"
#include "platform/paths.h"
#include "storage/media_database_repair.h"
#include "storage/seeded_damage.h"
#include "storage/sqlite_exec.h"
#include "storage/usb_disk_manager.h"

namespace velk::test {
namespace {

namespace fs = std::filesystem;

// The tables of an account on a router, the largest first (its pages come
// first in the file), with their rows.
struct Table {
  const char* name;
  int rows;
};
constexpr Table kTables[] = {
    {"Transfer_4321_AABBCCDDEEFF", 2000}, {"LPhotoAuto_4321_AABBCCDDEEFF", 800}, {"LPhotoManual_4321_AABBCCDDEEFF", 200}};
constexpr const char* kLargest = kTables[0].name;

sqlite3* openFile(const fs::path& file, int flags = SQLITE_OPEN_READONLY) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, flags, nullptr), SQLITE_OK) << file;
  return db;
}

std::string bytesOf(const fs::path& file) { return paths::readFile(file).value_or("(missing)"); }

void writeBytes(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// A media database as the engine writes it, in pages of `pageSize` bytes;
// the transfer with the row id `longRow` (when given) has an address too long
// for its page, which goes on a chain of overflow pages. Every row's name is unique.
void writeDatabase(const fs::path& file, int pageSize = 4096, int longRow = 0) {
  sqlite3* db = openFile(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  exec(db, "pragma page_size=" + std::to_string(pageSize) + "; begin");
  for (const auto& table : kTables) {
    const bool transfer = table.name == kLargest;
    exec(db, std::string("create table \"") + table.name + "\" " +
                 (transfer ? "(filename text, url text, upload_path text, transfer_type integer, transfer_state integer, "
                             "size integer, finish_time text, progress real)"
                           : "(asset_url text, filename text, transfer_state integer)"));
    sqlite3_stmt* st = nullptr;
    const std::string sql = std::string("insert into \"") + table.name + "\" " +
                            (transfer ? "values (?1, ?2, '/我的相册', ?3 % 2, 1, ?3 * 1000, '2024-05-01 10:00:00', 1)"
                                      : "(filename, asset_url, transfer_state) values (?1, ?2, 1)");
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
    for (int id = 1; id <= table.rows; ++id) {
      const std::string name = std::string(table.name).substr(0, 4) + "-" + std::to_string(id) + ".jpg";
      std::string url = "http://192.168.1.1/sdownload/我的相册/" + name;
      if (transfer && id == longRow) url.append(20000, 'x');
      sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, url.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 3, id);
      EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  }
  exec(db, "commit");
  sqlite3_close(db);
}

// The pages of a table of a kind ("leaf", "internal", "overflow"), in the
// order of its tree (its root first).
std::vector<std::int64_t> pagesOf(const fs::path& file, const std::string& table, const std::string& kind) {
  sqlite3* db = openFile(file);
  sqlite3_stmt* st = nullptr;
  std::vector<std::int64_t> pages;
  EXPECT_EQ(sqlite3_prepare_v2(db, "select pageno from dbstat where name=?1 and pagetype=?2 order by path", -1, &st,
                               nullptr),
            SQLITE_OK);
  sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 2, kind.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW) pages.push_back(sqlite3_column_int64(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return pages;
}

std::int64_t pageSizeOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  unsigned char head[18] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  const int size = head[16] << 8 | head[17];
  return size == 1 ? 65536 : size;
}

// Writes over a page as a bad sector or a torn write would: all of it with
// zeros, or the head (its kind and counts) with 0xff.
void spoilPage(const fs::path& file, std::int64_t page, bool whole) {
  const auto size = pageSizeOf(file);
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp((page - 1) * size);
  const std::string bytes = whole ? std::string(static_cast<std::size_t>(size), '\0') : std::string(8, '\xff');
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names of a table that SQLite gives when each of its rows is asked for
// by its id: what the damaged file still holds.
std::set<std::string> readableByRowId(const fs::path& file, const Table& table) {
  sqlite3* db = openFile(file);
  sqlite3_stmt* st = nullptr;
  std::set<std::string> names;
  const std::string sql = std::string("select filename, * from \"") + table.name + "\" where rowid=?";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    for (int id = 1; id <= table.rows; ++id) {
      sqlite3_bind_int(st, 1, id);
      if (sqlite3_step(st) == SQLITE_ROW) names.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return names;
}

// The names of a table of a sound file, in the order of its rows.
std::vector<std::string> namesIn(const fs::path& file, const Table& table) {
  sqlite3* db = openFile(file);
  sqlite3_stmt* st = nullptr;
  std::vector<std::string> names;
  const std::string sql = std::string("select filename from \"") + table.name + "\"";
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << table.name;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(st, 0);
    names.emplace_back(text ? reinterpret_cast<const char*>(text) : "(none)");
  }
  EXPECT_EQ(rc, SQLITE_DONE) << table.name;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return names;
}

std::string quickCheckOf(const fs::path& file) {
  sqlite3* db = openFile(file);
  sqlite3_stmt* st = nullptr;
  std::string said = "(none)";
  if (sqlite3_prepare_v2(db, "pragma quick_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    said = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return said;
}

// The steps of a repair in a process of its own: the step it is killed at
// (SIGKILL), by its count or its name.
int stepsBeforeKill = 0;
const char* killStep = nullptr;

void killAtStep(const char* step) {
  if (--stepsBeforeKill == 0 || (killStep && std::strcmp(step, killStep) == 0)) ::kill(::getpid(), SIGKILL);
}

class MediaDatabaseRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db().closeForTesting();
    database = *VELKFileManager::shareInstance().getFilePathInDocument(VELKUSBDiskManager::kDatabaseName);
    removeDatabaseFiles();
  }
  void TearDown() override {
    db().closeForTesting();
    removeDatabaseFiles();
  }
  static VELKUSBDiskManager& db() { return VELKUSBDiskManager::sharedUSBDiskManager(); }

  // The media database with its companions, its repair's files and every copy set aside.
  void removeDatabaseFiles() const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(database.parent_path(), ec)) {
      if (entry.path().filename().string().starts_with(VELKUSBDiskManager::kDatabaseName)) fs::remove_all(entry.path(), ec);
    }
  }
  fs::path beside(const char* suffix) const { return database.string() + suffix; }

  // The application opening its media database, with what it says on standard error.
  std::string open(bool* opened = nullptr) {
    ::testing::internal::CaptureStderr();
    const bool ok = db().connectToLocalMediaFilesDB();
    if (opened) *opened = ok;
    return ::testing::internal::GetCapturedStderr();
  }

  // The repair run by a process of its own (the application) that is killed
  // at its `n`-th step or at the step named; true when the kill came before
  // the repair ended.
  bool repairKilledAt(int n, const char* named = nullptr) {
    db().closeForTesting();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(60);  // a child stuck on a lock another thread held at the fork ends, and the test fails
      if (!std::freopen("/dev/null", "w", stderr)) ::_exit(3);
      stepsBeforeKill = n;
      killStep = named;
      storage::media_db::setStepHookForTesting(killAtStep);
      db().connectToLocalMediaFilesDB();
      ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  fs::path database;
};

TEST_F(MediaDatabaseRepairTest, EveryRowTheDamagedFileGivesIsKept) {
  const struct Form {
    const char* name;
    int pageSize;
    int longRow;
    std::function<void(const fs::path&)> spoil;
    // What the warning says after the count of rows that could not be read:
    // the rows at the end of a table cannot be reached (their number not known).
    const char* more;
  } forms[] = {
      {"page 10, a leaf early in the largest table, zeroed", 4096, 0,
       [](const fs::path& f) {
         const auto leaves = pagesOf(f, kLargest, "leaf");
         ASSERT_NE(std::find(leaves.begin(), leaves.begin() + 10, 10), leaves.begin() + 10);
         spoilPage(f, 10, true);
       },
       ")"},
      {"the head of an early leaf of every table overwritten", 4096, 0,
       [](const fs::path& f) {
         for (const auto& t : kTables) spoilPage(f, pagesOf(f, t.name, "leaf").at(1), false);
       },
       ")"},
      {"three leaves in a row and one further on in the largest table, zeroed", 4096, 0,
       [](const fs::path& f) {
         const auto leaves = pagesOf(f, kLargest, "leaf");
         for (std::size_t i : {4u, 5u, 6u, 40u}) spoilPage(f, leaves.at(i), true);
       },
       ")"},
      {"an inner page of the largest table, in small pages (a deeper tree)", 1024, 0,
       [](const fs::path& f) {
         const auto inner = pagesOf(f, kLargest, "internal");
         ASSERT_GE(inner.size(), 3u) << "a tree of three levels";
         spoilPage(f, inner[1], false);
       },
       ")"},
      {"the chain of overflow pages of one row broken", 4096, 1000,
       [](const fs::path& f) { spoilPage(f, pagesOf(f, kLargest, "overflow").at(0), false); }, ")"},
      {"the last leaf of the largest table zeroed", 4096, 0,
       [](const fs::path& f) { spoilPage(f, pagesOf(f, kLargest, "leaf").back(), true); },
       ", nor the last rows of 1 table)"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    db().closeForTesting();
    removeDatabaseFiles();
    writeDatabase(database, form.pageSize, form.longRow);
    form.spoil(database);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string damaged = bytesOf(database);
    std::vector<std::set<std::string>> readable;
    std::size_t written = 0, given = 0;
    for (const auto& t : kTables) {
      readable.push_back(readableByRowId(database, t));
      written += static_cast<std::size_t>(t.rows);
      given += readable.back().size();
    }
    ASSERT_LT(given, written) << "the damage costs rows";

    bool opened = false;
    const std::string said = open(&opened);
    ASSERT_TRUE(opened) << said;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < std::size(kTables); ++i) {
      const auto names = namesIn(database, kTables[i]);
      const std::set<std::string> distinct(names.begin(), names.end());
      EXPECT_EQ(distinct.size(), names.size()) << kTables[i].name << ": no row copied twice";
      for (const auto& n : distinct) EXPECT_TRUE(readable[i].contains(n)) << kTables[i].name << ": " << n;
      EXPECT_GE(static_cast<double>(names.size()), 0.99 * static_cast<double>(readable[i].size()))
          << kTables[i].name << ": " << names.size() << " kept of " << readable[i].size() << " readable";
      kept += names.size();
    }
    // The warning says what was kept and what could not be read.
    // (Rows lost past a table's last readable one are not in the count.)
    const bool atEnd = std::string(form.more).find("last rows") != std::string::npos;
    const std::string lost = std::to_string(atEnd ? 0 : written - given) + " could not be read" + form.more;
    EXPECT_NE(said.find("a new one made with the " + std::to_string(kept) + " rows it still gives (" + lost),
              std::string::npos)
        << said;
    EXPECT_EQ(bytesOf(beside(".corrupt")), damaged) << "the damaged file is kept aside as it was";
    EXPECT_EQ(quickCheckOf(database), "ok");
  }
}

// Files of a few thousand rows over many small pages, each damaged in one to
// three of the ways a disk or a program spoils one (bytes changed in cells,
// a row id changed, a page written over another, leaves zeroed with sound
// ones between, an inner page changed, a page's head torn), at places a seed
// picks: the repair keeps the rows any read of the damaged file gives, each
// once, and never says fewer rows could not be read than it lost.
TEST_F(MediaDatabaseRepairTest, RowsSurviveDamageOfEveryKind) {
  namespace seeded = velk::test::seeded;
  constexpr int kFiles = 100;
  const std::regex warning(
      R"(a new one made with the (\d+) rows it still gives \((\d+) could not be read(, nor the last rows of \d+ tables?)?\))");
  std::size_t readableRows = 0, keptRows = 0;
  double worst = 1;
  std::string worstFile;
  for (int seed = 1; seed <= kFiles; ++seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    db().closeForTesting();
    removeDatabaseFiles();
    const int pageSize = seed % 4 == 0 ? 4096 : 1024;
    std::uniform_int_distribution<std::int64_t> transfers(600, 1500), autos(150, 500), manuals(30, 200);
    const auto written = seeded::write(database, {transfers(rng), autos(rng), manuals(rng)}, pageSize, rng);
    ASSERT_TRUE(written);
    const auto pages = seeded::pagesOf(database);
    seeded::Bytes f{bytesOf(database), static_cast<std::size_t>(pageSize)};
    std::string what = "seed " + std::to_string(seed) + ":";
    for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n)
      what += " " + seeded::damage(f, pages, static_cast<int>(rng() % seeded::kKinds), rng) + ";";
    writeBytes(database, f.bytes);
    SCOPED_TRACE(what);
    const auto readable = seeded::readable(database, written->ids);

    bool opened = false;
    const std::string said = open(&opened);
    ASSERT_TRUE(opened) << said;
    std::size_t fileReadable = 0, fileKept = 0, lost = 0, lostBeforeLast = 0;
    for (std::size_t t = 0; t < seeded::kTableCount; ++t) {
      const auto names = seeded::namesIn(database, t);
      ASSERT_TRUE(names) << seeded::kTableNames[t];
      const std::unordered_set<std::string> kept(names->begin(), names->end());
      // A row twice only where the damaged file gives it under two ids.
      std::unordered_map<std::string, std::size_t> timesOf;
      for (const auto& n : *names) ++timesOf[n];
      for (const auto& [n, times] : timesOf) {
        const auto given = readable[t].find(n);
        EXPECT_LE(times, given == readable[t].end() ? 1 : std::max<std::size_t>(1, given->second.size()))
            << seeded::kTableNames[t] << ": " << n << " kept " << times << " times";
      }
      for (const auto& [n, ids] : readable[t]) fileKept += kept.contains(n) ? 1 : 0;
      fileReadable += readable[t].size();
      // Rows lost: those written and not kept, less the rows kept whose name
      // the damage changed (each stands for one of them: a name no row was
      // written with, or one kept a second time); and of those, the ones
      // before the table's last kept row.
      std::int64_t lastKept = 0;
      std::size_t changed = 0;
      for (const auto& [n, times] : timesOf) {
        const auto row = seeded::rowOf(n);
        if (written->holds(n, t)) lastKept = std::max(lastKept, row->second);
        changed += written->holds(n) ? times - 1 : times;
      }
      std::size_t missing = 0, missingBeforeLast = 0;
      for (std::int64_t id = 1; id <= written->ids[t]; ++id) {
        if (!written->left[t][static_cast<std::size_t>(id)] || kept.contains(seeded::nameOf(t, id))) continue;
        ++missing;
        if (id < lastKept) ++missingBeforeLast;
      }
      lost += missing - std::min(missing, changed);
      lostBeforeLast += missingBeforeLast - std::min(missingBeforeLast, changed);
    }
    readableRows += fileReadable;
    keptRows += fileKept;
    const double share = fileReadable ? static_cast<double>(fileKept) / static_cast<double>(fileReadable) : 1;
    if (share < worst) {
      worst = share;
      worstFile = what;
    }
    EXPECT_GE(share, 0.95) << fileKept << " kept of " << fileReadable << " readable\n" << said;
    std::smatch m;
    if (std::regex_search(said, m, warning)) {
      // Never fewer than were lost; past a table's last row read, the
      // warning says that its last rows could not be read.
      EXPECT_GE(std::stoul(m[2]), m[3].matched ? lostBeforeLast : lost) << said;
    } else {
      EXPECT_EQ(lost, 0u) << "no damage found, no row lost: " << said;
    }
  }
  std::printf("%d damaged files: %zu kept of %zu readable rows (%.2f %%), the worst file %.1f %% (%s)\n", kFiles,
              keptRows, readableRows, 100.0 * static_cast<double>(keptRows) / static_cast<double>(readableRows),
              100 * worst, worstFile.c_str());
  EXPECT_GE(static_cast<double>(keptRows), 0.99 * static_cast<double>(readableRows));
}

TEST_F(MediaDatabaseRepairTest, AKillAtAnyStepOfTheRepairLosesNoRow) {
  writeDatabase(database);
  spoilPage(database, 10, true);
  const std::string damaged = bytesOf(database);
  std::vector<std::set<std::string>> readable;
  for (const auto& t : kTables) readable.push_back(readableByRowId(database, t));
  auto startAgain = [&] {
    db().closeForTesting();
    removeDatabaseFiles();
    writeBytes(database, damaged);
  };
  // The next start: every readable row in place, the damaged file aside
  // once and as it was, nothing of the repair left.
  auto restartKeepsEverything = [&](const std::string& when) {
    SCOPED_TRACE(when);
    bool opened = false;
    const std::string said = open(&opened);
    ASSERT_TRUE(opened) << said;
    for (std::size_t i = 0; i < std::size(kTables); ++i) {
      const auto names = namesIn(database, kTables[i]);
      EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), readable[i]) << kTables[i].name;
      EXPECT_EQ(names.size(), readable[i].size()) << kTables[i].name << ": no row copied twice";
    }
    EXPECT_EQ(bytesOf(beside(".corrupt")), damaged);
    EXPECT_FALSE(fs::exists(beside(".corrupt.2")));
    EXPECT_FALSE(fs::exists(beside(".repairing")));
    EXPECT_FALSE(fs::exists(beside(".repaired")));
    EXPECT_EQ(quickCheckOf(database), "ok");
  };

  int step = 1;
  for (; repairKilledAt(step); ++step) {
    restartKeepsEverything("killed at step " + std::to_string(step));
    startAgain();
  }
  EXPECT_GE(step, 9) << "the steps the repair was killed at";
  restartKeepsEverything("not killed");

  // Killed within the set-aside, when the damaged file had gone but its log
  // not yet: the log is kept aside too, and never read into the new database.
  startAgain();
  ASSERT_TRUE(repairKilledAt(0, "whole"));
  fs::rename(database, beside(".corrupt"));
  const fs::path other = database.parent_path() / "other.sqlite";
  sqlite3* writer = openFile(other, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  exec(writer, "pragma journal_mode=wal; pragma wal_autocheckpoint=0; create table t (x); insert into t values (1)");
  const std::string log = bytesOf(other.string() + "-wal");
  sqlite3_close(writer);
  fs::remove(other);
  ASSERT_GT(log.size(), 4096u);
  writeBytes(beside("-wal"), log);
  restartKeepsEverything("killed between setting the file aside and its log");
  EXPECT_EQ(bytesOf(beside("-wal.corrupt")), log);
}

TEST_F(MediaDatabaseRepairTest, ADatabaseThatCannotBeUsedSaysOnceWhatIsWrongWithWhichFile) {
  const fs::path home = fs::temp_directory_path() / ("velk-media-home-" + std::to_string(::getpid()));
  const std::string oldHome = std::getenv("VELK_HOME") ? std::getenv("VELK_HOME") : "";
  const struct Form {
    const char* name;
    // Makes the form; the database file the application then uses.
    std::function<fs::path(const fs::path& database)> make;
    const char* said;
    const char* shown;
  } forms[] = {
      {"a folder in its place",
       [](const fs::path& f) {
         fs::create_directories(f / "inside");
         return f;
       },
       "is a folder, not a database file", "是文件夹，不是数据库文件"},
      {"a pipe in its place that cannot be set aside",
       [](const fs::path& f) {
         EXPECT_EQ(::mkfifo(f.c_str(), 0600), 0);
         // Every aside name taken.
         fs::create_directories(f.string() + ".corrupt");
         for (int n = 2; n <= 999; ++n) fs::create_directories(f.string() + ".corrupt." + std::to_string(n));
         return f;
       },
       "is not a regular file", "不是普通文件"},
      {"its Documents folder a file",
       [&](const fs::path&) {
         fs::create_directories(home);
         std::ofstream(home / "Documents") << "not a folder";
         ::setenv("VELK_HOME", home.c_str(), 1);
         return home / "Documents" / VELKUSBDiskManager::kDatabaseName;
       },
       "cannot be made: ", "无法建立："},
      {"a damaged file whose new database cannot be made beside it",
       [](const fs::path& f) {
         writeDatabase(f);
         spoilPage(f, 1, false);
         fs::create_directories(f.string() + ".repairing/inside");
         return f;
       },
       "is damaged and cannot be replaced: ", "已损坏，且无法修复："},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    db().closeForTesting();
    removeDatabaseFiles();
    const fs::path file = form.make(database);
    struct stat before {};
    ASSERT_EQ(::lstat(file.c_str(), &before) == 0, file == database);
    const std::string bytes = fs::is_regular_file(file) ? bytesOf(file) : "";

    ::testing::internal::CaptureStderr();
    auto task = std::make_shared<VELKTransferTaskInfo>();
    task->filename = "a.jpg";
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(db().connectToLocalMediaFilesDB());
      EXPECT_FALSE(db().addTasks({task}));
      EXPECT_FALSE(db().getUnFinishedTasksForUploadOrDownload(1));
      EXPECT_FALSE(db().addManualBackupRecordsWithFiles({{"asset", "a.jpg", 0}}));
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string line = "warning: media database " + file.string() + " " + form.said;
    EXPECT_EQ(said.rfind(line, 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "said once: " << said;
    EXPECT_EQ(said.find("not recorded"), std::string::npos) << said;
    // The screen names the file; standard error says where it is.
    EXPECT_EQ(db().failureCause().rfind("媒体数据库 " + file.filename().string() + " " + form.shown, 0), 0u)
        << db().failureCause();
    EXPECT_EQ(db().failureCause().find(home.string()), std::string::npos) << db().failureCause();
    EXPECT_EQ(db().failureCause().find(database.parent_path().string()), std::string::npos) << db().failureCause();

    // Nothing in the way was changed.
    struct stat after {};
    EXPECT_EQ(::lstat(file.c_str(), &after) == 0, file == database);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (!bytes.empty()) {
      EXPECT_EQ(bytesOf(file), bytes);
    }
    if (!fs::is_fifo(file)) {
      EXPECT_FALSE(fs::exists(beside(".corrupt")));
    }
    ::setenv("VELK_HOME", oldHome.c_str(), 1);
  }
  fs::remove_all(home);
}

// A pipe (or a socket, a device) in the database's place holds no rows: it is
// kept aside, said once, and a new database takes its place at once.
TEST_F(MediaDatabaseRepairTest, APipeInItsPlaceIsSetAsideAndTransfersAreRecorded) {
  db().closeForTesting();
  removeDatabaseFiles();
  ASSERT_EQ(::mkfifo(database.c_str(), 0600), 0);
  ::testing::internal::CaptureStderr();
  auto task = std::make_shared<VELKTransferTaskInfo>();
  task->filename = "a.jpg";
  EXPECT_TRUE(db().addTasks({task}));
  EXPECT_TRUE(db().addManualBackupRecordsWithFiles({{"asset", "a.jpg", 0}}));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "warning: media database " + database.string() +
                      " is not a regular file (a pipe, a socket or a device); set aside as " +
                      database.filename().string() + ".corrupt, a new one made\n");
  EXPECT_TRUE(fs::is_fifo(beside(".corrupt")));
  EXPECT_TRUE(fs::is_regular_file(database));
  EXPECT_EQ(db().failureCause(), "");
}

}  // namespace
}  // namespace velk::test
