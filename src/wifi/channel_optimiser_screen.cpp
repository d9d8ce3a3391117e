/*
 * Shows how crowded each 2.4 GHz channel is and lets the user move the router to another one.
 * Loading runs in steps: the access point scan is answered first, then the current channel is
 * asked for, and completeLoadData ranks and shows the rows once both are there. channelDatas and
 * currentChannel hold the progress, with an empty optional and -1 meaning not read yet. A tap on a
 * rated row leads through a confirming alert to setChannel, which sends the change and, under
 * local management, opens the restart wait.
 */
#include <cstdio>

#include "core/json_value.h"
#include "core/service.h"
#include "core/settings_keys.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "uikit/alert.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/router_check.h"
#include "uikit/setting_cells.h"
#include "wifi/channel_cells.h"
#include "wifi/channel_screens.h"
#include "wifi/wifi_restart_wait.h"
#include "wifi/wifi_screen_parts.h"

using namespace velk::ui;
using velk::localizedString;
using velk::wifi_screens::legible;
using velk::wifi_screens::wide;

namespace {

constexpr const char* kChannelCell = "channel cell";
constexpr const char* kNotOnWiFi = "连上OrbCorvane器的无线网WiFi后，将可以进行信道优选";

// Puts the number in place of the first "%d" by plain text replacement, so channel 6 turns "WiFi
// Channel %d" into "WiFi Channel 6". A translation without the mark is returned unchanged.
std::string channelTitle(int channel) {
  std::string format = localizedString("WiFi Channel %d");
  if (auto at = format.find("%d"); at != std::string::npos) format.replace(at, 2, std::to_string(channel));
  return format;
}

// Both values are cut to whole numbers before comparing, which avoids an exact comparison of
// doubles.
bool unrated(const velk::wifi_rules::ChannelRow& row) {
  return static_cast<int>(row.score) == static_cast<int>(velk::wifi_rules::kUnratedScore);
}

}  // namespace

void VELKWiFiChannelSettingViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("WiFi Channel setting")});
  // The controller must already be owned by a shared_ptr here, since shared_from_this depends on
  // it.
  auto self = std::static_pointer_cast<VELKWiFiChannelSettingViewController>(shared_from_this());
  tableView = make<TableView>(getRealLayoutFrameByIsInnerNavigationBar(false), TableViewStyle::Plain);
  tableView->separatorStyle = TableViewSeparatorStyle::None;
  tableView->setBackgroundColor(Color::clear());
  tableView->showsVerticalScrollIndicator = false;
  tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(tableView);
  // With channelApsArray still empty the table has one section, so only the description shows
  // while the scan runs.
  tableView->reloadData();
  // This must come before loadData: completeLoadData takes -1 to mean that the channel has not
  // been read.
  currentChannel = -1;
  loadData();
}

void VELKWiFiChannelSettingViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  // The flag lives in the shared settings store, not in this screen, so viewWillDisappear has to
  // clear it again or it would stay set after the user leaves.
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, true);
}

void VELKWiFiChannelSettingViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, false);
}

// ---- reading and scoring -------------------------------------------------------------

void VELKWiFiChannelSettingViewController::loadData() {
  // Without a reachable router nothing is requested. The unrated rows still list the channels, and
  // both cellForRow and didSelectRow treat them as unknown and not selectable.
  if (!VELKRouterCheck::checkRouterAvailable(*this, false)) {
    ShowToast::showToast(*this, 1, localizedString(kNotOnWiFi));
    channelApsArray = velk::wifi_rules::unratedRows();
    tableView->reloadData();
    return;
  }
  ShowToast::showToastAutoDismiss(*this, 3, "正在扫描信道质量", false);
  requestScanAps();
}

// Sends two independent requests. The WISP answer only sets a flag that didSelectRow reads later,
// and its failure leaves the flag as it was. The scan answer drives the loading, and only its
// success goes on to getCurrentChannel.
void VELKWiFiChannelSettingViewController::requestScanAps() {
  auto self = std::static_pointer_cast<VELKWiFiChannelSettingViewController>(shared_from_this());
  std::weak_ptr<VELKWiFiChannelSettingViewController> weak = self;
  auto wisp = velk::api::newCommand<VELKCGIWISPCommand>();
  wisp->action = "get";
  auto& dispatcher = VELKServiceDispacher::shareInstance();
  dispatcher.sendCommand(
      wisp, std::make_shared<VELKCGIWISPParser>(),
      [self](const VELKResult& result) {
        const auto* info = velkResultAs<std::shared_ptr<VELKCGIWISPInfo>>(result);
        if (info && *info) self->isWispMode = (*info)->enable && (*info)->status == 1;
      },
      [](const VELKErrorRef&) {});
  dispatcher.sendCommand(
      velk::api::newCommand<VELKCGIScanApsCommand>(), std::make_shared<VELKCGIScanApsParser>(),
      [weak](const VELKResult& result) {
        auto s = weak.lock();
        if (!s) return;
        const auto* list = velkResultAs<std::vector<std::shared_ptr<VELKCGIScanedAp>>>(result);
        if (list) {
          s->channelDatas = *list;
        } else {
          // A result of another type counts as no scan, so completeLoadData reports the failure.
          s->channelDatas.reset();
        }
        // With a list present this call returns at once, because the channel is still -1; the rows
        // appear when getCurrentChannel calls it again. Without a list it shows the failure text.
        s->completeLoadData();
        s->getCurrentChannel();
      },
      [weak](const VELKErrorRef&) {
        auto s = weak.lock();
        if (!s) return;
        ShowToast::dismissToast(*s);
        // Both values are still missing at this point, which is the case completeLoadData turns
        // into the failure text.
        s->completeLoadData();
      });
}

void VELKWiFiChannelSettingViewController::getCurrentChannel() {
  std::weak_ptr<VELKWiFiChannelSettingViewController> weak =
      std::static_pointer_cast<VELKWiFiChannelSettingViewController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKWebOrbWiFiChannelGetCommand>(), std::make_shared<VELKWebOrbWiFiChannelParser>(),
      [weak](const VELKResult& result) {
        auto s = weak.lock();
        if (!s) return;
        const auto* channel = velkResultAs<nlohmann::json>(result);
        // An answer of an unexpected type falls back to 0 rather than -1; with -1 completeLoadData
        // would go on waiting and the rows would never appear.
        s->currentChannel = channel ? static_cast<int>(velk::jsonv::integer(*channel)) : 0;
        s->completeLoadData();
      },
      [weak](const VELKErrorRef&) {
        auto s = weak.lock();
        if (!s) return;
        // An unknown channel reads as the automatic one.
        s->currentChannel = 0;
        s->completeLoadData();
      });
}

// Called after each answer, in whatever state the loading is. With both values missing the scan
// has failed; with one missing it does nothing; with both it scores, ranks and reloads. An empty
// list is still a finished scan and gets ranked.
void VELKWiFiChannelSettingViewController::completeLoadData() {
  if (currentChannel == -1 && !channelDatas) {
    ShowToast::dismissToast(*this);
    ShowBlankIndicator::showBlankIndicator(*this, true, {localizedString("WiFi channel scan failed")});
    return;
  }
  if (currentChannel == -1 || !channelDatas) return;
  ShowToast::dismissToast(*this);
  // Scoring must run before ranking, since sortChannelDatas reads the sortChannelQuality written
  // here.
  sortIssrOfChannelTWO();
  sortChannelDatas();
  tableView->reloadData();
}

void VELKWiFiChannelSettingViewController::sortIssrOfChannelTWO() {
  sortChannelQuality = velk::wifi_rules::interferenceScores(channelDatas.value_or(decltype(channelDatas)::value_type{}));
}

// Rows, average and minimum come from one ranking and must be replaced together, because
// cellForRow rates each row's score against the other two.
void VELKWiFiChannelSettingViewController::sortChannelDatas() {
  const auto ranking = velk::wifi_rules::rankChannels(sortChannelQuality);
  channelQualityOfAVG = ranking.avg;
  channerMinValue = ranking.minValue;
  channelApsArray = ranking.rows;
}

// ---- table -------------------------------------------------------------------------

int VELKWiFiChannelSettingViewController::numberOfRows(TableView&, int section) {
  return section == 0 ? 1 : static_cast<int>(channelApsArray.size());
}

// Section 0 is the description, built anew each time. Channel rows are reused, so whatever one row
// changes, such as a hidden bar or mark, has to be set again for the next.
std::shared_ptr<TableViewCell> VELKWiFiChannelSettingViewController::cellForRow(TableView& tv, IndexPath ip) {
  if (ip.section == 0) {
    auto cell = make<TableViewCell>(TableViewCellStyle::Default, "");
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    cell->imageView()->setImage(Image::named("ic_app_center_channel_choose"));
    cell->textLabel()->setText(localizedString("WiFi Channel setting desc"));
    cell->textLabel()->setTextColor(velk::wifi_screens::inkColor());
    cell->textLabel()->setFont(Font::system(wide(14)));
    cell->textLabel()->setNumberOfLines(0);
    UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<VELKWiFiChannelTableViewCell>(tv.dequeueReusableCell(kChannelCell));
  if (!cell) cell = make<VELKWiFiChannelTableViewCell>(kChannelCell);
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  const auto& row = channelApsArray.at(static_cast<std::size_t>(ip.row));
  // Undoes the hiding done below for an unrated channel that used this cell before.
  cell->bgIndicator->setHidden(false);
  if (ip.row == 0) {
    // The automatic channel leads the list.
    cell->title->setText(localizedString("i channel"));
    cell->selectView->setHidden(currentChannel != 0);
    cell->setCount(-1);
  } else {
    cell->title->setText(channelTitle(row.channelIndex));
    cell->selectView->setHidden(currentChannel != row.channelIndex);
    cell->setCount(velk::wifi_rules::countForScore(row.score, channerMinValue, channelQualityOfAVG));
  }
  // This has to follow setCount, which shows the filled bar and writes a level text. The mark is
  // hidden too, even if the row is the current channel.
  if (unrated(row)) {
    cell->selectView->setHidden(true);
    cell->realIndicator->setHidden(true);
    cell->bgIndicator->setHidden(true);
    cell->introduce->setText(localizedString("未知"));
    cell->introduce->setTextColor(legible(Color::rgb(153, 153, 153), Color::whiteColor()));
  }
  return cell;
}

// Measures the description with a throwaway label whose font, text and line count must match those
// in cellForRow, or the text could be cut off. With wide(60) at 60, a text 51 points high gives a
// row of 75, while one of 30 gives 54 and is raised to 60.
std::optional<double> VELKWiFiChannelSettingViewController::heightForRow(TableView& tv, IndexPath ip) {
  if (ip.section == 0) {
    const double width = tv.bounds().width() - 90;
    Label probe;
    probe.setFont(Font::system(wide(14)));
    probe.setNumberOfLines(0);
    probe.setText(localizedString("WiFi Channel setting desc"));
    return std::max(wide(60), probe.sizeThatFits({width, 10000}).height + 24);
  }
  return wide(50);
}

// The zero height goes with the null view that viewForHeader returns for the description section.
std::optional<double> VELKWiFiChannelSettingViewController::heightForHeader(TableView&, int section) {
  return section == 0 ? 0 : wide(33);
}

std::shared_ptr<View> VELKWiFiChannelSettingViewController::viewForHeader(TableView& tv, int section) {
  if (section == 0) return nullptr;
  return velk::wifi_screens::greyHeader(tv.bounds().width(), wide(33), localizedString("信道网速"), 13);
}

// The table's own background is clear, and the description cell gets its white only here.
void VELKWiFiChannelSettingViewController::willDisplayCell(TableView&, TableViewCell& cell, IndexPath) {
  cell.setBackgroundColor(Color::whiteColor());
}

// ---- choosing ------------------------------------------------------------------------

void VELKWiFiChannelSettingViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, true);
  if (!VELKRouterCheck::checkRouterAvailable(*this, false)) ShowToast::showToast(*this, 1, localizedString(kNotOnWiFi));
  // The range check comes before any indexing, with the negative test ahead of the cast to an
  // unsigned type. Taps on the description end here as well.
  if (ip.section != 1 || ip.row < 0 || static_cast<std::size_t>(ip.row) >= channelApsArray.size()) return;
  const auto& row = channelApsArray[static_cast<std::size_t>(ip.row)];
  if (unrated(row)) return;
  // Copied out of the row because the alert's button runs later, when channelApsArray may have
  // been replaced.
  const int n = row.channelIndex;
  if (isWispMode) return void(ShowToast::showToast(*this, 1, "当前处于WISP模式，无法使用该功能"));
  if (n == currentChannel) return;
  std::weak_ptr<VELKWiFiChannelSettingViewController> weak =
      std::static_pointer_cast<VELKWiFiChannelSettingViewController>(shared_from_this());
  using velk::uikit::AlertView;
  auto alert = std::make_shared<AlertView>(localizedString("即将重启WiFi"),
                                           localizedString("设置成功后需要重启WiFi，重启时间大约10秒"));
  alert->addButtonWithTitle(localizedString("暂不重启"), AlertView::ButtonTypeCancel,
                            [](AlertView&) -> std::optional<std::string> { return std::nullopt; });
  alert->addButtonWithTitle(localizedString("继续重启"), AlertView::ButtonTypeDefault,
                            [weak, n](AlertView&) -> std::optional<std::string> {
                              // The alert holds the screen weakly, so a confirmation after the
                              // screen is gone does nothing.
                              if (auto self = weak.lock()) self->setChannel(n);
                              return std::nullopt;
                            });
  alert->show();
}

// Sends the channel and moves the check mark only when the router has accepted it; after an error
// currentChannel, and with it the marked row, stays as it was.
void VELKWiFiChannelSettingViewController::setChannel(int channel) {
  auto command = velk::api::newCommand<VELKWebOrbWiFiChannelSetCommand>();
  command->currentChannel = channel;
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  std::weak_ptr<VELKWiFiChannelSettingViewController> weak =
      std::static_pointer_cast<VELKWiFiChannelSettingViewController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKWebOrbParser>(),
      [weak, channel](const VELKResult&) {
        auto s = weak.lock();
        if (!s) return;
        s->currentChannel = channel;
        s->tableView->reloadData();
        ShowToast::dismissToast(*s, 0.5);
      },
      [weak](const VELKErrorRef& error) {
        if (auto s = weak.lock()) CommonHandleError::doCommonHandleForError(*s, error);
      });
  // This runs right after sending, without waiting for the answer, so the wait can already be open
  // when either callback arrives.
  if (VELKRouterCheck::checkRouterInLocalManageModeWithShowErrorToast(*this, false)) handleWiFiChanged();
}

void VELKWiFiChannelSettingViewController::handleWiFiChanged() {
  // shared_from_this yields a base class pointer, so it is cast down to this class first and from
  // there to the delegate base, which adjusts the address correctly under multiple inheritance.
  velk::wifi_screens::showWiFiRestartWait(
      *this, std::static_pointer_cast<VELKWaitingExitDelegate>(
                 std::static_pointer_cast<VELKWiFiChannelSettingViewController>(shared_from_this())));
}

void VELKWiFiChannelSettingViewController::waitingExit(VELKWaitingViewController&) {
  velk::wifi_screens::endWiFiRestartWait(*this);
}

void VELKWiFiChannelSettingViewController::showHomeView() {
  // Without a navigation controller there is nothing to pop, and the call does nothing.
  if (auto nav = navigationController()) nav->popToRootViewController(true);
}
