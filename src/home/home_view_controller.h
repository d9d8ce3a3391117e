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
#include "home/line_chart_view.h"
#include "platform/view/widgets.h"
#include "session/router_data_records.h"
#include "uikit/base_view_controller.h"
#include "uikit/effects.h"
#include "uikit/page_box.h"

struct VELKCGIConnectStatusInfo;
struct VELKCGIHostMonitorConnectSpeedInfo;
struct VELKCGISystemStatus;
struct VELKCGIWirelessBaseInfo;

class VELKHomeViewController : public VELKBaseViewController,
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
  // The router display (NO) or the extender's panel (YES; not built yet: the
  // router display is hidden and polling stops).
  void switchToRepeterManage(bool repeater);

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
