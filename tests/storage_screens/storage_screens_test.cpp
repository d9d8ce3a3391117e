// The storage screens against the simulated router, whose USB disk is a real
// folder: the USB check's states into the tab bar, the albums with their name
// rules, the album detail's batched moves, the return to a fresh check on a
// lost disk, the transfer list, and the settings with their two choices.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "core/data_persister.h"
#include "core/file_manager.h"
#include "platform/photo_library.h"
#include "session/current_router.h"
#include "session/session_fixture.h"
#include "sim/sample_pictures.h"
#include "sim/storage_disk.h"
#include "sim/storage_sample_media.h"
#include "storage/photo_manager.h"
#include "storage/screens/storage_screens.h"
#include "storage/task_manager.h"
#include "storage/usb_disk_manager.h"
#include "support/pictures/text_place.h"
#include "uikit/alert.h"
#include "uikit/hud.h"

namespace velk::storage_screens_test {
namespace {

namespace fs = std::filesystem;
using velk::ui::Driver;

constexpr const char* kCgi = "/app/cloud_Orb/torvex.cgi";
// The storage actions are spread over two CGIs, so actions() and count() read both. The checks
// that look at the form fields of single requests read kCgi alone.
constexpr const char* kRemoteCgi = "/storage/storage_manage.cgi";

// Base of every test here: a sample photo library in its own folder, shared managers reset to a
// clean start, a plain home screen, and a phone logged in to the simulated router. Tests push a
// screen above home, change the router's disk behind it, and wait for the screen to follow.
class StorageScreensTest : public velk::session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The process id keeps test programs that run at the same time out of each other's library.
    // The remove_all clears what an earlier test of this same process left under the same name.
    library = fs::temp_directory_path() / ("velk-phone-screens-" + std::to_string(::getpid()));
    fs::remove_all(library);
    std::string error;
    ASSERT_TRUE(velk::sim::samples::makeSampleLibrary(library, &error)) << error;
    photos::Library::shared().setRoot(library);
    // These managers are shared objects that outlive a single test, so queues and photo state are
    // reset here and not left to a new fixture object.
    VELKStorageTaskManager::shareManager().resetForTesting();
    VELKStoragePhotoManager::sharedManager().resetForTesting();
    // The database is closed before its file is removed. On a POSIX system an open handle keeps a
    // deleted file alive, and the rows of the previous test would still be read through it.
    VELKUSBDiskManager::sharedUSBDiskManager().closeForTesting();
    if (auto path = VELKFileManager::shareInstance().getFilePathInDocument(VELKUSBDiskManager::kDatabaseName))
      fs::remove(*path);
    // home stays at the bottom of the navigation stack. The stack checks below count it, so a size
    // of 2 means home plus one storage screen.
    home = showScreen();
    loginLocally();
    signInWithRouter(VELKRouterManager::manager().currentRouter());
  }
  // The task queue is reset while the library folder still exists, since queued uploads read their
  // files from it. The base class is torn down last because the queue works on its session.
  void TearDown() override {
    VELKStorageTaskManager::shareManager().resetForTesting();
    fs::remove_all(library);
    SessionTest::TearDown();
  }

  // Puts a screen on the stack without animation and lets the interface settle. A screen that
  // needs values such as rootPath beforehand is built by the caller and passed in; otherwise a
  // default one is made.
  template <typename T>
  std::shared_ptr<T> push(std::shared_ptr<T> screen = std::make_shared<T>()) {
    home->navigationController()->pushViewController(screen, false);
    driver.settle();
    return screen;
  }
  // The storage actions the router received, on both of its storage CGIs.
  std::vector<std::string> actions() const {
    // The result is grouped by CGI, with the entries of kCgi first, so its order is not the order
    // of arrival. A request without an action field adds an empty string.
    std::vector<std::string> out;
    for (const char* path : {kCgi, kRemoteCgi})
      for (const auto& e : requests(path)) out.push_back(e.form.value("action", ""));
    return out;
  }
  // Nothing in these tests clears the router's log, so the count runs from the start of the log.
  // Where earlier requests may be included, a test takes a baseline first and compares against it.
  std::size_t count(const std::string& action) const {
    auto all = actions();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), action));
  }
  // The root is worked out from the router state, so it is fetched inside updateRouter and copied
  // out through the captured variable.
  fs::path disk() {
    fs::path root;
    sim.updateRouter([&](velk::sim::RouterState& r) { root = velk::sim::disk::root(r); });
    return root;
  }
  void usb(const std::string& state) {
    sim.updateRouter([&](velk::sim::RouterState& r) { velk::sim::disk::setUsbState(r, state); });
  }
  std::shared_ptr<ui::ViewController> top() const { return home->navigationController()->topViewController(); }
  // Returns false when no alert is up, otherwise what pressButton reports. Text is entered only
  // into an alert with a text field, and an empty `typed` leaves the field as it is; a blank name
  // therefore has to be typed as spaces.
  bool answerAlert(const std::string& button, const std::string& typed = "") {
    auto alert = uikit::AlertView::currentAlertView();
    if (!alert) return false;
    if (auto field = std::dynamic_pointer_cast<VELKTextFieldAlertView>(alert); field && !typed.empty())
      field->inputView()->setText(typed);
    const bool pressed = alert->pressButton(button);
    driver.settle();
    return pressed;
  }
  // An album folder of the disk holding `files` pictures, opened, in its
  // select mode with all of them selected.
  std::shared_ptr<VELKRouterPhotoDetailViewController> albumWithAllSelected(const std::string& folder, int files) {
    // The files hold a single "x" under the names 0.jpg, 1.jpg and so on. That is enough to be
    // listed, selected and moved, but they do not decode as pictures.
    fs::create_directories(disk() / folder);
    for (int i = 0; i < files; ++i) std::ofstream(disk() / folder / (std::to_string(i) + ".jpg")) << "x";
    auto detail = std::make_shared<VELKRouterPhotoDetailViewController>();
    detail->rootPath = "/" + folder;
    push(detail);
    // Selecting everything works on the rows loaded so far, so the full listing must be in before
    // the two presses. With 31 files, the second press then selects 31.
    EXPECT_TRUE(waitFor([&] { return detail->listArray.size() == static_cast<std::size_t>(files); }));
    detail->rightNavItemPressed();  // select mode
    detail->rightNavItemPressed();  // all
    return detail;
  }
  // Gives an empty string when there is no toast, when it has stopped showing, or when it has no
  // details label. Comparing with "" therefore checks that nothing is shown.
  static std::string toastOn(const ui::ViewController& vc) {
    auto hud = ShowToast::currentToast(vc);
    return hud && hud->isShowing() && hud->detailsLabel() ? hud->detailsLabel()->text() : "";
  }

  fs::path library;
  std::shared_ptr<velk::session_test::PlainScreen> home;
};

// Takes one check screen through its states in order: 1 without a disk, 0 while it asks about the
// plug-in, 3 while that installs, 4 when ready. The tab bar then replaces the screen.
TEST_F(StorageScreensTest, UsbCheckWalksItsStatesIntoTheTabBar) {
  usb("out");
  auto check = push<VELKUSBDeviceCheckViewController>();
  // The flag is set while the check is on the stack and must be cleared again once the tab bar has
  // taken over, which is checked further down.
  EXPECT_TRUE(SettingsStore::standard().boolForKey(settings_keys::kNotAllowPop));
  ASSERT_TRUE(waitFor([&] { return check->checkState == 1; }));
  EXPECT_EQ(check->titleLabel->text(), "请插入移动磁盘");
  // Asked again every 3 s while no disk is there.
  const auto asked = count("getdiskinfo");
  // 3.1 s is just past the 3 s interval, so at least one more getdiskinfo is due. The check asks
  // for an increase and not for an exact number.
  pass(3.1);
  EXPECT_GT(count("getdiskinfo"), asked);

  usb("in");
  // State 0 by itself would not show that the check got past the disk question, so the condition
  // also requires a getpreloadinfo request.
  ASSERT_TRUE(waitFor([&] { return check->checkState == 0 && count("getpreloadinfo") > 0; }, 5));
  // State 3 passes on to 4 without any input, so the states are waited for one after another.
  // Waiting straight for 4 would not show that the installing state was reached.
  ASSERT_TRUE(waitFor([&] { return check->checkState == 3; }, 5)) << "the plug-in installs";
  EXPECT_NE(check->descLabel->text().find("正在安装手机备份的初始化程序"), std::string::npos);
  ASSERT_TRUE(waitFor([&] { return check->checkState == 4; }, 5));
  EXPECT_EQ(count("addclouduser"), 1u);
  ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<VELKStorageTabBarViewController>(top()) != nullptr; }, 3));
  auto stack = home->navigationController()->viewControllers();
  EXPECT_EQ(stack.size(), 2u) << "the tab bar took the check's place";
  auto tabs = std::dynamic_pointer_cast<VELKStorageTabBarViewController>(top());
  ASSERT_EQ(tabs->tabBar()->items().size(), 4u);
  EXPECT_EQ(tabs->tabBar()->items()[2].title, "传输列表");
  EXPECT_FALSE(SettingsStore::standard().boolForKey(settings_keys::kNotAllowPop));
  // A further second gives a repeated request time to arrive, so the count below means exactly one
  // getcloudbackupdir and not merely the first of several.
  pass(1);
  EXPECT_EQ(count("getcloudbackupdir"), 1u);
  EXPECT_EQ(VELKUSBDiskManager::sharedUSBDiskManager().getPluginPathForCurrentRouterAndUser(), "sda1");
}

// The new disk brings two folders and the test adds "aaa", which makes 3. "aaa" would come first
// in plain byte order, so finding the default album at index 0 shows that it is placed there on
// purpose.
TEST_F(StorageScreensTest, AlbumsKeepTheDefaultFirstAndCheckNames) {
  fs::create_directories(disk() / "aaa");
  auto albums = push<VELKRouterPhotoViewController>();
  ASSERT_TRUE(waitFor([&] { return albums->listArray.size() == 3; }));
  EXPECT_EQ(albums->listArray[0]->name, "我的相册");

  // The four refused names come before the accepted one, so the list stays at 3 albums until the
  // last case makes it 4. The three spaces are refused as an empty name, and the name of 21 digits
  // as too long.
  struct NameCase {
    const char* typed;
    const char* refusal;  // "" when accepted
  } cases[] = {{"   ", "相册名称不能为空"},
               {"aaa", "相册名称已存在"},
               {"a%b", "相册名称不能包含特殊字符?*/\\<>:\"|.&='%"},
               {"123456789012345678901", "相册名称过长"},
               {"旅行 2024", ""}};
  for (const auto& c : cases) {
    albums->rightNavItemPressed();
    ASSERT_TRUE(answerAlert("确定", c.typed)) << c.typed;
    if (*c.refusal) {
      EXPECT_EQ(toastOn(*albums), c.refusal) << c.typed;
    } else {
      ASSERT_TRUE(waitFor([&] { return albums->listArray.size() == 4; })) << c.typed;
    }
  }
  EXPECT_TRUE(fs::is_directory(disk() / "旅行2024")) << "spaces are dropped";
  // Five names were entered and one was accepted, so a single mkdir shows that the four refusals
  // were decided on the phone.
  EXPECT_EQ(count("mkdir"), 1u) << "refused names send nothing";

  // Renaming the backup folder moves the backup folder along.
  auto& store = VELKUSBDiskManager::sharedUSBDiskManager();
  // The stored backup folder is a path with a leading slash, while the rename and delete actions
  // take the bare folder name. The rename has to turn "/aaa" into "/bbb" in the store.
  store.saveCurrentBackupFolderPathForCurrentUserAndRouter(std::string("/aaa"));
  albums->renameActionWithDirName("aaa");
  ASSERT_TRUE(answerAlert("确定", "bbb"));
  ASSERT_TRUE(waitFor([&] { return fs::is_directory(disk() / "bbb"); }));
  // The disk is renamed before the answer reaches the phone.
  EXPECT_TRUE(waitFor([&] { return store.getCurrentBackupFloderPathForCurrentUserAndRouter() == "/bbb"; }))
      << store.getCurrentBackupFloderPathForCurrentUserAndRouter();

  albums->deleteActionWithDirName("bbb");
  ASSERT_TRUE(answerAlert("确定"));
  ASSERT_TRUE(waitFor([&] { return !fs::exists(disk() / "bbb"); }));
  // Creating an album made the list 4, the rename kept it at 4, and the deletion brings it back to
  // 3.
  ASSERT_TRUE(waitFor([&] { return albums->listArray.size() == 3; }));
}

// 31 is the smallest number that does not fit one batch of 30, so the move must go out as two
// requests, with 30 paths and 1 path.
TEST_F(StorageScreensTest, DetailMovesInBatchesOfThirty) {
  fs::create_directories(disk() / "dest");
  auto detail = albumWithAllSelected("many", 31);
  EXPECT_EQ(detail->selectedArray.size(), 31u);
  const auto moves = count("move");
  detail->requestMoveFilesToNewPath("/dest");
  // Waits for the second request and for the toast, because the request count alone can be reached
  // before the phone has dealt with the last answer.
  ASSERT_TRUE(waitFor([&] { return count("move") == moves + 2 && ShowToast::currentToast(*detail); }));
  std::vector<std::size_t> batch;
  for (const auto& e : requests(kCgi)) {
    if (e.form.value("action", "") != "move") continue;
    // The paths travel as a JSON array in one form field, so the batch size is the length of that
    // array. A request without the field would count as 0 and fail the comparison.
    batch.push_back(nlohmann::json::parse(e.form.value("paths", "[]")).size());
    EXPECT_EQ(e.form.value("newpath", ""), "/dest");
  }
  EXPECT_EQ(batch, (std::vector<std::size_t>{30, 1}));
  ASSERT_TRUE(waitFor([&] { return detail->listArray.empty() && !detail->isSelectModel; }, 5));
  // The requests show what was asked for; counting the files in the target folder shows that the
  // disk really holds all 31.
  EXPECT_EQ(std::distance(fs::directory_iterator(disk() / "dest"), fs::directory_iterator{}), 31);
}

// The grid cells under a view.
void collectCells(const ui::View& root, std::vector<std::shared_ptr<VELKStorageAssetViewCell>>& cells) {
  // Walks the tree depth first and appends to the caller's vector, so the cells are found however
  // deep the grid keeps them.
  for (const auto& v : root.subviews()) {
    if (auto cell = std::dynamic_pointer_cast<VELKStorageAssetViewCell>(v)) cells.push_back(cell);
    collectCells(*v, cells);
  }
}

// Pictures and videos on the disk come to the grid decoded: the picture is
// fetched with the router session's headers, the video's first frame read;
// a picture too large to decode (16,000 x 16,000 at 16 bits a channel) keeps
// the placeholder in its cell.
TEST_F(StorageScreensTest, DetailShowsDecodedThumbnails) {
  fs::create_directories(disk() / "real");
  std::ofstream(disk() / "real" / "shot.jpg", std::ios::binary) << *velk::sim::samples::drawJpeg(640, 480, 7);
  // 16,000 x 16,000 is 256 million pixels, or 512 MB for each 16-bit channel once decoded. A flat
  // picture still compresses to a small file, so only the decoded size stands in the way.
  std::ofstream(disk() / "real" / "huge.png", std::ios::binary) << velk::sim::samples::flatPng(16000, 16000, 16, 2);
  std::string error;
  ASSERT_TRUE(velk::sim::samples::encodeVideo(disk() / "real" / "clip.mp4", 320, 240, 5, &error)) << error;
  auto detail = std::make_shared<VELKRouterPhotoDetailViewController>();
  detail->rootPath = "/real";
  push(detail);
  ASSERT_TRUE(waitFor([&] { return detail->listArray.size() == 3; }));
  // The explicit return type lets the lambda return either a thumbnail or nullptr. Null means that
  // no result has come yet, or that no file has this name.
  auto thumbnailOf = [&](const std::string& name) -> velk::api::StorageImageRef {
    for (const auto& f : detail->listArray)
      if (f->name == name) return f->thumbnailImage;
    return nullptr;
  };
  // Checks for the first bytes of the PNG signature, so the JPEG and the video frame are both
  // expected as PNG data. The hex escape ends at "P", which is not a hex digit.
  auto decoded = [&](const std::string& name) {
    auto t = thumbnailOf(name);
    return t && t->data.rfind("\x89PNG", 0) == 0;
  };
  // For huge.png the wait is for a thumbnail object and not for pixels. An object with empty data
  // is the refusal, while null would mean it is still pending.
  EXPECT_TRUE(waitFor([&] { return decoded("shot.jpg") && decoded("clip.mp4") && thumbnailOf("huge.png"); }, 20));
  EXPECT_TRUE(thumbnailOf("huge.png")->data.empty()) << "refused: its size, no pixels";
  std::vector<std::shared_ptr<VELKStorageAssetViewCell>> cells;
  collectCells(*detail->view(), cells);
  int placeholders = 0, pictures = 0;
  for (const auto& cell : cells) {
    // A cell without a picture shows the named placeholder image, and a decoded one carries its
    // picture in a data URL. The three files must split into 1 and 2.
    placeholders += cell->photoImageView->image().name() == "st_default_pic" ? 1 : 0;
    pictures += cell->photoImageView->image().url().rfind("data:image/png", 0) == 0 ? 1 : 0;
  }
  EXPECT_EQ(placeholders, 1) << "the refused picture's cell";
  EXPECT_EQ(pictures, 2);
  // One successful /sdownload/ request with a Cookie header is enough to set this; the loop does
  // not require the header on each of them.
  bool headed = false;
  for (const auto& e : sim.log())
    if (e.path.rfind("/sdownload/", 0) == 0 && e.status == 200) headed = headed || !e.header("Cookie").empty();
  EXPECT_TRUE(headed) << "the picture was fetched with the session ticket";
}

// The phone photos screen inside the tab bar: the hint shows on the first
// opening only; a tap on a photo opens the viewer, whose select button drives
// the selection and the bottom bar and whose back arrow empties both.
TEST_F(StorageScreensTest, PhonePhotosHintOnceAndTheViewerSelects) {
  // Looks at the direct subviews of the given view and returns the first hint there, or null. It
  // does not search deeper, so it has to be given the tab bar's own view.
  auto coachOf = [](const ui::View& root) -> std::shared_ptr<VELKStorageCoachMarkView> {
    for (const auto& v : root.subviews())
      if (auto mark = std::dynamic_pointer_cast<VELKStorageCoachMarkView>(v)) return mark;
    return nullptr;
  };
  // Other tests here set this key to keep the hint away, so it is removed before the tab bar is
  // built. Otherwise the hint might not appear at all.
  SettingsStore::standard().removeObject("storageHasLanuched");  // a fresh installation
  auto tabs = push<VELKStorageTabBarViewController>();
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(tabs->viewControllers()[0]);
  auto phone = std::dynamic_pointer_cast<VELKPhonePhotoViewController>(nav->topViewController());
  ASSERT_TRUE(phone);
  ASSERT_TRUE(waitFor([&] { return coachOf(*tabs->view()) != nullptr; }));
  auto mark = coachOf(*tabs->view());
  const double w = nav->view()->bounds().width();
  // The opening starts 52 from the right edge and is 40 wide, so it ends at w - 12, leaving 12
  // beside the select button.
  EXPECT_EQ(mark->markRect.minX(), w - 52);
  EXPECT_EQ(mark->markRect.minY(), 20);
  EXPECT_EQ(mark->markRect.width(), 40);
  EXPECT_EQ(mark->captionLabel->text(), "选择手机中需要备份的照片，让路由器帮您好好保存吧");
  // Faded in, the hint leaves the select button whole in its opening, and its
  // caption clear of the edges of its box.
  pass(0.5);
  auto select = driver.findFirst(ui::ViewQuery::withText("选择"), phone->view());
  ASSERT_TRUE(select);
  EXPECT_TRUE(velk::test::textsOnPlainGround(*select));
  EXPECT_TRUE(velk::test::wholeTexts(*mark->captionLabel, 6));
  mark->closeBtn->sendActions(ui::TouchUpInside);
  ASSERT_TRUE(waitFor([&] { return coachOf(*tabs->view()) == nullptr; }, 2));
  // The segment under the bar, as wide as the screen, keeps its rounded ends inside it.
  std::function<void(const ui::View&)> rounded = [&](const ui::View& v) {
    // A hidden view ends the walk for its whole subtree, since nothing below it is drawn. The walk
    // is a std::function because the lambda has to call itself by name.
    if (v.isHidden()) return;
    if (v.layer().cornerRadius > 0) {
      // Each rounded view must keep 8 points from both screen edges: on a screen 375 wide it has
      // to lie between 8 and 367. The full-width segment passes only because it has no corner
      // radius of its own.
      EXPECT_GE(v.frameInWindow().minX(), 8) << v.className();
      EXPECT_LE(v.frameInWindow().maxX(), w - 8) << v.className();
    }
    for (const auto& sub : v.subviews()) rounded(*sub);
  };
  EXPECT_EQ(phone->segment->frame().width(), w);
  rounded(*phone->segment);

  ASSERT_TRUE(waitFor([&] { return !phone->loading && !phone->shownSections().empty(); }, 20));
  auto item = phone->shownSections()[0][0];
  // Outside select mode a tap opens the viewer. Tests that press the right navigation button first
  // use the same call to select the photo.
  phone->tapItem(item);
  driver.settle();
  auto browser = std::dynamic_pointer_cast<VELKStoragePhotoBrowser>(nav->topViewController());
  ASSERT_TRUE(browser);
  EXPECT_EQ(phone->photoBrowser, browser);
  browser->onSelectBtnClick();
  driver.settle();
  EXPECT_EQ(phone->selectedAssetModelArray, std::vector<VELKStorageAssetModelRef>{item});
  ASSERT_TRUE(phone->customFooterView);
  EXPECT_TRUE(phone->customFooterView->superview()) << "selecting shows the bar";
  EXPECT_TRUE(phone->footerBackupBtn->isEnabled());
  // One press has already selected the photo, so these two take it out and put it back. The
  // selection must hold it once, not twice.
  browser->onSelectBtnClick();
  browser->onSelectBtnClick();
  driver.settle();
  EXPECT_EQ(phone->selectedAssetModelArray.size(), 1u) << "no duplicates";
  // The back arrow must clear the selection and the screen's reference to the viewer, not merely
  // pop the viewer. The bottom bar leaves a little later, so its removal is waited for.
  browser->onLeftBtnClick();
  driver.settle();
  EXPECT_EQ(nav->topViewController(), phone);
  EXPECT_TRUE(phone->selectedAssetModelArray.empty());
  EXPECT_FALSE(phone->photoBrowser);
  EXPECT_TRUE(waitFor([&] { return !phone->customFooterView->superview(); }, 2)) << "back hides the bar";

  // A second opening of the storage area shows no hint.
  home->navigationController()->popToViewController(home, false);
  auto again = push<VELKStorageTabBarViewController>();
  // Gives a hint the time it would need to appear. Checked at once, its absence would prove
  // nothing.
  pass(0.5);
  EXPECT_FALSE(coachOf(*again->view()));
}

// The phone photos load again on a pull down at the top of the grid: a photo
// taken while the storage area is open shows, and a load the library refused
// (no access) is tried again once access is given, over the empty state.
TEST_F(StorageScreensTest, PhonePhotosLoadAgainOnAPull) {
  SettingsStore::standard().setBool("storageHasLanuched", true);  // no hint over the photos
  // The access error belongs to the shared library object. A failed ASSERT returns from the test
  // early, and the destructor still clears the error then, so later tests do not start with access
  // denied.
  struct Restore {
    ~Restore() { photos::Library::shared().setAccessError(0); }
  } restore;
  // Set before the tab bar is pushed, because the photos screen makes its first load on opening
  // and that load must be the refused one.
  photos::Library::shared().setAccessError(photos::kAccessUserDeniedError);
  auto tabs = push<VELKStorageTabBarViewController>();
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(tabs->viewControllers()[0]);
  auto phone = std::dynamic_pointer_cast<VELKPhonePhotoViewController>(nav->topViewController());
  ASSERT_TRUE(phone);
  ASSERT_TRUE(waitFor([&] { return phone->noPhotoAuthority && !phone->loading; }, 20));
  EXPECT_EQ(phone->refreshHeader->state(), VELKRefreshTableHeaderView::State::Normal);
  EXPECT_EQ(phone->gridView->contentOffset(), ui::Point{}) << "the first load's refresh ended";
  // Adds up the photos of every day section, since the grid's source is grouped by day. The sample
  // library gives 4.
  auto total = [&] {
    std::size_t n = 0;
    for (const auto& day : phone->totalSourceSectionArray) n += day.size();
    return n;
  };
  // The empty state lies over the grid: the pull reaches the grid through it.
  const ui::Point at = phone->gridView->frameInWindow().center();
  auto pull = [&] { return driver.dragAt(at, {0, -160}); };

  photos::Library::shared().setAccessError(0);
  auto pulled = pull();
  // The drag must end up at the grid although it starts on the empty state above it. If that view
  // kept the touch, there would be no way to reload from the empty state.
  EXPECT_EQ(pulled.view, phone->gridView);
  ASSERT_TRUE(waitFor([&] { return !phone->noPhotoAuthority && !phone->loading; }, 20));
  EXPECT_EQ(total(), 4u);
  EXPECT_TRUE(ShowBlankIndicator::blankIndicatorView(*phone)->isHidden());
  EXPECT_EQ(phone->refreshHeader->state(), VELKRefreshTableHeaderView::State::Normal);
  EXPECT_TRUE(waitFor([&] { return phone->gridView->contentOffset() == ui::Point{}; }, 2));

  // The new file makes 5 items in the library, but the screen must stay at 4 through the half
  // second and reach 5 only after the pull.
  fs::copy_file(library / "IMG_0001.JPG", library / "IMG_0100.JPG");
  pass(0.5);
  EXPECT_EQ(total(), 4u) << "nothing reloads by itself";
  pull();
  ASSERT_TRUE(waitFor([&] { return total() == 5u && !phone->loading; }, 20));
}

// What a new disk holds opens: its album's picture and video are real, as a
// person's would be, at the sizes the disk gives.
TEST_F(StorageScreensTest, TheAlbumOfANewDiskShowsItsPictureAndVideo) {
  // No rootPath is set here, so the screen opens with its default folder, which on a new disk
  // holds these two files.
  auto detail = push<VELKRouterPhotoDetailViewController>();
  ASSERT_TRUE(waitFor([&] { return detail->listArray.size() == 2; }));
  // Looks a file up in the current list each time, so the waits below see a thumbnail that arrives
  // later. The typed null at the end matches the return type that the lambda deduces from the
  // loop.
  auto fileNamed = [&](const std::string& name) {
    for (const auto& f : detail->listArray)
      if (f->name == name) return f;
    return std::shared_ptr<VELKStorageFileInfo>();
  };
  ASSERT_TRUE(fileNamed("a b.jpg") && fileNamed("holiday.mp4"));
  EXPECT_EQ(fileNamed("holiday.mp4")->fileSize, 123456789.0);
  EXPECT_TRUE(waitFor([&] {
    return fileNamed("a b.jpg")->thumbnailImage && fileNamed("holiday.mp4")->thumbnailImage;
  }, 30));

  detail->showBigImageViewWithModel(fileNamed("a b.jpg"), nullptr);
  auto viewer = std::dynamic_pointer_cast<VELKStorageBigImageViewController>(detail->presentedViewController());
  ASSERT_TRUE(viewer);
  // Waits for the end of loading and not for Shown, so a failed load is reported by the next check
  // at once instead of using up the 30 s.
  ASSERT_TRUE(waitFor([&] { return viewer->state != VELKStorageBigImageViewController::State::Loading; }, 30));
  EXPECT_EQ(viewer->state, VELKStorageBigImageViewController::State::Shown);
  viewer->close();
  // The viewer must be fully dismissed before the player opens, since both are presented by the
  // same screen.
  ASSERT_TRUE(waitFor([&] { return !detail->presentedViewController(); }, 3));

  detail->playVideoWithURL(fileNamed("holiday.mp4")->mediaUrl());
  auto player = detail->videoController;
  ASSERT_TRUE(player);
  ASSERT_TRUE(waitFor([&] { return player->state != VELKStorageVideoPlayerViewController::State::Loading; }, 30));
  EXPECT_EQ(player->state, VELKStorageVideoPlayerViewController::State::Shown);
  player->close();
  ASSERT_TRUE(waitFor([&] { return !detail->presentedViewController(); }, 3));
}

// Photos put into the backup mark the transfer tab; the mark stays while they
// travel and goes once the transfer list is seen with nothing left to send.
TEST_F(StorageScreensTest, ABackupMarksTheTransferTabUntilTheListIsSeenEmpty) {
  SettingsStore::standard().setBool("storageHasLanuched", true);  // no hint over the photos
  auto tabs = push<VELKStorageTabBarViewController>();
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(tabs->viewControllers()[0]);
  auto phone = std::dynamic_pointer_cast<VELKPhonePhotoViewController>(nav->topViewController());
  ASSERT_TRUE(phone);
  // Reads the tab item anew on each call. The value is optional: no value means no mark, and an
  // empty string is a mark without text, so the tests ask has_value() and not whether the text is
  // empty.
  auto badge = [&] { return tabs->tabBar()->items()[2].badgeValue; };
  ASSERT_TRUE(waitFor([&] { return !phone->loading && !phone->shownSections().empty(); }, 20));
  EXPECT_FALSE(badge()) << "nothing is travelling yet";

  // Select mode has to be on before the tap, otherwise the tap would open the viewer and the
  // backup button would have nothing to send.
  phone->rightNavItemPressed();
  auto item = phone->shownSections()[0][0];
  phone->tapItem(item);
  driver.settle();
  ASSERT_TRUE(phone->footerBackupBtn->isEnabled());
  phone->footerBackupBtn->sendActions(ui::TouchUpInside);
  ASSERT_TRUE(waitFor([&] { return badge().has_value(); }, 5)) << "the backup marks the transfer tab";
  EXPECT_EQ(*badge(), "") << "a bare mark";

  // The photo reaches the router's disk; the mark stays until the list is seen.
  const fs::path backedUp = disk() / fs::path(phone->backupPathStr).relative_path() / item->fileName();
  // The file can be complete on the disk before its task has ended, so the queue must be idle too.
  // The backup path is made relative before it is joined, because appending an absolute path would
  // replace the disk root.
  ASSERT_TRUE(waitFor([&] { return fs::exists(backedUp) && !VELKStorageTaskManager::shareManager().isTrasnfering(); },
                      40))
      << backedUp;
  EXPECT_TRUE(badge().has_value());
  tabs->setSelectedIndex(2);
  driver.settle();
  EXPECT_TRUE(waitFor([&] { return !badge(); }, 3)) << "seen with nothing left to send";
}

// A media database that cannot be opened (a folder in its place): the
// album's download and the phone photos' backup fail with what is wrong with
// which file (its name) under their text, up long enough to read it.
TEST_F(StorageScreensTest, AddingToAListTellsWhatIsWrongWithTheMediaDatabase) {
  SettingsStore::standard().setBool("storageHasLanuched", true);  // no hint over the photos
  const fs::path database = *VELKFileManager::shareInstance().getFilePathInDocument(VELKUSBDiskManager::kDatabaseName);
  // The open database is closed first, because it could go on working through its handle after its
  // file is gone. The folder put in its place then makes the next opening fail with a cause that
  // can be told.
  VELKUSBDiskManager::sharedUSBDiskManager().closeForTesting();
  fs::remove(database);
  fs::create_directories(database);
  const std::string cause = "\n媒体数据库 VELKlocalMediaFiles.sqlite 是文件夹，不是数据库文件";

  auto detail = albumWithAllSelected("few", 1);
  detail->downloadAction();
  EXPECT_TRUE(waitFor([&] { return toastOn(*detail) == "添加至下载列表失败" + cause; }, 5)) << toastOn(*detail);
  // 26 Chinese characters and 28 others: longer than the picture toast's
  // 1.5 s, within the bound of 8 s.
  pass(5);
  EXPECT_EQ(toastOn(*detail), "添加至下载列表失败" + cause) << "still up after 5 s";
  // 5 s and 3.5 s add up to 8.5 s, just past the 8 s bound, so the toast must be gone whatever
  // length of time its text earned below that bound.
  pass(3.5);
  EXPECT_EQ(toastOn(*detail), "") << "gone by 8.5 s";

  auto tabs = push<VELKStorageTabBarViewController>();
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(tabs->viewControllers()[0]);
  auto phone = std::dynamic_pointer_cast<VELKPhonePhotoViewController>(nav->topViewController());
  ASSERT_TRUE(phone);
  ASSERT_TRUE(waitFor([&] { return !phone->loading && !phone->shownSections().empty(); }, 20));
  phone->rightNavItemPressed();
  phone->tapItem(phone->shownSections()[0][0]);
  driver.settle();
  phone->footerBackupBtn->sendActions(ui::TouchUpInside);
  EXPECT_TRUE(waitFor([&] { return toastOn(*phone) == "添加至备份列表失败" + cause; }, 5)) << toastOn(*phone);
  // The folder goes away so that a later test can create its database file at this path.
  // fs::remove takes a directory only while it is empty, as this one is when created.
  fs::remove(database);
}

// A photo of an album opens full screen, loaded with the router's page, token
// and session ticket; a file that is no picture shows the failure; a video
// shows its first frame over the window until closed.
TEST_F(StorageScreensTest, DetailOpensPicturesAndVideosFullScreen) {
  fs::create_directories(disk() / "view");
  std::ofstream(disk() / "view" / "shot.jpg", std::ios::binary) << *velk::sim::samples::drawJpeg(640, 480, 3);
  std::ofstream(disk() / "view" / "broken.jpg") << "not a picture";
  std::string error;
  ASSERT_TRUE(velk::sim::samples::encodeVideo(disk() / "view" / "clip.mp4", 320, 240, 5, &error)) << error;
  auto detail = std::make_shared<VELKRouterPhotoDetailViewController>();
  detail->rootPath = "/view";
  push(detail);
  ASSERT_TRUE(waitFor([&] { return detail->listArray.size() == 3; }));
  auto fileNamed = [&](const std::string& name) {
    for (const auto& f : detail->listArray)
      if (f->name == name) return f;
    return std::shared_ptr<VELKStorageFileInfo>();
  };

  // The grid may already have fetched shot.jpg for its thumbnail. Starting at this log position
  // leaves those earlier requests out of the header checks.
  const std::size_t before = sim.log().size();
  detail->showBigImageViewWithModel(fileNamed("shot.jpg"), nullptr);
  auto viewer = std::dynamic_pointer_cast<VELKStorageBigImageViewController>(detail->presentedViewController());
  ASSERT_TRUE(viewer);
  ASSERT_TRUE(waitFor([&] { return viewer->state != VELKStorageBigImageViewController::State::Loading; }, 20));
  EXPECT_EQ(viewer->state, VELKStorageBigImageViewController::State::Shown);
  // The file refers to its picture through a weak pointer and does not keep it in memory. lock()
  // succeeds here because the open viewer still owns the picture.
  EXPECT_TRUE(fileNamed("shot.jpg")->image.lock()) << "the file holds the picture while it shows";
  std::string ticket;
  if (auto router = VELKCurrentRouterInfoProvider::shareInstance().currentRouter; router && router->routerBindInfo)
    ticket = router->routerBindInfo->ticket;
  // An empty ticket would equal a missing Cookie header, and the comparison below would pass
  // without showing anything.
  ASSERT_FALSE(ticket.empty());
  // The checks in the loop run only for matching requests. This flag makes the test fail when
  // there was none, instead of passing over an empty loop.
  bool sent = false;
  const auto log = sim.log();
  for (std::size_t i = before; i < log.size(); ++i) {
    const auto& e = log[i];
    if (e.path.find("shot.jpg") == std::string::npos) continue;
    sent = true;
    EXPECT_EQ(e.status, 200);
    const std::string referer = e.header("Referer");
    EXPECT_EQ(referer.rfind("http://", 0), 0u) << referer;
    EXPECT_NE(referer.find("/new_index.htm"), std::string::npos) << referer;
    EXPECT_EQ(e.header("token_id"), VELKDataPersister::sharedInstance().getTokenId());
    EXPECT_EQ(e.header("Cookie"), ticket);
  }
  EXPECT_TRUE(sent);
  viewer->closeBtn->sendActions(ui::TouchUpInside);
  EXPECT_TRUE(waitFor([&] { return !detail->presentedViewController(); }, 3));

  detail->showBigImageViewWithModel(fileNamed("broken.jpg"), nullptr);
  // The same variable takes the new viewer, since each picture is opened in a viewer of its own.
  // The first one must be dismissed by now, or the presented screen would still be the old one.
  viewer = std::dynamic_pointer_cast<VELKStorageBigImageViewController>(detail->presentedViewController());
  ASSERT_TRUE(viewer);
  ASSERT_TRUE(waitFor([&] { return viewer->state == VELKStorageBigImageViewController::State::Failed; }, 20));
  EXPECT_FALSE(viewer->failImageView->isHidden());
  EXPECT_EQ(viewer->failLabel->text(), "图片加载失败");
  viewer->close();
  ASSERT_TRUE(waitFor([&] { return !detail->presentedViewController(); }, 3));

  detail->playVideoWithURL(fileNamed("clip.mp4")->mediaUrl());
  auto player = detail->videoController;
  ASSERT_TRUE(player);
  EXPECT_EQ(detail->presentedViewController(), player);
  ASSERT_TRUE(waitFor([&] { return player->state != VELKStorageVideoPlayerViewController::State::Loading; }, 20));
  EXPECT_EQ(player->state, VELKStorageVideoPlayerViewController::State::Shown);
  EXPECT_FALSE(player->playMarkView->isHidden());
  player->closeBtn->sendActions(ui::TouchUpInside);
  // Closing must clear both the presented screen and the detail's own reference to the player, so
  // that the player is not kept after it has left the window.
  ASSERT_TRUE(waitFor([&] { return !detail->videoController && !detail->presentedViewController(); }, 3));
}

TEST_F(StorageScreensTest, LostDiskReturnsToAFreshCheckBelowTheTabs) {
  auto tabs = push<VELKStorageTabBarViewController>();
  tabs->setSelectedIndex(1);
  driver.settle();
  usb("out");
  auto albums = std::dynamic_pointer_cast<VELKRouterPhotoViewController>(
      std::dynamic_pointer_cast<ui::NavigationController>(tabs->viewControllers()[1])->topViewController());
  ASSERT_TRUE(albums);
  // Pulling out the disk does not by itself tell the albums screen anything in this test. The list
  // request meets the missing disk, shows the toast, and then leads back to the check.
  albums->requestRouterDirectoryList();
  ASSERT_TRUE(waitFor([&] { return toastOn(*albums) == "当前磁盘不可用，请稍后尝试"; }));
  ASSERT_TRUE(waitFor([&] { return std::dynamic_pointer_cast<VELKUSBDeviceCheckViewController>(top()) != nullptr; }, 5));
  auto stack = home->navigationController()->viewControllers();
  // Still home plus one screen. A check pushed above the tab bar would make 3 and leave the old
  // tabs reachable below it.
  EXPECT_EQ(stack.size(), 2u) << "the check replaced the tab bar";
}

TEST_F(StorageScreensTest, TransferListShowsSectionsRetriesAndDeletes) {
  // Both tasks are downloads (type 1) whose URLs point to port 1 of the local machine, where
  // normally nothing listens. A retry therefore fails without the simulated router taking part.
  auto done = std::make_shared<VELKTransferTaskInfo>();
  done->filename = "done.jpg";
  done->transfer_type = 1;
  done->size = 2048;
  done->setUrl("http://127.0.0.1:1/sdownload/x/done.jpg");
  auto pending = std::make_shared<VELKTransferTaskInfo>();
  pending->filename = "pending.jpg";
  pending->transfer_type = 1;
  pending->size = 4096;
  pending->setUrl("http://127.0.0.1:1/sdownload/x/pending.jpg");
  auto& store = VELKUSBDiskManager::sharedUSBDiskManager();
  // Both rows are inserted before one is marked finished, because updateTask changes a row that
  // must already exist. The list then finds one unfinished and one finished download.
  ASSERT_TRUE(store.addTasks({done, pending}));
  done->setTransfer_state(1);
  done->finish_time = "2024-01-02 10:00:00";
  ASSERT_TRUE(store.updateTask(*done));

  auto list = push<VELKTaskListViewController>();
  list->segementControll->onSecondBtnClick();
  driver.settle();
  ASSERT_EQ(list->numberOfSections(*list->listTableView), 2);
  ASSERT_EQ(list->unFinishDownloadArr.size(), 1u);
  ASSERT_EQ(list->finishDownloadArr.size(), 1u);
  EXPECT_EQ(list->listTableView->headerView(1)->subviews().size(), 1u);
  auto tabs = list->viewForHeader(*list->listTableView, 0);
  ASSERT_FALSE(tabs->subviews().empty());
  // The header counts the unfinished downloads alone: two tasks exist, yet the title says 1.
  EXPECT_EQ(std::dynamic_pointer_cast<ui::Label>(tabs->subviews()[0])->text(), "正在下载(1)");

  // The retry puts the stopped task back into the queue; its failure comes back as a row state.
  auto task = list->unFinishDownloadArr[0];
  list->retryTask(task);
  ASSERT_TRUE(waitFor([&] { return task->transfer_state() == 2; }, 40));
  EXPECT_FALSE(task->transferErrMsg.empty());

  // Select mode, select all, delete from the bar: the rows leave the database.
  list->rightNavItemPressed();
  list->rightNavItemPressed();
  // The selection covers both sections, one unfinished task and one finished, so a single delete
  // has to empty both lists.
  EXPECT_EQ(list->selectedArr.size(), 2u);
  list->customFooterView->actionBlock();
  ASSERT_TRUE(answerAlert("确定"));
  auto finished = store.getFinishedTasksForUploadOrDownload(1);
  auto unfinished = store.getUnFinishedTasksForUploadOrDownload(1);
  // The store may answer with no list or with an empty one when nothing matches; either counts as
  // no rows left.
  EXPECT_TRUE(!finished || finished->empty());
  EXPECT_TRUE(!unfinished || unfinished->empty());
  EXPECT_FALSE(list->isSelectModel);
  EXPECT_EQ(list->numberOfSections(*list->listTableView), 0);
}

TEST_F(StorageScreensTest, SettingsStoreSwitchesAndTheChoicesSave) {
  auto more = push<VELKStorageMoreViewController>();
  ASSERT_TRUE(waitFor([&] { return count("getcloudparam") > 0 && more->backupOrbSwitch->isEnabled(); }));
  ASSERT_TRUE(waitFor([&] { return !more->backupPathLabel->isHidden(); }));
  EXPECT_EQ(more->backupPathLabel->text(), "DATA(sda1)");
  // Setting the switch from code is followed by calling its handler by hand, which does what a
  // person's tap would set off. The same pattern is used for the backup switch below.
  more->backupPhotoSwtich->setOn(true);
  more->backupPhotoSwtichChangeHandler();
  EXPECT_TRUE(VELKUSBDiskManager::sharedUSBDiskManager().getUserConfigInfoForCurrentUserAndRouter().autoBackupPhoneImage);
  EXPECT_FALSE(VELKUSBDiskManager::sharedUSBDiskManager().getUserConfigInfoForCurrentUserAndRouter().autoBackupPhoneVideo);

  // No folders yet: switching on opens the folder choice and sends nothing.
  fs::create_directories(disk() / "C");
  fs::create_directories(disk() / "A");
  more->backupOrbSwitch->setOn(true);
  more->backupOrbSwtichChangeHandler();
  driver.settle();
  EXPECT_EQ(count("setcloudparam"), 0u);
  auto folders = std::dynamic_pointer_cast<VELKStorageCloudPathViewController>(top());
  ASSERT_TRUE(folders);
  // The folders C and A join the two that a new disk brings, which makes 4.
  ASSERT_TRUE(waitFor([&] { return folders->listArray.size() == 4; }));
  // Rows are found by folder name, so the test does not depend on the order of the list. A missing
  // folder gives -1.
  auto rowOf = [&](const std::string& name) {
    for (std::size_t i = 0; i < folders->listArray.size(); ++i)
      if (folders->listArray[i]->name == name) return static_cast<int>(i);
    return -1;
  };
  // The tap order C, A, movies is not alphabetical, so the paths sent later show whether the order
  // of the taps was kept.
  for (const char* name : {"C", "A", "movies"}) ASSERT_TRUE(driver.selectRow(folders->listTableView, 0, rowOf(name)));
  folders->customFooterView->actionBlock();
  ASSERT_TRUE(waitFor([&] { return count("setcloudparam") == 1; }));
  const auto last = requests(kCgi).back();
  EXPECT_EQ(last.form.value("enable", ""), "1");
  auto paths = nlohmann::json::parse(last.form.value("paths", "[]"));
  EXPECT_EQ(paths, (nlohmann::json{{{"path", "/C"}}, {{"path", "/A"}}, {{"path", "/movies"}}})) << "in tap order";
  ASSERT_TRUE(waitFor([&] { return top() == more; }, 3));

  // The partition choice: the same partition keeps the backup folder, another resets it.
  auto& store = VELKUSBDiskManager::sharedUSBDiskManager();
  // A folder other than the default is stored first. Otherwise keeping it and resetting it to the
  // default would look the same.
  store.saveCurrentBackupFolderPathForCurrentUserAndRouter(std::string("/A"));
  sim.updateRouter([](velk::sim::RouterState& r) {
    auto& parts = r.groups["storage"]["disks"][0]["disk_part"];
    parts[1]["fs_type"] = 3;  // the second partition becomes usable
  });
  // The screen loads its data again after the partition was changed on the router, and the label's
  // return tells that the answer has come.
  more->installData();
  ASSERT_TRUE(waitFor([&] { return !more->backupPathLabel->isHidden(); }));
  auto partitions = push<VELKStoragePartitionListViewController>();
  ASSERT_EQ(partitions->listArray.size(), 2u);
  ASSERT_TRUE(partitions->selectedDic);
  ASSERT_TRUE(partitions->listArray[1].value("canSelect", false)) << partitions->listArray.dump();
  // Sent without touching the selection, so the current partition is chosen again. The request
  // still goes out, but the backup folder "/A" must survive it.
  partitions->requestSetStoragePath();
  ASSERT_TRUE(waitFor([&] { return count("setcloudbackupdir") == 1; }));
  // The router has the request before the phone has its answer.
  ASSERT_TRUE(waitFor([&] { return store.getPluginPathForCurrentRouterAndUser().has_value(); }));
  EXPECT_EQ(store.getCurrentBackupFloderPathForCurrentUserAndRouter(), "/A") << "the same partition";
  ASSERT_TRUE(driver.selectRow(partitions->listTableView, 0, 1));
  partitions->requestSetStoragePath();
  ASSERT_TRUE(waitFor([&] { return count("setcloudbackupdir") == 2; }));
  // The stored partition moves from sda1 to sda2 once the phone has the answer. The folder is
  // checked after that, since "/A" belongs to the partition that was left.
  ASSERT_TRUE(waitFor([&] { return store.getPluginPathForCurrentRouterAndUser() == std::optional<std::string>("sda2"); }));
  EXPECT_EQ(store.getCurrentBackupFloderPathForCurrentUserAndRouter(), "/我的相册");
}

}  // namespace
}  // namespace velk::storage_screens_test
