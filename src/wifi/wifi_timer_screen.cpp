/*
 * Shows and writes a daily Wi-Fi off and on time, together with the Wi-Fi switch, in two screens
 * that share their table, pickers and alerts. The first keeps its schedule in the current router's
 * wireless record; the second keeps it in timerInfo and has its own reading and writing, with a
 * polled record for two bands. The texts of the two time buttons are the working copy: the picker
 * fills them, the checks and writes read them, and updateUIs overwrites them from the record.
 * Replies hold the screen weakly, and delayed rereads stay in pending_ so that the destructor can
 * cancel them.
 */
#include "wifi/wifi_timer_screen.h"

#include "api/router_identity.h"
#include "api/wireless_uplink.h"
#include "core/settings_keys.h"
#include "core/service.h"
#include "platform/notification_center.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "session/account.h"
#include "session/current_router.h"
#include "uikit/alert.h"
#include "uikit/app_jumper.h"
#include "uikit/common_handle_error.h"
#include "uikit/hud.h"
#include "uikit/metrics.h"
#include "uikit/navigation.h"
#include "uikit/popup_presenter.h"
#include "uikit/router_check.h"
#include "wifi/rules/timer_rules.h"

using namespace velk::ui;
using velk::localizedString;
using velk::uikit::PopupPresenter;

namespace wifi_timer_screen_parts {

const Color kTimerGrey = Color::rgb(153, 153, 153);
const Color kTimerHeaderColor = Color::rgb(241, 241, 241);

using velk::recordOf;

// Gives the router's own record and not a copy, so what requestToSetWiFiTimer changes in it is at
// once what updateUIs and storedTimerEnable read. Null without a router.
std::shared_ptr<VELKCGIWirelessBaseInfo> storedBaseInfo() {
  auto router = VELKRouterManager::manager().currentRouter();
  return router ? router->wirelessBaseInfo() : nullptr;
}

double timerScale() { return velk::uikit::wideFactor(); }

}  // namespace wifi_timer_screen_parts
using namespace wifi_timer_screen_parts;

// ============================================================================
// VELKWiFiTimerViewController
// ============================================================================

VELKWiFiTimerViewController::VELKWiFiTimerViewController() = default;

// Entries stay in the list after they have run, so this goes over finished and waiting tasks
// alike.
VELKWiFiTimerViewController::~VELKWiFiTimerViewController() {
  for (auto& t : pending_) {
    if (t) t->invalidate();
  }
}

// Returns a reference to one clock shared by the screens, so that assigning another function
// changes the time that checkTimeWillTurnWiFiOFF sees.
std::function<velk::Date()>& VELKWiFiTimerViewController::phoneClock() {
  static std::function<velk::Date()> clock = [] { return std::chrono::system_clock::now(); };
  return clock;
}

// Empty until setupUIs has made the button.
std::string VELKWiFiTimerViewController::onTimeText() const {
  return startTimerBtn ? startTimerBtn->titleExtendLabel()->text() : std::string();
}

std::string VELKWiFiTimerViewController::offTimeText() const {
  return endTimerBtn ? endTimerBtn->titleExtendLabel()->text() : std::string();
}

void VELKWiFiTimerViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  // The views come first because the replies to startLoading reload the table and recolour the
  // buttons. The flags are set before the requests too, so that these starting values cannot
  // overwrite an answer.
  setupUIs();
  wifiIsOn = true;
  timerShouldEnable = false;
  hasResetTimer = false;
  startLoading();
}

void VELKWiFiTimerViewController::startLoading() {
  loadWiFiState();
  VELKRouterManager::manager().requestWirelessBaseInfo();
  std::weak_ptr<VELKWiFiTimerViewController> weak = weakSelf();
  // storeNewWiFiName posts this notification as well, so a rename made on another screen also
  // redraws this one.
  addObserverForName(kNotificationRouterWirelessInfoChanged, nullptr, nullptr, [weak](const velk::Notification&) {
    if (auto self = weak.lock()) self->updateUIs();
  });
}

void VELKWiFiTimerViewController::viewWillAppear(bool animated) {
  VELKBaseViewController::viewWillAppear(animated);
  // The flag lives in the settings store and not in the screen, so it outlasts the screen;
  // viewWillDisappear has to clear it again.
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, true);
}

void VELKWiFiTimerViewController::viewWillDisappear(bool animated) {
  VELKBaseViewController::viewWillDisappear(animated);
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, false);
}

void VELKWiFiTimerViewController::setupUIs() {
  navigationBar()->styledBar({VELKNavigationBar::backElement(), localizedString("WiFi timer")});
  tableView = make<TableView>(getRealLayoutFrameByIsInnerNavigationBar(false), TableViewStyle::Plain);
  auto self = std::static_pointer_cast<VELKWiFiTimerViewController>(shared_from_this());
  tableView->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
  tableView->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
  tableView->separatorStyle = TableViewSeparatorStyle::None;
  tableView->setBackgroundColor(Color::clear());
  tableView->allowsSelection = false;
  view()->addSubview(tableView);

  // The off time takes the left half and the on time the right one: in a table 320 wide the
  // buttons start at 0 and 160. They are made before reloadData because timeCell puts these two
  // objects into its row.
  const double half = tableView->bounds().width() / 2;
  auto makeTimeButton = [&](double x, const char* caption, const char* time) {
    return velk::wifi::makeScheduleTimeButton(Rect{x, 0, half, 100}, localizedString(caption), time);
  };
  endTimerBtn = makeTimeButton(0, "WiFi timer close time", velk::wifi::kDefaultOffTime);
  startTimerBtn = makeTimeButton(half, "WiFi timer start time", velk::wifi::kDefaultOnTime);
  startTimerBtn->setAccessibilityIdentifier("onTime");
  endTimerBtn->setAccessibilityIdentifier("offTime");
  startTimerBtn->addTarget(self, &VELKWiFiTimerViewController::startTimer, TouchUpInside);
  endTimerBtn->addTarget(self, &VELKWiFiTimerViewController::endTimer, TouchUpInside);
  // The buttons stay off until updateUIs has a record that says whether the timer is enabled.
  setTimeButtonsEnabled(false);
  tableView->reloadData();
}

// The off time comes first, in the order of the screen. Both are strings, so swapped arguments
// would compile and exchange the times.
void VELKWiFiTimerViewController::setTimeTexts(const std::string& off, const std::string& on) {
  endTimerBtn->titleExtendLabel()->setText(off);
  startTimerBtn->titleExtendLabel()->setText(on);
}

void VELKWiFiTimerViewController::setTimeButtonsEnabled(bool enabled) {
  startTimerBtn->setEnabled(enabled);
  endTimerBtn->setEnabled(enabled);
  startTimerBtn->titleExtendLabel()->setTextColor(enabled ? onTimeColor() : disabledTimeColor());
  endTimerBtn->titleExtendLabel()->setTextColor(enabled ? offTimeColor() : disabledTimeColor());
}

// ---- reading ------------------------------------------------------------------------

void VELKWiFiTimerViewController::showReadFailure(const VELKErrorRef& error) {
  CommonHandleError::doCommonHandleForErrorWithCustmizedMsg(*this, error, localizedString("获取无线网WiFi状态失败！"));
}

// The first of two chained reads. The success path leaves the redraw to readWispState, so that the
// table is drawn with both answers; a reply of another type only redraws what is already known.
void VELKWiFiTimerViewController::loadWiFiState() {
  std::weak_ptr<VELKWiFiTimerViewController> weak = weakSelf();
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKCGIQueryWirelessBaseInfoCmd>(), std::make_shared<VELKCGIWirelessBaseInfoParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        auto info = recordOf<VELKCGIWirelessBaseInfo>(result);
        if (!info) {
          self->tableView->reloadData();
          return;
        }
        self->wifiIsOn = info->wire_enable != 0;
        // Stored before readWispState runs, because its redraw takes the timer switch from this
        // record through storedTimerEnable.
        if (auto router = VELKRouterManager::manager().currentRouter()) router->setWirelessBaseInfo(info);
        self->readWispState();
      },
      [weak](const VELKErrorRef& error) {
        if (auto self = weak.lock()) self->showReadFailure(error);
      });
}

void VELKWiFiTimerViewController::readWispState() {
  auto command = velk::api::newCommand<VELKCGIWISPCommand>();
  command->action = "get";
  std::weak_ptr<VELKWiFiTimerViewController> weak = weakSelf();
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGIWISPParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        // Both conditions are needed: an enabled record whose status is 0 does not count. After a
        // failed read the former value stays, and the table is redrawn without an error message.
        if (auto wisp = recordOf<VELKCGIWISPInfo>(result)) self->isWispMode = wisp->enable && wisp->status == 1;
        self->tableView->reloadData();
      },
      [weak](const VELKErrorRef&) {
        if (auto self = weak.lock()) self->tableView->reloadData();
      });
}

bool VELKWiFiTimerViewController::storedTimerEnable() const {
  auto info = storedBaseInfo();
  return info && info->timer_enable != 0;
}

// Brings the buttons and the table in line with the stored record, which discards time texts that
// were never written. A record without a timer leaves the texts as they are.
void VELKWiFiTimerViewController::updateUIs() {
  if (!tableView) return;
  setTimeButtonsEnabled(true);
  auto info = storedBaseInfo();
  if (info) {
    wifiIsOn = info->wire_enable != 0;
    if (info->timer) {
      const auto& t = *info->timer;
      auto shown = velk::wifi::shownTimes(t.day, t.start_hour, t.start_min, t.end_hour, t.end_min);
      setTimeTexts(shown.off, shown.on);
    }
  }
  // After the user has chosen to set the times again, hasResetTimer keeps the buttons usable
  // although the stored timer may still be off. Otherwise they follow the record, and no record
  // means disabled.
  if (!hasResetTimer) setTimeButtonsEnabled(info && info->timer_enable != 0);
  tableView->reloadData();
}

// ---- the timer switch and the times --------------------------------------------------

void VELKWiFiTimerViewController::onSwithChanged(Switch& switchControl, VELKSwitchCell& cell) {
  // One handler serves both switches, told apart by the address of their cell; a cell that is
  // neither is ignored.
  if (&cell == switchWiFiCell.get()) {
    onSwicthValueChanged();
    return;
  }
  if (&cell != switchCell.get()) return;
  // Turning the timer off cannot cut the Wi-Fi now, so it goes to the write without the question
  // about the off period.
  if (!switchControl.isOn()) {
    disableTimerConfig();
    requestToSetWiFiTimer();
    return;
  }
  if (needCheckTimer() && checkTimeWillTurnWiFiOFF()) {
    // enableTimerConfig puts these texts back if the user decides to set the times again, so they
    // are saved before the alert appears.
    oldEndTime = offTimeText();
    oldStartTime = onTimeText();
    std::weak_ptr<VELKWiFiTimerViewController> weak = weakSelf();
    showOffPeriodAlert([weak] {
      if (auto self = weak.lock()) self->requestToSetWiFiTimer();
    });
    return;
  }
  requestToSetWiFiTimer();
}

// Asks before a schedule that would turn the Wi-Fi off at once. The first button runs `proceed`;
// the second writes nothing and goes to enableTimerConfig, which relies on oldEndTime and
// oldStartTime having been saved by the caller's path. The result tells whether an alert was made.
bool VELKWiFiTimerViewController::showOffPeriodAlert(std::function<void()> proceed) {
  std::weak_ptr<VELKWiFiTimerViewController> weak = weakSelf();
  auto alert = VELKCommonAlertView::showNormalAlertWithTitle(
      localizedString("dialog reminder"), "当前时间在WiFi关闭时间内，继续启用会导致WiFi立即关闭，是否继续启用?",
      "继续启用", "重设时间", [proceed](velk::uikit::AlertView&) { proceed(); },
      [weak](velk::uikit::AlertView&) {
        if (auto self = weak.lock()) self->enableTimerConfig();
      });
  return alert != nullptr;
}

// Goes back to the state before the attempt but leaves the times open for editing. If the off time
// was changed from 23:00 to 22:00 and the alert was answered with a reset, the text is 23:00 again
// and the switch shows what the record holds.
void VELKWiFiTimerViewController::enableTimerConfig() {
  hasResetTimer = true;
  setTimeButtonsEnabled(true);
  if (switchCell) switchCell->switchControl()->setOn(storedTimerEnable());
  setTimeTexts(oldEndTime, oldStartTime);
}

void VELKWiFiTimerViewController::disableTimerConfig() {
  // From here on updateUIs again enables the buttons according to the stored timer.
  hasResetTimer = false;
  setTimeButtonsEnabled(false);
}

// Both texts are saved, not only the one being edited, because enableTimerConfig restores the
// pair.
void VELKWiFiTimerViewController::startTimer() {
  oldEndTime = offTimeText();
  oldStartTime = onTimeText();
  createDatePicker(true);
}

void VELKWiFiTimerViewController::endTimer() {
  oldEndTime = offTimeText();
  oldStartTime = onTimeText();
  createDatePicker(false);
}

// True edits the on time and false the off time. The sheet opens only when the router is available
// and in the remote state; in the second case the user gets the sign-in instead and has to tap the
// time again afterwards.
void VELKWiFiTimerViewController::createDatePicker(bool isOpen) {
  if (!VELKRouterCheck::checkRouterAvailable(*this)) return;
  if (!VELKRouterCheck::currentrRouterIsInRemoteState()) {
    showLogin("");
    return;
  }
  auto button = isOpen ? startTimerBtn : endTimerBtn;
  std::weak_ptr<VELKWiFiTimerViewController> weak = weakSelf();
  // The dismissal block needs the picker, which exists only once openTimePicker has returned, so
  // the block looks into this holder, filled right after the call. The pointer inside is weak so
  // that the block does not keep the picker alive.
  auto holder = std::make_shared<std::weak_ptr<VELKDatePickerViewController>>();
  datePicker = velk::wifi::openTimePicker(
      *this, std::static_pointer_cast<VELKDatePickerViewControllerDelegate>(weak.lock()),
      VELKDatePickerViewController::kTypeWiFi, isOpen, *button->titleExtendLabel(), [weak, holder] {
        auto self = weak.lock();
        auto picker = holder->lock();
        if (self && picker) self->applyChosenTime(picker);
      });
  *holder = datePicker;
}

void VELKWiFiTimerViewController::dateIsSet(velk::Date, VELKDatePickerViewController&) {
  // Choosing a time also means wanting the timer: requestToSetWiFiTimer reads this switch to
  // decide what it writes. The time itself is applied later, by the block that runs once the sheet
  // has gone.
  if (switchCell) switchCell->switchControl()->setOn(true);
  PopupPresenter::dismissPopupViewController(*this, 9);
}

// Runs after the sheet has closed, so that its toasts and alert do not compete with the sheet. A
// picker in which no time was set changes nothing.
void VELKWiFiTimerViewController::applyChosenTime(const std::shared_ptr<VELKDatePickerViewController>& picker) {
  if (!picker->hasSetted()) return;
  const std::string chosen = velk::wifi::pickedTimeText(*picker);
  // The buttons still hold the old times here; isOpen says which of them `chosen` is to replace,
  // and it is compared with the other. With an off time of 23:00, an on time of 23:03 is only
  // three minutes away and is refused, leaving the texts untouched.
  switch (velk::wifi::checkWiFiTimerChoice(picker->isOpen(), chosen, offTimeText(), onTimeText())) {
    case velk::wifi::TimeChoice::SameAsOther:
      ShowToast::showToast(*this, 1, localizedString("开启时间和关闭时间不能相同"));
      return;
    case velk::wifi::TimeChoice::UnderFiveMinutes:
      ShowToast::showToast(*this, 1, localizedString("开启时间和关闭时间间隔不得小于5分钟"));
      return;
    case velk::wifi::TimeChoice::Accepted:
      break;
  }
  (picker->isOpen() ? startTimerBtn : endTimerBtn)->titleExtendLabel()->setText(chosen);
  // This check reads the button texts, so the chosen time has to be in its button already.
  if (needCheckTimer() && checkTimeWillTurnWiFiOFF()) {
    std::weak_ptr<VELKWiFiTimerViewController> weak = weakSelf();
    showOffPeriodAlert([weak] {
      auto self = weak.lock();
      if (!self) return;
      // Makes the write enable the timer whatever the switch shows by then: a redraw while the
      // alert was open sets the switch back to the stored state.
      self->timerShouldEnable = true;
      self->requestToSetWiFiTimer();
    });
    return;
  }
  requestToSetWiFiTimer();
}

// The router's version decides whether the user is asked about the off period; without a router
// there is no question.
bool VELKWiFiTimerViewController::needCheckTimer() const {
  auto router = VELKRouterManager::manager().currentRouter();
  return router && velk::wifi::needCheckTimer(router->version);
}

// Compares the shown times with the phone's clock, not the router's, in whole hours and minutes.
bool VELKWiFiTimerViewController::checkTimeWillTurnWiFiOFF() const {
  const velk::Date now = phoneClock()();
  return velk::wifi::checkTimeWillTurnWiFiOFF(offTimeText(), onTimeText(), TimeUtility::getHour(now),
                                              TimeUtility::getMinute(now));
}

void VELKWiFiTimerViewController::showLogin(const std::string& why, std::function<void()> completion) {
  velk::uikit::presentSignIn(*this, why, std::move(completion));
}

// ---- writing the schedule ---------------------------------------------------------------

void VELKWiFiTimerViewController::requestToSetWiFiTimer() {
  // Each early return below also calls updateUIs, which puts the switch and the times back to the
  // stored state, since the user's change has not been written.
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) {
    updateUIs();
    return;
  }
  const bool switchOn = switchCell && switchCell->switchControl()->isOn();
  std::weak_ptr<VELKWiFiTimerViewController> weak = weakSelf();
  // Only enabling needs the remote state; a timer can be turned off without it. The redraw waits
  // for the sign-in to complete.
  if (switchOn && !VELKRouterCheck::currentrRouterIsInRemoteState()) {
    showLogin(localizedString("需要绑定到Orb帐户才能设置“WiFi定时开关” "), [weak] {
      if (auto self = weak.lock()) self->updateUIs();
    });
    return;
  }
  if (onTimeText() == offTimeText()) {
    updateUIs();
    ShowToast::showToast(*this, 1, localizedString("开启时间和关闭时间不能相同"));
    return;
  }
  // The command sends the whole wireless record and not just the timer, so without a stored one
  // there is nothing to send.
  auto info = storedBaseInfo();
  if (!info) {
    ShowToast::showToast(*this, 1, localizedString("fail to request"));
    if (switchCell) switchCell->switchControl()->setOn(false);
    updateUIs();
    return;
  }
  // The shared record is changed before the router has agreed, so the old timer and flag are kept
  // for the failure handler. The new times go into the timer made by initWithSelf, which leaves
  // the old one to be put back.
  auto oldTimer = info->timer;
  const std::int32_t oldEnable = info->timer_enable;
  info->timer = VELKCGITimer::initWithSelf(oldTimer);
  if (timerShouldEnable) {
    // Used once: cleared before sending, so that the next write follows the switch again.
    timerShouldEnable = false;
    info->timer_enable = 1;
  } else {
    info->timer_enable = switchOn ? 1 : 0;
  }
  // Turning the timer off leaves its times alone, so they are still there when it is turned on
  // again.
  if (info->timer_enable) velk::wifi::fillTimer(*info->timer, offTimeText(), onTimeText());

  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  auto command = velk::api::newCommand<VELKCGISetWirelessBaseInfoCmd>();
  command->baseInfo = info;
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGIParser>(),
      [weak](const VELKResult&) {
        auto self = weak.lock();
        if (!self) return;
        // The record already holds the written values, so the screen can show them now; the
        // delayed request then fetches what the router itself reports. The task is kept in
        // pending_ because a closed screen no longer needs it.
        self->updateUIs();
        ShowToast::dismissToast(*self, 0.5);
        self->pending_.push_back(velk::RunLoop::main().postAfter(kRereadDelay, [] {
          VELKRouterManager::manager().requestWirelessBaseInfo();
        }));
      },
      [weak, info, oldTimer, oldEnable](const VELKErrorRef& error) {
        // The stored record goes back to what it was before the attempt.
        info->timer_enable = oldEnable;
        // Done before the test for the screen, on the record captured at sending: it has to be
        // undone even if the screen has gone or another router has become current.
        info->timer = oldTimer;
        auto self = weak.lock();
        if (!self) return;
        CommonHandleError::doCommonHandleForError(*self, error);
        if (self->switchCell) self->switchCell->switchControl()->setOn(oldEnable != 0);
        self->updateUIs();
      });
}

// ---- the Wi-Fi switch -------------------------------------------------------------------

void VELKWiFiTimerViewController::onSwicthValueChanged() {
  auto control = switchWiFiCell->switchControl();
  const bool on = control->isOn();
  // The user has already moved the switch when this runs, so refusing means setting it to the
  // opposite of what it now shows.
  if (isWispMode) {
    ShowToast::showToast(*this, 1, localizedString("桥接模式下无法使用WiFi开关功能!"));
    control->setOn(!on);
    return;
  }
  // Turning on needs no question. Turning off may cut the phone's own connection, so it goes
  // through one of the alerts below.
  if (on) {
    doWiFiOperation(true);
    return;
  }
  std::weak_ptr<VELKWiFiTimerViewController> weak = weakSelf();
  // Reached only when turning off, so the former position is always on.
  auto flipBack = [weak](velk::uikit::AlertView&) {
    if (auto self = weak.lock()) self->switchWiFiCell->switchControl()->setOn(true);
  };
  if (VELKAccountManager::shareInstance().hasLogin()) {
    VELKCommonAlertView::showNormalAlertWithTitle(
        "将要关闭WiFi无线网", "关闭WiFi后,手机、Pad可能将无法上网,是否继续关闭?", "继续关闭", "暂不关闭",
        [weak](velk::uikit::AlertView&) {
          if (auto self = weak.lock()) self->doWiFiOperation(false);
        },
        flipBack);
    return;
  }
  // Signing in does not carry out the switching: the switch goes back to on, and the user has to
  // turn it off again after the login.
  VELKCommonAlertView::showNormalAlertWithTitle(
      "请登录Orb帐号", "使用WiFi开关前,需要先开启路由器远程管理功能。登录Orb帐号即可开启,是否登录?", "继续登录",
      "取消登录",
      [weak, flipBack](velk::uikit::AlertView& alert) {
        auto self = weak.lock();
        if (!self) return;
        self->showLogin("");
        flipBack(alert);
      },
      flipBack);
}

void VELKWiFiTimerViewController::doWiFiOperation(bool on) {
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  auto command = velk::api::newCommand<VELKWebOrbWiFiSwitchCommand>();
  command->isOn = on;
  std::weak_ptr<VELKWiFiTimerViewController> weak = weakSelf();
  const std::string failure =
      localizedString(on ? "无线网WiFi开启失败，请稍后重试！" : "无线网WiFi关闭失败，请稍后重试！");
  // The switch was moved before the request, so failure inverts it: a failed turning off shows
  // off, becomes on, and wifiIsOn turns true with it. Without that last step the next redraw could
  // show the wrong state. The screen is passed in, so the lambda captures nothing and can be
  // copied into both handlers.
  auto flipBack = [](VELKWiFiTimerViewController& self) {
    auto control = self.switchWiFiCell->switchControl();
    control->setOn(!control->isOn());
    self.wifiIsOn = control->isOn();
  };
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGICommonSuccessParser>(),
      [weak, on, failure, flipBack](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        auto done = recordOf<VELKCGICommonSuccess>(result);
        if (!done || !done->success) {
          // A success that is not the expected record counts as a failure:
          // the spinner goes and the switch shows the router's state again.
          flipBack(*self);
          ShowToast::showToast(*self, 1, failure);
          return;
        }
        // Set before the reload, because cellForRow takes both the switch and its caption from
        // this flag.
        self->wifiIsOn = on;
        const bool shownOn = self->switchWiFiCell->switchControl()->isOn();
        ShowToast::showToast(*self, 1, shownOn ? "15秒后将会为您开启WiFi" : "15秒后将会为您关闭WiFi");
        self->tableView->reloadData();
        self->afterWiFiSwitched();
      },
      [weak, failure, flipBack](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        flipBack(*self);
        CommonHandleError::doCommonHandleForErrorWithCustmizedMsg(*self, error, failure);
      });
}

// The router acts some seconds after it has accepted the command, as the toast tells the user, so
// its state is read again later and not at once.
void VELKWiFiTimerViewController::afterWiFiSwitched() {
  pending_.push_back(velk::RunLoop::main().postAfter(kRereadDelay, [] {
    VELKRouterManager::manager().requestWirelessBaseInfo();
  }));
}

// ---- table ----------------------------------------------------------------------------

std::optional<double> VELKWiFiTimerViewController::heightForRow(TableView&, IndexPath ip) {
  // The 100 points of the time row match the height of its buttons and divider.
  return ip.section == 2 ? 100.0 : 50.0;
}

std::optional<double> VELKWiFiTimerViewController::heightForHeader(TableView&, int section) {
  // No gap here, so that the times join the timer switch above them as one block.
  if (section == 2) return 0.0;
  if (section == 3) return 10.0;
  return velk::uikit::isWideScreen() ? 43.0 : 33.0;
}

std::shared_ptr<View> VELKWiFiTimerViewController::viewForHeader(TableView& tv, int section) {
  auto header = make<View>(Rect{0, 0, tv.bounds().width(), heightForHeader(tv, section).value_or(0)});
  header->setBackgroundColor(section <= 1 ? kTimerHeaderColor : Color::clear());
  // Only the first two sections carry a caption; the others get an empty, transparent strip.
  if (section > 1) return header;
  auto label = make<Label>(Rect{15, 0, tv.bounds().width() - 30, header->bounds().height()});
  label->setText(localizedString(section == 0 ? "WiFi开关" : "定时设置"));
  label->setFont(Font::system(12 * timerScale()));
  label->setTextColor(kTimerGrey);
  label->setBackgroundColor(Color::clear());
  header->addSubview(label);
  return header;
}

std::shared_ptr<TableViewCell> VELKWiFiTimerViewController::timeCell(TableView& tv) {
  auto cell = tv.dequeueReusableCell("timer cell");
  if (!cell) {
    cell = make<TableViewCell>(TableViewCellStyle::Default, "timer cell");
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    auto content = cell->contentView();
    const double width = tv.bounds().width();
    content->setFrame({0, 0, width, 100});
    content->addSubview(endTimerBtn);
    content->addSubview(startTimerBtn);
    auto divider = make<ImageView>(Rect{width / 2 - 0.25, 0, 0.5, 100});
    divider->setImage(Image::named("line_vertical").resizable({1, 0, 1, 0}));
    content->addSubview(divider);
  }
  cell->setBackgroundColor(Color::whiteColor());
  UITableViewCellSeperator::showTopSeperatorLine(*cell, false);
  UITableViewCellSeperator::showBottomSeperatorLine(*cell, true);
  return cell;
}

// Each redraw sets the switches from wifiIsOn and storedTimerEnable, so a position that the user
// chose but that was not stored is lost on reloadData. Code that reloads has to update those
// sources first.
std::shared_ptr<TableViewCell> VELKWiFiTimerViewController::cellForRow(TableView& tv, IndexPath ip) {
  auto self = std::static_pointer_cast<VELKWiFiTimerViewController>(shared_from_this());
  // The switch cells are kept in members instead of the reuse queue because the handlers reach
  // their switches through switchWiFiCell and switchCell. Set-up happens once, while the separator
  // is renewed each time.
  auto switchRow = [&](std::shared_ptr<VELKSwitchCell>& slot, const char* identifier, const char* icon) {
    if (!slot) {
      slot = make<VELKSwitchCell>(identifier);
      slot->setSelectionStyle(TableViewCellSelectionStyle::None);
      slot->setBackgroundColor(Color::whiteColor());
      slot->iconImage()->setImage(Image::named(icon));
      slot->delegate = std::static_pointer_cast<VELKSwitchCellDelegate>(self);
      // The std::string makes this a comparison of characters; two plain char pointers would be
      // compared by address.
      slot->switchControl()->setAccessibilityIdentifier(identifier == std::string("switch cell") ? "timerSwitch"
                                                                                                  : "wifiSwitch");
    }
    UITableViewCellSeperator::showSeparatorLine(*slot, true, ip, tv);
    return slot;
  };
  switch (ip.section) {
    case 0: {
      auto cell = switchRow(switchWiFiCell, "switch wifi cell", "settings_ic02");
      cell->settingTitle()->setText(localizedString(wifiIsOn ? "无线网WiFi已开启" : "无线网WiFi已关闭"));
      cell->switchControl()->setOn(wifiIsOn);
      return cell;
    }
    case 1: {
      auto cell = switchRow(switchCell, "switch cell", "icon_wifi_time");
      cell->settingTitle()->setText(localizedString("start the WiFi timer"));
      cell->switchControl()->setOn(storedTimerEnable());
      return cell;
    }
    case 2:
      return timeCell(tv);
    default: {
      auto cell = tv.dequeueReusableCell("app cell");
      // The text of this note does not change, so it is set only when the cell is made.
      if (!cell) {
        cell = make<TableViewCell>(TableViewCellStyle::Default, "app cell");
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        cell->setBackgroundColor(Color::clear());
        auto label = cell->textLabel();
        label->setText(localizedString("WiFi timer des"));
        label->setTextColor(kTimerGrey);
        label->setFont(Font::system(13 * timerScale()));
        label->setNumberOfLines(0);
      }
      return cell;
    }
  }
}

// The times come from the buttons, so they are the ones on the screen, which may not have been
// written yet.
std::vector<std::string> VELKWiFiTimerViewController::dumpFacts() const {
  return {std::string("wifi=") + (wifiIsOn ? "on" : "off"), "off=" + offTimeText(), "on=" + onTimeText()};
}

// ============================================================================
// VELKNewApTimerViewController
// ============================================================================

VELKNewApTimerViewController::~VELKNewApTimerViewController() {
  // The repeating timer is not in pending_, so it is stopped here; the base destructor then
  // cancels the delayed tasks.
  if (currentWiFiInfoAllTimer) currentWiFiInfoAllTimer->invalidate();
}

// On two bands the Wi-Fi state comes from its own command and is polled. On one band it comes from
// the shared wireless record, so the screen listens for its changes. The schedule is a separate
// read in both cases.
void VELKNewApTimerViewController::startLoading() {
  std::weak_ptr<VELKNewApTimerViewController> weak = weakSelf<VELKNewApTimerViewController>();
  if (isDualBand()) {
    loadWiFiState24GAnd5G();
    // The refresh starts 5 s after the load, and only for a screen that is
    // still there and shown: a left screen starts no timer.
    pending_.push_back(velk::RunLoop::main().postAfter(kTwoBandRefreshSeconds, [weak] {
      auto self = weak.lock();
      if (self && self->isVisible()) self->startWiFiAllTimer();
    }));
  } else {
    loadWiFiState();
    addObserverForName(kNotificationRouterWirelessInfoChanged, nullptr, nullptr, [weak](const velk::Notification&) {
      if (auto self = weak.lock()) self->updateUIs();
    });
  }
  loadTimerInfo();
}

void VELKNewApTimerViewController::viewWillDisappear(bool animated) {
  VELKWiFiTimerViewController::viewWillDisappear(animated);
  // Together with the visibility test in startLoading, this keeps a screen that has been left from
  // polling the router.
  stopWiFiAllTimer();
}

void VELKNewApTimerViewController::loadWiFiState() { VELKWiFiTimerViewController::loadWiFiState(); }

void VELKNewApTimerViewController::loadWiFiState24GAnd5G() {
  std::weak_ptr<VELKNewApTimerViewController> weak = weakSelf<VELKNewApTimerViewController>();
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKGetSSIDInfoAllCommand>(), std::make_shared<VELKGetSSIDInfoParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        auto all = recordOf<VELKAllSSIDInfo>(result);
        if (!self || !all) return;
        // One enabled band is enough: 2.4 GHz off and 5 GHz on counts as on. A band missing from
        // the reply counts as off.
        self->wifiIsOn = (all->ssidInfo24 && all->ssidInfo24->enable) || (all->ssidInfo5 && all->ssidInfo5->enable);
        self->currentWiFiInfoAll = all;
        self->readWispState();
      },
      [weak](const VELKErrorRef& error) {
        if (auto self = weak.lock()) self->showReadFailure(error);
      });
}

// Independent of the Wi-Fi state reads, so the replies may come in either order. A failure shows
// no message and only redraws the table.
void VELKNewApTimerViewController::loadTimerInfo() {
  auto command = velk::api::newCommand<VELKNewTimerCommand>();
  command->action = "get";
  std::weak_ptr<VELKNewApTimerViewController> weak = weakSelf<VELKNewApTimerViewController>();
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKNewTimerInfoParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        if (!self) return;
        if (auto info = recordOf<VELKNewTimerInfo>(result)) {
          self->timerInfo = info;
          self->updateUIs();
        } else {
          self->tableView->reloadData();
        }
      },
      [weak](const VELKErrorRef&) {
        if (auto self = weak.lock()) self->tableView->reloadData();
      });
}

void VELKNewApTimerViewController::startWiFiAllTimer() {
  // The old timer is stopped first, so that a second call does not leave two of them polling.
  stopWiFiAllTimer();
  std::weak_ptr<VELKNewApTimerViewController> weak = weakSelf<VELKNewApTimerViewController>();
  currentWiFiInfoAllTimer = velk::RunLoop::main().scheduleTimer(kTwoBandRefreshSeconds, true, [weak](velk::Timer& t) {
    if (auto self = weak.lock()) {
      self->updateWiFi24GAnd5G();
    } else {
      // A repeating timer would go on firing after its screen has gone, so it ends itself in that
      // case.
      t.invalidate();
    }
  });
}

void VELKNewApTimerViewController::stopWiFiAllTimer() {
  if (currentWiFiInfoAllTimer) currentWiFiInfoAllTimer->invalidate();
  currentWiFiInfoAllTimer.reset();
}

// The polled counterpart of loadWiFiState24GAnd5G: it leaves wifiIsOn to updateUIs and does not
// ask for the bridge mode again.
void VELKNewApTimerViewController::updateWiFi24GAnd5G() {
  std::weak_ptr<VELKNewApTimerViewController> weak = weakSelf<VELKNewApTimerViewController>();
  VELKServiceDispacher::shareInstance().sendCommand(
      velk::api::newCommand<VELKGetSSIDInfoAllCommand>(), std::make_shared<VELKGetSSIDInfoParser>(),
      [weak](const VELKResult& result) {
        auto self = weak.lock();
        auto all = recordOf<VELKAllSSIDInfo>(result);
        if (!self || !all) return;
        self->currentWiFiInfoAll = all;
        self->updateUIs();
      },
      [weak](const VELKErrorRef& error) {
        if (auto self = weak.lock()) self->showReadFailure(error);
      });
}

// The table and enableTimerConfig, written for the first screen, ask this method for the timer's
// state, here answered from timerInfo. Off until that record has arrived.
bool VELKNewApTimerViewController::storedTimerEnable() const { return timerInfo && timerInfo->timer_enable != 0; }

void VELKNewApTimerViewController::updateUIs() {
  if (!tableView) return;
  setTimeButtonsEnabled(true);
  // The source of the Wi-Fi state depends on the model: the two-band record, where a missing one
  // means off, or the router's wireless record, where a missing one leaves wifiIsOn unchanged.
  if (isDualBand()) {
    const auto& all = currentWiFiInfoAll;
    wifiIsOn = all && ((all->ssidInfo24 && all->ssidInfo24->enable) || (all->ssidInfo5 && all->ssidInfo5->enable));
  } else if (auto info = storedBaseInfo()) {
    wifiIsOn = info->wire_enable != 0;
  }
  if (timerInfo) {
    auto shown = velk::wifi::shownTimes(timerInfo->timer_day, timerInfo->start_hour, timerInfo->start_minute,
                                        timerInfo->end_hour, timerInfo->end_minute);
    setTimeTexts(shown.off, shown.on);
    if (!hasResetTimer) setTimeButtonsEnabled(timerInfo->timer_enable != 0);
  }
  tableView->reloadData();
}

void VELKNewApTimerViewController::enableTimerConfig() { VELKWiFiTimerViewController::enableTimerConfig(); }

void VELKNewApTimerViewController::requestToSetWiFiTimer() {
  // The same gates as in the first screen, but no stored wireless record is required, because
  // newTimerForWrite builds what is sent.
  if (!VELKRouterCheck::checkRouterAvailable(*this, true)) {
    updateUIs();
    return;
  }
  const bool switchOn = switchCell && switchCell->switchControl()->isOn();
  std::weak_ptr<VELKNewApTimerViewController> weak = weakSelf<VELKNewApTimerViewController>();
  if (switchOn && !VELKRouterCheck::currentrRouterIsInRemoteState()) {
    showLogin(localizedString("需要绑定到Orb帐户才能设置“WiFi定时开关” "), [weak] {
      if (auto self = weak.lock()) self->updateUIs();
    });
    return;
  }
  if (onTimeText() == offTimeText()) {
    updateUIs();
    ShowToast::showToast(*this, 1, localizedString("开启时间和关闭时间不能相同"));
    return;
  }
  bool enable = switchOn;
  if (timerShouldEnable) {
    timerShouldEnable = false;
    enable = true;
  }
  // timerInfo takes this record only when the router has accepted it. Nothing has to be undone
  // after a failure, and the failure handler can set the switch from storedTimerEnable.
  auto written = velk::wifi::newTimerForWrite(timerInfo, enable, offTimeText(), onTimeText());
  ShowToast::showToastAutoDismiss(*this, 2, "", false);
  auto command = velk::api::newCommand<VELKNewTimerCommand>();
  command->action = "set";
  command->timerInfo = written;
  VELKServiceDispacher::shareInstance().sendCommand(
      command, std::make_shared<VELKCGIParser>(),
      [weak, written](const VELKResult&) {
        auto self = weak.lock();
        if (!self) return;
        // refreshAfterWrite reads the Wi-Fi state but not the schedule, so the record just written
        // is what the screen shows from now on.
        self->timerInfo = written;
        ShowToast::dismissToast(*self, 0.5);
        self->refreshAfterWrite();
      },
      [weak](const VELKErrorRef& error) {
        auto self = weak.lock();
        if (!self) return;
        CommonHandleError::doCommonHandleForError(*self, error);
        if (self->switchCell) self->switchCell->switchControl()->setOn(self->storedTimerEnable());
        self->updateUIs();
      });
}

// Serves both a written schedule and a switched Wi-Fi. On two bands the reply comes straight back
// to this screen; on one band the manager is asked, and the screen hears of a change through the
// observer set in startLoading.
void VELKNewApTimerViewController::refreshAfterWrite() {
  std::weak_ptr<VELKNewApTimerViewController> weak = weakSelf<VELKNewApTimerViewController>();
  pending_.push_back(velk::RunLoop::main().postAfter(kRereadAfterWrite, [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->isDualBand()) {
      self->updateWiFi24GAnd5G();
    } else {
      VELKRouterManager::manager().requestWirelessBaseInfo();
    }
  }));
}

void VELKNewApTimerViewController::afterWiFiSwitched() { refreshAfterWrite(); }

// ============================================================================

namespace velk::wifi {

// The time goes into titleExtendLabel, the label that onTimeText and offTimeText read back. Its
// colour is left to setTimeButtonsEnabled, since it depends on whether the time can be changed.
std::shared_ptr<VELKTitleExtendButton> makeScheduleTimeButton(Rect frame, const std::string& caption,
                                                             const std::string& time) {
  auto button = make<VELKTitleExtendButton>(frame);
  auto sub = button->subTitleLabel();
  sub->setText(caption);
  sub->setTextColor(kTimerGrey);
  sub->setFont(Font::system(14 * timerScale()));
  sub->setTextAlignment(TextAlignment::Center);
  auto title = button->titleExtendLabel();
  title->setText(time);
  title->setFont(Font::boldSystem(26 * timerScale()));
  title->setTextAlignment(TextAlignment::Center);
  return button;
}

void registerWiFiTimerScreens() {
  velk::ui::registerScreen<VELKWiFiTimerViewController>("VELKWiFiTimerViewController");
  // The app centre gives the screen the model number of the router's function list.
  velk::ui::ScreenFactory::shared().registerMaker("VELKNewApTimerViewController", [] {
    // The model is set before the screen is handed out, because startLoading asks isDualBand as
    // soon as the view loads. Each step to the model number may be null, and then the screen is
    // returned without one.
    auto screen = std::make_shared<VELKNewApTimerViewController>();
    auto router = VELKRouterManager::manager().currentRouter();
    if (router && router->funcListInfo && router->funcListInfo->routerInfo) {
      screen->setDeviceModel(router->funcListInfo->routerInfo->getCurrentDeviceModel());
    }
    return screen;
  });
}

}  // namespace velk::wifi
