/*
 * Gives screens a shared frame: a navigation bar of their own, application-state hooks, pop-ups
 * and content geometry. Loading the view builds the bar and then registers the observers, whose
 * notices end in virtual hooks that subclasses override. The bind notice is observed just between
 * appearing and disappearing, and leads to the administrator login pop-up. That pop-up reports
 * back through closePopViewController, which updates the router state and takes the pop-up down.
 * The login manager's isInLogining flag and the detector's loading flag are shared across screens
 * and hold back a second prompt.
 */
#include "uikit/base_view_controller.h"

#include "session/security_data_persister.h"
#include "core/wifi_utility.h"
#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/runloop.h"
#include "platform/view/application.h"
#include "session/current_router.h"
#include "session/local_device_detector.h"
#include "session/login_manager.h"
#include "uikit/metrics.h"
#include "uikit/pop_containers.h"

using namespace velk::ui;
using velk::uikit::PopupPresenter;
using velk::uikit::systemAtLeast7;

// ---- VELKXibBaseViewController --------------------------------------------------------------------

std::string VELKXibBaseViewController::chooseNibName(const std::string& className, const std::string& givenNibName) {
  // On a 568-point screen a class "Foo" with "Foo-568h" among the resources gets that nib. With a
  // different height, or without the resource, the given name comes back unchanged, even when
  // empty.
  std::string tall = className + "-568h";
  if (screen::bounds().height() == 568 && velk::paths::resource(tall, "nib")) return tall;
  return givenNibName;
}

std::string VELKXibBaseViewController::chosenNibName() const { return chooseNibName(className(), nibName()); }

// ---- VELKBaseViewController ------------------------------------------------------------------------------

VELKBaseViewController::VELKBaseViewController(std::string nibName) : VELKXibBaseViewController(std::move(nibName)) {
  // Neither the view nor the bar exists yet, so the navigation bar setter just records its flag.
  // The status bar setter already acts on the system.
  setShowStatusBar(true);
  setShowNavigationBar(true);
}

// Observations go with the observer proxy; pop-up and toast states with the
// controller's entries in the kit's side tables.
VELKBaseViewController::~VELKBaseViewController() = default;

void VELKBaseViewController::viewDidLoad() {
  VELKXibBaseViewController::viewDidLoad();
  // The interface comes first, so a notice that arrives once the observers are in place finds the
  // navigation bar built.
  configUI();
  addRequiredObervers();
}

void VELKBaseViewController::configUI() {
  if (systemAtLeast7()) setAutomaticallyAdjustsScrollViewInsets(false);
  auto v = view();
  v->setBackgroundColor(velk::uikit::pageColor());
  navigationBar_ = make<VELKNavigationBar>(Rect{0, 0, v->bounds().width(), velk::uikit::navigationBarHeight()});
  navigationBar_->setBackgroundColor(velk::uikit::barColor());
  // The bar's targets need a shared pointer to this controller, so configUI can run only once a
  // shared_ptr owns it. Calling it from a constructor would make shared_from_this throw.
  auto self = std::static_pointer_cast<VELKBaseViewController>(shared_from_this());
  navigationBar_->addTarget(self, &VELKBaseViewController::leftNavItemPressed, 0);
  navigationBar_->addTarget(self, &VELKBaseViewController::rightNavItemPressed, 1);
  // The bar shows whatever showNavigationBar said before the view existed.
  v->addSubview(navigationBar_);
}

void VELKBaseViewController::addRequiredObervers() {
  // The callbacks capture a bare this, which is sound only because the observations end with the
  // controller's observer proxy. They go through virtual hooks, so a subclass reacts by overriding
  // the hook rather than registering again.
  addObserverForName(kApplicationDidBecomeActiveNotification, nullptr, nullptr,
                     [this](const velk::Notification&) { forgroundEvent(); });
  addObserverForName(kApplicationWillResignActiveNotification, nullptr, nullptr,
                     [this](const velk::Notification&) { backgroundEvent(); });
  addObserverForName(kNotificationLoginCookieUneffect, nullptr, nullptr,
                     [this](const velk::Notification&) { banAllRequestToRouter(); });
  addObserverForName(kNotificationLoginCookieEffect, nullptr, nullptr,
                     [this](const velk::Notification&) { allowAllRequestToRouter(); });
}

void VELKBaseViewController::forgroundEvent() {
  // The interval is stored before the hook runs, so handleForgroundEvent can already read it.
  // Resigning at 100.0 and becoming active at 130.5 gives 30.5 in the clock's unit. Becoming
  // active with no earlier resignation leaves the value as it was, initially 0.
  if (backgroundTime_) intervalInBackground_ = velk::RunLoop::main().now() - *backgroundTime_;
  handleForgroundEvent();
}

void VELKBaseViewController::backgroundEvent() {
  backgroundTime_ = velk::RunLoop::main().now();
  handleBackgroundEvent();
}

void VELKBaseViewController::viewWillAppear(bool animated) {
  VELKXibBaseViewController::viewWillAppear(animated);
  // Registered on appearing and removed on disappearing, so that a screen lying under others in
  // the stack does not answer the same notice with a login pop-up of its own.
  addObserverForName(kNotificationRequiringBind, nullptr, nullptr,
                     [this](const velk::Notification&) { goToBindRouterViewController(); });
  // The system's bar is hidden without animation because the screen draws its own; otherwise two
  // bars would show.
  if (auto nav = navigationController()) nav->setNavigationBarHidden(true, false);
}

void VELKBaseViewController::viewWillDisappear(bool animated) {
  VELKXibBaseViewController::viewWillDisappear(animated);
  removeObserverForName(kNotificationRequiringBind, nullptr);
  PopupPresenter::dismissPopupViewController(*this, 4);
}

void VELKBaseViewController::viewWillLayoutSubviews() {
  VELKXibBaseViewController::viewWillLayoutSubviews();
  // Subviews added after configUI would lie over the bar, so each layout pass lifts it to the
  // front again. The loaded check keeps this from creating a view.
  if (navigationBar_ && isViewLoaded()) viewIfLoaded()->bringSubviewToFront(navigationBar_);
}

bool VELKBaseViewController::prefersStatusBarHidden() const {
  // With no answer from the pop-up presenter the status bar stays visible.
  return PopupPresenter::hideStatusBar(*this).value_or(false);
}

void VELKBaseViewController::leftNavItemPressed() {
  if (auto nav = navigationController()) nav->popViewController(true);
}

void VELKBaseViewController::prepareForPopupViewController(int kind) {
  // Whatever pop-up is up goes first and editing ends, so the new one meets neither an older
  // pop-up nor the keyboard. viewIfLoaded avoids loading a view just for that.
  PopupPresenter::dismissPopupViewController(*this, -1);
  if (auto v = viewIfLoaded()) v->endEditing(true);
}

void VELKBaseViewController::setShowNavigationBar(bool show) {
  showNavigationBar_ = show;
  if (navigationBar_) navigationBar_->setHidden(!show);
}

void VELKBaseViewController::setShowStatusBar(bool show) {
  // From system 7 the status bar is a matter for each controller, so the system is told to ask
  // prefersStatusBarHidden again; before that it is one switch for the whole application.
  if (systemAtLeast7())
    setNeedsStatusBarAppearanceUpdate();
  else
    Application::shared().setStatusBarHidden(!show);
  showStatusBar_ = show;
}

void VELKBaseViewController::setLoading(bool loading) {
  if (loading)
    ShowToast::showToastAutoDismiss(*this, 2, "", false);
  else
    ShowToast::dismissToast(*this);
  loading_ = loading;
}

Rect VELKBaseViewController::getRealLayoutFrame() { return getRealLayoutFrameByIsInnerNavigationBar(true); }

Rect VELKBaseViewController::getRealLayoutFrameByIsInnerNavigationBar(bool inner) {
  double top = 0;
  // With inner false, the bar shown and a status bar inset of 20, top is 64 and a 568-point view
  // leaves a height of 504. With inner true the result starts at 0 and keeps the full height. The
  // origin is relative to the view, so the frame's own position is dropped.
  if (!inner) top = (showNavigationBar_ ? 44 : 0) + velk::uikit::statusBarInset();
  Rect f = view()->frame();
  return {0, top, f.width(), f.height() - top};
}

std::string VELKBaseViewController::currentRouterBSSID() {
  // A bind BSSID of one character or less counts as absent, and the joined Wi-Fi is asked instead.
  // An empty string means neither source knew, so callers must be ready for it.
  if (auto info = VELKRouterManager::manager().local_model_Info(); info && info->bind_bssid.size() > 1)
    return info->bind_bssid;
  auto wifi = VELKWiFiUtility::fetchSSIDInfo();
  if (wifi.is_object() && wifi.contains("BSSID") && wifi["BSSID"].is_string()) return wifi["BSSID"].get<std::string>();
  return "";
}

void VELKBaseViewController::showConnectTip() {
  // The subclass is asked before anything is touched, so a refusal leaves an open pop-up and the
  // keyboard alone.
  if (!shouldShowPopupViewController(0)) return;
  prepareForPopupViewController(0);
  auto popup = makeScreen("VELKHelpPopViewController");
  auto self = std::static_pointer_cast<VELKBaseViewController>(shared_from_this());
  if (auto pop = std::dynamic_pointer_cast<VELKBasePopViewController>(popup)) pop->delegate = self;
  PopupPresenter::setRemoveBackgroundEvent(*this, true);
  PopupPresenter::presentPopupViewController(*this, popup, 1, true, [] {});
}

void VELKBaseViewController::goToBindRouterViewController() {
  // The checks must all precede prepareForPopupViewController, which dismisses pop-ups: a notice
  // arriving while one is open is dropped here instead of replacing it. A login in progress on
  // another screen, or a running detection, also drops the notice.
  if (VELKLoginManager::shareInstance().isInLogining) return;
  if (VELKLocalRouterTypeDetector::shareInstance().isLoading()) return;
  if (!shouldShowPopupViewController(0)) return;
  if (PopupPresenter::hasPopup(*this)) return;
  prepareForPopupViewController(0);
  // The registered administrator login pop-up, else the kit's plain one.
  auto popup = std::dynamic_pointer_cast<VELKLocalLoginViewController>(makeScreen("VELKLocalLoginViewController"));
  if (!popup) popup = std::make_shared<VELKLocalLoginViewController>();
  auto self = std::static_pointer_cast<VELKBaseViewController>(shared_from_this());
  popup->delegate = self;
  std::string bssid = currentRouterBSSID();
  // The answer depends on the BSSID. A successful login clears the mark in closePopViewController,
  // so the welcome is not asked for again for that router.
  if (VELKSecurityDataPersister::sharedInstance().isFirstLoginRouter(bssid)) popup->setShouldShowWelcome(true);
  // Set before presenting, so that a second notice is turned away at once. The callback handed to
  // the presenter clears it; until then the first check above keeps refusing.
  VELKLoginManager::shareInstance().isInLogining = true;
  PopupPresenter::setRemoveBackgroundEvent(*this, true);
  PopupPresenter::presentPopupViewController(*this, popup, 1, true,
                                             [] { VELKLoginManager::shareInstance().isInLogining = false; });
}

void VELKBaseViewController::closePopViewController(const std::shared_ptr<ViewController>& popup,
                                                    const nlohmann::json& result) {
  std::string cls = popup ? popup->className() : std::string();
  if (cls == "VELKLocalLoginViewController") {
    // The number 1 means the login succeeded. The type is tested first because get<double> throws
    // on a value that is not a number; null, text and even a JSON true therefore take the other
    // branch.
    if (result.is_number() && result.get<double>() == 1) {
      VELKSecurityDataPersister::sharedInstance().setIfFirstLoginRouter(currentRouterBSSID(), false);
      allowAllRequestToRouter();
    } else {
      // Giving up the login drops the current router. The BSSID handed to the detector is read
      // from the Wi-Fi alone, and stays empty when there is none.
      VELKRouterManager::manager().setCurrentRouter(nullptr);
      auto wifi = VELKWiFiUtility::fetchSSIDInfo();
      std::optional<std::string> bssid;
      if (wifi.is_object() && wifi.contains("BSSID") && wifi["BSSID"].is_string()) bssid = wifi["BSSID"].get<std::string>();
      auto& detector = VELKLocalRouterTypeDetector::shareInstance();
      detector.setLastLocalBSID(bssid);
      // A router reset meanwhile takes no password at all: its set-up is
      // offered instead of a home screen that only asks for its Wi-Fi. It is
      // asked once the pop-up has gone, as a detection announced under it
      // would be dropped.
      if (bssid)
        velk::RunLoop::main().postAfter(PopupPresenter::kAnimationDuration + 0.1, [b = *bssid] {
          // The task holds its own copy of the BSSID and no pointer to this controller, so it can
          // run after the screen has gone.
          VELKLocalRouterTypeDetector::shareInstance().checkRouterRefusingLogin(b, [](bool) {});
        });
    }
  } else if (cls == "VELKNewRouterPopViewController") {
    // The strong reference keeps the screen alive until the delayed task has run. The navigation
    // controller is looked up at that time, since the screen may have left its stack meanwhile.
    auto self = shared_from_this();
    velk::RunLoop::main().postAfter(0.3, [self] {
      auto nav = self->navigationController();
      if (!nav) return;
      for (auto& vc : nav->viewControllers())
        if (vc->className() == "VELKHomeViewController") {
          // Return straight after popping, because the pop changes the stack being walked. Without
          // a home screen in the stack nothing happens.
          nav->popToViewController(vc, true);
          return;
        }
    });
  }
  PopupPresenter::dismissPopupViewController(*this, 4);
}

void VELKBaseViewController::closeWebView(ViewController& webView) {
  // goToBindRouterViewController refuses to prompt while the detector is loading, so clearing the
  // flag here lets the prompt through again.
  VELKLocalRouterTypeDetector::shareInstance().setIsLoading(false);
  velk::NotificationCenter::defaultCenter().post(kNotificationResetCurrentNewDeviceBssid);
}
