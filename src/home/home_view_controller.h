// The application's root screen: the start flow to a router under management
// (the signed-in account through the cloud, else the router on the joined
// Wi-Fi), the blue status header with the router's run time, traffic, current
// speed and its live chart (or a band telling what is wrong), the six-cell
// feature grid, and the refresh of all of it while the screen is visible.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "devices/device_monitor.h"
#include "home/home_controls.h"
#include "home/home_menu.h"
#include "home/line_chart_view.h"
#include "platform/view/web_view.h"
#include "platform/view/widgets.h"
#include "api/router_data_records.h"
#include "session/smart_link_hooks.h"
#include "uikit/base_view_controller.h"
#include "uikit/effects.h"
#include "uikit/page_box.h"

struct VELKCGIConnectStatusInfo;
struct VELKCGIHostMonitorConnectSpeedInfo;
struct VELKCGISystemStatus;
struct VELKCGIWirelessBaseInfo;

// What the extender's page calls through its script object.
class WebViewJavascriptBridgeDelegate {
 public:
  virtual ~WebViewJavascriptBridgeDelegate() = default;
  virtual void javascriptDidCallSelector(const std::string& name, const nlohmann::json& receivedParameters) = 0;
};

// The object the extender's page finds as "WebViewJavascriptBridge": its calls
// reach the delegate by name; nothing happens once the delegate is gone.
// Script names: notify_init_config (also notify_init_config_done) with the
// Wi-Fi name and the model, and notify_network_error.
class WebViewJavascriptBridge {
 public:
  std::weak_ptr<WebViewJavascriptBridgeDelegate> delegate;
  // Places the object in the page's script context.
  void installIn(velk::ui::ScriptContext& context);
};

class VELKHomeViewController : public VELKBaseViewController,
                               public velk::ui::WebViewDelegate,
                               public WebViewJavascriptBridgeDelegate,
                               public VELKRouterSelectorViewControllerDelegate,
                               public VELKAboutSelectorViewControllerDelegate,
                               public VELKBoxViewDataSource,
                               public VELKBoxViewDelegate,
                               public LineChartViewDataSource,
                               public LineChartViewDelegate {
 public:
  // Header states (routerCurrentState).
  static constexpr std::int32_t kStateNormal = 0;
  static constexpr std::int32_t kStateCable = 1;
  static constexpr std::int32_t kStateSwitchGuard = 10;
  static constexpr std::int32_t kStateNotOnWiFi = 11;
  static constexpr std::int32_t kStateOffline = 12;
  static constexpr std::int32_t kStateUnknown = 14;
  // The phone itself has no network: nothing can be told about the router.
  static constexpr std::int32_t kStatePhoneOffline = 15;

  VELKHomeViewController();
  ~VELKHomeViewController() override;
  std::string className() const override { return "VELKHomeViewController"; }

  // ---- life cycle and start flow
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void initData();
  void loadData();
  void goRouterStartFlow();
  bool doRemoteAutoLogin();
  void checkIfNeedSetARepeter();
  void autoLoginOK(const velk::Notification& n);
  void autoLoginNG(const velk::Notification& n);
  void removeAutoLoginNotification();
  void requestAddCloudUser();
  void checkIsOrbRouter();
  void checkRouterHasInitWithModelInfo(const std::shared_ptr<VELKWebOrbRecognizerInfo>& modelInfo);
  void doAutoLogin(const std::string& password);
  void unbindCurrentDevice();
  void howToDealError();
  void showInitView();
  // Nothing is under management once the start flow has ended: the header
  // tells why (the phone is off the router's Wi-Fi, or has no network at all)
  // instead of showing empty figures.
  void showNoDeviceHeader();
  // The start flow ends with no router here (none recognised, a guest Wi-Fi,
  // a router not set up, a failed check): the current router is cleared and
  // the detector may examine the joined Wi-Fi from now on. Clearing a slot
  // that is already empty announces nothing, so the change handler that
  // otherwise lets the detector start would never run.
  void startFlowWithoutRouter();
  void handleForgroundEvent() override;
  void handleBackgroundEvent() override;

  // ---- status refresh and router events
  void loadHomeData();
  void loadRouterConnectWiFiStatus();
  void loadDevicesCount();
  void loadRouterSpeed();
  void loadRouterRunDays();
  void loadRouterSSIDFromInfo();
  void clearData();
  void clearSpeedDataOnly();
  void judgeWeeklyBtnShow();
  void banAllRequestToRouter() override;
  void allowAllRequestToRouter() override;
  void connectStatusReply(const VELKCGIConnectStatusInfo& info);
  void connectStatusFailed(const VELKErrorRef& error);
  void speedReply(const VELKCGIHostMonitorConnectSpeedInfo& info);
  void runDaysReply(const VELKCGISystemStatus& status);
  void currentRouterChanged();
  void handleCurrentRouterOnlineStateChange();
  void routersListChanged();
  void currentRouterRemoteStateChanged();
  void routerWirelessInfoChanged();
  void currentAccountChanged();
  void completeRouterInit();
  void routersFuncListInfoChanged();
  // The router display (NO) or the extender's web panel (YES).
  void switchToRepeterManage(bool repeater);

  // ---- prompts for newly detected routers and extenders
  // Whether a detection prompt may be shown now.
  bool readyForNotify();
  void notifyUserNewRouter(const velk::Notification& n);
  void processRouterWithModelInfo(const std::shared_ptr<VELKWebOrbRecognizerInfo>& modelInfo, bool hasInit);
  void processRepeterWithModelInfo(const std::shared_ptr<VELKWebOrbRecognizerInfo>& modelInfo, bool hasInit);
  void doAutologinRepeterWithRepeterInfo(const VELKLocalRepeterInfo& info);
  void doAutologinRepeter();
  void gotoRepeterLoginVCWithIP(const velk::Notification& n);
  void notifyUserNewScanedRepeter(const velk::Notification& n);
  void notifyUserNewScanedUnconnectedRepeter(const velk::Notification& n);
  void notifyUserScanedRepeterUpdateSSID();
  void resetLastLocalBSIDAfterWebviewClose();
  const std::string& currentNewRouterBssid() const { return currentNewRouterBssid_; }
  // Shows an extender prompt made elsewhere (by name) as a detection would:
  // the new-extender prompt pauses detection, the password prompt marks a login.
  void presentExtenderPrompt(const std::shared_ptr<velk::ui::ViewController>& prompt);
  std::size_t scanedRepeaterCount() const { return scanedRepeaterArr_.size(); }

  // ---- pop-overs and pop-up results
  bool shouldShowPopupViewController(int kind) override;
  void prepareForPopupViewController(int kind) override;
  void dismissMenu() override;
  void leftNavItemPressed() override;
  void rightNavItemPressed() override;
  void showBindStatusPop(const velk::Notification& n);
  // The quiet firmware check (once per run) and the update offer it may open.
  void checkRomUpdate();
  void showRomUpdate();
  void goAddRepeater();
  // The router list chose an entry / the menu chose an item.
  void selectorSelectItemAtIndex(VELKRemoteRoutersListViewController& selector, long index) override;
  void selectorControllerSelectItem(VELKAboutSelectorViewController& controller, const std::string& item,
                                    long atIndex) override;
  // The entries of the router list: the account's routers (else the current
  // router), then the extenders found earlier.
  std::vector<VELKRouterListEntry> routerListEntries() const;
  void showHonor();
  void goAbout();
  void goFeedBack();
  void closePopover(bool animated);
  const std::shared_ptr<velk::ui::ViewController>& homePopoverContent() const { return popoverContent_; }
  const std::shared_ptr<velk::ui::View>& homePopoverView() const { return popoverView_; }

  // ---- the extender's web panel
  void initRepeaterContenterView();
  void switchRouterRepeaterUI(bool repeater);
  void reloadRepeaterWebView();
  void repeaterReloadClick();
  void repeaterWebViewCloseKeyBoard();
  void cancelWeb();
  // The cookie of an extender ticket "name=value": the name is the text before
  // the first "=" and the value all text after it; a ticket without "=" gives
  // its whole text as both.
  static std::pair<std::string, std::string> ticketCookie(const std::string& ticket);
  bool webViewShouldStartLoad(velk::ui::WebView& webView, const velk::ui::URLRequest& request,
                              velk::ui::WebViewNavigationType type) override;
  void webViewDidFinishLoad(velk::ui::WebView& webView) override;
  void webViewDidFailLoad(velk::ui::WebView& webView, const velk::ui::WebError& error) override;
  void javascriptDidCallSelector(const std::string& name, const nlohmann::json& receivedParameters) override;
  const std::shared_ptr<VELKGradualChangeView>& containerView() const { return containerView_; }
  const std::shared_ptr<VELKGradualChangeView>& repeaterContentView() const { return repeaterContentView_; }
  const std::shared_ptr<velk::ui::WebView>& repeaterWebView() const { return repeaterWebView_; }
  const std::shared_ptr<velk::ui::View>& repeaterErrorMsgView() const { return repeaterErrorMsgView_; }
  bool webLoadGuardRunning() const { return webloadTime_ != nullptr; }

  // ---- layout and status header
  void setUpUI();
  void setUpRegularStatusTopUI();
  void addErrorStatusTopUI();
  void removeErrorStatusTopUI();
  void regularStatusTopViewAfterAnimation();
  void routerConnectWiFi();
  void routerNotConnectWiFi();
  void remoteRouterNotOnline();
  void routerSwitched();
  void mobileNotConnectOrbRouter();
  void mobileNotConnectInternet();
  void updateRouterStatusLB(const std::string& text);
  void updateRouterFlowLBWithInByte(const std::string& inByte, const std::string& andOutByte);
  void updateSpeedLB(const std::string& speed, const std::string& withUnit);
  void updateSSID(const std::string& ssid);
  void updateSSIDIndicator(bool first, bool ignore);
  bool romInfoCanUpdate() const;

  // ---- the feature grid and the chart
  long numberOfItems() override { return 6; }
  std::shared_ptr<VELKBoxViewCell> boxViewCellAtIndex(VELKPageBoxView& boxView, long index) override;
  void boxViewDidSelectCellAtIndex(VELKPageBoxView& boxView, long index) override;
  void boxViewScrolledToPageIndex(VELKPageBoxView&, long) override {}
  LineChartPoints& chartDataOfLineChartView(LineChartView&) override { return chartSpeedData_; }
  double strokeWidthOfLineChartView(LineChartView&) override { return 1; }
  velk::ui::Color strokeColorOfLineChartView(LineChartView&) override;
  velk::ui::Color fillColorOfLineChartView(LineChartView&) override;
  double drawBottomPaddingOfLineChartView(LineChartView&) override { return 2; }

  // ---- feature entries (each pushes a new screen made by the screen factory)
  void goDeviceList();
  void goSafetyProtection();
  void goFurnitureManagement();
  void goNetworkDiagnose();
  void goAppCenter();
  void goSettings();
  void showWeeklyReport();
  void closePopViewController(const std::shared_ptr<velk::ui::ViewController>& popup,
                              const nlohmann::json& result) override;
  // A web page presented over the home screen was closed: it goes away.
  void closeWebView(velk::ui::ViewController& webView) override;

  // ---- versions and the remote-login tip
  // YES when a is newer than b; a component that b lacks counts as 0.
  static bool compareRomVersion(std::string_view a, std::string_view withString);
  static std::int64_t transferVersionStringToNumber(std::string_view component);
  void showNeedRemoteLoginPopover();
  void hideNeedRemoteLoginPopover();
  void saveHasShowNeedRemoteLogin();
  static bool hasShowNeedRemoteLogin();

  // ---- state, for tests and the dump
  std::int32_t routerCurrentState() const { return routerCurrentState_; }
  bool isOrbRouter() const { return isOrbRouter_; }
  const std::string& deviceNum() const { return deviceNum_; }
  double xTime() const { return xTime_; }
  const LineChartPoints& chartSpeedData() const { return chartSpeedData_; }
  const std::shared_ptr<VELKGradientView>& topView() const { return topView_; }
  const std::shared_ptr<velk::ui::View>& baseInfoView() const { return baseInfoView_; }
  const std::shared_ptr<LineChartView>& speedChartView() const { return speedChartView_; }
  const std::shared_ptr<velk::ui::View>& errorStatusView() const { return errorStatusView_; }
  const std::shared_ptr<velk::ui::Label>& tipLB() const { return tipLB_; }
  const std::shared_ptr<velk::ui::Button>& howBtn() const { return howBtn_; }
  const std::shared_ptr<velk::ui::Label>& routerStatusLB() const { return routerStatusLB_; }
  const std::shared_ptr<velk::ui::Label>& routerFlowLB() const { return routerFlowLB_; }
  const std::shared_ptr<velk::ui::Label>& currentSpeedLB() const { return currentSpeedLB_; }
  const std::shared_ptr<velk::ui::Label>& currentSpeedUnitLB() const { return currentSpeedUnitLB_; }
  const std::shared_ptr<velk::ui::Button>& weeklyReportBtn() const { return weeklyReportBtn_; }
  const std::shared_ptr<VELKIndicatorButton>& indicatorButton() const { return indicatorButton_; }
  const std::shared_ptr<VELKPageBoxView>& pageBoxView() const { return pageBoxView_; }
  const std::shared_ptr<velk::ui::ImageView>& tipBackgroundImageView() const { return tipBackgroundImageView_; }
  std::vector<std::string> dumpFacts() const override;

 private:
  std::shared_ptr<VELKHomeViewController> self();
  std::weak_ptr<VELKHomeViewController> weakSelf();
  void resetChartPoints();
  // Sets the header colours and runs the band work; the common part of the five header states.
  void changeHeader(std::int32_t guard, bool flat, std::int32_t after, const std::function<void()>& band);
  void showErrorBand(const std::string& message, bool cableMessageFrame, const std::string& buttonTitle,
                     bool buttonShown);
  void pushScreen(const std::string& className);
  void registerDetectionObservers();
  void removeDetectionObservers();
  double w() const;
  double h() const;

  // Fields of the start flow and the refresh.
  std::int32_t routerCurrentState_ = kStateUnknown;
  bool isOrbRouter_ = true;
  bool viewIsLoadFinished_ = false;
  std::optional<std::string> preBSSID_;
  std::string deviceNum_ = "0";
  double xTime_ = 0;
  LineChartPoints chartSpeedData_;
  std::shared_ptr<VELKDeviceMonitorObserver> connectStatusObserver_, deviceListObserver_;
  bool autoLoginObserved_ = false;
  velk::TimerRef repeaterCheckTimer_, tipHideTimer_;

  // Prompts.
  std::string currentNewRouterBssid_;
  std::vector<std::string> scanedRepeaterArr_;  // MACs of the scanned extenders already offered
  // Detection stays paused for a flow a prompt started (extender set-up, adding an extender).
  bool pausedForFlow_ = false;
  void presentPrompt(const std::shared_ptr<velk::ui::ViewController>& popup, std::function<void()> dismissed = {});
  void registerPromptObservers();

  // Pop-over of the navigation bar.
  std::shared_ptr<velk::ui::ViewController> popoverContent_;
  std::shared_ptr<velk::ui::View> popoverView_;
  void showPopover(const std::shared_ptr<velk::ui::ViewController>& content, velk::ui::Size size,
                   const std::shared_ptr<velk::ui::View>& anchor, double arrowHeight);

  // The extender's panel.
  std::shared_ptr<VELKGradualChangeView> repeaterContentView_;
  std::shared_ptr<velk::ui::WebView> repeaterWebView_;
  std::shared_ptr<velk::ui::View> repeaterErrorMsgView_;
  std::shared_ptr<WebViewJavascriptBridge> bridge_;
  velk::TimerRef webloadTime_, delayedLoad_;
  // The extender's page drew something since the panel last asked for it.
  bool repeaterPageShown_ = false;
  void showRepeaterError();

  // Views.
  std::shared_ptr<VELKGradualChangeView> containerView_;
  std::shared_ptr<VELKGradientView> topView_;
  std::shared_ptr<velk::ui::View> baseInfoView_;
  std::shared_ptr<velk::ui::Label> routerStatusLB_, routerFlowLB_, currentSpeedLB_, currentSpeedUnitLB_, tipLB_;
  std::shared_ptr<velk::ui::ImageView> xuLineView_, speedLightLineView_, tipBackgroundImageView_;
  std::shared_ptr<LineChartView> speedChartView_;
  std::shared_ptr<velk::ui::View> errorStatusView_;
  std::shared_ptr<velk::ui::Button> howBtn_, moreBtn_, weeklyReportBtn_;
  std::shared_ptr<VELKIndicatorButton> indicatorButton_;
  std::shared_ptr<VELKPageBoxView> pageBoxView_;
};

namespace velk::home {
// Registers the home screen (and the shell's placeholders it opens) with the screen factory.
void registerHomeScreens();
}  // namespace velk::home
