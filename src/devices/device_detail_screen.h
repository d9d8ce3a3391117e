// One host of the current router: its figures, renaming, upload and download
// speed limits and blocking. The device list opens it with the host's record;
// while it is open the device monitor's answers keep the host fresh, except
// while an edit or a block request is under way. It also carries the IP-MAC
// binding and QoS-rule path, which binds the host's address to its MAC and
// writes a per-host rule with the two speed fields' values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/device_commands.h"
#include "api/host_rule_commands.h"
#include "devices/device_monitor.h"
#include "platform/view/controls.h"
#include "platform/view/scroll.h"
#include "platform/view/text_input.h"
#include "platform/view/widgets.h"
#include "uikit/base_view_controller.h"

class VELKGradientView;
class VELKInsetsTextField;

class VELKDeviceDetailViewController : public VELKBaseViewController,
                                       public velk::ui::TableViewDataSource,
                                       public velk::ui::TableViewDelegate,
                                       public velk::ui::TextFieldDelegate {
 public:
  static constexpr const char* kConfirmTitle = "确定";
  static constexpr const char* kNoLimit = "未限速";

  ~VELKDeviceDetailViewController() override;
  std::string className() const override { return "VELKDeviceDetailViewController"; }

  const std::shared_ptr<VELKWebOrbDeviceInfo>& deviceInfo() const { return deviceInfo_; }
  void setDeviceInfo(std::shared_ptr<VELKWebOrbDeviceInfo> info) { deviceInfo_ = std::move(info); }

  // ---- state, as shown
  std::string totalFlow;
  std::string hostName;
  std::string currentUploadSpeed = "0KB/s", currentDownloadSpeed = "0KB/s";
  std::string onlineTime = "0秒";
  std::optional<std::string> downloadLimitSpeed, uploadLimitSpeed;
  std::string macStr, ipStr;
  bool inBlackList = false;
  bool inDownloadSpeedLimit = false, inUploadSpeedLimit = false;
  bool canDragDeviceToBlack = false;
  bool isPC = false;
  std::shared_ptr<VELKWebOrbDeviceInfo> currentDeviceInfo;
  bool inEditMode = false;
  bool canEditDownloadSpeed = false, canEditUploadSpeed = false;
  VELKWebOrbDeviceList deviceItems;
  std::shared_ptr<VELKDeviceMonitorObserver> deviceListObserver;
  velk::ui::Rect originalTableFrame;

  // ---- views
  std::shared_ptr<VELKGradientView> headerView;
  std::shared_ptr<velk::ui::ImageView> headerLogoImageView;
  std::shared_ptr<velk::ui::Label> headerNameLB;
  std::shared_ptr<velk::ui::Button> editNameBtn;
  std::shared_ptr<velk::ui::TableView> deviceDetailTableView;
  std::shared_ptr<velk::ui::View> blurView;
  std::shared_ptr<velk::ui::TextField> headerNameTF;
  std::shared_ptr<VELKInsetsTextField> downSpeedTF, upSpeedTF;
  std::shared_ptr<velk::ui::Button> downSpeedLimitOrCancelBtn, upSpeedLimitOrCancelBtn;
  std::shared_ptr<velk::ui::Button> blurOkBtn;

  // ---- life cycle
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewWillLayoutSubviews() override;
  void leftNavItemPressed() override;

  // ---- actions
  void beingRenameDevice();
  void okToChanged();
  void blurTapped();
  void changeOrAddDeviceLimitSpeed(velk::ui::Control& button);
  void cancelSpeedLimit(velk::ui::Control& button);

  // ---- steps
  void initData();
  void setUpUI();
  void refreshUI();
  void loadData();
  void loadDeviceDetailInfo();
  void startObserveDeviceDetailInfo();
  void findCurrentDeviceInfo();
  void cloudQueryCurrentDevice(std::shared_ptr<VELKWebOrbDeviceInfo> candidate);
  void reDefineCurrentDevice();
  void rename();
  void switchDeviceTo(bool blocked);
  void refreshDeviceInfo(const std::shared_ptr<VELKWebOrbDeviceInfo>& info);
  // "59秒", "1分钟", "2小时", "3天": the largest whole unit of the seconds.
  static std::string getOnlineItemStr(const std::string& seconds);

  // ---- IP-MAC binding and QoS rule (local management only)
  void bindARP();
  void limitSpeed();
  void addLimitSpeedRule();
  void modifySpeedRule(const VELKCGIQOSLimitRuleInfo& rule);
  void judgeCurrentDeviceBindARP(std::function<void(bool)> callback);

  // ---- table and text fields
  int numberOfSections(velk::ui::TableView& tv) override { return 4; }
  int numberOfRows(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::optional<double> heightForFooter(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForFooter(velk::ui::TableView& tv, int section) override;
  void didSelectRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  bool textFieldShouldBeginEditing(velk::ui::TextField& f) override;
  void textFieldDidBeginEditing(velk::ui::TextField& f) override;
  bool shouldChangeCharacters(velk::ui::TextField& f, velk::ui::TextRange range,
                              const std::string& replacement) override;
  void textFieldDidEndEditing(velk::ui::TextField& f) override;
  bool textFieldShouldReturn(velk::ui::TextField& f) override;
  std::vector<std::string> dumpFacts() const override;

  // Device-list answers taken over from the monitor, for tests.
  int refreshCount() const { return refreshCount_; }

 private:
  enum class Direction { Download, Upload };
  std::shared_ptr<velk::ui::TableViewCell> speedLimitCell(velk::ui::TableView& tv, Direction direction);
  void beginSpeedEdit(Direction direction, velk::ui::Button& button);
  void confirmSpeedEdit(Direction direction);
  void moveTable(bool up);
  bool isSpeedField(const velk::ui::TextField& f) const;
  void deviceListAnswer(const VELKResult& result);
  // A write of the host (name, limit, block) the router confirmed: no
  // device-list answer read before it, nor any refresh then under way, may
  // undo on screen what it set.
  void writeConfirmed();
  bool refreshStillFresh(std::uint64_t writes) const { return writes == confirmedWrites_; }
  std::weak_ptr<VELKDeviceDetailViewController> weakSelf();

  std::shared_ptr<VELKWebOrbDeviceInfo> deviceInfo_;
  int refreshCount_ = 0;
  // Writes confirmed so far, and the first device-list request sent after the last of them.
  std::uint64_t confirmedWrites_ = 0;
  std::uint64_t firstFreshListRequest_ = 0;
};
