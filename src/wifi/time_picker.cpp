/*
 * Builds and opens the popup in which a screen's user picks a time. openTimePicker creates the
 * controller, sets it up from the screen's label and presents it. The accessors load the view on
 * first use, so title and date can be set before the popup appears. A tap on the confirm button
 * runs through confirm and selectTime to the delegate's dateIsSet, and pickedTimeText turns the
 * picker's date into a label text.
 */
#include "wifi/time_picker.h"

#include "platform/strings.h"
#include "uikit/metrics.h"
#include "uikit/popup_presenter.h"
#include "wifi/rules/timer_rules.h"

using namespace velk::ui;

void VELKDatePickerViewController::loadView() {
  const double width = screen::bounds().width();
  const double k = velk::uikit::wideFactor();
  auto root = make<View>(Rect{0, 0, width, kSheetHeight});
  root->setBackgroundColor(Color::whiteColor());
  root->setAlpha(1);
  titleLable_ = make<Label>(Rect{0, 10, width, 31});
  titleLable_->setTextAlignment(TextAlignment::Center);
  titleLable_->setTextColor(Color::rgb(68, 68, 68));
  titleLable_->setFont(Font::system(18 * k));
  titleLable_->setBackgroundColor(Color::clear());
  titleLable_->setAutoresizingMask(FlexibleWidth);
  root->addSubview(titleLable_);
  // The rows are stacked by fixed numbers: the title ends at 10 + 31 = 41, the picker at 41 + 220
  // = 261 and the button at 304. Changing one height means moving the rows below it and checking
  // kSheetHeight.
  picker_ = make<DatePicker>(Rect{0, 41, width, 220});
  picker_->setAutoresizingMask(FlexibleWidth);
  root->addSubview(picker_);
  confirm_ = make<Button>(Rect{0, 261, width, 43});
  confirm_->setTitle(velk::localizedString("YES"));
  confirm_->setAccessibilityIdentifier("pickerConfirm");
  confirm_->setTitleColor(Color::rgb(66, 139, 239));
  confirm_->setTitleFont(Font::system(20 * k));
  confirm_->setAutoresizingMask(FlexibleWidth);
  // The controller owns the button and the button owns this handler, so a strong pointer here
  // would keep the controller alive in a cycle.
  std::weak_ptr<ViewController> weak = weak_from_this();
  confirm_->addTarget(this, [weak](Control&) {
    if (auto self = std::static_pointer_cast<VELKDatePickerViewController>(weak.lock())) self->confirm();
  }, TouchUpInside);
  root->addSubview(confirm_);
  setView(root);
}

std::shared_ptr<DatePicker> VELKDatePickerViewController::picker() {
  // Asking for the view makes loadView run if it has not yet; until then the member is null.
  view();
  return picker_;
}

std::shared_ptr<Label> VELKDatePickerViewController::titleLable() {
  view();
  return titleLable_;
}

std::shared_ptr<Button> VELKDatePickerViewController::confirmButton() {
  view();
  return confirm_;
}

void VELKDatePickerViewController::setIsOpen(bool isOpen) {
  const char* key;
  switch (pickerType_) {
    case kTypeLed: key = isOpen ? "setting led start time" : "setting led close time"; break;
    case kTypeThunder: key = isOpen ? "setting Thunder start time" : "setting Thunder close time"; break;
    // Types other than the two above get the Wi-Fi titles.
    default: key = isOpen ? "setting wifi start time" : "setting wifi close time"; break;
  }
  titleLable()->setText(velk::localizedString(key));
  isOpen_ = isOpen;
}

void VELKDatePickerViewController::setDate(velk::Date date) { picker()->setDate(date); }

velk::Date VELKDatePickerViewController::date() { return picker()->date(); }

void VELKDatePickerViewController::confirm() { selectTime(); }

void VELKDatePickerViewController::selectTime() {
  auto owner = delegate.lock();
  // The delegate must also implement VELKDatePickerDateIsSet; one that does not, or that is
  // already gone, ends the call with hasSetted_ unchanged.
  auto* responder = dynamic_cast<VELKDatePickerDateIsSet*>(owner.get());
  if (!responder) return;  // the sheet stays open
  const velk::Date chosen = date();
  // Set before the call, so the responder already finds it true.
  hasSetted_ = true;
  responder->dateIsSet(chosen, *this);
}

namespace velk::wifi {

std::shared_ptr<VELKDatePickerViewController> openTimePicker(
    ViewController& screen, std::weak_ptr<VELKDatePickerViewControllerDelegate> delegate, std::int64_t pickerType,
    bool isOpen, Label& timeLabel, std::function<void()> dismissed) {
  auto picker = std::make_shared<VELKDatePickerViewController>();
  picker->delegate = std::move(delegate);
  // The type goes before setIsOpen, which picks the title from it and is not run again here.
  picker->setPickerType(pickerType);
  picker->setIsOpen(isOpen);
  // The default is written into the screen's own label, and nothing here takes it back if the user
  // picks no time.
  if (timeLabel.text().empty()) timeLabel.setText(isOpen ? kDefaultOnTime : kDefaultOffTime);
  // A text that gives no date leaves the picker at its own initial time.
  if (auto date = TimeUtility::getDateFromString(timeLabel.text())) picker->setDate(*date);
  picker->view()->setFrame({0, 0, screen.view()->bounds().width(), VELKDatePickerViewController::kSheetHeight});
  velk::uikit::PopupPresenter::presentPopupViewController(screen, picker, 9, true, std::move(dismissed));
  return picker;
}

std::string pickedTimeText(VELKDatePickerViewController& picker) {
  const velk::Date chosen = picker.date();
  // Only hour and minute are kept, so five past seven gives "07:05" whatever the day or the
  // seconds.
  return getDateString(TimeUtility::getHour(chosen), TimeUtility::getMinute(chosen));
}

}  // namespace velk::wifi
