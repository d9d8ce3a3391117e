// The media database and the storage settings: batches of 300 rows, what
// counts as backed up, which rows an update reaches, values with quotes kept
// as data, one set of tables and settings per account and router, and the
// defaults of the settings.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "api/router_identity.h"
#include "core/file_manager.h"
#include "platform/settings.h"
#include "platform/wifi.h"
#include "session/account.h"
#include "session/current_router.h"
#include "storage/usb_disk_manager.h"
#include "support/loop_fixture.h"

namespace velk::test {
namespace {

namespace fs = std::filesystem;

class MediaDatabaseTest : public RealClockTest {
 protected:
  void SetUp() override {
    RealClockTest::SetUp();
    db().closeForTesting();
    if (auto path = VELKFileManager::shareInstance().getFilePathInDocument(VELKUSBDiskManager::kDatabaseName))
      fs::remove(*path);
    for (const char* key : {"storageHasLanuched"}) SettingsStore::standard().removeObject(key);
    useScope("1001", "C8-EE-A6-10-20-31");
  }
  void TearDown() override {
    VELKAccountManager::shareInstance().setCurrentAccount(nullptr);
    VELKRouterManager::manager().setLocal_model_Info(nullptr);
    wifi::setNetworkOverride(std::nullopt);
    db().closeForTesting();
    RealClockTest::TearDown();
  }
  static VELKUSBDiskManager& db() { return VELKUSBDiskManager::sharedUSBDiskManager(); }

  // The signed-in account and the phone's Wi-Fi BSSID (no recognised device).
  static void useScope(const std::string& qid, const std::string& bssid) {
    auto account = std::make_shared<VELKAccount>();
    account->qid = qid;
    VELKAccountManager::shareInstance().setCurrentAccount(account);
    wifi::setNetworkOverride(wifi::Network{"Sim-WiFi", bssid});
  }

  static VELKTransferTaskRef task(const std::string& name, std::int64_t type, std::int64_t state = 0) {
    auto t = std::make_shared<VELKTransferTaskInfo>();
    t->filename = name;
    t->transfer_type = type;
    t->upload_path = type == 0 ? "/我的相册" : "";
    t->size = 10;
    t->setTransfer_state(state);
    return t;
  }

  // Rows of a table read with SQLite itself, as the sqlite3 command would.
  static int rowsIn(const std::string& table) {
    sqlite3* raw = nullptr;
    auto path = VELKFileManager::shareInstance().getFilePathInDocument(VELKUSBDiskManager::kDatabaseName);
    EXPECT_EQ(sqlite3_open_v2(path->c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    const std::string sql = "select count(*) from \"" + table + "\"";
    int n = -1;
    if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(raw);
    return n;
  }
};

TEST_F(MediaDatabaseTest, BatchesOfThreeHundredRows) {
  useScope("1001", "C8:EE:A6:10:20:31");  // a name SQLite takes only quoted
  const struct {
    std::size_t rows;
    std::size_t statements;
    bool result;
  } cases[] = {{650, 3, true}, {600, 2, true}, {0, 0, false}, {1, 1, true}};
  std::size_t total = 0;
  for (const auto& c : cases) {
    std::vector<VELKTransferTaskRef> tasks;
    for (std::size_t i = 0; i < c.rows; ++i) {
      std::string name = std::to_string(i);
      name.append(".jpg");
      tasks.push_back(task(name, 0));
    }
    const std::size_t before = db().insertStatements();
    EXPECT_EQ(db().addTasks(tasks), c.result) << c.rows;
    EXPECT_EQ(db().insertStatements() - before, c.statements) << c.rows;
    total += c.rows;
  }
  EXPECT_EQ(db().transferTableName(), "Transfer_1001_C8:EE:A6:10:20:31");
  EXPECT_EQ(rowsIn(db().transferTableName()), static_cast<int>(total));
}

// Queued by hand counts as backed up whatever its state; an automatic row
// only once finished; identical rows come back once.
TEST_F(MediaDatabaseTest, BackedUpMeansEveryManualRowAndFinishedAutomaticOnes) {
  EXPECT_FALSE(db().getFinishedManualUploadedFiles());  // empty: none, not an empty list
  VELKLocalMediaInfo queued{"assets-library://asset/a.jpg", "a.jpg", 0};
  ASSERT_TRUE(db().addManualBackupRecordsWithFiles({queued, queued}));
  ASSERT_TRUE(db().addAllMediaMedias({{"assets-library://asset/b.jpg", "b.jpg", 1},
                                      {"assets-library://asset/c.jpg", "c.jpg", 0}},
                                     1));
  auto done = db().getFinishedManualUploadedFiles();
  ASSERT_TRUE(done);
  std::vector<std::string> urls;
  for (const auto& r : *done) urls.push_back(r.asset_url);
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ(urls, (std::vector<std::string>{"assets-library://asset/a.jpg", "assets-library://asset/b.jpg"}));
  EXPECT_EQ(db().getUnFinishedAutoBackupedFiles()->size(), 1u);
}

// Finishing a download reaches only its name's unfinished rows; finishing an
// upload every row of its name. Names with quotes are data, not SQL.
TEST_F(MediaDatabaseTest, UpdatesAndDeletesReachOnlyTheirRows) {
  const std::string crafted = "x') or 1=1 --'.jpg";
  ASSERT_TRUE(db().addTasks({task("d.mp4", 1, 1), task("d.mp4", 1), task("u.jpg", 0), task("u.jpg", 0),
                             task(crafted, 0), task("keep.jpg", 0)}));
  auto download = task("d.mp4", 1, 1);
  download->size = 77;
  download->finish_time = "2024-01-01 00:00:00";
  ASSERT_TRUE(db().updateTask(*download));
  auto finishedDownloads = db().getFinishedTasksForUploadOrDownload(1);
  ASSERT_TRUE(finishedDownloads);
  ASSERT_EQ(finishedDownloads->size(), 2u);
  EXPECT_EQ(finishedDownloads->at(0)->size + finishedDownloads->at(1)->size, 10 + 77);
  EXPECT_FALSE(db().getUnFinishedTasksForUploadOrDownload(1));

  auto upload = task("u.jpg", 0, 1);
  upload->setProgress(0.456);
  ASSERT_TRUE(db().updateTask(*upload));
  auto finishedUploads = db().getFinishedTasksForUploadOrDownload(0);
  ASSERT_TRUE(finishedUploads);
  EXPECT_EQ(finishedUploads->size(), 2u);
  EXPECT_DOUBLE_EQ(finishedUploads->at(0)->progress(), 0.46);
  EXPECT_EQ(finishedUploads->at(0)->upload_path, "/我的相册");

  // The crafted name deletes its own row and nothing else.
  ASSERT_TRUE(db().delTasks({task(crafted, 0)}));
  auto left = db().getUnFinishedTasksForUploadOrDownload(0);
  ASSERT_TRUE(left);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->front()->filename, "keep.jpg");
  EXPECT_TRUE(db().delTasks({}));
}

// Each account on each router has its own tables and settings; the disk
// record belongs to the router; a one-character bind BSSID gives way to the
// Wi-Fi's.
TEST_F(MediaDatabaseTest, EveryAccountAndRouterHasItsOwnRecords) {
  ASSERT_TRUE(db().addTasks({task("a.jpg", 0)}));
  db().saveCurrentBackupFolderPathForCurrentUserAndRouter(std::string("/旅行"));
  db().saveUserConfigInfoForCurrentUserAdnRouter({true, false});
  db().savePluginPath(std::string("sda1"), "1001", "C8-EE-A6-10-20-31");
  auto disks = std::make_shared<VELKUSBDiskInfo>();
  disks->allDisks.push_back(std::make_shared<DiskInfo>());
  disks->allDisks[0]->dev_name = "sda";
  db().saveDiskInfo(disks, "C8-EE-A6-10-20-31");

  const struct {
    std::string qid, bssid;
    bool same;
  } scopes[] = {{"2002", "C8-EE-A6-10-20-31", false}, {"1001", "C8:EE:A6:20:30:41", false}, {"1001", "C8EEA6102031", true}};
  for (const auto& s : scopes) {
    useScope(s.qid, s.bssid);
    SCOPED_TRACE(s.qid + " " + s.bssid);
    EXPECT_EQ(db().getUnFinishedTasksForUploadOrDownload(0).has_value(), s.same);
    EXPECT_EQ(db().getCurrentBackupFloderPathForCurrentUserAndRouter(), s.same ? "/旅行" : "/我的相册");
    EXPECT_EQ(db().getUserConfigInfoForCurrentUserAndRouter().autoBackupPhoneImage, s.same);
    EXPECT_EQ(db().getPluginPathForCurrentRouterAndUser().has_value(), s.same);
    // The disk record is the router's, whoever is signed in.
    EXPECT_EQ(db().getDiskInfoForCurrentRouter() != nullptr, s.bssid != "C8:EE:A6:20:30:41");
  }
  // A recognised device's bind BSSID wins when longer than one character.
  auto recognised = std::make_shared<VELKWebOrbRecognizerInfo>();
  recognised->bind_bssid = "x";
  VELKRouterManager::manager().setLocal_model_Info(recognised);
  EXPECT_EQ(VELKUSBDiskManager::currentTableBssid(), "C8EEA6102031");
  recognised->bind_bssid = "AA-BB-CC-DD-EE-FF";
  EXPECT_EQ(VELKUSBDiskManager::currentTableBssid(), "AABBCCDDEEFF");

  // Saving nothing removes; an unavailable folder falls back to the album.
  useScope("1001", "C8-EE-A6-10-20-31");
  db().updateCurrentBackupFolderPathForCurrentUserAndRouterWithUnAvailable("/旅行");
  EXPECT_EQ(db().getCurrentBackupFloderPathForCurrentUserAndRouter(), "/我的相册");
  db().savePluginPath(std::nullopt, "1001", "C8-EE-A6-10-20-31");
  EXPECT_FALSE(db().getPluginPathForCurrentRouterAndUser());
}

TEST_F(MediaDatabaseTest, FirstVisitFlagIsKeptAcrossRuns) {
  EXPECT_FALSE(db().storageModuleHasLanuched());
  EXPECT_TRUE(db().storageModuleHasLanuched());
  SettingsStore::standard().reload();  // as the next run reads it
  EXPECT_TRUE(db().storageModuleHasLanuched());
}

}  // namespace
}  // namespace velk::test
