// The storage area's screens, on the storage engine: the USB disk check and
// the four-tab bar (phone photos, router albums, transfer list, settings), the
// album detail, the folder and partition choices, and the USB warning card.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/storage_commands.h"
#include "core/error.h"
#include "push/records/push_info.h"
#include "platform/view/controls.h"
#include "platform/view/scroll.h"
#include "platform/view/tab_bar.h"
#include "platform/view/widgets.h"
#include "storage/storage_records.h"
#include "uikit/base_view_controller.h"
#include "uikit/pop_containers.h"
#include "uikit/refresh_header.h"
#include "uikit/screen_inputs.h"
#include "uikit/segment_controls.h"

namespace velk::storage_screens {

// What a storage screen does about a failed storage request.
struct ErrorReaction {
  bool remoteText = true;     // 99999: the remote-use text for 3 s
  bool retry7475 = false;     // 74/75: "正在验证用户信息", the retry runs 5 s later
  bool diskCheck = true;      // 72/73: the disk text for 3 s, then a fresh USB check
  std::function<void()> retry;
};
// The router's error number of a failure (the code of its source error), or 0.
std::int64_t routerErrorOf(const VELKErrorRef& error);
void reactToStorageError(velk::ui::ViewController& vc, const VELKErrorRef& error, const ErrorReaction& how);
// A fresh USB check put below the storage tab bar in the outer navigation
// stack, then shown by popping back to it.
void gotoDiskCheckView(velk::ui::ViewController& vc);
// The navigation stack that holds the storage tab bar (else the screen's own).
std::shared_ptr<velk::ui::NavigationController> outerNavigation(const velk::ui::ViewController& vc);
// Every picture and video frame read from the router afterwards carries the
// router's web page, the token and the session ticket.
void setImageReuqestHeader();
// The router key of the storage records: the recognised router's bind BSSID, else the joined Wi-Fi's.
std::string routerKey();
std::string accountQid();
// A failure's text ("添加至下载列表失败") with, on a line of its own, what
// keeps the media database from being used, when something does.
std::string failedText(const std::string& failed);
// The picture toast of a list that could not take the items ("st_pic_cry"
// over failedText, on the window), up long enough to read its cause.
void showFailedToast(velk::ui::ViewController& vc, const std::string& failed);
// A picture record as the view layer draws it: decoded bytes (PNG) as a
// picture in its address, else the named placeholder.
velk::ui::Image imageOf(const velk::api::StorageImageRef& image, const std::string& placeholder);
// "今天", "MM月dd日" or "yyyy年MM月dd日" of a time (seconds since 1970) in local time.
std::string dayTitle(double seconds);

void registerStorageScreens();
}  // namespace velk::storage_screens

// ---- USB check and the tab bar ---------------------------------------------------

class VELKUSBDeviceCheckViewController : public VELKBaseViewController {
 public:
  std::string className() const override { return "VELKUSBDeviceCheckViewController"; }
  std::int64_t checkType = 0;  // 0 phone backup, 1 remote download
  bool thunderPluginReady = false;
  int checkState = -1;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void leftNavItemPressed() override;

  void setupUIs();
  void checkUSBDiskInfo();
  void requestUSBDiskStatusInfo();
  void processDiskInfo(const std::shared_ptr<VELKUSBDiskInfo>& info);
  void requestPreLoadPluginsStatusInfo();
  void processPluginStatus(std::int64_t status, const std::string& errDes);
  void requestAddCloudUser();
  void addUserFailed();
  void requestPreLoadPluginsPath();
  void goNextVC();
  void goToStorageMainTabbarView();
  void updateUIForCheckStateWithErrorMessage(const std::string& message);
  std::string pluginSign() const { return checkType == 0 ? "cloud_Orb" : "thunder"; }
  std::vector<std::string> dumpFacts() const override;

  std::shared_ptr<velk::ui::ImageView> imageView;
  std::shared_ptr<velk::ui::Label> titleLabel, descLabel;

 private:
  void later(double seconds, void (VELKUSBDeviceCheckViewController::*step)());
  void setState(int state, const std::string& message = "");
};

class VELKStorageTabBarViewController : public velk::ui::TabBarController {
 public:
  std::string className() const override { return "VELKStorageTabBarViewController"; }
  // Bottom bars of the tabs carry this tag; they lie over the tab bar.
  static constexpr int kFooterTag = 7101;
  void viewDidLoad() override;
  void viewWillLayoutSubviews() override;
  bool prefersStatusBarHidden() const override { return false; }
};

// ---- grid cell ----------------------------------------------------------------

// One square of the photo grids: the picture, the video mark and duration, the
// check mark and a button over it all.
class VELKStorageAssetViewCell : public velk::ui::View {
 public:
  explicit VELKStorageAssetViewCell(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKStorageAssetViewCell"; }
  std::shared_ptr<velk::ui::ImageView> photoImageView, videoTypeImageView, selectedImageView;
  std::shared_ptr<velk::ui::Label> videoTimeLabel;
  std::shared_ptr<velk::ui::Button> tapBtn;
  std::function<void(VELKStorageAssetViewCell&)> tapBlock;
  void updateWithModel(const VELKStorageAssetModelRef& model);
  void updateWithFile(const std::shared_ptr<VELKStorageFileInfo>& file);
  void layoutSubviews() override;

 private:
  // The thumbnail this cell waits for, cancelled when the cell shows another item.
  velk::api::ImageLoadRef download_;
  std::uint64_t generation_ = 0;
};

// ---- the viewers -----------------------------------------------------------------

// The one-time hint over the tab bar: the screen dimmed but for one rectangle,
// with a caption under it; a tap anywhere closes it.
class VELKStorageCoachMarkView : public velk::ui::View {
 public:
  VELKStorageCoachMarkView(const velk::ui::Rect& frame, const velk::ui::Rect& mark, const std::string& caption);
  std::string className() const override { return "VELKStorageCoachMarkView"; }
  velk::ui::Rect markRect;
  // The caption in its dark box, clear of the box's edges.
  std::shared_ptr<velk::ui::View> captionBox;
  std::shared_ptr<velk::ui::Label> captionLabel;
  std::shared_ptr<velk::ui::Button> closeBtn;
  // What stays undimmed: the marked rectangle with a margin around it, so
  // that what it marks shows whole even where it reaches past the rectangle.
  velk::ui::Rect openingRect() const;
  void start();
  void draw(velk::ui::DrawContext& ctx, const velk::ui::Rect& rect) override;
};

// One phone photo or video full screen, with a select button and a back arrow.
class VELKStoragePhotoBrowser : public VELKBaseViewController {
 public:
  std::string className() const override { return "VELKStoragePhotoBrowser"; }
  VELKStorageAssetModelRef model;
  bool isSelected = false;
  std::function<void(bool)> selectedSourceBlock;
  std::function<void()> backBtnClickBlock;
  std::shared_ptr<velk::ui::ImageView> photoImageView, videoMarkView;

  void viewDidLoad() override;
  void leftNavItemPressed() override { onLeftBtnClick(); }
  void rightNavItemPressed() override { onSelectBtnClick(); }
  void onSelectBtnClick();
  void onLeftBtnClick();
  std::vector<std::string> dumpFacts() const override;

 private:
  void setSelectImage();
};

// A router picture full screen: the held picture, else the one loaded from
// its address with the given request headers; the failure picture and text
// when it cannot be loaded; closed by its button or a tap.
class VELKStorageBigImageViewController : public VELKBaseViewController {
 public:
  std::string className() const override { return "VELKStorageBigImageViewController"; }
  std::string imageURL;
  std::vector<std::pair<std::string, std::string>> requestHeaders;
  velk::api::StorageImageRef image;  // the picture to show at once, when held
  std::function<void(velk::api::StorageImageRef)> loadedBlock;  // the downloaded picture
  velk::ui::Rect fromRect;  // the thumbnail it grows from, in window coordinates
  enum class State { Loading, Shown, Failed } state = State::Loading;
  std::shared_ptr<velk::ui::ImageView> imageView, failImageView;
  std::shared_ptr<velk::ui::Label> failLabel;
  std::shared_ptr<velk::ui::ActivityIndicator> spinner;
  std::shared_ptr<velk::ui::Button> closeBtn;

  void viewDidLoad() override;
  void close();
  std::vector<std::string> dumpFacts() const override;

 private:
  void load();
  void showFailure();
  std::shared_ptr<velk::net::HttpTask> download_;
};

// A router video over the window: its first frame read from the stream with a
// play mark, closed by its button.
class VELKStorageVideoPlayerViewController : public VELKBaseViewController {
 public:
  std::string className() const override { return "VELKStorageVideoPlayerViewController"; }
  std::string contentURL;
  std::function<void()> dismissCompletionBlock;
  enum class State { Loading, Shown, Failed } state = State::Loading;
  std::shared_ptr<velk::ui::ImageView> frameView, playMarkView;
  std::shared_ptr<velk::ui::Label> failLabel;
  std::shared_ptr<velk::ui::ActivityIndicator> spinner;
  std::shared_ptr<velk::ui::Button> closeBtn;

  void viewDidLoad() override;
  void setContentURL(const std::string& url);
  void close();
  std::vector<std::string> dumpFacts() const override;

 private:
  std::uint64_t generation_ = 0;
};

// ---- phone photos (tab 0) ----------------------------------------------------

// The day header of the phone photos grid: the day, and in select mode the
// button that selects the day's photos (a tap flips it and reports the new state).
class VELKStorageAssetHeaderView : public velk::ui::View {
 public:
  explicit VELKStorageAssetHeaderView(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKStorageAssetHeaderView"; }
  std::shared_ptr<velk::ui::Label> timeLabel;
  std::shared_ptr<velk::ui::Button> selectSectionImagesBtn;
  std::function<void(bool selected)> tapBlock;
  void onSelectSectionImagesBtnClick();
};

// The bottom bar of the phone photos in select mode: "备份到：" the folder,
// "更改", and "开始备份".
class VELKPhonePhotoFooterView : public velk::ui::View {
 public:
  explicit VELKPhonePhotoFooterView(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKPhonePhotoFooterView"; }
  std::shared_ptr<velk::ui::Label> pathLabel;
  std::shared_ptr<velk::ui::Button> backupBtn, changePathBtn;
  std::function<void()> backupBlock, changePathBlock;
  void onBackupBtnClick();
  void onChangePathBtnClick();
};

class VELKPhonePhotoViewController : public VELKBaseViewController,
                                     public velk::ui::TableViewDataSource,
                                     public velk::ui::TableViewDelegate {
 public:
  std::string className() const override { return "VELKPhonePhotoViewController"; }
  using Sections = std::vector<std::vector<VELKStorageAssetModelRef>>;

  std::vector<VELKStorageAssetModelRef> totalAssetArray, selectedAssetModelArray;
  Sections totalSourceSectionArray, noBackupSectionArray;
  bool isNoBackupSeg = true, isSelectModel = false, isAllSelectedModel = true, noPhotoAuthority = false;
  std::string backupPathStr = "/我的相册";
  std::shared_ptr<velk::ui::TableView> gridView;
  // Above the grid: a pull loads the library again.
  std::shared_ptr<VELKRefreshTableHeaderView> refreshHeader;
  std::shared_ptr<VELKSegmentControll> segment;
  std::shared_ptr<VELKPhonePhotoFooterView> customFooterView;
  // Its path label and backup button.
  std::shared_ptr<velk::ui::Label> footerPathLabel;
  std::shared_ptr<velk::ui::Button> footerBackupBtn;
  bool loading = false;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void leftNavItemPressed() override;
  void rightNavItemPressed() override;

  void setupUIs();
  void requestData();
  static Sections sortDataWithList(std::vector<VELKStorageAssetModelRef> list);
  void sortNoBackupData();
  void sortTotalAssetData();
  void updateUIs();
  void showCustomBlankIndicator();
  void updateSelectModelUIs();
  void installAllPhotosToSelected(bool selected);
  void showCustomFooterView();
  void hideCustomFooterView();
  void startBackupWithPath();
  void changeBackupPath();
  void showGuideView();
  void showAssetWithModel(const VELKStorageAssetModelRef& model);
  VELKStorageAssetModelRef currentAssetModel;
  std::shared_ptr<VELKStoragePhotoBrowser> photoBrowser;
  const Sections& shownSections() const { return isNoBackupSeg ? noBackupSectionArray : totalSourceSectionArray; }
  void tapItem(const VELKStorageAssetModelRef& model);
  void tapSection(int section, bool selected);

  int numberOfSections(velk::ui::TableView& tv) override;
  int numberOfRows(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void scrollViewDidScroll(velk::ui::ScrollView& sv) override;
  void scrollViewDidEndDragging(velk::ui::ScrollView& sv, bool decelerate) override;
  std::vector<std::string> dumpFacts() const override;

 private:
  void setBarForMode();
};

// ---- router albums (tab 1, and the folder choice) ---------------------------------

// One album of the router's disk: its cover and its name.
class VELKStorageRouterPhotoTableViewCell : public velk::ui::TableViewCell {
 public:
  VELKStorageRouterPhotoTableViewCell();
  std::string className() const override { return "VELKStorageRouterPhotoTableViewCell"; }
  std::shared_ptr<velk::ui::ImageView> photoImageView;
  std::shared_ptr<velk::ui::Label> photoNameLabel;
};

class VELKRouterPhotoViewController : public VELKBaseViewController,
                                      public velk::ui::TableViewDataSource,
                                      public velk::ui::TableViewDelegate {
 public:
  std::string className() const override { return "VELKRouterPhotoViewController"; }
  std::vector<std::shared_ptr<VELKStorageFileInfo>> listArray;
  std::string currentRootDirPath = "/";
  bool selectPathModel = false;
  std::optional<std::string> preDirPath;
  std::function<void(std::optional<std::string>)> selectBlock;
  std::shared_ptr<velk::ui::TableView> listTableView;
  // Rows whose swipe buttons show (a tap on the row's "…" reveals them).
  std::optional<int> openSwipeRow;

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void leftNavItemPressed() override;
  void rightNavItemPressed() override;

  void setupUIs();
  void requestRouterDirectoryList();
  void requestRouterDirectoryListWithPage(std::int64_t page,
                                          std::shared_ptr<std::vector<std::shared_ptr<VELKStorageFileInfo>>> acc);
  void updateUIsAndloadTableView();
  // The name check's failure text, or nothing when the name may be used.
  std::optional<std::string> checkName(const std::string& cleaned, bool create) const;
  static std::string cleanName(const std::string& typed);
  static bool checkContainSpecialChar(const std::string& text);
  void addDirWithName(const std::string& typed);
  void renameActionWithDirName(const std::string& name);
  void requestRenameDirWithDirName(const std::string& oldName, const std::string& typed);
  void deleteActionWithDirName(const std::string& name);
  void requestDelDirWithDirName(const std::string& name);
  void openAlbum(const std::shared_ptr<VELKStorageFileInfo>& album);

  int numberOfRows(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override { return 80; }
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::vector<std::string> dumpFacts() const override;

 private:
  void failed(const VELKErrorRef& error, bool listing, bool create);
};

// ---- album detail ----------------------------------------------------------------

// The bottom bar of the album detail in select mode: "移动", "下载", "删除".
class VELKRouterPhotoFooterView : public velk::ui::View {
 public:
  explicit VELKRouterPhotoFooterView(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKRouterPhotoFooterView"; }
  std::shared_ptr<velk::ui::Button> moveBtn, downloadBtn, delBtn;
  std::function<void()> moveBlock, downloadBlock, delBlock;
  void onMoveBtnClick();
  void onDownloadBtnClick();
  void onDelBtnClick();
  // All three together.
  void setBtnEnable(bool enable);
  void layoutSubviews() override;
};

class VELKRouterPhotoDetailViewController : public VELKBaseViewController,
                                           public velk::ui::TableViewDataSource,
                                           public velk::ui::TableViewDelegate {
 public:
  static constexpr std::size_t kBatch = 30;
  std::string className() const override { return "VELKRouterPhotoDetailViewController"; }
  std::string rootPath = "/我的相册";
  std::function<void()> backBlock;
  std::vector<std::shared_ptr<VELKStorageFileInfo>> listArray, selectedArray;
  bool isSelectModel = false, isAllSelectedModel = true;
  std::shared_ptr<velk::ui::TableView> gridView;
  std::shared_ptr<VELKRouterPhotoFooterView> customFooterView;
  // Its three buttons.
  std::shared_ptr<velk::ui::Button> moveBtn, downloadBtn, delBtn;
  std::size_t requestsSent = 0;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void leftNavItemPressed() override;
  void rightNavItemPressed() override;

  void setupUIs();
  void requestCurrentDirFileList();
  void requestCurrentDirFileListWithPage(std::int64_t page);
  void updateUIsAndloadCollectionView();
  void installAllPhotosToSelected(bool selected);
  void updateSelectModelUIs();
  void showCustomFooterView();
  void hideCustomFooterView();
  void moveAction();
  void downloadAction();
  void deleteAction();
  void requestMoveFilesToNewPath(const std::string& path);
  void startMoveFilesWithArray(std::vector<std::shared_ptr<VELKStorageFileInfo>> rest, const std::string& target);
  void startDeleteFileWithArray(std::vector<std::shared_ptr<VELKStorageFileInfo>> rest);
  void tapItem(VELKStorageAssetViewCell& cell, const std::shared_ptr<VELKStorageFileInfo>& file);
  void showBigImageViewWithModel(const std::shared_ptr<VELKStorageFileInfo>& file,
                                 const std::shared_ptr<velk::ui::ImageView>& selectedImageView);
  void playVideoWithURL(const std::string& url);
  std::shared_ptr<VELKStorageVideoPlayerViewController> videoController;

  int numberOfRows(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::vector<std::string> dumpFacts() const override;

 private:
  void setBarForMode();
  void failed(const VELKErrorRef& error);
};

// ---- USB warning card -----------------------------------------------------------

class VELKUSBWarningPushViewController : public VELKBasePopViewController,
                                         public VELKUSBWarningInfoTaker,
                                         public VELKPushRecordCard {
 public:
  std::string className() const override { return "VELKUSBWarningPushViewController"; }
  // A USB warning push's record: its device and Wi-Fi name.
  void setPushRecord(const VELKPushInfoRef& record) override {
    if (auto usb = std::dynamic_pointer_cast<VELKUSBWarningInfo>(record)) setUsbInfo(usb->end_mac, usb->end_ssid);
  }
  std::string end_mac, end_ssid;
  void setUsbInfo(const std::string& mac, const std::string& ssid) override {
    end_mac = mac;
    end_ssid = ssid;
  }
  void setUpUI() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void hasKnow();
  std::shared_ptr<velk::ui::ImageView> routerImgView;
  std::shared_ptr<velk::ui::Label> ssidLabel, deviceIntroduceLabel;
  std::shared_ptr<velk::ui::Button> knownBtn;
};

// ---- transfer list (tab 2) -------------------------------------------------------

class VELKTaskCircleProgressView : public velk::ui::View {
 public:
  explicit VELKTaskCircleProgressView(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKTaskCircleProgressView"; }
  double progress() const { return progress_; }
  void setProgress(double p);
  bool refreshBtnHidden() const { return refreshBtn->isHidden(); }
  void setRefreshBtnHidden(bool hidden);
  void onRefreshBtnClick();
  std::function<void()> refreshBlock;
  std::shared_ptr<velk::ui::Label> progressLabel;
  std::shared_ptr<velk::ui::Button> refreshBtn;
  void draw(velk::ui::DrawContext& ctx, const velk::ui::Rect& rect) override;

 private:
  double progress_ = 0;
};

// The one-button bottom bar of the transfer list and the two choice screens.
class VELKTaskListFooterView : public velk::ui::View {
 public:
  explicit VELKTaskListFooterView(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKTaskListFooterView"; }
  std::shared_ptr<velk::ui::Button> actionBtn;
  std::function<void()> actionBlock;
  void layoutSubviews() override;
};

class VELKTaskListViewController : public VELKBaseViewController,
                                   public velk::ui::TableViewDataSource,
                                   public velk::ui::TableViewDelegate {
 public:
  std::string className() const override { return "VELKTaskListViewController"; }
  std::uint64_t taskListType = 0;  // 0 backups, 1 downloads
  std::vector<VELKTransferTaskRef> unFinishBackupArr, finishBackupArr, unFinishDownloadArr, finishDownloadArr;
  std::vector<VELKTransferTaskRef> selectedArr;
  bool isSelectModel = false, isAllSelectedModel = true;
  std::shared_ptr<velk::ui::TableView> listTableView;
  std::shared_ptr<VELKSegmentControll> segementControll;
  std::shared_ptr<VELKTaskListFooterView> customFooterView;
  std::optional<velk::ui::IndexPath> swipedRow;

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void leftNavItemPressed() override;
  void rightNavItemPressed() override;
  void setupUIs();
  void installData();
  void requestTaskList();
  VELKTransferTaskRef getTansferModelWithIndexPath(velk::ui::IndexPath ip) const;
  void deleteTask(const std::vector<VELKTransferTaskRef>& tasks);
  void confirmDelete(std::vector<VELKTransferTaskRef> tasks, bool fromFooter);
  void installAllPhotosToSelected(bool selected);
  void showCustomFooterView();
  void hideCustomFooterView();
  void retryTask(const VELKTransferTaskRef& task);

  int numberOfSections(velk::ui::TableView& tv) override;
  int numberOfRows(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override { return 80; }
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::vector<std::string> dumpFacts() const override;

 private:
  const std::vector<VELKTransferTaskRef>& unfinished() const {
    return taskListType == 0 ? unFinishBackupArr : unFinishDownloadArr;
  }
  const std::vector<VELKTransferTaskRef>& finished() const {
    return taskListType == 0 ? finishBackupArr : finishDownloadArr;
  }
  void setBarForMode();
};

// ---- storage settings (tab 3) and its choice screens -----------------------------

class VELKStorageMoreViewController : public VELKBaseViewController,
                                      public velk::ui::TableViewDataSource,
                                      public velk::ui::TableViewDelegate {
 public:
  std::string className() const override { return "VELKStorageMoreViewController"; }
  VELKBackupConfigInfo configInfo;
  std::optional<nlohmann::json> backupOrbDirPathArray;
  std::shared_ptr<velk::ui::Switch> backupPhotoSwtich, backupVideoSwitch, backupOrbSwitch;
  std::shared_ptr<velk::ui::Label> diskSizeLabel, backupPathLabel, cloudBackupDetailLabel;
  std::shared_ptr<velk::ui::ActivityIndicator> activityView;
  std::shared_ptr<velk::ui::TableView> tableView;

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void leftNavItemPressed() override;
  void setupUIs();
  void installData();
  void requestUSBDiskStatusInfo();
  void requestDeviceInfo();
  void requestCloudEnable();
  void requestSetCloudEnable(bool on);
  void showNeedPhoneBindAlert();
  void gotoSelectBackupDir();
  void gotoSelectStoragePathView();
  void backupPhotoSwtichChangeHandler();
  void backupVideoSwtichChangeHandler();
  void backupOrbSwtichChangeHandler();
  void clearCache();

  int numberOfSections(velk::ui::TableView& tv) override { return 4; }
  int numberOfRows(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::vector<std::string> dumpFacts() const override;

 private:
  void reactionA(const VELKErrorRef& error);
  void reactionC(const VELKErrorRef& error);
};

// A top-level folder of the disk in the cloud-drive folder choice: its
// picture, its name and whether it is chosen.
class VELKStorageCloudPathCell : public velk::ui::TableViewCell {
 public:
  VELKStorageCloudPathCell();
  std::string className() const override { return "VELKStorageCloudPathCell"; }
  std::shared_ptr<velk::ui::ImageView> selectedImageView, photoImageView;
  std::shared_ptr<velk::ui::Label> nameLabel;
  void layoutSubviews() override;
};

class VELKStorageCloudPathViewController : public VELKBaseViewController,
                                           public velk::ui::TableViewDataSource,
                                           public velk::ui::TableViewDelegate {
 public:
  std::string className() const override { return "VELKStorageCloudPathViewController"; }
  std::optional<nlohmann::json> preBackupDirArray;
  std::function<void()> finishBlock;
  std::vector<std::shared_ptr<VELKStorageFileInfo>> listArray, selectedArray;
  std::shared_ptr<velk::ui::TableView> listTableView;
  std::shared_ptr<VELKTaskListFooterView> customFooterView;

  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void leftNavItemPressed() override;
  void setupUIs();
  void requestRouterDirectoryList();
  void requestRouterDirectoryListWithPage(std::int64_t page);
  void requestSetCloudEnable();

  int numberOfRows(velk::ui::TableView& tv, int section) override { return static_cast<int>(listArray.size()); }
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override { return 80; }
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;

 private:
  void failed(const VELKErrorRef& error);
  bool built_ = false;
};

// A partition of the disk in the backup partition choice: its picture, its
// name, its size and whether it is chosen.
class VELKStoragePartitionCell : public velk::ui::TableViewCell {
 public:
  VELKStoragePartitionCell();
  std::string className() const override { return "VELKStoragePartitionCell"; }
  std::shared_ptr<velk::ui::ImageView> selectedImageView, photoImageView;
  std::shared_ptr<velk::ui::Label> nameLabel, sizeLabel;
  void layoutSubviews() override;
};

class VELKStoragePartitionListViewController : public VELKBaseViewController,
                                               public velk::ui::TableViewDataSource,
                                               public velk::ui::TableViewDelegate {
 public:
  std::string className() const override { return "VELKStoragePartitionListViewController"; }
  std::function<void(const std::string&)> selectedFinishBlock;
  std::shared_ptr<VELKUSBDiskInfo> diskInfo;
  nlohmann::json listArray = nlohmann::json::array();
  std::optional<nlohmann::json> selectedDic;
  std::shared_ptr<velk::ui::TableView> listTableView;
  std::shared_ptr<VELKTaskListFooterView> customFooterView;

  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void leftNavItemPressed() override;
  void setupUIs();
  void initData();
  void requestSetStoragePath();

  int numberOfRows(velk::ui::TableView& tv, int section) override {
    return static_cast<int>(listArray.size());
  }
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override { return 80; }
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;

 private:
  bool built_ = false;
};
