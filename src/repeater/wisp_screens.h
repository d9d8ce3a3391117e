// The wireless-relay screens: the uplink screen (the switch, the saved
// upstream network with its link state, the scanned networks, automatic
// switching), the join screen (a listed network's password, or a name typed
// by hand) and the detail screen of one upstream network.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/view/controls.h"
#include "platform/view/scroll.h"
#include "platform/view/text_input.h"
#include "platform/view/widgets.h"
#include "repeater/wisp_manager.h"
#include "uikit/base_view_controller.h"
#include "uikit/hud.h"
#include "uikit/refresh_header.h"
#include "uikit/waiting.h"

class VELKWISPWiFiListCellDelegate {
 public:
  virtual ~VELKWISPWiFiListCellDelegate() = default;
  virtual void switchChanged(bool value, std::int64_t cellType) = 0;
  virtual void detailButtonTappedWithStatus(std::uint64_t status) = 0;
};

// One row of the uplink screen. Types: 0 the application switch, 1 automatic
// switching, 2 the saved network, 3 a scanned network, 4 "others", any other
// the failed row. Status (type 2): 0 not connected, 3 connecting, other
// values connected.
class VELKWISPWiFiListCell : public velk::ui::TableViewCell {
 public:
  VELKWISPWiFiListCell(std::int64_t type, std::uint64_t status, const std::string& reuseIdentifier);
  std::string className() const override { return "VELKWISPWiFiListCell"; }
  static std::string getReusableCellIdentifierWithType(std::int64_t type, std::uint64_t status);

  std::int64_t type = 0;
  std::uint64_t status = 0;
  std::weak_ptr<VELKWISPWiFiListCellDelegate> delegate;
  std::string labelText;
  bool isOpen = false;
  bool is5G = false;
  bool isSecure = false;
  std::uint64_t powerLevel = 0;

  // Shows the cell's state (the layout of its type).
  void updateConstraints();
  void layoutSubviews() override;
  void switchChange();
  void buttonTapped();

  std::shared_ptr<velk::ui::ImageView> checkImage, img5G, imgLock, imgPower, imgError;
  std::shared_ptr<velk::ui::ActivityIndicator> indicator;
  std::shared_ptr<velk::ui::Label> ssidLabel, detailLabel;
  std::shared_ptr<velk::ui::Button> detailBtn;
  std::shared_ptr<velk::ui::Switch> switchView;
};

class VELKWISPNewViewController : public VELKBaseViewController,
                                  public velk::ui::TableViewDataSource,
                                  public velk::ui::TableViewDelegate,
                                  public VELKWISPWiFiListCellDelegate,
                                  public VELKRefreshTableHeaderDelegate,
                                  public VELKWaitingExitDelegate {
 public:
  std::string className() const override { return "VELKWISPNewViewController"; }

  bool isLoading = false;
  bool reflashFailed() const { return reflashFailed_; }
  bool isOpen() const { return isOpen_; }
  bool isAuto = false;
  bool indicatorEnable = false;
  bool willPopSelf = false;
  bool needDisplayRebootView = false;
  bool needDeleteConnectedWiFi = false;
  void setNeedDisplayRebootView(bool v) { needDisplayRebootView = v; }
  void setNeedDeleteConnectedWiFi(bool v) { needDeleteConnectedWiFi = v; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void leftNavItemPressed() override;
  bool shouldShowPopupViewController(int kind) override;

  void dataInit();
  void setupUI();
  void setupUIFooterView();
  void WISPLoadStatus();
  void WISPReflashWiFiList();
  void WISPReflashAll();
  void WISPDisconnectWithWifi(const std::shared_ptr<VELKWISPWiFiInfo>& info);
  void WISPDeleteWithWiFi(const std::shared_ptr<VELKWISPWiFiInfo>& info);
  void startObserveWISPStatus();
  void stopObserveWISPStatus();
  void observeWISPStatus(const std::optional<std::string>& status);
  void showDimBGToast();
  void dismissDimBGToast();
  void startIndicator();
  void stopIndicator();
  void showConnectAlertWithSSID(const std::string& ssid, const std::string& key, const std::string& bssid,
                                bool isDirect);
  void showRebootView();
  void setIsOpen(bool v);
  void setReflashFailed(bool v);
  void failedToReflash();
  void switchChangeForEnable(bool v);
  void switchChangeForAuto(bool v);
  // The pull-to-refresh header's questions, and what a pull past it does.
  void refreshTableHeaderDidTriggerRefresh(VELKRefreshTableHeaderView& header) override;
  bool refreshTableHeaderDataSourceIsLoading(VELKRefreshTableHeaderView& header) override;
  const std::shared_ptr<VELKRefreshTableHeaderView>& refreshView() const { return refreshView_; }

  // Cells' reports.
  void switchChanged(bool value, std::int64_t cellType) override;
  void detailButtonTappedWithStatus(std::uint64_t status) override;
  void waitingExit(VELKWaitingViewController& waiting) override;

  // Table.
  int numberOfSections(velk::ui::TableView&) override;
  int numberOfRows(velk::ui::TableView&, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView&, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView&, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  // The detail button of a scanned network's row: that network's details.
  void accessoryButtonTappedForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  void scrollViewDidScroll(velk::ui::ScrollView& sv) override;
  void scrollViewDidEndDragging(velk::ui::ScrollView& sv, bool decelerate) override;

  const std::shared_ptr<velk::ui::TableView>& wifiList() const { return wifiList_; }
  std::vector<std::string> dumpFacts() const override;

 private:
  std::shared_ptr<VELKWISPNewViewController> self();
  void pushDetail(const std::shared_ptr<VELKWISPWiFiInfo>& info, std::int64_t type, const std::string& title);
  std::function<void(bool)> disconnectBlockFor(const std::shared_ptr<VELKWISPWiFiInfo>& info);

  bool isOpen_ = false;
  bool reflashFailed_ = false;
  std::shared_ptr<velk::ui::TableView> wifiList_;
  std::shared_ptr<VELKRefreshTableHeaderView> refreshView_;
  std::shared_ptr<velk::ui::View> footerViewWISPDesc_, footerViewWISPAuto_;
  std::shared_ptr<velk::ui::ActivityIndicator> indicatorView_;
  std::shared_ptr<VELKHUD> dimBackgroundToast_;
};

// A plain row of one upstream network: its name, a lock when it is
// encrypted, and the signal. The join screen shows the listed network it
// joins in one.
class VELKApListCell : public velk::ui::TableViewCell {
 public:
  explicit VELKApListCell(const std::string& reuseIdentifier = "");
  std::string className() const override { return "VELKApListCell"; }
  // The network's name, and the lock only for an encrypted one.
  void bindModel(const VELKWISPWiFiInfo& model);
  void layoutSubviews() override;

  std::shared_ptr<velk::ui::Label> label;
  std::shared_ptr<velk::ui::ImageView> lockImage, signalImage;
  // A further slot that nothing fills.
  std::shared_ptr<velk::ui::ImageView> extraImage;
};

// Joining an upstream network: type 0 asks only the password of a listed
// network, type 1 asks its name (and its password when it needs one).
class VELKWISPConnectViewController : public VELKBaseViewController,
                                      public velk::ui::TableViewDataSource,
                                      public velk::ui::TableViewDelegate,
                                      public velk::ui::TextFieldDelegate {
 public:
  std::string className() const override { return "VELKWISPConnectViewController"; }
  std::shared_ptr<velk::ui::TextField> nameTextField, passwdTextField;
  std::int64_t type = 1;
  std::string titleText;
  bool needPassword = true;
  bool isHideWiFi = false;
  std::string macForHideWiFi;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void setupUI();
  void rightNavItemPressed() override;
  void WISPConnectWithName(const std::string& name, const std::string& password);
  void textFieldChanged(velk::ui::TextField& field);
  bool textFieldShouldReturn(velk::ui::TextField& field) override;

  int numberOfSections(velk::ui::TableView&) override;
  int numberOfRows(velk::ui::TableView&, int) override { return 1; }
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView&, velk::ui::IndexPath) override { return 48; }
  std::optional<double> heightForHeader(velk::ui::TableView&, int) override { return 20; }
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  bool joinEnabled() const;

 private:
  void updateJoinButton();
  std::shared_ptr<velk::ui::TableView> tableView_;
  std::shared_ptr<velk::ui::Button> joinBtn_;
};

// One upstream network: join or forget, and its details. Type 0 a network the
// router has not saved, 1 a saved one, 2 the saved one while connected.
class VELKWISPWiFiDetailViewController : public VELKBaseViewController,
                                         public velk::ui::TableViewDataSource,
                                         public velk::ui::TableViewDelegate {
 public:
  std::string className() const override { return "VELKWISPWiFiDetailViewController"; }
  std::function<void(bool)> disconnectBlock;
  std::int64_t type = 0;
  std::string titleText;
  bool isHideNetwork = false;
  std::shared_ptr<VELKWISPWiFiInfo> info = std::make_shared<VELKWISPWiFiInfo>();
  std::vector<std::pair<std::string, std::string>> detailInfos;

  static const char* securityName(std::uint64_t secureType);
  static const char* powerName(std::uint64_t powerLevel);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void dataInit();
  void setupUI();
  void WISPDelete();
  void WISPConnectWithoutPassword();
  void WISPConnectDirect();
  void WISPJumpToConnectViewController();
  void showDeleteAlert();
  void showConnectAlertWithSSID(const std::string& ssid, const std::string& key, const std::string& bssid,
                                bool isDirect);

  int numberOfSections(velk::ui::TableView&) override;
  int numberOfRows(velk::ui::TableView&, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView&, velk::ui::IndexPath) override { return 48; }
  std::optional<double> heightForHeader(velk::ui::TableView&, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;

 private:
  // The section that holds the detail rows, and the action of an action row (1 Ignore, 2 Join).
  int detailSection() const;
  int actionOf(int section) const;
  std::shared_ptr<velk::ui::TableView> tableView_;
};

namespace velk::wisp {
// Every uplink screen on the stack gets the flag set, and the stack is popped to the first.
void returnToUplinkScreen(velk::ui::ViewController& from, bool reboot, bool deleteConnected);
void registerWISPScreens();
}  // namespace velk::wisp
