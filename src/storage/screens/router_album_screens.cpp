/*
 * Shows the router's albums and the files inside one, with creating, renaming and deleting of
 * albums and moving, downloading and deleting of files; the grid square that the phone photo
 * screen also uses is built here. Requests go through sendStorage with a number for the command: 4
 * lists a folder page by page, 3 creates an album, 7 renames one, 5 deletes and 6 moves. After a
 * change succeeds, the folder is listed again instead of the list being edited in place. The album
 * list also serves as a folder chooser when selectPathModel is set, and then answers through
 * selectBlock. In an album, each file's isSelected flag and selectedArray describe the same choice
 * and must change together.
 */
#include <algorithm>
#include <cmath>

#include "core/date_additions.h"
#include "platform/runloop.h"
#include "platform/strings.h"
#include "platform/view/text.h"
#include "platform/view/text_input.h"
#include "storage/screens/grid_row.h"
#include "storage/screens/storage_parts.h"
#include "storage/screens/storage_screens.h"
#include "storage/task_manager.h"
#include "storage/transfer_protocol.h"
#include "storage/usb_disk_manager.h"
#include "uikit/alert.h"
#include "uikit/hud.h"
#include "uikit/setting_cells.h"

using namespace velk::ui;
using velk::storage_screens::ErrorReaction;
using velk::storage_screens::parts::GridRowCell;
using velk::storage_screens::parts::grey;
using velk::storage_screens::parts::gridRow;
using velk::storage_screens::parts::gridSide;
using velk::storage_screens::parts::sendStorage;
using velk::storage_screens::parts::weakSelf;

namespace {

// This album goes to the front of the page it arrives on and gets no delete or rename button. It
// is recognised by its name alone.
constexpr const char* kDefaultAlbum = "我的相册";

}  // namespace

// ---- album row -----------------------------------------------------------------

VELKStorageRouterPhotoTableViewCell::VELKStorageRouterPhotoTableViewCell()
    : TableViewCell(TableViewCellStyle::Default, "routerlistCell") {
  // The named views are the table cell's own image view and text label, not extra ones.
  photoImageView = imageView();
  photoImageView->layer().cornerRadius = 5;
  photoImageView->setClipsToBounds(true);
  photoNameLabel = textLabel();
  photoNameLabel->setTextColor(grey(51));
}

// ---- grid cell -----------------------------------------------------------------

VELKStorageAssetViewCell::VELKStorageAssetViewCell(const Rect& frame) : View(frame) {
  layer().cornerRadius = 5;
  setClipsToBounds(true);
  setBackgroundColor(Color::rgb(226, 230, 235));
  photoImageView = make<ImageView>(bounds());
  photoImageView->setContentMode(ContentMode::ScaleAspectFill);
  photoImageView->setClipsToBounds(true);
  addSubview(photoImageView);
  // The frame stays empty here, as it does for the time label and the check mark; layoutSubviews
  // places them once the square's size is known.
  videoTypeImageView = make<ImageView>(Rect{});
  videoTypeImageView->setImage(Image::named("st_icon_video"));
  addSubview(videoTypeImageView);
  videoTimeLabel = make<Label>(Rect{});
  videoTimeLabel->setFont(Font::system(10));
  videoTimeLabel->setTextColor(Color::whiteColor());
  videoTimeLabel->setShadowColor(Color::black().withAlpha(0.6));
  videoTimeLabel->setShadowOffset({0, 1});
  videoTimeLabel->setTextAlignment(TextAlignment::Right);
  addSubview(videoTimeLabel);
  // Lies over the picture and the video marks, so it takes the taps on them, and its selected
  // background dims them with half-transparent black. The check mark is added after it and
  // therefore stays bright.
  tapBtn = make<Button>(bounds());
  tapBtn->setBackgroundImage(Image::solid(Color::black().withAlpha(0.5)), StateSelected);
  addSubview(tapBtn);
  selectedImageView = make<ImageView>(Rect{});
  selectedImageView->setImage(Image::named("st_icon_check_h"));
  addSubview(selectedImageView);
  tapBtn->addTarget(this, [this](Control&) {
    if (tapBlock) tapBlock(*this);
  }, TouchUpInside);
}

// Places the marks from the square's edges. In a square of 81 the video icon starts at y 67, the
// time runs from x 41 to 79, and the check mark from x 57 to 77.
void VELKStorageAssetViewCell::layoutSubviews() {
  const Rect b = bounds();
  photoImageView->setFrame(b);
  tapBtn->setFrame(b);
  videoTypeImageView->setFrame({4, b.height() - 14, 16, 10});
  videoTimeLabel->setFrame({b.width() - 40, b.height() - 16, 38, 14});
  selectedImageView->setFrame({b.width() - 24, 4, 20, 20});
}

// Shows a photo of the phone. Squares are reused, so it first raises generation_ and cancels the
// load for the previous photo; this happens even when the model is null.
void VELKStorageAssetViewCell::updateWithModel(const VELKStorageAssetModelRef& model) {
  ++generation_;
  if (download_) download_->cancel();
  download_.reset();
  if (!model) return;
  tapBtn->setSelected(model->isSelected);
  selectedImageView->setHidden(!model->isSelected);
  const bool video = model->assetType == 2;
  videoTypeImageView->setHidden(!video);
  videoTimeLabel->setHidden(!video);
  if (video) videoTimeLabel->setText(NSDate_Additonal::createStringWithNumber(model->videoDuration()));
  // The placeholder also wipes the picture of the photo shown before, and it stays if no thumbnail
  // comes.
  photoImageView->setImage(Image::named(video ? "st_default_movie" : "st_default_pic"));
  // The thumbnail is decoded off the main thread once and then served from the cache.
  std::weak_ptr<VELKStorageAssetViewCell> weak = std::static_pointer_cast<VELKStorageAssetViewCell>(shared_from_this());
  const std::uint64_t generation = generation_;
  // Here the ImageLoad serves as a cancel mark: the job holds its state and skips the decoding if
  // the square has moved on before the job starts.
  download_ = std::make_shared<velk::api::ImageLoad>();
  velk::api::thumbnailQueue().asyncThenMain<velk::api::StorageImageRef>(
      [model, load = download_->state()]() -> velk::api::StorageImageRef {
        return load->isCancelled() ? nullptr : model->thumbnail();
      },
      [weak, generation, video](velk::api::StorageImageRef image) {
        auto self = weak.lock();
        // Drops a late answer. If the square asked for A as generation 1 and was then reused for B
        // as generation 2, the picture of A finds 2 and is ignored. Cancelling alone would not do,
        // since a job past its check still delivers.
        if (!self || self->generation_ != generation || !image) return;
        self->photoImageView->setImage(
            velk::storage_screens::imageOf(image, video ? "st_default_movie" : "st_default_pic"));
      });
}

// Shows a file of the router. A video gets its picture from the file's finish block, while a photo
// either has its thumbnail already or starts a load for it. As in updateWithModel, the generation
// keeps answers for an earlier file out.
void VELKStorageAssetViewCell::updateWithFile(const std::shared_ptr<VELKStorageFileInfo>& file) {
  ++generation_;
  if (download_) download_->cancel();
  download_.reset();
  if (!file) return;
  tapBtn->setSelected(file->isSelected);
  selectedImageView->setHidden(!file->isSelected);
  std::weak_ptr<VELKStorageAssetViewCell> weak = std::static_pointer_cast<VELKStorageAssetViewCell>(shared_from_this());
  const std::uint64_t generation = generation_;
  if (file->fileType() == 2) {
    videoTimeLabel->setText("");
    if (file->thumbnailImage) {
      photoImageView->setImage(velk::storage_screens::imageOf(file->thumbnailImage, "st_default_movie"));
      videoTypeImageView->setHidden(false);
      videoTimeLabel->setHidden(false);
    } else {
      photoImageView->setImage(Image::named("st_default_movie"));
      videoTypeImageView->setHidden(true);
      videoTimeLabel->setHidden(true);
    }
    // The file holds a single block, so the square that showed the file last is the one to be
    // told. The block is set even when a thumbnail is already held.
    file->loadVideoThumbnailFinishBlock = [weak, generation](velk::api::StorageImageRef frame) {
      auto self = weak.lock();
      if (!self || self->generation_ != generation) return;
      self->photoImageView->setImage(velk::storage_screens::imageOf(frame, "st_default_movie"));
      self->videoTypeImageView->setHidden(false);
      self->videoTimeLabel->setHidden(false);
    };
    return;
  }
  videoTypeImageView->setHidden(true);
  videoTimeLabel->setHidden(true);
  photoImageView->setImage(velk::storage_screens::imageOf(file->thumbnailImage, "st_default_pic"));
  if (file->thumbnailImage) return;
  // The load is kept in download_ so that the next update of this square can cancel it.
  download_ = file->loadRouterPhotoThumbnail([weak, generation](velk::api::StorageImageRef thumb) {
    auto self = weak.lock();
    if (!self || self->generation_ != generation) return;
    self->photoImageView->setImage(velk::storage_screens::imageOf(thumb, "st_default_pic"));
  });
}

// ---- router albums -------------------------------------------------------------

void VELKRouterPhotoViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  setupUIs();
  velk::storage_screens::setImageReuqestHeader();
}

// Lists the albums at each appearance, not just at the first, so the list is fresh after a return
// from an album.
void VELKRouterPhotoViewController::viewDidAppear(bool animated) {
  VELKBaseViewController::viewDidAppear(animated);
  requestRouterDirectoryList();
}

void VELKRouterPhotoViewController::setupUIs() {
  view()->setBackgroundColor(grey(241));
  VELKNavigationBar::BarElement left = VELKNavigationBar::backElement();
  // Read while the view is being built, so selectPathModel has to be set before the screen is
  // pushed, as both users of the chooser do.
  if (selectPathModel) left = std::string("取消");
  navigationBar()->styledBar({left, "路由相册",
                              std::vector<Image>{Image::named("st_icon_add_n"), Image::named("st_icon_add_h")}});
  listTableView = make<TableView>(getRealLayoutFrameByIsInnerNavigationBar(false), TableViewStyle::Plain);
  listTableView->setBackgroundColor(grey(241));
  listTableView->setTableFooterView(make<View>(Rect{}));
  listTableView->separatorStyle = TableViewSeparatorStyle::None;
  listTableView->setAutoresizingMask(FlexibleSize);
  auto self = std::static_pointer_cast<VELKRouterPhotoViewController>(shared_from_this());
  listTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  listTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(listTableView);
}

// In chooser mode this closes the list through its own navigation and reports an empty choice,
// which the caller reads as cancelled. Otherwise it leaves through the outer navigation.
void VELKRouterPhotoViewController::leftNavItemPressed() {
  if (selectPathModel) {
    if (auto nav = navigationController()) nav->popViewController(true);
    if (selectBlock) selectBlock(std::nullopt);
    return;
  }
  if (auto nav = velk::storage_screens::outerNavigation(*this)) nav->popViewController(true);
}

void VELKRouterPhotoViewController::rightNavItemPressed() {
  auto weak = weakSelf(*this);
  VELKCommonAlertView::showTextFieldAlertWithTitle(
      "新建相册", "", "请输入相册名", "确定", "取消",
      [weak](velk::uikit::AlertView& alert) {
        auto self = weak.lock();
        // The handler receives the general alert type, so the cast is needed to reach the typed
        // text. A missing field ends the matter without a request.
        auto* field = dynamic_cast<VELKTextFieldAlertView*>(&alert);
        if (self && field && field->inputView()) self->addDirWithName(field->inputView()->text());
      },
      {});
}

// Starts at page 1 with a new, empty collection. listArray is left alone until the last page has
// come, so the old albums stay on show meanwhile.
void VELKRouterPhotoViewController::requestRouterDirectoryList() {
  ShowToast::dismissToast(*this);
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  currentRootDirPath = "/";
  requestRouterDirectoryListWithPage(1, std::make_shared<std::vector<std::shared_ptr<VELKStorageFileInfo>>>());
}

// Gathers the pages in acc, which is handed from request to request, and replaces listArray at the
// end. If a page fails, the collection is dropped and the earlier list stays.
void VELKRouterPhotoViewController::requestRouterDirectoryListWithPage(
    std::int64_t page, std::shared_ptr<std::vector<std::shared_ptr<VELKStorageFileInfo>>> acc) {
  auto weak = weakSelf(*this);
  sendStorage(
      true, 4, {{"path", currentRootDirPath}, {"need_page", page}}, std::make_shared<VELKStorageFileListParser>(),
      [weak, acc](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        const auto* info = velkResultAs<std::shared_ptr<VELKStorageGetBackupDirInfo>>(result);
        std::vector<std::shared_ptr<VELKStorageFileInfo>> taken;
        std::int64_t cur = 0, all = 0;
        if (info && *info) {
          cur = (*info)->cur_page;
          all = (*info)->all_page;
          for (const auto& entry : (*info)->data.value_or(std::vector<std::shared_ptr<VELKStorageFileInfo>>{})) {
            // Albums are the folders of the root, so plain files are skipped here; the detail
            // screen does the reverse.
            if (!entry || !entry->isdir) continue;
            // When files are being moved, the album they come from is not offered: a preDirPath of
            // "/Holiday" matches the entry named "Holiday".
            if (self->selectPathModel && self->preDirPath && "/" + entry->name == *self->preDirPath) continue;
            if (entry->name == kDefaultAlbum) taken.insert(taken.begin(), entry);
            else taken.push_back(entry);
          }
        }
        acc->insert(acc->end(), taken.begin(), taken.end());
        // With all_page at 3, the answers for pages 1 and 2 each ask for the next and page 3 ends
        // the run. An answer without usable data leaves both numbers at 0, and 0 < 0 ends it too.
        if (cur < all) {
          self->requestRouterDirectoryListWithPage(cur + 1, acc);
          return;
        }
        self->listArray = *acc;
        ShowToast::dismissToast(*self);
        self->updateUIsAndloadTableView();
      },
      [weak](const VELKErrorRef& error) {
        if (auto self = weak.lock()) self->failed(error, true, false);
      });
}

// The common ending of the failed requests; listing and create tell which kind it was. A failed
// listing also redraws the table, so that the notice for an empty list can appear.
void VELKRouterPhotoViewController::failed(const VELKErrorRef& error, bool listing, bool create) {
  ShowToast::dismissToast(*this);
  if (listing) updateUIsAndloadTableView();
  ErrorReaction how;
  how.remoteText = !create;
  how.retry7475 = listing;
  auto weak = weakSelf(*this);
  // The retry lists the albums again whichever request failed; it does not repeat a create, rename
  // or delete.
  how.retry = [weak] {
    if (auto self = weak.lock()) self->requestRouterDirectoryList();
  };
  velk::storage_screens::reactToStorageError(*this, error, how);
}

void VELKRouterPhotoViewController::updateUIsAndloadTableView() {
  listTableView->reloadData();
  ShowBlankIndicator::showBlankIndicator(*this, listArray.empty(), {"当前无相册"}, Image::named("st_pic_kong"));
}

// Removes all spaces, inner ones too: " My Trip " becomes "MyTrip". Going byte by byte does no
// harm to Chinese text, because in UTF-8 no byte of a longer character equals a space.
std::string VELKRouterPhotoViewController::cleanName(const std::string& typed) {
  std::string out;
  for (char c : typed)
    if (c != ' ') out += c;
  return out;
}

// True if at least one of the listed characters occurs. The slash is among them because a name is
// put straight into a path, where it would point to another folder.
bool VELKRouterPhotoViewController::checkContainSpecialChar(const std::string& text) {
  return text.find_first_of("?\"\\<>*:|/.&='%") != std::string::npos;
}

// Returns the first reason to refuse the name, or nothing when it may be used. It expects a name
// that has been through cleanName, so one typed as spaces alone arrives empty and is refused.
// create changes the wording of a message, not what is checked.
std::optional<std::string> VELKRouterPhotoViewController::checkName(const std::string& cleaned, bool create) const {
  if (cleaned.empty()) return "相册名称不能为空";
  for (const auto& album : listArray)
    if (album && album->name == cleaned) return "相册名称已存在";
  if (checkContainSpecialChar(cleaned))
    return std::string("相册名称不能包含特殊字符?*/\\<>:\"|.&='") + (create ? "%" : "");
  // Counts UTF-16 units, not bytes: 20 pass and 21 do not. A common Chinese character counts as 1
  // and most emoji as 2 or more.
  if (velk::ui::utf16::length(cleaned) > 20) return "相册名称过长";
  return std::nullopt;
}

// Cleans and checks the name before anything is sent; a refused name costs no request. After
// success the list is fetched again, which brings the new album in its place.
void VELKRouterPhotoViewController::addDirWithName(const std::string& typed) {
  const std::string name = cleanName(typed);
  if (auto why = checkName(name, true)) {
    ShowToast::showToastInterval(*this, 1, *why, 1);
    return;
  }
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  auto weak = weakSelf(*this);
  sendStorage(
      true, 3, {{"path", "/" + name}}, nullptr,
      [weak](const VELKResult&) {
        auto self = weak.lock();
        if (!self) return;
        ShowToast::dismissToast(*self);
        self->requestRouterDirectoryList();
      },
      [weak](const VELKErrorRef& error) {
        if (auto self = weak.lock()) self->failed(error, false, true);
      });
}

void VELKRouterPhotoViewController::renameActionWithDirName(const std::string& name) {
  auto weak = weakSelf(*this);
  auto alert = VELKCommonAlertView::showTextFieldAlertWithTitle(
      "重命名相册", "", "请输入相册名", "确定", "取消",
      [weak, name](velk::uikit::AlertView& alert) {
        auto self = weak.lock();
        auto* field = dynamic_cast<VELKTextFieldAlertView*>(&alert);
        if (self && field && field->inputView()) self->requestRenameDirWithDirName(name, field->inputView()->text());
      },
      {});
  // Puts the present name into the field once the alert exists, so the user edits it instead of
  // typing it anew.
  if (alert && alert->inputView()) alert->inputView()->setText(name);
}

// Runs the same cleaning and checks as a new album. The album's own name is still in listArray, so
// confirming it unchanged is refused as already existing.
void VELKRouterPhotoViewController::requestRenameDirWithDirName(const std::string& oldName, const std::string& typed) {
  const std::string name = cleanName(typed);
  if (auto why = checkName(name, false)) {
    ShowToast::showToastInterval(*this, 1, *why, 1);
    return;
  }
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  auto weak = weakSelf(*this);
  const std::string oldPath = "/" + oldName, newPath = "/" + name;
  sendStorage(
      true, 7, {{"path", oldPath}, {"newpath", newPath}}, nullptr,
      [weak, oldPath, newPath](const VELKResult&) {
        auto self = weak.lock();
        if (!self) return;
        ShowToast::dismissToast(*self);
        auto& disk = VELKUSBDiskManager::sharedUSBDiskManager();
        // The backup folder is saved as a path, so it has to follow the rename: if "/Trip" is
        // saved and the album becomes "/Trip2", the saved path is rewritten. Otherwise later
        // uploads would aim at the old name.
        if (disk.getCurrentBackupFloderPathForCurrentUserAndRouter() == oldPath)
          disk.saveCurrentBackupFolderPathForCurrentUserAndRouter(newPath);
        self->requestRouterDirectoryList();
      },
      [weak](const VELKErrorRef& error) {
        if (auto self = weak.lock()) self->failed(error, false, false);
      });
}

// Asks first, since the album's photos and videos go with it; the request is sent from the confirm
// button's handler.
void VELKRouterPhotoViewController::deleteActionWithDirName(const std::string& name) {
  auto weak = weakSelf(*this);
  VELKCommonAlertView::showNormalAlertWithTitle(
      "删除相册", "其中的照片和视频将一起删除", "确定", "取消",
      [weak, name](velk::uikit::AlertView&) {
        if (auto self = weak.lock()) self->requestDelDirWithDirName(name);
      },
      {});
}

void VELKRouterPhotoViewController::requestDelDirWithDirName(const std::string& name) {
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  auto weak = weakSelf(*this);
  // The same command deletes files in the detail screen. It takes a list of paths, here with a
  // single one.
  sendStorage(
      true, 5, {{"paths", velk::api::storagePathList({"/" + name})}}, nullptr,
      [weak](const VELKResult&) {
        auto self = weak.lock();
        if (!self) return;
        ShowToast::dismissToast(*self);
        self->requestRouterDirectoryList();
      },
      [weak](const VELKErrorRef& error) {
        if (auto self = weak.lock()) self->failed(error, false, false);
      });
}

int VELKRouterPhotoViewController::numberOfRows(TableView&, int) { return static_cast<int>(listArray.size()); }

std::optional<double> VELKRouterPhotoViewController::heightForHeader(TableView&, int) {
  return velk::uikit::isWideScreen() ? 23.0 : 20.0;
}

std::shared_ptr<View> VELKRouterPhotoViewController::viewForHeader(TableView& tv, int) {
  // Takes the height from heightForHeader, so the view and the space the table leaves for it
  // cannot differ.
  return velk::storage_screens::parts::headerView(tv.bounds().width(), *heightForHeader(tv, 0), "");
}

std::shared_ptr<TableViewCell> VELKRouterPhotoViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto cell = make<VELKStorageRouterPhotoTableViewCell>();
  const auto& album = listArray.at(static_cast<std::size_t>(ip.row));
  cell->photoImageView->setImage(Image::named("st_routerphoto_default"));
  cell->photoNameLabel->setText(album->name);
  // The row's swipe buttons, shown open: "删除" and "重命名" (none for the default album).
  if (album->name != kDefaultAlbum) {
    // Each button is 70 wide, set side by side at the right edge: in a table of 375, rename covers
    // 235 to 305 and delete 305 to 375.
    const double w = tv.bounds().width();
    auto weak = weakSelf(*this);
    // The handlers keep the album's name, not its row, because a new listing can put another album
    // in that row.
    const std::string name = album->name;
    auto del = make<Button>(Rect{w - 70, 0, 70, 80});
    del->setBackgroundColor(Color::rgb(230, 56, 48));
    del->setTitle("删除");
    del->setTitleColor(Color::whiteColor());
    del->setAccessibilityIdentifier("album.delete." + name);
    del->addTarget(this, [weak, name](Control&) {
      if (auto self = weak.lock()) self->deleteActionWithDirName(name);
    }, TouchUpInside);
    auto ren = make<Button>(Rect{w - 140, 0, 70, 80});
    ren->setBackgroundColor(Color::rgb(176, 112, 10));
    ren->setTitle("重命名");
    ren->setTitleColor(Color::whiteColor());
    ren->setAccessibilityIdentifier("album.rename." + name);
    ren->addTarget(this, [weak, name](Control&) {
      if (auto self = weak.lock()) self->renameActionWithDirName(name);
    }, TouchUpInside);
    cell->contentView()->addSubview(ren);
    cell->contentView()->addSubview(del);
  }
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}

void VELKRouterPhotoViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, true);
  // The list may have been replaced since the row was drawn, so the index is checked before use.
  if (ip.row < 0 || static_cast<std::size_t>(ip.row) >= listArray.size()) return;
  const auto album = listArray[static_cast<std::size_t>(ip.row)];
  if (selectPathModel) {
    if (!selectBlock) return;
    // Calls a copy, so the function stays alive to its end even if the member is changed during
    // the call. The choice is reported before the screen is popped; on cancel it is the other way
    // round.
    auto block = selectBlock;
    block(currentRootDirPath + album->name);
    if (auto nav = navigationController()) nav->popViewController(true);
    return;
  }
  openAlbum(album);
}

// The root is "/", so the album "Holiday" opens with the rootPath "/Holiday".
void VELKRouterPhotoViewController::openAlbum(const std::shared_ptr<VELKStorageFileInfo>& album) {
  auto detail = std::make_shared<VELKRouterPhotoDetailViewController>();
  detail->rootPath = currentRootDirPath + album->name;
  detail->backBlock = [] {};
  if (auto nav = navigationController()) nav->pushViewController(detail, true);
}

std::vector<std::string> VELKRouterPhotoViewController::dumpFacts() const {
  return {"albums=" + std::to_string(listArray.size()), selectPathModel ? "mode=choice" : "mode=browse"};
}

// ---- album detail ------------------------------------------------------------------

VELKRouterPhotoFooterView::VELKRouterPhotoFooterView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::whiteColor());
  // Makes the three buttons alike; they differ in title, identifier and the member function called
  // on a tap.
  auto button = [&](const char* title, const char* id, void (VELKRouterPhotoFooterView::*action)()) {
    auto b = make<Button>(Rect{});
    b->setTitle(title);
    b->setTitleColor(Color::whiteColor());
    b->setTitleColor(Color::whiteColor().withAlpha(0.6), StateDisabled);
    b->setBackgroundImage(Image::solid(Color::rgb(35, 120, 220)));
    b->setBackgroundImage(Image::solid(Color::rgb(140, 170, 205)), StateDisabled);
    b->layer().cornerRadius = 5;
    b->setClipsToBounds(true);
    b->setAccessibilityIdentifier(id);
    b->addTarget(this, [this, action](Control&) { (this->*action)(); }, TouchUpInside);
    addSubview(b);
    return b;
  };
  moveBtn = button("移动", "detail.move", &VELKRouterPhotoFooterView::onMoveBtnClick);
  downloadBtn = button("下载", "detail.download", &VELKRouterPhotoFooterView::onDownloadBtnClick);
  delBtn = button("删除", "detail.delete", &VELKRouterPhotoFooterView::onDelBtnClick);
  // Called directly so that the buttons have frames at once, without waiting for a layout pass.
  layoutSubviews();
}

// Three equal buttons with four gaps of 10, hence the 40. At a width of 370 each is 110 wide, at x
// 10, 130 and 250, and the last ends at 360.
void VELKRouterPhotoFooterView::layoutSubviews() {
  const double w = (bounds().width() - 40) / 3;
  moveBtn->setFrame({10, 7, w, 36});
  downloadBtn->setFrame({20 + w, 7, w, 36});
  delBtn->setFrame({30 + 2 * w, 7, w, 36});
}

void VELKRouterPhotoFooterView::onMoveBtnClick() {
  if (moveBlock) moveBlock();
}
void VELKRouterPhotoFooterView::onDownloadBtnClick() {
  if (downloadBlock) downloadBlock();
}
void VELKRouterPhotoFooterView::onDelBtnClick() {
  if (delBlock) delBlock();
}

// All three actions work on the selection, so they are switched together: off when nothing is
// selected.
void VELKRouterPhotoFooterView::setBtnEnable(bool enable) {
  for (const auto& b : {moveBtn, downloadBtn, delBtn}) b->setEnabled(enable);
}

// Lists the files once, 0.2 s after loading, unlike the album list, which asks at each appearance.
// Later listings follow a move or a delete. The delayed call holds the screen weakly, since it may
// be gone by then.
void VELKRouterPhotoDetailViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  setupUIs();
  // The grid's pictures come with the headers the album list sets (also when opened on its own).
  velk::storage_screens::setImageReuqestHeader();
  auto weak = weakSelf(*this);
  velk::RunLoop::main().postAfter(0.2, [weak] {
    if (auto self = weak.lock()) self->requestCurrentDirFileList();
  });
}

// While this screen shows inside an inner navigation, the outer one's swipe back is turned off; it
// would leave the whole storage section instead of returning to the album list. If both are the
// same navigation, the gesture is left as it is.
void VELKRouterPhotoDetailViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  if (auto outer = velk::storage_screens::outerNavigation(*this); outer && outer != navigationController())
    outer->setInteractivePopGestureEnabled(false);
}

// Gives the gesture back under the same condition that took it away. The two must stay in step, or
// the outer screens would lose their swipe back.
void VELKRouterPhotoDetailViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  if (auto outer = velk::storage_screens::outerNavigation(*this); outer && outer != navigationController())
    outer->setInteractivePopGestureEnabled(true);
}

// Makes the bar's title from the path by dropping the slashes: "/Holiday" becomes "Holiday".
static std::string albumName(const std::string& rootPath) {
  std::string out;
  for (char c : rootPath)
    if (c != '/') out += c;
  return out;
}

// As on the phone photo screen, the right title tells what the next tap does: 全选 while
// isAllSelectedModel is true. The count is read from selectedArray, so the selection must be
// changed first.
void VELKRouterPhotoDetailViewController::setBarForMode() {
  if (!isSelectModel) {
    navigationBar()->styledBar({VELKNavigationBar::backElement(), albumName(rootPath), std::string("选择")});
    velk::storage_screens::parts::setBarButtonsEnabled(*navigationBar(), true, !listArray.empty());
  } else {
    navigationBar()->styledBar({std::string("取消"), "已选择" + std::to_string(selectedArray.size()) + "项",
                                std::string(isAllSelectedModel ? "全选" : "全不选")});
  }
}

void VELKRouterPhotoDetailViewController::setupUIs() {
  view()->setBackgroundColor(grey(241));
  gridView = make<TableView>(getRealLayoutFrameByIsInnerNavigationBar(false), TableViewStyle::Plain);
  gridView->setBackgroundColor(grey(241));
  gridView->separatorStyle = TableViewSeparatorStyle::None;
  gridView->allowsSelection = false;
  gridView->setAutoresizingMask(FlexibleSize);
  // Adds 5 points above the first row; with the 5 inside each row the top squares lie 10 below the
  // bar, equal to the gap between squares.
  gridView->setTableHeaderView(make<View>(Rect{0, 0, 1, 5}));
  auto self = std::static_pointer_cast<VELKRouterPhotoDetailViewController>(shared_from_this());
  gridView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  gridView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(gridView);
  selectedArray.clear();
  setBarForMode();
}

void VELKRouterPhotoDetailViewController::requestCurrentDirFileList() {
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  listArray.clear();
  requestCurrentDirFileListWithPage(1);
}

// Appends each page straight to listArray and asks for the next while cur is below all, so the
// table is redrawn once, after the last page.
void VELKRouterPhotoDetailViewController::requestCurrentDirFileListWithPage(std::int64_t page) {
  auto weak = weakSelf(*this);
  // Counts the requests this screen sends to list, move and delete.
  ++requestsSent;
  sendStorage(
      true, 4, {{"path", rootPath}, {"need_page", page}}, std::make_shared<VELKStorageFileListParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        const auto* info = velkResultAs<std::shared_ptr<VELKStorageGetBackupDirInfo>>(result);
        std::int64_t cur = 0, all = 0;
        if (info && *info) {
          cur = (*info)->cur_page;
          all = (*info)->all_page;
          for (const auto& entry : (*info)->data.value_or(std::vector<std::shared_ptr<VELKStorageFileInfo>>{})) {
            if (!entry) continue;
            entry->rootPath = self->rootPath;
            // Folders inside the album are left out, so the grid and the selection deal with files
            // alone.
            if (!entry->isdir) self->listArray.push_back(entry);
          }
        }
        if (cur < all) {
          self->requestCurrentDirFileListWithPage(cur + 1);
          return;
        }
        ShowToast::dismissToast(*self);
        self->updateUIsAndloadCollectionView();
      },
      [weak](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        // Files from the pages that did arrive are shown even though a later page failed.
        self->updateUIsAndloadCollectionView();
        self->failed(error);
      });
}

void VELKRouterPhotoDetailViewController::failed(const VELKErrorRef& error) {
  ShowToast::dismissToast(*this);
  velk::storage_screens::reactToStorageError(*this, error, ErrorReaction{});
}

void VELKRouterPhotoDetailViewController::updateUIsAndloadCollectionView() {
  gridView->reloadData();
  ShowBlankIndicator::showBlankIndicator(*this, listArray.empty(), {"此相册中还没有备份的照片"},
                                         Image::named("st_pic_kong"));
  if (!isSelectModel) setBarForMode();
}

int VELKRouterPhotoDetailViewController::numberOfRows(TableView&, int) {
  return static_cast<int>((listArray.size() + 3) / 4);
}

std::optional<double> VELKRouterPhotoDetailViewController::heightForRow(TableView& tv, IndexPath) {
  return gridSide(tv.bounds().width()) + 10;
}

// Fills a row with up to four files: with 6 files, row 1 starts at 4 and shows min(4, 6 - 4) = 2
// squares. The tap block is replaced on each use, because a reused square still carries the one
// for its earlier file.
std::shared_ptr<TableViewCell> VELKRouterPhotoDetailViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto row = gridRow(tv);
  const std::size_t first = static_cast<std::size_t>(ip.row) * 4;
  const std::size_t count = std::min<std::size_t>(4, listArray.size() - first);
  row->fit(tv.bounds().width(), count);
  auto weak = weakSelf(*this);
  for (std::size_t i = 0; i < count; ++i) {
    auto file = listArray[first + i];
    file->rootPath = rootPath;
    auto& item = row->items[i];
    item->setAccessibilityIdentifier("detail.item." + std::to_string(first + i));
    item->photoImageView->setImage(Image::named("st_default_pic"));
    item->updateWithFile(file);
    item->tapBlock = [weak, file](VELKStorageAssetViewCell& cell) {
      if (auto self = weak.lock()) self->tapItem(cell, file);
    };
  }
  return row;
}

// Outside select mode, type 1 opens the picture viewer and type 2 the player; other types do
// nothing. In select mode the square, the file's flag and selectedArray are changed together.
void VELKRouterPhotoDetailViewController::tapItem(VELKStorageAssetViewCell& cell,
                                                  const std::shared_ptr<VELKStorageFileInfo>& file) {
  if (!isSelectModel) {
    if (file->fileType() == 1) showBigImageViewWithModel(file, cell.photoImageView);
    else if (file->fileType() == 2) playVideoWithURL(file->mediaUrl());
    return;
  }
  const bool on = !cell.tapBtn->isSelected();
  cell.tapBtn->setSelected(on);
  file->isSelected = on;
  // Redraws just this square. There are no day headers here whose check would depend on it, so the
  // grid needs no reload.
  cell.updateWithFile(file);
  auto it = std::find(selectedArray.begin(), selectedArray.end(), file);
  if (on && it == selectedArray.end()) selectedArray.push_back(file);
  if (!on && it != selectedArray.end()) selectedArray.erase(it);
  updateSelectModelUIs();
}

void VELKRouterPhotoDetailViewController::showBigImageViewWithModel(const std::shared_ptr<VELKStorageFileInfo>& file,
                                                                    const std::shared_ptr<ImageView>& selectedImageView) {
  auto viewer = std::make_shared<VELKStorageBigImageViewController>();
  // The square's place in the window tells the viewer where the picture comes from; without an
  // image view, fromRect keeps its default.
  if (selectedImageView) viewer->fromRect = selectedImageView->frameInWindow();
  // The file refers to its full picture weakly, so this is null unless something still holds the
  // picture. The address and the request headers let the viewer fetch it.
  viewer->image = file->image.lock();
  viewer->imageURL = file->mediaUrl();
  viewer->requestHeaders = velk::storage::routerTransferHeaders();
  // The file holds the full picture only while the viewer shows it.
  std::weak_ptr<VELKStorageFileInfo> weakFile = file;
  viewer->loadedBlock = [weakFile](velk::api::StorageImageRef picture) {
    if (auto f = weakFile.lock()) f->image = picture;
  };
  presentViewController(viewer, true);
}

// Keeps one player at a time: while it is open, another call just gives it a new address. Its
// dismissal resets videoController, so the next call makes and presents a new one.
void VELKRouterPhotoDetailViewController::playVideoWithURL(const std::string& url) {
  if (!videoController) {
    auto player = std::make_shared<VELKStorageVideoPlayerViewController>();
    auto weak = weakSelf(*this);
    player->dismissCompletionBlock = [weak] {
      if (auto self = weak.lock()) self->videoController.reset();
    };
    videoController = player;
    presentViewController(player, true);
  }
  videoController->setContentURL(url);
}

// The first tap enters select mode, if there are files; later taps select all and clear all in
// turn. The new state of isAllSelectedModel is set before updateSelectModelUIs writes it into the
// bar.
void VELKRouterPhotoDetailViewController::rightNavItemPressed() {
  if (!isSelectModel) {
    if (listArray.empty()) return;
    isSelectModel = true;
    isAllSelectedModel = true;
  } else {
    installAllPhotosToSelected(isAllSelectedModel);
    isAllSelectedModel = !isAllSelectedModel;
  }
  gridView->reloadData();
  showCustomFooterView();
  updateSelectModelUIs();
}

// Sets the flag on each listed file and adds those not yet in the array, so with 2 of 6 selected
// the other 4 are appended. Clearing empties the whole array.
void VELKRouterPhotoDetailViewController::installAllPhotosToSelected(bool selected) {
  for (const auto& f : listArray) {
    f->isSelected = selected;
    if (selected && std::find(selectedArray.begin(), selectedArray.end(), f) == selectedArray.end())
      selectedArray.push_back(f);
  }
  if (!selected) selectedArray.clear();
}

void VELKRouterPhotoDetailViewController::updateSelectModelUIs() {
  if (customFooterView) customFooterView->setBtnEnable(!selectedArray.empty());
  setBarForMode();
}

// In select mode this ends the mode and stays in the album. The selection is cleared and the mode
// switched off before the bar and the grid are drawn again.
void VELKRouterPhotoDetailViewController::leftNavItemPressed() {
  if (isSelectModel) {
    installAllPhotosToSelected(false);
    isSelectModel = false;
    setBarForMode();
    gridView->reloadData();
    hideCustomFooterView();
    return;
  }
  if (backBlock) backBlock();
  if (auto nav = navigationController()) nav->popViewController(true);
}

// Builds the bar on first use and keeps it. Slides it in only when it is not yet on a view, and
// then sets its buttons by the present selection.
void VELKRouterPhotoDetailViewController::showCustomFooterView() {
  if (!customFooterView) {
    customFooterView = make<VELKRouterPhotoFooterView>(Rect{0, 0, view()->bounds().width(), 50});
    moveBtn = customFooterView->moveBtn;
    downloadBtn = customFooterView->downloadBtn;
    delBtn = customFooterView->delBtn;
    auto weak = weakSelf(*this);
    // Turns a member function into a block that holds the screen weakly. The bar belongs to the
    // screen, so a strong hold would form a cycle.
    auto run = [weak](void (VELKRouterPhotoDetailViewController::*action)()) {
      return [weak, action] {
        if (auto self = weak.lock()) ((*self).*action)();
      };
    };
    customFooterView->moveBlock = run(&VELKRouterPhotoDetailViewController::moveAction);
    customFooterView->downloadBlock = run(&VELKRouterPhotoDetailViewController::downloadAction);
    customFooterView->delBlock = run(&VELKRouterPhotoDetailViewController::deleteAction);
  }
  if (!customFooterView->superview()) velk::storage_screens::parts::slideFooter(customFooterView, *this, 50, true);
  updateSelectModelUIs();
}

void VELKRouterPhotoDetailViewController::hideCustomFooterView() {
  if (customFooterView && customFooterView->superview())
    velk::storage_screens::parts::slideFooter(customFooterView, *this, 50, false);
}

// Lets the user pick the target in the album list, which leaves out this album because of
// preDirPath. The bar is hidden meanwhile and returns 0.2 s after a choice or a cancel, if select
// mode is still on.
void VELKRouterPhotoDetailViewController::moveAction() {
  auto chooser = std::make_shared<VELKRouterPhotoViewController>();
  chooser->selectPathModel = true;
  chooser->preDirPath = rootPath;
  auto weak = weakSelf(*this);
  chooser->selectBlock = [weak](std::optional<std::string> path) {
    velk::RunLoop::main().postAfter(0.2, [weak] {
      if (auto self = weak.lock(); self && self->isSelectModel) self->showCustomFooterView();
    });
    auto self = weak.lock();
    if (!self || !path) return;
    // A second guard next to the chooser's filter: moving files into the folder they are in is
    // refused before any request.
    if (*path == self->rootPath) {
      ShowToast::showToast(*self, 0, "不能移动到当前文件夹");
      return;
    }
    self->requestMoveFilesToNewPath(*path);
  };
  if (auto nav = navigationController()) nav->pushViewController(chooser, true);
  hideCustomFooterView();
}

void VELKRouterPhotoDetailViewController::requestMoveFilesToNewPath(const std::string& path) {
  ShowToast::showToastAutoDismissParentView(*this, 2, "", false, ShowToast::applicationWindow());
  // The selection is passed by value, so the batches work on their own list even if the user's
  // choice changes.
  startMoveFilesWithArray(selectedArray, path);
}

namespace {
// Joins the album's path and each file name: "/Holiday" and "a.jpg" give "/Holiday/a.jpg".
std::vector<std::string> batchPaths(const std::vector<std::shared_ptr<VELKStorageFileInfo>>& batch,
                                    const std::string& root) {
  std::vector<std::string> paths;
  for (const auto& f : batch) paths.push_back(root + "/" + f->name);
  return paths;
}
}  // namespace

// Sends the files in batches of at most kBatch, the next one only after the last succeeded; if
// kBatch were 10, 25 files would go as 10, 10 and 5. A failure stops the run: batches already
// moved stay moved and the rest are not sent. An empty list would still send one request, which
// the disabled buttons prevent.
void VELKRouterPhotoDetailViewController::startMoveFilesWithArray(
    std::vector<std::shared_ptr<VELKStorageFileInfo>> rest, const std::string& target) {
  const std::size_t n = std::min(kBatch, rest.size());
  std::vector<std::shared_ptr<VELKStorageFileInfo>> batch(rest.begin(), rest.begin() + static_cast<long>(n));
  rest.erase(rest.begin(), rest.begin() + static_cast<long>(n));
  auto weak = weakSelf(*this);
  ++requestsSent;
  sendStorage(
      true, 6, {{"paths", velk::api::storagePathList(batchPaths(batch, rootPath))}, {"newpath", target}}, nullptr,
      [weak, rest, target](const VELKResult&) {
        auto self = weak.lock();
        if (!self) return;
        if (!rest.empty()) {
          self->startMoveFilesWithArray(rest, target);
          return;
        }
        ShowToast::dismissToast(*self);
        ShowToast::showToastWithImage(*self, Image::named("st_pic_smile"), "移动成功", true, true);
        // Waits 1.5 s with the success message on show, then lists the album again and leaves
        // select mode, which also clears the selection of files that are no longer here.
        velk::RunLoop::main().postAfter(1.5, [weak] {
          auto self = weak.lock();
          if (!self) return;
          self->requestCurrentDirFileList();
          if (self->isSelectModel) self->leftNavItemPressed();
        });
      },
      [weak](const VELKErrorRef& error) {
        if (auto self = weak.lock()) self->failed(error);
      });
}

void VELKRouterPhotoDetailViewController::deleteAction() {
  auto weak = weakSelf(*this);
  VELKCommonAlertView::showNormalAlertWithTitle(
      "确定删除", "选择的照片和视频将从路由器中删除", "确定", "取消",
      [weak](velk::uikit::AlertView&) {
        auto self = weak.lock();
        if (!self) return;
        ShowToast::showToastAutoDismissParentView(*self, 2, "", false, ShowToast::applicationWindow());
        // The selection is read when the user confirms, not when the alert opens.
        self->startDeleteFileWithArray(self->selectedArray);
      },
      {});
}

// Deletes batch by batch in the same way as startMoveFilesWithArray: each success sends the
// remainder, and a failure ends the run with the earlier batches already deleted.
void VELKRouterPhotoDetailViewController::startDeleteFileWithArray(
    std::vector<std::shared_ptr<VELKStorageFileInfo>> rest) {
  const std::size_t n = std::min(kBatch, rest.size());
  std::vector<std::shared_ptr<VELKStorageFileInfo>> batch(rest.begin(), rest.begin() + static_cast<long>(n));
  rest.erase(rest.begin(), rest.begin() + static_cast<long>(n));
  auto weak = weakSelf(*this);
  ++requestsSent;
  sendStorage(
      true, 5, {{"paths", velk::api::storagePathList(batchPaths(batch, rootPath))}}, nullptr,
      [weak, rest](const VELKResult&) {
        auto self = weak.lock();
        if (!self) return;
        if (!rest.empty()) {
          self->startDeleteFileWithArray(rest);
          return;
        }
        ShowToast::dismissToast(*self);
        self->requestCurrentDirFileList();
        if (self->isSelectModel) self->leftNavItemPressed();
      },
      [weak](const VELKErrorRef& error) {
        if (auto self = weak.lock()) self->failed(error);
      });
}

// Makes a download task for each selected file that is not waiting yet, stores the tasks in the
// background and then gives them to the transfer queue.
void VELKRouterPhotoDetailViewController::downloadAction() {
  ShowToast::showToastAutoDismissParentView(*this, 2, "", false, ShowToast::applicationWindow());
  auto& queue = VELKStorageTaskManager::shareManager();
  const auto& queued = queue.requestUnFinishDownloadList();
  std::vector<VELKTransferTaskRef> tasks;
  for (const auto& file : selectedArray) {
    // A file counts as queued when an unfinished download has the same file name; the album it
    // comes from is not compared.
    const bool known = std::any_of(queued.begin(), queued.end(),
                                   [&](const VELKTransferTaskRef& t) { return t && t->filename == file->name; });
    if (known) continue;
    auto task = std::make_shared<VELKTransferTaskInfo>();
    task->setUrl(file->mediaUrl());
    task->filename = file->name;
    // 1 stands for a download; the phone photo screen gives its uploads 0.
    task->transfer_type = 1;
    task->size = static_cast<std::int64_t>(file->fileSize);
    tasks.push_back(task);
  }
  auto weak = weakSelf(*this);
  // All selected files are in the queue already. For the user that is the wanted result, so the
  // success message is shown and nothing is stored.
  if (tasks.empty()) {
    ShowToast::showToastWithImage(*this, Image::named("st_pic_smile"), "已添加至下载列表", true, true);
    leftNavItemPressed();
    return;
  }
  velk::DispatchQueue::global().asyncThenMain<bool>(
      [tasks] { return VELKUSBDiskManager::sharedUSBDiskManager().addTasks(tasks); },
      [weak, tasks](bool ok) {
        auto self = weak.lock();
        if (!self) return;
        ShowToast::dismissToast(*self);
        // The queue gets the tasks only after they have been stored, so a failed store starts no
        // download. Select mode ends in both cases.
        if (ok) {
          VELKStorageTaskManager::shareManager().addDownLoadTasks(tasks);
          ShowToast::showToastWithImage(*self, Image::named("st_pic_smile"), "已添加至下载列表", true, true);
          VELKTabbarBadge::tabbarBadgeAtIndex(*self, 2, false);
        } else {
          velk::storage_screens::showFailedToast(*self, "添加至下载列表失败");
        }
        if (self->isSelectModel) self->leftNavItemPressed();
      });
}

// Reports the loaded files, the selected ones and the mode as short key=value texts, such as
// "files=6" and "selected=2".
std::vector<std::string> VELKRouterPhotoDetailViewController::dumpFacts() const {
  return {"files=" + std::to_string(listArray.size()), "selected=" + std::to_string(selectedArray.size()),
          isSelectModel ? "mode=select" : "mode=browse"};
}
