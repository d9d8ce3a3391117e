// The settings list: the account header with its log-in or log-out button,
// the setting rows (firmware with its update state, Wi-Fi, the scheduled
// reboot and the rows that open other screens) and the action rows (restart,
// factory reset, unbind). Its rows come from one of two layout files chosen by
// the router's firmware; the operations a row names are the screen's own.
#pragma once

#include <memory>
#include <string>

#include "api/firmware_update.h"
#include "api/vpn_reboot_commands.h"
#include "platform/runloop.h"
#include "platform/view/widgets.h"
#include "uikit/table_config.h"
#include "uikit/waiting.h"

// The account header: avatar, name, second line and the log-in / log-out button.
class VELKHeaderCell : public velk::ui::TableViewCell {
 public:
  explicit VELKHeaderCell(std::string reuseIdentifier);
  std::string className() const override { return "VELKHeaderCell"; }

  std::shared_ptr<velk::ui::ImageView> head_pic_view;
  std::shared_ptr<velk::ui::Label> userNameLabel;
  std::shared_ptr<velk::ui::Label> subTextLabel;
  std::shared_ptr<velk::ui::Button> actionBtn;
  // The red dot at the button's corner; made on first use.
  std::shared_ptr<velk::ui::ImageView> indicatorView();
  bool hasIndicatorView() const { return indicator_ != nullptr; }
  const std::string& headPicURL() const { return headPicURL_; }

  void setHeadPicURL(const std::string& url);
  void setUserName(const std::string& name);
  void setSubText(const std::string& text);
  void layoutSubviews() override;

  // The avatar's download: seconds without a byte, and the largest picture taken.
  static constexpr double kHeadPicTimeoutSeconds = 30;
  static constexpr std::size_t kHeadPicMaxBytes = 2u << 20;

 private:
  std::shared_ptr<velk::ui::ImageView> indicator_;
  std::string headPicURL_;
};

class VELKSettingsViewController : public VELKBaseTableViewController, public VELKWaitingExitDelegate {
 public:
  static constexpr const char* kMainLayout = "velk_setting_tableview_config.plist";
  static constexpr const char* kOldLayout = "velk_setting_tableview_config_to_old.plist";
  static constexpr const char* kLayoutThreshold = "1.0.8.138";
  static constexpr const char* kTeskThreshold = "1.0.12.30525";
  static constexpr double kUnbindReturnDelay = 3.0;

  VELKSettingsViewController();
  ~VELKSettingsViewController() override;
  std::string className() const override { return "VELKSettingsViewController"; }

  // ---- state
  std::shared_ptr<VELKROMUpdateInfo> romUpdateInfo;
  bool getRomUpdateInfoError = false;
  std::shared_ptr<velk::ui::ActivityIndicator> indicatorView;
  std::shared_ptr<velk::ui::Label> versionTitleLB, versionLB;
  std::shared_ptr<VELKCGIRebootTimerInfo> rebootTimerInfo;
  std::string RouterRebootStr;
  bool isRequestOver = false;
  bool isSupportReboot() const { return isSupportReboot_; }

  // ---- data
  std::string tableViewConfigFile() const override;
  void loadRebootState();
  void checkRouterCanUpdate();
  void checkROMUpdateNeedGoUpdateVC(bool go);
  void loadVersionInfo();
  bool romInfoCanUpdate() const;
  // Strictly newer.
  static bool compareRomVersion(const std::string& a, const std::string& withString);
  static int transferVersionStringToNumber(const std::string& s);
  // The weekday summary of a schedule: "星期三 03:05", or "关闭".
  static std::string rebootSummary(const VELKCGIRebootTimerInfo& info);
  void currentAccountChanged();
  bool shouldShowPopupViewController(int kind) override;

  // ---- row operations that open other screens
  void showWiFiSetting();
  void showNetworkSetting();
  void showRouterPwdSetting();
  void showRoutReboot();
  void showRouterInfo();
  void showPushMessageInfo();
  void showLogin();

  // ---- actions
  void doRemoteLoginAction();
  void requestToLogOut();
  void requestRestartRouter();
  void restartRouter();
  void showRestartRouterIndicator();
  void requestFactoryResetRouter();
  void factoryResetRouter();
  void showRefactorRouterIndicator();
  void showUnbindRouter();
  void unbindRouter();
  void requestDelCloudUser();
  void goHomeVC();
  void showUpgradeInfo();
  void goROMUpdateStartVC();
  void waitingExit(VELKWaitingViewController& waiting) override;
  void closePopViewController(const std::shared_ptr<velk::ui::ViewController>& popup,
                              const nlohmann::json& result) override;
  // The router is managed through the cloud.
  static bool routerManagedRemotely();

  // ---- life cycle and table
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void willDisplayCell(velk::ui::TableView& tv, velk::ui::TableViewCell& cell, velk::ui::IndexPath ip) override;
  void scrollViewDidScroll(velk::ui::ScrollView& sv) override;
  std::vector<std::string> dumpFacts() const override;

  // Version reads started by the firmware row while the version is unknown.
  int versionReadsAsked() const { return versionReads_; }

 private:
  std::shared_ptr<velk::ui::TableViewCell> headerCell(velk::ui::TableView& tv);
  std::shared_ptr<velk::ui::TableViewCell> settingCell(velk::ui::TableView& tv, velk::ui::IndexPath ip);
  std::shared_ptr<velk::ui::TableViewCell> actionCell(velk::ui::TableView& tv, velk::ui::IndexPath ip);
  void drawFirmwareRow(class VELKStatusCell& cell, const std::string& title);
  void showWaiting(bool factoryReset);
  // Sends the confirmed restart or factory reset; a router that asks for a
  // new login first gets one with the remembered password and the action
  // once more (`afterRelogin`), else the login pop-up.
  void sendRouterAction(bool factoryReset, bool afterRelogin);
  std::weak_ptr<VELKSettingsViewController> weakSelf();
  // After an unbind: the router's side of the account, only when the joined
  // Wi-Fi belongs to the router that was unbound.
  void requestDelCloudUserFor(const std::string& unboundBssid);

  mutable bool isSupportReboot_ = false;
  velk::ObserverToken accountObservation_;
  // The firmware row asks for the version at most once per appearance while it is unknown.
  bool versionReadThisAppearance_ = false;
  bool versionReadInFlight_ = false;
  int versionReads_ = 0;
  velk::TimerRef homeTimer_;
};
