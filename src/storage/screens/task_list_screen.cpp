#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/common_utility.h"
#include "api/file_type_check.h"
#include "platform/runloop.h"
#include "storage/screens/storage_parts.h"
#include "storage/screens/storage_screens.h"
#include "storage/task_manager.h"
#include "uikit/alert.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/setting_cells.h"

using namespace velk::ui;
using velk::storage_screens::parts::grey;
using velk::storage_screens::parts::weakSelf;

// ---- ring -------------------------------------------------------------------------

VELKTaskCircleProgressView::VELKTaskCircleProgressView(const Rect& frame) : View(frame) {
  progressLabel = make<Label>(bounds());
  progressLabel->setFont(Font::system(10));
  progressLabel->setTextAlignment(TextAlignment::Center);
  progressLabel->setTextColor(grey(110));
  progressLabel->setAutoresizingMask(FlexibleSize);
  addSubview(progressLabel);
  refreshBtn = make<Button>(bounds());
  refreshBtn->setImage(Image::named("st_btn_refresh_n"));
  refreshBtn->setImage(Image::named("st_btn_refresh_h"), StateHighlighted);
  refreshBtn->setAutoresizingMask(FlexibleSize);
  refreshBtn->setHidden(true);
  refreshBtn->addTarget(this, [this](Control&) { onRefreshBtnClick(); }, TouchUpInside);
  addSubview(refreshBtn);
  setProgress(0);
}

void VELKTaskCircleProgressView::setProgress(double p) {
  progress_ = p > 1 ? 1 : (p <= 0 ? 0 : p);
  char text[16];
  std::snprintf(text, sizeof text, "%.0f%%", progress_ * 100);
  progressLabel->setText(text);
  setNeedsDisplay();
}

void VELKTaskCircleProgressView::setRefreshBtnHidden(bool hidden) {
  refreshBtn->setHidden(hidden);
  progressLabel->setHidden(!hidden);
  setProgress(0);
}

void VELKTaskCircleProgressView::onRefreshBtnClick() {
  if (refreshBlock) refreshBlock();
  setRefreshBtnHidden(true);
}

void VELKTaskCircleProgressView::draw(DrawContext& ctx, const Rect&) {
  const Rect b = bounds();
  const Point c{b.width() / 2, b.height() / 2};
  const double r = b.width() / 2 - 1;
  ctx.setStrokeColor(Color::rgb(200, 200, 200));
  ctx.setLineWidth(1);
  ctx.beginPath();
  ctx.addArc(c, r, 0, 2 * M_PI, true);
  ctx.strokePath();
  if (progress_ > 0) {
    ctx.setStrokeColor(Color::rgb(58, 155, 252));
    ctx.setLineWidth(2);
    ctx.setLineCap("round");
    ctx.beginPath();
    ctx.addArc(c, r, -M_PI / 2, progress_ * 2 * M_PI - M_PI / 2, true);
    ctx.strokePath();
  }
}

// ---- footer ------------------------------------------------------------------------

VELKTaskListFooterView::VELKTaskListFooterView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::whiteColor());
  actionBtn = make<Button>(Rect{});
  actionBtn->layer().cornerRadius = 5;
  actionBtn->setClipsToBounds(true);
  actionBtn->setAccessibilityIdentifier("footer.action");
  actionBtn->addTarget(this, [this](Control&) {
    if (actionBlock) actionBlock();
  }, TouchUpInside);
  addSubview(actionBtn);
}

void VELKTaskListFooterView::layoutSubviews() { actionBtn->setFrame({15, 7, bounds().width() - 30, 36}); }

// ---- the row -------------------------------------------------------------------------

namespace {

class VELKStorageTaskListTableViewCell : public TableViewCell {
 public:
  VELKStorageTaskListTableViewCell() : TableViewCell(TableViewCellStyle::Default, "taskCell") {
    setSelectionStyle(TableViewCellSelectionStyle::None);
    seletImageView = make<ImageView>(Rect{12, 30, 20, 20});
    photoImageView = make<ImageView>(Rect{12, 10, 60, 60});
    photoImageView->layer().cornerRadius = 5;
    photoImageView->setClipsToBounds(true);
    photoImageView->setContentMode(ContentMode::ScaleAspectFill);
    photoNameLabel = make<Label>(Rect{});
    photoNameLabel->setFont(Font::system(15));
    photoNameLabel->setTextColor(grey(51));
    progressLabel = make<Label>(Rect{});
    progressLabel->setFont(Font::system(12));
    progressLabel->setTextColor(grey(110));
    speedLabel = make<Label>(Rect{});
    speedLabel->setFont(Font::system(12));
    speedLabel->setTextAlignment(TextAlignment::Right);
    progressView = make<VELKTaskCircleProgressView>(Rect{0, 0, 40, 40});
    for (const std::shared_ptr<View>& v : std::vector<std::shared_ptr<View>>{
             seletImageView, photoImageView, photoNameLabel, progressLabel, speedLabel, progressView})
      contentView()->addSubview(v);
  }
  std::string className() const override { return "VELKStorageTaskListTableViewCell"; }
  std::shared_ptr<ImageView> photoImageView, seletImageView;
  std::shared_ptr<Label> photoNameLabel, progressLabel, speedLabel;
  std::shared_ptr<VELKTaskCircleProgressView> progressView;
  std::function<void()> refreshStartTransferBlock;
  bool selectStatus = false;
  std::uint64_t generation = 0;

  void layoutSubviews() override {
    TableViewCell::layoutSubviews();
    const double w = bounds().width();
    const double x = selectStatus ? 44 : 12;
    seletImageView->setHidden(!selectStatus);
    photoImageView->setFrame({x, 10, 60, 60});
    photoNameLabel->setFrame({x + 70, 14, w - x - 70 - 60, 22});
    progressLabel->setFrame({x + 70, 44, 130, 18});
    speedLabel->setFrame({w - 200, 44, 140, 18});
    progressView->setFrame({w - 52, 20, 40, 40});
  }

  void update(const VELKTransferTaskRef& task, bool select) {
    ++generation;
    selectStatus = select;
    setNeedsLayout();
    photoNameLabel->setText(task->filename);
    std::weak_ptr<VELKStorageTaskListTableViewCell> weak = std::static_pointer_cast<VELKStorageTaskListTableViewCell>(shared_from_this());
    const std::uint64_t gen = generation;
    if (task->transfer_type == 0) {
      photoImageView->setImage(Image::named("st_icon_default"));
      task->loadThumbnail([weak, gen](velk::api::StorageImageRef image) {
        auto self = weak.lock();
        if (self && self->generation == gen)
          self->photoImageView->setImage(velk::storage_screens::imageOf(image, "st_icon_default"));
      });
    } else if (task->transfer_type == 1) {
      photoImageView->setImage(
          Image::named(VELKFileTypeCheck::isPhotoType(task->filename) ? "st_default_pic" : "st_default_movie"));
    }
    seletImageView->setImage(Image::named(task->isSelected ? "st_icon_check_h" : "st_icon_check_n"));
    progressView->setProgress(task->progress());
    std::weak_ptr<VELKTransferTaskInfo> weakTask = task;
    task->progressChangeBlock = [weak, gen](double p) {
      auto self = weak.lock();
      if (self && self->generation == gen) self->progressView->setProgress(p);
    };
    if (!task->isWaitingTransfer()) {
      progressView->setRefreshBtnHidden(false);
      progressView->refreshBlock = [weak, gen] {
        auto self = weak.lock();
        if (self && self->generation == gen && self->refreshStartTransferBlock) self->refreshStartTransferBlock();
      };
    }
    speedLabel->setText(VELKCommonUtility::getSpeedStr(static_cast<float>(task->speed)));
    task->speedChangeBlock = [weak, weakTask, gen](double bytes) {
      auto self = weak.lock();
      auto t = weakTask.lock();
      if (self && t && self->generation == gen && t->transfer_state() == 0)
        self->speedLabel->setText(VELKCommonUtility::getSpeedStr(static_cast<float>(bytes)));
    };
    const std::int64_t size = task->size;
    progressLabel->setText(VELKCommonUtility::getFlowSizeStr(static_cast<float>(task->totalWrittenSize())) + "/" +
                           VELKCommonUtility::getFlowSizeStr(static_cast<float>(size)));
    task->totalWrittenSizeChangeBlock = [weak, gen, size](std::int64_t written) {
      auto self = weak.lock();
      if (self && self->generation == gen)
        self->progressLabel->setText(VELKCommonUtility::getFlowSizeStr(static_cast<float>(written)) + "/" +
                                     VELKCommonUtility::getFlowSizeStr(static_cast<float>(size)));
    };
    progressView->setHidden(false);
    if (task->transfer_state() == 1) {
      speedLabel->setTextColor(grey(153));
      speedLabel->setText(task->finish_time);
      progressLabel->setText(VELKCommonUtility::getFlowSizeStr(static_cast<float>(size)));
      progressView->setHidden(true);
    } else if (task->transfer_state() == 2) {
      speedLabel->setTextColor(Color::rgb(227, 64, 65));
      speedLabel->setText(task->transferErrMsg);
    } else {
      speedLabel->setTextColor(grey(153));
    }
  }
};

}  // namespace

// ---- the screen ------------------------------------------------------------------------

void VELKTaskListViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  setupUIs();
  taskListType = 0;
}

void VELKTaskListViewController::setBarForMode() {
  if (isSelectModel) {
    navigationBar()->styledBar({std::string("取消"), "传输列表", std::string(isAllSelectedModel ? "全选" : "全不选")});
  } else {
    navigationBar()->styledBar(
        {VELKNavigationBar::backElement(), "传输列表",
         std::vector<Image>{Image::named("st_btn_delete_n"), Image::named("st_btn_delete_h")}});
    velk::storage_screens::parts::setBarButtonsEnabled(*navigationBar(), true,
                                                       !unfinished().empty() || !finished().empty());
  }
}

void VELKTaskListViewController::setupUIs() {
  view()->setBackgroundColor(grey(241));
  const Rect frame = getRealLayoutFrameByIsInnerNavigationBar(false);
  auto holder = make<View>(Rect{frame.minX(), frame.minY(), frame.width(), 44});
  segementControll = VELKSegmentControll::initWithFrame({});
  segementControll->setFrame({0, 0, frame.width(), 44});
  velk::storage_screens::parts::keepSegmentTitles(*segementControll);
  segementControll->firstBtn()->setTitle("备份列表");
  segementControll->secondBtn()->setTitle("下载列表");
  segementControll->firstBtn()->setTitle("备份列表", StateSelected);
  segementControll->secondBtn()->setTitle("下载列表", StateSelected);
  auto weak = weakSelf(*this);
  segementControll->firstTapBlock = [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->taskListType = 0;
    self->requestTaskList();
    self->listTableView->reloadData();
  };
  segementControll->secondTapBlock = [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->taskListType = 1;
    self->requestTaskList();
    self->listTableView->reloadData();
  };
  holder->addSubview(segementControll);
  view()->addSubview(holder);
  listTableView = make<TableView>(Rect{frame.minX(), frame.minY() + 44, frame.width(), frame.height() - 44},
                                  TableViewStyle::Plain);
  listTableView->setBackgroundColor(grey(241));
  listTableView->setTableFooterView(make<View>(Rect{}));
  listTableView->separatorStyle = TableViewSeparatorStyle::None;
  listTableView->setAutoresizingMask(FlexibleSize);
  auto self = std::static_pointer_cast<VELKTaskListViewController>(shared_from_this());
  listTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  listTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(listTableView);
  setBarForMode();
}

void VELKTaskListViewController::viewDidAppear(bool animated) {
  VELKBaseViewController::viewDidAppear(animated);
  installData();
}

void VELKTaskListViewController::installData() {
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  requestTaskList();
  listTableView->reloadData();
  ShowToast::dismissToast(*this);
  auto weak = weakSelf(*this);
  auto& queue = VELKStorageTaskManager::shareManager();
  queue.uploadFinishBlock = [weak](const VELKTransferTaskRef&) {
    auto self = weak.lock();
    if (!self) return;
    self->requestTaskList();
    if (self->taskListType == 0) self->listTableView->reloadData();
  };
  queue.downFinishBlock = [weak](const VELKTransferTaskRef&) {
    auto self = weak.lock();
    if (!self) return;
    self->requestTaskList();
    if (self->taskListType == 1) self->listTableView->reloadData();
  };
  queue.needLoginBlock = [weak](const VELKErrorRef& error) {
    auto self = weak.lock();
    if (!self) return;
    if (auto nav = velk::storage_screens::outerNavigation(*self)) nav->popToRootViewController(true);
    CommonHandleError::doCommonHandleForError(*self, error);
  };
}

void VELKTaskListViewController::requestTaskList() {
  auto& queue = VELKStorageTaskManager::shareManager();
  if (taskListType == 0) {
    unFinishBackupArr = queue.requestUnFinishBackupList();
    finishBackupArr = queue.requestFinishBackupList().value_or(std::vector<VELKTransferTaskRef>{});
  } else {
    unFinishDownloadArr = queue.requestUnFinishDownloadList();
    finishDownloadArr = queue.requestFinishDownloadList().value_or(std::vector<VELKTransferTaskRef>{});
  }
  const bool empty = unfinished().size() + finished().size() < 1;
  ShowBlankIndicator::showBlankIndicator(*this, empty, {taskListType == 0 ? "当前无备份任务" : "当前无下载任务"},
                                         Image::named("st_pic_kong"));
  if (!isSelectModel) setBarForMode();
  VELKTabbarBadge::tabbarBadgeAtIndex(*this, 2, unFinishBackupArr.size() + unFinishDownloadArr.size() == 0);
}

int VELKTaskListViewController::numberOfSections(TableView&) {
  return (unfinished().empty() ? 0 : 1) + (finished().empty() ? 0 : 1);
}

int VELKTaskListViewController::numberOfRows(TableView&, int section) {
  if (section == 0 && !unfinished().empty()) return static_cast<int>(unfinished().size());
  if ((section == 0 && unfinished().empty()) || section == 1) return static_cast<int>(finished().size());
  return 0;
}

VELKTransferTaskRef VELKTaskListViewController::getTansferModelWithIndexPath(IndexPath ip) const {
  const std::vector<VELKTransferTaskRef>* list = nullptr;
  if (ip.section == 0) list = unfinished().empty() ? &finished() : &unfinished();
  else if (ip.section == 1 && !unfinished().empty()) list = &finished();
  if (!list || ip.row < 0 || static_cast<std::size_t>(ip.row) >= list->size()) return nullptr;
  return (*list)[static_cast<std::size_t>(ip.row)];
}

std::optional<double> VELKTaskListViewController::heightForHeader(TableView&, int) {
  return velk::uikit::isWideScreen() ? 37.95 : 33.0;
}

std::shared_ptr<View> VELKTaskListViewController::viewForHeader(TableView& tv, int section) {
  std::string text;
  if (section == 0 && !unfinished().empty())
    text = (taskListType == 0 ? "正在备份(" : "正在下载(") + std::to_string(unfinished().size()) + ")";
  else
    text = "已完成(" + std::to_string(finished().size()) + ")";
  return velk::storage_screens::parts::headerView(tv.bounds().width(), *heightForHeader(tv, section), text);
}

std::shared_ptr<TableViewCell> VELKTaskListViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<VELKStorageTaskListTableViewCell>(tv.dequeueReusableCell("taskCell"));
  if (!cell) cell = make<VELKStorageTaskListTableViewCell>();
  auto task = getTansferModelWithIndexPath(ip);
  if (!task) return cell;
  auto weak = weakSelf(*this);
  std::weak_ptr<VELKTransferTaskInfo> weakTask = task;
  cell->refreshStartTransferBlock = [weak, weakTask] {
    auto self = weak.lock();
    auto t = weakTask.lock();
    if (self && t) self->retryTask(t);
  };
  cell->update(task, isSelectModel);
  cell->setAccessibilityIdentifier("task." + std::to_string(ip.section) + "." + std::to_string(ip.row));
  // The row's swipe button, shown open on the row the user swiped (tapped outside select mode).
  if (!isSelectModel && swipedRow && *swipedRow == ip) {
    auto del = make<Button>(Rect{tv.bounds().width() - 70, 0, 70, 80});
    del->setBackgroundColor(Color::rgb(230, 56, 48));
    del->setTitle("删除");
    del->setTitleColor(Color::whiteColor());
    del->setAccessibilityIdentifier("task.delete");
    del->addTarget(this, [weak, weakTask](Control&) {
      auto self = weak.lock();
      auto t = weakTask.lock();
      if (!self) return;
      self->swipedRow.reset();
      if (t) self->confirmDelete({t}, false);
      self->listTableView->reloadData();
    }, TouchUpInside);
    cell->contentView()->addSubview(del);
  } else {
    const auto subs = cell->contentView()->subviews();
    for (const auto& v : subs)
      if (auto b = std::dynamic_pointer_cast<Button>(v); b && b->accessibilityIdentifier() == "task.delete")
        b->removeFromSuperview();
  }
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}

void VELKTaskListViewController::retryTask(const VELKTransferTaskRef& task) {
  task->setTransfer_state(0);
  if (taskListType == 1) VELKStorageTaskManager::shareManager().addDownLoadTasks({task});
  else VELKStorageTaskManager::shareManager().addUploadTasks({task});
  requestTaskList();
  listTableView->reloadData();
}

void VELKTaskListViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, false);
  auto task = getTansferModelWithIndexPath(ip);
  if (!task) return;
  if (!isSelectModel) {
    // A tap opens (or closes) the row's swipe button, as a swipe would.
    if (swipedRow && *swipedRow == ip) swipedRow.reset();
    else swipedRow = ip;
    listTableView->reloadData();
    return;
  }
  task->isSelected = !task->isSelected;
  auto it = std::find(selectedArr.begin(), selectedArr.end(), task);
  if (task->isSelected && it == selectedArr.end()) selectedArr.push_back(task);
  if (!task->isSelected && it != selectedArr.end()) selectedArr.erase(it);
  if (customFooterView) customFooterView->actionBtn->setEnabled(!selectedArr.empty());
  listTableView->reloadData();
}

void VELKTaskListViewController::installAllPhotosToSelected(bool selected) {
  for (const auto* list : {&unfinished(), &finished()}) {
    for (const auto& t : *list) {
      t->isSelected = selected;
      if (selected && std::find(selectedArr.begin(), selectedArr.end(), t) == selectedArr.end())
        selectedArr.push_back(t);
    }
  }
  if (!selected) selectedArr.clear();
}

void VELKTaskListViewController::rightNavItemPressed() {
  swipedRow.reset();
  if (!isSelectModel) {
    if (unfinished().empty() && finished().empty()) return;
    isSelectModel = true;
    isAllSelectedModel = true;
  } else {
    installAllPhotosToSelected(isAllSelectedModel);
    isAllSelectedModel = !isAllSelectedModel;
  }
  setBarForMode();
  if (isSelectModel) {
    segementControll->setBtnEnable(false);
    showCustomFooterView();
  }
  segementControll->setBtnEnable(!isSelectModel);
  listTableView->reloadData();
}

void VELKTaskListViewController::leftNavItemPressed() {
  if (isSelectModel) {
    installAllPhotosToSelected(false);
    segementControll->setBtnEnable(true);
    isSelectModel = false;
    requestTaskList();
    setBarForMode();
    listTableView->reloadData();
    hideCustomFooterView();
    return;
  }
  if (auto nav = velk::storage_screens::outerNavigation(*this)) nav->popViewController(true);
}

void VELKTaskListViewController::confirmDelete(std::vector<VELKTransferTaskRef> tasks, bool fromFooter) {
  auto weak = weakSelf(*this);
  VELKCommonAlertView::showNormalAlertWithTitle(
      "确定删除", taskListType == 0 ? "选择的备份记录将被删除" : "选择的下载记录将被删除", "确定", "取消",
      [weak, tasks, fromFooter](velk::uikit::AlertView&) {
        auto self = weak.lock();
        if (!self) return;
        self->deleteTask(tasks);
        if (fromFooter) self->leftNavItemPressed();
      },
      {});
}

void VELKTaskListViewController::deleteTask(const std::vector<VELKTransferTaskRef>& tasks) {
  if (VELKStorageTaskManager::shareManager().deleteTasks(tasks)) {
    ShowToast::showToastWithImage(*this, Image::named("st_pic_smile"), "删除成功", true, true);
    requestTaskList();
    listTableView->reloadData();
  } else {
    ShowToast::showToastWithImage(*this, Image::named("st_pic_cry"), "删除失败", true, true);
  }
}

void VELKTaskListViewController::showCustomFooterView() {
  if (!customFooterView) {
    customFooterView = make<VELKTaskListFooterView>(Rect{0, 0, view()->bounds().width(), 50});
    customFooterView->actionBtn->setTitle("删除");
    customFooterView->actionBtn->setTitleColor(Color::whiteColor());
    customFooterView->actionBtn->setTitleColor(Color::whiteColor().withAlpha(0.7), StateDisabled);
    customFooterView->actionBtn->setBackgroundImage(Image::solid(Color::rgb(214, 48, 49)));
    customFooterView->actionBtn->setBackgroundImage(Image::solid(Color::rgb(150, 150, 150)), StateDisabled);
    auto weak = weakSelf(*this);
    customFooterView->actionBlock = [weak] {
      if (auto self = weak.lock()) self->confirmDelete(self->selectedArr, true);
    };
  }
  customFooterView->actionBtn->setEnabled(!selectedArr.empty());
  if (!customFooterView->superview()) velk::storage_screens::parts::slideFooter(customFooterView, *this, 50, true);
}

void VELKTaskListViewController::hideCustomFooterView() {
  selectedArr.clear();
  if (customFooterView && customFooterView->superview())
    velk::storage_screens::parts::slideFooter(customFooterView, *this, 50, false);
}

std::vector<std::string> VELKTaskListViewController::dumpFacts() const {
  return {"list=" + std::to_string(taskListType), "unfinished=" + std::to_string(unfinished().size()),
          "finished=" + std::to_string(finished().size()), isSelectModel ? "mode=select" : "mode=browse"};
}
