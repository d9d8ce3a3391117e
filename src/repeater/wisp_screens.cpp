/*
 * Draws three screens that make the router join another Wi-Fi network: the uplink list, the form
 * for a name and password, and the details of one network. Requests go to the shared
 * VELKWISPManager, and the uplink list builds its rows from the manager's state and its own
 * isOpen_, isAuto and reflashFailed_, so a change shows once the table is reloaded. Joining a
 * network, or forgetting the one in use, restarts the router. The form and detail screens
 * therefore set a flag on the uplink screen and pop back to it, and its viewWillAppear turns that
 * flag into the waiting popup and any request still due. Status checks run while the uplink switch
 * is on and pause on failure, during a restart and when that screen goes away.
 */
#include "repeater/wisp_screens.h"

#include <algorithm>
#include <cmath>

#include "core/settings_keys.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "platform/view/application.h"
#include "platform/view/controller.h"
#include "uikit/alert.h"
#include "uikit/effects.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"
#include "uikit/popup_presenter.h"
#include "uikit/setting_cells.h"
#include "wifi/rules/legible_colors.h"

using namespace velk::ui;
using velk::uikit::PopupPresenter;
using velk::uikit::wideFactor;

namespace {

std::string L(const std::string& key) { return velk::localizedString(key, "Security"); }
Color sectionGrey() { return Color::white(241.0 / 255); }
// The design's grey 0.6 for small texts on the light grey, darkened so that it reads.
Color hintGrey(const Color& behind) { return velk::wifi_rules::darkenedAgainst(Color::white(0.6), behind); }
// The blue of the switch tint, darkened for use as text on the given background.
Color linkBlue(const Color& behind) { return velk::wifi_rules::darkenedAgainst(Color::rgb(66, 139, 239), behind); }

std::shared_ptr<View> greyHeader(double width, double height) {
  auto v = make<View>(Rect{0, 0, width, height});
  v->setBackgroundColor(sectionGrey());
  return v;
}

// There is one stored flag for all three screens. Each sets it on appearing and clears it on
// disappearing, so when one replaces another the clearing has to come before the setting, or the
// flag ends up off.
void setNotAllowPop(bool on) {
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, on);
}

// The alert that announces the router's restart; continue runs the action.
void showRebootAlert(std::function<void()> onContinue) {
  VELKCommonAlertView::showNormalAlertWithTitle(
      L("WISP AlertReboot Title"), L("WISP AlertReboot Desc"), L("WISP AlertReboot Continue"),
      L("WISP AlertReboot Cancel"), [onContinue](velk::uikit::AlertView&) { onContinue(); }, nullptr);
}

}  // namespace

// ============================================================================
// Row cell
// ============================================================================

std::string VELKWISPWiFiListCell::getReusableCellIdentifierWithType(std::int64_t type, std::uint64_t status) {
  // The status is part of the identifier for saved and scanned rows, since a row's icons and
  // layout depend on it: type 2 with status 3 gives "WISPCellConnected3". Type 1 has no case of
  // its own and would get the error name, which is why cellForRow passes 0 for it.
  switch (type) {
    case 0: return "WISPCellSwitch";
    case 2: return "WISPCellConnected" + std::to_string(status);
    case 3: return "WISPCellTypeWiFi" + std::to_string(status);
    case 4: return "WISPWiFiListCellOther";
    default: return "WISPWiFiListCellTypeError";
  }
}

// Creates every view a row of any type could need, with empty frames and all but the name label
// hidden. The caller then fills in the public fields and calls updateConstraints, which shows what
// fits the type; layoutSubviews places it.
VELKWISPWiFiListCell::VELKWISPWiFiListCell(std::int64_t type_, std::uint64_t status_, const std::string& reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, reuseIdentifier), type(type_), status(status_) {
  setBackgroundColor(Color::whiteColor());
  auto selected = make<View>(Rect{});
  selected->setBackgroundColor(Color::white(0.6));
  setSelectedBackgroundView(selected);
  setSelectionStyle(TableViewCellSelectionStyle::None);
  auto cv = contentView();
  checkImage = make<ImageView>(Rect{});
  checkImage->setImage(Image::named("wisp_check"));
  checkImage->setHidden(true);
  indicator = make<ActivityIndicator>(ActivityIndicatorStyle::Gray);
  indicator->setHidden(true);
  ssidLabel = make<Label>(Rect{});
  ssidLabel->setTextColor(Color::white(0.2));
  ssidLabel->setFont(Font::system(16 * wideFactor()));
  detailLabel = make<Label>(Rect{});
  detailLabel->setText(L("WISP Cell Unconnected"));
  detailLabel->setTextColor(hintGrey(Color::whiteColor()));
  detailLabel->setFont(Font::system(velk::uikit::isWideScreen() ? 12.55 : 13));
  detailLabel->setHidden(true);
  detailBtn = make<Button>(Rect{});
  detailBtn->setImage(Image::named("wisp_i"));
  detailBtn->setHidden(true);
  detailBtn->setAccessibilityIdentifier("wisp.detail");
  switchView = make<Switch>(Rect{});
  switchView->setOnTintColor(Color::rgb(66, 139, 239));
  switchView->setHidden(true);
  img5G = make<ImageView>(Rect{});
  img5G->setImage(Image::named("wisp_5G"));
  imgLock = make<ImageView>(Rect{});
  imgLock->setImage(Image::named("wisp_lock"));
  imgPower = make<ImageView>(Rect{});
  imgPower->setImage(Image::named("wisp_power3"));
  imgError = make<ImageView>(Rect{});
  imgError->setImage(Image::named("wisp_tip"));
  for (const auto& v : std::vector<std::shared_ptr<View>>{img5G, imgLock, imgPower, imgError}) v->setHidden(true);
  for (const auto& v : std::vector<std::shared_ptr<View>>{checkImage, indicator, ssidLabel, detailLabel, detailBtn,
                                                          switchView, img5G, imgLock, imgPower, imgError}) {
    cv->addSubview(v);
  }
  // Both callbacks hold a plain pointer to the cell, so they must not be kept or called beyond its
  // life. The controls are the cell's own subviews.
  switchView->addTarget(this, [this](Control&) { switchChange(); }, ValueChanged);
  detailBtn->addTarget(this, [this](Control&) { buttonTapped(); }, TouchUpInside);
}

// Carries the fields of the cell over to its views, so it has to be called after they are set and
// again after any change. It sets no frames itself; the request for layout at the end makes
// layoutSubviews place what is now visible.
void VELKWISPWiFiListCell::updateConstraints() {
  ssidLabel->setText(labelText);
  const bool network = type == 2 || type == 3;
  switchView->setHidden(!(type == 0 || type == 1));
  if (type == 0 || type == 1) switchView->setOn(isOpen);
  imgPower->setHidden(!network);
  img5G->setHidden(!(network && is5G));
  imgLock->setHidden(!(network && isSecure));
  // Levels 0, 1 and 2 give the images wisp_power1 to wisp_power3. The clamp keeps a higher level,
  // say 7, on wisp_power3 instead of naming an image outside that range.
  imgPower->setImage(Image::named("wisp_power" + std::to_string(std::min<std::uint64_t>(powerLevel, 2) + 1)));
  detailBtn->setHidden(type != 2);
  // On the saved network's row the status picks one of three marks: 0 shows the "unconnected" line
  // under the name, 3 the spinner, and any other value the tick.
  checkImage->setHidden(!(type == 2 && status != 0 && status != 3));
  indicator->setHidden(!(type == 2 && status == 3));
  if (type == 2 && status == 3) {
    indicator->startAnimating();
  } else {
    indicator->stopAnimating();
  }
  detailLabel->setHidden(!(type == 2 && status == 0));
  imgError->setHidden(type <= 4);
  // Types outside 0 to 4 are the message row, for which cellForRow uses 5. The small centred style
  // is not set back here for other types, which works because cellForRow builds a new cell for
  // each row.
  if (type > 4 || type < 0) {
    ssidLabel->setTextAlignment(TextAlignment::Center);
    ssidLabel->setTextColor(hintGrey(Color::whiteColor()));
    ssidLabel->setFont(Font::system(12 * wideFactor()));
  }
  setNeedsLayout();
}

void VELKWISPWiFiListCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = contentView()->bounds();
  const double W = b.width(), H = b.height(), margin = 15;
  // The saved network's row is 72 high while unconnected, as heightForRow has it. Name and icons
  // are centred in its upper 48, and the second line gets the rest: 72 - 48 - 6 leaves 18 for the
  // text and 6 below it.
  const double rowH = type == 2 && status == 0 ? 48 : H;
  const auto centreY = [&](double h) { return (rowH - h) / 2; };
  if (type == 0 || type == 1) {
    switchView->setFrame({W - margin - 50, centreY(30), 50, 30});
    // The 58 is the switch's width of 50 and a gap of 8. In a row 320 wide the switch covers 255
    // to 305 and the name 15 to 247.
    ssidLabel->setFrame({margin, 0, W - margin * 2 - 58, H});
    return;
  }
  if (type == 4) {
    ssidLabel->setFrame({margin, 0, W - margin * 2, H});
    return;
  }
  if (type == 2 || type == 3) {
    // A scanned row leaves room for the table's detail button beside it.
    double right = type == 3 ? W - 8 : W;
    // The saved row has its own detail button, 48 wide, so its icons begin left of that.
    if (type == 2) {
      detailBtn->setFrame({W - 48, 0, 48, rowH});
      right = W - 48;
    }
    // From here "right" is the edge still free, moved left by each icon that is shown, so a
    // missing lock or 5G mark leaves no hole. For a scanned secure 5G row 320 wide it starts at
    // 312: signal 298 to 312, lock 280 to 288, 5G mark 247 to 270, and the name ends at 239.
    imgPower->setFrame({right - 14, centreY(14), 14, 14});
    right -= 14 + 10;
    if (isSecure) {
      imgLock->setFrame({right - 8, centreY(11), 8, 11});
      right -= 8 + 10;
    }
    if (is5G) {
      img5G->setFrame({right - 23, centreY(12), 23, 12});
      right -= 23 + 8;
    }
    double x = margin;
    // Only a saved network with a status other than 0 has a mark before its name. With the tick
    // the name starts at 15 + 12 + 15.33, about 42.3; without a mark it starts at the margin.
    if (type == 2 && status != 0) {
      const double lead = 46.0 / 3;
      if (status == 3) {
        indicator->setFrame({x, centreY(20), 20, 20});
        x += 20 + lead;
      } else {
        checkImage->setFrame({x, centreY(12), 12, 12});
        x += 12 + lead;
      }
    }
    // In a very narrow row the icons can pass the start of the name; the width then becomes 0
    // rather than negative.
    ssidLabel->setFrame({x, 0, std::max(0.0, right - x), rowH});
    if (type == 2 && status == 0) detailLabel->setFrame({margin, 48, W - margin, H - 48 - 6});
    return;
  }
  // What is left is the message row, which is nearly as tall as the window. Its icon sits 110 from
  // the top and the text 16 below the icon, at 158.
  imgError->setFrame({(W - 32) / 2, 110, 32, 32});
  ssidLabel->setFrame({margin, 110 + 32 + 16, W - margin * 2, 20});
}

void VELKWISPWiFiListCell::switchChange() {
  // The type goes along because the main switch (0) and the automatic switch (1) share this
  // callback. The delegate is held weakly, so once the screen is gone a change does nothing.
  if (auto d = delegate.lock()) d->switchChanged(switchView->isOn(), type);
}

void VELKWISPWiFiListCell::buttonTapped() {
  if (auto d = delegate.lock()) d->detailButtonTappedWithStatus(status);
}

// ============================================================================
// Plain network row
// ============================================================================

VELKApListCell::VELKApListCell(const std::string& reuseIdentifier)
    : TableViewCell(TableViewCellStyle::Default, reuseIdentifier) {
  setSelectionStyle(TableViewCellSelectionStyle::None);
  label = make<Label>(Rect{});
  label->setTextColor(Color::white(68.0 / 255));
  label->setFont(Font::system(18 * wideFactor()));
  label->setTextAlignment(TextAlignment::Left);
  lockImage = make<ImageView>(Rect{});
  lockImage->setImage(Image::named("ic_connect_wifi_lock"));
  lockImage->setHidden(true);
  signalImage = make<ImageView>(Rect{});
  signalImage->setImage(Image::named("device-list_wifi4"));
  extraImage = make<ImageView>(Rect{});
  for (const auto& v : std::vector<std::shared_ptr<View>>{label, lockImage, signalImage, extraImage})
    contentView()->addSubview(v);
}

// Takes just the lock and the name from the model. The signal picture stays the one set in the
// constructor, whatever the network's level.
void VELKApListCell::bindModel(const VELKWISPWiFiInfo& model) {
  lockImage->setHidden(!model.isSecure);
  label->setText(model.ssid);
}

void VELKApListCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = contentView()->bounds();
  const double W = b.width(), H = b.height();
  label->setFrame({20, 0, 200, H});
  signalImage->setFrame({W - 38, (H - 15) / 2, 19, 15});
  // Placed from the signal picture's left edge: a gap of 20, then the lock's own width of 9. At a
  // width of 320 the signal covers 282 to 301 and the lock 253 to 262.
  lockImage->setFrame({W - 38 - 20 - 9, (H - 12) / 2, 9, 12});
}

// ============================================================================
// Uplink screen
// ============================================================================

std::shared_ptr<VELKWISPNewViewController> VELKWISPNewViewController::self() {
  // Gives the owning pointer in this class's own type. It needs the screen to be held by a
  // shared_ptr already, so it can't be used from a constructor.
  return std::static_pointer_cast<VELKWISPNewViewController>(shared_from_this());
}

void VELKWISPNewViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  // The order matters: setupUI chooses the footer and the visibility of the pull-down header from
  // isOpen_, which dataInit fills in.
  dataInit();
  setupUI();
  // If a scan is already running, no second round of requests is started here.
  if (!VELKWISPManager::shareInstance().isScaning) WISPReflashAll();
}

void VELKWISPNewViewController::dataInit() {
  auto& manager = VELKWISPManager::shareInstance();
  // Assigned directly and not through setIsOpen, which would touch wifiList_ before setupUI has
  // created it.
  isOpen_ = manager.isSwitchOpen();
  if (isOpen_) startObserveWISPStatus();
  isAuto = manager.isAutoOpen();
}

void VELKWISPNewViewController::setupUI() {
  navigationBar()->styledBar({VELKNavigationBar::backElement(), L("WISP Relay")});
  navigationBar()->setBackgroundColor(Color::rgb(40, 113, 213));
  const Rect frame = getRealLayoutFrameByIsInnerNavigationBar(false);
  wifiList_ = make<TableView>(frame);
  wifiList_->setBackgroundColor(Color::clear());
  wifiList_->separatorStyle = TableViewSeparatorStyle::None;
  wifiList_->setAccessibilityIdentifier("wisp.list");
  wifiList_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self()));
  wifiList_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self()));
  view()->addSubview(wifiList_);
  // The list was added last and would otherwise lie above the bar.
  if (navigationBar()) view()->bringSubviewToFront(navigationBar());
  refreshView_ = make<VELKRefreshTableHeaderView>(frame);
  refreshView_->delegate = std::static_pointer_cast<VELKRefreshTableHeaderDelegate>(self());
  refreshView_->setHidden(!isOpen_);
  wifiList_->addSubview(refreshView_);
  refreshView_->refreshLastUpdatedDate();
  // Both footers are built once and kept, so that setIsOpen and setReflashFailed can swap them
  // later. They must exist before the next line picks one.
  setupUIFooterView();
  wifiList_->setTableFooterView(isOpen_ ? footerViewWISPAuto_ : footerViewWISPDesc_);
  wifiList_->reloadData();
}

void VELKWISPNewViewController::setupUIFooterView() {
  const double W = view()->bounds().width();
  const Font font = Font::system(12 * wideFactor());
  const Color text = hintGrey(sectionGrey());
  auto descLabel = make<Label>(Rect{15, 20, W - 30, 0});
  descLabel->setNumberOfLines(0);
  descLabel->setFont(font);
  descLabel->setTextColor(text);
  descLabel->setText(L("WISP Detail desc"));
  // The label first gets its width with no height. The wrapped text is then measured at that width
  // with ample height, and the result becomes the real frame.
  descLabel->setFrame({15, 20, W - 30, descLabel->sizeThatFits({W - 30, 10000}).height});
  // Keeps the picture's proportions of 985 by 649. At a width of 320 the picture is 290 wide and
  // about 191 high.
  const double imageHeight = (W - 30) * 649 / 985;
  auto image = make<ImageView>(Rect{15, descLabel->frame().maxY() + 43, W - 30, imageHeight});
  image->setImage(Image::named("wisp_introduce"));
  image->setContentMode(ContentMode::ScaleAspectFit);
  // The sum follows the frames above: 20 over the text, the text, 43 between text and picture, the
  // picture, and 20 below. A text 60 high gives about 60 + 191 + 83 = 334.
  footerViewWISPDesc_ = make<View>(Rect{0, 0, W, descLabel->frame().height() + imageHeight + 20 + 43 + 20});
  footerViewWISPDesc_->setBackgroundColor(sectionGrey());
  footerViewWISPDesc_->addSubview(descLabel);
  footerViewWISPDesc_->addSubview(image);

  auto autoLabel = make<Label>(Rect{15, 20, W - 30, 0});
  autoLabel->setNumberOfLines(0);
  autoLabel->setFont(font);
  autoLabel->setTextColor(text);
  autoLabel->setText(L("WISP Auto Detail Describe"));
  autoLabel->setFrame({15, 20, W - 30, autoLabel->sizeThatFits({W - 30, 10000}).height});
  footerViewWISPAuto_ = make<View>(Rect{0, 0, W, autoLabel->frame().height() + 40});
  footerViewWISPAuto_->setBackgroundColor(sectionGrey());
  footerViewWISPAuto_->addSubview(autoLabel);
}

void VELKWISPNewViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  // A back press sets this flag, and a screen that shows again has to display its scan indicator
  // as usual.
  willPopSelf = false;
  setNotAllowPop(true);
  auto& manager = VELKWISPManager::shareInstance();
  // The two flags are set by returnToUplinkScreen before it pops back here. Each is cleared before
  // it is acted on, so the next appearance doesn't repeat the restart. If both were set, this
  // branch would run and the deletion would wait for the next appearance.
  if (needDisplayRebootView) {
    needDisplayRebootView = false;
    showRebootView();
  } else if (needDeleteConnectedWiFi) {
    needDeleteConnectedWiFi = false;
    // showRebootView stops the status check, and its callback starts it again once the router has
    // answered with the switch on. That is why these two branches don't start observing
    // themselves.
    showRebootView();
    // With no saved record there is nothing to name in the request, so none is sent.
    if (auto record = manager.getRecordWifiInfo()) WISPDeleteWithWiFi(record);
  } else if (isOpen_) {
    startObserveWISPStatus();
  }
}

void VELKWISPNewViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  setNotAllowPop(false);
  PopupPresenter::dismissPopupViewController(*this, 4);
  // viewWillAppear starts the check again if the switch is still on.
  stopObserveWISPStatus();
}

void VELKWISPNewViewController::leftNavItemPressed() {
  // Set before leaving, because a mode request may still be under way. Its reply can start a scan,
  // and WISPReflashWiFiList then leaves out the indicator, which is shown on the key window and
  // not on this screen.
  willPopSelf = true;
  stopIndicator();
  VELKBaseViewController::leftNavItemPressed();
}

// Allows one popup at a time on this screen.
bool VELKWISPNewViewController::shouldShowPopupViewController(int) { return !PopupPresenter::hasPopup(*this); }

// Asks for the router's mode first and scans for networks only when that says the switch is on.
// The callbacks hold the screen weakly, so a reply that comes after it has gone is dropped.
void VELKWISPNewViewController::WISPReflashAll() {
  std::weak_ptr<VELKWISPNewViewController> weak = self();
  // Used by success and failure alike to close the pull-down header. isLoading is set by a pull
  // and not by the first load, so a refresh the user didn't pull for leaves the header alone.
  auto endLoading = [weak] {
    auto s = weak.lock();
    if (!s || !s->isLoading) return;
    s->isLoading = false;
    s->refreshView_->refreshScrollViewDataSourceDidFinishedLoading(*s->wifiList_);
  };
  VELKWISPManager::shareInstance().modeActionGet(
      [weak, endLoading](const std::shared_ptr<VELKCGIWISPModeInfo>&) {
        auto s = weak.lock();
        if (!s) return;
        endLoading();
        auto& manager = VELKWISPManager::shareInstance();
        // Must come before the test of isOpen_ below, so that the scan follows the router's answer
        // and not the state from before the request.
        s->setIsOpen(manager.isSwitchOpen());
        s->isAuto = manager.isAutoOpen();
        s->wifiList_->reloadData();
        if (s->isOpen_) s->WISPReflashWiFiList();
      },
      [weak, endLoading] {
        auto s = weak.lock();
        if (!s) return;
        endLoading();
        // With the switch on this also puts up the failure row; with it off only the toast
        // appears.
        s->failedToReflash();
        ShowToast::showToast(*s, 1, "获取WISP状态失败");
      });
}

// A lighter WISPReflashAll: it reads the mode and reloads, but starts no scan, and on failure it
// shows a toast without the failure row. It runs after a saved network has been forgotten, when
// the scanned list can stay.
void VELKWISPNewViewController::WISPLoadStatus() {
  std::weak_ptr<VELKWISPNewViewController> weak = self();
  VELKWISPManager::shareInstance().modeActionGet(
      [weak](const std::shared_ptr<VELKCGIWISPModeInfo>&) {
        auto s = weak.lock();
        if (!s) return;
        auto& manager = VELKWISPManager::shareInstance();
        s->setIsOpen(manager.isSwitchOpen());
        s->isAuto = manager.isAutoOpen();
        s->wifiList_->reloadData();
      },
      [weak] {
        if (auto s = weak.lock()) ShowToast::showToast(*s, 1, "获取WISP状态失败");
      });
}

void VELKWISPNewViewController::WISPReflashWiFiList() {
  auto& manager = VELKWISPManager::shareInstance();
  // Two conditions have to hold, and they fail differently: with the switch off nothing is said,
  // while a scan the manager won't allow yet brings the "too frequent" toast below.
  if (isOpen_ && manager.canScan()) {
    if (!willPopSelf) startIndicator();
    std::weak_ptr<VELKWISPNewViewController> weak = self();
    manager.scanWithSuccessBlock(
        [weak](const std::vector<std::shared_ptr<VELKWISPWiFiInfo>>&) {
          auto s = weak.lock();
          if (!s) return;
          // Has to come before the reload, since the rebuilt header reads indicatorEnable and
          // would start spinning again.
          s->stopIndicator();
          s->wifiList_->reloadData();
        },
        [weak] {
          auto s = weak.lock();
          if (!s) return;
          s->stopIndicator();
          s->failedToReflash();
        });
    return;
  }
  if (!manager.canScan()) ShowToast::showToast(*this, 0, "刷新过于频繁");
}

// Sends the network's own name, key and address with the enable value false. The outcome isn't
// awaited.
void VELKWISPNewViewController::WISPDisconnectWithWifi(const std::shared_ptr<VELKWISPWiFiInfo>& info) {
  VELKWISPManager::shareInstance().modeActionSetAndEnable(false, info->ssid, info->key, info->bssid, nullptr, nullptr);
}

// Forgets the network in use in two steps: first its saved entry is deleted, then the relay is
// switched off with the same data. If the deletion fails, the second step isn't sent.
void VELKWISPNewViewController::WISPDeleteWithWiFi(const std::shared_ptr<VELKWISPWiFiInfo>& info) {
  // A copy, so that the second request uses the name, key and address from when the first was
  // sent, even if the manager's record changes in between.
  auto record = std::make_shared<VELKWISPWiFiInfo>(*info);
  std::weak_ptr<VELKWISPNewViewController> weak = self();
  VELKWISPManager::shareInstance().connectActionDel(
      record->ssid, record->bssid,
      [weak, record] {
        // The second step is sent whether or not the screen still exists, because the deletion
        // alone is half the work.
        if (auto s = weak.lock()) {
          s->WISPDisconnectWithWifi(record);
        } else {
          VELKWISPManager::shareInstance().modeActionSetAndEnable(false, record->ssid, record->key, record->bssid,
                                                                  nullptr, nullptr);
        }
      },
      nullptr);
}

// Called many times in the life of one screen: on loading, on appearing, when the switch goes on,
// when a failure is cleared and after a restart. The callback holds the screen weakly, so it can
// arrive late without effect.
void VELKWISPNewViewController::startObserveWISPStatus() {
  auto& manager = VELKWISPManager::shareInstance();
  std::weak_ptr<VELKWISPNewViewController> weak = self();
  manager.addWISPStatusObserver(self(), [weak](const std::optional<std::string>& status) {
    if (auto s = weak.lock()) s->observeWISPStatus(status);
  });
  manager.startWISPStatusCheck();
}

// Stops the manager's check; the observer added above is not removed here.
void VELKWISPNewViewController::stopObserveWISPStatus() { VELKWISPManager::shareInstance().stopWISPStatusCheck(); }

void VELKWISPNewViewController::observeWISPStatus(const std::optional<std::string>& status) {
  // An empty status means the check got no answer. It is stopped, and the failure row stays until
  // the user pulls to refresh or the switch changes.
  if (!status) {
    stopObserveWISPStatus();
    failedToReflash();
    ShowToast::showToast(*this, 0, "自动获取IWSP信息失败");
    return;
  }
  // The status shows on the saved network's row, so without a record or with the switch off there
  // is nothing to redraw.
  if (isOpen_ && VELKWISPManager::shareInstance().hasWISPRecord) wifiList_->reloadData();
}

void VELKWISPNewViewController::showDimBGToast() {
  auto window = Application::shared().keyWindow();
  // The key window is preferred as host so that the dimming covers more than this screen; without
  // one, the screen's own view is used.
  std::shared_ptr<View> host = window ? std::static_pointer_cast<View>(window) : view();
  dimBackgroundToast_ = VELKHUD::showHUDAddedTo(host, 2, 0, true);
  if (!dimBackgroundToast_) return;
  dimBackgroundToast_->setDetailsLabelText(L("WISP Getting List"));
  dimBackgroundToast_->dimBackground = true;
  dimBackgroundToast_->removeFromSuperViewOnHide = true;
}

// Can be called when nothing is shown. The pointer is dropped at once, so a second call finds
// nothing left to hide.
void VELKWISPNewViewController::dismissDimBGToast() {
  if (dimBackgroundToast_) dimBackgroundToast_->hide(true);
  dimBackgroundToast_.reset();
}

void VELKWISPNewViewController::startIndicator() {
  showDimBGToast();
  // Kept apart from the indicator view because viewForHeader makes a new view on each call and
  // reads this flag to decide whether it spins. Before the first header there is no view at all.
  indicatorEnable = true;
  if (indicatorView_) indicatorView_->startAnimating();
}

void VELKWISPNewViewController::stopIndicator() {
  dismissDimBGToast();
  indicatorEnable = false;
  if (indicatorView_) indicatorView_->stopAnimating();
}

// A direct connection names a network the router has already saved, so the key isn't sent;
// otherwise the key goes along and may be empty for an open network. The strings are captured by
// value because the user answers the alert long after this call has returned.
void VELKWISPNewViewController::showConnectAlertWithSSID(const std::string& ssid, const std::string& key,
                                                         const std::string& bssid, bool isDirect) {
  std::weak_ptr<VELKWISPNewViewController> weak = self();
  showRebootAlert([weak, ssid, key, bssid, isDirect] {
    auto& manager = VELKWISPManager::shareInstance();
    if (isDirect) {
      manager.connectActionCon(ssid, bssid, nullptr, nullptr);
    } else {
      manager.modeActionSetAndEnable(true, ssid, key, bssid, nullptr, nullptr);
    }
    // The request above has no callbacks. Its result is learned when the waiting popup's callback
    // asks the router for its mode.
    if (auto s = weak.lock()) s->showRebootView();
  });
}

// Covers the screen with a blurred waiting popup for the restart, then reads the mode afresh and
// rebuilds the list from it. viewWillAppear and the connect alert both end up here.
void VELKWISPNewViewController::showRebootView() {
  auto waiting = std::make_shared<VELKWaitingViewController>();
  auto v = waiting->view();
  waiting->blur = make<BlurView>(v->frame());
  waiting->blur->setParentView(view());
  v->addSubview(waiting->blur);
  v->sendSubviewToBack(waiting->blur);
  waiting->delegate = std::static_pointer_cast<VELKWaitingExitDelegate>(self());
  waiting->setTextContent(L("WISP RebootAnimate Title"));
  waiting->setDetailContent(L("WISP RebootAnimate Desc"));
  waiting->seconds = 20;
  // During the restart the router can't answer. A check that came back empty would call
  // failedToReflash and put the failure row behind the popup.
  stopObserveWISPStatus();
  std::weak_ptr<VELKWISPNewViewController> weak = self();
  PopupPresenter::presentPopupViewController(*this, waiting, 1, false, [weak] {
    auto s = weak.lock();
    if (!s) return;
    std::weak_ptr<VELKWISPNewViewController> again = s;
    VELKWISPManager::shareInstance().modeActionGet(
        [again](const std::shared_ptr<VELKCGIWISPModeInfo>&) {
          auto s = again.lock();
          if (!s) return;
          auto& manager = VELKWISPManager::shareInstance();
          // The record and the filtering of the scanned networks are dealt with before the reload
          // below, because the rows are built from what the manager then holds.
          if (manager.hasWISPRecord) {
            manager.getRecordWifiInfo();
            manager.scanFilterTheCurrentWiFi();
          }
          s->wifiList_->setContentOffset({0, 0}, false);
          s->setIsOpen(manager.isSwitchOpen());
          s->isAuto = manager.isAutoOpen();
          s->wifiList_->reloadData();
          // setIsOpen returns early if the switch was on before the restart too, so it can't be
          // relied on to resume the check that was stopped above.
          if (manager.isSwitchOpen()) s->startObserveWISPStatus();
        },
        [again] {
          auto s = again.lock();
          // Without a mode after the restart there is nothing to show here, so the whole stack is
          // closed down to its root.
          if (s && s->navigationController()) s->navigationController()->popToRootViewController(true);
        });
  });
}

void VELKWISPNewViewController::waitingExit(VELKWaitingViewController&) {
  PopupPresenter::dismissPopupViewController(*this, 4);
}

void VELKWISPNewViewController::setIsOpen(bool v) {
  // An unchanged value leaves footer, check and table as they are, so a caller that needs one of
  // them anyway must see to it itself.
  if (v == isOpen_) return;
  if (v) {
    wifiList_->setTableFooterView(footerViewWISPAuto_);
    isOpen_ = true;  // the observer starts for an open switch
    startObserveWISPStatus();
  } else {
    // isOpen_ is still true here, so this call starts the check and sets the "auto" footer once
    // more. The two lines after it undo both, and for that reason they have to stay below it.
    setReflashFailed(false);
    wifiList_->setTableFooterView(footerViewWISPDesc_);
    stopObserveWISPStatus();
  }
  isOpen_ = v;
  if (refreshView_) refreshView_->setHidden(!isOpen_);
  wifiList_->reloadData();
}

// Acts even if the value is the same as before. With the switch off, clearing the flag is all that
// happens, as there is neither a check to resume nor an "auto" footer to restore.
void VELKWISPNewViewController::setReflashFailed(bool v) {
  reflashFailed_ = v;
  if (v) {
    stopObserveWISPStatus();
    // The failure row takes up the height of the screen by itself, so no footer follows it.
    if (isOpen_) wifiList_->setTableFooterView(nullptr);
  } else if (isOpen_) {
    startObserveWISPStatus();
    wifiList_->setTableFooterView(footerViewWISPAuto_);
  }
}

void VELKWISPNewViewController::failedToReflash() {
  // The failure row belongs to an open switch. numberOfSections looks at reflashFailed_ first, so
  // setting it while the switch is off would add a section to a list that should have one.
  if (!isOpen_) return;
  stopIndicator();
  setReflashFailed(true);
  wifiList_->reloadData();
}

// Sends the change and takes it over at once, without waiting for the router. Switching on goes
// through the app-enable setting, switching off through the mode itself, and the replies adjust
// the manager's cached status.
void VELKWISPNewViewController::switchChangeForEnable(bool v) {
  if (v == isOpen_) return;
  auto& manager = VELKWISPManager::shareInstance();
  std::weak_ptr<VELKWISPNewViewController> weak = self();
  if (v) {
    // The failure keeps the screen alive until it has run.
    auto strong = self();
    manager.advanceSetActionWithAppEnable(
        true,
        [weak] {
          auto& m = VELKWISPManager::shareInstance();
          // The cached status is corrected by hand because a full refresh doesn't follow when the
          // manager reports that it is working.
          if (m.currentWISPStatus) m.currentWISPStatus->appEnable = true;
          auto s = weak.lock();
          if (s && !m.isWorking()) s->WISPReflashAll();
        },
        [strong] {
          strong->failedToReflash();
          strong->wifiList_->reloadData();
        });
  } else {
    manager.modeActionSetSwitchToOpen(
        false,
        [weak](const std::shared_ptr<VELKCGIWISPModeInfo>&) {
          auto& m = VELKWISPManager::shareInstance();
          if (m.currentWISPStatus) {
            m.currentWISPStatus->appEnable = false;
            m.currentWISPStatus->enable = false;
          }
          if (auto s = weak.lock()) s->wifiList_->reloadData();
        },
        [weak] {
          if (auto s = weak.lock()) s->wifiList_->reloadData();
        });
  }
  // Runs straight after the request is sent. failedToReflash does nothing while isOpen_ is false,
  // so the failure of switching on counts on this line having run first.
  setIsOpen(v);
}

void VELKWISPNewViewController::switchChangeForAuto(bool v) {
  if (v != isAuto) {
    std::weak_ptr<VELKWISPNewViewController> weak = self();
    VELKWISPManager::shareInstance().advanceSetActionWithAutoSwitch(
        v,
        [weak, v] {
          auto& m = VELKWISPManager::shareInstance();
          if (m.currentWISPStatus) m.currentWISPStatus->isAuto = v;
          if (auto s = weak.lock()) s->wifiList_->reloadData();
        },
        [weak] {
          if (auto s = weak.lock()) s->wifiList_->reloadData();
        });
  }
  // Taken over as soon as the request is out, so a reload before the reply already shows the
  // switch in its new position.
  isAuto = v;
}

void VELKWISPNewViewController::refreshTableHeaderDidTriggerRefresh(VELKRefreshTableHeaderView&) {
  // Set first, as it is what lets the reply close the pull-down header. Clearing the failure then
  // brings back the normal rows, the footer and the status check before the new request starts.
  isLoading = true;
  setReflashFailed(false);
  wifiList_->reloadData();
  WISPReflashAll();
}

bool VELKWISPNewViewController::refreshTableHeaderDataSourceIsLoading(VELKRefreshTableHeaderView&) { return isLoading; }

void VELKWISPNewViewController::switchChanged(bool value, std::int64_t cellType) {
  if (cellType == 1) {
    switchChangeForAuto(value);
  } else if (cellType == 0) {
    switchChangeForEnable(value);
  }
}

void VELKWISPNewViewController::detailButtonTappedWithStatus(std::uint64_t status) {
  auto record = VELKWISPManager::shareInstance().getRecordWifiInfo();
  if (!record) return;
  // Status 1 opens the page of the network in use (type 2), which offers Ignore and a line on the
  // network's state. Any other status opens the page of a saved network (type 1), with Join and
  // Ignore.
  pushDetail(record, status == 1 ? 2 : 1, record->ssid);
}

std::function<void(bool)> VELKWISPNewViewController::disconnectBlockFor(const std::shared_ptr<VELKWISPWiFiInfo>& info) {
  std::weak_ptr<VELKWISPNewViewController> weak = self();
  // The address is remembered instead of the entry, because a new scan may have replaced the
  // manager's list by the time the network is forgotten. The entry is looked up again then and may
  // be missing.
  const std::string bssid = info->bssid;
  return [weak, bssid](bool forgotten) {
    if (!forgotten) return;
    // Without this a tap on the row would still try a direct connection to a network the router no
    // longer has saved.
    if (auto entry = VELKWISPManager::shareInstance().getWifiByBSSID(bssid)) entry->isSaved = false;
    if (auto s = weak.lock()) s->WISPLoadStatus();
  };
}

void VELKWISPNewViewController::pushDetail(const std::shared_ptr<VELKWISPWiFiInfo>& info, std::int64_t type,
                                           const std::string& title) {
  // All fields have to be filled before the push, since the detail screen reads them when its view
  // loads.
  auto detail = std::make_shared<VELKWISPWiFiDetailViewController>();
  detail->type = type;
  detail->titleText = title;
  detail->info = info;
  detail->disconnectBlock = disconnectBlockFor(info);
  if (auto nav = navigationController()) nav->pushViewController(detail, true);
}

// With the switch on, section 0 holds the switch and the saved network, 1 the scanned networks and
// 2 the automatic switch. After a failure there are two, with the failure row in section 1; with
// the switch off just the first is left.
int VELKWISPNewViewController::numberOfSections(TableView&) {
  if (reflashFailed_) return 2;
  return isOpen_ ? 3 : 1;
}

int VELKWISPNewViewController::numberOfRows(TableView&, int section) {
  auto& manager = VELKWISPManager::shareInstance();
  if (section == 0) return isOpen_ && !reflashFailed_ && manager.hasWISPRecord ? 2 : 1;
  if (reflashFailed_) return 1;
  // One more than the networks, for the "others" row at the end: 4 networks give 5 rows. With an
  // empty list that row is still there.
  if (section == 1) return static_cast<int>(manager.arrWiFi.size()) + 1;
  return 1;
}

// Turns the position into a row type first, then fills a new cell by that type. The branches must
// agree with numberOfSections and numberOfRows.
std::shared_ptr<TableViewCell> VELKWISPNewViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto& manager = VELKWISPManager::shareInstance();
  std::int64_t type = 0;
  std::uint64_t status = 0;
  std::shared_ptr<VELKWISPWiFiInfo> entry;
  if (ip.section == 0 && ip.row == 0) {
    type = 0;
  } else if (ip.section == 0) {
    type = 2;
    status = manager.connectStatus;
    entry = manager.getRecordWifiInfo();
  } else if (reflashFailed_) {
    // This has to be tested before the section 1 branches: after a failure that section holds the
    // message row, even if the manager still has networks from an earlier scan.
    type = 5;
  } else if (ip.section == 1 && ip.row < static_cast<int>(manager.arrWiFi.size())) {
    type = 3;
    entry = manager.arrWiFi[static_cast<std::size_t>(ip.row)];
  } else if (ip.section == 1) {
    type = 4;
  } else {
    type = 1;
  }
  const std::string identifier =
      VELKWISPWiFiListCell::getReusableCellIdentifierWithType(type == 1 ? 0 : type, type == 2 ? status : 0);
  auto cell = std::make_shared<VELKWISPWiFiListCell>(type, status, identifier);
  cell->delegate = std::static_pointer_cast<VELKWISPWiFiListCellDelegate>(self());
  switch (type) {
    case 0:
      cell->isOpen = isOpen_;
      cell->labelText = L("WISP Cell Switch");
      cell->switchView->setAccessibilityIdentifier("wisp.switch");
      break;
    case 1:
      cell->isOpen = isAuto;
      cell->labelText = L("WISP Cell AutoSwitch");
      cell->switchView->setAccessibilityIdentifier("wisp.auto");
      break;
    case 2:
    case 3:
      // The saved record can be missing, and the row then keeps an empty name and the default
      // marks.
      if (entry) {
        cell->labelText = entry->ssid;
        cell->is5G = entry->is5G;
        cell->isSecure = entry->isSecure;
        cell->powerLevel = entry->powerLevel;
      }
      if (type == 3) {
        cell->setAccessoryType(TableViewCellAccessory::DetailDisclosureButton);
        cell->setAccessibilityIdentifier("wisp.network." + std::to_string(ip.row));
        cell->accessoryButton()->setAccessibilityIdentifier("wisp.network." + std::to_string(ip.row) + ".info");
      } else {
        cell->setAccessibilityIdentifier("wisp.saved");
      }
      break;
    case 4:
      cell->labelText = L("WISP Cell Others");
      cell->setAccessibilityIdentifier("wisp.others");
      break;
    default:
      cell->labelText = L("WISP Cell ReflashFailed");
      break;
  }
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  // Comes after all fields are set, because this call copies them into the views.
  cell->updateConstraints();
  return cell;
}

std::optional<double> VELKWISPNewViewController::heightForRow(TableView&, IndexPath ip) {
  // The failure row fills most of the window so that its icon and text stand alone; without a key
  // window the screen's own height is used.
  if (reflashFailed_ && ip.section == 1) {
    auto window = Application::shared().keyWindow();
    const double H = window ? window->bounds().height() : view()->bounds().height();
    return H - 116;
  }
  // The 24 above the usual 48 hold the "unconnected" line. The test must stay the same as the one
  // in layoutSubviews, or the line has no room or leaves a gap.
  if (ip.section == 0 && ip.row == 1 && VELKWISPManager::shareInstance().connectStatus == 0) return 72;
  return 48;
}

// viewForHeader builds its views with the same 48 and 20, so both have to change together.
std::optional<double> VELKWISPNewViewController::heightForHeader(TableView&, int section) {
  return section == 1 ? 48 : 20;
}

std::shared_ptr<View> VELKWISPNewViewController::viewForHeader(TableView& tv, int section) {
  if (section != 1 || reflashFailed_) return greyHeader(tv.bounds().width(), section == 1 ? 48 : 20);
  auto header = greyHeader(tv.bounds().width(), 48);
  auto label = make<Label>(Rect{15, 70.0 / 3 - 2, 200, 18});
  label->setText(L("WISP Select Network"));
  label->setFont(Font::system(12 * wideFactor()));
  label->setTextColor(hintGrey(sectionGrey()));
  label->sizeToFit();
  header->addSubview(label);
  // Replaces the view of the previous header; startIndicator and stopIndicator act on the newest
  // one.
  indicatorView_ = make<ActivityIndicator>(ActivityIndicatorStyle::Gray);
  indicatorView_->setFrame({label->frame().maxX() + 6, label->frame().y(), 16, 16});
  // The manager may be scanning without this screen having asked for it, so its own state counts
  // as well as the flag.
  if (indicatorEnable || VELKWISPManager::shareInstance().isScaning) indicatorView_->startAnimating();
  header->addSubview(indicatorView_);
  return header;
}

void VELKWISPNewViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, true);
  if (ip.section != 1 || reflashFailed_) return;
  auto& manager = VELKWISPManager::shareInstance();
  auto nav = navigationController();
  // The row after the last network is "others": the user types a name as well as a password.
  // needPassword starts as true there, and WISPConnectWithName replaces it with what the scan says
  // about the typed name.
  if (ip.row >= static_cast<int>(manager.arrWiFi.size())) {
    auto join = std::make_shared<VELKWISPConnectViewController>();
    join->type = 1;
    join->isHideWiFi = false;
    join->needPassword = true;
    join->titleText = L("WISP ConnPage Title Others");
    if (nav) nav->pushViewController(join, true);
    return;
  }
  auto e = manager.arrWiFi[static_cast<std::size_t>(ip.row)];
  // The order of these tests decides the path. A saved network comes first, because the router
  // needs no name or key for it, even if the network is hidden or secured.
  if (e->isSaved) return showConnectAlertWithSSID(e->ssid, "", e->bssid, true);
  // Before the test for security, because a hidden network without a password still needs its name
  // typed in. Its address is the title, and macForHideWiFi carries it to the request.
  if (e->isHideNetwork) {
    auto join = std::make_shared<VELKWISPConnectViewController>();
    join->type = 1;
    join->isHideWiFi = true;
    join->titleText = "MAC:" + e->bssid;
    join->needPassword = e->isSecure;
    join->macForHideWiFi = e->bssid;
    if (nav) nav->pushViewController(join, true);
    return;
  }
  if (!e->isSecure) return showConnectAlertWithSSID(e->ssid, "", e->bssid, false);
  auto join = std::make_shared<VELKWISPConnectViewController>();
  join->type = 0;
  join->isHideWiFi = false;
  // For type 0 the title is also the network's name: the form looks the entry up by it and sends
  // it to the router, so it has to be the exact ssid.
  join->titleText = e->ssid;
  join->needPassword = e->isSecure;
  if (nav) nav->pushViewController(join, true);
}

void VELKWISPNewViewController::accessoryButtonTappedForRow(TableView&, IndexPath ip) {
  auto& manager = VELKWISPManager::shareInstance();
  // The "others" row lies in the same section but has no network behind it, so the upper bound
  // shuts it out.
  if (ip.section != 1 || reflashFailed_ || ip.row < 0 || ip.row >= static_cast<int>(manager.arrWiFi.size())) return;
  auto e = manager.arrWiFi[static_cast<std::size_t>(ip.row)];
  pushDetail(e, e->isSaved ? 1 : 0, e->isHideNetwork ? L("WISP DetailPage Title HiddenNet") : e->ssid);
}

void VELKWISPNewViewController::scrollViewDidScroll(ScrollView& sv) {
  if (isOpen_) refreshView_->refreshScrollViewDidScroll(sv);
  const double y = sv.contentOffset().y;
  EdgeInsets inset = sv.contentInset();
  // A negative inset of up to the header's 48 lets the section header scroll away instead of
  // staying pinned to the top. At offset 30 the inset is -30, at 100 it is -48. A pull below 0
  // leaves the inset alone, so the refresh header can use it.
  if (y >= 0 && y <= 48) {
    inset.top = -y;
  } else if (y >= 48) {
    inset.top = -48;
  } else {
    return;
  }
  sv.setContentInset(inset);
}

void VELKWISPNewViewController::scrollViewDidEndDragging(ScrollView& sv, bool) {
  if (isOpen_) refreshView_->refreshScrollViewDidEndDragging(sv);
}

// The first three values are the screen's own fields and the last two come from the manager, so a
// difference between the two can be seen.
std::vector<std::string> VELKWISPNewViewController::dumpFacts() const {
  const auto& m = VELKWISPManager::shareInstance();
  return {std::string("open=") + (isOpen_ ? "yes" : "no"), std::string("auto=") + (isAuto ? "yes" : "no"),
          std::string("failed=") + (reflashFailed_ ? "yes" : "no"), "status=" + std::to_string(m.connectStatus),
          "networks=" + std::to_string(m.arrWiFi.size())};
}

// ============================================================================
// Join screen
// ============================================================================

void VELKWISPConnectViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  setupUI();
}

void VELKWISPConnectViewController::setupUI() {
  // The way back is the usual back arrow (the cancel of the design).
  navigationBar()->styledBar({VELKNavigationBar::backElement(), titleText, L("WISP ConnPage Button Join")});
  navigationBar()->setBackgroundColor(Color::rgb(40, 113, 213));
  // If the right item isn't a button, joinBtn_ stays empty and updateJoinButton does nothing.
  if (auto right = std::dynamic_pointer_cast<Button>(navigationBar()->rightBarButtonItem())) {
    joinBtn_ = right;
    joinBtn_->setTitleColor(Color::white(0.6), StateDisabled);
    joinBtn_->setAccessibilityIdentifier("wisp.join");
  }
  // The title of a hidden network is "MAC:" and its address, which can be too long. The size drops
  // by 1 until the text fits in the width less 160, for example 160 on a screen 320 wide. The loop
  // ends at 8, so from 18 the smallest size tried is 9.
  if (isHideWiFi) {
    // The title made smaller until it fits one line beside the buttons.
    if (auto title = navigationBar()->titleView()) {
      if (auto label = std::dynamic_pointer_cast<Label>(title)) {
        double size = 18 * wideFactor();
        const double room = view()->bounds().width() - 160;
        while (size > 8) {
          label->setFont(Font::boldSystem(size));
          label->sizeToFit();
          if (label->frame().width() <= room) break;
          size -= 1;
        }
      }
    }
  }
  tableView_ = make<TableView>(getRealLayoutFrameByIsInnerNavigationBar(false));
  tableView_->setBackgroundColor(Color::clear());
  tableView_->separatorStyle = TableViewSeparatorStyle::None;
  tableView_->setScrollEnabled(false);
  // A listed network's join shows the network above its password.
  if (type == 0) {
    // If the scan no longer has the network, the form simply opens without this row.
    if (auto entry = VELKWISPManager::shareInstance().getWifiBySSID(titleText)) {
      auto row = make<VELKApListCell>();
      row->setFrame({0, 0, tableView_->bounds().width(), 48});
      row->setBackgroundColor(Color::whiteColor());
      row->bindModel(*entry);
      tableView_->setTableHeaderView(row);
    }
  }
  auto self = std::static_pointer_cast<VELKWISPConnectViewController>(shared_from_this());
  tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(tableView_);
  if (navigationBar()) view()->bringSubviewToFront(navigationBar());
  tableView_->reloadData();
  // Until cellForRow has made the fields, their texts count as empty, which leaves the button
  // disabled.
  updateJoinButton();
}

void VELKWISPConnectViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  setNotAllowPop(true);
}

void VELKWISPConnectViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  setNotAllowPop(false);
}

int VELKWISPConnectViewController::numberOfSections(TableView&) {
  // A listed network needs just the password. A name typed by the user always comes with a
  // password field, as nothing is known about that network yet. For a hidden network the scan has
  // told whether it is secured, so the second section can be left out.
  if (type != 1) return 1;
  if (!isHideWiFi) return 2;
  return needPassword ? 2 : 1;
}

std::shared_ptr<View> VELKWISPConnectViewController::viewForHeader(TableView& tv, int) {
  return greyHeader(tv.bounds().width(), 20);
}

std::shared_ptr<TableViewCell> VELKWISPConnectViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto cell = make<TableViewCell>(TableViewCellStyle::Default, "");
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  const bool nameRow = type == 1 && ip.section == 0;
  auto label = make<Label>(Rect{15, 0, 50, 48});
  label->setText(L(nameRow ? "WISP ConnPage Name" : "WISP ConnPage Password"));
  label->setFont(Font::system(16 * wideFactor()));
  cell->contentView()->addSubview(label);
  const double W = tv.bounds().width();
  auto field = make<TextField>(Rect{80, 0, W - 95, 48});
  field->setPlaceholder(L(nameRow ? "WISP ConnPage Name PlaceHolder" : "WISP ConnPage Password PlaceHolder"));
  field->setTextColor(Color::rgb(68, 68, 68));
  field->setFont(Font::system(velk::uikit::isWideScreen() ? 14.85 : 15));
  field->setBackgroundColor(Color::clear());
  auto self = std::static_pointer_cast<VELKWISPConnectViewController>(shared_from_this());
  field->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self));
  // The field's callback holds the screen weakly, so a change reported after the screen has gone
  // is ignored.
  std::weak_ptr<VELKWISPConnectViewController> weak = self;
  field->addTarget(this, [weak](Control& c) {
    if (auto s = weak.lock()) s->textFieldChanged(static_cast<TextField&>(c));
  }, EditingChanged);
  if (nameRow) {
    field->setAccessibilityIdentifier("wisp.name");
    // A reload creates a new field, so the text typed so far is taken from the old one before the
    // pointer moves on. The pointer has to follow, because textFieldChanged compares against it to
    // choose the limit.
    if (nameTextField) field->setText(nameTextField->text());
    nameTextField = field;
  } else {
    field->keyboardType = KeyboardType::ASCII;
    field->setSecureTextEntry(true);
    field->setAccessibilityIdentifier("wisp.password");
    if (passwdTextField) field->setText(passwdTextField->text());
    passwdTextField = field;
  }
  cell->contentView()->addSubview(field);
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}

void VELKWISPConnectViewController::textFieldChanged(TextField& f) {
  std::string text = f.text();
  // Quotes, backslashes and angle brackets are dropped as they are typed.
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](char c) { return c == '\'' || c == '"' || c == '\\' || c == '<' || c == '>'; }),
             text.end());
  // The name may be 128 UTF-16 units long, the password 30.
  const std::size_t limit = &f == nameTextField.get() ? 128 : 30;
  // The text is UTF-8 but the limit counts UTF-16 units, so "units" is held against the limit
  // while "cut" remembers how many bytes fit. It moves by whole characters, so none is split.
  std::size_t units = 0, cut = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The first byte of a character tells its length. One of four bytes takes two UTF-16 units: in
    // a password of 29 units it would make 31, over the limit of 30, so it is left out as a whole.
    const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    const std::size_t u = len == 4 ? 2 : 1;
    if (units + u > limit) break;
    units += u;
    i += len;
    // If the text breaks off inside its last character, the length from the first byte points past
    // the end; the cut stays within the text.
    cut = std::min(i, text.size());
  }
  text.resize(cut);
  // The field is written to only when something was removed or cut.
  if (text != f.text()) f.setText(text);
  updateJoinButton();
}

// The name form accepts an empty password because the network may turn out to be open; 1 to 7
// characters are refused there. The form for a listed network asks for at least 8. "1234567" fails
// in both.
bool VELKWISPConnectViewController::joinEnabled() const {
  const std::string name = nameTextField ? nameTextField->text() : std::string();
  const std::string password = passwdTextField ? passwdTextField->text() : std::string();
  if (type == 1) return !name.empty() && (password.empty() || password.size() >= 8);
  return password.size() >= 8;
}

void VELKWISPConnectViewController::updateJoinButton() {
  if (joinBtn_) joinBtn_->setEnabled(joinEnabled());
}

bool VELKWISPConnectViewController::textFieldShouldReturn(TextField& f) {
  f.resignFirstResponder();
  return true;
}

void VELKWISPConnectViewController::rightNavItemPressed() {
  // Checked again here, so a press that comes in by another way than the enabled button is refused
  // as well.
  if (!joinEnabled()) return;
  if (nameTextField) nameTextField->resignFirstResponder();
  if (passwdTextField) passwdTextField->resignFirstResponder();
  // In the name form the user's text is the network; otherwise it is the title, which holds the
  // ssid.
  const std::string name = type == 1 && nameTextField ? nameTextField->text() : titleText;
  WISPConnectWithName(name, passwdTextField ? passwdTextField->text() : std::string());
}

void VELKWISPConnectViewController::WISPConnectWithName(const std::string& name, const std::string& password) {
  auto& manager = VELKWISPManager::shareInstance();
  // A hidden network can't be found by its name, so for it the needPassword given by the opening
  // screen stands. Any other name must be in the scanned list, which also says whether a key is
  // needed.
  if (!isHideWiFi) {
    auto entry = manager.getWifiBySSID(name);
    if (!entry) {
      ShowToast::showToast(*this, 0, L("WISP ConnPage Notice Can not find network") + "'" + name + "'");
      return;
    }
    needPassword = entry->isSecure;
  }
  if (needPassword && password.empty()) {
    ShowToast::showToast(*this, 0, L("WISP ConnPage Notice need password"));
    return;
  }
  // A password typed for an open network is dropped and an empty key is sent.
  const std::string key = needPassword ? password : std::string();
  // Stays empty for a network found by name; a hidden one is also named by its address.
  std::optional<std::string> bssid;
  if (isHideWiFi) bssid = macForHideWiFi;
  std::weak_ptr<ViewController> weak = shared_from_this();
  showRebootAlert([weak, name, key, bssid] {
    VELKWISPManager::shareInstance().modeActionSetAndEnable(true, name, key, bssid, nullptr, nullptr);
    // The request has been sent by now and doesn't depend on this screen. The uplink screen shows
    // the wait, for which it gets the restart flag.
    if (auto s = weak.lock()) velk::wisp::returnToUplinkScreen(*s, true, false);
  });
}

// ============================================================================
// Detail screen
// ============================================================================

const char* VELKWISPWiFiDetailViewController::securityName(std::uint64_t secureType) {
  static const char* const names[] = {"关闭",     "SHARE",        "WEP",      "WPA",    "WPA2",   "WPA/WPA2",
                                      "WPA-PSK", "WPA2-PSK", "WPA/WPA2-PSK", "WAI_CERT", "WAI_PSK"};
  // The list has eleven names, 0 to 10, and a higher value gets the last one. A new name means a
  // new bound as well.
  return names[std::min<std::uint64_t>(secureType, 10)];
}

const char* VELKWISPWiFiDetailViewController::powerName(std::uint64_t powerLevel) {
  static const char* const names[] = {"弱", "一般", "强"};
  // Levels above 2 count as the strongest, in line with the picture chosen for the row.
  return names[std::min<std::uint64_t>(powerLevel, 2)];
}

void VELKWISPWiFiDetailViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  dataInit();
  setupUI();
}

void VELKWISPWiFiDetailViewController::dataInit() {
  detailInfos.clear();
  // An empty entry stands in for a missing one, so the rest of the screen can use info without
  // testing it.
  if (!info) info = std::make_shared<VELKWISPWiFiInfo>();
  if (type == 2) detailInfos.emplace_back("网络状态", info->internet == "0" ? "正常" : "异常");
  detailInfos.emplace_back(L("WISP DetailPage PowerLvl"), powerName(info->powerLevel));
  detailInfos.emplace_back(L("WISP DetailPage Mac"), info->bssid);
  detailInfos.emplace_back(L("WISP DetailPage Channel"), info->channel);
  // info is shared with whoever opened the screen, so this text is also written into the manager's
  // own entry.
  info->secureDesc = securityName(info->secureType);
  detailInfos.emplace_back(L("WISP DetailPage Security"), info->secureDesc);
  detailInfos.emplace_back(L("WISP DetailPage Ip"), info->ip);
  detailInfos.emplace_back(L("WISP DetailPage Mask"), info->mask);
  detailInfos.emplace_back(L("WISP DetailPage Gateway"), info->gateway);
  // An all-zero second server counts as not set and is left out; otherwise both stand on one line
  // with two spaces between them.
  detailInfos.emplace_back(L("WISP DetailPage DNS"), info->dns1 == "0.0.0.0" ? info->dns0 : info->dns0 + "  " + info->dns1);
}

void VELKWISPWiFiDetailViewController::setupUI() {
  navigationBar()->styledBar({VELKNavigationBar::backElement(), titleText});
  navigationBar()->setBackgroundColor(Color::rgb(40, 113, 213));
  tableView_ = make<TableView>(getRealLayoutFrameByIsInnerNavigationBar(false));
  tableView_->setBackgroundColor(Color::clear());
  tableView_->separatorStyle = TableViewSeparatorStyle::None;
  auto self = std::static_pointer_cast<VELKWISPWiFiDetailViewController>(shared_from_this());
  tableView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  tableView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  tableView_->setAccessibilityIdentifier("wisp.details");
  view()->addSubview(tableView_);
  if (navigationBar()) view()->bringSubviewToFront(navigationBar());
  tableView_->reloadData();
}

void VELKWISPWiFiDetailViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  setNotAllowPop(true);
}

void VELKWISPWiFiDetailViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  setNotAllowPop(false);
}

// A saved network (type 1) has Join, Ignore and then the details. The others have one action above
// the details: Ignore for the network in use (type 2), Join for a new one (type 0). detailSection
// and actionOf must keep to this order.
int VELKWISPWiFiDetailViewController::numberOfSections(TableView&) { return type == 1 ? 3 : 2; }
int VELKWISPWiFiDetailViewController::detailSection() const { return type == 1 ? 2 : 1; }

int VELKWISPWiFiDetailViewController::actionOf(int section) const {
  if (section == 0) return type == 2 ? 1 : 2;  // 1 Ignore, 2 Join
  if (type == 1 && section == 1) return 1;
  // The details have no action, so a tap on them does nothing.
  return 0;
}

int VELKWISPWiFiDetailViewController::numberOfRows(TableView&, int section) {
  return section == detailSection() ? static_cast<int>(detailInfos.size()) : 1;
}

std::optional<double> VELKWISPWiFiDetailViewController::heightForHeader(TableView&, int section) {
  return section == detailSection() ? 48 : 20;
}

std::shared_ptr<View> VELKWISPWiFiDetailViewController::viewForHeader(TableView& tv, int section) {
  const bool details = section == detailSection();
  auto header = greyHeader(tv.bounds().width(), details ? 48 : 20);
  if (details) {
    auto label = make<Label>(Rect{15, 70.0 / 3 - 2, tv.bounds().width() - 30, 18});
    label->setText(L("WISP WiFi Detail"));
    label->setFont(Font::system(12 * wideFactor()));
    label->setTextColor(hintGrey(sectionGrey()));
    header->addSubview(label);
  }
  return header;
}

std::shared_ptr<TableViewCell> VELKWISPWiFiDetailViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto cell = make<TableViewCell>(TableViewCellStyle::Value1, "WISPWiFiDetailCell");
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  cell->setBackgroundColor(Color::whiteColor());
  const Font font = Font::system(16 * wideFactor());
  if (ip.section == detailSection()) {
    // at() throws for a row outside the list, so numberOfRows has to give exactly its size for
    // this section.
    const auto& row = detailInfos.at(static_cast<std::size_t>(ip.row));
    cell->textLabel()->setText(row.first);
    cell->textLabel()->setFont(font);
    cell->detailTextLabel()->setText(row.second);
    cell->detailTextLabel()->setFont(font);
  } else {
    const int action = actionOf(ip.section);
    cell->textLabel()->setText(L(action == 1 ? "WISP DetailPage Ignore" : "WISP DetailPage Join"));
    cell->textLabel()->setFont(font);
    cell->textLabel()->setTextColor(linkBlue(Color::whiteColor()));
    cell->setTag(action);
    cell->setAccessibilityIdentifier(action == 1 ? "wisp.ignore" : "wisp.joinAction");
  }
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}

void VELKWISPWiFiDetailViewController::didSelectRow(TableView& tv, IndexPath ip) {
  tv.deselectRow(ip, true);
  const int action = actionOf(ip.section);
  if (action == 1) {
    // Forgetting the network in use restarts the router and is confirmed first. A network that is
    // merely saved can be deleted at once, with no restart.
    if (type == 2) return showDeleteAlert();
    return WISPDelete();
  }
  if (action != 2) return;
  // The same choice as a tap in the uplink list: a saved network connects directly, a secured or
  // hidden one goes through the form, and an open one needs just the alert.
  if (type == 1) return WISPConnectDirect();
  if (info->isSecure || info->isHideNetwork) return WISPJumpToConnectViewController();
  WISPConnectWithoutPassword();
}

void VELKWISPWiFiDetailViewController::WISPConnectDirect() { showConnectAlertWithSSID(info->ssid, "", info->bssid, true); }
void VELKWISPWiFiDetailViewController::WISPConnectWithoutPassword() {
  showConnectAlertWithSSID(info->ssid, "", info->bssid, false);
}

// Sends the same requests as the method of this name on the uplink screen, but leaves the waiting
// popup to that screen by going back to it with the restart flag.
void VELKWISPWiFiDetailViewController::showConnectAlertWithSSID(const std::string& ssid, const std::string& key,
                                                                const std::string& bssid, bool isDirect) {
  std::weak_ptr<ViewController> weak = shared_from_this();
  showRebootAlert([weak, ssid, key, bssid, isDirect] {
    auto& manager = VELKWISPManager::shareInstance();
    if (isDirect) {
      manager.connectActionCon(ssid, bssid, nullptr, nullptr);
    } else {
      manager.modeActionSetAndEnable(true, ssid, key, bssid, nullptr, nullptr);
    }
    if (auto s = weak.lock()) velk::wisp::returnToUplinkScreen(*s, true, false);
  });
}

void VELKWISPWiFiDetailViewController::WISPJumpToConnectViewController() {
  auto join = std::make_shared<VELKWISPConnectViewController>();
  if (info->isHideNetwork) {
    // Type 1 asks for the name, which a hidden network doesn't give, and the address identifies
    // it. In the other branch the title has to be the bare ssid, since the form uses it as the
    // name.
    join->type = 1;
    join->isHideWiFi = true;
    join->macForHideWiFi = info->bssid;
    join->titleText = "MAC:" + info->bssid;
  } else {
    join->type = 0;
    join->titleText = info->ssid;
  }
  join->needPassword = info->isSecure;
  if (auto nav = navigationController()) nav->pushViewController(join, true);
}

void VELKWISPWiFiDetailViewController::showDeleteAlert() {
  std::weak_ptr<ViewController> weak = shared_from_this();
  showRebootAlert([weak] {
    // Nothing is deleted here. The flag makes the uplink screen show the wait and send the
    // deletion when it appears, as this screen is about to be removed.
    if (auto s = weak.lock()) velk::wisp::returnToUplinkScreen(*s, false, true);
  });
}

void VELKWISPWiFiDetailViewController::WISPDelete() {
  ShowToast::showToastAutoDismiss(*this, 2, "正在删除保存信息", false);
  std::weak_ptr<VELKWISPWiFiDetailViewController> weak =
      std::static_pointer_cast<VELKWISPWiFiDetailViewController>(shared_from_this());
  // Handles both results: the toast goes, the opener's block is told whether the network was
  // forgotten, and the screen closes either way. A false result makes that block return without
  // changing anything. If the screen has gone already, all of this is skipped.
  auto done = [weak](bool forgotten) {
    auto s = weak.lock();
    if (!s) return;
    ShowToast::dismissToast(*s);
    if (s->disconnectBlock) s->disconnectBlock(forgotten);
    if (auto nav = s->navigationController()) nav->popViewController(true);
  };
  VELKWISPManager::shareInstance().connectActionDel(info->ssid, info->bssid, [done] { done(true); },
                                                    [done] { done(false); });
}

namespace velk::wisp {

// The flags have to be set before the pop, because the uplink screen reads them in viewWillAppear.
// Each uplink screen in the stack gets them, while the pop goes to the first one found. Without a
// navigation controller or such a screen nothing happens.
void returnToUplinkScreen(ui::ViewController& from, bool reboot, bool deleteConnected) {
  auto nav = from.navigationController();
  if (!nav) return;
  std::shared_ptr<VELKWISPNewViewController> target;
  for (const auto& vc : nav->viewControllers()) {
    if (auto uplink = std::dynamic_pointer_cast<VELKWISPNewViewController>(vc)) {
      if (reboot) uplink->setNeedDisplayRebootView(true);
      if (deleteConnected) uplink->setNeedDeleteConnectedWiFi(true);
      if (!target) target = uplink;
    }
  }
  if (target) nav->popToViewController(target, true);
}

void registerWISPScreens() {
  ui::registerScreen<VELKWISPNewViewController>("VELKWISPNewViewController");
  ui::registerScreen<VELKWISPConnectViewController>("VELKWISPConnectViewController");
  ui::registerScreen<VELKWISPWiFiDetailViewController>("VELKWISPWiFiDetailViewController");
}

}  // namespace velk::wisp
