// The indicator-light schedule: the router's indicator lights go dark for one
// period every day. The switch turns the schedule on and off; the two times
// are picked with the time picker; the router's picture at the bottom shows
// whether its lights are lit now.
#pragma once

#include <memory>
#include <string>

#include "api/radio_commands.h"
#include "platform/runloop.h"
#include "platform/view/scroll.h"
#include "uikit/base_view_controller.h"
#include "uikit/buttons.h"
#include "uikit/setting_cells.h"
#include "wifi/time_picker.h"

class VELKLedLightSettingViewController : public VELKBaseViewController,
                                          public velk::ui::TableViewDataSource,
                                          public velk::ui::TableViewDelegate,
                                          public VELKSwitchCellDelegate,
                                          public VELKDatePickerViewControllerDelegate,
                                          public VELKDatePickerDateIsSet {
 public:
  VELKLedLightSettingViewController() = default;
  ~VELKLedLightSettingViewController() override;
  std::string className() const override { return "VELKLedLightSettingViewController"; }

  std::shared_ptr<velk::ui::TableView> tableView;
  std::shared_ptr<VELKSwitchCell> switchCell;
  std::shared_ptr<VELKTitleExtendButton> startTimerBtn;  // the time the lights come back
  std::shared_ptr<VELKTitleExtendButton> endTimerBtn;    // the time they go dark
  std::shared_ptr<VELKCGILedLightTimerInfo> info;
  std::shared_ptr<VELKDatePickerViewController> datePicker;
  std::shared_ptr<velk::ui::ImageView> blinkImageView;

  std::string onTimeText() const;
  std::string offTimeText() const;

  void viewDidLoad() override;
  void setupUIs();
  void loadLedLightTimerState();
  void updateUIs();
  void startTimer();
  void endTimer();
  void createDatePicker(bool isOpen);
  void requestToSetLedLightTimer();
  void dateIsSet(velk::Date date, VELKDatePickerViewController& pickViewController) override;
  void onSwithChanged(velk::ui::Switch& switchControl, VELKSwitchCell& cell) override;

  int numberOfSections(velk::ui::TableView& tv) override { return 4; }
  int numberOfRows(velk::ui::TableView& tv, int section) override { return 1; }
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  std::vector<std::string> dumpFacts() const override;

 private:
  void applyChosenTime(const std::shared_ptr<VELKDatePickerViewController>& picker);
  void setTimeButtonsEnabled(bool enabled);
  void showPicture();
  velk::ui::Image onImage() const;
  velk::ui::Image offImage() const;
  velk::TimerRef blinkTimer_;
  bool blinkLit_ = true;
};

namespace velk::wifi {
void registerLedScheduleScreen();
}  // namespace velk::wifi
