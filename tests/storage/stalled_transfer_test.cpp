// Transfers that barely move, against the simulated router whose replies drip
// a byte a second (`world spoil drip`): a download whose file drips, and an
// upload whose reply drips after the router took the whole file. Each fails
// as a stalled one does ("下载失败" / "上传失败") within its bound, leaves no
// half file, and its queue (the manual one, or automatic backup) goes on to
// the next file. The transfers' bounds are shortened to 2 s for the tests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "api/storage_commands.h"
#include "core/file_manager.h"
#include "platform/paths.h"
#include "platform/photo_library.h"
#include "sim/storage_disk.h"
#include "sim/storage_sample_media.h"
#include "storage/auto_upload_manager.h"
#include "storage/photo_manager.h"
#include "storage/task_manager.h"
#include "storage/transfer_protocol.h"
#include "storage/phone_library_fixture.h"
#include "storage/usb_disk_manager.h"

namespace velk::stalled_transfer_test {
namespace {

namespace fs = std::filesystem;

constexpr double kBound = 2;  // the transfers' time-out and their floor's window here

class StalledTransferTest : public test::PhoneLibraryTest {
 protected:
  using PhoneLibraryTest::PhoneLibraryTest;

  void SetUp() override {
    PhoneLibraryTest::SetUp();
    storage::transferBounds() = {kBound, kBound};
    sim.updateRouter([](sim::RouterState& r) { sim::disk::root(r); });
  }
  void TearDown() override {
    storage::transferBounds() = {};
    PhoneLibraryTest::TearDown();
  }
  // The router's replies to `path` (a prefix ending in "*") drip, for its next request only.
  void dripNext(const std::string& path) {
    sim.addFault(sim::Fault::at(sim::FaultKind::Spoil, path).spoiling("drip").hits(1));
  }
  static bool cacheEmpty() {
    auto cache = VELKFileManager::shareInstance().getFilePathInCache(storage::kTransferCacheFolder);
    return !cache || !fs::exists(*cache) || fs::is_empty(*cache);
  }
};

// The first file comes a byte a second: it fails within the floor's window
// (and a little over), nothing of it reaches the album or stays in the
// cache, its row waits for a retry, and the next download goes through.
TEST_F(StalledTransferTest, ADownloadThatDripsFailsAndTheNextOneRuns) {
  fs::copy_file(library / "drawing.jpg", diskAlbum() / "slow.jpg");
  fs::copy_file(library / "IMG_0001.JPG", diskAlbum() / "next.jpg");
  std::vector<VELKTransferTaskRef> tasks;
  for (const auto& name : {"slow.jpg", "next.jpg"})
    tasks.push_back(downloadTask(name, static_cast<std::int64_t>(fs::file_size(diskAlbum() / name))));
  dripNext("/sdownload/*");
  manager().requestUnFinishDownloadList();
  ASSERT_TRUE(db().addTasks(tasks));
  started = Clock::now();
  manager().addDownLoadTasks(tasks);
  ASSERT_TRUE(waitFor([&] { return finished.size() >= 2; }, 4 * kBound + 5));
  EXPECT_TRUE(sim.faults().empty()) << "the first download dripped";
  EXPECT_EQ(finished[0], tasks[0]);
  EXPECT_LT(finishedAfter[0], kBound + 2);
  EXPECT_EQ(tasks[0]->transfer_state(), 2);
  EXPECT_EQ(tasks[0]->transferErrMsg, "下载失败");
  EXPECT_FALSE(tasks[0]->isWaitingTransfer());
  EXPECT_FALSE(fs::exists(library / "slow.jpg")) << "nothing half-written in the album";
  EXPECT_EQ(tasks[1]->transfer_state(), 1) << tasks[1]->transferErrMsg;
  EXPECT_EQ(bytesOf(library / "next.jpg"), bytesOf(library / "IMG_0001.JPG"));
  EXPECT_TRUE(cacheEmpty());
  EXPECT_FALSE(manager().isStartDownloadTask());
  auto waiting = db().getUnFinishedTasksForUploadOrDownload(1);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->size(), 1u);
}

// On a router that closes each connection after its reply, and on one that
// keeps them alive (the file then goes out on its preflight's connection).
class StalledUploadTest : public StalledTransferTest, public ::testing::WithParamInterface<bool> {
 protected:
  StalledUploadTest() : StalledTransferTest(keptAlive(GetParam())) {}
};
INSTANTIATE_TEST_SUITE_P(Connections, StalledUploadTest, ::testing::Bool(), test::connectionName);

// The router takes the whole first file, then drips its reply: the upload
// fails once the command's bound has passed from the body's end, and the
// queue sends the next file.
TEST_P(StalledUploadTest, AnUploadWhoseReplyDripsFailsWithinTheCommandBound) {
  dripNext("/upload_file.cgi");
  std::vector<VELKTransferTaskRef> tasks;
  for (const auto& name : {"IMG_0001.JPG", "IMG_0002.JPG"}) tasks.push_back(uploadTask(name));
  manager().requestUnFinishBackupList();
  ASSERT_TRUE(db().addTasks(tasks));
  started = Clock::now();
  manager().addUploadTasks(tasks);
  ASSERT_TRUE(waitFor([&] { return finished.size() >= 2; }, 2 * kBound + 8));
  EXPECT_TRUE(sim.faults().empty()) << "the first reply dripped";
  EXPECT_EQ(finished[0], tasks[0]);
  EXPECT_GE(finishedAfter[0], kBound - 0.05);
  EXPECT_LT(finishedAfter[0], kBound + 2);
  EXPECT_EQ(tasks[0]->transfer_state(), 2);
  EXPECT_EQ(tasks[0]->transferErrMsg, "上传失败");
  EXPECT_FALSE(tasks[0]->isWaitingTransfer());
  EXPECT_EQ(bytesOf(diskAlbum() / "IMG_0001.JPG"), bytesOf(library / "IMG_0001.JPG")) << "the router had it all";
  EXPECT_EQ(tasks[1]->transfer_state(), 1) << tasks[1]->transferErrMsg;
  EXPECT_EQ(bytesOf(diskAlbum() / "IMG_0002.JPG"), bytesOf(library / "IMG_0002.JPG"));
  EXPECT_TRUE(cacheEmpty());
  EXPECT_FALSE(manager().isStartUploadTask());
}

// Automatic backup goes on past a photo whose reply drips.
TEST_F(StalledTransferTest, AutomaticBackupGoesOnPastADrippingReply) {
  auto& backup = VELKStorageAutoUploadManager::shareManager();
  const std::size_t photos = startAutomaticBackup();
  ASSERT_GE(photos, 2u);
  dripNext("/upload_file.cgi");
  sim.clearLog();
  backup.checkNeedAutoUpload();
  ASSERT_TRUE(waitFor([&] { return backup.totalNobackupTaskArray()->empty() && !backup.isStartUploadTask(); },
                      kBound + 8));
  EXPECT_TRUE(sim.faults().empty()) << "the first reply dripped";
  EXPECT_EQ(requests("/upload_file.cgi").size(), photos);
  auto recorded = db().getFinishedAutoBackupedFiles();
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->size(), photos - 1) << "every photo but the first is recorded";
}

}  // namespace
}  // namespace velk::stalled_transfer_test
