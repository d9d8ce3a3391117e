// The transfer task's rules (progress, written bytes, speed ticks, asset
// look-up), the backup switches' archive, and the phone's photo library over
// a folder: kinds, sizes, dates (EXIF or the file's time), look-up by
// address, saving into the album and the notices of new files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/date_additions.h"
#include "platform/notification_center.h"
#include "platform/photo_library.h"
#include "sim/storage_sample_media.h"
#include "storage/photo_manager.h"
#include "sim/sample_pictures.h"
#include "storage/storage_records.h"
#include "storage/task_manager.h"
#include "support/child_process.h"
#include "support/loop_fixture.h"

namespace velk::test {
namespace {

namespace fs = std::filesystem;
using velk::photos::AssetType;
using velk::photos::Library;

// Saves the downloaded file args[1] into the album at args[0] as the
// download queue does (moved, or with args[2] "copy" copied), running this
// process's loop until it is done: whether it was, and how far the resident
// memory rose above what it held before.
VELK_CHILD_WORK(saveDownloadedPhoto) {
  Library::shared().setRoot(args.at(0));
  Library::shared().setCopyOnlyForTesting(args.at(2) == "copy");
  resetPeakResident();
  const long before = residentKb();
  bool done = false, saved = false;
  VELKStorageTaskManager::shareManager().savePhotoAndVideoToAblum(
      args.at(1), [&](std::optional<velk::photos::LibraryError> failed) {
        saved = !failed;
        done = true;
      });
  velk::RunLoop::main().runUntil([&] { return done; }, 100);
  std::printf("saved %d\nrise_kb %ld\n", saved ? 1 : 0, peakResidentKb() - before);
  return 0;
}

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Whether the bytes are whole UTF-8 characters.
bool wholeUtf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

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

// Downloaded photos and videos whose names take all of a file name's 255
// bytes, or nearly, in one-byte and in three-byte characters, saved twice
// each (moved into the album and copied): both land, the second under a name
// shortened to fit (never inside a character), keeping its ending.
TEST_F(LibraryTest, DownloadsWithTheLongestNamesAreSaved) {
  const fs::path downloads = dir.parent_path() / (dir.filename().string() + "-downloads");
  fs::create_directories(downloads);
  auto nameOf = [](std::size_t length, bool wide, const std::string& ending) {
    const std::size_t stem = length - ending.size();
    std::string name(wide ? stem % 3 : stem, 'a');
    while (wide && name.size() < stem) name += "照";
    return name + ending;
  };
  auto save = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(downloads / name, std::ios::binary) << bytes;
    std::optional<velk::photos::LibraryError> failed;
    bool done = false;
    VELKStorageTaskManager::shareManager().savePhotoAndVideoToAblum((downloads / name).string(),
                                                                     [&](std::optional<velk::photos::LibraryError> e) {
                                                                       failed = e;
                                                                       done = true;
                                                                     });
    EXPECT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(failed) << name.size() << " bytes: " << (failed ? failed->message : "");
  };
  for (const char* mode : {"moved", "copied"}) {
    Library::shared().setCopyOnlyForTesting(std::string(mode) == "copied");
    for (const std::string ending : {".jpg", ".mp4"}) {
      for (bool wide : {false, true}) {
        for (std::size_t length = 250; length <= 255; ++length) {
          const std::string name = nameOf(length, wide, ending);
          SCOPED_TRACE(std::string(mode) + ", " + std::to_string(length) + " bytes" + (wide ? ", 照" : "") + ending);
          fs::remove_all(dir);
          save(name, "first");
          save(name, "second");
          std::vector<std::string> saved;
          for (const auto& e : fs::directory_iterator(dir)) saved.push_back(e.path().filename().string());
          ASSERT_EQ(saved.size(), 2u) << "nothing else (no partial file) in the album";
          if (saved[1] == name) std::swap(saved[0], saved[1]);
          ASSERT_EQ(saved[0], name);
          EXPECT_EQ(contentOf(dir / saved[0]), "first");
          EXPECT_EQ(contentOf(dir / saved[1]), "second");
          EXPECT_LE(saved[1].size(), 255u);
          EXPECT_TRUE(wholeUtf8(saved[1])) << saved[1];
          EXPECT_EQ(saved[1].substr(saved[1].size() - 8), " (1)" + ending);
        }
      }
    }
  }
  Library::shared().setCopyOnlyForTesting(false);
  fs::remove_all(downloads);
}

// A downloaded photo of 2 GB (a sparse file: a JPEG's head, a mark in the
// middle, its last bytes) saved into the album, moved and copied, in a
// process of its own: its memory rises by less than 100 MB, and the album's
// file has the same size and bytes (a copy keeps the holes).
TEST_F(LibraryTest, ATwoGigabytePhotoIsSavedWithoutBeingHeldInMemory) {
  constexpr off_t kSize = off_t{2} << 30;
  const fs::path downloads = dir.parent_path() / (dir.filename().string() + "-downloads");
  const std::string head = sim::samples::flatJpeg(64, 64);
  const std::string tail = std::string(64 << 10, 'z');
  for (const char* mode : {"move", "copy"}) {
    SCOPED_TRACE(mode);
    fs::remove_all(dir);
    fs::create_directories(downloads);
    const fs::path file = downloads / "big photo.jpg";
    {
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
      ASSERT_EQ(::pwrite(fd, "mark", 4, kSize / 2), 4);
      ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), kSize - static_cast<off_t>(tail.size())),
                static_cast<ssize_t>(tail.size()));
      ::close(fd);
    }
    auto run = runChildWork("saveDownloadedPhoto", {dir.string(), file.string(), mode}, 110);
    ASSERT_EQ(run.status, 0) << run.output;
    auto figures = run.figures();
    EXPECT_EQ(figures["saved"], "1");
    EXPECT_LT(std::stol(figures["rise_kb"]), 100 * 1000) << "KiB";
    const fs::path saved = dir / "big photo.jpg";
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(fs::file_size(saved), static_cast<std::uintmax_t>(kSize));
    EXPECT_FALSE(fs::exists(file)) << "the download goes once saved";
    std::ifstream in(saved, std::ios::binary);
    auto read = [&](off_t at, std::size_t n) {
      std::string out(n, '\0');
      in.seekg(at);
      in.read(out.data(), static_cast<std::streamsize>(n));
      return out;
    };
    EXPECT_EQ(read(0, head.size()), head);
    EXPECT_EQ(read(kSize / 2, 4), "mark");
    EXPECT_EQ(read(kSize - static_cast<off_t>(tail.size()), tail.size()), tail);
    EXPECT_EQ(read(kSize / 4, 8), std::string(8, '\0'));
    struct stat st {};
    ASSERT_EQ(::stat(saved.c_str(), &st), 0);
    EXPECT_LT(static_cast<long long>(st.st_blocks) * 512, 64LL << 20) << "holes kept";
    in.close();
    fs::remove_all(dir);
    fs::remove_all(downloads);
  }
}

}  // namespace
}  // namespace velk::test
