/*
 * Keeps the backup and transfer records in one SQLite file, and the settings of each router and
 * user in SettingsStore. Database operations run inside recovering(), which holds mu_, and when
 * noteLocked has marked the file damaged, has it replaced and runs the operation once more. The
 * add, update, get and delete operations begin with checkTableLocked, which connects, names the
 * table after the present account and router, and creates or reshapes it. The insertInto
 * operations skip that step and write to the table the last check named, so a check must come
 * first. Methods ending in Locked expect mu_ to be held; the settings methods do not take it.
 */
#include "storage/usb_disk_manager.h"

#include <sqlite3.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>
#include <utility>

#include <unistd.h>

#include "core/file_manager.h"
#include "core/wifi_utility.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "platform/sqlite_file.h"
#include "session/account.h"
#include "session/current_router.h"
#include "storage/media_database_repair.h"

namespace {

// A table's name is the prefix, the account id, "_" and the router's BSSID without dashes: account
// "42" and "aa-bb" give "Transfer_42_aabb". A repair also picks the tables to rescue by these
// prefixes, so a changed prefix would leave the rows of older tables behind.
constexpr const char* kManualPrefix = "LPhotoManual_";
constexpr const char* kAutoPrefix = "LPhotoAuto_";
constexpr const char* kTransferPrefix = "Transfer_";
// Statements are cached by their SQL text, and batches of different sizes have different texts, so
// the cache needs a bound.
constexpr std::size_t kKeptStatements = 64;

using velk::storage::media_db::sqlIdentifier;

// The columns of the two kinds of table, in the order they are created.
struct Column {
  const char* name;
  const char* type;
};
// hasOurShapeLocked compares tables with these lists by name and position. Adding, renaming or
// moving an entry therefore makes existing tables count as another shape, and reshapeLocked makes
// them again at their next first check, keeping the columns both shapes share.
constexpr Column kBackupColumns[] = {{"asset_url", "text"}, {"filename", "text"}, {"transfer_state", "integer"}};
constexpr Column kTransferColumns[] = {{"filename", "text"},        {"url", "text"},
                                       {"upload_path", "text"},     {"transfer_type", "integer"},
                                       {"transfer_state", "integer"}, {"size", "integer"},
                                       {"finish_time", "text"},     {"progress", "real"}};

// The arrays differ in length and so in type; spans give both branches one type without copying.
std::span<const Column> columnsOf(bool transfer) {
  return transfer ? std::span<const Column>(kTransferColumns) : std::span<const Column>(kBackupColumns);
}

std::vector<std::string> columnNames(bool transfer) {
  std::vector<std::string> names;
  for (const auto& c : columnsOf(transfer)) names.emplace_back(c.name);
  return names;
}

// The columns carry no key, no "not null" and no index, which is the very shape hasOurShapeLocked
// asks for. A constraint added here would make each new table fail that test.
std::string createStatement(const std::string& table, bool transfer) {
  std::string columns;
  for (const auto& c : columnsOf(transfer)) columns += (columns.empty() ? "" : ", ") + std::string(c.name) + " " + c.type;
  return "create table " + sqlIdentifier(table) + " (" + columns + ")";
}

// The text is fetched before its length, because fetching may convert the value and change its
// size. SQL NULL becomes an empty string, and the length keeps any NUL inside the text.
std::string columnText(sqlite3_stmt* st, int i) {
  const unsigned char* text = sqlite3_column_text(st, i);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(st, i)))
              : std::string();
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` may go away before the statement runs.
// With nullWhenEmpty an empty text is stored as NULL, which columnText reads back as empty.
// Indexes start at 1.
void bindText(sqlite3_stmt* st, int index, const std::string& value, bool nullWhenEmpty = false) {
  if (nullWhenEmpty && value.empty()) {
    sqlite3_bind_null(st, index);
  } else {
    sqlite3_bind_text(st, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  }
}

// 0.4567 becomes 45.67, rounds to 46 and is stored as 0.46.
double twoDecimals(double v) { return std::round(v * 100) / 100; }

// Two rows of three columns give "(?,?,?),(?,?,?)". Zero rows give an empty text, which cannot
// follow "values", so the insert methods must not get that far with an empty list.
std::string placeholders(std::size_t rows, int columns) {
  std::string group = "(";
  for (int c = 0; c < columns; ++c) group += c ? ",?" : "?";
  group += ")";
  std::string out;
  for (std::size_t r = 0; r < rows; ++r) out += (r ? "," : "") + group;
  return out;
}

velk::SettingsStore& store() { return velk::SettingsStore::standard(); }

// No value means the key is removed, which is how the del methods work: they save nothing. The
// store is synchronized after each change.
void saveOrRemove(const std::string& key, const std::optional<nlohmann::json>& value) {
  if (value) {
    store().setObject(key, *value);
  } else {
    store().removeObject(key);
  }
  store().synchronize();
}

// A value of another type reads as nothing instead of throwing, so callers handle it like a
// missing key.
std::optional<std::string> textFor(const std::string& key) {
  auto value = store().object(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

VELKUSBDiskManager& VELKUSBDiskManager::sharedUSBDiskManager() {
  static VELKUSBDiskManager* manager = new VELKUSBDiskManager();  // used from background queues to the end
  return *manager;
}

// With nobody signed in the id is empty, and the names built from it, such as "Transfer__aabb",
// stand apart from those of every account with an id.
std::string VELKUSBDiskManager::currentAccountId() {
  auto account = VELKAccountManager::shareInstance().currentAccount();
  return account ? account->qid : std::string();
}

// Only dashes go: "aa-bb" becomes "aabb", but "aa:bb" keeps its colon. Table names built from the
// result must therefore pass through sqlIdentifier in SQL.
std::string VELKUSBDiskManager::getBssidForTableNameWithString(const std::string& bssid) {
  std::string out;
  for (char c : bssid) {
    if (c != '-') out += c;
  }
  return out;
}

std::string VELKUSBDiskManager::currentTableBssid() {
  auto info = VELKRouterManager::manager().local_model_Info();
  // A bound BSSID of one character or none counts as missing, and the one of the connected Wi-Fi
  // stands in. If that is missing too, the result is empty and names end in "_".
  std::string bssid = info && info->bind_bssid.size() > 1 ? info->bind_bssid : std::string();
  if (bssid.empty()) {
    const auto wifi = VELKWiFiUtility::fetchSSIDInfo();
    if (wifi.is_object() && wifi.contains("BSSID") && wifi["BSSID"].is_string()) bssid = wifi["BSSID"].get<std::string>();
  }
  return getBssidForTableNameWithString(bssid);
}

// ---- database ----------------------------------------------------------------------

namespace {

// Why a file could not be opened or written, told from the system's error
// number, else from SQLite's result code: for standard error, and for the
// screen.
struct Cause {
  // An errno value in kSystemCauses, a primary SQLite result code in kSqliteCauses.
  int number;
  const char* said;
  const char* shown;
};
constexpr Cause kSystemCauses[] = {
    {EACCES, "permission denied", "没有权限"},
    {EPERM, "permission denied", "没有权限"},
    {EROFS, "the file system is read-only", "所在的文件系统只读"},
    {ENOSPC, "no space is left on the device", "存储空间不足"},
    {EDQUOT, "the disk quota is used up", "存储空间不足"},
    {EISDIR, "a folder is in the way", "有文件夹占用其名称"},
    {ENOTDIR, "a part of its path is not a folder", "路径中有一项不是文件夹"},
    {ENOENT, "its folder is missing", "所在的文件夹不存在"},
    {EIO, "the device fails to read or write", "读写出错"},
};
constexpr Cause kSqliteCauses[] = {
    {SQLITE_READONLY, "it is read-only", "只读"},
    {SQLITE_FULL, "no space is left on the device", "存储空间不足"},
    {SQLITE_BUSY, "another program holds it", "正被其他程序占用"},
    {SQLITE_LOCKED, "another program holds it", "正被其他程序占用"},
    {SQLITE_CANTOPEN, "it cannot be opened", "无法打开"},
    {SQLITE_IOERR, "the device fails to read or write", "读写出错"},
    {SQLITE_PERM, "permission denied", "没有权限"},
};

// The system's number is tried first, as it says more: EACCES with SQLITE_CANTOPEN gives
// "permission denied", not "it cannot be opened". Zero stands for no number. SQLite's extended
// codes hold the primary one in their low byte: 778, a failed write, & 0xff is 10, SQLITE_IOERR.
std::optional<Cause> knownCause(int error, int code) {
  for (const auto& c : kSystemCauses)
    if (error && c.number == error) return c;
  for (const auto& c : kSqliteCauses)
    if (code && c.number == (code & 0xff)) return c;
  return std::nullopt;
}

// What neither table knows still gets a text: the system's or SQLite's own words for standard
// error, and the bare number for the screen.
std::pair<std::string, std::string> causeOf(int error, int code) {
  if (const auto c = knownCause(error, code)) return {c->said, c->shown};
  if (error) return {std::strerror(error), "系统错误 " + std::to_string(error)};
  return {sqlite3_errstr(code), "数据库错误 " + std::to_string(code)};
}

// The first part of a path that is there but is no folder (so that the
// file's folder cannot be made), if any.
std::optional<std::filesystem::path> blockingPart(const std::filesystem::path& file) {
  // Climbs from the file's folder towards the root. For "/a/b/c.db" where "/a" is a plain file,
  // "/a/b" does not exist and is passed over, and "/a" is returned. The error_code forms keep an
  // unreadable part from throwing.
  std::error_code ec;
  for (auto p = file.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    if (std::filesystem::exists(p, ec) && !std::filesystem::is_directory(p, ec)) return p;
  }
  return std::nullopt;
}

}  // namespace

VELKUSBDiskManager::Problem VELKUSBDiskManager::problemWith(const std::string& path, const std::string& said,
                                                            const std::string& shown) {
  // The screen names the file, not where the machine keeps it.
  return {"media database " + path + " " + said,
          "媒体数据库 " + std::filesystem::path(path).filename().string() + " " + shown};
}

VELKUSBDiskManager::Problem VELKUSBDiskManager::problemWith(const std::string& path, const char* said,
                                                            const char* shown, int error, int code) {
  const auto [saidCause, shownCause] = causeOf(error, code);
  return problemWith(path, std::string(said) + ": " + saidCause, std::string(shown) + "：" + shownCause);
}

// The latest problem is kept for the screen each time, but standard error gets a line only when
// the text differs from the last one said, so an operation failing again and again does not fill
// the log.
void VELKUSBDiskManager::reportLocked(const Problem& problem) {
  problem_ = problem;
  if (said_ == problem.said) return;
  said_ = problem.said;
  std::cerr << "warning: " << problem.said << "; downloads and backups are not added until this is put right\n";
}

bool VELKUSBDiskManager::failLocked(const Problem& problem) {
  reportLocked(problem);
  return false;
}

// said_ is emptied too, so the same problem is printed again if it returns after a success.
void VELKUSBDiskManager::clearProblemLocked() {
  problem_.reset();
  said_.clear();
}

std::string VELKUSBDiskManager::failureCause() const {
  std::lock_guard lk(mu_);
  return problem_ ? problem_->shown : std::string();
}

// Runs an operation under the lock; when SQLite reported the file damaged on
// the way, the file is set aside, a new database takes its place with the
// rows the old one still gives, and the operation runs once more there.
template <typename Operation>
auto VELKUSBDiskManager::recovering(Operation&& operation) {
  // The lock is held over both runs and the replacement between them, so no other thread meets a
  // half-made database. The operation must call the Locked methods, not public ones that would
  // take mu_ again.
  std::lock_guard lk(mu_);
  auto result = operation();
  if (damaged_) {
    damaged_ = false;
    // A copy, because the replacement closes the connection and closeLocked empties databasePath_;
    // a reference would lose the path midway.
    const std::string path = databasePath_;
    if (!path.empty() && replaceDamagedLocked(path)) result = operation();
    // Damage met in the second run starts no further replacement here, and the flag is not left
    // for the next operation to act on.
    damaged_ = false;
  }
  return result;
}

// Gives rc back unchanged, so SQLite calls can be wrapped in it. Damage only raises the flag that
// recovering() looks at. Codes in kSqliteCauses are recorded as a problem of the file; others,
// such as SQLITE_ERROR for a faulty statement, are passed on without a report.
int VELKUSBDiskManager::noteLocked(int rc) {
  const int primary = rc & 0xff;
  if (velk::sqlite_file::isDamage(rc)) {
    damaged_ = true;
  } else if (primary != SQLITE_OK && primary != SQLITE_ROW && primary != SQLITE_DONE && localMediaFilesDB_ &&
             knownCause(0, rc)) {
    // The file fails (not a statement of ours).
    if (readOnly_ && primary == SQLITE_READONLY) {
      reportLocked(*readOnly_);  // said when it was opened
    } else {
      const int error = velk::sqlite_file::writeError(databasePath_);
      reportLocked(problemWith(databasePath_, "cannot be used", "无法使用",
                               error ? error : sqlite3_system_errno(localMediaFilesDB_), rc));
    }
  }
  return rc;
}

int VELKUSBDiskManager::stepLocked(sqlite3_stmt* st) {
  const int rc = noteLocked(sqlite3_step(st));
  // A write that went through: whatever stood in the way has gone.
  if (rc == SQLITE_DONE && !sqlite3_stmt_readonly(st)) clearProblemLocked();
  return rc;
}

bool VELKUSBDiskManager::connectToLocalMediaFilesDB() {
  return recovering([&] { return connectLocked(); });
}

bool VELKUSBDiskManager::connectLocked() {
  namespace sqlite_file = velk::sqlite_file;
  // The path is asked for at each call, since the data folder may change while the program runs.
  // An open connection to that same path is the quick way out; the steps below run only when a
  // file has to be opened.
  auto path = VELKFileManager::shareInstance().getFilePathInDocument(kDatabaseName);
  if (!path) return false;
  if (localMediaFilesDB_ && *path == databasePath_) return true;
  closeLocked();  // another data folder: its own database
  std::error_code folderError;
  // The failure is kept rather than returned at once: the checks of the file's place below tell
  // the cause better, and the code is used when they find no folder.
  std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), folderError);
  // A repair a kill cut short is ended before anything reads the file.
  if (auto finished = velk::storage::media_db::finishInterrupted(*path)) {
    if (!finished->done) return failLocked(damagedProblem(*path, *finished));
    std::cerr << "warning: media database " << *path << ": the repair that the program's end cut short is finished\n";
  }
  // What is in the file's place is told before SQLite opens it: it would
  // wait for ever on a pipe.
  switch (sqlite_file::placeOf(*path)) {
    case sqlite_file::Place::Folder:
      return failLocked(problemWith(*path, "is a folder, not a database file", "是文件夹，不是数据库文件"));
    case sqlite_file::Place::NotAFile: {
      // No rows can be in it: it is kept aside (a person may want to know
      // what put it there), and an empty file, which SQLite takes for a new
      // database, takes its place (an empty one that an earlier try left
      // when the program ended goes first).
      velk::paths::removeStaleTemporaries(*path);
      // The empty file is written beside the path first and then swapped in, so the odd entry is
      // set aside only once its successor is ready. An empty `fresh` means it could not be
      // written, and the entry stays where it is.
      const std::filesystem::path fresh = velk::paths::writeTemporary(*path, "", 0644);
      if (const auto aside = fresh.empty() ? std::nullopt : sqlite_file::replace(*path, fresh)) {
        std::cerr << "warning: media database " << *path << " is not a regular file (a pipe, a socket or a device); "
                  << "set aside as " << aside->filename().string() << ", a new one made\n";
        // Goes on with the checks below, now on the new empty file.
        break;
      }
      // The swap failed, so the prepared file is taken away again instead of staying beside the
      // entry.
      if (!fresh.empty()) ::unlink(fresh.c_str());
      return failLocked(problemWith(*path, "is not a regular file (a pipe, a socket or a device)", "不是普通文件"));
    }
    case sqlite_file::Place::NoFolder:
      if (const auto part = blockingPart(*path)) {
        return failLocked(problemWith(*path, "cannot be made: " + part->string() + " is not a folder",
                                      "无法建立：" + part->filename().string() + " 不是文件夹"));
      }
      return failLocked(problemWith(*path, "cannot be made: its folder cannot be made", "无法建立：其文件夹无法建立",
                                    folderError.value(), SQLITE_CANTOPEN));
    default:
      break;
  }
  // A repair that failed is not tried again at each operation: while the file's stamp is the one
  // noted then, the same problem is reported. A file that has changed since gets a new attempt.
  if (unrepairable_ && unrepairable_->path == *path && unrepairable_->stamp == velk::paths::stampOf(*path).text)
    return failLocked(unrepairable_->problem);
  // A file SQLite cannot read whole is found before a transfer needs it (an
  // empty file is a new database and stays).
  if (sqlite_file::quickCheck(*path) == sqlite_file::Health::Damaged) return replaceDamagedLocked(*path);
  return openLocked(*path);
}

bool VELKUSBDiskManager::openLocked(const std::string& path) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // Both causes are gathered before sqlite3_close, since sqlite3_system_errno needs the handle.
    // SQLite usually gives a handle even for a failed open, and it has to be closed; closing null
    // does nothing.
    int error = velk::sqlite_file::writeError(path);
    if (!error && db) error = sqlite3_system_errno(db);
    sqlite3_close(db);
    // If nothing is at the path even after the attempt, making the file failed; otherwise a file
    // is there that cannot be opened. The two get different texts.
    if (velk::sqlite_file::placeOf(path) == velk::sqlite_file::Place::Absent)
      return failLocked(problemWith(path, "cannot be made", "无法建立", error, rc));
    return failLocked(problemWith(path, "cannot be opened", "无法打开", error, rc));
  }
  // While another connection holds the file, a statement waits up to 2 seconds before it gives
  // SQLITE_BUSY.
  sqlite3_busy_timeout(db, 2000);
  // A write-ahead log synced at its checkpoints: a transfer's row updates do
  // not wait for the disk (behind a large file just written) at each commit,
  // and the database stays whole after a crash.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
  // Handle and path are set together and only after a successful open, because connectLocked takes
  // the pair as proof that the right database is open.
  localMediaFilesDB_ = db;
  databasePath_ = path;
  readOnly_.reset();
  if (sqlite3_db_readonly(db, "main") == 1) {
    // SQLite opened it for reading only: the list can be read, nothing added.
    const int error = velk::sqlite_file::writeError(path);
    // The text is kept so that noteLocked can report this same problem when a write is refused
    // later. The open still counts as a success, and the stored lists stay readable.
    readOnly_ = problemWith(path, "can only be read", "只能读取，无法写入", error, SQLITE_READONLY);
    reportLocked(*readOnly_);
  } else {
    clearProblemLocked();
  }
  return true;
}

VELKUSBDiskManager::Problem VELKUSBDiskManager::damagedProblem(const std::string& path,
                                                               const velk::storage::media_db::Replaced& failed) {
  return problemWith(path, "is damaged and cannot be replaced: " + failed.problem,
                     "已损坏，且无法修复：" + causeOf(failed.error, failed.code).second);
}

bool VELKUSBDiskManager::replaceDamagedLocked(const std::string& path) {
  namespace media_db = velk::storage::media_db;
  // Statements and connection go before the file is moved, and the log is left unmerged, because
  // its pages may hold rows that the damaged file is to be read with.
  closeLocked(false);
  auto replaced = media_db::replaceDamaged(path, [&](sqlite3* source, sqlite3* target) {
    // What the damaged file still gives, table by table, row by row.
    media_db::Rows rows;
    std::vector<media_db::TableIds> ids;
    media_db::readTables(source, {kManualPrefix, kAutoPrefix, kTransferPrefix}, [&](const std::string& table) {
      // The prefix decides which column list is used, both for the new table and for the copy.
      const bool transfer = table.starts_with(kTransferPrefix);
      if (sqlite3_exec(target, createStatement(table, transfer).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
        rows += media_db::copyRows(source, table, target, table, columnNames(transfer), &ids.emplace_back());
    });
    // Done after all tables, as it needs the ids gathered from every copy; what it finds adds to
    // the unreadable count in the warning.
    rows.unreadable += media_db::rowsOnStrayPages(source, ids);
    return rows;
  });
  if (!replaced.done) {
    // The stamp is taken after the failed attempt, so it describes the file as it was left, which
    // is what connectLocked compares with.
    unrepairable_ = Unrepairable{path, velk::paths::stampOf(path).text, damagedProblem(path, replaced)};
    return failLocked(unrepairable_->problem);
  }
  unrepairable_.reset();
  const auto& rows = replaced.rows;
  std::cerr << "warning: media database " << path << " is damaged; set aside as " << replaced.aside.filename().string()
            << ", a new one made with the " << rows.kept << " rows it still gives (" << rows.unreadable
            << " could not be read"
            << (rows.openEnded ? ", nor the last rows of " + std::to_string(rows.openEnded) +
                                     (rows.openEnded == 1 ? " table" : " tables")
                               : std::string())
            << ")\n";
  // SQLite opens the new file only now that the swap is complete, so an operation that
  // recovering() runs again finds an open database.
  return openLocked(path);
}

void VELKUSBDiskManager::closeLocked(bool checkpoint) {
  // Finalized first: sqlite3_close refuses a connection that still has prepared statements.
  // shaped_ goes as well, since the tables of the next file have not been checked.
  for (auto& [sql, st] : statements_) sqlite3_finalize(st);
  statements_.clear();
  shaped_.clear();
  // A damaged file keeps its log as it is: it is read with it, and set aside with it.
  if (localMediaFilesDB_ && !checkpoint) sqlite3_db_config(localMediaFilesDB_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  if (localMediaFilesDB_) sqlite3_close(localMediaFilesDB_);
  localMediaFilesDB_ = nullptr;
  databasePath_.clear();
  readOnly_.reset();
}

// Returns the manager to its state before the first connection, the count of insert statements
// included; the table names of the last checks stay.
void VELKUSBDiskManager::closeForTesting() {
  std::lock_guard lk(mu_);
  closeLocked();
  damaged_ = false;
  unrepairable_.reset();
  clearProblemLocked();
  insertStatements_ = 0;
}

// The cache owns the statement: callers reset it after use and never finalize it. The pointer
// holds only until a later call empties the cache, so it must not be kept across another
// prepareLocked. A cached statement comes back rewound and with its bindings cleared, so no value
// of an earlier use slips in.
sqlite3_stmt* VELKUSBDiskManager::prepareLocked(const std::string& sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return it->second;
  }
  // When 64 are kept, all are finalized at once and the cache starts afresh; no order of use is
  // recorded.
  if (statements_.size() >= kKeptStatements) {
    for (auto& [text, st] : statements_) sqlite3_finalize(st);
    statements_.clear();
  }
  sqlite3_stmt* st = nullptr;
  if (noteLocked(sqlite3_prepare_v3(localMediaFilesDB_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr)) !=
      SQLITE_OK) {
    sqlite3_finalize(st);
    return nullptr;
  }
  statements_.emplace(sql, st);
  return st;
}

// False also when the schema could not be read, so checkTableLocked looks at damaged_ before it
// believes that the table is missing.
bool VELKUSBDiskManager::tableExistsLocked(const std::string& name) {
  sqlite3_stmt* st = prepareLocked("select count(*) from sqlite_master where type='table' and name=?");
  if (!st) return false;
  bindText(st, 1, name);
  const bool exists = stepLocked(st) == SQLITE_ROW && sqlite3_column_int(st, 0) > 0;
  sqlite3_reset(st);
  return exists;
}

// Our columns in our order, none of them bound by a constraint that our
// writes could break (not null, a key, a unique index); none when the
// schema could not be read (busy, say: then nothing is changed).
std::optional<bool> VELKUSBDiskManager::hasOurShapeLocked(const std::string& table, bool transfer) {
  sqlite3_stmt* st = prepareLocked("select name, \"notnull\", pk from pragma_table_info(?)");
  if (!st) return std::nullopt;
  bindText(st, 1, table);
  const auto columns = columnsOf(transfer);
  std::size_t at = 0;
  bool ours = true;
  int rc;
  // Runs on after a mismatch, so that rc tells whether the whole schema was read and `at` counts
  // all the columns. A fourth column in a backup table has `at` 3, fails the range test and never
  // reaches columns[3]. Declared types are not compared.
  while ((rc = stepLocked(st)) == SQLITE_ROW) {
    ours = ours && at < columns.size() && sqlite3_stricmp(columnText(st, 0).c_str(), columns[at].name) == 0 &&
           sqlite3_column_int(st, 1) == 0 && sqlite3_column_int(st, 2) == 0;
    ++at;
  }
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) return std::nullopt;
  if (!ours || at != columns.size()) return false;
  // Unique constraints show up as indexes, so a table with an index of either kind, unique or not,
  // counts as another shape.
  st = prepareLocked("select count(*) from pragma_index_list(?)");
  if (!st) return std::nullopt;
  bindText(st, 1, table);
  std::optional<bool> noIndex;
  if (stepLocked(st) == SQLITE_ROW) noIndex = sqlite3_column_int(st, 0) == 0;
  sqlite3_reset(st);
  return noIndex;
}

// A table of another shape (an earlier or another program's) is made again
// in ours, with the values of the columns the two share; all or nothing.
bool VELKUSBDiskManager::reshapeLocked(const std::string& table, bool transfer) {
  const std::string other = table + " (other shape)";
  // Each step goes through noteLocked, so damage met while reshaping still leads to a replacement
  // by recovering().
  auto exec = [&](const std::string& sql) {
    return noteLocked(sqlite3_exec(localMediaFilesDB_, sql.c_str(), nullptr, nullptr, nullptr)) == SQLITE_OK;
  };
  // A savepoint outside a transaction starts one, and its release commits it, so the rename, the
  // new table, the copy and the drop take effect together.
  if (!exec("savepoint reshape")) return false;
  // A table left under the spare name would block the rename, so it goes first; then the old table
  // moves aside and an empty one of our shape takes its name.
  bool ok = exec("drop table if exists " + sqlIdentifier(other)) &&
            exec("alter table " + sqlIdentifier(table) + " rename to " + sqlIdentifier(other)) &&
            exec(createStatement(table, transfer));
  std::size_t kept = 0;
  if (ok) {
    kept = velk::storage::media_db::copyRows(localMediaFilesDB_, other, localMediaFilesDB_, table, columnNames(transfer))
               .kept;
    ok = exec("drop table " + sqlIdentifier(other));
  }
  // Rolling back to a savepoint undoes the changes but leaves the savepoint open, which is why the
  // release follows in both cases.
  if (!ok) exec("rollback to reshape");
  exec("release reshape");
  if (ok) {
    std::cerr << "warning: media database " << databasePath_ << ": table " << table
              << " had another shape; made again with its " << kept << " rows\n";
  }
  return ok;
}

// Writes the table's name into nameField at each call, so after a change of account or router the
// same operation works on another table. An unread shape gives false and leaves the table
// untouched.
bool VELKUSBDiskManager::checkTableLocked(const char* prefix, bool transfer, std::string& nameField) {
  if (!connectLocked()) return false;
  nameField = std::string(prefix) + currentAccountId() + "_" + currentTableBssid();
  const bool exists = tableExistsLocked(nameField);
  // A damaged file may have hidden the table. Returning here lets recovering() replace the file
  // and run the check again instead of creating a table in the broken one.
  if (damaged_) return false;
  bool ok = true;
  if (!exists) {
    ok = noteLocked(sqlite3_exec(localMediaFilesDB_, createStatement(nameField, transfer).c_str(), nullptr, nullptr,
                                 nullptr)) == SQLITE_OK;
  } else if (!shaped_.contains(nameField)) {
    // The shape is read once per table and connection; shaped_ remembers the tables that passed,
    // so later operations save the two schema queries.
    const auto ours = hasOurShapeLocked(nameField, transfer);
    ok = ours && (*ours || reshapeLocked(nameField, transfer));
  }
  if (ok) shaped_.insert(nameField);
  return ok;
}

bool VELKUSBDiskManager::checkLocalPhotosManualTable() {
  return recovering([&] { return checkTableLocked(kManualPrefix, false, localPhotoManualTableName_); });
}

bool VELKUSBDiskManager::checkLocalPhotosAutoTable() {
  return recovering([&] { return checkTableLocked(kAutoPrefix, false, localPhotoAutoTableName_); });
}

bool VELKUSBDiskManager::checkTransferTable() {
  return recovering([&] { return checkTableLocked(kTransferPrefix, true, transferTableName_); });
}

bool VELKUSBDiskManager::insertBackupRowsLocked(const std::string& table, const std::vector<VELKLocalMediaInfo>& files,
                                                bool automatic) {
  // An empty list would leave "values" without a group, which is not SQL.
  if (files.empty() || !localMediaFilesDB_) return false;
  // The two kinds name their first two columns in opposite order, and the loop below binds in the
  // same order; changing one without the other would swap address and name.
  const std::string columns = automatic ? "(filename, asset_url, transfer_state)" : "(asset_url,filename, transfer_state)";
  sqlite3_stmt* st = prepareLocked("insert into " + sqlIdentifier(table) + " " + columns + " values" + placeholders(files.size(), 3));
  if (!st) return false;
  // The index runs on over the rows: the first takes 1 to 3, the second 4 to 6. One statement
  // writes all the rows, so they go in together or not at all.
  int i = 1;
  for (const auto& f : files) {
    bindText(st, i++, automatic ? f.filename : f.asset_url);
    bindText(st, i++, automatic ? f.asset_url : f.filename);
    sqlite3_bind_int64(st, i++, f.transfer_state);
  }
  ++insertStatements_;
  const bool ok = stepLocked(st) == SQLITE_DONE;
  // Reset at once, since a statement left in the middle could keep the database locked; the cache
  // keeps it for the next use.
  sqlite3_reset(st);
  return ok;
}

// `tasks` must not be empty. Both callers see to it: writeInBatches hands on no empty batch, and
// insertIntoTransferTableWithTasks returns before the call.
bool VELKUSBDiskManager::insertTaskRowsLocked(const std::string& table, const std::vector<VELKTransferTaskRef>& tasks) {
  if (!localMediaFilesDB_) return false;
  sqlite3_stmt* st = prepareLocked("insert into " + sqlIdentifier(table) +
                                   " (filename, url, upload_path, transfer_type, transfer_state, size, finish_time, "
                                   "progress) values" +
                                   placeholders(tasks.size(), 8));
  if (!st) return false;
  int i = 1;
  for (const auto& t : tasks) {
    bindText(st, i++, t->filename);
    bindText(st, i++, t->url());
    bindText(st, i++, t->upload_path, true);
    sqlite3_bind_int64(st, i++, t->transfer_type);
    // Only state 1 is stored as 1; any other becomes 0, so a task that was running when it was
    // written is read back as unfinished.
    sqlite3_bind_int64(st, i++, t->transfer_state() == 1 ? 1 : 0);
    sqlite3_bind_int64(st, i++, t->size);
    bindText(st, i++, t->finish_time, true);
    sqlite3_bind_double(st, i++, twoDecimals(t->progress()));
  }
  ++insertStatements_;
  const bool ok = stepLocked(st) == SQLITE_DONE;
  sqlite3_reset(st);
  return ok;
}

// Five rows in batches of two are written as 2, 2 and 1. This keeps each statement within SQLite's
// limit on bound values. `batch` must be above 0, or the loop would not move. With no rows nothing
// is written and the result is false.
template <typename T, typename Write>
bool writeInBatches(const std::vector<T>& rows, std::size_t batch, Write write) {
  bool result = false;
  for (std::size_t at = 0; at < rows.size(); at += batch) {
    const std::size_t end = std::min(rows.size(), at + batch);
    result = write(std::vector<T>(rows.begin() + static_cast<std::ptrdiff_t>(at), rows.begin() + static_cast<std::ptrdiff_t>(end)));
  }
  return result;
}

bool VELKUSBDiskManager::addManualBackupRecordsWithFiles(const std::vector<VELKLocalMediaInfo>& files) {
  return recovering([&]() -> bool {
    if (!checkTableLocked(kManualPrefix, false, localPhotoManualTableName_)) return false;
    return writeInBatches(files, kBatchRows, [&](const std::vector<VELKLocalMediaInfo>& b) {
      return insertBackupRowsLocked(localPhotoManualTableName_, b, false);
    });
  });
}

bool VELKUSBDiskManager::insertIntoManualBackupTableWithFiles(const std::vector<VELKLocalMediaInfo>& files) {
  // No connection is opened and no name built here: with no open database the insert gives false,
  // and otherwise it goes to the table named by the last manual check.
  return recovering([&] { return insertBackupRowsLocked(localPhotoManualTableName_, files, false); });
}

bool VELKUSBDiskManager::updateManualBackupRecordWithFile(const VELKLocalMediaInfo& file) {
  return recovering([&] { return updateBackupStateLocked(kManualPrefix, localPhotoManualTableName_, file); });
}

bool VELKUSBDiskManager::updateBackupStateLocked(const char* prefix, std::string& table, const VELKLocalMediaInfo& file) {
  if (!checkTableLocked(prefix, false, table)) return false;
  // Every row of that address gets the new state. The statement also succeeds when no row matches,
  // so true means that it ran, not that a record was there.
  sqlite3_stmt* st = prepareLocked("update " + sqlIdentifier(table) + " set transfer_state=? where asset_url=?");
  if (!st) return false;
  sqlite3_bind_int64(st, 1, file.transfer_state);
  bindText(st, 2, file.asset_url);
  const bool ok = stepLocked(st) == SQLITE_DONE;
  sqlite3_reset(st);
  return ok;
}

// Columns are matched by name, so "select *" works in any column order. An empty result and a
// failure both give nothing, and the caller cannot tell them apart.
std::optional<std::vector<VELKLocalMediaInfo>> VELKUSBDiskManager::selectBackupRowsLocked(const std::string& sql) {
  sqlite3_stmt* st = prepareLocked(sql);
  if (!st) return std::nullopt;
  std::vector<VELKLocalMediaInfo> out;
  int rc;
  while ((rc = stepLocked(st)) == SQLITE_ROW) {
    VELKLocalMediaInfo row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const std::string column = sqlite3_column_name(st, i);
      if (column == "asset_url") row.asset_url = columnText(st, i);
      if (column == "filename") row.filename = columnText(st, i);
      if (column == "transfer_state") row.transfer_state = sqlite3_column_int64(st, i);
    }
    out.push_back(std::move(row));
  }
  sqlite3_reset(st);
  // An error halfway discards the rows read so far, so that a part of the list is not taken for
  // the whole.
  if (rc != SQLITE_DONE || out.empty()) return std::nullopt;
  return out;
}

std::optional<std::vector<VELKLocalMediaInfo>> VELKUSBDiskManager::getFinishedManualUploadedFiles() {
  return recovering([&]() -> std::optional<std::vector<VELKLocalMediaInfo>> {
    if (!checkTableLocked(kManualPrefix, false, localPhotoManualTableName_)) return std::nullopt;
    // Every manual row (queued by hand counts as backed up), with the finished automatic ones.
    if (checkTableLocked(kAutoPrefix, false, localPhotoAutoTableName_)) {
      // The "where" belongs to the second select only. "union" drops rows that are equal in all
      // columns, so a photo recorded alike in both tables comes once; if its name or state
      // differs, it comes twice. Its columns are paired by position, which holds because both
      // tables have just passed the shape check.
      return selectBackupRowsLocked("select * from " + sqlIdentifier(localPhotoManualTableName_) + " union select * from " +
                                    sqlIdentifier(localPhotoAutoTableName_) + " where transfer_state=1");
    }
    // When the automatic table cannot be used, the manual rows are still given.
    return selectBackupRowsLocked("select * from " + sqlIdentifier(localPhotoManualTableName_));
  });
}

std::optional<std::vector<VELKLocalMediaInfo>> VELKUSBDiskManager::getUnFinishedManualUploadFiles() {
  return recovering([&]() -> std::optional<std::vector<VELKLocalMediaInfo>> {
    if (!checkTableLocked(kManualPrefix, false, localPhotoManualTableName_)) return std::nullopt;
    return selectBackupRowsLocked("select * from " + sqlIdentifier(localPhotoManualTableName_) + " where transfer_state=0");
  });
}

bool VELKUSBDiskManager::addAllMediaMedias(const std::vector<VELKLocalMediaInfo>& files, std::int64_t) {
  return recovering([&]() -> bool {
    if (!checkTableLocked(kAutoPrefix, false, localPhotoAutoTableName_)) return false;
    // `true` picks the automatic table's column order in the insert.
    return writeInBatches(files, kBatchRows, [&](const std::vector<VELKLocalMediaInfo>& b) {
      return insertBackupRowsLocked(localPhotoAutoTableName_, b, true);
    });
  });
}

bool VELKUSBDiskManager::insertIntoAutoBackupTableWithFiles(const std::vector<VELKLocalMediaInfo>& files) {
  return recovering([&] { return insertBackupRowsLocked(localPhotoAutoTableName_, files, true); });
}

bool VELKUSBDiskManager::updateAutoBackupRecordWithFile(const VELKLocalMediaInfo& file) {
  return recovering([&] { return updateBackupStateLocked(kAutoPrefix, localPhotoAutoTableName_, file); });
}

std::optional<std::vector<VELKLocalMediaInfo>> VELKUSBDiskManager::getFinishedAutoBackupedFiles() {
  return recovering([&]() -> std::optional<std::vector<VELKLocalMediaInfo>> {
    if (!checkTableLocked(kAutoPrefix, false, localPhotoAutoTableName_)) return std::nullopt;
    return selectBackupRowsLocked("select * from " + sqlIdentifier(localPhotoAutoTableName_) + " where transfer_state=1");
  });
}

std::optional<std::vector<VELKLocalMediaInfo>> VELKUSBDiskManager::getUnFinishedAutoBackupedFiles() {
  return recovering([&]() -> std::optional<std::vector<VELKLocalMediaInfo>> {
    if (!checkTableLocked(kAutoPrefix, false, localPhotoAutoTableName_)) return std::nullopt;
    // State 0 marks the rows still to be sent; updateAutoBackupRecordWithFile moves them to
    // another state by their address.
    return selectBackupRowsLocked("select * from " + sqlIdentifier(localPhotoAutoTableName_) + " where transfer_state=0");
  });
}

bool VELKUSBDiskManager::addTasks(const std::vector<VELKTransferTaskRef>& tasks) {
  return recovering([&]() -> bool {
    if (!checkTableLocked(kTransferPrefix, true, transferTableName_)) return false;
    return writeInBatches(tasks, kBatchRows, [&](const std::vector<VELKTransferTaskRef>& b) {
      return insertTaskRowsLocked(transferTableName_, b);
    });
  });
}

bool VELKUSBDiskManager::insertIntoTransferTableWithTasks(const std::vector<VELKTransferTaskRef>& tasks) {
  // No tasks count as success here, while addTasks gives false for an empty list.
  if (tasks.empty()) return true;
  return recovering([&] { return insertTaskRowsLocked(transferTableName_, tasks); });
}

bool VELKUSBDiskManager::updateTask(const VELKTransferTaskInfo& task) {
  return recovering([&]() -> bool {
    if (!checkTableLocked(kTransferPrefix, true, transferTableName_)) return false;
    // A finished download updates only the rows of its name still waiting.
    const std::string sql = "update " + sqlIdentifier(transferTableName_) +
                            " set transfer_state=?,size=?, progress=?, finish_time=?, upload_path=? where filename=?" +
                            (task.transfer_type == 1 ? " AND transfer_state=0" : "");
    // The two forms of the text are cached as two statements. Rows are found by file name alone,
    // and the statement succeeds even when none matches.
    sqlite3_stmt* st = prepareLocked(sql);
    if (!st) return false;
    // The numbers follow the question marks from left to right, the file name last; a column added
    // to the "set" list shifts those after it.
    sqlite3_bind_int64(st, 1, task.transfer_state() == 1 ? 1 : 0);
    sqlite3_bind_int64(st, 2, task.size);
    sqlite3_bind_double(st, 3, twoDecimals(task.progress()));
    bindText(st, 4, task.finish_time, true);
    bindText(st, 5, task.upload_path, true);
    bindText(st, 6, task.filename);
    const bool ok = stepLocked(st) == SQLITE_DONE;
    sqlite3_reset(st);
    return ok;
  });
}

bool VELKUSBDiskManager::delTasks(const std::vector<VELKTransferTaskRef>& tasks) {
  return recovering([&]() -> bool {
    if (!checkTableLocked(kTransferPrefix, true, transferTableName_)) return false;
    // Comes after the table check, so an empty list gives true only when the database can be used;
    // it also avoids a batch without names.
    if (tasks.empty()) return true;
    bool ok = true;
    // One statement per batch of names, each name bound.
    writeInBatches(tasks, kBatchRows, [&](const std::vector<VELKTransferTaskRef>& b) {
      // Three names give "?,?,?".
      std::string marks;
      for (std::size_t i = 0; i < b.size(); ++i) marks += i ? ",?" : "?";
      sqlite3_stmt* st = prepareLocked("DELETE from " + sqlIdentifier(transferTableName_) + " where filename in (" + marks + ")");
      if (!st) return ok = false;
      for (std::size_t i = 0; i < b.size(); ++i) bindText(st, static_cast<int>(i + 1), b[i]->filename);
      // The step stands before `&& ok`, so a batch is still deleted after an earlier one failed,
      // while `ok` keeps that failure for the final result.
      ok = stepLocked(st) == SQLITE_DONE && ok;
      sqlite3_reset(st);
      return ok;
    });
    return ok;
  });
}

// `sql` must hold exactly one question mark, the transfer type.
std::optional<std::vector<VELKTransferTaskRef>> VELKUSBDiskManager::selectTaskRowsLocked(const std::string& sql,
                                                                                        std::int64_t type) {
  sqlite3_stmt* st = prepareLocked(sql);
  if (!st) return std::nullopt;
  sqlite3_bind_int64(st, 1, type);
  // The addresses are kept beside their tasks until the statement has been reset, because setting
  // one may start further work.
  std::vector<std::pair<VELKTransferTaskRef, std::string>> rows;
  int rc;
  while ((rc = stepLocked(st)) == SQLITE_ROW) {
    auto task = std::make_shared<VELKTransferTaskInfo>();
    std::string url;
    std::int64_t state = 0;
    double progress = 0;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const std::string column = sqlite3_column_name(st, i);
      if (column == "filename") task->filename = columnText(st, i);
      if (column == "url") url = columnText(st, i);
      if (column == "upload_path") task->upload_path = columnText(st, i);
      if (column == "transfer_type") task->transfer_type = sqlite3_column_int64(st, i);
      if (column == "transfer_state") state = sqlite3_column_int64(st, i);
      if (column == "size") task->size = sqlite3_column_int64(st, i);
      if (column == "finish_time") task->finish_time = columnText(st, i);
      if (column == "progress") progress = sqlite3_column_double(st, i);
    }
    // Set after the column loop, so the setters run once for each row with the values read, or
    // with 0 where a column was missing.
    task->setTransfer_state(state);
    task->setProgress(progress);
    rows.emplace_back(std::move(task), std::move(url));
  }
  sqlite3_reset(st);
  if (rc != SQLITE_DONE || rows.empty()) return std::nullopt;
  std::vector<VELKTransferTaskRef> out;
  // The statement is finished here, but mu_ is still held by recovering(), so setUrl must not call
  // back into a method that takes it.
  for (auto& [task, url] : rows) {
    // Outside the lock's statement: an upload looks its asset up as soon as its address is known.
    task->setUrl(std::move(url));
    out.push_back(std::move(task));
  }
  return out;
}

std::optional<std::vector<VELKTransferTaskRef>> VELKUSBDiskManager::getFinishedTasksForUploadOrDownload(std::int64_t type) {
  return recovering([&]() -> std::optional<std::vector<VELKTransferTaskRef>> {
    if (!checkTableLocked(kTransferPrefix, true, transferTableName_)) return std::nullopt;
    return selectTaskRowsLocked("select * from " + sqlIdentifier(transferTableName_) + " where transfer_state=1 and transfer_type=?",
                                type);
  });
}

std::optional<std::vector<VELKTransferTaskRef>> VELKUSBDiskManager::getUnFinishedTasksForUploadOrDownload(
    std::int64_t type) {
  return recovering([&]() -> std::optional<std::vector<VELKTransferTaskRef>> {
    if (!checkTableLocked(kTransferPrefix, true, transferTableName_)) return std::nullopt;
    // 0 covers every task not stored as finished, because the writing methods turn each state
    // other than 1 into 0.
    return selectTaskRowsLocked("select * from " + sqlIdentifier(transferTableName_) + " where transfer_state=0 and transfer_type=?",
                                type);
  });
}

std::string VELKUSBDiskManager::localPhotoManualTableName() const {
  // A copy made under the lock: a check on another thread may rewrite the name at any moment, so a
  // reference could not be handed out.
  std::lock_guard lk(mu_);
  return localPhotoManualTableName_;
}
std::string VELKUSBDiskManager::localPhotoAutoTableName() const {
  std::lock_guard lk(mu_);
  return localPhotoAutoTableName_;
}
std::string VELKUSBDiskManager::transferTableName() const {
  std::lock_guard lk(mu_);
  return transferTableName_;
}
std::size_t VELKUSBDiskManager::insertStatements() const {
  std::lock_guard lk(mu_);
  return insertStatements_;
}

// ---- settings ----------------------------------------------------------------------

void VELKUSBDiskManager::saveDiskInfo(const std::shared_ptr<VELKUSBDiskInfo>& info, const std::string& router) {
  // Without info the archive stays empty and the key is removed, which delDiskInfoForRouter relies
  // on.
  std::optional<nlohmann::json> archive;
  if (info) {
    archive = nlohmann::json::object();
    info->encodeWithCoder(*archive);
  }
  saveOrRemove("diskInfos_" + getBssidForTableNameWithString(router), archive);
}

void VELKUSBDiskManager::delDiskInfoForRouter(const std::string& router) { saveDiskInfo(nullptr, router); }

std::shared_ptr<VELKUSBDiskInfo> VELKUSBDiskManager::getDiskInfoForRouter(const std::string& router) {
  // Dashes are taken out of the router's BSSID as they were on saving, so "aa-bb" and "aabb" both
  // find "diskInfos_aabb".
  auto value = store().object("diskInfos_" + getBssidForTableNameWithString(router));
  if (!value || !value->is_object()) return nullptr;
  return VELKUSBDiskInfo::initWithCoder(*value);
}

std::shared_ptr<VELKUSBDiskInfo> VELKUSBDiskManager::getDiskInfoForCurrentRouter() {
  return getDiskInfoForRouter(currentTableBssid());
}

void VELKUSBDiskManager::savePluginPath(const std::optional<std::string>& path, const std::string& user,
                                        const std::string& router) {
  // Both user and router are in the key: user "7" on "aa-bb" has "pluginPath_7_aabb", so two
  // accounts on one router keep separate paths.
  saveOrRemove("pluginPath_" + user + "_" + getBssidForTableNameWithString(router),
               path ? std::optional<nlohmann::json>(*path) : std::nullopt);
}

void VELKUSBDiskManager::delPluginPathForUser(const std::string& user, const std::string& router) {
  savePluginPath(std::nullopt, user, router);
}

std::optional<std::string> VELKUSBDiskManager::getPluginPathForUser(const std::string& user, const std::string& router) {
  return textFor("pluginPath_" + user + "_" + getBssidForTableNameWithString(router));
}

std::optional<std::string> VELKUSBDiskManager::getPluginPathForCurrentRouterAndUser() {
  return getPluginPathForUser(currentAccountId(), currentTableBssid());
}

void VELKUSBDiskManager::saveCurrentBackupFolderPath(const std::optional<std::string>& path, const std::string& user,
                                                     const std::string& router) {
  // Removing the path is the way back to the default folder, which the getter for the current user
  // gives when no text is stored.
  saveOrRemove("folderPath_" + user + "_" + getBssidForTableNameWithString(router),
               path ? std::optional<nlohmann::json>(*path) : std::nullopt);
}

std::optional<std::string> VELKUSBDiskManager::getCurrentBackupFolderPathForUser(const std::string& user,
                                                                                 const std::string& router) {
  return textFor("folderPath_" + user + "_" + getBssidForTableNameWithString(router));
}

void VELKUSBDiskManager::saveCurrentBackupFolderPathForCurrentUserAndRouter(const std::optional<std::string>& path) {
  saveCurrentBackupFolderPath(path, currentAccountId(), currentTableBssid());
}

std::string VELKUSBDiskManager::getCurrentBackupFloderPathForCurrentUserAndRouter() {
  return getCurrentBackupFolderPathForUser(currentAccountId(), currentTableBssid()).value_or(kDefaultBackupFolder);
}

void VELKUSBDiskManager::updateCurrentBackupFolderPathForCurrentUserAndRouterWithUnAvailable(const std::string& path) {
  // Only the folder in use is reset: a report about a folder the user has left since then changes
  // nothing.
  if (path == getCurrentBackupFloderPathForCurrentUserAndRouter())
    saveCurrentBackupFolderPathForCurrentUserAndRouter(std::string(kDefaultBackupFolder));
}

void VELKUSBDiskManager::saveUserConfigInfo(const std::optional<VELKBackupConfigInfo>& info, const std::string& user,
                                            const std::string& router) {
  // There is no "_" between "backUpInfo" and the user, unlike in the other keys: user "7" on
  // "aa-bb" has "backUpInfo7_aabb". All uses must keep this spelling, or saved settings would no
  // longer be found.
  saveOrRemove("backUpInfo" + user + "_" + getBssidForTableNameWithString(router),
               info ? std::optional<nlohmann::json>(info->encodeWithCoder()) : std::nullopt);
}

void VELKUSBDiskManager::delUserConfigInfoForUser(const std::string& user, const std::string& router) {
  saveUserConfigInfo(std::nullopt, user, router);
}

VELKBackupConfigInfo VELKUSBDiskManager::getUserConfigInfoForUser(const std::string& user, const std::string& router) {
  auto value = store().object("backUpInfo" + user + "_" + getBssidForTableNameWithString(router));
  // A missing entry is passed on as JSON null, so the caller gets a configuration object in either
  // case.
  return VELKBackupConfigInfo::initWithCoder(value ? *value : nlohmann::json());
}

void VELKUSBDiskManager::saveUserConfigInfoForCurrentUserAdnRouter(const VELKBackupConfigInfo& info) {
  saveUserConfigInfo(info, currentAccountId(), currentTableBssid());
}

VELKBackupConfigInfo VELKUSBDiskManager::getUserConfigInfoForCurrentUserAndRouter() {
  return getUserConfigInfoForUser(currentAccountId(), currentTableBssid());
}

bool VELKUSBDiskManager::storageModuleHasLanuched() {
  // The answer is the state before this call: false the first time, true from then on. The flag is
  // written only at the first call.
  const bool before = store().boolForKey("storageHasLanuched");
  if (!before) {
    store().setBool("storageHasLanuched", true);
    store().synchronize();
  }
  return before;
}
