/*
 * Shows the phone's photos by day in a four-column grid and queues the chosen ones for upload to a
 * folder on the router. A refresh asks VELKStoragePhotoManager for the album; the answer is kept
 * whole in totalAssetArray and cut into two lists of days, one without the files already uploaded,
 * and the segment switches between them. Both lists hold the same model objects, so a photo's
 * isSelected flag is shared by them. That flag and selectedAssetModelArray describe the same
 * choice and must change together. Selecting happens in select mode or in the photo browser, and
 * both end in startBackupWithPath, which stores the records in the background before it hands the
 * tasks to the transfer queue.
 */
#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "platform/runloop.h"
#include "storage/photo_manager.h"
#include "storage/screens/grid_row.h"
#include "storage/screens/storage_parts.h"
#include "storage/screens/storage_screens.h"
#include "storage/task_manager.h"
#include "storage/usb_disk_manager.h"
#include "uikit/hud.h"

using namespace velk::ui;
using velk::storage_screens::parts::grey;
using velk::storage_screens::parts::gridRow;
using velk::storage_screens::parts::gridSide;
using velk::storage_screens::parts::weakSelf;

namespace {

// Used both to build the bottom bar and to slide it in and out, so the two agree. The backup
// button ends at 50 + 44 = 94, which leaves 16 points below it.
constexpr double kFooterHeight = 110;

// Compares calendar days in the phone's own time zone, not spans of 24 hours: 23:59 and 00:01 are
// two minutes apart but give false. The year is compared too, because tm_yday alone would match
// the same day of two different years.
bool sameDay(double a, double b) {
  const std::time_t ta = static_cast<std::time_t>(a), tb = static_cast<std::time_t>(b);
  std::tm x{}, y{};
  // localtime_r writes into the caller's struct, so both results can be held at once; plain
  // localtime may reuse one shared buffer, and the second call would overwrite the first.
  localtime_r(&ta, &x);
  localtime_r(&tb, &y);
  return x.tm_year == y.tm_year && x.tm_yday == y.tm_yday;
}


}  // namespace

// ---- the day header and the bottom bar ------------------------------------------------

VELKStorageAssetHeaderView::VELKStorageAssetHeaderView(const Rect& frame) : View(frame) {
  setBackgroundColor(grey(241));
  timeLabel = make<Label>(Rect{12, 0, 200, frame.height()});
  timeLabel->setFont(Font::system(14));
  timeLabel->setTextColor(grey(85));
  addSubview(timeLabel);
  // The right edge lies 16 points from the header's edge (40 - 24), and the button is centred in
  // height: in the 40-point header that viewForHeader makes, y is (40 - 24) / 2 = 8.
  selectSectionImagesBtn = make<Button>(Rect{frame.width() - 40, (frame.height() - 24) / 2, 24, 24});
  selectSectionImagesBtn->setImage(Image::named("st_icon_check_n"));
  selectSectionImagesBtn->setImage(Image::named("st_icon_check_h"), StateSelected);
  selectSectionImagesBtn->addTarget(this, [this](Control&) { onSelectSectionImagesBtnClick(); }, TouchUpInside);
  addSubview(selectSectionImagesBtn);
}

// Flips the button first and then reports its new state, so tapBlock receives what the day should
// become, not what it was. The screen passes that value on to tapSection.
void VELKStorageAssetHeaderView::onSelectSectionImagesBtnClick() {
  selectSectionImagesBtn->setSelected(!selectSectionImagesBtn->isSelected());
  if (tapBlock) tapBlock(selectSectionImagesBtn->isSelected());
}

// Two lines: the folder line from y 10 to 40 and the backup button from 50 to 94. The path label
// is w - 185 wide so that it ends where the change button begins: at a width of 375 it runs from
// 85 to 275 and the button from 275 to 360.
VELKPhonePhotoFooterView::VELKPhonePhotoFooterView(const Rect& frame) : View(frame) {
  const double w = frame.width();
  setBackgroundColor(Color::whiteColor());
  auto caption = make<Label>(Rect{15, 10, 90, 30});
  caption->setText("备份到：");
  caption->setFont(Font::system(14));
  caption->setTextColor(grey(102));
  addSubview(caption);
  pathLabel = make<Label>(Rect{85, 10, w - 185, 30});
  pathLabel->setFont(Font::system(14));
  pathLabel->setTextColor(grey(51));
  addSubview(pathLabel);
  changePathBtn = make<Button>(Rect{w - 100, 10, 85, 30});
  changePathBtn->setTitle("更改");
  changePathBtn->setTitleColor(Color::rgb(35, 120, 220));
  changePathBtn->setAccessibilityIdentifier("photo.changePath");
  changePathBtn->addTarget(this, [this](Control&) { onChangePathBtnClick(); }, TouchUpInside);
  addSubview(changePathBtn);
  backupBtn = make<Button>(Rect{15, 50, w - 30, 44});
  backupBtn->setTitle("开始备份");
  backupBtn->setTitleColor(Color::whiteColor());
  // The disabled state has its own title colour and background, so the screen needs no more than
  // setEnabled to show that nothing is selected.
  backupBtn->setTitleColor(Color::whiteColor().withAlpha(0.7), StateDisabled);
  backupBtn->setBackgroundImage(Image::solid(Color::rgb(35, 120, 220)));
  backupBtn->setBackgroundImage(Image::solid(Color::rgb(140, 170, 205)), StateDisabled);
  backupBtn->layer().cornerRadius = 5;
  // Without clipping, the square background image would cover the rounded corners.
  backupBtn->setClipsToBounds(true);
  backupBtn->setAccessibilityIdentifier("photo.backup");
  backupBtn->addTarget(this, [this](Control&) { onBackupBtnClick(); }, TouchUpInside);
  addSubview(backupBtn);
}

// The bar knows nothing of the backup itself: the screen fills backupBlock and changePathBlock
// when it builds the bar, and until then a tap does nothing.
void VELKPhonePhotoFooterView::onBackupBtnClick() {
  if (backupBlock) backupBlock();
}

void VELKPhonePhotoFooterView::onChangePathBtnClick() {
  if (changePathBlock) changePathBlock();
}

// ---- the screen ----------------------------------------------------------------------------

void VELKPhonePhotoViewController::viewDidLoad() {
  // setupUIs must come first, since the refresh begun at the end needs the gridView and
  // refreshHeader it creates.
  VELKBaseViewController::viewDidLoad();
  setupUIs();
  showGuideView();
  isNoBackupSeg = true;
  // Loading the screen puts the saved backup folder back to the default one. viewWillAppear reads
  // it afterwards into backupPathStr, so a folder chosen earlier does not outlive the screen.
  VELKUSBDiskManager::sharedUSBDiskManager().saveCurrentBackupFolderPathForCurrentUserAndRouter(
      std::string(VELKUSBDiskManager::kDefaultBackupFolder));
  VELKStorageTaskManager::shareManager().updateTransferList();
  // The index counts from 0, so this is the third tab. The last argument is true while nothing is
  // being transferred; startBackupWithPath passes false once it has queued tasks.
  VELKTabbarBadge::tabbarBadgeAtIndex(*this, 2, !VELKStorageTaskManager::shareManager().isTrasnfering());
  // The first load is a refresh begun at once.
  refreshHeader->beginRefreshing(*gridView);
}

// Reads the folder again at each appearance, because it can change elsewhere: renaming an album in
// the router album screen also rewrites the saved backup folder.
void VELKPhonePhotoViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  backupPathStr = VELKUSBDiskManager::sharedUSBDiskManager().getCurrentBackupFloderPathForCurrentUserAndRouter();
  VELKTabbarBadge::tabbarBadgeAtIndex(*this, 2, !VELKStorageTaskManager::shareManager().isTrasnfering());
}

// The right title names what the next tap will do, not the present state: isAllSelectedModel is
// true while the next tap selects all. The count comes from selectedAssetModelArray, so call this
// after the selection has changed.
void VELKPhonePhotoViewController::setBarForMode() {
  if (isSelectModel) {
    navigationBar()->styledBar({std::string("取消"),
                                "已选择" + std::to_string(selectedAssetModelArray.size()) + "项",
                                std::string(isAllSelectedModel ? "全选" : "全不选")});
  } else {
    navigationBar()->styledBar({VELKNavigationBar::backElement(), "手机照片", std::string("选择")});
    // The choose button is off under the same condition that makes rightNavItemPressed return
    // early: no access to the library, or an empty list in the shown segment.
    velk::storage_screens::parts::setBarButtonsEnabled(*navigationBar(), true,
                                                       !noPhotoAuthority && !shownSections().empty());
  }
}

// Builds the segment, the grid and the refresh header, in this order, since the header takes its
// frame from the grid. The closing updateUIs uses all of these and sets the first titles from the
// lists as they stand before loading.
void VELKPhonePhotoViewController::setupUIs() {
  view()->setBackgroundColor(grey(241));
  const Rect frame = getRealLayoutFrameByIsInnerNavigationBar(false);
  segment = VELKSegmentControll::initWithFrame({});
  segment->setFrame({frame.minX(), frame.minY(), frame.width(), 44});
  velk::storage_screens::parts::keepSegmentTitles(*segment);
  auto weak = weakSelf(*this);
  // The blocks are stored in views this screen owns, so they hold it weakly; a strong reference
  // would form a cycle and keep the screen alive. A tap on the segment already shown changes
  // nothing. After a switch the blank notice is checked again, because one list can be empty while
  // the other is not.
  segment->firstTapBlock = [weak] {
    auto self = weak.lock();
    if (!self || self->isNoBackupSeg) return;
    self->isNoBackupSeg = true;
    self->gridView->reloadData();
    self->showCustomBlankIndicator();
  };
  segment->secondTapBlock = [weak] {
    auto self = weak.lock();
    if (!self || !self->isNoBackupSeg) return;
    self->isNoBackupSeg = false;
    self->gridView->reloadData();
    self->showCustomBlankIndicator();
  };
  view()->addSubview(segment);
  gridView = make<TableView>(Rect{frame.minX(), frame.minY() + 44, frame.width(), frame.height() - 44},
                             TableViewStyle::Plain);
  gridView->setBackgroundColor(grey(241));
  gridView->separatorStyle = TableViewSeparatorStyle::None;
  // A table row holds up to four photos, so row selection would be too coarse; taps are taken by
  // each square's own tapBlock.
  gridView->allowsSelection = false;
  gridView->setAutoresizingMask(FlexibleSize);
  auto self = std::static_pointer_cast<VELKPhonePhotoViewController>(shared_from_this());
  gridView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  gridView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(gridView);
  refreshHeader = make<VELKRefreshTableHeaderView>(gridView->frame());
  refreshHeader->refreshingAction = [weak] {
    if (auto self = weak.lock()) self->requestData();
  };
  gridView->addSubview(refreshHeader);
  setBarForMode();
  updateUIs();
}

// Starts a fresh listing and drops the old selection. The manager calls exactly one of the two
// callbacks, so each has to do the whole ending itself: clear loading, renew the views, take away
// the toast and tell the refresh header it is done. A path that left out the last step would leave
// the header refreshing.
void VELKPhonePhotoViewController::requestData() {
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  noBackupSectionArray.clear();
  totalSourceSectionArray.clear();
  selectedAssetModelArray.clear();
  loading = true;
  auto weak = weakSelf(*this);
  VELKStoragePhotoManager::sharedManager().loadAllPhotosSuccess(
      [weak](const std::vector<VELKStorageAssetModelRef>& list) {
        auto self = weak.lock();
        if (!self) return;
        self->loading = false;
        // Has to be set before the two sorts, which both read totalAssetArray.
        self->totalAssetArray = list;
        self->sortNoBackupData();
        self->sortTotalAssetData();
        self->noPhotoAuthority = false;
        self->updateUIs();
        ShowToast::dismissToast(*self);
        self->refreshHeader->refreshScrollViewDataSourceDidFinishedLoading(*self->gridView);
      },
      [weak](const std::string&) {
        auto self = weak.lock();
        if (!self) return;
        self->loading = false;
        self->noPhotoAuthority = true;
        self->updateUIs();
        ShowToast::dismissToast(*self);
        self->refreshHeader->refreshScrollViewDataSourceDidFinishedLoading(*self->gridView);
      });
}

// Works on its own copy of the list: sorts it newest first and cuts it into days. Photos from
// Tuesday 18:00, Tuesday 09:00 and Monday 23:00 give two groups, of two and one. A group is
// created just before a photo goes into it, so no group is empty, and viewForHeader relies on that
// when it calls front().
VELKPhonePhotoViewController::Sections VELKPhonePhotoViewController::sortDataWithList(
    std::vector<VELKStorageAssetModelRef> list) {
  // The sort is stable, so photos with equal dates keep the order they came in. A missing date
  // counts as 0, the start of 1970, which puts such a photo behind those with later dates.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return a->date().value_or(0) > b->date().value_or(0);
  });
  Sections out;
  for (const auto& m : list) {
    // Clears the flag on the shared model, so callers must also empty selectedAssetModelArray, as
    // both of them do.
    m->isSelected = false;
    // Comparing with the last photo of the last group is enough, because the list is already in
    // order of date.
    if (out.empty() || !sameDay(out.back().back()->date().value_or(0), m->date().value_or(0))) out.emplace_back();
    out.back().push_back(m);
  }
  return out;
}

// Builds the list of photos without a finished manual upload, matched by their address. When no
// upload records can be had, the set stays empty and every photo counts as not backed up.
void VELKPhonePhotoViewController::sortNoBackupData() {
  std::unordered_set<std::string> backedUp;
  if (auto done = VELKUSBDiskManager::sharedUSBDiskManager().getFinishedManualUploadedFiles())
    for (const auto& r : *done) backedUp.insert(r.asset_url);
  std::unordered_map<std::string, VELKStorageAssetModelRef> byKey;
  std::vector<std::string> order;
  // Keeps one entry for each address: the place of its first model and the object of its last. For
  // models A1, B, A2, where A1 and A2 share an address, order is A, B and the result is A2, B.
  for (const auto& m : totalAssetArray) {
    const std::string key = m->mediaUrl();
    if (!byKey.count(key)) order.push_back(key);
    byKey[key] = m;
  }
  std::vector<VELKStorageAssetModelRef> rest;
  for (const auto& key : order)
    if (!backedUp.count(key)) rest.push_back(byKey[key]);
  noBackupSectionArray = sortDataWithList(std::move(rest));
  selectedAssetModelArray.clear();
}

// Takes every model, including several with one address, so this count can be higher than the
// other even when nothing has been uploaded.
void VELKPhonePhotoViewController::sortTotalAssetData() {
  totalSourceSectionArray = sortDataWithList(totalAssetArray);
  selectedAssetModelArray.clear();
}

// Counts photos, not days, for the two titles: with 12 different photos, 5 of them uploaded, they
// read 未备份(7) and 全部(12).
void VELKPhonePhotoViewController::updateUIs() {
  std::size_t notBacked = 0, all = 0;
  for (const auto& s : noBackupSectionArray) notBacked += s.size();
  for (const auto& s : totalSourceSectionArray) all += s.size();
  const std::string first = "未备份(" + std::to_string(notBacked) + ")";
  const std::string second = "全部(" + std::to_string(all) + ")";
  segment->firstBtn()->setTitle(first);
  // The selected state has a title of its own, so both states are renewed; otherwise the chosen
  // segment would go on showing the old count.
  segment->firstBtn()->setTitle(first, StateSelected);
  segment->secondBtn()->setTitle(second);
  segment->secondBtn()->setTitle(second, StateSelected);
  gridView->reloadData();
  showCustomBlankIndicator();
}

// Denied access is tested first, since the lists are then empty too and the notice would wrongly
// say that all is backed up or that there are no photos.
void VELKPhonePhotoViewController::showCustomBlankIndicator() {
  if (noPhotoAuthority) {
    ShowBlankIndicator::showBlankIndicator(*this, true, {"无相册访问权限,请在设置>隐私>照片中开启"},
                                           Image::named("st_pic_kong"));
  } else {
    ShowBlankIndicator::showBlankIndicator(*this, shownSections().empty(),
                                           {isNoBackupSeg ? "已全部备份" : "照片为空"}, Image::named("st_pic_kong"));
  }
  if (auto blank = ShowBlankIndicator::blankIndicatorView(*this)) {
    // The empty state lies below the segment, which stays usable.
    const Rect g = gridView->frame();
    blank->setFrame(g);
  }
  // The choose button depends on the same emptiness, so the bar is renewed here as well. In select
  // mode that is left to updateSelectModelUIs.
  if (!isSelectModel) setBarForMode();
}

// This screen is the grid's delegate, so the scroll events arrive here and have to be passed on;
// the refresh header needs them to follow a pull.
void VELKPhonePhotoViewController::scrollViewDidScroll(ScrollView& sv) { refreshHeader->refreshScrollViewDidScroll(sv); }

void VELKPhonePhotoViewController::scrollViewDidEndDragging(ScrollView& sv, bool) {
  refreshHeader->refreshScrollViewDidEndDragging(sv);
}

int VELKPhonePhotoViewController::numberOfSections(TableView&) { return static_cast<int>(shownSections().size()); }

// Rounds up to whole rows of four: 8 photos give (8 + 3) / 4 = 2 rows, 9 give 3. A section out of
// range has no rows.
int VELKPhonePhotoViewController::numberOfRows(TableView&, int section) {
  const auto& s = shownSections();
  if (section < 0 || static_cast<std::size_t>(section) >= s.size()) return 0;
  return static_cast<int>((s[static_cast<std::size_t>(section)].size() + 3) / 4);
}

// GridRowCell::fit places the squares 5 points below the row's top, so adding 10 leaves 5 above
// and below and 10 between two rows. At a width of 375 the side is floor(325 / 4) = 81 and the row
// 91.
std::optional<double> VELKPhonePhotoViewController::heightForRow(TableView& tv, IndexPath) {
  return gridSide(tv.bounds().width()) + 10;
}

std::optional<double> VELKPhonePhotoViewController::heightForHeader(TableView&, int) { return 40; }

std::shared_ptr<View> VELKPhonePhotoViewController::viewForHeader(TableView& tv, int section) {
  const auto& group = shownSections().at(static_cast<std::size_t>(section));
  auto header = make<VELKStorageAssetHeaderView>(Rect{0, 0, tv.bounds().width(), 40});
  header->timeLabel->setText(velk::storage_screens::dayTitle(group.front()->date().value_or(0)));
  // The day's button only in select mode, checked while all its photos are.
  header->selectSectionImagesBtn->setHidden(!isSelectModel);
  if (isSelectModel) {
    // Worked out anew at each reload, so selecting the last open photo of a day also checks the
    // day's button, and deselecting one unchecks it.
    const bool all = std::all_of(group.begin(), group.end(), [](const auto& m) { return m->isSelected; });
    header->selectSectionImagesBtn->setSelected(all);
    header->selectSectionImagesBtn->setAccessibilityIdentifier("photo.day." + std::to_string(section));
    auto weak = weakSelf(*this);
    // Holds the section's index, not its photos. The segment is disabled in select mode, so it
    // cannot switch to the other list under that index.
    header->tapBlock = [weak, section](bool selected) {
      if (auto self = weak.lock()) self->tapSection(section, selected);
    };
  }
  return header;
}

// Maps a row to its slice of the day: with 9 photos, row 2 starts at 8 and count is min(4, 9 - 8)
// = 1, so fit hides the other three squares. The subtraction is unsigned and needs first to lie
// within the group, which numberOfRows sees to.
std::shared_ptr<TableViewCell> VELKPhonePhotoViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto row = gridRow(tv);
  const auto& group = shownSections().at(static_cast<std::size_t>(ip.section));
  const std::size_t first = static_cast<std::size_t>(ip.row) * 4;
  const std::size_t count = std::min<std::size_t>(4, group.size() - first);
  row->fit(tv.bounds().width(), count);
  auto weak = weakSelf(*this);
  for (std::size_t i = 0; i < count; ++i) {
    auto model = group[first + i];
    auto& item = row->items[i];
    item->setAccessibilityIdentifier("photo." + std::to_string(ip.section) + "." + std::to_string(first + i));
    item->updateWithModel(model);
    // Rows are reused, so the block is replaced each time; an old one would still act on the photo
    // the square showed before.
    item->tapBlock = [weak, model](VELKStorageAssetViewCell&) {
      if (auto self = weak.lock()) self->tapItem(model);
    };
  }
  return row;
}

void VELKPhonePhotoViewController::showGuideView() {
  if (VELKUSBDiskManager::sharedUSBDiskManager().storageModuleHasLanuched()) return;
  // Shown once the tab bar holds this screen, over the whole tab bar.
  auto weak = weakSelf(*this);
  velk::RunLoop::main().post([weak] {
    auto self = weak.lock();
    if (!self) return;
    auto tabs = tabBarControllerOf(*self);
    // Without a tab bar controller the mark goes on this screen's own view. The highlighted square
    // is 40 points wide at x = width - 52, so it ends 12 points from the right edge.
    std::shared_ptr<View> host = tabs ? tabs->view() : self->view();
    auto nav = self->navigationController();
    const Rect b = nav && nav->isViewLoaded() ? nav->view()->bounds() : host->bounds();
    auto mark = make<VELKStorageCoachMarkView>(b, Rect{b.width() - 52, 20, 40, 40},
                                               "选择手机中需要备份的照片，让路由器帮您好好保存吧");
    host->addSubview(mark);
    mark->start();
  });
}

// Opens one photo in the browser. Selecting it there uses the same array and bottom bar as select
// mode, so the backup can start from either place.
void VELKPhonePhotoViewController::showAssetWithModel(const VELKStorageAssetModelRef& model) {
  auto browser = std::make_shared<VELKStoragePhotoBrowser>();
  browser->model = model;
  auto weak = weakSelf(*this);
  browser->selectedSourceBlock = [weak, model](bool selected) {
    auto self = weak.lock();
    if (!self) return;
    model->isSelected = selected;
    auto& list = self->selectedAssetModelArray;
    auto it = std::find(list.begin(), list.end(), model);
    if (selected) {
      if (it == list.end()) list.push_back(model);
      self->showCustomFooterView();
    } else {
      if (it != list.end()) list.erase(it);
      self->hideCustomFooterView();
    }
  };
  // Going back drops the choice made in the browser, so the grid returns with nothing selected.
  // Resetting photoBrowser matters too: startBackupWithPath takes a set photoBrowser to mean that
  // the backup began there.
  browser->backBtnClickBlock = [weak, model] {
    auto self = weak.lock();
    if (!self) return;
    self->photoBrowser.reset();
    model->isSelected = false;
    self->selectedAssetModelArray.clear();
    self->hideCustomFooterView();
  };
  photoBrowser = browser;
  currentAssetModel = model;
  auto nav = navigationController();
  if (!nav) nav = velk::storage_screens::outerNavigation(*this);
  if (nav) nav->pushViewController(browser, true);
}

// Outside select mode a tap opens the photo. In it the tap flips the flag and brings the array in
// line; the reload then redraws the square and the check of its day.
void VELKPhonePhotoViewController::tapItem(const VELKStorageAssetModelRef& model) {
  if (!isSelectModel) return showAssetWithModel(model);
  model->isSelected = !model->isSelected;
  auto it = std::find(selectedAssetModelArray.begin(), selectedAssetModelArray.end(), model);
  if (model->isSelected && it == selectedAssetModelArray.end()) selectedAssetModelArray.push_back(model);
  if (!model->isSelected && it != selectedAssetModelArray.end()) selectedAssetModelArray.erase(it);
  updateSelectModelUIs();
  gridView->reloadData();
}

// Gives the whole day one state. Photos that already have it are not added twice: in a day of 5
// with 2 selected, selecting the day appends the other 3.
void VELKPhonePhotoViewController::tapSection(int section, bool selected) {
  const auto& group = shownSections().at(static_cast<std::size_t>(section));
  for (const auto& m : group) {
    m->isSelected = selected;
    auto it = std::find(selectedAssetModelArray.begin(), selectedAssetModelArray.end(), m);
    if (selected && it == selectedAssetModelArray.end()) selectedAssetModelArray.push_back(m);
    if (!selected && it != selectedAssetModelArray.end()) selectedAssetModelArray.erase(it);
  }
  updateSelectModelUIs();
  gridView->reloadData();
}

// Selects or clears the photos of the shown segment, not those found only in the other list.
// Photos already in the array keep their place.
void VELKPhonePhotoViewController::installAllPhotosToSelected(bool selected) {
  for (const auto& group : shownSections()) {
    for (const auto& m : group) {
      m->isSelected = selected;
      if (selected && std::find(selectedAssetModelArray.begin(), selectedAssetModelArray.end(), m) ==
                          selectedAssetModelArray.end())
        selectedAssetModelArray.push_back(m);
    }
  }
  if (!selected) selectedAssetModelArray.clear();
}

void VELKPhonePhotoViewController::updateSelectModelUIs() {
  setBarForMode();
  // The button does not exist until the bottom bar has been built for the first time, hence the
  // test.
  if (footerBackupBtn) footerBackupBtn->setEnabled(!selectedAssetModelArray.empty());
}

// The first tap enters select mode and offers 全选. The second selects all and turns the title to
// 全不选, the third clears the selection and offers 全选 again.
void VELKPhonePhotoViewController::rightNavItemPressed() {
  if (!isSelectModel) {
    if (noPhotoAuthority || shownSections().empty()) return;
    isSelectModel = true;
    isAllSelectedModel = true;
  } else {
    installAllPhotosToSelected(isAllSelectedModel);
    isAllSelectedModel = !isAllSelectedModel;
  }
  gridView->reloadData();
  if (isSelectModel) {
    // The selection belongs to the list on show, so switching lists is blocked until
    // leftNavItemPressed ends select mode.
    segment->setBtnEnable(false);
    showCustomFooterView();
  }
  updateSelectModelUIs();
}

// In select mode this cancels the selection and stays on the screen; otherwise it leaves through
// the outer navigation. isSelectModel has to be false before the bar and grid are renewed, since
// both choose their look by it.
void VELKPhonePhotoViewController::leftNavItemPressed() {
  if (isSelectModel) {
    installAllPhotosToSelected(false);
    segment->setBtnEnable(true);
    isSelectModel = false;
    setBarForMode();
    gridView->reloadData();
    hideCustomFooterView();
    return;
  }
  if (auto nav = velk::storage_screens::outerNavigation(*this)) nav->popViewController(true);
}

// Builds the bar once and reuses it. Each call also renews the button and the folder shown, so it
// can be called while the bar is already up.
void VELKPhonePhotoViewController::showCustomFooterView() {
  if (!customFooterView) {
    customFooterView = make<VELKPhonePhotoFooterView>(Rect{0, 0, view()->bounds().width(), kFooterHeight});
    footerPathLabel = customFooterView->pathLabel;
    footerBackupBtn = customFooterView->backupBtn;
    auto weak = weakSelf(*this);
    customFooterView->changePathBlock = [weak] {
      if (auto self = weak.lock()) self->changeBackupPath();
    };
    customFooterView->backupBlock = [weak] {
      auto self = weak.lock();
      if (!self) return;
      ShowToast::showToastAttachToWindowAutoDismiss(*self, 2, "添加中...", true, false);
      velk::RunLoop::main().postAfter(0.5, [weak] {
        if (auto self = weak.lock()) self->startBackupWithPath();
      });
    };
  }
  footerBackupBtn->setEnabled(!selectedAssetModelArray.empty());
  std::string shown;
  // Drops every slash for display, so "/Holiday" reads "Holiday". backupPathStr keeps the real
  // path, which the upload tasks need.
  for (char c : backupPathStr)
    if (c != '/') shown += c;
  footerPathLabel->setText(shown);
  // Slides the bar in and shortens the grid only when the bar is not yet on a view, so repeated
  // calls do not repeat the animation.
  if (!customFooterView->superview()) {
    velk::storage_screens::parts::slideFooter(customFooterView, *this, kFooterHeight, true);
    const Rect g = gridView->frame();
    gridView->setFrame({g.minX(), g.minY(), g.width(), view()->bounds().height() - g.minY() - 60});
  }
}

void VELKPhonePhotoViewController::hideCustomFooterView() {
  if (customFooterView && customFooterView->superview()) {
    velk::storage_screens::parts::slideFooter(customFooterView, *this, kFooterHeight, false);
    const Rect g = gridView->frame();
    gridView->setFrame({g.minX(), g.minY(), g.width(), view()->bounds().height() - g.minY()});
  }
}

// Makes two things of each selected photo: a manual backup record, which sortNoBackupData can
// later match by asset_url, and an upload task aimed at backupPathStr.
void VELKPhonePhotoViewController::startBackupWithPath() {
  std::vector<VELKLocalMediaInfo> media;
  std::vector<VELKTransferTaskRef> tasks;
  for (const auto& m : selectedAssetModelArray) {
    VELKLocalMediaInfo info;
    info.filename = m->fileName();
    info.asset_url = m->mediaUrl();
    info.transfer_state = 0;
    media.push_back(info);
    auto task = std::make_shared<VELKTransferTaskInfo>();
    task->setUrl(m->mediaUrl());
    task->filename = m->fileName();
    task->upload_path = backupPathStr;
    // 0 stands for an upload; the download tasks of the album detail screen carry 1.
    task->transfer_type = 0;
    task->size = m->size();
    task->create_time();
    tasks.push_back(task);
  }
  auto weak = weakSelf(*this);
  // The work gets copies of both lists, so the selection may change while it runs. The tasks are
  // stored only if the records were, and the transfer queue receives them only after both
  // succeeded.
  velk::DispatchQueue::global().asyncThenMain<bool>(
      [media, tasks] {
        auto& disk = VELKUSBDiskManager::sharedUSBDiskManager();
        return disk.addManualBackupRecordsWithFiles(media) && disk.addTasks(tasks);
      },
      [weak, tasks](bool ok) {
        auto self = weak.lock();
        if (!self) return;
        // Both sorts also clear the flags and the selection, whether or not the storing worked.
        self->sortTotalAssetData();
        self->sortNoBackupData();
        ShowToast::dismissToast(*self);
        if (ok) {
          VELKStorageTaskManager::shareManager().addUploadTasks(tasks);
          ShowToast::showToastWithImage(*self, Image::named("st_pic_smile"), "已添加至备份列表", true, true);
          VELKTabbarBadge::tabbarBadgeAtIndex(*self, 2, false);
        } else {
          velk::storage_screens::showFailedToast(*self, "添加至备份列表失败");
        }
        // A backup begun in the browser closes the browser without animation; one begun in select
        // mode ends that mode just as the cancel button does. The local browser reference keeps it
        // alive while it is popped.
        if (auto browser = self->photoBrowser) {
          self->gridView->reloadData();
          self->hideCustomFooterView();
          if (auto nav = browser->navigationController()) nav->popViewController(false);
          self->photoBrowser.reset();
        } else if (self->isSelectModel) {
          self->leftNavItemPressed();
        }
        self->updateUIs();
      });
}

// Opens the router album list as a folder chooser. An empty answer means the user cancelled, and
// the old folder stays.
void VELKPhonePhotoViewController::changeBackupPath() {
  auto chooser = std::make_shared<VELKRouterPhotoViewController>();
  chooser->selectPathModel = true;
  auto weak = weakSelf(*this);
  chooser->selectBlock = [weak](std::optional<std::string> path) {
    auto self = weak.lock();
    if (!self) return;
    if (path) {
      self->backupPathStr = *path;
      // The folder must be saved as well as kept here, because viewWillAppear overwrites
      // backupPathStr with the saved one when this screen comes back.
      VELKUSBDiskManager::sharedUSBDiskManager().saveCurrentBackupFolderPathForCurrentUserAndRouter(*path);
    }
    velk::RunLoop::main().postAfter(0.5, [weak] {
      if (auto self = weak.lock(); self && self->isSelectModel) self->showCustomFooterView();
    });
  };
  // Pushed over the whole tab bar, which it hides while it shows.
  if (auto nav = velk::storage_screens::outerNavigation(*this)) nav->pushViewController(chooser, true);
  hideCustomFooterView();
}

// Reports the state as short key=value texts; shown and days refer to the segment on show, as in
// "shown=7" and "days=3".
std::vector<std::string> VELKPhonePhotoViewController::dumpFacts() const {
  std::size_t shown = 0;
  for (const auto& s : shownSections()) shown += s.size();
  return {"shown=" + std::to_string(shown), "days=" + std::to_string(shownSections().size()),
          "selected=" + std::to_string(selectedAssetModelArray.size()), "backupPath=" + backupPathStr,
          isSelectModel ? "mode=select" : "mode=browse"};
}
