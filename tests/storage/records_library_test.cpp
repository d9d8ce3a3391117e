// The transfer task's rules (progress, written bytes, speed ticks, asset
// look-up), the backup switches' archive, and the phone's photo library over
// a folder: kinds, sizes, dates (EXIF or the file's time), look-up by
// address, saving into the album and the notices of new files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/date_additions.h"
#include "platform/notification_center.h"
#include "platform/photo_library.h"
#include "sim/storage_sample_media.h"
#include "storage/photo_manager.h"
#include "storage/storage_records.h"
#include "support/loop_fixture.h"

namespace velk::test {
namespace {

namespace fs = std::filesystem;
using velk::photos::AssetType;
using velk::photos::Library;

class LibraryTest : public RealClockTest {
 protected:
  void SetUp() override {
    RealClockTest::SetUp();
    dir = fs::temp_directory_path() / ("velk-library-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    Library::shared().setRoot(dir);
    Library::shared().setAccessError(0);
    VELKStoragePhotoManager::sharedManager().resetForTesting();
  }
  void TearDown() override {
    Library::shared().stopWatching();
    Library::shared().setAccessError(0);
    Library::shared().setRoot({});
    fs::remove_all(dir);
    RealClockTest::TearDown();
  }
  fs::path dir;
};

TEST_F(LibraryTest, TaskProgressWrittenBytesAndSpeedFollowTheirRules) {
  auto task = std::make_shared<VELKTransferTaskInfo>();
  task->size = 100;
  std::vector<double> progress;
  std::vector<std::int64_t> written;
  std::vector<double> speeds;
  task->progressChangeBlock = [&](double p) { progress.push_back(p); };
  task->totalWrittenSizeChangeBlock = [&](std::int64_t b) { written.push_back(b); };
  task->speedChangeBlock = [&](double s) { speeds.push_back(s); };

  task->setProgress(0.6);
  task->setProgress(0.4);  // lower: ignored, not told
  task->setProgress(0.6);  // equal: taken and told
  EXPECT_EQ(progress, (std::vector<double>{0.6, 0.6}));
  EXPECT_EQ(task->progress(), 0.6);

  task->setTotalWrittenSize(40);
  task->setTotalWrittenSize(101);  // above the size: ignored
  EXPECT_EQ(written, (std::vector<std::int64_t>{40}));

  // The first waiting mark starts the timer, which ticks once at once.
  task->setIsWaitingTransfer(true);
  ASSERT_TRUE(task->hasSpeedTimer());
  task->onSpeedChangeHanlder();  // nothing written since the last tick
  task->setTotalWrittenSize(70);
  task->onSpeedChangeHanlder();
  EXPECT_EQ(speeds, (std::vector<double>{40, 0, 30}));
  task->setTransfer_state(2);
  EXPECT_TRUE(task->hasSpeedTimer());
  task->setTransfer_state(1);
  EXPECT_FALSE(task->hasSpeedTimer());

  // A download never looks an asset up.
  auto download = std::make_shared<VELKTransferTaskInfo>();
  download->transfer_type = 1;
  download->setUrl("http://127.0.0.1:1/sdownload/1%2Fa/x.jpg");
  bool called = false;
  download->loadAsset([&](velk::photos::AssetRef) { called = true; });
  loop().runUntil([] { return false; }, 0.2);
  EXPECT_FALSE(called);
}

TEST_F(LibraryTest, BackupSwitchesReadMissingKeysAsOff) {
  const struct {
    nlohmann::json coder;
    bool image, video;
  } cases[] = {{{{"auto_backup_phone_image", true}}, true, false},
               {{{"auto_backup_phone_video", true}, {"auto_backup_phone_image", false}}, false, true},
               {nlohmann::json(), false, false},
               {{{"auto_backup_phone_image", "yes"}}, false, false}};
  for (const auto& c : cases) {
    auto info = VELKBackupConfigInfo::initWithCoder(c.coder);
    EXPECT_EQ(info.autoBackupPhoneImage, c.image) << c.coder;
    EXPECT_EQ(info.autoBackupPhoneVideo, c.video) << c.coder;
    auto again = VELKBackupConfigInfo::initWithCoder(info.encodeWithCoder());
    EXPECT_EQ(again.autoBackupPhoneImage, c.image);
  }
}

// The sample library: three pictures (two with an EXIF date), a video and a
// text file; an empty picture is left out; the video's duration is read.
TEST_F(LibraryTest, ListsPhotosAndVideosWithTheirDates) {
  std::string error;
  ASSERT_TRUE(velk::sim::samples::makeSampleLibrary(dir, &error)) << error;
  std::ofstream(dir / "empty.jpg");
  std::ofstream(dir / ".partial.jpg") << "x";

  std::optional<std::vector<VELKStorageAssetModelRef>> listed;
  VELKStoragePhotoManager::sharedManager().loadAllPhotosSuccess(
      [&](const auto& models) { listed = models; }, [&](const std::string& why) { FAIL() << why; });
  ASSERT_TRUE(waitFor([&] { return listed.has_value(); }));
  std::map<std::string, VELKStorageAssetModelRef> byName;
  for (const auto& m : *listed) byName[m->fileName()] = m;
  ASSERT_EQ(byName.size(), 4u);
  EXPECT_EQ(byName["IMG_0001.JPG"]->assetType, 1u);
  EXPECT_EQ(byName["VID_0003.MP4"]->assetType, 2u);
  EXPECT_NEAR(byName["VID_0003.MP4"]->videoDuration(), 2.0, 0.1);
  EXPECT_EQ(byName["drawing.jpg"]->size(), static_cast<std::int64_t>(fs::file_size(dir / "drawing.jpg")));
  // The EXIF date of the original, in local time; without one, the file's time.
  const auto exif = parseDate("2024-05-01 10:00:00", "yyyy-MM-dd HH:mm:ss");
  ASSERT_TRUE(exif);
  EXPECT_EQ(*byName["IMG_0001.JPG"]->date(), timeIntervalSince1970(*exif));
  EXPECT_GT(*byName["drawing.jpg"]->date(), timeIntervalSince1970(*exif));
  // Oldest first.
  EXPECT_EQ(listed->front()->fileName(), "IMG_0001.JPG");
  auto thumb = byName["IMG_0002.JPG"]->thumbnail();
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->width, 120);
  EXPECT_EQ(thumb->height, 160);

  // Refused access: the person's refusal has its own text.
  VELKStoragePhotoManager::sharedManager().resetForTesting();
  for (const auto& [code, text] : {std::pair{velk::photos::kAccessUserDeniedError, "用户拒绝访问"},
                                   std::pair{velk::photos::kReadError, "未知错误"}}) {
    Library::shared().setAccessError(code);
    std::optional<std::string> failed;
    VELKStoragePhotoManager::sharedManager().loadAllPhotosSuccess([](const auto&) {},
                                                                   [&](const std::string& why) { failed = why; });
    ASSERT_TRUE(waitFor([&] { return failed.has_value(); }));
    EXPECT_EQ(*failed, text);
  }
}

// An address finds its file and nothing outside the folder; an address no
// file answers to gets an answer too (no asset), so no caller waits for ever.
TEST_F(LibraryTest, AssetsAreFoundByAddressOnlyInsideTheFolder) {
  fs::create_directories(dir);
  std::ofstream(dir / "a b.jpg") << "abc";
  std::ofstream(dir.parent_path() / "outside.jpg") << "secret";
  struct Case {
    std::string url;
    bool found;
  } cases[] = {{Library::urlForFileName("a b.jpg"), true},
               {std::string(velk::photos::kAssetUrlPrefix) + "..%2Foutside.jpg", false},
               {std::string(velk::photos::kAssetUrlPrefix) + "..", false},
               {std::string(velk::photos::kAssetUrlPrefix) + "missing.jpg", false},
               {"file:///etc/passwd", false}};
  for (const auto& c : cases) {
    bool answered = false;
    velk::photos::AssetRef asset;
    VELKStoragePhotoManager::sharedManager().assetForURL(c.url, [&](velk::photos::AssetRef a) {
      answered = true;
      asset = a;
    });
    ASSERT_TRUE(waitFor([&] { return answered; })) << c.url;
    EXPECT_EQ(asset != nullptr, c.found) << c.url;
  }
  fs::remove(dir.parent_path() / "outside.jpg");
}

// Saving into the album: a free name next to a taken one; a moved video; and
// a notice for each new file of the watched folder.
TEST_F(LibraryTest, SavedFilesAppearWithANotice) {
  ASSERT_TRUE(Library::shared().startWatching());
  std::vector<std::string> noticed;
  auto token = NotificationCenter::defaultCenter().addObserver(
      velk::photos::kPhotoLibraryChangedNotification, nullptr, OperationQueue::mainQueue(),
      [&](const Notification& n) {
        for (const auto& name : n.userInfo["names"]) noticed.push_back(name.get<std::string>());
      });
  velk::photos::LibraryError error;
  auto first = Library::shared().writeImageData("one", "p.jpg", &error);
  auto second = Library::shared().writeImageData("two", "p.jpg", &error);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*second, Library::urlForFileName("p (1).jpg"));
  const fs::path video = fs::temp_directory_path() / ("velk-video-" + std::to_string(::getpid()) + ".mp4");
  std::ofstream(video) << "movie";
  ASSERT_TRUE(Library::shared().writeVideoAtPath(video, &error));
  EXPECT_FALSE(fs::exists(video));
  EXPECT_TRUE(waitFor([&] { return noticed.size() >= 3; }));
  std::sort(noticed.begin(), noticed.end());
  EXPECT_EQ(noticed, (std::vector<std::string>{"p (1).jpg", "p.jpg", video.filename().string()}));
  NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace
}  // namespace velk::test
