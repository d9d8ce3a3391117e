/*
 * Builds a screen of status labels, a password field and two buttons, and keeps the labels
 * matching the session. viewDidLoad lays everything out and subscribes to the notifications; each
 * of them ends in refresh, which reads the network and the current router again instead of keeping
 * copies. Only the last detection is stored, because it arrives in a notification and refresh has
 * nowhere else to read it. The buttons start asynchronous requests whose callbacks hold the screen
 * weakly and report by toast or through the common error handler.
 */
#include "app/shell_screen.h"

#include "api/router_identity.h"
#include "core/app_config.h"
#include "core/app_info_utility.h"
#include "core/security_data_persister.h"
#include "core/service.h"
#include "platform/reachability.h"
#include "platform/view/application.h"
#include "platform/view/widgets.h"
#include "platform/wifi.h"
#include "session/current_router.h"
#include "session/local_device_detector.h"
#include "session/login_manager.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"

using namespace velk::ui;

namespace velk::app {

namespace {

// An unknown state gives an empty string, so the router line then ends after the mode.
const char* onlineText(std::int32_t state) {
  switch (state) {
    case 1: return "在线";
    case 2: return "不在线";
    case 3: return "手机不在路由器的WiFi上";
    default: return "";
  }
}

std::shared_ptr<Button> makeButton(const Rect& frame, const std::string& id, const std::string& title) {
  auto button = make<Button>(frame);
  button->setAccessibilityIdentifier(id);
  button->setTitle(title);
  button->setTitleColor(Color::white(1));
  button->setBackgroundColor(Color::fromHexValue(0x3296fa));
  button->layer().cornerRadius = 4;
  return button;
}

}  // namespace

void ShellScreen::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({std::string(""), std::string("velk"), std::string("")});
  Rect area = getRealLayoutFrameByIsInnerNavigationBar(false);
  double y = area.y() + 20;
  const Color dark = Color::rgb(68, 68, 68);
  const Color grey = Color::rgb(136, 136, 136);
  // Places a label at the current y and moves y on by 30, which leaves 6 between labels 24 high.
  // Capturing y by reference is what stacks them: the five calls below start at area.y() + 20 and
  // leave y at area.y() + 170. The label is returned so that those whose text changes can be kept.
  auto addLine = [&](const std::string& text, const Font& font, const Color& color) {
    auto label = make<Label>(Rect{20, y, area.width() - 40, 24});
    label->setText(text);
    label->setFont(font);
    label->setTextColor(color);
    view()->addSubview(label);
    y += 30;
    return label;
  };
  addLine("路由器管理", Font::boldSystem(20 * velk::uikit::wideFactor()), dark);
  addLine("版本 " + VELKAppInfoUtility::currentBundleVersionWithBuildNumString(), Font::system(14), grey);
  wifiLabel_ = addLine("", Font::system(14), grey);
  routerLabel_ = addLine("", Font::system(14), grey);
  detectionLabel_ = addLine("", Font::system(14), grey);

  // The view holds the buttons and they hold their handlers, so a strong pointer here would keep
  // the screen alive through its own view. shared_from_this() also requires that a shared_ptr
  // already owns the screen.
  std::weak_ptr<ShellScreen> weak = std::static_pointer_cast<ShellScreen>(shared_from_this());
  auto recognise = makeButton(Rect{20, y + 10, area.width() - 40, 44}, "recognise", "识别路由器");
  recognise->addTarget(static_cast<const void*>(this),
                       [weak](Control&) {
                         if (auto self = weak.lock()) self->recogniseRouter();
                       },
                       TouchUpInside);
  view()->addSubview(recognise);
  // The button starts 10 below the old y and is 44 high, so moving by 64 and starting the field
  // another 10 lower leaves a gap of 20.
  y += 64;

  passwordField_ = make<TextField>(Rect{20, y + 10, area.width() - 40, 40});
  passwordField_->setAccessibilityIdentifier("password");
  passwordField_->setPlaceholder("管理员密码");
  passwordField_->setSecureTextEntry(true);
  passwordField_->setBackgroundColor(Color::white(1));
  view()->addSubview(passwordField_);
  y += 54;
  auto loginButton = makeButton(Rect{20, y + 10, area.width() - 40, 44}, "login", "登录");
  loginButton->addTarget(static_cast<const void*>(this),
                         [weak](Control&) {
                           if (auto self = weak.lock()) self->login();
                         },
                         TouchUpInside);
  view()->addSubview(loginButton);

  // The payload of these is ignored: refresh reads the whole state again, so one handler serves
  // them all.
  for (const char* name : {kNotificationCurrentRouterChanged, kNotificationCurrentRouterRemoteStateChanged,
                           kNotificationRouterOnlineStateChanged, velk::wifi::kWiFiNetworkDidChangeNotification}) {
    addObserverForName(name, nullptr, nullptr, [this](const velk::Notification&) { refresh(); });
  }
  addObserverForName(kNotificationDetectionLocalDevice, nullptr, nullptr, [this](const velk::Notification& n) {
    const auto& info = n.userInfo.value("modelInfo", nlohmann::json::object());
    std::string model = info.is_object() ? info.value("model", "") : "";
    // Stored before refresh is called, since refresh takes the detection line from this field.
    detection_ = "发现设备 " + model + (n.userInfo.value("hasInit", false) ? "（已设置）" : "（未设置）");
    refresh();
  });
  // The three status labels were created empty; this fills them without waiting for a
  // notification.
  refresh();
}

void ShellScreen::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  // As the home screen: examine the joined Wi-Fi and follow its changes.
  VELKLocalRouterTypeDetector::shareInstance().setReadyToCheck(true);
  // Paired with the stop in viewWillDisappear, so the monitor runs only while the screen is shown.
  VELKRouterManager::manager().startMonitorLocalRouterChanged();
}

// Stops the monitor only; the detector's ready flag set on appearing is left as it is.
void ShellScreen::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  VELKRouterManager::manager().stopMonitorLocalRouterChanged();
}

void ShellScreen::refresh() {
  // The labels exist only once viewDidLoad has run. It makes all three before anything there calls
  // refresh, so testing one is enough.
  if (!wifiLabel_) return;
  // Being offline is tested first, so a joined network is named only when the phone is online.
  if (!velk::network::isOnline()) {
    wifiLabel_->setText("Wi-Fi: 无网络连接");
  } else if (auto joined = velk::wifi::joinedNetwork()) {
    wifiLabel_->setText("Wi-Fi: " + joined->ssid + " (" + joined->bssid + ")");
  } else {
    wifiLabel_->setText("Wi-Fi: 未连接");
  }
  auto router = VELKRouterManager::manager().currentRouter();
  if (!router) {
    // Without a router under management the configured host is shown instead of a BSSID.
    routerLabel_->setText("路由器: 未登录 (" + velk::config::routerHost() + ")");
  } else {
    std::string bssid = router->routerBindInfo ? router->routerBindInfo->bssid : "";
    routerLabel_->setText("路由器: " + bssid + " " + (router->isLocalMode ? "本地" : "远程") + " " +
                          onlineText(router->onlineState));
  }
  detectionLabel_->setText(detection_.empty() ? "未发现新设备" : detection_);
}

// Shows a progress toast, then sends the query; the reply or the error arrives later in one of the
// two callbacks, which replaces that message with the outcome.
void ShellScreen::recogniseRouter() {
  std::weak_ptr<ShellScreen> weak = std::static_pointer_cast<ShellScreen>(shared_from_this());
  ShowToast::showToastAutoDismiss(*this, 0, "正在识别…", false);
  VELKServiceDispacher::shareInstance().sendCommand(
      std::make_shared<VELKWebOrbRecognizerCommand>(), std::make_shared<VELKWebOrbRecognizerParser>(),
      [weak](const VELKResult& result) {
        // The screen may have been closed before the reply came; there is then nothing to show it
        // on.
        auto self = weak.lock();
        if (!self) return;
        // Two things can be missing: the result may not hold this type, which gives a null
        // pointer, or the shared pointer it holds may be empty. Both count as not recognised.
        const auto* info = velkResultAs<std::shared_ptr<VELKWebOrbRecognizerInfo>>(result);
        std::string text = info && *info ? "已识别路由器 " + (*info)->model_name + " " + (*info)->version
                                         : std::string("未识别到路由器");
        ShowToast::showToast(*self, 0, text);
      },
      [weak](const VELKErrorRef& error) {
        if (auto self = weak.lock()) CommonHandleError::doCommonHandleForError(*self, error);
      });
}

void ShellScreen::login() {
  // The field is null until the view has loaded; that case takes the same path as an empty
  // password.
  std::string password = passwordField_ ? passwordField_->text() : "";
  if (password.empty()) {
    ShowToast::showToast(*this, 1, "请输入管理员密码");
    return;
  }
  std::weak_ptr<ShellScreen> weak = std::static_pointer_cast<ShellScreen>(shared_from_this());
  // Switched on only after the empty check, whose early return has nothing to switch it off. From
  // here both callbacks must turn it off again.
  setLoading(true);
  // The password is captured by value, so the one saved is the one sent, even if the field is
  // edited while the request runs.
  VELKLoginManager::doLogin(
      password,
      [weak, password](const nlohmann::json&) {
        auto self = weak.lock();
        if (!self) return;
        self->setLoading(false);
        // The login screens remember the password of the router's BSSID.
        if (auto router = VELKRouterManager::manager().currentRouter(); router && router->routerBindInfo)
          VELKSecurityDataPersister::sharedInstance().saveRouterLoginPsw(password, router->routerBindInfo->bssid);
        ShowToast::showToast(*self, 0, "登录成功");
        // Called directly so that the router line reflects the login at once.
        self->refresh();
      },
      [weak](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        self->setLoading(false);
        CommonHandleError::doCommonHandleForError(*self, error);
      });
}

// An existing registration under this name is left alone, so a real home screen registered earlier
// wins and a second call changes nothing.
void registerInterimScreens() {
  if (!ScreenFactory::shared().isRegistered("VELKHomeViewController")) registerScreen<ShellScreen>("VELKHomeViewController");
}

}  // namespace velk::app
