/*
 * Lets the user set a weekly timed reboot of the router: a table screen with a switch and two
 * value buttons, and the pop-up wheel pickers behind them. Loading asks the router for its record
 * and updataUI spreads it over the switch, the buttons and the fields. A picker only keeps the
 * choice and has its delegate close it; the block that runs on dismissal reads the choice, updates
 * the button and calls SetRebootState, which sends the whole schedule. Cancelling closes the
 * pop-up in the same way, so the block must check whether something was confirmed. The time is
 * kept in its button's text, so that text has to be set before sending.
 */
#include "network/reboot_screens.h"

#include "core/service.h"
#include "core/string_additions.h"
#include "network/rules/reboot_schedule.h"
#include "network/screen_parts.h"
#include "platform/strings.h"
#include "session/current_router.h"
#include "uikit/alert.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"
#include "uikit/popup_presenter.h"

using namespace velk::ui;
using velk::localizedString;
using velk::network::WheelView;
using velk::uikit::PopupPresenter;

namespace {

using velk::network::parts::wide;
const Color kRebootInk = velk::network::parts::inkColor();
// The design's grey caption and header text (153), darkened to stay readable.
const Color kRebootGrey = velk::network::parts::hintColor();
// The colour of the weekday and time values while the schedule is off; they turn to the accent
// colour when it is on.
const Color kRebootOff = Color::rgb(128, 128, 128);

// Pads to two digits, 7 to "07". Used for the wheels' row titles and for the parts of the "HH:MM"
// text.
std::string twoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// Row titles are asked for by row number through the function, not stored, so a wheel that repeats
// its values many times needs only one short list.
std::shared_ptr<WheelView> wheel(const Rect& frame, int rows, double rowHeight, const Font& font,
                                 std::function<std::string(int)> title) {
  auto w = make<WheelView>(frame);
  w->rowCount = rows;
  w->rowHeight = rowHeight;
  w->font = font;
  w->titleForRow = std::move(title);
  return w;
}

}  // namespace

// ---- picker pages -----------------------------------------------------------------------

void VELKRebootPickerPage::buildPage(const std::string& title, double titleTop, double titleHeight, double buttonTop,
                                     double buttonHeight) {
  // The pickers call this before adding their wheels, so a wheel that reaches into the title's
  // strip lies above it.
  view()->setBackgroundColor(Color::whiteColor());
  const double w = view()->bounds().width();
  titleLable_ = make<Label>(Rect{0, titleTop, w, titleHeight});
  titleLable_->setText(title);
  titleLable_->setTextAlignment(TextAlignment::Center);
  titleLable_->setTextColor(kRebootInk);
  titleLable_->setFont(Font::system(velk::uikit::isWideScreen() ? 20.7 : 18));
  view()->addSubview(titleLable_);
  okButton_ = make<Button>(Rect{0, buttonTop, w, buttonHeight});
  okButton_->setTitle(localizedString("YES"));
  okButton_->setTitleColor(velk::uikit::accentColor());
  okButton_->setTitleFont(Font::system(velk::uikit::isWideScreen() ? 23 : 20));
  okButton_->setBackgroundColor(Color::whiteColor());
  view()->addSubview(okButton_);
  // Leaving without a choice changes nothing (as a tap beside the pop-up does).
  auto cancel = make<Button>(Rect{0, titleTop, 64, titleHeight});
  cancel->setTitle("取消");
  cancel->setTitleColor(kRebootGrey);
  cancel->setTitleFont(Font::system(wide(15)));
  // Closes with the same 9 the page was presented with. Neither isClick nor selectWeekStr is set
  // on this way, so the dismissal block sees that nothing was confirmed. A page without a
  // presenter ignores the tap.
  cancel->addTarget(this, [this](Control&) {
    if (auto presenter = PopupPresenter::presenterOf(*this)) PopupPresenter::dismissPopupViewController(*presenter, 9);
  }, TouchUpInside);
  view()->addSubview(cancel);
}

// Works before and after the view is loaded: the flag is kept for viewDidLoad, and a title that
// already exists is changed at once. Passing false does not clear a title already shown.
void VELKRebootPickerDataViewController::setIsOpen(bool open) {
  isOpen_ = open;
  if (open && titleLable_) titleLable_->setText(localizedString("路由器重启时间"));
}

// Once the wheels exist they alone give the answer. Before that it is the time handed to setDate,
// or a default Time.
VELKRebootPickerDataViewController::Time VELKRebootPickerDataViewController::date() const {
  if (!hours_) return pending_.value_or(Time{});
  return {hours_->selectedRow(), minutes_->selectedRow()};
}

void VELKRebootPickerDataViewController::setDate(Time time) {
  pending_ = time;
  // The comma keeps both moves under the one condition. The two wheels are made together in
  // viewDidLoad, so testing the first is enough.
  if (hours_) hours_->selectRow(time.hour), minutes_->selectRow(time.minute);
}

void VELKRebootPickerDataViewController::viewDidLoad() {
  buildPage(isOpen_ ? localizedString("路由器重启时间") : "", 10, 31, 41 + 220, 43);
  const double w = view()->bounds().width();
  const Font font = Font::system(22);
  // One row for each value, without repeats, so the selected row is the hour or the minute itself.
  // With rows of 44 the height of 220 shows five of them, and the wheels end at 261, where the OK
  // button starts.
  hours_ = wheel({w / 2 - 100, 41, 90, 220}, 24, 44, font, twoDigits);
  minutes_ = wheel({w / 2 + 10, 41, 90, 220}, 60, 44, font, twoDigits);
  view()->addSubview(hours_);
  view()->addSubview(minutes_);
  auto self = std::static_pointer_cast<VELKRebootPickerDataViewController>(shared_from_this());
  okButton_->addTarget(self, &VELKRebootPickerDataViewController::ClickOK, TouchUpInside);
  // Applies a time that was set before the wheels existed.
  setDate(pending_.value_or(Time{}));
}

void VELKRebootPickerDataViewController::ClickOK() { selectCheck(); }

void VELKRebootPickerDataViewController::selectCheck() {
  auto d = delegate.lock();
  if (!d) return;
  // Must be set before the delegate is called: the delegate dismisses the pop-up, and the
  // dismissal block takes the time only if isClick is true. Without a delegate nothing is marked
  // and the page stays open.
  isClick = true;
  d->redateIsSet(nullptr, *this);
}

void VELKPickerViewController::viewDidLoad() {
  values = std::vector<std::string>(velk::network::weekNames().begin(), velk::network::weekNames().end());
  buildPage(localizedString("路由器重启日期"), 0, 50, 40 + 217, 43);
  const double w = view()->bounds().width();
  // The seven names repeat along the wheel, so it can be turned past either end of the week. The
  // row modulo 7 picks the name: row 9 shows values[2].
  picker_ = wheel({(w - 180) / 2, 40, 180, 217}, velk::network::kWeekWheelRows, 43, Font::boldSystem(18),
                  [this](int row) { return values[static_cast<std::size_t>(row % 7)]; });
  picker_->selectRow(velk::network::kWeekWheelLoadRow);
  view()->addSubview(picker_);
  auto self = std::static_pointer_cast<VELKPickerViewController>(shared_from_this());
  okButton_->addTarget(self, &VELKPickerViewController::ClickOkButton, TouchUpInside);
}

// Moves the wheel from its loading row to the row of weekDay, so a weekday set after the view was
// loaded still counts.
void VELKPickerViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  picker_->selectRow(velk::network::weekWheelRowFor(weekDay));
}

// Turns the row into a day from 1 to 7 and takes its name from the list, which starts at 0: day 3
// is values[2]. Filling selectWeekStr also marks the choice as confirmed, so it has to happen
// before selectCheck, which gets the pop-up closed.
void VELKPickerViewController::ClickOkButton() {
  const int row = picker_->selectedRow();
  selectWeek = velk::network::weekdayOfWheelRow(row);
  selectWeekStr = values[static_cast<std::size_t>(selectWeek - 1)];
  selectCheck();
}

void VELKPickerViewController::selectCheck() {
  if (auto d = delegate.lock()) d->RedateIsSetpickViewController(*this);
}

void VELKPickerViewControllerTimer::viewDidLoad() {
  for (int i = 0; i < 24; ++i) values.push_back(twoDigits(i));
  for (int i = 0; i < 60; ++i) check.push_back(twoDigits(i));
  const double h = view()->bounds().height();
  buildPage(localizedString("路由器重启时间"), 0, 50, h - 43, 43);
  const double w = view()->bounds().width();
  // Hours and minutes repeat along their wheels, and the titles take the row modulo 24 or 60. The
  // wheels end at h - 43, where the OK button begins.
  hours_ = wheel({w / 2 - 55, 40, 50, h - 40 - 43}, velk::network::kHourWheelRows, 40, Font::system(22),
                 [this](int row) { return values[static_cast<std::size_t>(row % 24)]; });
  minutes_ = wheel({w / 2 + 5, 40, 50, h - 40 - 43}, velk::network::kMinuteWheelRows, 40, Font::system(22),
                   [this](int row) { return check[static_cast<std::size_t>(row % 60)]; });
  hours_->selectRow(velk::network::kHourWheelBase);
  minutes_->selectRow(velk::network::kMinuteWheelBase);
  view()->addSubview(hours_);
  view()->addSubview(minutes_);
  auto self = std::static_pointer_cast<VELKPickerViewControllerTimer>(shared_from_this());
  okButton_->addTarget(self, &VELKPickerViewControllerTimer::ClickOkButton, TouchUpInside);
}

void VELKPickerViewControllerTimer::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  // Adding the hour to the base row shows the right title only if the base is a multiple of 24,
  // and for the minutes of 60. With a base of 48, hour 7 is row 55, and 55 % 24 is 7 again.
  hours_->selectRow(velk::network::kHourWheelBase + hour);
  minutes_->selectRow(velk::network::kMinuteWheelBase + min);
}

void VELKPickerViewControllerTimer::ClickOkButton() {
  // Undoes the repetition with the same modulo the titles use, so the text matches what the wheels
  // show, for example "07:30".
  selectTimerStr = values[static_cast<std::size_t>(hours_->selectedRow() % 24)] + ":" +
                   check[static_cast<std::size_t>(minutes_->selectedRow() % 60)];
  selectCheck();
}

void VELKPickerViewControllerTimer::selectCheck() {
  if (auto d = delegate.lock()) d->RedateIsSetpickViewController(*this, true);
}

// ---- schedule screen --------------------------------------------------------------------

void VELKRoutRebootController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("路由器定时重启")});
  TheWeekStr = std::vector<std::string>(velk::network::weekNames().begin(), velk::network::weekNames().end());
  auto self = std::static_pointer_cast<VELKRoutRebootController>(shared_from_this());
  tableView = make<TableView>(getRealLayoutFrameByIsInnerNavigationBar(false), TableViewStyle::Plain);
  tableView->separatorStyle = TableViewSeparatorStyle::None;
  tableView->setBackgroundColor(Color::clear());
  tableView->allowsSelection = false;
  tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));

  // The buttons are made here and not with their cell, because updataUI and timeValue() work on
  // them whether or not the table has asked for that row. Their frames are set again when the cell
  // is built.
  const double w = tableView->bounds().width();
  auto makeButton = [&](double x, const std::string& caption, const std::string& value, double size) {
    auto b = make<VELKTitleExtendButton>(Rect{x, 10, w / 2, 80});
    b->titleExtendLabel()->setText(value);
    b->titleExtendLabel()->setFont(Font::boldSystem(wide(size)));
    b->titleExtendLabel()->setTextAlignment(TextAlignment::Center);
    b->subTitleLabel()->setText(caption);
    b->subTitleLabel()->setFont(Font::system(wide(13)));
    b->subTitleLabel()->setTextColor(kRebootGrey);
    b->subTitleLabel()->setTextAlignment(TextAlignment::Center);
    return b;
  };
  startWeebBtn = makeButton(0, "重启日期", "星期三", 28);
  startTimerBtn = makeButton(w / 2, "重启时间", "00:00", 30);
  startWeebBtn->setAccessibilityIdentifier("reboot.weekday");
  startTimerBtn->setAccessibilityIdentifier("reboot.time");
  startWeebBtn->addTarget(self, &VELKRoutRebootController::clickStartWeekTimer, TouchUpInside);
  startTimerBtn->addTarget(self, &VELKRoutRebootController::clickStartTimer, TouchUpInside);
  // Both stay disabled until a record from the router says that the schedule is on.
  setButtonsOn(false);
  view()->addSubview(tableView);
  tableView->reloadData();
  loadRebootState();
  // Fills the buttons without waiting for the answer. With no record held yet this puts in the
  // default weekday and time.
  updataUI(rebootTimerinfo);
}

void VELKRoutRebootController::leftNavItemPressed() {
  if (auto nav = navigationController()) nav->popViewController(true);
}

// The button's text is what holds the value; no separate field is kept for the time, and
// SetRebootState reads it from there.
std::string VELKRoutRebootController::weekdayValue() const { return startWeebBtn->titleExtendLabel()->text(); }
std::string VELKRoutRebootController::timeValue() const { return startTimerBtn->titleExtendLabel()->text(); }

void VELKRoutRebootController::setValue(VELKTitleExtendButton& button, const std::string& value) {
  button.titleExtendLabel()->setText(value);
}

void VELKRoutRebootController::setButtonsOn(bool on) {
  for (const auto& b : {startWeebBtn, startTimerBtn}) {
    b->setEnabled(on);
    b->titleExtendLabel()->setTextColor(on ? velk::uikit::accentColor() : kRebootOff);
  }
}

// Shows a waiting toast that does not go away by itself, so both callbacks have to dismiss it. On
// an error the screen keeps what it showed before.
void VELKRoutRebootController::loadRebootState() {
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  std::weak_ptr<VELKRoutRebootController> weak = std::static_pointer_cast<VELKRoutRebootController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIRebootTimeShowCommand>(), std::make_shared<VELKCGIRebootTimeShowParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        self->updataUI(velk::network::parts::recordOf<VELKCGIRebootTimerInfo>(result));
        ShowToast::dismissToast(*self);
      },
      [weak](const VELKErrorRef&) {
        if (auto self = weak.lock()) ShowToast::dismissToast(*self);
      });
}

// Has three outcomes: no record resets only the two texts, a record without a valid weekday leaves
// the texts and the on/off state alone, and a valid record sets everything. It also serves as the
// first fill before any answer has come, so a null record is a normal input.
void VELKRoutRebootController::updataUI(const std::shared_ptr<VELKCGIRebootTimerInfo>& info) {
  if (!info) {
    setValue(*startWeebBtn, "星期三");
    setValue(*startTimerBtn, "00:00");
    return;
  }
  // A weekday outside 1-7 (an empty text, 0, 9, no number) counts as no schedule.
  const auto day = velk::network::weekdayOfTimerDay(info->timer_day);
  if (!day) {
    tableView->reloadData();
    // Day 3 matches the default text of the weekday button. Clearing isLoadData keeps
    // createDatePicker from taking a weekday out of the held record.
    dayValue = 3;
    isLoadData = false;
    return;
  }
  // The field is text, and only exactly "1" means on. The switch cell may not exist yet;
  // cellForRow sets its state from isReboot when it is made.
  isReboot = info->enable == "1";
  setButtonsOn(isReboot);
  if (switchCell) switchCell->switchControl()->setOn(isReboot);
  rebootTimerinfo = info;
  setValue(*startTimerBtn, velk::network::timeText(info->hour, info->minute));
  // Days run from 1 to 7 and the list from 0, so day 3 takes entry 2. The check above keeps the
  // index in range.
  setValue(*startWeebBtn, TheWeekStr[static_cast<std::size_t>(*day - 1)]);
  dayValue = *day;
  // Redraws the switch row, whose title depends on isReboot.
  tableView->reloadData();
  isLoadData = true;
}

// Sends day, time and on/off state together, whichever of them changed. Callers must therefore
// update dayValue, the time button and isReboot first. The new record replaces the held one at
// once, before the router has answered.
void VELKRoutRebootController::SetRebootState() {
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  auto record = velk::network::rebootRecord(dayValue, timeValue(), isReboot);
  rebootTimerinfo = record;
  auto command = velk::api::newCommand<VELKCGIRebootTimeSetCommand>();
  command->rebootInfo = record;
  std::weak_ptr<VELKRoutRebootController> weak = std::static_pointer_cast<VELKRoutRebootController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGIRebootTimeSetParser>(),
      [weak](const VELKResult&) {
        auto self = weak.lock();
        if (!self) return;
        // The buttons and the switch take the new state only here, after the router has accepted
        // it.
        self->setButtonsOn(self->isReboot);
        if (self->switchCell) self->switchCell->switchControl()->setOn(self->isReboot);
        ShowToast::dismissToast(*self);
        self->tableView->reloadData();
      },
      [weak](const VELKErrorRef&) {
        auto self = weak.lock();
        if (!self) return;
        ShowToast::showToast(*self, 1, "设置的路由器定时重启时间失败");
        self->isReboot = false;
      });
}

// Switching off is sent at once, without a question. Switching on needs a current router and a
// confirmation, since the router will then restart by itself.
void VELKRoutRebootController::onSwithChanged(Switch& control, VELKSwitchCell&) {
  if (!control.isOn()) {
    // Cleared before sending, because SetRebootState puts this flag into the record.
    isReboot = false;
    SetRebootState();
    setButtonsOn(false);
    return;
  }
  if (!VELKRouterManager::manager().currentRouter()) {
    ShowToast::showToast(*this, 1, localizedString("您还没有连接Orb路由的WiFi，请连接后重试"));
    // The control has already moved under the user's finger, so it is put back by hand.
    control.setOn(false);
    return;
  }
  std::weak_ptr<VELKRoutRebootController> weak = std::static_pointer_cast<VELKRoutRebootController>(shared_from_this());
  VELKCommonAlertView::showNormalAlertWithTitle(
      "将要开启路由器定时重启", "开启路由器定时重启后,路由器将在设定的时间自动重启", "继续开启", "暂不开启",
      [weak](velk::uikit::AlertView&) {
        auto self = weak.lock();
        if (!self) return;
        // Back to off while the request is on its way; the success callback in SetRebootState
        // switches it on once the router has accepted.
        if (self->switchCell) self->switchCell->switchControl()->setOn(false);
        self->isReboot = true;
        self->SetRebootState();
      },
      [weak](velk::uikit::AlertView&) {
        auto self = weak.lock();
        // Declined: the switch returns to the state the schedule really has.
        if (self && self->switchCell) self->switchCell->switchControl()->setOn(self->isReboot);
      });
  loadRebootState();
  setButtonsOn(isReboot);
}

void VELKRoutRebootController::clickStartTimer() { createDatePicker(true); }
void VELKRoutRebootController::clickStartWeekTimer() { createDatePicker(false); }

// Opens the time wheel or the weekday wheel. In both cases the work is done in the block given to
// the presenter, and both the screen and the picker are held weakly there, so the block keeps
// neither alive.
void VELKRoutRebootController::createDatePicker(bool timePicker) {
  auto self = std::static_pointer_cast<VELKRoutRebootController>(shared_from_this());
  std::weak_ptr<VELKRoutRebootController> weak = self;
  const Rect frame{0, 0, view()->bounds().width(), 300};
  if (timePicker) {
    auto picker = std::make_shared<VELKRebootPickerDataViewController>();
    picker->delegate = std::static_pointer_cast<VELKRebootDatePickerDelegate>(self);
    picker->view()->setFrame(frame);
    picker->setIsOpen(true);
    const std::string shown = timeValue();
    // Starts the wheels at the time now on the button: "07:30" gives hour 7 and minute 30. A part
    // that cannot be read counts as 0.
    picker->setDate({velk::intValue(velk::network::hourPart(shown).value_or("0")),
                     velk::intValue(velk::network::minutePart(shown).value_or("0"))});
    std::weak_ptr<VELKRebootPickerDataViewController> weakPicker = picker;
    PopupPresenter::presentPopupViewController(*this, picker, 9, true, [weak, weakPicker] {
      auto s = weak.lock();
      auto p = weakPicker.lock();
      // isClick tells OK from cancel, as both end in this block.
      if (!s || !p || !p->isClick) return;
      const auto d = p->date();
      const std::string text = velk::network::timeText(d.hour, d.minute);
      // An unchanged time is not sent again. The weekday picker has no such test, so confirming
      // the same day sends the schedule once more.
      if (text == s->timeValue()) return;
      s->setValue(*s->startTimerBtn, text);
      s->SetRebootState();
    });
    return;
  }
  auto picker = std::make_shared<VELKPickerViewController>();
  picker->delegate = std::static_pointer_cast<VELKPickerViewControllerDelegate>(self);
  // The weekday is preselected only after the router has delivered a valid record; otherwise the
  // picker keeps its own default.
  if (isLoadData && rebootTimerinfo) {
    if (auto day = velk::network::weekdayOfTimerDay(rebootTimerinfo->timer_day)) picker->setDataWeek(*day);
  }
  picker->view()->setFrame(frame);
  std::weak_ptr<VELKPickerViewController> weakPicker = picker;
  PopupPresenter::presentPopupViewController(*this, picker, 9, true, [weak, weakPicker] {
    auto s = weak.lock();
    auto p = weakPicker.lock();
    // selectWeekStr is empty unless OK was pressed, so a cancelled picker stops here.
    if (!s || !p || !p->selectWeekStr) return;
    s->dayValue = p->selectWeek;
    s->selectWeebDay = *p->selectWeekStr;
    s->setValue(*s->startWeebBtn, *p->selectWeekStr);
    s->SetRebootState();
  });
}

// Closing is all the delegate does for a picker; the chosen value is read by the block handed over
// in createDatePicker.
void VELKRoutRebootController::redateIsSet(const void*, VELKRebootPickerDataViewController&) {
  PopupPresenter::dismissPopupViewController(*this, 9);
}
void VELKRoutRebootController::RedateIsSetpickViewController(VELKPickerViewController&) {
  PopupPresenter::dismissPopupViewController(*this, 9);
}
void VELKRoutRebootController::RedateIsSetpickViewController(VELKPickerViewControllerTimer&, bool) {
  PopupPresenter::dismissPopupViewController(*this, 9);
}

// The third section has a row of height 0, because only its header, the explanation, is meant to
// be seen.
std::optional<double> VELKRoutRebootController::heightForRow(TableView&, IndexPath ip) {
  if (ip.section == 0) return velk::uikit::isWideScreen() ? 57.5 : 50.0;
  if (ip.section == 1) return velk::uikit::isWideScreen() ? 115.0 : 100.0;
  return 0.0;
}

// The third header is 15 higher than the others, 48 or 58 on a wide screen, to give its long
// explanation room for two lines.
std::optional<double> VELKRoutRebootController::heightForHeader(TableView&, int section) {
  const double h = velk::uikit::isWideScreen() ? 43 : 33;
  return section == 2 ? h + 15 : h;
}

std::shared_ptr<View> VELKRoutRebootController::viewForHeader(TableView& tv, int section) {
  const char* texts[] = {"定时重启", "路由器定时重启时间",
                         "开启后，在规定的时间点将重启路由器，释放内存压力，提升路由器运行性能。"};
  // Taken from heightForHeader so that the view and the table agree on the height. The text list
  // has three entries, so the section must be 0 to 2.
  const double h = *heightForHeader(tv, section);
  auto header = make<View>(Rect{0, 0, tv.bounds().width(), h});
  header->setBackgroundColor(Color::rgb(241, 241, 241));
  auto label = make<Label>(Rect{15, 0, tv.bounds().width() - 30, h});
  label->setText(localizedString(texts[section]));
  label->setFont(Font::system(wide(13)));
  label->setTextColor(kRebootGrey);
  label->setNumberOfLines(2);
  label->setLineBreakMode(LineBreakMode::WordWrap);
  header->addSubview(label);
  return header;
}

// Each cell is made once and kept as a member, which lets updataUI and the callbacks reach the
// switch directly.
std::shared_ptr<TableViewCell> VELKRoutRebootController::cellForRow(TableView& tv, IndexPath ip) {
  if (ip.section == 0) {
    if (!switchCell) {
      switchCell = make<VELKSwitchCell>("switch wifi cell");
      switchCell->setBackgroundColor(Color::whiteColor());
      switchCell->iconImage()->setImage(Image::named("setting_icReboot"));
      switchCell->switchControl()->setAccessibilityIdentifier("reboot.switch");
      switchCell->delegate = std::static_pointer_cast<VELKSwitchCellDelegate>(
          std::static_pointer_cast<VELKRoutRebootController>(shared_from_this()));
    }
    // Set on each pass, not only when the cell is made, since isReboot changes while the cell
    // lives on.
    switchCell->settingTitle()->setText(localizedString(isReboot ? "路由器定时重启已开启" : "路由器定时重启关闭"));
    switchCell->settingTitle()->setTextColor(kRebootInk);
    switchCell->switchControl()->setOn(isReboot);
    return switchCell;
  }
  if (ip.section == 1) {
    if (!timeCell_) {
      timeCell_ = make<TableViewCell>(TableViewCellStyle::Default, "timer cell");
      timeCell_->setBackgroundColor(Color::whiteColor());
      timeCell_->setSelectionStyle(TableViewCellSelectionStyle::None);
      const double h = *heightForRow(tv, ip);
      const double w = tv.bounds().width();
      // Centres the 80 high buttons in the row: a height of 100 leaves 10 above them, 115 leaves
      // 17.5. This replaces the frames they got in viewDidLoad.
      startWeebBtn->setFrame({0, (h - 80) / 2, w / 2, 80});
      startTimerBtn->setFrame({w / 2, (h - 80) / 2, w / 2, 80});
      timeCell_->contentView()->addSubview(startWeebBtn);
      timeCell_->contentView()->addSubview(startTimerBtn);
      auto line = make<ImageView>(Rect{w / 2, 15, 0.5, h - 30});
      line->setImage(Image::named("line_vertical"));
      timeCell_->contentView()->addSubview(line);
    }
    UITableViewCellSeperator::showBottomSeperatorLine(*timeCell_, true);
    return timeCell_;
  }
  // Serves the remaining section, whose row has no height, with a clear cell.
  if (!emptyCell_) {
    emptyCell_ = make<TableViewCell>(TableViewCellStyle::Default, "empty cell");
    emptyCell_->setBackgroundColor(Color::clear());
  }
  return emptyCell_;
}
