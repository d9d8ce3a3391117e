/*
 * Shows the automatic choice and the router's channels as a table, marks the current one and
 * changes it on request. A tap passes the checks in didSelectRow and a restart warning;
 * setChannelTo then sends the number and, on success, moves the mark and tells the delegate.
 * selectedIndexPath ties these steps together: cellForRow derives it from channelInfo the first
 * time, and afterwards it alone decides which row is marked. Channel 0 stands for automatic
 * throughout.
 */
#include "core/json_value.h"
#include "core/service.h"
#include "platform/strings.h"
#include "uikit/alert.h"
#include "uikit/common_handle_error.h"
#include "uikit/router_check.h"
#include "uikit/setting_cells.h"
#include "wifi/channel_cells.h"
#include "wifi/channel_screens.h"
#include "wifi/wifi_restart_wait.h"
#include "wifi/wifi_screen_parts.h"

using namespace velk::ui;
using velk::localizedString;
using velk::wifi_screens::wide;

namespace {

constexpr const char* kCellId = "channel cell detail";

}  // namespace

void VELKWiFiChannelDetail5GViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  setupUIs();
}

// The band in type picks the title; any other type leaves it empty. channelInfo is read during the
// table's callbacks, so it should be in place before the view loads or be followed by a reload.
void VELKWiFiChannelDetail5GViewController::setupUIs() {
  const std::string title = type == kType24 ? "手动选择2.4GWiFi信道" : type == kType5 ? "手动选择5GWiFi信道" : "";
  navigationBar()->styledBar({VELKNavigationBar::backElement(), title});
  auto self = std::static_pointer_cast<VELKWiFiChannelDetail5GViewController>(shared_from_this());
  channelTableView = make<TableView>(getRealLayoutFrameByIsInnerNavigationBar(false), TableViewStyle::Plain);
  channelTableView->separatorStyle = TableViewSeparatorStyle::None;
  channelTableView->setBackgroundColor(Color::clear());
  channelTableView->showsVerticalScrollIndicator = false;
  channelTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  channelTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(channelTableView);
  channelTableView->reloadData();
}

// Gives an empty object when the list is missing, is not an array or is too short for the row, so
// callers can look up members without checking the range themselves.
nlohmann::json VELKWiFiChannelDetail5GViewController::entryAt(int row) const {
  if (!channelInfo || !channelInfo->channelQuality.is_array() || row < 0 ||
      static_cast<std::size_t>(row) >= channelInfo->channelQuality.size())
    return nlohmann::json::object();
  return channelInfo->channelQuality[static_cast<std::size_t>(row)];
}

int VELKWiFiChannelDetail5GViewController::numberOfRows(TableView&, int section) {
  if (section == 0) return 1;
  return channelInfo && channelInfo->channelQuality.is_array() ? static_cast<int>(channelInfo->channelQuality.size())
                                                               : 0;
}

std::shared_ptr<TableViewCell> VELKWiFiChannelDetail5GViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<VELKChannel5GCell>(tv.dequeueReusableCell(kCellId));
  if (!cell) cell = make<VELKChannel5GCell>(kCellId);
  cell->setBackgroundColor(Color::whiteColor());
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  // Without a record the value is -1, which keeps the automatic row unmarked, as that row needs
  // exactly 0.
  const std::int64_t select = channelInfo ? channelInfo->selectChannel : -1;
  bool marked = selectedIndexPath && *selectedIndexPath == ip;
  if (ip.section == 0) {
    cell->title->setText(localizedString("自动选择信道"));
    cell->adjustLevel(3);
    // The router's own setting counts only until a row has been marked. With selectChannel 0 the
    // automatic row gets the mark; with 6 it goes to the first requested row whose channel is 6.
    if (!selectedIndexPath && select == 0) marked = true;
  } else {
    const nlohmann::json entry = entryAt(ip.row);
    const std::int64_t channel = velk::jsonv::integer(velk::jsonv::member(entry, "channel"));
    cell->title->setText("信道" + std::to_string(channel));
    cell->adjustLevel(getRightLevelForQuality(velk::jsonv::integer(velk::jsonv::member(entry, "quality"))));
    if (!selectedIndexPath && channel == select) marked = true;
  }
  // Remembering the row makes later requests compare by position. A second entry with the same
  // channel number thus stays unmarked, and didSelectRow can ignore a tap on the current row.
  if (marked) selectedIndexPath = ip;
  cell->selectView->setImage(Image::named("check"));
  cell->selectView->setHidden(!marked);
  return cell;
}

std::optional<double> VELKWiFiChannelDetail5GViewController::heightForRow(TableView&, IndexPath) { return wide(44); }
std::optional<double> VELKWiFiChannelDetail5GViewController::heightForHeader(TableView&, int) { return wide(33); }

std::shared_ptr<View> VELKWiFiChannelDetail5GViewController::viewForHeader(TableView& tv, int section) {
  if (section != 0) return nullptr;
  return velk::wifi_screens::greyHeader(tv.bounds().width(), wide(33), localizedString("信道网速"), 12);
}

// The order of the checks decides which message appears: an unavailable router is reported before
// WISP mode, and a tap on the marked row ends silently after both. Nothing is sent until the
// restart has been confirmed.
void VELKWiFiChannelDetail5GViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, true);
  if (!VELKRouterCheck::checkRouterAvailable(*this, false)) {
    ShowToast::showToast(*this, 1, localizedString("连上OrbCorvane器的无线网WiFi后，将可以进行信道优选"));
    return;
  }
  if (isWISP) return void(ShowToast::showToast(*this, 1, "当前处于WISP模式，无法使用该功能"));
  if (selectedIndexPath && *selectedIndexPath == ip) return;
  // The number is read at the tap and carried by the alert's callback, so confirming sends the
  // channel that was chosen even if the list changes while the alert is open.
  const std::int64_t channel =
      ip.section == 0 ? 0 : velk::jsonv::integer(velk::jsonv::member(entryAt(ip.row), "channel"));
  std::weak_ptr<VELKWiFiChannelDetail5GViewController> weak =
      std::static_pointer_cast<VELKWiFiChannelDetail5GViewController>(shared_from_this());
  using velk::uikit::AlertView;
  auto alert = std::make_shared<AlertView>(localizedString("即将重启WiFi"),
                                           localizedString("设置成功后需要重启WiFi，重启时间大约10秒"));
  alert->addButtonWithTitle(localizedString("暂不重启"), AlertView::ButtonTypeCancel,
                            [](AlertView&) -> std::optional<std::string> { return std::nullopt; });
  alert->addButtonWithTitle(localizedString("继续重启"), AlertView::ButtonTypeDefault,
                            [weak, channel, ip](AlertView&) -> std::optional<std::string> {
                              if (auto self = weak.lock()) self->setChannelTo(channel, ip);
                              return std::nullopt;
                            });
  alert->show();
}

// Only the field of this screen's band is filled in; the other band's field keeps the value it has
// in a new command.
void VELKWiFiChannelDetail5GViewController::setChannelTo(std::int64_t channel, IndexPath withIndexPath) {
  ShowToast::showToastAutoDismiss(*this, 4, localizedString("信道优化中"), false);
  auto command = velk::api::newCommand<VELKCGISetChannelCommand>();
  if (type == kType24) command->channel24 = channel;
  if (type == kType5) command->channel5 = channel;
  auto self = std::static_pointer_cast<VELKWiFiChannelDetail5GViewController>(shared_from_this());
  std::weak_ptr<VELKWiFiChannelDetail5GViewController> weak = self;
  // The delegate gets a rating along with the channel: 3 for automatic, the same figure cellForRow
  // uses for that row's level, otherwise the result derived from the entry's quality. It is worked
  // out before sending, so a list that changes meanwhile does not affect it.
  const int state = withIndexPath.section == 0
                        ? 3
                        : getRightResultForQuality(
                              velk::jsonv::integer(velk::jsonv::member(entryAt(withIndexPath.row), "quality")));
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGIParser>(),
      [self, channel, state, withIndexPath](const VELKResult&) {
        self->selectedIndexPath = withIndexPath;
        self->channelTableView->reloadData();
        ShowToast::dismissToast(*self, 0.5);
        if (auto d = self->delegate.lock()) d->wifiChannelDidSelectedChannel(channel, state, self->type);
      },
      [weak](const VELKErrorRef& error) {
        if (auto s = weak.lock()) CommonHandleError::doCommonHandleForError(*s, error);
      });
  // The Wi-Fi restarts whatever the reply: on the router's own Wi-Fi the wait starts now.
  if (VELKRouterCheck::checkRouterInLocalManageModeWithShowErrorToast(*this, false)) handleWiFiChanged();
}

// Passes this screen as the delegate of the wait, which is how waitingExit comes to be called and
// ends it.
void VELKWiFiChannelDetail5GViewController::handleWiFiChanged() {
  velk::wifi_screens::showWiFiRestartWait(
      *this, std::static_pointer_cast<VELKWaitingExitDelegate>(
                 std::static_pointer_cast<VELKWiFiChannelDetail5GViewController>(shared_from_this())));
}

void VELKWiFiChannelDetail5GViewController::waitingExit(VELKWaitingViewController&) {
  velk::wifi_screens::endWiFiRestartWait(*this);
}

// Goes back past the screens in between to the first one on the stack; without a navigation
// controller it does nothing.
void VELKWiFiChannelDetail5GViewController::showHomeView() {
  if (auto nav = navigationController()) nav->popToRootViewController(true);
}
