// The weekly reboot: the schedule screen with its switch and its weekday and
// time buttons, and the picker pages it shows from the bottom edge.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/vpn_reboot_commands.h"
#include "network/wheel_view.h"
#include "platform/view/controller.h"
#include "platform/view/scroll.h"
#include "uikit/base_view_controller.h"
#include "uikit/buttons.h"
#include "uikit/screen_inputs.h"
#include "uikit/setting_cells.h"

// The delegate interfaces below take the pages by reference before the classes are defined, so
// these names have to be declared first.
class VELKRebootPickerDataViewController;
class VELKPickerViewController;
class VELKPickerViewControllerTimer;

// What the time-of-day picker tells its screen when the choice is confirmed
// (the first argument is always none).
class VELKRebootDatePickerDelegate {
 public:
  virtual ~VELKRebootDatePickerDelegate() = default;
  // The arguments carry no time of their own; the receiver reads it from picker.date() during the
  // call.
  virtual void redateIsSet(const void* unused, VELKRebootPickerDataViewController& picker) = 0;
};
class VELKPickerViewControllerDelegate {
 public:
  virtual ~VELKPickerViewControllerDelegate() = default;
  // The call hands over just the page, so the receiver takes the weekday from the page's public
  // fields, selectWeek and selectWeekStr.
  virtual void RedateIsSetpickViewController(VELKPickerViewController& picker) = 0;
};
class VELKPickerViewControllerTimerDelegate {
 public:
  virtual ~VELKPickerViewControllerTimerDelegate() = default;
  // Shares its name with the weekday callback but differs in its parameters, so one class can
  // override both and the type of picker decides which is called.
  virtual void RedateIsSetpickViewController(VELKPickerViewControllerTimer& picker, bool isTimer) = 0;
};

// The parts every picker page has: a title, the wheels and the confirm button.
class VELKRebootPickerPage : public velk::ui::ViewController {
 public:
  const std::shared_ptr<velk::ui::Label>& titleLable() const { return titleLable_; }
  const std::shared_ptr<velk::ui::Button>& isOkButton() const { return okButton_; }

 protected:
  // All four measures are vertical: each page chooses where its title and button stand and how
  // high they are, and passes no left edge or width.
  void buildPage(const std::string& title, double titleTop, double titleHeight, double buttonTop, double buttonHeight);
  std::shared_ptr<velk::ui::Label> titleLable_;
  std::shared_ptr<velk::ui::Button> okButton_;
};

// The time of day, on an hour wheel and a minute wheel.
class VELKRebootPickerDataViewController : public VELKRebootPickerPage {
 public:
  // Starts at 0:00 and checks no range, so whoever fills it has to keep the hour and minute valid.
  struct Time {
    int hour = 0;
    int minute = 0;
  };
  std::string className() const override { return "VELKRebootPickerDataViewController"; }

  // Held weakly, as in the other two pickers: a page does not keep its screen alive, and the
  // pointer must be locked and tested before a call.
  std::weak_ptr<VELKRebootDatePickerDelegate> delegate;
  bool isClick = false;
  bool isOpen() const { return isOpen_; }
  void setIsOpen(bool open);
  Time date() const;
  void setDate(Time time);

  void viewDidLoad() override;
  void ClickOK();
  void selectCheck();
  const std::shared_ptr<velk::network::WheelView>& hourWheel() const { return hours_; }
  const std::shared_ptr<velk::network::WheelView>& minuteWheel() const { return minutes_; }

 private:
  bool isOpen_ = false;
  // Empty means that no time is waiting, which a plain Time could not tell apart from a real 0:00.
  std::optional<Time> pending_;
  // Both are null until the wheels are made, so hourWheel() and minuteWheel() can return null
  // before that.
  std::shared_ptr<velk::network::WheelView> hours_, minutes_;
};

// The weekday, on a wheel of the seven names repeated.
class VELKPickerViewController : public VELKRebootPickerPage {
 public:
  std::string className() const override { return "VELKPickerViewController"; }

  std::weak_ptr<VELKPickerViewControllerDelegate> delegate;
  std::vector<std::string> values;
  // The same starting day as dayValue in the schedule screen; change the two together.
  int weekDay = 3;
  int selectWeek = 0;
  std::optional<std::string> selectWeekStr;
  // Stores the number as given. It checks no range and turns no wheel, so a call made after the
  // wheel is in place does not move it by itself.
  void setDataWeek(int day) { weekDay = day; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void ClickOkButton();
  void selectCheck();
  const std::shared_ptr<velk::network::WheelView>& picker() const { return picker_; }

 private:
  std::shared_ptr<velk::network::WheelView> picker_;
};

// Hour and minute on two repeated wheels. Nothing opens it.
class VELKPickerViewControllerTimer : public VELKRebootPickerPage {
 public:
  std::string className() const override { return "VELKPickerViewControllerTimer"; }

  std::weak_ptr<VELKPickerViewControllerTimerDelegate> delegate;
  std::vector<std::string> values, check;
  int hour = 0, min = 0;
  std::optional<std::string> selectTimerStr;
  // Stores both numbers unchecked and leaves the wheels alone; an hour of 25 would stay 25.
  void SetData2Timer(int h, int minter) { hour = h, min = minter; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void ClickOkButton();
  void selectCheck();
  const std::shared_ptr<velk::network::WheelView>& hourWheel() const { return hours_; }
  const std::shared_ptr<velk::network::WheelView>& minuteWheel() const { return minutes_; }

 private:
  std::shared_ptr<velk::network::WheelView> hours_, minutes_;
};

// One object is the table's data source and delegate, the switch cell's delegate and the receiver
// of all three pickers. The callbacks therefore work on the same fields, and a change to isReboot,
// dayValue or rebootTimerinfo is seen by each of them.
class VELKRoutRebootController : public VELKBaseViewController,
                                 public VELKRebootTimerInfoTaker,
                                 public velk::ui::TableViewDataSource,
                                 public velk::ui::TableViewDelegate,
                                 public VELKSwitchCellDelegate,
                                 public VELKRebootDatePickerDelegate,
                                 public VELKPickerViewControllerDelegate,
                                 public VELKPickerViewControllerTimerDelegate {
 public:
  std::string className() const override { return "VELKRoutRebootController"; }

  // Replaces the held record, and null clears it. Nothing is redrawn here; updataUI takes its
  // record as an argument.
  void setRebootTimerinfo(std::shared_ptr<VELKCGIRebootTimerInfo> info) override { rebootTimerinfo = std::move(info); }
  std::shared_ptr<VELKCGIRebootTimerInfo> rebootTimerinfo;
  bool isReboot = false;
  int dayValue = 3;
  std::string selectWeebDay;
  std::vector<std::string> TheWeekStr;
  bool isLoadData = false;
  std::shared_ptr<velk::ui::TableView> tableView;
  std::shared_ptr<VELKSwitchCell> switchCell;
  std::shared_ptr<VELKTitleExtendButton> startWeebBtn, startTimerBtn;

  void viewDidLoad() override;
  void leftNavItemPressed() override;

  void loadRebootState();
  void updataUI(const std::shared_ptr<VELKCGIRebootTimerInfo>& info);
  void SetRebootState();
  void onSwithChanged(velk::ui::Switch& switchControl, VELKSwitchCell& cell) override;
  void clickStartTimer();
  void clickStartWeekTimer();
  // The flag chooses the page: true shows the time of day, false the weekday.
  void createDatePicker(bool timePicker);

  void redateIsSet(const void* unused, VELKRebootPickerDataViewController& picker) override;
  void RedateIsSetpickViewController(VELKPickerViewController& picker) override;
  void RedateIsSetpickViewController(VELKPickerViewControllerTimer& picker, bool isTimer) override;

  // The values the two buttons show.
  std::string weekdayValue() const;
  std::string timeValue() const;

  // Three sections of one row each, so the section number alone tells which cell is meant and the
  // row is 0.
  int numberOfSections(velk::ui::TableView& tv) override { return 3; }
  int numberOfRows(velk::ui::TableView& tv, int section) override { return 1; }
  std::optional<double> heightForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;
  std::optional<double> heightForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::View> viewForHeader(velk::ui::TableView& tv, int section) override;
  std::shared_ptr<velk::ui::TableViewCell> cellForRow(velk::ui::TableView& tv, velk::ui::IndexPath ip) override;

 private:
  void setButtonsOn(bool on);
  void setValue(VELKTitleExtendButton& button, const std::string& value);
  // Owned by the screen, so these cells live on even when the table lets go of them.
  std::shared_ptr<velk::ui::TableViewCell> timeCell_, emptyCell_;
};
