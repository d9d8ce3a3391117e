/*
 * Builds a four-section table (switch, two time buttons, note, router picture) and keeps it in
 * step with one record, info. A get command fills info, updateUIs copies its times onto the
 * buttons, and the table reload sets the switch and starts or stops the blinking. A flipped switch
 * or a newly picked time goes the other way: requestToSetLedLightTimer collects the switch state
 * and the button texts into a record, sends it and stores it in info once the router accepts it.
 * The button texts are thus the working copy of the times, so setupUIs must run before they are
 * used.
 */
#include "wifi/led_schedule_screen.h"

#include <cctype>

#include "core/service.h"
#include "platform/strings.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"
#include "uikit/popup_presenter.h"
#include "uikit/router_check.h"
#include "wifi/rules/timer_rules.h"
#include "wifi/wifi_timer_screen.h"

using namespace velk::ui;
using velk::localizedString;

namespace led_schedule_screen_parts {

const Color kLedGrey = Color::rgb(153, 153, 153);
const Color kLedHeaderColor = Color::rgb(241, 241, 241);
constexpr double kBlinkSeconds = 0.5;  // half of a one-second cycle

double ledScale() { return velk::uikit::wideFactor(); }

// Lets applyChosenTime compare two time texts without regard to letter case. The cast to unsigned
// char matters because std::tolower is undefined for negative values, which the bytes of non-ASCII
// text can be where char is signed.
std::string caseFolded(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace led_schedule_screen_parts
using namespace led_schedule_screen_parts;

// The main run loop may still hold the repeating blink timer, so it is invalidated here instead of
// being left to notice at its next tick that the screen is gone.
VELKLedLightSettingViewController::~VELKLedLightSettingViewController() {
  if (blinkTimer_) blinkTimer_->invalidate();
}

// Reads the time back from the button's label, which is where the current choice lives. Before
// setupUIs there is no button and the result is empty, so dumpFacts can be called at that stage
// too.
std::string VELKLedLightSettingViewController::onTimeText() const {
  return startTimerBtn ? startTimerBtn->titleExtendLabel()->text() : std::string();
}

std::string VELKLedLightSettingViewController::offTimeText() const {
  return endTimerBtn ? endTimerBtn->titleExtendLabel()->text() : std::string();
}

// The views come first because updateUIs writes to the buttons. The last call draws the state
// without a record: default times, both buttons disabled, switch off. A successful reply to the
// get command calls updateUIs again with the record.
void VELKLedLightSettingViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  setupUIs();
  loadLedLightTimerState();
  updateUIs();
}

// Screens up to and including 480 points high take the "_4p" picture: 480 gives
// "bg_led_light_on_4p", 568 gives "bg_led_light_on". offImage must split at the same height, or
// the blink would alternate between pictures made for different screens.
Image VELKLedLightSettingViewController::onImage() const {
  return Image::named(screen::bounds().height() > 480 ? "bg_led_light_on" : "bg_led_light_on_4p");
}

Image VELKLedLightSettingViewController::offImage() const {
  return Image::named(screen::bounds().height() > 480 ? "bg_led_light_off" : "bg_led_light_off_4p");
}

void VELKLedLightSettingViewController::setupUIs() {
  navigationBar()->styledBar({VELKNavigationBar::backElement(), std::string("指示灯开关设置")});
  tableView = make<TableView>(getRealLayoutFrameByIsInnerNavigationBar(false), TableViewStyle::Plain);
  auto self = std::static_pointer_cast<VELKLedLightSettingViewController>(shared_from_this());
  tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  tableView->separatorStyle = TableViewSeparatorStyle::None;
  tableView->setBackgroundColor(Color::clear());
  tableView->allowsSelection = false;
  view()->addSubview(tableView);

  // The buttons share the table's width, the off time on the left and the on time on the right.
  // With a table 320 wide, half is 160, so they cover 0 to 160 and 160 to 320. Their height of 100
  // matches the row height of section 1.
  const double half = tableView->bounds().width() / 2;
  auto makeTimeButton = [&](double x, const char* caption, const char* time) {
    return velk::wifi::makeScheduleTimeButton(Rect{x, 0, half, 100}, caption, time);
  };
  endTimerBtn = makeTimeButton(0, "关闭指示灯时间", velk::wifi::kDefaultOffTime);
  startTimerBtn = makeTimeButton(half, "开启指示灯时间", velk::wifi::kDefaultOnTime);
  startTimerBtn->setAccessibilityIdentifier("onTime");
  endTimerBtn->setAccessibilityIdentifier("offTime");
  startTimerBtn->addTarget(self, &VELKLedLightSettingViewController::startTimer, TouchUpInside);
  endTimerBtn->addTarget(self, &VELKLedLightSettingViewController::endTimer, TouchUpInside);

  // The frame takes its size from the off picture, and both the row height and the centring in
  // cellForRow are worked out from this frame. Swapping the image during the blink therefore moves
  // nothing.
  blinkImageView = make<ImageView>(Rect{{0, 0}, offImage().size()});
  blinkImageView->setImage(onImage());
}

void VELKLedLightSettingViewController::setTimeButtonsEnabled(bool enabled) {
  startTimerBtn->setEnabled(enabled);
  endTimerBtn->setEnabled(enabled);
  startTimerBtn->titleExtendLabel()->setTextColor(enabled ? VELKWiFiTimerViewController::onTimeColor()
                                                          : VELKWiFiTimerViewController::disabledTimeColor());
  endTimerBtn->titleExtendLabel()->setTextColor(enabled ? VELKWiFiTimerViewController::offTimeColor()
                                                        : VELKWiFiTimerViewController::disabledTimeColor());
}

// Asks the router for the schedule. Both callbacks hold the screen weakly, so a late reply neither
// keeps a closed screen alive nor touches it. An error shows a message and leaves info and the
// controls as they were.
void VELKLedLightSettingViewController::loadLedLightTimerState() {
  std::weak_ptr<VELKLedLightSettingViewController> weak =
      std::static_pointer_cast<VELKLedLightSettingViewController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGILedLightTimerGetCommand>(), std::make_shared<VELKCGILedLightGetParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        // A result of another type gives a null pointer here; info then keeps its old value and
        // the redraw below simply repeats the present state.
        if (const auto* record = velkResultAs<std::shared_ptr<VELKCGILedLightTimerInfo>>(result)) self->info = *record;
        self->updateUIs();
      },
      [weak](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (self) CommonHandleError::doCommonHandleForErrorWithCustmizedMsg(*self, error, "不能获取指示灯定时开关的状态！");
      });
}

// Redraws everything from info, which also makes it the way back after a refused or failed write:
// with a record present, the button texts and the switch return to what that record says. Without
// a record the texts stay as they are.
void VELKLedLightSettingViewController::updateUIs() {
  if (!tableView) return;
  setTimeButtonsEnabled(true);
  if (info) {
    auto shown =
        velk::wifi::shownTimes(info->timer_day, info->start_hour, info->start_minute, info->end_hour, info->end_minute);
    endTimerBtn->titleExtendLabel()->setText(shown.off);
    startTimerBtn->titleExtendLabel()->setText(shown.on);
  }
  // The times can be changed only while the schedule is on. A missing record counts as off, which
  // keeps the pickers closed until the router has answered.
  setTimeButtonsEnabled(info && info->enable != 0);
  // The reload is needed even when the times are unchanged: cellForRow sets the switch from info
  // and calls showPicture, which decides whether the picture blinks.
  tableView->reloadData();
}

void VELKLedLightSettingViewController::startTimer() { createDatePicker(true); }
void VELKLedLightSettingViewController::endTimer() { createDatePicker(false); }

void VELKLedLightSettingViewController::createDatePicker(bool isOpen) {
  if (!VELKRouterCheck::checkRouterAvailable(*this)) return;
  auto self = std::static_pointer_cast<VELKLedLightSettingViewController>(shared_from_this());
  std::weak_ptr<VELKLedLightSettingViewController> weak = self;
  // The callback has to be built before openTimePicker returns the picker it needs, so it gets an
  // empty holder that is filled right after the call. The holder is weak because a picker that
  // stored a callback with a strong reference to itself would never be freed.
  auto holder = std::make_shared<std::weak_ptr<VELKDatePickerViewController>>();
  auto button = isOpen ? startTimerBtn : endTimerBtn;
  datePicker = velk::wifi::openTimePicker(*this, std::static_pointer_cast<VELKDatePickerViewControllerDelegate>(self),
                                          VELKDatePickerViewController::kTypeLed, isOpen, *button->titleExtendLabel(),
                                          [weak, holder] {
                                            auto s = weak.lock();
                                            auto picker = holder->lock();
                                            if (s && picker) s->applyChosenTime(picker);
                                          });
  *holder = datePicker;
}

// Just closes the popup. The chosen time is taken over by applyChosenTime, through the callback
// handed to openTimePicker.
void VELKLedLightSettingViewController::dateIsSet(velk::Date, VELKDatePickerViewController&) {
  velk::uikit::PopupPresenter::dismissPopupViewController(*this, 9);
}

// Takes over the picked time, provided that the picker reports one as set. It is checked against
// the opposite button first: if the lights go off at 23:00 and 23:00 is picked for on, a toast
// appears and the old text stays. A time equal to the tapped button's own text ends here without a
// write.
void VELKLedLightSettingViewController::applyChosenTime(const std::shared_ptr<VELKDatePickerViewController>& picker) {
  if (!picker->hasSetted()) return;
  const std::string chosen = velk::wifi::pickedTimeText(*picker);
  auto tapped = picker->isOpen() ? startTimerBtn : endTimerBtn;
  const std::string other = picker->isOpen() ? offTimeText() : onTimeText();
  if (chosen == other) {
    ShowToast::showToast(*this, 1, "开启时间和关闭时间不能相同");
    return;
  }
  if (caseFolded(chosen) == caseFolded(tapped->titleExtendLabel()->text())) return;
  tapped->titleExtendLabel()->setText(chosen);
  // With the record's timer off only the text changes; the next write sends it.
  if (info && info->timer_enable != 0) requestToSetLedLightTimer();
}

void VELKLedLightSettingViewController::onSwithChanged(Switch&, VELKSwitchCell&) { requestToSetLedLightTimer(); }

// Sends the whole schedule, for a flipped switch as well as for a new time. By then the control
// already shows the new value, so each early return calls updateUIs to bring the screen back to
// the record.
void VELKLedLightSettingViewController::requestToSetLedLightTimer() {
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) {
    updateUIs();
    return;
  }
  if (onTimeText() == offTimeText()) {
    updateUIs();
    ShowToast::showToast(*this, 1, "开启时间和关闭时间不能相同");
    return;
  }
  // The switch itself is read, not info, because info still holds the state before the tap. If the
  // switch cell has not been built yet, the schedule counts as off.
  const bool on = switchCell && switchCell->switchControl()->isOn();
  auto written = velk::wifi::ledTimerForWrite(info, on, offTimeText(), onTimeText());
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  auto command = velk::api::newCommand<VELKCGILedLightTimerSetCommand>();
  command->info = written;
  std::weak_ptr<VELKLedLightSettingViewController> weak =
      std::static_pointer_cast<VELKLedLightSettingViewController>(shared_from_this());
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGIParser>(),
      [weak, written](const VELKResult&) {
        auto self = weak.lock();
        if (!self) return;
        self->info = written;
        self->updateUIs();
        ShowToast::dismissToast(*self, 0.5);
      },
      [weak](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        CommonHandleError::doCommonHandleForError(*self, error);
        self->updateUIs();
      });
}

// Runs whenever the picture cell is requested, so the old timer must go first; otherwise every
// reload would add another timer flipping the same blinkLit_. The picture stays lit and still when
// there is no record or its status is not 0.
void VELKLedLightSettingViewController::showPicture() {
  if (blinkTimer_) blinkTimer_->invalidate();
  blinkTimer_.reset();
  if (!info || info->status != 0) {
    blinkImageView->setImage(onImage());
    return;
  }
  // Lights out now: the picture blinks, one cycle per second, while the screen lives.
  blinkLit_ = true;
  blinkImageView->setImage(onImage());
  std::weak_ptr<VELKLedLightSettingViewController> weak =
      std::static_pointer_cast<VELKLedLightSettingViewController>(shared_from_this());
  // Each tick flips the picture: lit at 0 s, dark at 0.5 s, lit again at 1 s. The timer holds the
  // screen weakly and stops itself if the screen has gone.
  blinkTimer_ = velk::RunLoop::main().scheduleTimer(kBlinkSeconds, true, [weak](velk::Timer& t) {
    auto self = weak.lock();
    if (!self) {
      t.invalidate();
      return;
    }
    self->blinkLit_ = !self->blinkLit_;
    self->blinkImageView->setImage(self->blinkLit_ ? self->onImage() : self->offImage());
  });
}

std::optional<double> VELKLedLightSettingViewController::heightForRow(TableView& tv, IndexPath ip) {
  switch (ip.section) {
    case 0: return 50.0;
    case 1: return 100.0;
    case 2: return 60.0;
    // The 20 extra points are the margins, 10 above and 10 below, since cellForRow puts the
    // picture at y = 10. A picture 200 high gets a row of 220.
    default: return blinkImageView->bounds().height() + 20;
  }
}

std::optional<double> VELKLedLightSettingViewController::heightForHeader(TableView&, int section) {
  if (section == 0) return velk::uikit::isWideScreen() ? 43.0 : 33.0;
  return section == 2 ? 0.0 : (section == 1 ? 0.0 : 10.0);
}

std::shared_ptr<View> VELKLedLightSettingViewController::viewForHeader(TableView& tv, int section) {
  auto header = make<View>(Rect{0, 0, tv.bounds().width(), heightForHeader(tv, section).value_or(0)});
  header->setBackgroundColor(section == 0 ? kLedHeaderColor : Color::clear());
  if (section != 0) return header;
  auto label = make<Label>(Rect{15, 0, tv.bounds().width() - 30, header->bounds().height()});
  label->setText("指示灯定时开关");
  label->setFont(Font::system(12 * ledScale()));
  label->setTextColor(kLedGrey);
  header->addSubview(label);
  return header;
}

std::shared_ptr<TableViewCell> VELKLedLightSettingViewController::cellForRow(TableView& tv, IndexPath ip) {
  const double width = tv.bounds().width();
  switch (ip.section) {
    case 0: {
      // This cell is kept in a member instead of the reuse queue because requestToSetLedLightTimer
      // reads its switch later. The state is set again on each request, outside this block, so
      // that a reload can undo a refused flip.
      if (!switchCell) {
        switchCell = make<VELKSwitchCell>("switch cell");
        switchCell->switchControl()->setAccessibilityIdentifier("ledSwitch");
        switchCell->setSelectionStyle(TableViewCellSelectionStyle::None);
        switchCell->setBackgroundColor(Color::whiteColor());
        switchCell->iconImage()->setImage(Image::named("icon_ledlight_time"));
        switchCell->settingTitle()->setText("指示灯开关");
        switchCell->delegate = std::static_pointer_cast<VELKSwitchCellDelegate>(
            std::static_pointer_cast<VELKLedLightSettingViewController>(shared_from_this()));
      }
      switchCell->switchControl()->setOn(info && info->enable != 0);
      UITableViewCellSeperator::showSeparatorLine(*switchCell, true, ip, tv);
      return switchCell;
    }
    case 1: {
      auto cell = tv.dequeueReusableCell("timer cell");
      if (!cell) {
        cell = make<TableViewCell>(TableViewCellStyle::Default, "timer cell");
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        cell->setBackgroundColor(Color::whiteColor());
        cell->contentView()->setFrame({0, 0, width, 100});
        // The buttons were created in setupUIs and are only placed here. updateUIs can therefore
        // change their texts and colours before this cell exists.
        cell->contentView()->addSubview(endTimerBtn);
        cell->contentView()->addSubview(startTimerBtn);
        auto divider = make<ImageView>(Rect{width / 2 - 0.25, 0, 0.5, 100});
        divider->setImage(Image::named("line_vertical").resizable({1, 0, 1, 0}));
        cell->contentView()->addSubview(divider);
        UITableViewCellSeperator::showBottomSeperatorLine(*cell, true);
      }
      return cell;
    }
    case 2: {
      auto cell = tv.dequeueReusableCell("note cell");
      if (!cell) {
        cell = make<TableViewCell>(TableViewCellStyle::Default, "note cell");
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        cell->setBackgroundColor(Color::clear());
        auto label = cell->textLabel();
        label->setText("开启后，在规定的时间段将关闭路由器指示灯，给您一个宽松、和谐的休息环境。");
        label->setNumberOfLines(0);
        label->setTextColor(kLedGrey);
        label->setFont(Font::system(13 * ledScale()));
      }
      return cell;
    }
    default: {
      auto cell = tv.dequeueReusableCell("picture cell");
      if (!cell) {
        cell = make<TableViewCell>(TableViewCellStyle::Default, "picture cell");
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        cell->setBackgroundColor(Color::clear());
        cell->contentView()->addSubview(blinkImageView);
      }
      const Size s = blinkImageView->bounds().size;
      blinkImageView->setFrame({(width - s.width) / 2, 10, s.width, s.height});
      showPicture();
      return cell;
    }
  }
}

// showPicture resets the timer pointer whenever it stops the blink, so a non-null pointer is
// enough to report blinking.
std::vector<std::string> VELKLedLightSettingViewController::dumpFacts() const {
  return {"off=" + offTimeText(), "on=" + onTimeText(), std::string("blinking=") + (blinkTimer_ ? "yes" : "no")};
}

namespace velk::wifi {
void registerLedScheduleScreen() {
  velk::ui::registerScreen<VELKLedLightSettingViewController>("VELKLedLightSettingViewController");
}
}  // namespace velk::wifi
