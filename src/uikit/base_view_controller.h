// The base of every screen and pop-up: its own navigation bar on a light grey
// page, the application-state hooks with the time spent in the background,
// the reaction to the router-login notices, the administrator-password prompt,
// the loading state, the content-frame operations and the default pop-up and
// web-view close reactions.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/observer_proxy.h"
#include "platform/view/controller.h"
#include "uikit/hud.h"
#include "uikit/navigation.h"
#include "uikit/popup_presenter.h"

// Posted when a web view screen closes: the home screen forgets the BSSID of
// the new device it was showing.
inline constexpr const char* kNotificationResetCurrentNewDeviceBssid = "key notification of reset currentNewDevice.bssid";

// What the web view screen tells the screen that opened it when it closes.
class VELKWebViewControllerDelegate {
 public:
  virtual ~VELKWebViewControllerDelegate() = default;
  virtual void closeWebView(velk::ui::ViewController& webView) = 0;
};

// Picks the nib named after the class with "-568h" behind it on a 568-point-high screen.
class VELKXibBaseViewController : public velk::ui::ViewController {
 public:
  explicit VELKXibBaseViewController(std::string nibName = "") : ViewController(std::move(nibName)) {}
  std::string className() const override { return "VELKXibBaseViewController"; }
  // The nib this screen loads: "<class>-568h" when the screen is 568 points high and
  // that nib is among the resources, else the given one.
  std::string chosenNibName() const;
  static std::string chooseNibName(const std::string& className, const std::string& givenNibName);
};

class VELKBaseViewController : public VELKXibBaseViewController,
                               public VELKBasePopViewControllerDelegate,
                               public VELKWebViewControllerDelegate,
                               public VELKObserverProxy {
 public:
  explicit VELKBaseViewController(std::string nibName = "");
  ~VELKBaseViewController() override;
  std::string className() const override { return "VELKBaseViewController"; }

  // ---- hooks
  virtual void leftNavItemPressed();
  virtual void rightNavItemPressed() {}
  virtual void handleForgroundEvent() {}
  virtual void handleBackgroundEvent() {}
  virtual void banAllRequestToRouter() {}
  virtual void allowAllRequestToRouter() {}
  virtual bool shouldShowPopupViewController(int kind) { return true; }
  virtual void prepareForPopupViewController(int kind);
  void closePopViewController(const std::shared_ptr<velk::ui::ViewController>& popup,
                              const nlohmann::json& result) override;
  void closeWebView(velk::ui::ViewController& webView) override;
  virtual void dismissMenu() {}

  // ---- life cycle
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewWillLayoutSubviews() override;
  bool prefersStatusBarHidden() const override;

  virtual void configUI();
  virtual void addRequiredObervers();
  void forgroundEvent();
  void backgroundEvent();

  // ---- state
  std::shared_ptr<VELKHUD> hud() const { return ShowToast::currentToast(*this); }
  const std::optional<double>& backgroundTime() const { return backgroundTime_; }
  const std::shared_ptr<VELKNavigationBar>& navigationBar() const { return navigationBar_; }
  bool showNavigationBar() const { return showNavigationBar_; }
  void setShowNavigationBar(bool show);
  bool showStatusBar() const { return showStatusBar_; }
  void setShowStatusBar(bool show);
  bool loading() const { return loading_; }
  void setLoading(bool loading);
  double intervalInBackground() const { return intervalInBackground_; }

  // ---- content frames
  velk::ui::Rect getRealLayoutFrame();
  velk::ui::Rect getRealLayoutFrameByIsInnerNavigationBar(bool inner);

  // ---- prompts
  void showConnectTip();
  void goToBindRouterViewController();

  // The BSSID of the router a login concerns: the recognition result's bind
  // BSSID when longer than one character, else the joined Wi-Fi's BSSID.
  static std::string currentRouterBSSID();

 private:
  std::shared_ptr<VELKNavigationBar> navigationBar_;
  std::optional<double> backgroundTime_;
  bool showNavigationBar_ = true;
  bool showStatusBar_ = true;
  bool loading_ = false;
  double intervalInBackground_ = 0;
};
