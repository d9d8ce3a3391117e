// The Wi-Fi switch and timer screens: the user switches the router's Wi-Fi
// off and on by hand, and sets a daily period in which the router turns its
// Wi-Fi off by itself.
//
// VELKWiFiTimerViewController serves routers that keep the schedule inside
// their wireless base record (written back whole); VELKNewApTimerViewController
// those with the separate timer interface (the plug-in "new_ap_timer"), which
// for dual-band routers (model number 3) also reads both bands' state and
// refreshes it every 5 seconds. Both show the same page and choose and check
// times by the same rules (wifi/rules/timer_rules.h).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "api/radio_commands.h"
#include "api/wifi_commands.h"
#include "core/date_additions.h"
#include "platform/runloop.h"
#include "platform/view/scroll.h"
#include "uikit/base_view_controller.h"
#include "uikit/buttons.h"
#include "uikit/setting_cells.h"
#include "wifi/time_picker.h"

class VELKWiFiTimerViewController : public VELKBaseViewController,
                                    public velk::ui::TableViewDataSource,
                                    public velk::ui::TableViewDelegate,
                                    public VELKSwitchCellDelegate,
                                    public VELKDatePickerViewControllerDelegate,
                                    public VELKDatePickerDateIsSet {
 public:
  // The on-time and off-time colours, and the grey of a disabled time.
  static velk::ui::Color onTimeColor() { return velk::ui::Color::rgb(66, 139, 239); }
  static velk::ui::Color offTimeColor() { return velk::ui::Color::rgb(255, 127, 102); }
  static velk::ui::Color disabledTimeColor() { return velk::ui::Color::rgb(153, 153, 153); }
  // Seconds after a write or a switch before the router's state is read again.
  static constexpr double kRereadDelay = 0.5;

  VELKWiFiTimerViewController();
  ~VELKWiFiTimerViewController() override;
  std::string className() const override { return "VELKWiFiTimerViewController"; }

  // The phone's clock as the off-period warning reads it.
  static std::function<velk::Date()>& phoneClock();

  // ---- state
  bool wifiIsOn = true;
  bool isWispMode = false;
  std::shared_ptr<velk::ui::TableView> tableView;
  std::shared_ptr<VELKSwitchCell> switchWiFiCell;
  std::shared_ptr<VELKSwitchCell> switchCell;
  std::shared_ptr<VELKTitleExtendButton> startTimerBtn;  // the on time
  std::shared_ptr<VELKTitleExtendButton> endTimerBtn;    // the off time
  std::shared_ptr<VELKDatePickerViewController> datePicker;
  bool hasResetTimer = false;
  bool timerShouldEnable = false;
  std::string oldStartTime, oldEndTime;

  // The texts the two time buttons show.
  std::string onTimeText() const;
  std::string offTimeText() const;

  // ---- life cycle
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // ---- operations
  void setupUIs();
  virtual void loadWiFiState();
  virtual void updateUIs();
  virtual void requestToSetWiFiTimer();
  void doWiFiOperation(bool on);
  virtual void enableTimerConfig();
  void disableTimerConfig();
  void startTimer();
  void endTimer();
  void createDatePicker(bool isOpen);
  void dateIsSet(velk::Date date, VELKDatePickerViewController& pickViewController) override;
  void onSwithChanged(velk::ui::Switch& switchControl, VELKSwitchCell& cell) override;
  void onSwicthValueChanged();
  // The account sign-in over this screen; `why`, when given, is told on it.
  void showLogin(const std::string& why, std::function<void()> completion = {});
  bool needCheckTimer() const;
  bool checkTimeWillTurnWiFiOFF() const;

  // ---- table
  int numberOfSections(velk::ui::TableView& tv) override { return 4; }
  int numberOfRows(velk::ui::TableView& tv, int section) override { return 1; }
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;

  std::vector<std::string> dumpFacts() const override;

 protected:
  // Starts the reads of the screen once its views stand.
  virtual void startLoading();
  // The timer flag of the stored schedule.
  virtual bool storedTimerEnable() const;
  // Reads the router's state again after a successful switch.
  virtual void afterWiFiSwitched();
  // Reads the relay state after the Wi-Fi state.
  void readWispState();
  // Enables and colours the two time buttons, or disables them in grey.
  void setTimeButtonsEnabled(bool enabled);
  void setTimeTexts(const std::string& off, const std::string& on);
  // The off-period warning; confirm runs `proceed`.
  bool showOffPeriodAlert(std::function<void()> proceed);
  // The dismissed callback of the picker: the chosen time.
  void applyChosenTime(const std::shared_ptr<VELKDatePickerViewController>& picker);
  // A reading failure: the common reaction with the message "获取无线网WiFi状态失败！".
  void showReadFailure(const VELKErrorRef& error);
  // Holds the screen weakly.
  template <typename T = VELKWiFiTimerViewController>
  std::weak_ptr<T> weakSelf() {
    return std::static_pointer_cast<T>(shared_from_this());
  }
  std::vector<velk::TimerRef> pending_;  // delayed reads, cancelled with the screen

 private:
  std::shared_ptr<velk::ui::TableViewCell> timeCell(velk::ui::TableView& tv);
};

// The separate timer interface's variant.
class VELKNewApTimerViewController : public VELKWiFiTimerViewController {
 public:
  static constexpr double kTwoBandRefreshSeconds = 5;
  static constexpr double kRereadAfterWrite = 0.6;

  VELKNewApTimerViewController() = default;
  ~VELKNewApTimerViewController() override;
  std::string className() const override { return "VELKNewApTimerViewController"; }

  // The router model number; set by the opener before the view loads.
  std::int64_t deviceModel = 0;
  void setDeviceModel(std::int64_t model) { deviceModel = model; }
  bool isDualBand() const { return deviceModel == 3; }

  std::shared_ptr<VELKNewTimerInfo> timerInfo;
  std::shared_ptr<VELKAllSSIDInfo> currentWiFiInfoAll;
  velk::TimerRef currentWiFiInfoAllTimer;
  bool isWifiOn() const { return wifiIsOn; }

  void viewWillDisappear(bool animated) override;
  void loadWiFiState() override;  // loadWiFiState24G
  void loadWiFiState24GAnd5G();
  void loadTimerInfo();
  void startWiFiAllTimer();
  void stopWiFiAllTimer();
  void updateWiFi24GAnd5G();
  void updateUIs() override;
  void requestToSetWiFiTimer() override;
  void enableTimerConfig() override;

 protected:
  void startLoading() override;
  bool storedTimerEnable() const override;
  void afterWiFiSwitched() override;

 private:
  void refreshAfterWrite();
};

namespace velk::wifi {
// One of the two time buttons of a schedule screen (the Wi-Fi timer's, the
// lights'): `caption` in grey over `time` in large bold, half the width.
std::shared_ptr<VELKTitleExtendButton> makeScheduleTimeButton(velk::ui::Rect frame, const std::string& caption,
                                                             const std::string& time);

// Registers the Wi-Fi timer screens; the separate interface's screen is made
// with the current router's model number, as the app centre opens it.
void registerWiFiTimerScreens();
}  // namespace velk::wifi
