/*
 * Runs the storage settings page and the two choosers it opens, one for the folders copied to the
 * cloud drive and one for the partition that takes phone backups. The settings page reloads its
 * switches and labels each time it appears, partly from VELKUSBDiskManager and partly through
 * sendStorage requests. Each chooser gets a callback before it is pushed and calls it after a
 * successful save, so the settings page can update itself. Request and timer callbacks hold their
 * screen weakly and do nothing once it is gone.
 */
#include <algorithm>

#include "platform/media/thumbnailer.h"
#include "platform/runloop.h"
#include "platform/strings.h"
#include "storage/screens/storage_parts.h"
#include "storage/screens/storage_screens.h"
#include "storage/usb_disk_manager.h"
#include "uikit/alert.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/setting_cells.h"

using namespace velk::ui;
using velk::localizedString;
using velk::storage_screens::ErrorReaction;
using velk::storage_screens::parts::grey;
using velk::storage_screens::parts::sendStorage;
using velk::storage_screens::parts::weakSelf;

namespace {

double rowHeight() { return velk::uikit::isWideScreen() ? 62.1 : 54.0; }
double headerHeight() { return velk::uikit::isWideScreen() ? 37.95 : 33.0; }

// Builds a fresh cell on each call, so callers can add subviews to it without clearing out
// leftovers from another row.
std::shared_ptr<TableViewCell> plainRow(const std::string& title) {
  auto cell = make<TableViewCell>(TableViewCellStyle::Default, "");
  cell->textLabel()->setText(title);
  cell->textLabel()->setFont(Font::system(15));
  cell->textLabel()->setTextColor(grey(51));
  cell->setBackgroundColor(Color::whiteColor());
  return cell;
}

// Shared by both choosers. The disabled look matters, because each chooser disables the button
// while nothing is selected.
void styleSaveButton(Button& b) {
  b.setTitle("保存");
  b.setTitle("保存", StateDisabled);
  b.setTitleColor(Color::rgb(35, 151, 232));
  b.setTitleColor(Color::rgb(35, 151, 232).withAlpha(0.6), StateHighlighted);
  b.setTitleColor(Color::rgb(120, 120, 120), StateDisabled);
  b.setBackgroundImage(Image::named("st_btn_save_n"));
  b.setBackgroundImage(Image::named("st_btn_save_h"), StateHighlighted);
  b.setBackgroundImage(Image::named("st_btn_save_dis"), StateDisabled);
}

// Returns a value only when the reply is a JSON object whose "path" is a string. A missing or
// differently typed path gives nullopt instead of an exception from get.
std::optional<std::string> pathOfData(const VELKResult& result) {
  if (const auto* data = velkResultAs<nlohmann::json>(result); data && data->is_object()) {
    if (auto it = data->find("path"); it != data->end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

// ---- settings page ---------------------------------------------------------------

void VELKStorageMoreViewController::viewDidLoad() {
  // The controls must exist before installData runs from viewDidAppear, as it writes to the
  // switches, labels and table without null checks.
  VELKBaseViewController::viewDidLoad();
  setupUIs();
}

void VELKStorageMoreViewController::viewDidAppear(bool animated) {
  VELKBaseViewController::viewDidAppear(animated);
  // Loading here rather than in viewDidLoad also refreshes the page when the user comes back from
  // a chooser.
  installData();
}

void VELKStorageMoreViewController::leftNavItemPressed() {
  // Pops on the outer controller, which leaves the whole storage area when this page sits inside
  // its tabs.
  if (auto nav = velk::storage_screens::outerNavigation(*this)) nav->popViewController(true);
}

void VELKStorageMoreViewController::setupUIs() {
  navigationBar()->styledBar({VELKNavigationBar::backElement(), "更多"});
  view()->setBackgroundColor(grey(241));
  tableView = make<TableView>(getRealLayoutFrameByIsInnerNavigationBar(false), TableViewStyle::Plain);
  tableView->setBackgroundColor(grey(241));
  tableView->separatorStyle = TableViewSeparatorStyle::None;
  tableView->setAutoresizingMask(FlexibleSize);
  auto self = std::static_pointer_cast<VELKStorageMoreViewController>(shared_from_this());
  tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(tableView);

  // Creates a switch without placing it; cellForRow later puts it into its row. The 51 by 31 size
  // is repeated there, so change both together.
  auto makeSwitch = [&](const char* id, void (VELKStorageMoreViewController::*handler)()) {
    auto s = make<Switch>(Rect{0, 0, 51, 31});
    s->setAccessibilityIdentifier(id);
    s->addTarget(self, handler, ValueChanged);
    return s;
  };
  backupPhotoSwtich = makeSwitch("more.photoSwitch", &VELKStorageMoreViewController::backupPhotoSwtichChangeHandler);
  backupVideoSwitch = makeSwitch("more.videoSwitch", &VELKStorageMoreViewController::backupVideoSwtichChangeHandler);
  backupOrbSwitch = makeSwitch("more.cloudSwitch", &VELKStorageMoreViewController::backupOrbSwtichChangeHandler);
  // The labels and the spinner are also made once and live outside the cells, so request callbacks
  // can update them at any time, whether or not their row is on show.
  diskSizeLabel = make<Label>(Rect{});
  diskSizeLabel->setFont(Font::system(13));
  diskSizeLabel->setTextColor(grey(120));
  backupPathLabel = make<Label>(Rect{});
  backupPathLabel->setFont(Font::system(14));
  backupPathLabel->setTextColor(grey(102));
  backupPathLabel->setTextAlignment(TextAlignment::Right);
  cloudBackupDetailLabel = make<Label>(Rect{});
  cloudBackupDetailLabel->setFont(Font::system(12));
  cloudBackupDetailLabel->setTextColor(grey(153));
  activityView = make<ActivityIndicator>(ActivityIndicatorStyle::Gray);
  activityView->setFrame({0, 0, 20, 20});
}

// These counts have to agree with the section and row tests in cellForRow and didSelectRow, which
// tell rows apart by position alone.
int VELKStorageMoreViewController::numberOfRows(TableView&, int section) {
  switch (section) {
    case 0: return 2;  // partition title, backup partition
    case 1: return 2;  // photo switch, video switch
    case 2: return 2;  // cloud-drive switch, its folders
    default: return 1;  // clear the cache
  }
}

std::optional<double> VELKStorageMoreViewController::heightForRow(TableView&, IndexPath) { return rowHeight(); }
std::optional<double> VELKStorageMoreViewController::heightForHeader(TableView&, int) { return headerHeight(); }

std::shared_ptr<View> VELKStorageMoreViewController::viewForHeader(TableView& tv, int section) {
  return velk::storage_screens::parts::headerView(tv.bounds().width(), headerHeight(), "");
}

std::shared_ptr<TableViewCell> VELKStorageMoreViewController::cellForRow(TableView& tv, IndexPath ip) {
  const double w = tv.bounds().width(), h = rowHeight();
  std::shared_ptr<TableViewCell> cell;
  // Moves a long-lived control into the new cell. Cells are rebuilt on every reload while the
  // controls are not, so each is taken out of its old cell first and keeps its state. The lambda
  // captures cell by reference, so cell must be assigned before place is called.
  auto place = [&](const std::shared_ptr<View>& v, const Rect& r) {
    v->removeFromSuperview();
    v->setFrame(r);
    cell->contentView()->addSubview(v);
  };
  if (ip.section == 0 && ip.row == 0) {
    cell = plainRow("USB磁盘");
    // With a width of 320 the label spans x 105 to 305, which leaves a margin of 15 on the right.
    place(diskSizeLabel, {w - 215, 0, 200, h});
    diskSizeLabel->setTextAlignment(TextAlignment::Right);
  } else if (ip.section == 0) {
    cell = plainRow("备份分区");
    cell->setAccessoryType(TableViewCellAccessory::DisclosureIndicator);
    // Ends 35 short of the right edge to leave room for the disclosure arrow: at a width of 320 it
    // spans x 85 to 285. The spinner shares this space, and the two are shown in turn while the
    // partition is being looked up.
    place(backupPathLabel, {w - 235, 0, 200, h});
    place(activityView, {w - 60, (h - 20) / 2, 20, 20});
  } else if (ip.section == 1) {
    cell = plainRow(ip.row == 0 ? "自动备份照片" : "自动备份视频");
    // At a width of 320 and a row height of 54 the switch starts at x 254 and y 11.5, so it ends
    // 15 from the right edge and is centred vertically.
    place(ip.row == 0 ? backupPhotoSwtich : backupVideoSwitch, {w - 66, (h - 31) / 2, 51, 31});
  } else if (ip.section == 2 && ip.row == 0) {
    cell = plainRow("");
    // This row needs two lines, so the cell's own label stays empty and a separate title is placed
    // above the detail label.
    auto title = make<Label>(Rect{15, 6, w - 100, 24});
    title->setText("自动备份到Orb云盘");
    title->setFont(Font::system(15));
    title->setTextColor(grey(51));
    cell->contentView()->addSubview(title);
    place(cloudBackupDetailLabel, {15, 30, w - 100, 18});
    place(backupOrbSwitch, {w - 66, (h - 31) / 2, 51, 31});
  } else if (ip.section == 2) {
    cell = plainRow("选择备份的路由相册");
    cell->setAccessoryType(TableViewCellAccessory::DisclosureIndicator);
  } else {
    cell = plainRow("清除缓存");
  }
  cell->setAccessibilityIdentifier("more." + std::to_string(ip.section) + "." + std::to_string(ip.row));
  // Must list the same rows that didSelectRow handles; the others get no highlight, since a tap on
  // them does nothing.
  const bool tappable = (ip.section == 0 && ip.row == 1) || (ip.section == 2 && ip.row == 1) || ip.section == 3;
  if (!tappable) cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}

void VELKStorageMoreViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, true);
  if (ip.section == 0 && ip.row == 1) {
    gotoSelectStoragePathView();
  } else if (ip.section == 2 && ip.row == 1) {
    // The folder list opens only while the switch is on; otherwise a short message asks the user
    // to turn it on first.
    if (backupOrbSwitch->isOn()) gotoSelectBackupDir();
    else ShowToast::showToastInterval(*this, 1, localizedString("请先开启自动备份到Orb云盘功能"), 1);
  } else if (ip.section == 3) {
    clearCache();
  }
}

void VELKStorageMoreViewController::installData() {
  // The page keeps this copy, and the switch handlers change one flag in it before saving it
  // whole. Reloading it here keeps a later save from writing back settings read at an earlier
  // appearance.
  configInfo = VELKUSBDiskManager::sharedUSBDiskManager().getUserConfigInfoForCurrentUserAndRouter();
  backupPhotoSwtich->setOn(configInfo.autoBackupPhoneImage, false);
  backupVideoSwitch->setOn(configInfo.autoBackupPhoneVideo, false);
  requestUSBDiskStatusInfo();
  // Runs alongside the disk request; the replies can arrive in either order because they fill
  // different controls.
  requestCloudEnable();
  tableView->reloadData();
}

// First of two chained requests. The disk information has to be saved before requestDeviceInfo
// runs, because that step looks up the size and description of the partition in it.
void VELKStorageMoreViewController::requestUSBDiskStatusInfo() {
  backupPathLabel->setHidden(true);
  activityView->setHidden(false);
  activityView->startAnimating();
  auto weak = weakSelf(*this);
  sendStorage(
      false, 11, nullptr, std::make_shared<VELKUSBDiskInfoParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<VELKUSBDiskInfo> info;
        // A reply of another type leaves info null, and the chain still goes on to
        // requestDeviceInfo, which copes with missing disk information.
        if (const auto* p = velkResultAs<std::shared_ptr<VELKUSBDiskInfo>>(result)) info = *p;
        VELKUSBDiskManager::sharedUSBDiskManager().saveDiskInfo(info, velk::storage_screens::routerKey());
        self->requestDeviceInfo();
      },
      [weak](const VELKErrorRef& error) {
        if (auto self = weak.lock()) self->reactionA(error);
      });
}

// Second step: stores the partition path the router reports, then reads it back and uses it as the
// key into the disk information saved by the first step.
void VELKStorageMoreViewController::requestDeviceInfo() {
  auto weak = weakSelf(*this);
  sendStorage(
      true, 9, nullptr, nullptr,
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        const auto* data = velkResultAs<nlohmann::json>(result);
        if (!data || !data->is_object()) return;
        auto& disk = VELKUSBDiskManager::sharedUSBDiskManager();
        disk.savePluginPath(pathOfData(result), velk::storage_screens::accountQid(), velk::storage_screens::routerKey());
        // With no stored path the lookup uses an empty name. Missing disk information or an
        // unknown partition ends in empty labels rather than an error.
        const std::string part = disk.getPluginPathForCurrentRouterAndUser().value_or("");
        auto info = disk.getDiskInfoForCurrentRouter();
        self->diskSizeLabel->setText(info ? info->diskSizeInfoForDiskPartName(part).value_or("") : "");
        self->backupPathLabel->setText(info ? info->backupPathDescForDiskPartName(part).value_or("") : "");
        // Ends the waiting state set up by requestUSBDiskStatusInfo: the label replaces the
        // spinner in the same row.
        self->backupPathLabel->setHidden(false);
        self->activityView->stopAnimating();
        self->activityView->setHidden(true);
      },
      [weak](const VELKErrorRef& error) {
        if (auto self = weak.lock()) self->reactionA(error);
      });
}

// Asks the router for the state of the cloud backup, so the switch shows what is really set there
// and not just the last tap.
void VELKStorageMoreViewController::requestCloudEnable() {
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  auto weak = weakSelf(*this);
  sendStorage(
      true, 20, nullptr, nullptr,
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        ShowToast::dismissToast(*self);
        const auto* data = velkResultAs<nlohmann::json>(result);
        bool enable = false;
        // An empty array means the router answered but named no folders, whereas the failure
        // branch resets the optional to mean that the list is unknown. requestSetCloudEnable sends
        // "paths" only when the optional holds a value.
        self->backupOrbDirPathArray = nlohmann::json::array();
        if (data && data->is_object()) {
          const auto& e = data->value("enable", nlohmann::json(false));
          // Accepts a boolean or a number: true and 1 turn the switch on, while 0, a string or a
          // missing field leave it off.
          enable = e.is_boolean() ? e.get<bool>() : (e.is_number() && e.get<double>() != 0);
          if (auto p = data->find("paths"); p != data->end() && p->is_array()) self->backupOrbDirPathArray = *p;
        }
        self->backupOrbSwitch->setEnabled(true);
        self->backupOrbSwitch->setOn(enable, false);
        self->cloudBackupDetailLabel->setTextColor(grey(153));
        self->cloudBackupDetailLabel->setText(localizedString("仅在路由器空闲时自动备份"));
      },
      [weak](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        self->backupOrbDirPathArray.reset();
        // The real state is unknown after a failure, so the switch is locked until a later
        // requestCloudEnable succeeds.
        self->backupOrbSwitch->setEnabled(false);
        self->reactionA(error);
      });
}

// Shared by the three loading requests. It closes the waiting toast and restores the detail text
// before choosing a message.
void VELKStorageMoreViewController::reactionA(const VELKErrorRef& error) {
  ShowToast::dismissToast(*this);
  // A null error skips this block and is then ignored by reactToStorageError.
  if (error && error->errorCode != 99999) {
    cloudBackupDetailLabel->setTextColor(grey(153));
    cloudBackupDetailLabel->setText(localizedString("仅在路由器空闲时自动备份"));
    const auto router = velk::storage_screens::routerErrorOf(error);
    if (router == 74 || router == 75) {
      ShowToast::showToastAutoDismiss(*this, 0, "正在验证用户信息", false);
      return;
    }
  }
  velk::storage_screens::reactToStorageError(*this, error, ErrorReaction{});
}

// Used when changing the switch fails. Router error 76 gets an alert of its own; other errors go
// to the shared handler.
void VELKStorageMoreViewController::reactionC(const VELKErrorRef& error) {
  ShowToast::dismissToast(*this);
  if (error && error->errorCode != 99999 && velk::storage_screens::routerErrorOf(error) == 76) {
    showNeedPhoneBindAlert();
    return;
  }
  velk::storage_screens::reactToStorageError(*this, error, ErrorReaction{});
}

void VELKStorageMoreViewController::showNeedPhoneBindAlert() {
  VELKCommonAlertView::showNormalAlertWithTitle("", localizedString("can not use Orb cloud backup"), "",
                                                localizedString("知道了"), {}, {});
}

void VELKStorageMoreViewController::backupPhotoSwtichChangeHandler() {
  // Only this flag changes; the video flag and the other settings are saved as installData read
  // them.
  configInfo.autoBackupPhoneImage = backupPhotoSwtich->isOn();
  VELKUSBDiskManager::sharedUSBDiskManager().saveUserConfigInfoForCurrentUserAdnRouter(configInfo);
}

void VELKStorageMoreViewController::backupVideoSwtichChangeHandler() {
  configInfo.autoBackupPhoneVideo = backupVideoSwitch->isOn();
  VELKUSBDiskManager::sharedUSBDiskManager().saveUserConfigInfoForCurrentUserAdnRouter(configInfo);
}

void VELKStorageMoreViewController::backupOrbSwtichChangeHandler() { requestSetCloudEnable(backupOrbSwitch->isOn()); }

// Turning the backup on needs at least one folder. With none known, nothing is sent here and the
// chooser opens; its own save then sends the enable flag together with the folders.
void VELKStorageMoreViewController::requestSetCloudEnable(bool on) {
  if (on && (!backupOrbDirPathArray || backupOrbDirPathArray->empty())) {
    gotoSelectBackupDir();
    return;
  }
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  nlohmann::json params = {{"enable", on ? 1 : 0}};
  // The folders travel as JSON text inside a string, not as a nested array. The replace handler
  // swaps invalid UTF-8 in a folder name for a replacement character, where the default would
  // throw.
  if (backupOrbDirPathArray)
    params["paths"] = backupOrbDirPathArray->dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  auto weak = weakSelf(*this);
  sendStorage(
      true, 21, params, nullptr,
      [weak, on](const VELKResult&) {
        auto self = weak.lock();
        if (!self) return;
        ShowToast::dismissToast(*self);
        // After switching on, the chooser opens with the current folders so the user can adjust
        // them; switching off ends here.
        if (on) self->gotoSelectBackupDir();
      },
      [weak, on](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        // The switch already moved when the user tapped it, so a failed request puts it back: a
        // failed switch-on returns to off.
        self->backupOrbSwitch->setOn(!on, false);
        self->reactionC(error);
      });
}

void VELKStorageMoreViewController::gotoSelectBackupDir() {
  auto chooser = std::make_shared<VELKStorageCloudPathViewController>();
  // Lets the chooser tick the folders already in use. It is a copy, so choices made there do not
  // touch this page until it asks the router again.
  chooser->preBackupDirArray = backupOrbDirPathArray;
  auto weak = weakSelf(*this);
  chooser->finishBlock = [weak] {
    // Reads the state back from the router instead of trusting the chooser's selection.
    if (auto self = weak.lock()) self->requestCloudEnable();
  };
  if (auto nav = velk::storage_screens::outerNavigation(*this)) nav->pushViewController(chooser, true);
}

void VELKStorageMoreViewController::gotoSelectStoragePathView() {
  auto chooser = std::make_shared<VELKStoragePartitionListViewController>();
  auto weak = weakSelf(*this);
  chooser->selectedFinishBlock = [weak](const std::string& desc) {
    // Shows the new partition description at once, before this page appears again and reloads it.
    if (auto self = weak.lock()) self->backupPathLabel->setText(desc);
  };
  if (auto nav = velk::storage_screens::outerNavigation(*this)) nav->pushViewController(chooser, true);
}

void VELKStorageMoreViewController::clearCache() {
  auto weak = weakSelf(*this);
  VELKCommonAlertView::showNormalAlertWithTitle(
      "确定清空", "手机备份缓存到本地的照片和视频将被清除", "确定", "取消",
      [weak](velk::uikit::AlertView&) {
        auto self = weak.lock();
        if (!self) return;
        ShowToast::showToastAutoDismiss(*self, 2, "", false);
        // The progress toast closes on the line after this call, and the success message is shown
        // last so that the dismissal does not remove it.
        velk::media::ThumbnailCache::shared().clear();
        ShowToast::dismissToast(*self);
        ShowToast::showToastWithImage(*self, Image::named("st_pic_smile"), "清除成功", false, true);
      },
      {});
}

std::vector<std::string> VELKStorageMoreViewController::dumpFacts() const {
  // The null checks allow a call before viewDidLoad has created the switches; each then reads as
  // off.
  return {std::string("photoSwitch=") + (backupPhotoSwtich && backupPhotoSwtich->isOn() ? "on" : "off"),
          std::string("videoSwitch=") + (backupVideoSwitch && backupVideoSwitch->isOn() ? "on" : "off"),
          std::string("cloudSwitch=") + (backupOrbSwitch && backupOrbSwitch->isOn() ? "on" : "off")};
}

// ---- cloud-drive folder choice ------------------------------------------------------

namespace {
// The check mark of a choice row: 20 points square, 20 points from the right, centred.
void placeChoiceMark(TableViewCell& cell, ImageView& mark) {
  const Rect b = cell.contentView()->bounds();
  mark.setFrame({b.width() - 40, (b.height() - 20) / 2, 20, 20});
}
}  // namespace

VELKStorageCloudPathCell::VELKStorageCloudPathCell() : TableViewCell(TableViewCellStyle::Default, "cloundPathCell") {
  photoImageView = imageView();
  photoImageView->layer().cornerRadius = 5;
  photoImageView->setClipsToBounds(true);
  nameLabel = textLabel();
  nameLabel->setTextColor(grey(51));
  // Left without a size here, because the mark's position depends on the content view's width,
  // known only at layout.
  selectedImageView = make<ImageView>(Rect{});
  contentView()->addSubview(selectedImageView);
}

void VELKStorageCloudPathCell::layoutSubviews() {
  // The base layout has to come first, since placeChoiceMark reads the bounds of the content view.
  TableViewCell::layoutSubviews();
  placeChoiceMark(*this, *selectedImageView);
}

// Starts a new listing at every appearance, while the views are built only once.
void VELKStorageCloudPathViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  setupUIs();
  requestRouterDirectoryList();
}

void VELKStorageCloudPathViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  ShowToast::dismissToast(*this);
}

void VELKStorageCloudPathViewController::leftNavItemPressed() {
  if (auto nav = navigationController()) nav->popViewController(true);
}

void VELKStorageCloudPathViewController::setupUIs() {
  // viewWillAppear can run more than once for the same screen; without this flag each run would
  // stack another table and footer on the view.
  if (built_) return;
  built_ = true;
  navigationBar()->styledBar({VELKNavigationBar::backElement(), "选择路由相册"});
  view()->setBackgroundColor(grey(241));
  const Rect frame = getRealLayoutFrameByIsInnerNavigationBar(false);
  listTableView = make<TableView>(frame, TableViewStyle::Plain);
  listTableView->setBackgroundColor(grey(241));
  listTableView->separatorStyle = TableViewSeparatorStyle::None;
  // The empty footer of 130 lets the last rows scroll clear of the save bar, which covers the
  // bottom 50 points of the view.
  listTableView->setTableFooterView(make<View>(Rect{0, 0, frame.width(), 130}));
  auto self = std::static_pointer_cast<VELKStorageCloudPathViewController>(shared_from_this());
  listTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  listTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(listTableView);
  const Rect b = view()->bounds();
  customFooterView = make<VELKTaskListFooterView>(Rect{0, b.height() - 50, b.width(), 50});
  styleSaveButton(*customFooterView->actionBtn);
  auto weak = weakSelf(*this);
  // The footer belongs to this screen, so a strong pointer in its callback would form a cycle and
  // keep both alive.
  customFooterView->actionBlock = [weak] {
    if (auto self = weak.lock()) self->requestSetCloudEnable();
  };
  view()->addSubview(customFooterView);
}

void VELKStorageCloudPathViewController::requestRouterDirectoryList() {
  // Pages are appended as they arrive, so both lists must be emptied first; otherwise a reload
  // would show each folder twice.
  selectedArray.clear();
  listArray.clear();
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  requestRouterDirectoryListWithPage(1);
}

// Loads one page and then calls itself for the next, one request at a time, so pages join the list
// in order. The table is reloaded only after the last page.
void VELKStorageCloudPathViewController::requestRouterDirectoryListWithPage(std::int64_t page) {
  auto weak = weakSelf(*this);
  sendStorage(
      true, 4, {{"path", "/"}, {"need_page", page}}, std::make_shared<VELKStorageFileListParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        const auto* info = velkResultAs<std::shared_ptr<VELKStorageGetBackupDirInfo>>(result);
        // Both stay 0 when the reply has no usable information, so 0 < 0 is false and the loading
        // ends instead of looping.
        std::int64_t cur = 0, all = 0;
        std::vector<std::shared_ptr<VELKStorageFileInfo>> pageList;
        if (info && *info) {
          cur = (*info)->cur_page;
          all = (*info)->all_page;
          for (const auto& e : (*info)->data.value_or(std::vector<std::shared_ptr<VELKStorageFileInfo>>{})) {
            if (!e) continue;
            if (e->isdir) {
              // This album goes to the front of its page: a page with A, 我的相册 and B becomes 我的相册,
              // A, B.
              if (e->name == "我的相册") pageList.insert(pageList.begin(), e);
              else pageList.push_back(e);
            }
            if (self->preBackupDirArray && self->preBackupDirArray->is_array()) {
              for (const auto& pre : *self->preBackupDirArray) {
                // The listing is of the root, so a folder named A matches a saved path of "/A".
                // Saving builds paths the same way, and the two must stay alike.
                if (pre.is_object() && pre.value("path", nlohmann::json("")) == "/" + e->name) {
                  e->isSelected = true;
                  // The flag draws the tick and selectedArray feeds the save, so they change
                  // together. Both lists share the same object, and the break keeps a path saved
                  // twice from adding it twice.
                  self->selectedArray.push_back(e);
                  break;
                }
              }
            }
          }
        }
        self->listArray.insert(self->listArray.end(), pageList.begin(), pageList.end());
        // With 3 pages, replies 1 and 2 ask for pages 2 and 3; reply 3 fails the test and goes on
        // to show the list.
        if (cur < all) {
          self->requestRouterDirectoryListWithPage(cur + 1);
          return;
        }
        ShowToast::dismissToast(*self);
        self->customFooterView->actionBtn->setEnabled(!self->selectedArray.empty());
        self->listTableView->reloadData();
      },
      [weak](const VELKErrorRef& error) {
        if (auto self = weak.lock()) self->failed(error);
      });
}

// Serves both the listing and the save, and closes the waiting toast that either of them opened.
void VELKStorageCloudPathViewController::failed(const VELKErrorRef& error) {
  ShowToast::dismissToast(*this);
  ErrorReaction how;
  auto weak = weakSelf(*this);
  // Error 74 (75 for a save, handled alike here) retries the listing 5 s later.
  how.retry7475 = velk::storage_screens::routerErrorOf(error) == 74 || velk::storage_screens::routerErrorOf(error) == 75;
  // The retry starts again from page 1, so pages loaded before the failure are not kept.
  how.retry = [weak] {
    if (auto self = weak.lock()) self->requestRouterDirectoryList();
  };
  velk::storage_screens::reactToStorageError(*this, error, how);
}

void VELKStorageCloudPathViewController::requestSetCloudEnable() {
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  std::vector<std::string> paths;
  // Turns names into root paths, the form that the listing compares with the saved paths.
  for (const auto& e : selectedArray) paths.push_back("/" + e->name);
  auto weak = weakSelf(*this);
  sendStorage(
      true, 21, {{"enable", 1}, {"paths", velk::api::storagePathList(paths)}}, nullptr,
      [weak](const VELKResult&) {
        auto self = weak.lock();
        if (!self) return;
        ShowToast::dismissToast(*self);
        ShowToast::showToastAutoDismiss(*self, 0, "保存成功", true);
        // The wait leaves the success message readable before the screen closes.
        velk::RunLoop::main().postAfter(1.5, [weak] {
          auto self = weak.lock();
          // The locked pointer keeps the screen alive past the pop, so finishBlock can still be
          // read and called afterwards.
          if (!self) return;
          if (auto nav = self->navigationController()) nav->popViewController(true);
          if (self->finishBlock) self->finishBlock();
        });
      },
      [weak](const VELKErrorRef& error) {
        if (auto self = weak.lock()) self->failed(error);
      });
}

std::optional<double> VELKStorageCloudPathViewController::heightForHeader(TableView&, int) { return headerHeight(); }

std::shared_ptr<View> VELKStorageCloudPathViewController::viewForHeader(TableView& tv, int) {
  return velk::storage_screens::parts::headerView(tv.bounds().width(), headerHeight(), "选择的相册将自动备份到Orb云盘");
}

std::shared_ptr<TableViewCell> VELKStorageCloudPathViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto cell = make<VELKStorageCloudPathCell>();
  // at() throws for a row outside the list, so the row count given to the table has to follow
  // listArray.
  const auto& e = listArray.at(static_cast<std::size_t>(ip.row));
  cell->photoImageView->setImage(Image::named("st_routerphoto_default"));
  cell->nameLabel->setText(e->name);
  cell->selectedImageView->setImage(Image::named(e->isSelected ? "st_icon_check_h" : "st_icon_check_n"));
  cell->setAccessibilityIdentifier("cloudPath." + e->name);
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}

void VELKStorageCloudPathViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, false);
  const auto e = listArray.at(static_cast<std::size_t>(ip.row));
  e->isSelected = !e->isSelected;
  // Compares pointers, not names, which works because selectedArray holds the same objects as
  // listArray.
  auto it = std::find(selectedArray.begin(), selectedArray.end(), e);
  if (e->isSelected && it == selectedArray.end()) selectedArray.push_back(e);
  if (!e->isSelected && it != selectedArray.end()) selectedArray.erase(it);
  customFooterView->actionBtn->setEnabled(!selectedArray.empty());
  listTableView->reloadData();
}

// ---- partition choice ------------------------------------------------------------

VELKStoragePartitionCell::VELKStoragePartitionCell() : TableViewCell(TableViewCellStyle::Subtitle, "partitionCell") {
  photoImageView = imageView();
  photoImageView->layer().cornerRadius = 5;
  photoImageView->setClipsToBounds(true);
  nameLabel = textLabel();
  nameLabel->setTextColor(grey(51));
  sizeLabel = detailTextLabel();
  sizeLabel->setTextColor(grey(110));
  selectedImageView = make<ImageView>(Rect{});
  contentView()->addSubview(selectedImageView);
}

void VELKStoragePartitionCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  placeChoiceMark(*this, *selectedImageView);
}

void VELKStoragePartitionListViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  setupUIs();
  // Reads the stored disk information again at each appearance, so an unsaved choice from an
  // earlier visit is dropped.
  initData();
}

void VELKStoragePartitionListViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  ShowToast::dismissToast(*this);
}

void VELKStoragePartitionListViewController::leftNavItemPressed() {
  if (auto nav = navigationController()) nav->popViewController(true);
}

void VELKStoragePartitionListViewController::setupUIs() {
  if (built_) return;
  built_ = true;
  navigationBar()->styledBar({VELKNavigationBar::backElement(), "当前分区"});
  view()->setBackgroundColor(grey(241));
  listTableView = make<TableView>(getRealLayoutFrameByIsInnerNavigationBar(false), TableViewStyle::Plain);
  listTableView->setBackgroundColor(grey(241));
  listTableView->separatorStyle = TableViewSeparatorStyle::None;
  listTableView->setTableFooterView(make<View>(Rect{}));
  auto self = std::static_pointer_cast<VELKStoragePartitionListViewController>(shared_from_this());
  listTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  listTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(listTableView);
  const Rect b = view()->bounds();
  customFooterView = make<VELKTaskListFooterView>(Rect{0, b.height() - 50, b.width(), 50});
  styleSaveButton(*customFooterView->actionBtn);
  auto weak = weakSelf(*this);
  customFooterView->actionBlock = [weak] {
    if (auto self = weak.lock()) self->requestSetStoragePath();
  };
  view()->addSubview(customFooterView);
}

// Works from what the disk manager already holds and sends no request; without disk information
// the list is simply empty.
void VELKStoragePartitionListViewController::initData() {
  auto& disk = VELKUSBDiskManager::sharedUSBDiskManager();
  diskInfo = disk.getDiskInfoForCurrentRouter();
  listArray = nlohmann::json::array();
  if (diskInfo)
    if (auto all = diskInfo->allBackupDiskPaths()) listArray = *all;
  // Cleared before the search, so a stored partition that is no longer listed leaves nothing
  // selected and the save button disabled.
  selectedDic.reset();
  const auto stored = disk.getPluginPathForCurrentRouterAndUser();
  for (const auto& p : listArray) {
    if (stored && p.value("dev_name", "") == *stored) {
      selectedDic = p;
      break;
    }
  }
  customFooterView->actionBtn->setEnabled(selectedDic.has_value());
  listTableView->reloadData();
}

std::optional<double> VELKStoragePartitionListViewController::heightForHeader(TableView&, int) {
  return headerHeight();
}

std::shared_ptr<View> VELKStoragePartitionListViewController::viewForHeader(TableView& tv, int) {
  return velk::storage_screens::parts::headerView(tv.bounds().width(), headerHeight(), "手机备份内容将存放到选择的分区");
}

std::shared_ptr<TableViewCell> VELKStoragePartitionListViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto cell = make<VELKStoragePartitionCell>();
  const auto& p = listArray.at(static_cast<std::size_t>(ip.row));
  const std::string dev = p.value("dev_name", "");
  cell->photoImageView->setImage(Image::named("st_icon_disk"));
  cell->nameLabel->setText(p.value("desc_string", ""));
  // A partition without a "canSelect" field counts as not selectable and shows 未识别 in place of its
  // size, matching the test in didSelectRow.
  const bool can = p.value("canSelect", false);
  cell->sizeLabel->setText(can && diskInfo ? diskInfo->diskSizeInfoForDiskPartName(dev).value_or("")
                                           : std::string("未识别"));
  // Partitions are told apart by "dev_name", not by their place in the list.
  const bool chosen = selectedDic && selectedDic->value("dev_name", "") == dev;
  cell->selectedImageView->setImage(Image::named(chosen ? "st_icon_check_h" : "st_icon_check_n"));
  cell->setAccessibilityIdentifier("partition." + dev);
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}

void VELKStoragePartitionListViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, false);
  const auto& p = listArray.at(static_cast<std::size_t>(ip.row));
  if (!p.value("canSelect", false)) return;
  // At most one partition is chosen: tapping another replaces the choice, and tapping the chosen
  // one clears it.
  if (selectedDic && selectedDic->value("dev_name", "") == p.value("dev_name", "")) selectedDic.reset();
  else selectedDic = p;
  customFooterView->actionBtn->setEnabled(selectedDic.has_value());
  listTableView->reloadData();
}

void VELKStoragePartitionListViewController::requestSetStoragePath() {
  if (!selectedDic) return;
  ShowToast::showToastAutoDismiss(*this, 0, "保存中...", false);
  // Copied now, because the user can change or clear the selection while the request is running;
  // the reply must save the partition that was sent.
  const std::string dev = selectedDic->value("dev_name", "");
  const std::string desc = selectedDic->value("desc_string", "");
  auto weak = weakSelf(*this);
  sendStorage(
      true, 10, {{"path", dev}}, nullptr,
      [weak, dev, desc](const VELKResult&) {
        auto self = weak.lock();
        if (!self) return;
        ShowToast::dismissToast(*self);
        auto& disk = VELKUSBDiskManager::sharedUSBDiskManager();
        // Must be read before savePluginPath overwrites it. Going from partition A to B resets the
        // backup folder to the default, while saving A again keeps the current folder. With the
        // order reversed the two would always match and the reset would never happen.
        const auto stored = disk.getPluginPathForCurrentRouterAndUser();
        if (!stored || *stored != dev)
          disk.saveCurrentBackupFolderPathForCurrentUserAndRouter(std::string(VELKUSBDiskManager::kDefaultBackupFolder));
        disk.savePluginPath(dev, velk::storage_screens::accountQid(), velk::storage_screens::routerKey());
        // Called before the delayed pop, so the settings page already shows the new description
        // when it comes back into view.
        if (self->selectedFinishBlock) self->selectedFinishBlock(desc);
        ShowToast::showToastAutoDismiss(*self, 0, "保存成功", true);
        velk::RunLoop::main().postAfter(1.5, [weak] {
          auto self = weak.lock();
          if (!self) return;
          // The user may have left during the 1.5 s; popping only while this screen is on top
          // avoids closing a different one.
          if (auto nav = self->navigationController(); nav && nav->topViewController() == self)
            nav->popViewController(true);
        });
      },
      [weak](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        ShowToast::dismissToast(*self);
        velk::storage_screens::reactToStorageError(*self, error, ErrorReaction{});
      });
}
