// What the storage engine remembers on the phone between runs: the media
// database "VELKlocalMediaFiles.sqlite" in the documents folder (which phone
// photos and videos were queued for backup or backed up, and the transfer
// list), and a few settings per account and router. Every table and scoped
// key is formed from the signed-in account's id and the router's BSSID, so
// each account on each router has records of its own.
//
// Values are bound to their statements, never pasted into them, and table
// names are quoted as identifiers; one connection serves every thread, one
// statement at a time.
//
// A file SQLite cannot read whole (found by a quick check when it is opened,
// or by any statement that SQLite answers with damage) is set aside beside
// itself as "<name>.corrupt" with one warning on standard error (the rows
// kept, the rows that could not be read), and a new database takes its
// place holding every row the damaged one still gives; the operation then
// runs again on it. The repair cannot be undone by a kill at any instant
// (storage/media_database_repair.h). A table of another shape (other
// columns, a constraint our writes could break) is made again in ours with
// its rows. An empty file is a new database and stays.
//
// A pipe, socket or device in its place holds no rows: it is set aside the
// same way and a new database made. A database that cannot be opened or
// written (a folder in its place, a folder on its path that is a file, no permission, a read-only
// file system, a damaged file that cannot be replaced) is said once on
// standard error, naming the file and what is wrong; failureCause() gives
// the same for the screen that shows the failure.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "api/storage_commands.h"
#include "storage/storage_records.h"

struct sqlite3;
struct sqlite3_stmt;

namespace velk::storage::media_db {
struct Replaced;
}

class VELKUSBDiskManager {
 public:
  static constexpr const char* kDatabaseName = "VELKlocalMediaFiles.sqlite";
  static constexpr const char* kDefaultBackupFolder = "/我的相册";
  static constexpr std::size_t kBatchRows = 300;

  static VELKUSBDiskManager& sharedUSBDiskManager();

  // ---- scope
  // The signed-in account's qid ("" when none).
  static std::string currentAccountId();
  // The recognised device's bind BSSID when longer than one character, else
  // the joined Wi-Fi's BSSID; "-" removed.
  static std::string currentTableBssid();
  static std::string getBssidForTableNameWithString(const std::string& bssid);

  // ---- database
  bool connectToLocalMediaFilesDB();
  bool checkLocalPhotosManualTable();
  bool checkLocalPhotosAutoTable();
  bool checkTransferTable();

  bool addManualBackupRecordsWithFiles(const std::vector<VELKLocalMediaInfo>& files);
  bool insertIntoManualBackupTableWithFiles(const std::vector<VELKLocalMediaInfo>& files);
  bool updateManualBackupRecordWithFile(const VELKLocalMediaInfo& file);
  std::optional<std::vector<VELKLocalMediaInfo>> getFinishedManualUploadedFiles();
  std::optional<std::vector<VELKLocalMediaInfo>> getUnFinishedManualUploadFiles();

  bool addAllMediaMedias(const std::vector<VELKLocalMediaInfo>& files, std::int64_t transferState);
  bool insertIntoAutoBackupTableWithFiles(const std::vector<VELKLocalMediaInfo>& files);
  bool updateAutoBackupRecordWithFile(const VELKLocalMediaInfo& file);
  std::optional<std::vector<VELKLocalMediaInfo>> getFinishedAutoBackupedFiles();
  std::optional<std::vector<VELKLocalMediaInfo>> getUnFinishedAutoBackupedFiles();

  bool addTasks(const std::vector<VELKTransferTaskRef>& tasks);
  bool insertIntoTransferTableWithTasks(const std::vector<VELKTransferTaskRef>& tasks);
  bool updateTask(const VELKTransferTaskInfo& task);
  // An empty list deletes nothing and succeeds.
  bool delTasks(const std::vector<VELKTransferTaskRef>& tasks);
  std::optional<std::vector<VELKTransferTaskRef>> getFinishedTasksForUploadOrDownload(std::int64_t type);
  std::optional<std::vector<VELKTransferTaskRef>> getUnFinishedTasksForUploadOrDownload(std::int64_t type);

  // The table names the last checks formed.
  std::string localPhotoManualTableName() const;
  std::string localPhotoAutoTableName() const;
  std::string transferTableName() const;
  // How many insert statements ran (for the batch rule's checks).
  std::size_t insertStatements() const;
  // What keeps the database from being used, for a screen to show under its
  // failure ("媒体数据库 VELKlocalMediaFiles.sqlite 是文件夹，不是数据库文件":
  // the file's name; standard error has its path); empty when nothing does.
  // Kept until a write goes through.
  std::string failureCause() const;

  // ---- settings
  void saveDiskInfo(const std::shared_ptr<VELKUSBDiskInfo>& info, const std::string& router);
  void delDiskInfoForRouter(const std::string& router);
  std::shared_ptr<VELKUSBDiskInfo> getDiskInfoForRouter(const std::string& router);
  std::shared_ptr<VELKUSBDiskInfo> getDiskInfoForCurrentRouter();

  void savePluginPath(const std::optional<std::string>& path, const std::string& user, const std::string& router);
  void delPluginPathForUser(const std::string& user, const std::string& router);
  std::optional<std::string> getPluginPathForUser(const std::string& user, const std::string& router);
  std::optional<std::string> getPluginPathForCurrentRouterAndUser();

  void saveCurrentBackupFolderPath(const std::optional<std::string>& path, const std::string& user,
                                   const std::string& router);
  std::optional<std::string> getCurrentBackupFolderPathForUser(const std::string& user, const std::string& router);
  void saveCurrentBackupFolderPathForCurrentUserAndRouter(const std::optional<std::string>& path);
  std::string getCurrentBackupFloderPathForCurrentUserAndRouter();
  void updateCurrentBackupFolderPathForCurrentUserAndRouterWithUnAvailable(const std::string& path);

  void saveUserConfigInfo(const std::optional<VELKBackupConfigInfo>& info, const std::string& user,
                          const std::string& router);
  void delUserConfigInfoForUser(const std::string& user, const std::string& router);
  VELKBackupConfigInfo getUserConfigInfoForUser(const std::string& user, const std::string& router);
  void saveUserConfigInfoForCurrentUserAdnRouter(const VELKBackupConfigInfo& info);
  VELKBackupConfigInfo getUserConfigInfoForCurrentUserAndRouter();

  // The flag's value before the call; it is set afterwards.
  bool storageModuleHasLanuched();

  // Closes the database (the next operation opens it again): for tests that
  // start over with a new data folder.
  void closeForTesting();

 private:
  VELKUSBDiskManager() = default;
  template <typename Operation>
  auto recovering(Operation&& operation);
  // What is wrong with which file: for standard error, and for the screen.
  struct Problem {
    std::string said;
    std::string shown;
  };
  static Problem problemWith(const std::string& path, const std::string& said, const std::string& shown);
  // The same with its cause, told from a system error number or SQLite's code.
  static Problem problemWith(const std::string& path, const char* said, const char* shown, int error, int code);
  static Problem damagedProblem(const std::string& path, const velk::storage::media_db::Replaced& failed);
  // Notes the problem, said on standard error unless it was the last said.
  void reportLocked(const Problem& problem);
  bool failLocked(const Problem& problem);
  void clearProblemLocked();

  bool connectLocked();
  bool openLocked(const std::string& path);
  // `checkpoint` false leaves the write-ahead log as it is (a damaged file's).
  void closeLocked(bool checkpoint = true);
  bool replaceDamagedLocked(const std::string& path);
  // The result code, noting damage.
  int noteLocked(int rc);
  int stepLocked(sqlite3_stmt* st);
  bool checkTableLocked(const char* prefix, bool transfer, std::string& nameField);
  bool tableExistsLocked(const std::string& name);
  std::optional<bool> hasOurShapeLocked(const std::string& table, bool transfer);
  bool reshapeLocked(const std::string& table, bool transfer);
  sqlite3_stmt* prepareLocked(const std::string& sql);
  bool insertBackupRowsLocked(const std::string& table, const std::vector<VELKLocalMediaInfo>& files, bool automatic);
  bool insertTaskRowsLocked(const std::string& table, const std::vector<VELKTransferTaskRef>& tasks);
  std::optional<std::vector<VELKLocalMediaInfo>> selectBackupRowsLocked(const std::string& sql);
  // Sets a backup row's transfer state, by its asset.
  bool updateBackupStateLocked(const char* prefix, std::string& table, const VELKLocalMediaInfo& file);
  std::optional<std::vector<VELKTransferTaskRef>> selectTaskRowsLocked(const std::string& sql, std::int64_t type);

  mutable std::recursive_mutex mu_;
  sqlite3* localMediaFilesDB_ = nullptr;
  std::string databasePath_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  // Tables of this connection found in our shape.
  std::unordered_set<std::string> shaped_;
  // SQLite answered with damage during the current operation.
  bool damaged_ = false;
  // What stands in the way of the database, and the last problem said.
  std::optional<Problem> problem_;
  std::string said_;
  // The connection could only be opened for reading: why.
  std::optional<Problem> readOnly_;
  // A damaged file that could not be replaced, as it was then (its stamp):
  // not tried again until it changes.
  struct Unrepairable {
    std::string path;
    std::string stamp;
    Problem problem;
  };
  std::optional<Unrepairable> unrepairable_;
  std::string localPhotoManualTableName_;
  std::string localPhotoAutoTableName_;
  std::string transferTableName_;
  std::size_t insertStatements_ = 0;
};
