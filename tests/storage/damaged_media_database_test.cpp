// A media database that SQLite cannot read whole, or of another shape, costs
// no transfer: the damaged file is set aside (kept, one warning), a new one
// holds what the old still gives, and a download from the simulated router's
// USB disk and an upload to it complete and are recorded. An empty file is a
// new database and stays.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "api/storage_commands.h"
#include "core/file_manager.h"
#include "platform/paths.h"
#include "platform/photo_library.h"
#include "sim/storage_disk.h"
#include "sim/storage_sample_media.h"
#include "storage/auto_upload_manager.h"
#include "storage/photo_manager.h"
#include "storage/task_manager.h"
#include "storage/phone_library_fixture.h"
#include "storage/sqlite_exec.h"
#include "storage/usb_disk_manager.h"

namespace velk::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTransferColumns =
    "(filename text, url text, upload_path text, transfer_type integer, transfer_state integer, size integer, "
    "finish_time text, progress real)";

// Overwrites the head of the first page of a table (its page type and
// counts), as a bad sector or a torn write would.
void spoilTable(const fs::path& file, const std::string& table) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  const std::string sql = "select rootpage, (select page_size from pragma_page_size) from sqlite_master where name='" +
                          table + "'";
  ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  const auto offset = (sqlite3_column_int64(st, 0) - 1) * sqlite3_column_int64(st, 1);
  sqlite3_finalize(st);
  sqlite3_close(db);
  std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(offset);
  out.write("\xff\xff\xff\xff\xff\xff\xff\xff", 8);
}

class DamagedMediaDatabaseTest : public PhoneLibraryTest {
 protected:
  void SetUp() override {
    PhoneLibraryTest::SetUp();
    sim.updateRouter([](sim::RouterState& r) { sim::disk::root(r); });
  }

  // The n-th copy set aside: "<name>.corrupt", "<name>.corrupt.2" ...
  fs::path asideCopy(int n) const {
    std::string name = database.string() + ".corrupt";
    if (n > 1) name.append(".").append(std::to_string(n));
    return name;
  }
  static std::string scope() { return std::string(kQid) + "_" + VELKUSBDiskManager::currentTableBssid(); }

  // A sound database as the engine writes it: a download of this account
  // waiting ("kept.jpg"), a photo of this account queued by hand, and a
  // long transfer list of another account (pages of its own).
  void writeGoodDatabase() {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(database.c_str(), &raw), SQLITE_OK);
    exec(raw, "create table \"Transfer_" + scope() + "\" " + kTransferColumns);
    exec(raw, "insert into \"Transfer_" + scope() + "\" values ('kept.jpg', '" + downloadUrl("kept.jpg") +
                  "', null, 1, 0, 10, null, 0)");
    exec(raw, "create table \"LPhotoManual_" + scope() + "\" (asset_url text, filename text, transfer_state integer)");
    exec(raw, "insert into \"LPhotoManual_" + scope() + "\" values ('" + photos::Library::urlForFileName("IMG_0002.JPG") +
                  "', 'IMG_0002.JPG', 0)");
    exec(raw, std::string("create table \"Transfer_9999_AABBCCDDEEFF\" ") + kTransferColumns);
    for (int i = 0; i < 200; ++i) {
      exec(raw, "insert into \"Transfer_9999_AABBCCDDEEFF\" values ('other" + std::to_string(i) +
                    ".jpg', 'http://x/other.jpg', '/我的相册', 0, 1, 10, '2024-01-01 00:00:00', 1)");
    }
    sqlite3_close(raw);
  }

  // Queues a download of a file on the router's disk, as the album's
  // "下载" does.
  void download(const std::string& name) {
    auto task = downloadTask(name, 10);
    manager().requestUnFinishDownloadList();
    ASSERT_TRUE(db().addTasks({task}));
    manager().addDownLoadTasks({task});
  }
  // Queues an upload of a phone photo, as the phone photos screen does.
  void upload(const std::string& name) {
    auto task = uploadTask(name);
    manager().requestUnFinishBackupList();
    ASSERT_TRUE(db().addManualBackupRecordsWithFiles({{photos::Library::urlForFileName(name), name, 0}}) &&
                db().addTasks({task}));
    manager().addUploadTasks({task});
  }
  static std::vector<std::string> names(const std::vector<VELKTransferTaskRef>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r->filename);
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<std::string> names(const std::optional<std::vector<VELKTransferTaskRef>>& rows) {
    return names(rows.value_or(std::vector<VELKTransferTaskRef>{}));
  }
};

TEST_F(DamagedMediaDatabaseTest, TransfersWorkAndNothingGoodIsLost) {
  const std::string otherShape = "(filename text, url text, transfer_type integer, transfer_state integer, note text "
                                 "not null default '')";
  const struct Form {
    const char* name;
    // Spoils the sound database before the engine opens it, or (when
    // `whileOpen`) after it has.
    std::function<void(const fs::path&)> spoil;
    bool whileOpen;
    bool setAside;
    bool keepsWaitingDownload;
  } forms[] = {
      {"bad bytes in the header",
       [](const fs::path& f) {
         std::fstream out(f, std::ios::in | std::ios::out | std::ios::binary);
         out.write("not a database!!", 16);
       },
       false, true, false},
      {"cut to 100 bytes", [](const fs::path& f) { fs::resize_file(f, 100); }, false, true, false},
      {"pages damaged further in", [](const fs::path& f) { spoilTable(f, "Transfer_9999_AABBCCDDEEFF"); }, false, true,
       true},
      {"damaged while open, found by a later statement",
       [&](const fs::path& f) { spoilTable(f, "LPhotoManual_" + scope()); }, true, true, true},
      {"an empty file", [](const fs::path& f) { fs::resize_file(f, 0); }, false, false, false},
      {"another shape: other columns, a table missing",
       [&](const fs::path& f) {
         sqlite3* raw = nullptr;
         ASSERT_EQ(sqlite3_open(f.c_str(), &raw), SQLITE_OK);
         exec(raw, "drop table \"LPhotoManual_" + scope() + "\"");
         exec(raw, "alter table \"Transfer_" + scope() + "\" rename to old");
         exec(raw, "create table \"Transfer_" + scope() + "\" " + otherShape);
         exec(raw, "insert into \"Transfer_" + scope() + "\" (filename, url, transfer_type, transfer_state) select "
                   "filename, url, transfer_type, transfer_state from old");
         exec(raw, "drop table old");
         sqlite3_close(raw);
       },
       false, false, true},
  };
  int asideCopies = 0;
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    resetEngine();
    for (const char* companion : {"", "-wal", "-shm", "-journal"}) fs::remove(database.string() + companion);
    for (const auto& f : {library / "remote.jpg", library / "kept.jpg", diskAlbum() / "IMG_0001.JPG"}) fs::remove(f);
    fs::copy_file(library / "drawing.jpg", diskAlbum() / "remote.jpg", fs::copy_options::overwrite_existing);
    fs::copy_file(library / "IMG_0002.JPG", diskAlbum() / "kept.jpg", fs::copy_options::overwrite_existing);
    writeGoodDatabase();

    if (form.whileOpen) {
      ASSERT_TRUE(db().connectToLocalMediaFilesDB());
    }
    form.spoil(database);
    ::testing::internal::CaptureStderr();
    const std::string spoiled = bytesOf(database);
    const auto waiting = manager().requestUnFinishDownloadList();
    download("remote.jpg");
    upload("IMG_0001.JPG");
    const std::size_t transfers = form.keepsWaitingDownload ? 3 : 2;
    const bool done = waitFor([&] { return finished.size() >= transfers; }, 30);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done) << said << finished.size() << " transfers ended";

    EXPECT_EQ(names(waiting), form.keepsWaitingDownload ? std::vector<std::string>{"kept.jpg"}
                                                        : std::vector<std::string>{});
    for (const auto& t : finished) EXPECT_EQ(t->transfer_state(), 1) << t->filename << ": " << t->transferErrMsg;
    EXPECT_EQ(bytesOf(library / "remote.jpg"), bytesOf(library / "drawing.jpg"));
    EXPECT_EQ(bytesOf(diskAlbum() / "IMG_0001.JPG"), bytesOf(library / "IMG_0001.JPG"));
    if (form.keepsWaitingDownload) {
      EXPECT_EQ(bytesOf(library / "kept.jpg"), bytesOf(library / "IMG_0002.JPG"));
    }
    // Recorded in the database, as the transfer list reads them.
    std::vector<std::string> downloads{"remote.jpg"};
    if (form.keepsWaitingDownload) downloads.insert(downloads.begin(), "kept.jpg");
    EXPECT_EQ(names(db().getFinishedTasksForUploadOrDownload(1)), downloads);
    EXPECT_EQ(names(db().getFinishedTasksForUploadOrDownload(0)), std::vector<std::string>{"IMG_0001.JPG"});
    EXPECT_TRUE(db().getFinishedManualUploadedFiles());

    // The damaged file is kept beside the new one (an earlier copy is not
    // replaced), and said once.
    std::size_t warnings = 0;
    for (auto at = said.find("is damaged"); at != std::string::npos; at = said.find("is damaged", at + 1)) ++warnings;
    EXPECT_EQ(warnings, form.setAside ? 1u : 0u) << said;
    if (form.setAside) ++asideCopies;
    for (int n = 1; n <= asideCopies + 1; ++n) EXPECT_EQ(fs::exists(asideCopy(n)), n <= asideCopies) << n;
    if (form.setAside && !form.whileOpen) {
      EXPECT_EQ(bytesOf(asideCopy(asideCopies)), spoiled) << "the copy set aside is the file as it was";
    }
  }
}

}  // namespace
}  // namespace velk::test
