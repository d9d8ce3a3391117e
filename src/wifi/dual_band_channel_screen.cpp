/*
 * Shows a screen that scans the WiFi channels of the 2.4G and 5G bands, rates them and asks for
 * better ones. One number, scanState, steers it: -1 idle, 0 scanning, 1 result, 2 failure; code
 * that changes it then calls updateUIForState, which redraws the header, scan button, ring and
 * action button. A scan reply fills the band states, chosen channels and kept scan record that the
 * rows, the optimise request and the detail screen read. New channels come back from the optimise
 * reply or the detail screen's delegate call, and both redraw through the result state.
 */
#include <random>

#include "core/service.h"
#include "core/settings_keys.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "uikit/alert.h"
#include "uikit/common_handle_error.h"
#include "uikit/router_check.h"
#include "wifi/channel_cells.h"
#include "wifi/channel_screens.h"
#include "wifi/wifi_restart_wait.h"
#include "wifi/wifi_screen_parts.h"

using namespace velk::ui;
using velk::localizedString;
using velk::wifi_rules::HeaderColors;
using velk::wifi_rules::WispAdvice;
using velk::wifi_screens::legible;
using velk::wifi_screens::wide;

namespace {

// Screens at least 375 points wide and at most 667 high, and other screens at
// least 414 wide, move the scan button and the action button a little.
double bigScreenShift(double small, double large) {
  // The first match wins, so a 414 by 667 screen gets the small shift. With (10, 15), 375 by 667
  // gives 10, 414 by 736 gives 15, and 375 by 812 or 320 by 568 gives 0.
  const Rect s = screen::bounds();
  if (s.width() >= 375 && s.height() <= 667) return small;
  if (s.width() >= 414) return large;
  return 0;
}

// The header behind white (and yellow) texts, darkened in its hue where a
// white text would not stand out from it.
HeaderColors readableUnderWhite(const HeaderColors& c) { return {legible(c.topLeft, Color::whiteColor()), legible(c.bottomRight, Color::whiteColor())}; }

}  // namespace

void VELKWiFiChnnelSetting5GViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  setupUIs();
}

void VELKWiFiChnnelSetting5GViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  // The flag sits in the shared settings store, not in this object, so it outlives the screen;
  // viewWillDisappear has to clear it, or it would stay set for the screens that follow.
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, true);
}

void VELKWiFiChnnelSetting5GViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, false);
}

void VELKWiFiChnnelSetting5GViewController::handleForgroundEvent() {
  VELKBaseViewController::handleForgroundEvent();
  // A scan under way is started afresh on this event, because its state is 0; an idle, finished or
  // failed screen is left as it is.
  if (scanState == 0) scanBtnPressed();
}

void VELKWiFiChnnelSetting5GViewController::setupUIs() {
  navigationBar()->setBackgroundColor(Color::clear());
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("WiFi信道调节器")});
  auto self = std::static_pointer_cast<VELKWiFiChnnelSetting5GViewController>(shared_from_this());
  const Rect frame = getRealLayoutFrame();
  const double W = frame.width(), H = frame.height();
  const double headerHeight = std::floor(H * (H <= 480 ? 0.7 : 0.6));

  headerView = make<VELKGradientView>(Rect{0, 0, W, headerHeight});
  headerView->setTopToBottom(true);
  headerView->setBackgroundColor(legible(velk::wifi_rules::idleHeaderColor(), Color::whiteColor()));
  view()->insertSubview(headerView, 0);

  introLabel = velk::wifi_screens::makeLabel(
      {25, 64, W - 50, 0}, localizedString("周围太多WiFi时会互相干扰，导致网络拥堵、网速变慢，WiFi信道调节器为您选择最快的信道"), 14,
      Color::whiteColor(), TextAlignment::Center);
  introLabel->setNumberOfLines(0);
  // The label is made with height 0 and then measured: with no limit on lines and a fixed width,
  // sizeThatFits returns the height the translated text needs. The scan button is placed below
  // that height, so this must come before scanTop.
  introLabel->setFrame({25, 64, W - 50, introLabel->sizeThatFits({W - 50, 10000}).height});
  headerView->addSubview(introLabel);

  const double d = std::floor(W * 0.35);
  const double scanTop = introLabel->frame().maxY() + 20 + bigScreenShift(10, 15);
  scanBtn = make<VELKZQCircleButton>(Rect{(W - d) / 2, scanTop, d, d});
  scanBtn->setAccessibilityIdentifier("scanChannels");
  scanBtn->addTarget(self, &VELKWiFiChnnelSetting5GViewController::scanBtnPressed, TouchUpInside);
  // The ring has the button's centre and reaches 15 points past it on each side. It is added
  // before the button, so it lies underneath, and it takes no touches, so the part that sticks out
  // does not catch taps.
  cicleView = make<VELKCircleView>(Rect{(W - d - 30) / 2, scanTop - 15, d + 30, d + 30});
  cicleView->rotationDuration = 5;
  cicleView->circleImageView()->setContentMode(ContentMode::ScaleAspectFit);
  cicleView->setUserInteractionEnabled(false);
  headerView->addSubview(cicleView);
  headerView->addSubview(scanBtn);

  // The button and the message label share this centre and so overlap; the state code shows at
  // most one of them at a time. A header of 400 and a shift of 10 give 355, with the button from
  // 335 to 375.
  const double actionCentre = headerHeight - 35 - bigScreenShift(10, 15);
  adjustBtn = make<Button>(Rect{(W - d) / 2, actionCentre - 20, d, 40});
  adjustBtn->layer().borderColor = Color::whiteColor();
  adjustBtn->layer().borderWidth = 2;
  adjustBtn->layer().cornerRadius = 4;
  adjustBtn->setTitleColor(Color::whiteColor());
  adjustBtn->setTitleFont(Font::system(wide(16)));
  adjustBtn->setTag(kTagRescan);
  adjustBtn->setAccessibilityIdentifier("adjustChannels");
  adjustBtn->addTarget(self, &VELKWiFiChnnelSetting5GViewController::adjustButtonPressed, TouchUpInside);
  headerView->addSubview(adjustBtn);
  descLabelFail = velk::wifi_screens::makeLabel({20, actionCentre - 30, W - 40, 60}, "", 13, Color::rgb(255, 240, 0),
                                                TextAlignment::Center);
  descLabelFail->setNumberOfLines(0);
  headerView->addSubview(descLabelFail);

  channelTableView = make<TableView>(Rect{0, headerHeight, W, H - headerHeight}, TableViewStyle::Plain);
  channelTableView->separatorStyle = TableViewSeparatorStyle::None;
  channelTableView->setBackgroundColor(Color::clear());
  channelTableView->showsVerticalScrollIndicator = false;
  channelTableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  channelTableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(channelTableView);
  // The order fixes row 0 as 2.4G and row 1 as 5G; adjustUIForScanResult and didSelectRow count on
  // it. Both cells are made once and kept in rows_, so later updates change them in place.
  for (const char* key : {"2.4G信道网速", "5G信道网速"}) {
    auto cell = make<VELKChannel5GCell>("channel cell");
    cell->title->setText(localizedString(key));
    cell->adjustLevel(-1);
    cell->selectView->setImage(Image::named("public_list_arrows"));
    cell->selectView->setHidden(false);
    rows_.push_back(cell);
  }
  channelTableView->reloadData();

  isWispMode24 = isWispMode5 = false;
  scanState = state_24G = state_5G = -1;
  updateUIForState();
}

// ---- states ---------------------------------------------------------------------------

void VELKWiFiChnnelSetting5GViewController::setHeaderColors(const HeaderColors& colors) {
  const HeaderColors shown = readableUnderWhite(colors);
  headerView->changeTopLeftColor(shown.topLeft, shown.bottomRight, true);
}

void VELKWiFiChnnelSetting5GViewController::setScanLabels(const std::string& upper, double upperSize,
                                                          const std::string& lower, double lowerSize,
                                                          const std::string& title) {
  scanBtn->upLabel()->setText(upper);
  scanBtn->upLabel()->setFont(Font::system(wide(upperSize)));
  scanBtn->downLabel()->setText(lower);
  scanBtn->downLabel()->setFont(Font::system(wide(lowerSize)));
  scanBtn->setTitleFont(Font::system(wide(24)));
  scanBtn->setTitle(title);
}

void VELKWiFiChnnelSetting5GViewController::resetRing(bool shown, bool rotating) {
  // Both pictures are set again each time, because a result empties the sector picture and an
  // optimise offer swaps the background; without this the next scan would turn a ring with no
  // sector.
  cicleView->bgImageView()->setImage(Image::named("scan_channel_circle_bg"));
  cicleView->circleImageView()->setImage(Image::named("scan_chnnel_circle_sector"));
  cicleView->setHidden(!shown);
  if (rotating) {
    cicleView->startAnimation();
  } else {
    cicleView->stopAnimation();
  }
}

void VELKWiFiChnnelSetting5GViewController::updateUIForState() {
  auto actionByTag = [this] {
    adjustBtn->setTitle(localizedString(adjustBtn->tag() == kTagOptimise ? "优化信道" : "重新扫描"));
    adjustBtn->setHidden(true);
    descLabelFail->setHidden(true);
  };
  switch (scanState) {
    case -1: {
      const Color blue = velk::wifi_rules::idleHeaderColor();
      setHeaderColors({blue, blue});
      setScanLabels(localizedString("开始"), 24, localizedString("扫描"), 24, "");
      resetRing(false, false);
      actionByTag();
      break;
    }
    case 0: {
      const Color blue = velk::wifi_rules::idleHeaderColor();
      setHeaderColors({blue, blue});
      setScanLabels(localizedString("信道"), 15, "157", 24, "");
      startUpdateChannel();
      resetRing(true, true);
      actionByTag();
      break;
    }
    case 1:
      // The ring is reset first, since adjustUIForScanResult may show it again for an optimise
      // offer; the other way round the reset would hide it. Emptying the sector picture then
      // leaves the background alone to be seen.
      resetRing(false, false);
      cicleView->bgImageView()->setImage(Image::named("scan_channel_circle_bg"));
      cicleView->circleImageView()->setImage(Image());
      adjustUIForScanResult();
      // With the timer still running, its next tick would write a random channel over the lower
      // label just set from the result.
      stopUpdateChannel();
      break;
    case 2:
      setHeaderColors(velk::wifi_rules::failedHeaderColors());
      setScanLabels(localizedString("检测"), 24, localizedString("失败"), 24, "");
      stopUpdateChannel();
      resetRing(false, false);
      // An earlier result may have left the optimise tag, with which a press would open the
      // restart alert instead of scanning again.
      adjustBtn->setTag(kTagRescan);
      adjustBtn->setTitle(localizedString("重新扫描"));
      adjustBtn->setHidden(false);
      descLabelFail->setHidden(true);
      break;
    default:
      break;
  }
}

void VELKWiFiChnnelSetting5GViewController::startUpdateChannel() {
  // A scan can start while the state is already 0, as the foreground event does; the old timer is
  // dropped first so that two do not change the label side by side.
  if (channelChangeTimer) channelChangeTimer->invalidate();
  // A weak pointer keeps the repeating timer from holding the screen. Once the screen is gone, the
  // next tick finds nothing to lock and ends the timer itself.
  std::weak_ptr<VELKWiFiChnnelSetting5GViewController> weak =
      std::static_pointer_cast<VELKWiFiChnnelSetting5GViewController>(shared_from_this());
  channelChangeTimer = velk::RunLoop::main().scheduleTimer(1.0, true, [weak](velk::Timer& timer) {
    auto self = weak.lock();
    if (!self) return timer.invalidate();
    self->changeChannelDisplay();
  });
}

void VELKWiFiChnnelSetting5GViewController::stopUpdateChannel() {
  if (channelChangeTimer) channelChangeTimer->invalidate();
  channelChangeTimer.reset();
}

void VELKWiFiChnnelSetting5GViewController::changeChannelDisplay() {
  static std::mt19937 random{std::random_device{}()};
  const auto& texts = velk::wifi_rules::scanningChannelTexts();
  // The remainder turns the random number into an index: 4 texts and the number 10 give index 2.
  // The list must not be empty, as a remainder by zero is undefined.
  scanBtn->downLabel()->setText(texts[random() % texts.size()]);
}

// ---- scanning -------------------------------------------------------------------------

void VELKWiFiChnnelSetting5GViewController::scanFailed() {
  // Both ways a scan can fail end here, the error and the reply without a rating. The scan button
  // gets back the border and the enabled state that scanBtnPressed took away, or it would stay
  // dead to taps.
  scanState = 2;
  updateUIForState();
  scanBtn->setBorderSize(3);
  scanBtn->setEnabled(true);
}

void VELKWiFiChnnelSetting5GViewController::scanBtnPressed() {
  scanBtn->setEnabled(false);
  scanBtn->setBorderSize(0);
  scanState = 0;
  updateUIForState();
  auto self = std::static_pointer_cast<VELKWiFiChnnelSetting5GViewController>(shared_from_this());
  auto wisp = velk::api::newCommand<VELKCGIWISPCommand>();
  wisp->action = "get";
  auto& dispatcher = VELKServiceDispacher::shareInstance();
  // The WISP question is independent of the scan. Its reply just stores two flags, which the
  // result view and goChannelSetting read; an error or an empty reply keeps the flags from before
  // and does not stop the scan.
  dispatcher.sendCommand(
      wisp, std::make_shared<VELKCGIWISPParser>(),
      [self](const VELKResult& result) {
        const auto* info = velkResultAs<std::shared_ptr<VELKCGIWISPInfo>>(result);
        if (!info || !*info) return;
        const auto bands = velk::wifi_rules::wispBands(**info);
        self->isWispMode24 = bands.band24;
        self->isWispMode5 = bands.band5;
      },
      [](const VELKErrorRef&) {});
  dispatcher.sendCommand(
      velk::api::newCommand<VELKCGIScanChannelCommand>(), std::make_shared<VELKAllChannelInfoParser>(),
      [self](const VELKResult& result) {
        const auto* info = velkResultAs<std::shared_ptr<VELKAllChannelInfo>>(result);
        // A reply without a rating ends the scan as a failed one.
        if (!info || !*info) return self->scanFailed();
        const auto& rating = **info;
        // The band's pointer may be null when the reply lacks it, so the old state is passed along
        // too, and the chosen channel is then left as it was.
        self->state_24G = velk::wifi_rules::bandState(rating.wirelessInfo24.get(), self->state_24G);
        if (rating.wirelessInfo24) self->select24 = rating.wirelessInfo24->selectChannel;
        self->state_5G = velk::wifi_rules::bandState(rating.wirelessInfo5.get(), self->state_5G);
        if (rating.wirelessInfo5) self->select5 = rating.wirelessInfo5->selectChannel;
        self->allChannelInfoT = *info;
        self->scanState = 1;
        self->updateUIForState();
        self->scanBtn->setBorderSize(3);
        self->scanBtn->setEnabled(true);
      },
      [self](const VELKErrorRef& error) {
        CommonHandleError::doCommonHandleForError(*self, error);
        self->scanFailed();
      });
}

// ---- the result --------------------------------------------------------------------------

void VELKWiFiChnnelSetting5GViewController::adjustUIForScanResult() {
  setHeaderColors(velk::wifi_rules::headerColorsForResult(getProperScanResult()));
  const struct {
    int state;
    std::int64_t select;
    const char* offKey;
    const char* band;
  } bands[] = {{state_24G, select24, "2.4G WiFi未开启", "2.4G"}, {state_5G, select5, "5G WiFi未开启", "5G"}};
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    auto cell = std::static_pointer_cast<VELKChannel5GCell>(rows_[i]);
    // A state below 1 means the band is off: the off text and level -1, the same level as before a
    // scan. From 1 on the level is one less than the state, so state 1 gives level 0 and state 3
    // gives level 2.
    if (bands[i].state < 1) {
      cell->title->setText(localizedString(bands[i].offKey));
      cell->adjustLevel(-1);
    } else {
      cell->title->setText(std::string(bands[i].band) + getProperStringForChannel(bands[i].select));
      cell->adjustLevel(bands[i].state - 1);
    }
  }
  const auto shown = velk::wifi_rules::scanResultDisplay(state_24G, state_5G);
  setScanLabels(shown.upper.empty() ? "" : localizedString(shown.upper), 15,
                shown.lower.empty() ? "" : localizedString(shown.lower), 24, shown.title);
  // Shows the button and hides the message; the WISP advice below must come after it, because it
  // turns both round again.
  setAdjustBtnAndCircleImageForOptimize(shown.optimise);
  const char* advice = nullptr;
  // Advice needs two things: the rules name the band, and that band runs over WISP. With Band24
  // named but isWispMode24 false, the button stays. As shown.wisp holds one value, at most one
  // text is chosen.
  if (shown.wisp == WispAdvice::Band24 && isWispMode24)
    advice = "2.4G已用WISP连接，请手动设置上端2.4G的信道为当前2.4G信道优化";
  if (shown.wisp == WispAdvice::Band5 && isWispMode5)
    advice = "5G已用WISP连接，请手动设置上端5G的信道为当前5G信道优化";
  if (advice) {
    descLabelFail->setText(localizedString(advice));
    descLabelFail->setHidden(false);
    adjustBtn->setHidden(true);
  }
}

void VELKWiFiChnnelSetting5GViewController::setAdjustBtnAndCircleImageForOptimize(bool optimize) {
  if (optimize) {
    adjustBtn->setTag(kTagOptimise);
    adjustBtn->setTitle(localizedString("优化信道"));
    cicleView->bgImageView()->setImage(Image::named("scan_channel_huan"));
    cicleView->setHidden(false);
    cicleView->stopAnimation();
  } else {
    adjustBtn->setTag(kTagRescan);
    adjustBtn->setTitle(localizedString("重新扫描"));
  }
  adjustBtn->setHidden(false);
  descLabelFail->setHidden(true);
}

// ---- optimising ----------------------------------------------------------------------------

void VELKWiFiChnnelSetting5GViewController::adjustButtonPressed() {
  // Disabled at once against double taps. Each path then has to enable it again: the rescan after
  // 2 seconds, the optimise path on refusal, when no alert appears, or with the reply or the error
  // of the request.
  adjustBtn->setEnabled(false);
  if (adjustBtn->tag() == kTagRescan) {
    scanBtnPressed();
    auto self = std::static_pointer_cast<VELKWiFiChnnelSetting5GViewController>(shared_from_this());
    velk::RunLoop::main().postAfter(2, [self] { self->adjustBtn->setEnabled(true); });
  } else if (adjustBtn->tag() == kTagOptimise) {
    showWiFiChangeAlert();
  }
}

void VELKWiFiChnnelSetting5GViewController::showWiFiChangeAlert() {
  auto self = std::static_pointer_cast<VELKWiFiChnnelSetting5GViewController>(shared_from_this());
  std::weak_ptr<VELKWiFiChnnelSetting5GViewController> weak = self;
  auto alert = VELKCommonAlertView::showNormalAlertWithTitle(
      localizedString("即将重启WiFi"), localizedString("设置信道成功后需要重启WiFi，重启时间大约10秒"),
      localizedString("继续重启"), localizedString("暂不重启"),
      [weak](velk::uikit::AlertView&) {
        if (auto s = weak.lock()) s->requestAdjustWiFiChannel();
      },
      [self](velk::uikit::AlertView&) { self->adjustBtn->setEnabled(true); });
  // Another alert on screen: nothing was asked, so the button works again.
  if (!alert) adjustBtn->setEnabled(true);
}

void VELKWiFiChnnelSetting5GViewController::requestAdjustWiFiChannel() {
  WirelessChannelInfoNormal* band24 = allChannelInfoT ? allChannelInfoT->wirelessInfo24.get() : nullptr;
  WirelessChannelInfoNormal* band5 = allChannelInfoT ? allChannelInfoT->wirelessInfo5.get() : nullptr;
  // Worked out before sending and captured, so that the success callback records the very channels
  // that were sent, even if a later scan has changed the record meanwhile.
  const std::int64_t channel24 = velk::wifi_rules::optimisedChannel(band24, state_24G);
  const std::int64_t channel5 = velk::wifi_rules::optimisedChannel(band5, state_5G);
  ShowToast::showToastAutoDismiss(*this, 4, localizedString("信道优化中"), false);
  auto command = velk::api::newCommand<VELKCGISetChannelCommand>();
  command->channel24 = channel24;
  command->channel5 = channel5;
  auto self = std::static_pointer_cast<VELKWiFiChnnelSetting5GViewController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGIParser>(),
      [self, channel24, channel5](const VELKResult&) {
        ShowToast::dismissToast(*self);
        // The new channels go to two places, the fields that the rows show and the scan record
        // that the detail screen gets; leaving out one would make the two disagree.
        self->select24 = channel24;
        self->select5 = channel5;
        if (self->allChannelInfoT) {
          if (self->allChannelInfoT->wirelessInfo24) self->allChannelInfoT->wirelessInfo24->selectChannel = channel24;
          if (self->allChannelInfoT->wirelessInfo5) self->allChannelInfoT->wirelessInfo5->selectChannel = channel5;
        }
        // State 3 is also what a manual choice of channel 0 gets; the rows turn it into level 2 at
        // the redraw below.
        self->state_24G = self->state_5G = 3;
        self->scanState = 1;
        self->updateUIForState();
        self->adjustBtn->setEnabled(true);
      },
      [self](const VELKErrorRef& error) {
        CommonHandleError::doCommonHandleForError(*self, error);
        self->adjustBtn->setEnabled(true);
      });
  // Runs right after sending, not in the success callback, so the wait view can come up before the
  // reply.
  if (VELKRouterCheck::checkRouterInLocalManageModeWithShowErrorToast(*this, false)) handleWiFiChanged();
}

// ---- the band rows and the manual choice ------------------------------------------------------

std::shared_ptr<TableViewCell> VELKWiFiChnnelSetting5GViewController::cellForRow(TableView&, IndexPath ip) {
  // The clamp keeps a row outside 0 and 1 from reaching at, which would throw: row 5 gives the 5G
  // cell.
  return rows_.at(static_cast<std::size_t>(std::clamp(ip.row, 0, 1)));
}

std::optional<double> VELKWiFiChnnelSetting5GViewController::heightForRow(TableView&, IndexPath) { return wide(50); }
std::optional<double> VELKWiFiChnnelSetting5GViewController::heightForHeader(TableView&, int) { return wide(33); }

std::shared_ptr<View> VELKWiFiChnnelSetting5GViewController::viewForHeader(TableView& tv, int) {
  return velk::wifi_screens::greyHeader(tv.bounds().width(), wide(33), localizedString("当前信道网速"), 13);
}

void VELKWiFiChnnelSetting5GViewController::willDisplayCell(TableView&, TableViewCell& cell, IndexPath) {
  cell.setBackgroundColor(Color::whiteColor());
}

void VELKWiFiChnnelSetting5GViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, true);
  if (!VELKRouterCheck::checkRouterAvailable(*this, false))
    ShowToast::showToast(*this, 1, localizedString("连上OrbCorvane器的无线网WiFi后，将可以进行信道调节"));
  if (ip.row == 0) goChannelSetting24G();
  if (ip.row == 1) goChannelSetting5G();
}

void VELKWiFiChnnelSetting5GViewController::goChannelSetting(int type) {
  if (!allChannelInfoT) return;
  const bool band24 = type == VELKWiFiChannelDetail5GViewController::kType24;
  auto detail = std::make_shared<VELKWiFiChannelDetail5GViewController>();
  detail->type = type;
  detail->isWISP = band24 ? isWispMode24 : isWispMode5;
  if (band24) {
    detail->channelInfo = allChannelInfoT->wirelessInfo24;
  } else {
    detail->channelInfo = allChannelInfoT->wirelessInfo5;
  }
  // Two casts are needed: shared_from_this yields a base pointer, which a static cast cannot turn
  // straight into the unrelated delegate interface, so the way goes through this class.
  detail->delegate = std::static_pointer_cast<ChannelDetail5GDelegate>(
      std::static_pointer_cast<VELKWiFiChnnelSetting5GViewController>(shared_from_this()));
  if (auto nav = navigationController()) nav->pushViewController(detail, true);
}

void VELKWiFiChnnelSetting5GViewController::goChannelSetting24G() {
  goChannelSetting(VELKWiFiChannelDetail5GViewController::kType24);
}
void VELKWiFiChnnelSetting5GViewController::goChannelSetting5G() {
  goChannelSetting(VELKWiFiChannelDetail5GViewController::kType5);
}

// Takes over a channel picked in the detail screen. Channel 0 gets state 3 whatever state came
// with it, other channels keep the given one: 2.4G with channel 6 and state 2 gives level 1 in row
// 0, with channel 0 it gives level 2. An unknown type changes nothing and does not redraw.
void VELKWiFiChnnelSetting5GViewController::wifiChannelDidSelectedChannel(std::int64_t channel, int state, int type) {
  WirelessChannelInfoNormal* band = nullptr;
  if (type == VELKWiFiChannelDetail5GViewController::kType24) {
    select24 = channel;
    state_24G = channel == 0 ? 3 : state;
    if (allChannelInfoT) band = allChannelInfoT->wirelessInfo24.get();
  } else if (type == VELKWiFiChannelDetail5GViewController::kType5) {
    select5 = channel;
    state_5G = channel == 0 ? 3 : state;
    if (allChannelInfoT) band = allChannelInfoT->wirelessInfo5.get();
  } else {
    return;
  }
  if (band) band->selectChannel = channel;
  scanState = 1;
  updateUIForState();
}

// ---- the restart wait ----------------------------------------------------------------------

void VELKWiFiChnnelSetting5GViewController::handleWiFiChanged() {
  velk::wifi_screens::showWiFiRestartWait(
      *this, std::static_pointer_cast<VELKWaitingExitDelegate>(
                 std::static_pointer_cast<VELKWiFiChnnelSetting5GViewController>(shared_from_this())));
}

void VELKWiFiChnnelSetting5GViewController::waitingExit(VELKWaitingViewController&) {
  velk::wifi_screens::endWiFiRestartWait(*this);
}

void VELKWiFiChnnelSetting5GViewController::showHomeView() {
  if (auto nav = navigationController()) nav->popToRootViewController(true);
}

std::vector<std::string> VELKWiFiChnnelSetting5GViewController::dumpFacts() const {
  return {"scanState=" + std::to_string(scanState), "state_24G=" + std::to_string(state_24G),
          "state_5G=" + std::to_string(state_5G), "select24=" + std::to_string(select24),
          "select5=" + std::to_string(select5)};
}
