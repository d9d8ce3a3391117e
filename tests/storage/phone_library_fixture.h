// The transfer engine's tests: a phone whose photo library is a folder of
// sample media, logged in to the simulated router locally and signed in to
// an account, with a fresh engine and no media database, noting each
// transfer that ends.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "api/api_fixture.h"
#include "core/file_manager.h"
#include "platform/paths.h"
#include "platform/photo_library.h"
#include "platform/view/application.h"
#include "sim/storage_sample_media.h"
#include "storage/auto_upload_manager.h"
#include "storage/photo_manager.h"
#include "storage/task_manager.h"
#include "storage/usb_disk_manager.h"

namespace velk::test {

// The signed-in account's id.
inline constexpr const char* kQid = "4321";

// The name of a case of a test run on both kinds of router (PhoneLibraryTest::keptAlive).
inline std::string connectionName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "KeptAlive" : "Fresh";
}

class PhoneLibraryTest : public SimTest {
 protected:
  using Clock = std::chrono::steady_clock;

  PhoneLibraryTest() = default;
  // A simulated router with other deployment values than the defaults.
  explicit PhoneLibraryTest(sim::SimConfig config) : SimTest(std::move(config)) {}
  // A router that closes each connection after its reply (false), or one
  // that keeps its connections alive for the next requests (true).
  static sim::SimConfig keptAlive(bool kept) {
    sim::SimConfig config;
    config.keepAlive = kept ? 16 : 1;
    return config;
  }

  void SetUp() override {
    SimTest::SetUp();
    library = std::filesystem::temp_directory_path() /
              ("velk-phone-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(library);
    std::string error;
    ASSERT_TRUE(sim::samples::makeSampleLibrary(library, &error)) << error;
    photos::Library::shared().setRoot(library);
    database = *VELKFileManager::shareInstance().getFilePathInDocument(VELKUSBDiskManager::kDatabaseName);
    resetEngine();
    removeDatabaseFiles();
    loginLocally();
    signInTester(kQid);
  }
  void TearDown() override {
    resetEngine();
    manager().uploadFinishBlock = nullptr;  // this fixture goes
    manager().downFinishBlock = nullptr;
    removeDatabaseFiles();
    photos::Library::shared().setRoot({});
    std::filesystem::remove_all(library);
    SimTest::TearDown();
  }
  // The engine as a new run finds it, noting the transfers that end from now.
  void resetEngine() {
    VELKStorageTaskManager::shareManager().resetForTesting();
    VELKStorageAutoUploadManager::shareManager().resetForTesting();
    VELKStoragePhotoManager::sharedManager().resetForTesting();
    VELKUSBDiskManager::sharedUSBDiskManager().closeForTesting();
    ui::Application::shared().setIdleTimerDisabled(false);
    finished.clear();
    finishedAfter.clear();
    auto noteFinish = [this](const VELKTransferTaskRef& t) {
      finished.push_back(t);
      finishedAfter.push_back(std::chrono::duration<double>(Clock::now() - started).count());
    };
    manager().uploadFinishBlock = noteFinish;
    manager().downFinishBlock = noteFinish;
  }
  // The media database with its companions and every copy set aside.
  void removeDatabaseFiles() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(database.parent_path(), ec)) {
      if (entry.path().filename().string().starts_with(VELKUSBDiskManager::kDatabaseName))
        std::filesystem::remove(entry.path(), ec);
    }
  }
  static VELKStorageTaskManager& manager() { return VELKStorageTaskManager::shareManager(); }
  static VELKUSBDiskManager& db() { return VELKUSBDiskManager::sharedUSBDiskManager(); }
  // An upload of the phone's photo `name` to the disk's `folder`.
  VELKTransferTaskRef uploadTask(const std::string& name, const std::string& folder = "/我的相册") const {
    auto t = std::make_shared<VELKTransferTaskInfo>();
    t->filename = name;
    t->upload_path = folder;
    t->size = static_cast<std::int64_t>(std::filesystem::file_size(library / name));
    t->setUrl(photos::Library::urlForFileName(name));
    return t;
  }
  // The address of the disk album's file `name`, as the album's list gives it.
  static std::string downloadUrl(const std::string& name) {
    VELKStorageFileInfo entry;
    entry.name = name;
    entry.rootPath = "/我的相册";
    return entry.mediaUrl();
  }
  // A download of the disk album's file `name`, of the size the list says.
  static VELKTransferTaskRef downloadTask(const std::string& name, std::int64_t size) {
    auto t = std::make_shared<VELKTransferTaskInfo>();
    t->filename = name;
    t->transfer_type = 1;
    t->size = size;
    t->setUrl(downloadUrl(name));
    return t;
  }
  // Automatic backup turned on and its first look at the library: the
  // photos it found to back up (0 when it found none in time).
  std::size_t startAutomaticBackup() {
    auto& backup = VELKStorageAutoUploadManager::shareManager();
    db().saveUserConfigInfoForCurrentUserAdnRouter({true, false});
    backup.checkNeedAutoUpload();
    if (!waitFor([&] { return backup.totalNobackupTaskArray().has_value(); })) return 0;
    return backup.totalNobackupTaskArray()->size();
  }
  // The album folder of the simulated router's USB disk.
  std::filesystem::path diskAlbum() const { return std::filesystem::path(sim.routerState().usbDiskRoot) / "我的相册"; }
  static std::string bytesOf(const std::filesystem::path& p) { return paths::readFile(p).value_or("(missing)"); }

  std::filesystem::path library;   // the phone's photo library
  std::filesystem::path database;  // the media database's file
  Clock::time_point started = Clock::now();
  std::vector<VELKTransferTaskRef> finished;
  std::vector<double> finishedAfter;  // seconds from the fixture's start
};

}  // namespace velk::test
