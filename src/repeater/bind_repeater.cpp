// The bind screen: the extenders the scan found, one picked, and "立即管理"
// making it the extender under management, remembered on the phone and, for
// a signed-in account, in the cloud.
#include <cmath>

#include "api/wireless_uplink.h"
#include "core/json_value.h"
#include "core/service.h"
#include "platform/strings.h"
#include "platform/view/controller.h"
#include "repeater/repeater_screens.h"
#include "repeater/wisp_screens.h"
#include "session/account.h"
#include "session/current_router.h"
#include "session/local_device_detector.h"
#include "session/router_records.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/setting_cells.h"
#include "wifi/rules/legible_colors.h"

using namespace velk::ui;
using velk::uikit::wideFactor;

namespace {
// Both the record under management and the saved one take their name from here, so the two always
// agree for one device.
std::string ssidOf(const BNSmartDeviceInfo& info) { return velk::jsonv::text(velk::jsonv::member(info.customInfo, "ssid")); }
}  // namespace

// The old selection is an index into the old list, so it is cleared before a new one is chosen. A
// single extender is picked in advance (index 0); with none or several the user has to tap. Call
// this before the view loads: viewDidLoad fills the table and sets the button from this state, and
// nothing here refreshes them.
void VELKBindRepeaterViewController::setRepeaterArr(std::vector<BNSmartDeviceInfo> list) {
  repeaterArr_ = std::move(list);
  selected_.reset();
  if (repeaterArr_.size() == 1) selected_ = 0;
}

void VELKBindRepeaterViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), std::string("WiFi扩展器")});
  view()->setBackgroundColor(Color::whiteColor());
  const Rect frame = getRealLayoutFrame();
  const double W = frame.width();
  // A share of the whole view's height, rounded down to a whole point: 667 gives 209.438, so 209.
  const double panelHeight = std::floor(view()->bounds().height() * 0.314);
  auto panel = make<View>(Rect{0, frame.y(), W, panelHeight});
  // The design's green, darkened in its own hue so that the white text on it reads.
  panel->setBackgroundColor(velk::wifi_rules::darkenedAgainst(Color::rgb(5, 188, 59), Color::whiteColor()));
  view()->addSubview(panel);
  // Centred as a block of 80 for the icon and 30 for the title. With W 375 and a panel of 209 the
  // icon lands at x 147.5, y 49.5, and the title 6 below it at 135.5.
  auto icon = make<ImageView>(Rect{(W - 80) / 2, (panelHeight - 80 - 30) / 2, 80, 80});
  icon->setImage(Image::named("repeater_icon_success"));
  panel->addSubview(icon);
  auto title = make<Label>(Rect{0, icon->frame().maxY() + 6, W, 30});
  title->setText("连接成功");
  title->setTextAlignment(TextAlignment::Center);
  title->setTextColor(Color::whiteColor());
  title->setFont(Font::boldSystem(18 * wideFactor()));
  panel->addSubview(title);

  const double buttonHeight = 50 * wideFactor();
  const Rect b = view()->bounds();
  managerBtn_ = make<Button>(Rect{30, b.height() - 30 - buttonHeight, W - 60, buttonHeight});
  managerBtn_->setTitle("立即管理");
  managerBtn_->setTitleColor(Color::whiteColor());
  // The title stays white when disabled too, because updateManagerBtn darkens both backgrounds
  // against white.
  managerBtn_->setTitleColor(Color::whiteColor(), StateDisabled);
  managerBtn_->layer().cornerRadius = 5;
  managerBtn_->setAccessibilityIdentifier("repeater.manage");
  managerBtn_->addTarget(std::static_pointer_cast<VELKBindRepeaterViewController>(shared_from_this()),
                         &VELKBindRepeaterViewController::onManagerBtnClick, TouchUpInside);
  view()->addSubview(managerBtn_);

  const double top = panel->frame().maxY();
  // The table takes what is left between the panel and the button, less a gap of 10, so both must
  // have their frames first. With the button at y 587 and the panel ending at 273, its height is
  // 587 - 10 - 273 = 304.
  deviceTabelView_ = make<TableView>(Rect{0, top, W, managerBtn_->frame().y() - 10 - top});
  deviceTabelView_->separatorStyle = TableViewSeparatorStyle::None;
  deviceTabelView_->setBackgroundColor(Color::whiteColor());
  deviceTabelView_->setAccessibilityIdentifier("repeater.devices");
  auto self = std::static_pointer_cast<VELKBindRepeaterViewController>(shared_from_this());
  deviceTabelView_->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  deviceTabelView_->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  view()->addSubview(deviceTabelView_);
  deviceTabelView_->reloadData();
  // Gives the button its first background and state; an extender picked in advance by
  // setRepeaterArr makes it usable at once.
  updateManagerBtn();
}

// Keeps the button in step with selected_, so it has to run after each change of the selection.
// Before viewDidLoad there is no button and the call does nothing.
void VELKBindRepeaterViewController::updateManagerBtn() {
  if (!managerBtn_) return;
  const bool on = selected_.has_value();
  managerBtn_->setEnabled(on);
  // Disabled: the design's light grey, darkened so that the white title still reads.
  managerBtn_->setBackgroundColor(velk::wifi_rules::darkenedAgainst(
      on ? Color::rgb(68, 138, 239) : Color::rgb(204, 204, 204), Color::whiteColor()));
}

std::optional<double> VELKBindRepeaterViewController::heightForHeader(TableView&, int) { return 33 * wideFactor(); }

// The height repeats the one in heightForHeader; change the two together.
std::shared_ptr<View> VELKBindRepeaterViewController::viewForHeader(TableView& tv, int) {
  auto header = make<View>(Rect{0, 0, tv.bounds().width(), 33 * wideFactor()});
  header->setBackgroundColor(Color::rgb(241, 241, 241));
  auto label = make<Label>(Rect{15, 0, tv.bounds().width() - 30, 33 * wideFactor()});
  label->setText("选择需要管理的WiFi扩展器");
  label->setFont(Font::system(13 * wideFactor()));
  // Darkened against the band's own grey, not white, since that is what lies behind the text.
  label->setTextColor(velk::wifi_rules::darkenedAgainst(Color::rgb(153, 153, 153), Color::rgb(241, 241, 241)));
  header->addSubview(label);
  return header;
}

// Builds a new cell on each call instead of reusing one, so no mark or text of another row can
// linger. A row outside the list makes at() throw.
std::shared_ptr<TableViewCell> VELKBindRepeaterViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto cell = make<TableViewCell>(TableViewCellStyle::Subtitle, "deviceCell");
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  const auto& record = repeaterArr_.at(static_cast<std::size_t>(ip.row));
  cell->textLabel()->setText("OrbWiFi扩展器");
  cell->detailTextLabel()->setText("MAC地址:" + record.mac);
  // Selection style is off, so this image is the only sign of which row is picked.
  const bool chosen = selected_ && *selected_ == static_cast<std::size_t>(ip.row);
  cell->imageView()->setImage(Image::named(chosen ? "repeater_icon_check_h" : "repeater_icon_check_n"));
  cell->setAccessibilityIdentifier("repeater.device." + std::to_string(ip.row));
  UITableViewCellSeperator::showSeparatorLine(*cell, true, ip, tv);
  return cell;
}

// At most one row is picked, and tapping it again clears it: from none, tapping 2, 0 and 0 gives
// 2, then 0, then none. The whole table is reloaded because a tap can change two rows, the one
// left and the one taken.
void VELKBindRepeaterViewController::didSelectRow(TableView& tv, IndexPath ip) {
  const auto row = static_cast<std::size_t>(ip.row);
  if (selected_ && *selected_ == row) {
    selected_.reset();
  } else {
    selected_ = row;
  }
  tv.reloadData();
  updateManagerBtn();
}

void VELKBindRepeaterViewController::onManagerBtnClick() {
  // Does nothing without a selection or with an index past the list's end, so the lookup below
  // stays in range.
  if (!selected_ || *selected_ >= repeaterArr_.size()) return;
  // A copy, so the values used after the pop don't depend on the screen's list.
  const BNSmartDeviceInfo chosen = repeaterArr_[*selected_];
  auto& manager = VELKRouterManager::manager();
  // An extender already under management is updated in place: fields not set below keep their
  // values. Only when there is none is a new object made.
  auto repeater = manager.currentRepeter();
  if (!repeater) repeater = std::make_shared<VELKCorvane>();
  repeater->routerBindInfo->mac = chosen.mac;
  repeater->routerBindInfo->bssid = chosen.mac;
  repeater->routerBindInfo->ssid = ssidOf(chosen);
  repeater->wanIP = chosen.ip;
  repeater->isLocalMode = true;
  manager.setCurrentRepeter(repeater);
  // Lowered before the pop, as in onLeftBtnClick, so the flag is already down when the root screen
  // returns.
  VELKLocalRouterTypeDetector::shareInstance().setIsLoading(false);
  if (auto nav = navigationController()) nav->popToRootViewController(true);
  // From here on only locals and shared managers are used, nothing of the screen just popped.
  const VELKLocalRepeterInfo record{chosen.mac, ssidOf(chosen), chosen.ip};
  VELKLocalRepeterDataManager::shareManager().addLocalFoundRepeter(record);
  // The phone's record is written with or without an account; the upload is an extra. Its
  // callbacks are empty and capture nothing, so its outcome changes neither the screen nor the
  // local record.
  if (VELKAccountManager::shareInstance().hasLogin()) {
    auto upload = velk::api::newCommand<VELKWebOrbRepeaterUploadDataCommand>();
    upload->setParamsWithMac(record.mac, record.ssid, record.ip);
    VELKServiceDispacher::shareInstance().sendCommand(upload, nullptr, [](const VELKResult&) {},
                                                      [](const VELKErrorRef&) {});
  }
}

// Leaves without taking a device under management or saving one, even if a row is picked.
void VELKBindRepeaterViewController::onLeftBtnClick() {
  VELKLocalRouterTypeDetector::shareInstance().setIsLoading(false);
  if (auto nav = navigationController()) nav->popToRootViewController(true);
}

// The earlier toast is dismissed first so that the result doesn't share the screen with it. Only
// the message is shown here; the managed extender is set in onManagerBtnClick.
void VELKBindRepeaterViewController::sdkManagerDidBindDeviceSuccess(const nlohmann::json&, const std::string&) {
  ShowToast::dismissToast(*this);
  ShowToast::showToast(*this, 0, "绑定成功");
}

void VELKBindRepeaterViewController::sdkManagerDidBindDeviceFailed(const nlohmann::json&, const std::string&) {
  ShowToast::dismissToast(*this);
  ShowToast::showToast(*this, 0, "绑定失败");
}

// The index counts from 0: two devices with the first picked give "found=2" and "selected=0".
std::vector<std::string> VELKBindRepeaterViewController::dumpFacts() const {
  return {"found=" + std::to_string(repeaterArr_.size()),
          "selected=" + (selected_ ? std::to_string(*selected_) : std::string("none"))};
}

namespace velk::repeater {
// Each string matches the className() of its screen, so a rename has to touch both.
void registerRepeaterScreens() {
  ui::registerScreen<VELKAddRepeaterViewController>("VELKAddRepeaterViewController");
  ui::registerScreen<VELKAddRepeaterFailViewController>("VELKAddRepeaterFailViewController");
  ui::registerScreen<VELKBindRepeaterViewController>("VELKBindRepeaterViewController");
  ui::registerScreen<VELKWiFiExtenderHomeViewController>("VELKWiFiExtenderHomeViewController");
  velk::wisp::registerWISPScreens();
}
}  // namespace velk::repeater
