// The add-extender screen, its Wi-Fi password pop-up and the failure screen.
#include <cmath>
#include <cstdio>

#include "core/wifi_utility.h"
#include "platform/reachability.h"
#include "platform/strings.h"
#include "platform/view/application.h"
#include "repeater/repeater_screens.h"
#include "session/current_router.h"
#include "session/local_device_detector.h"
#include "uikit/alert.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"
#include "uikit/popup_presenter.h"
#include "wifi/rules/legible_colors.h"

using namespace velk::ui;
using velk::uikit::PopupPresenter;
using velk::uikit::wideFactor;

namespace {

// The bottom button of the add and failure screens: 30 points from the
// sides and the bottom, 50 high (57.5 on wide screens), rounded.
Rect bottomButtonFrame(const Rect& bounds) {
  // With a factor of 1 and bounds of 375 by 667 this gives x 30, y 587, width 315 and height 50.
  // The extra height on wide screens grows upward, as the gap below stays 30.
  const double height = 50 * wideFactor();
  return {30, bounds.height() - 30 - height, bounds.width() - 60, height};
}

}  // namespace

// ============================================================================
// Password pop-up
// ============================================================================

void VELKRepeaterInputPSWViewController::setUpUI() {
  // Stacks the network name, the password field and the OK button from top to bottom. The object
  // must already be held by a shared_ptr, because the field's delegate and the button's target
  // come from shared_from_this; this cannot run from a constructor.
  VELKBasePopViewController::setUpUI();
  const Rect b = contentView()->bounds();
  bgView2 = addGreyPage(scrollView);

  const double w = b.width() - 60;
  const double fieldHeight = 44, nameHeight = 17, gap = 20;
  const double total = nameHeight + gap + fieldHeight + gap + fieldHeight;
  // Three rows and two gaps take 145 points and are centred, so a height of 300 starts them at
  // 77.5. A height of 200 would give 27.5, and the minimum of 40 applies.
  double y = std::max(40.0, (b.height() - total) / 2);
  ssidLabel = make<Label>(Rect{30, y, w, nameHeight});
  ssidLabel->setText(getSSID());
  ssidLabel->setTextAlignment(TextAlignment::Center);
  ssidLabel->setTextColor(Color::rgb(68, 68, 68));
  ssidLabel->setFont(Font::system(velk::uikit::isWideScreen() ? 18.4 : 16));
  bgView2->addSubview(ssidLabel);
  y += nameHeight + gap;

  wifiPswTextFiled = make<CommonTextFiled>(Rect{30, y, w, fieldHeight});
  wifiPswTextFiled->isSecureMode = true;
  wifiPswTextFiled->attachErrIntroduce = false;
  wifiPswTextFiled->placeHolderStr = velk::localizedString("请输入当前WiFi密码", "Security");
  wifiPswTextFiled->doDefaultConfig();
  wifiPswTextFiled->textFiled()->returnKeyType = ReturnKeyType::Done;
  wifiPswTextFiled->textFiled()->setDelegate(
      std::static_pointer_cast<TextFieldDelegate>(std::static_pointer_cast<VELKRepeaterInputPSWViewController>(shared_from_this())));
  wifiPswTextFiled->setAccessibilityIdentifier("repeater.wifiPassword");
  bgView2->addSubview(wifiPswTextFiled);
  y += fieldHeight + gap;

  auto ok = make<Button>(Rect{30, y, w, fieldHeight});
  ok->setTitle(velk::localizedString("YES", "Security"));
  ok->setTitleColor(Color::whiteColor());
  ok->setTitleFont(Font::system(18 * wideFactor()));
  for (unsigned state : {unsigned(StateNormal), unsigned(StateHighlighted)})
    ok->setBackgroundImage(Image::named("device_admin_mark").stretchable(15, 8), state);
  ok->setAccessibilityIdentifier("repeater.wifiPasswordOK");
  ok->addTarget(std::static_pointer_cast<VELKRepeaterInputPSWViewController>(shared_from_this()),
                &VELKRepeaterInputPSWViewController::onOKBtnClick, TouchUpInside);
  bgView2->addSubview(ok);
}

// The password goes to finishBlock before the pop-up closes, and the 1 given to the delegate marks
// the closing as confirmed. With another result the add screen would treat it as cancelled and
// leave. An empty field is handed on as an empty password.
void VELKRepeaterInputPSWViewController::onOKBtnClick() {
  if (finishBlock) {
    finishBlock(wifiPswTextFiled->textFiled()->text());
    view()->endEditing(true);
  }
  if (auto d = delegate.lock()) d->closePopViewController(shared_from_this(), 1);
}

// ============================================================================
// Add screen
// ============================================================================

VELKAddRepeaterViewController::VELKAddRepeaterViewController() = default;

VELKAddRepeaterViewController::~VELKAddRepeaterViewController() {
  if (scanTimer_) scanTimer_->invalidate();
  // A screen gone without disappearing (a test's teardown) still stops what it started.
  if (flMananger_ && (scanning_ || gustbinding_)) {
    if (scanning_) flMananger_->stopScanUnbindSmartDevices();
    if (gustbinding_) {
      // routerSupported_ tells which of the two binds was started, so the matching stop is called.
      // No callbacks are passed, as this object is about to be gone.
      if (routerSupported_) {
        flMananger_->stopRouterGustbind(nullptr, nullptr);
      } else {
        flMananger_->stopPhoneGustbind();
      }
    }
  }
}

// Callbacks, timers and posted steps hold the screen through this, so a pending one neither keeps
// it alive nor runs on it once it is destroyed. It needs a living shared_ptr and is therefore no
// use in the constructor or destructor.
std::weak_ptr<VELKAddRepeaterViewController> VELKAddRepeaterViewController::weakSelf() {
  return std::static_pointer_cast<VELKAddRepeaterViewController>(shared_from_this());
}

void VELKAddRepeaterViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->setBackgroundColor(Color::clear());
  navigationBar()->styledBar({std::monostate{}, std::string("WiFi扩展器连接中")});
  view()->setBackgroundColor(Color::rgb(54, 113, 188));
  const Rect b = view()->bounds();
  const double H = b.height(), W = b.width();
  // Smaller pictures on short screens.
  const double scale = H <= 480 ? 0.75 : 1.0;
  const Size device{110 * scale, 110 * scale};
  // The two pictures mirror each other about the middle of the screen. At a height of 667 their
  // centres lie at 179 and 488; at 480 the pictures shrink to 82.5 and the centres are 165.25 and
  // 314.75.
  const double topCentre = 60 + 64 + device.height / 2;
  topImage_ = make<ImageView>(Rect{(W - device.width) / 2, topCentre - device.height / 2, device.width, device.height});
  topImage_->setImage(Image::named("repeater_icon_shebei1"));
  view()->addSubview(topImage_);
  const double bottomCentre = H - topCentre;
  bottomImage_ = make<ImageView>(Rect{(W - device.width) / 2, bottomCentre - device.height / 2, device.width, device.height});
  bottomImage_->setImage(Image::named("repeater_icon_shebei2"));
  view()->addSubview(bottomImage_);
  const Size anim{60 * scale, 60 * scale};
  animationView_ = make<ImageView>(Rect{(W - anim.width) / 2, (H - anim.height) / 2, anim.width, anim.height});
  std::vector<Image> frames;
  for (int i = 1; i <= 8; ++i) frames.push_back(Image::named("repeater_linkAnimation_" + std::to_string(i)));
  animationView_->setImage(frames.front());
  animationView_->setAnimationImages(frames);
  animationView_->setAnimationDuration(1);
  animationView_->startAnimating();
  view()->addSubview(animationView_);

  cancleBtn_ = make<Button>(bottomButtonFrame(b));
  cancleBtn_->setTitle("取消");
  cancleBtn_->setTitleColor(Color::whiteColor());
  cancleBtn_->layer().cornerRadius = 5;
  cancleBtn_->layer().borderWidth = 1;
  cancleBtn_->layer().borderColor = Color::rgb(255, 255, 255, 0.4);
  cancleBtn_->setAccessibilityIdentifier("repeater.cancel");
  cancleBtn_->addTarget(std::static_pointer_cast<VELKAddRepeaterViewController>(shared_from_this()),
                        &VELKAddRepeaterViewController::onCancleBtnClick, TouchUpInside);
  view()->addSubview(cancleBtn_);
}

// Every appearance starts a fresh attempt. The failure screen's retry relies on this, as it only
// pops back here and starts nothing itself.
void VELKAddRepeaterViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  checkRouterIsSupported();
}

// This also ends a bind that is still running when the search has succeeded: finding a device
// stops just the scan, and the bind goes on until the next screen covers this one.
void VELKAddRepeaterViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  stopGustBindAndScan();
}

// The shared way out for the cancel button, the alerts and a cancelled password pop-up. The pop is
// made only while this screen is on top, so a late alert press cannot remove a different screen.
void VELKAddRepeaterViewController::leave() {
  VELKLocalRouterTypeDetector::shareInstance().setIsLoading(false);
  stopScanRepeater();
  if (auto nav = navigationController(); nav && nav->topViewController().get() == this) nav->popViewController(true);
}

// Ends an attempt that cannot go on for want of a usable network or its name. The screen stays
// until the alert's button is pressed.
void VELKAddRepeaterViewController::leaveWithAlert(const std::string& message) {
  auto weak = weakSelf();
  auto alert = VELKCommonAlertView::showNormalAlertWithTitle(
      "", message, "知道了", "",
      [weak](velk::uikit::AlertView&) {
        if (auto s = weak.lock()) s->leave();
      },
      nullptr);
  // Another alert on screen: the screen still leaves, as the alert would have made it.
  if (!alert) leave();
}

void VELKAddRepeaterViewController::checkRouterIsSupported() {
  // The readiness, router bind and password callbacks carry a copy of this number and do nothing
  // once it has changed, so an answer to an earlier or cancelled attempt cannot act on the current
  // one. The found list is emptied so that a retry judges its own scan.
  ++attempt_;
  repeaterArr_.clear();
  const auto status = velk::network::currentStatus();
  if (status == velk::NotReachable) return leaveWithAlert("未连接网络，建议检查后重试");
  if (status == velk::ReachableViaWWAN) return leaveWithAlert("当前网络为2G/3G/4G,无法添加设备");
  if (!flMananger_) flMananger_ = BNSDKManager::sharedManager();
  // Set anew for each attempt because stopScanRepeater clears it; without this a retry's scan
  // would not report to this screen.
  flMananger_->setDelegate(std::static_pointer_cast<BNSDKManagerDelegate>(
      std::static_pointer_cast<VELKAddRepeaterViewController>(shared_from_this())));
  auto info = VELKRouterManager::manager().local_model_Info();
  // For this model no bind is started and the scan begins at once. The flag is reset so that no
  // value from an earlier attempt remains.
  if (info && info->getDeviceModel() == velk::repeater::kRepeaterModelNumber) {
    routerSupported_ = false;
    startScanRepeater();
    return;
  }
  auto weak = weakSelf();
  const unsigned attempt = attempt_;
  // A ready router carries out the bind itself. Not ready and an error are treated alike: both
  // lead to the password pop-up and a bind by the phone.
  flMananger_->checkIfRouterReadyForGustbind(
      [weak, attempt](bool ready) {
        auto s = weak.lock();
        if (!s || attempt != s->attempt_) return;
        s->routerSupported_ = ready;
        s->startGustbind();
      },
      [weak, attempt](const VELKErrorRef&) {
        auto s = weak.lock();
        if (!s || attempt != s->attempt_) return;
        s->routerSupported_ = false;
        s->startGustbind();
      });
}

void VELKAddRepeaterViewController::startGustbind() {
  if (!routerSupported_) return showSSidAlertView();
  auto weak = weakSelf();
  const unsigned attempt = attempt_;
  // Set before the call so that a failure reported at once can clear it. The other way round, the
  // flag would stay set for a bind that has already ended.
  gustbinding_ = true;
  flMananger_->startRouterGustbindWithTimeout(
      velk::repeater::kRouterGustbindTimeout, std::nullopt, std::nullopt,
      [weak, attempt] {
        // The scan waits for the router's success, unlike the phone bind, where both start
        // together. gustbinding_ stays set, so the bind is still stopped when the screen goes.
        auto s = weak.lock();
        if (s && attempt == s->attempt_) s->startScanRepeater();
      },
      [weak, attempt](const VELKErrorRef&) {
        auto s = weak.lock();
        if (!s || attempt != s->attempt_) return;
        s->gustbinding_ = false;
        s->gotoAddRepeaterFailedView();
      });
}

void VELKAddRepeaterViewController::showSSidAlertView() {
  // The name is read once and captured with the pop-up, so the password is used with this network
  // even if the phone joins another while the user types.
  const std::string ssid = VELKWiFiUtility::fetchSSIDName();
  if (ssid.empty()) return leaveWithAlert("未获取到wifi名称,请稍后重试");
  auto pop = std::make_shared<VELKRepeaterInputPSWViewController>();
  pop->delegate = std::static_pointer_cast<VELKBasePopViewControllerDelegate>(
      std::static_pointer_cast<VELKAddRepeaterViewController>(shared_from_this()));
  auto weak = weakSelf();
  const unsigned attempt = attempt_;
  pop->finishBlock = [weak, attempt, ssid](const std::string& password) {
    auto s = weak.lock();
    if (!s || attempt != s->attempt_) return;
    s->startPhoneGustbindWithSSID(ssid, password);
    s->startScanRepeater();
  };
  PopupPresenter::presentPopupViewController(*this, pop, 1, true, {}, true);
}

// No success or failure comes back to this screen from the phone bind. The scan started right
// after it decides the outcome, and gustbinding_ stays set until stopGustbind.
void VELKAddRepeaterViewController::startPhoneGustbindWithSSID(const std::string& ssid, const std::string& psw) {
  gustbinding_ = true;
  flMananger_->startPhoneGustbindWithSSID(ssid, psw, std::nullopt, velk::repeater::kPhoneGustbindTimeout);
}

void VELKAddRepeaterViewController::startScanRepeater() {
  scanning_ = true;
  flMananger_->startScanUnbindSmartDevicesWithTimIntelval(velk::repeater::kScanInterval);
  // A timer left from an earlier scan is cancelled, or it would cut the new scan short.
  if (scanTimer_) scanTimer_->invalidate();
  auto weak = weakSelf();
  scanTimer_ = velk::RunLoop::main().postAfter(velk::repeater::kScanDuration, [weak] {
    auto s = weak.lock();
    if (!s) return;
    s->scanTimer_ = nullptr;
    // The scan is stopped before the top screen is checked, so it ends even when another screen
    // covers this one; only the move to the next screen is skipped.
    s->stopScanRepeater();
    auto nav = s->navigationController();
    if (!nav || nav->topViewController() != s) return;
    // Devices in the list at this point were already in the local found list, because a new one
    // ends the scan at once. With two such devices the bind screen opens after the full duration;
    // with none the failure screen does.
    if (!s->repeaterArr_.empty()) {
      s->gotoBindRepeaterView();
    } else {
      s->gotoAddRepeaterFailedView();
    }
  });
}

// May be called repeatedly and without a running scan; the kit is told to stop only while
// scanning_ is set.
void VELKAddRepeaterViewController::stopScanRepeater() {
  if (!flMananger_) return;
  if (scanning_) flMananger_->stopScanUnbindSmartDevices();
  scanning_ = false;
  // Only this screen's slot is cleared: a later owner of the kit keeps its own.
  if (flMananger_->delegate().get() == static_cast<BNSDKManagerDelegate*>(this)) flMananger_->setDelegate({});
}

// The flag makes a second call do nothing, as when cancelling is followed by the disappearance it
// causes. routerSupported_ must still hold the value the bind was started with, since it picks the
// stop call.
void VELKAddRepeaterViewController::stopGustbind() {
  if (!flMananger_ || !gustbinding_) return;
  gustbinding_ = false;
  if (routerSupported_) {
    flMananger_->stopRouterGustbind([] {}, [](const VELKErrorRef&) {});
  } else {
    flMananger_->stopPhoneGustbind();
  }
}

void VELKAddRepeaterViewController::stopGustBindAndScan() {
  stopGustbind();
  stopScanRepeater();
}

void VELKAddRepeaterViewController::sdkManagerDidFindDevices(const std::map<std::string, BNSmartDeviceInfo>& devices) {
  // Reported on the kit's queue: handled on the main thread, and only for the scan still running.
  std::weak_ptr<VELKAddRepeaterViewController> weak =
      std::static_pointer_cast<VELKAddRepeaterViewController>(shared_from_this());
  // The map is copied because the posted step runs after this call has returned. scanning_ is
  // tested in that step, so a report already on its way when the scan stops is dropped.
  velk::RunLoop::main().post([weak, devices] {
    if (auto s = weak.lock(); s && s->scanning_) s->saveRepeaterWithScanDevices(devices);
  });
}

// Collects accepted devices and ends the scan at the first one missing from the local found list.
// If a report brings A, which is in that list, then B, which is not, and then C, the bind screen
// gets A and B, and C is not looked at. If all are in the list, the scan runs on until its timer.
void VELKAddRepeaterViewController::saveRepeaterWithScanDevices(const std::map<std::string, BNSmartDeviceInfo>& devices) {
  auto& local = VELKLocalRepeterDataManager::shareManager();
  for (const auto& entry : devices) {
    // (A structured binding cannot be captured by every compiler we build with.)
    const BNSmartDeviceInfo& device = entry.second;
    if (!isAcceptedExtenderModel(device.model)) continue;
    // Devices are told apart by mac, so one that is reported again during the scan is not added
    // twice.
    const bool known = std::any_of(repeaterArr_.begin(), repeaterArr_.end(),
                                   [&](const BNSmartDeviceInfo& d) { return d.mac == device.mac; });
    if (known) continue;
    repeaterArr_.push_back(device);
    if (!local.isRepeterInLocalFoundRepeterListByMac(device.mac)) {
      stopScanRepeater();
      // Without this the timer would later end the same scan a second time.
      if (scanTimer_) scanTimer_->invalidate();
      scanTimer_ = nullptr;
      gotoBindRepeaterView();
      return;
    }
  }
}

// The list is read when the posted step runs, and nothing is pushed if the screen has left its
// navigation stack by then. The devices are handed over before the push, so the bind screen has
// them when it appears.
void VELKAddRepeaterViewController::gotoBindRepeaterView() {
  auto weak = weakSelf();
  velk::RunLoop::main().post([weak] {
    auto s = weak.lock();
    if (!s || !s->navigationController()) return;
    auto bind = std::make_shared<VELKBindRepeaterViewController>();
    bind->setRepeaterArr(s->repeaterArr_);
    s->navigationController()->pushViewController(bind, true);
  });
}

void VELKAddRepeaterViewController::gotoAddRepeaterFailedView() {
  auto weak = weakSelf();
  velk::RunLoop::main().post([weak] {
    auto s = weak.lock();
    if (!s || !s->navigationController()) return;
    s->navigationController()->pushViewController(std::make_shared<VELKAddRepeaterFailViewController>(), true);
  });
}

void VELKAddRepeaterViewController::onCancleBtnClick() {
  // Raised first so that answers still on their way are ignored. The bind is stopped next, and
  // leave ends the scan.
  ++attempt_;
  stopGustbind();
  leave();
}

void VELKAddRepeaterViewController::closePopViewController(const std::shared_ptr<ViewController>& popup,
                                                           const nlohmann::json& result) {
  // The kind is tested before the value because reading a double from a JSON text or null throws.
  // Only 1 confirms. The pop-up is dismissed in both cases, before the screen itself may leave.
  const bool confirmed = result.is_number() && result.get<double>() == 1;
  PopupPresenter::dismissPopupViewController(*this, 4);
  if (!confirmed) {
    ++attempt_;
    leave();
  }
}

std::vector<std::string> VELKAddRepeaterViewController::dumpFacts() const {
  return {std::string("router_provisioning=") + (routerSupported_ ? "yes" : "no"),
          std::string("scanning=") + (scanning_ ? "yes" : "no"), "found=" + std::to_string(repeaterArr_.size())};
}

// ============================================================================
// Failure screen
// ============================================================================

void VELKAddRepeaterFailViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  // The way back (to the home screen) is the usual back arrow.
  navigationBar()->styledBar({VELKNavigationBar::backElement(), std::string("WiFi扩展器")});
  view()->setBackgroundColor(Color::rgb(240, 241, 242));
  const Rect frame = getRealLayoutFrame();
  const double W = frame.width();
  const double panelHeight = std::floor(view()->bounds().height() * 0.314);
  auto panel = make<View>(Rect{0, frame.y(), W, panelHeight});
  // The design's orange, darkened in its own hue where white text on it would not read.
  panel->setBackgroundColor(velk::wifi_rules::darkenedAgainst(Color::rgb(243, 144, 57), Color::whiteColor()));
  view()->addSubview(panel);
  // The 40 taken off beside the icon's 80 is room for the title, a gap of 10 and a height of 30,
  // so the two are centred together. At a view height of 667 the panel is 209 high, the icon
  // starts at 44.5 and the title ends at 164.5.
  auto icon = make<ImageView>(Rect{(W - 80) / 2, (panelHeight - 80 - 40) / 2, 80, 80});
  icon->setImage(Image::named("repeater_icon_fail"));
  panel->addSubview(icon);
  auto title = make<Label>(Rect{0, icon->frame().maxY() + 10, W, 30});
  title->setText("连接超时");
  title->setTextAlignment(TextAlignment::Center);
  title->setTextColor(Color::whiteColor());
  title->setFont(Font::boldSystem(20 * wideFactor()));
  panel->addSubview(title);

  // From here each item is placed from the lower edge of the one before it, so a changed height
  // moves the rest down. The retry button does not follow, as it is fixed to the bottom.
  double y = panel->frame().maxY() + 20;
  auto reset = make<ImageView>(Rect{(W - 120) / 2, y, 120, 90});
  reset->setImage(Image::named("repeater_img_reset"));
  view()->addSubview(reset);
  y = reset->frame().maxY() + 16;
  for (const char* hint : {"1.请确认扩展器已上电", "2.确认扩展器在未配置状态下"}) {
    auto line = make<Label>(Rect{30, y, W - 60, 30});
    line->setText(hint);
    line->setTextColor(Color::rgb(102, 102, 102));
    line->setFont(Font::system(18 * wideFactor()));
    view()->addSubview(line);
    y += 30;
  }
  linkBtn_ = make<Button>(bottomButtonFrame(view()->bounds()));
  linkBtn_->setTitle("重新连接");
  linkBtn_->setTitleColor(Color::whiteColor());
  linkBtn_->setBackgroundColor(velk::wifi_rules::darkenedAgainst(Color::rgb(68, 138, 239), Color::whiteColor()));
  linkBtn_->layer().cornerRadius = 5;
  linkBtn_->setAccessibilityIdentifier("repeater.retry");
  linkBtn_->addTarget(std::static_pointer_cast<VELKAddRepeaterFailViewController>(shared_from_this()),
                      &VELKAddRepeaterFailViewController::onLinkBtnClick, TouchUpInside);
  view()->addSubview(linkBtn_);
}

// Goes to the root and not one step back, because the add screen beneath would start a new attempt
// as soon as it appeared. The loading flag is cleared here since this path does not run leave.
void VELKAddRepeaterFailViewController::leftNavItemPressed() {
  VELKLocalRouterTypeDetector::shareInstance().setIsLoading(false);
  if (auto nav = navigationController()) nav->popToRootViewController(true);
}

// Pops a single level, so it relies on the add screen lying directly beneath this one.
void VELKAddRepeaterFailViewController::onLinkBtnClick() {
  if (auto nav = navigationController()) nav->popViewController(true);
}
