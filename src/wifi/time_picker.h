// The time picker: a bottom sheet with a title, a time wheel and a confirm
// button, in which the user picks one time of day for a daily schedule (the
// Wi-Fi timers and the indicator lights). It hands the chosen time to its
// delegate; the screen that opened it formats and checks the time.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/date_additions.h"
#include "platform/view/controller.h"
#include "platform/view/controls.h"
#include "platform/view/date_picker.h"
#include "platform/view/widgets.h"

class VELKDatePickerViewController;

// What a picker tells its delegate. The reboot-time picker reports through
// redateIsSet; the time picker calls dateIsSet, on delegates that also answer
// VELKDatePickerDateIsSet.
class VELKDatePickerViewControllerDelegate {
 public:
  virtual ~VELKDatePickerViewControllerDelegate() = default;
  virtual void redateIsSet(velk::Date date, velk::ui::ViewController& pickViewController) {}
};

class VELKDatePickerDateIsSet {
 public:
  virtual ~VELKDatePickerDateIsSet() = default;
  virtual void dateIsSet(velk::Date date, VELKDatePickerViewController& pickViewController) = 0;
};

class VELKDatePickerViewController : public velk::ui::ViewController {
 public:
  // Picker types: the Wi-Fi timers, the indicator lights, the download plug-in's schedule.
  static constexpr std::int64_t kTypeWiFi = 1;
  static constexpr std::int64_t kTypeLed = 2;
  static constexpr std::int64_t kTypeThunder = 3;
  static constexpr double kSheetHeight = 300;

  VELKDatePickerViewController() = default;
  std::string className() const override { return "VELKDatePickerViewController"; }

  void loadView() override;

  std::weak_ptr<VELKDatePickerViewControllerDelegate> delegate;
  std::int64_t pickerType() const { return pickerType_; }
  // Set it before isOpen: only isOpen writes the title.
  void setPickerType(std::int64_t type) { pickerType_ = type; }
  bool isOpen() const { return isOpen_; }
  // Writes the title for the type, then stores the flag.
  void setIsOpen(bool isOpen);
  bool hasSetted() const { return hasSetted_; }
  void setDate(velk::Date date);
  velk::Date date();

  void confirm();
  void selectTime();

  // The parts, made with the view.
  std::shared_ptr<velk::ui::DatePicker> picker();
  std::shared_ptr<velk::ui::Label> titleLable();
  std::shared_ptr<velk::ui::Button> confirmButton();

 private:
  std::shared_ptr<velk::ui::DatePicker> picker_;
  std::shared_ptr<velk::ui::Label> titleLable_;
  std::shared_ptr<velk::ui::Button> confirm_;
  bool isOpen_ = false;
  bool hasSetted_ = false;
  std::int64_t pickerType_ = 0;
};

namespace velk::wifi {

// Opens a new picker as the screens of the schedules do: stored by the
// caller, the screen as delegate, the type, isOpen, the button's text (its
// default first when empty) as the wheel's time, 300 points high across the
// screen, as a bottom sheet. `dismissed` runs once the sheet has gone.
std::shared_ptr<VELKDatePickerViewController> openTimePicker(
    velk::ui::ViewController& screen, std::weak_ptr<VELKDatePickerViewControllerDelegate> delegate,
    std::int64_t pickerType, bool isOpen, velk::ui::Label& timeLabel, std::function<void()> dismissed);

// The time text of the picker's date: hour and minute of the phone's calendar.
std::string pickedTimeText(VELKDatePickerViewController& picker);

}  // namespace velk::wifi
