// The Wi-Fi timer screens, the indicator-light schedule and the time picker
// against the simulated router: what a tap sends, what the router then does
// over its clock, and how refusals and odd replies show.
#include <gtest/gtest.h>

#include "platform/strings.h"
#include "wifi/led_schedule_screen.h"
#include "wifi/wifi_timer_screen.h"
#include "schedule_fixture.h"

namespace velk::wifi_test {
namespace {

// Taps through the timer, indicator-light and picker screens and checks three sides of each
// action: the form the router received, the texts and switches on the screen, and the radio after
// the router's clock has moved. A test first takes over the router, then opens a screen and waits
// for its first read, and then flips switches or picks times. The phone's clock is a replaceable
// function fixed at noon, apart from the router's clock that routerTime and routerAdvance move.
// Request counts are often compared with an earlier count, because reads and writes may share a
// path.
constexpr const char* kBaseSet = "/router/wire_bas_ap_set.cgi";
constexpr const char* kApTimer = "/app/new_ap_timer/webs/ap_timer.cgi";
constexpr const char* kLedSet = "/app/universal_app/webs/led_ctrl_set.cgi";
constexpr const char* kWifiSwitch = "/webOrb/wifiswitch.cgi";

// The phone's clock at noon today, outside the default off period.
velk::Date noonToday() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  t.tm_hour = 12;
  t.tm_min = 0;
  t.tm_sec = 0;
  // The fields are local time, and mktime turns them back as such, so noon holds in whatever time
  // zone the tests run.
  return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

class TimerScreenTest : public WifiScreenTest {
 protected:
  void SetUp() override {
    WifiScreenTest::SetUp();
    // A fixed noon keeps the off-period warning from depending on the hour of the test run.
    VELKWiFiTimerViewController::phoneClock() = [] { return noonToday(); };
  }
  void TearDown() override {
    // The clock function is reached through the class, not through a screen, so it outlives the
    // test and would stay at noon for later ones if not put back.
    VELKWiFiTimerViewController::phoneClock() = [] { return std::chrono::system_clock::now(); };
    WifiScreenTest::TearDown();
  }

  // The router managed on its Wi-Fi by a signed-in owner, as enabling the timer asks.
  void manageAsOwner() {
    auto router = manageLocally();
    signInWithRouter(router);
    driver.settle();
  }

  template <typename T>
  std::shared_ptr<T> openTimer() {
    auto screen = push(std::make_shared<T>());
    // Lets the screen's opening requests be answered, so that flips act on a loaded record.
    pass(2);
    return screen;
  }

  // Flips a switch; its request has been answered and its toast still shows.
  void flip(const std::shared_ptr<VELKSwitchCell>& cell) {
    // A failed ASSERT leaves just this helper; the calling test goes on with its next line.
    ASSERT_TRUE(cell);
    ASSERT_TRUE(driver.tap(cell->switchControl()));
    pass(0.5);
  }

  template <typename T>
  void pickOn(T& screen, int h, int m) {
    // The start button holds the time the Wi-Fi comes on, which is written as end_hour and
    // end_minute. The sheet is fetched by a function because the tap inside pick opens it first.
    pick(screen, screen.startTimerBtn, h, m, [&] { return screen.datePicker; });
  }
  template <typename T>
  void pickOff(T& screen, int h, int m) {
    // The end button holds the time the Wi-Fi goes off, which the record calls start_hour and
    // start_minute.
    pick(screen, screen.endTimerBtn, h, m, [&] { return screen.datePicker; });
  }
};

TEST_F(TimerScreenTest, EnablingWritesTheWholeBaseRecordAndTheRadioGoesOffAtElevenOfTheRouterClock) {
  manageAsOwner();
  auto screen = openTimer<VELKWiFiTimerViewController>();
  EXPECT_EQ(screen->offTimeText(), "23:00");
  EXPECT_EQ(screen->onTimeText(), "07:00");
  // The time buttons stay locked until the timer is enabled.
  EXPECT_FALSE(screen->startTimerBtn->isEnabled());

  flip(screen->switchCell);
  ASSERT_EQ(requestCount(kBaseSet), 1u);
  auto form = lastForm(kBaseSet);
  // The base record is written whole, so fields the timer does not touch must travel along; a
  // dropped or added field changes this count.
  EXPECT_EQ(form.size(), 26u) << form.dump();
  EXPECT_EQ(form["timer_enable"], "1");
  EXPECT_EQ(form["timer_day"], "7 1 2 3 4 5 6");
  EXPECT_EQ(form["start_hour"], "23");
  EXPECT_EQ(form["start_minute"], "00");
  EXPECT_EQ(form["end_hour"], "07");
  EXPECT_EQ(form["end_minute"], "00");
  EXPECT_TRUE(screen->startTimerBtn->isEnabled());

  routerTime(22, 59);
  // 22:59:00 plus 30 seconds is 22:59:30, still on; the next 31 make 23:00:01, one second into the
  // period.
  routerAdvance(30);
  EXPECT_TRUE(routerRadioOn());
  routerAdvance(31);
  EXPECT_FALSE(routerRadioOn());
  // Eight hours later the period is over.
  routerAdvance(8 * 3600);
  EXPECT_TRUE(routerRadioOn());
}

TEST_F(TimerScreenTest, TheOffPeriodMustLastFiveMinutesAcrossMidnight) {
  manageAsOwner();
  auto screen = openTimer<VELKWiFiTimerViewController>();
  flip(screen->switchCell);
  pass(2);
  pickOff(*screen, 23, 58);
  EXPECT_EQ(screen->offTimeText(), "23:58");
  EXPECT_EQ(lastForm(kBaseSet)["start_minute"], "58");
  // Taken after the accepted change, so later checks can tell a refused pick (same count) from an
  // accepted one (one more).
  const auto writes = requestCount(kBaseSet);
  pass(2);

  // From 23:58 to 00:02 is 4 minutes, so the screen must keep 07:00 and send nothing.
  pickOn(*screen, 0, 2);
  EXPECT_EQ(toastOn(*screen), "开启时间和关闭时间间隔不得小于5分钟");
  EXPECT_EQ(screen->onTimeText(), "07:00");
  EXPECT_EQ(requestCount(kBaseSet), writes);

  pass(3);
  pickOn(*screen, 0, 3);
  EXPECT_EQ(screen->onTimeText(), "00:03");
  ASSERT_EQ(requestCount(kBaseSet), writes + 1);
  EXPECT_EQ(lastForm(kBaseSet)["end_hour"], "00");
  EXPECT_EQ(lastForm(kBaseSet)["end_minute"], "03");

  pass(3);
  // The on time is now 00:03, so the same value on the other button meets the equality rule.
  pickOff(*screen, 0, 3);
  EXPECT_EQ(toastOn(*screen), "开启时间和关闭时间不能相同");
  EXPECT_EQ(screen->offTimeText(), "23:58");
}

TEST_F(TimerScreenTest, EnablingWithoutABoundAccountAsksForTheLoginAndSendsNothing) {
  // Managed on its Wi-Fi but with no account signed in, unlike manageAsOwner.
  manageLocally();
  auto screen = openTimer<VELKWiFiTimerViewController>();
  flip(screen->switchCell);
  EXPECT_EQ(requestCount(kBaseSet), 0u);
  // The tap has already moved the switch, so the screen must move it back when it opens the login.
  EXPECT_FALSE(screen->switchCell->switchControl()->isOn());
  auto top = driver.topViewController();
  ASSERT_TRUE(top);
  EXPECT_EQ(top->className(), "VELKRemoteAccountLoginViewController");
}

TEST_F(TimerScreenTest, AFailedWritePutsTheStoredRecordAndTheSwitchBack) {
  manageAsOwner();
  auto screen = openTimer<VELKWiFiTimerViewController>();
  // Added once the screen has loaded, so the single fault is spent on the write.
  failOnce(kBaseSet, sim::FaultKind::Http500);
  flip(screen->switchCell);
  EXPECT_EQ(requestCount(kBaseSet), 1u);
  EXPECT_FALSE(screen->switchCell->switchControl()->isOn());
  // Read from the manager, not from the screen: the record shared by other screens must not keep
  // the enabled flag of a write that failed.
  auto stored = VELKRouterManager::manager().currentRouter()->wirelessBaseInfo();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->timer_enable, 0);
  EXPECT_FALSE(screen->startTimerBtn->isEnabled());
}

TEST_F(TimerScreenTest, TheSwitchTurnsTheRadioOffFifteenSecondsLater) {
  manageAsOwner();
  auto screen = openTimer<VELKWiFiTimerViewController>();
  // The tap inverts the present state, so the radio must be on for it to mean turning off.
  ASSERT_TRUE(screen->wifiIsOn);
  flip(screen->switchWiFiCell);
  ASSERT_TRUE(answerAlert("继续关闭"));
  pass(0.3);
  ASSERT_EQ(requestCount(kWifiSwitch), 1u);
  EXPECT_EQ(lastForm(kWifiSwitch)["switch"], "0");
  EXPECT_EQ(toastOn(*screen), "15秒后将会为您关闭WiFi");
  // The router has accepted the order but waits out the delay; 16 seconds on its own clock carry
  // it past the 15.
  EXPECT_TRUE(routerRadioOn());
  routerAdvance(16);
  EXPECT_FALSE(routerRadioOn());
}

TEST_F(TimerScreenTest, ASwitchReplyThatIsNotTheExpectedRecordCountsAsAFailure) {
  // Through the cloud, a reply whose relayed record has the wrong shape.
  manageRemotely();
  auto screen = openTimer<VELKWiFiTimerViewController>();
  ASSERT_TRUE(screen->wifiIsOn);
  // Puts the screen in the off state by hand, so that the tap asks for turning on. The reload is
  // needed to make the visible switch follow the flag.
  screen->wifiIsOn = false;
  screen->tableView->reloadData();
  auto fault = velk::sim::Fault::at(sim::FaultKind::WrongShape, "/api/wifi/wifiswitch").on("cloud").hits(1);
  sim.addFault(fault);
  flip(screen->switchWiFiCell);
  EXPECT_EQ(sim.log("/api/wifi/wifiswitch").size(), 1u);
  EXPECT_FALSE(screen->switchWiFiCell->switchControl()->isOn());
  // A reply that arrives but cannot be read must leave the flag as it was, the same as a request
  // that fails.
  EXPECT_FALSE(screen->wifiIsOn);
  EXPECT_EQ(toastOn(*screen), "无线网WiFi开启失败，请稍后重试！");
}

TEST_F(TimerScreenTest, TheSwitchIsRefusedInRelayMode) {
  manageAsOwner();
  auto screen = openTimer<VELKWiFiTimerViewController>();
  screen->isWispMode = true;
  flip(screen->switchWiFiCell);
  // The tap's change is undone, and the refusal comes before a request is sent.
  EXPECT_TRUE(screen->switchWiFiCell->switchControl()->isOn());
  EXPECT_EQ(toastOn(*screen), "桥接模式下无法使用WiFi开关功能!");
  EXPECT_EQ(requestCount(kWifiSwitch), 0u);
}

TEST_F(TimerScreenTest, TheOffPeriodWarningComesOnNewFirmwareWhenNowIsInThePeriod) {
  manageAsOwner();
  // The rule's lowest warning version; one build lower would enable the timer without asking.
  VELKRouterManager::manager().currentRouter()->version = "HALO8_G7R-V1.0.11.30426";
  // Replaces the noon set in SetUp with a time inside 23:00-07:00; TearDown restores the real
  // clock.
  VELKWiFiTimerViewController::phoneClock() = [] { return noonToday() + std::chrono::hours(12); };  // midnight
  auto screen = openTimer<VELKWiFiTimerViewController>();
  flip(screen->switchCell);
  // The write waits for the answer to the warning.
  EXPECT_EQ(requestCount(kBaseSet), 0u);
  ASSERT_TRUE(answerAlert("继续启用"));
  pass(2);
  EXPECT_EQ(requestCount(kBaseSet), 1u);
  EXPECT_EQ(lastForm(kBaseSet)["timer_enable"], "1");
}

TEST_F(TimerScreenTest, TheSeparateInterfaceWritesItsOwnRecordAndTheRouterFollowsIt) {
  manageAsOwner();
  auto screen = openTimer<VELKNewApTimerViewController>();
  ASSERT_TRUE(screen->timerInfo);
  flip(screen->switchCell);
  // Read and write go to one path and differ by the form's action, so the last form is the write.
  ASSERT_EQ(requestCount(kApTimer), 2u);  // the read, then the write
  auto form = lastForm(kApTimer);
  EXPECT_EQ(form["action"], "set");
  EXPECT_EQ(form["timer_enable"], "1");
  EXPECT_EQ(form["timer_day"], "7 1 2 3 4 5 6");
  EXPECT_EQ(form["start_hour"], "23");
  EXPECT_EQ(form["end_hour"], "07");
  EXPECT_EQ(requestCount(kBaseSet), 0u);

  routerTime(22, 59);
  // 22:59:00 plus 61 seconds is 23:00:01.
  routerAdvance(61);
  EXPECT_FALSE(routerRadioOn());

  // Disabling keeps the router's times whatever the buttons show.
  routerAdvance(8 * 3600);
  ASSERT_TRUE(routerRadioOn());
  pass(2);
  flip(screen->switchCell);
  form = lastForm(kApTimer);
  EXPECT_EQ(form["timer_enable"], "0");
  EXPECT_EQ(form["start_hour"], "23");
}

TEST_F(TimerScreenTest, TheTwoBandRefreshNeverOutlivesTheScreen) {
  manageAsOwner();
  constexpr const char* kAllBands = "/router/wireless_all_config.cgi";
  {
    // Held just within this block, so after the pop the test itself no longer keeps the screen
    // alive.
    auto screen = std::make_shared<VELKNewApTimerViewController>();
    // The model is set before the push, so that it is known when the screen appears.
    screen->setDeviceModel(3);
    push(screen);
    pass(1);
    home->navigationController()->popViewController(false);
    driver.settle();
  }
  const auto before = requestCount(kAllBands);
  pass(20);
  EXPECT_EQ(requestCount(kAllBands), before);

  auto shown = std::make_shared<VELKNewApTimerViewController>();
  shown->setDeviceModel(3);
  push(shown);
  // Eleven seconds must bring at least two requests, which shows that the refresh repeats.
  pass(11);
  EXPECT_GE(requestCount(kAllBands), before + 2);
  // The variable shown still holds this screen, so here leaving the window has to stop the
  // refresh, not destruction.
  home->navigationController()->popViewController(false);
  driver.settle();
  const auto after = requestCount(kAllBands);
  pass(20);
  EXPECT_EQ(requestCount(kAllBands), after);
}

// ---- the indicator lights -----------------------------------------------------------------

TEST_F(TimerScreenTest, TheLedSwitchSendsTheWholeScheduleWithTwoDigitTimes) {
  manageLocally();
  auto screen = push(std::make_shared<VELKLedLightSettingViewController>());
  pass(2);
  ASSERT_TRUE(screen->info);
  EXPECT_EQ(screen->offTimeText(), "23:00");
  EXPECT_EQ(screen->onTimeText(), "07:00");

  // A time alone waits for the next write while the router's timer flag is 0.
  pick(*screen, screen->endTimerBtn, 1, 5, [&] { return screen->datePicker; });
  EXPECT_EQ(screen->offTimeText(), "01:05");
  EXPECT_EQ(requestCount(kLedSet), 0u);
  pass(2);

  // Turned off (the router starts with the switch on): the times show the
  // record's again, disabled.
  flip(screen->switchCell);
  ASSERT_EQ(requestCount(kLedSet), 1u);
  EXPECT_EQ(lastForm(kLedSet)["enable"], "0");
  EXPECT_FALSE(screen->startTimerBtn->isEnabled());
  // The 01:05 picked earlier was never written, so turning off drops it and shows the record's
  // 23:00.
  EXPECT_EQ(screen->offTimeText(), "23:00");
  pass(2);

  flip(screen->switchCell);
  ASSERT_EQ(requestCount(kLedSet), 2u);
  auto form = lastForm(kLedSet);
  EXPECT_EQ(form["enable"], "1");
  EXPECT_EQ(form["timer_enable"], "1");
  EXPECT_EQ(form["timer_day"], "7 1 2 3 4 5 6");
  EXPECT_EQ(form["start_hour"], "23");
  EXPECT_EQ(form["start_minute"], "00");
  EXPECT_EQ(form["end_hour"], "07");
  EXPECT_EQ(form["end_minute"], "00");
  pass(2);

  // With the timer on, a new time is written at once.
  pick(*screen, screen->endTimerBtn, 1, 5, [&] { return screen->datePicker; });
  ASSERT_EQ(requestCount(kLedSet), 3u);
  // The off time goes into the start fields here too: 01:05 becomes 01 and 05.
  EXPECT_EQ(lastForm(kLedSet)["start_hour"], "01");
  EXPECT_EQ(lastForm(kLedSet)["start_minute"], "05");
  pass(2);

  // Same time as the other button: refused, both texts stay.
  pick(*screen, screen->startTimerBtn, 1, 5, [&] { return screen->datePicker; });
  EXPECT_EQ(toastOn(*screen), "开启时间和关闭时间不能相同");
  EXPECT_EQ(screen->onTimeText(), "07:00");
  EXPECT_EQ(requestCount(kLedSet), 3u);

  // The router reports the lights dark while the period runs.
  routerTime(2, 0);
  // A second screen reads the router afresh, where the first would still show its own copy.
  auto reread = push(std::make_shared<VELKLedLightSettingViewController>());
  pass(2);
  ASSERT_TRUE(reread->info);
  EXPECT_EQ(reread->info->status, 0);
  EXPECT_EQ(reread->offTimeText(), "01:05");
}

// ---- the time picker ----------------------------------------------------------------------

TEST_F(TimerScreenTest, ThePickerTitleFollowsItsTypeAndNeedsADelegateToConfirm) {
  struct Case {
    std::int64_t type;
    bool isOpen;
    const char* title;
  } cases[] = {
      {0, true, "setting wifi start time"},      {1, false, "setting wifi close time"},
      {2, true, "setting led start time"},       {2, false, "setting led close time"},
      {3, true, "setting Thunder start time"},   {7, false, "setting wifi close time"},
  };
  for (const auto& c : cases) {
    auto picker = std::make_shared<VELKDatePickerViewController>();
    picker->view();
    picker->setPickerType(c.type);
    picker->setIsOpen(c.isOpen);
    // Types 0 and 1 both mean Wi-Fi, and an unknown type such as 7 falls back to the Wi-Fi titles;
    // isOpen chooses start or close.
    EXPECT_EQ(picker->titleLable()->text(), velk::localizedString(c.title)) << c.type << " " << c.isOpen;
  }
  auto lone = std::make_shared<VELKDatePickerViewController>();
  lone->view();
  lone->confirm();
  // Without a delegate to receive the time, confirming must not count as a choice made.
  EXPECT_FALSE(lone->hasSetted());
}

TEST_F(TimerScreenTest, ClosingTheSheetByItsBackdropChangesNothing) {
  manageAsOwner();
  auto screen = openTimer<VELKWiFiTimerViewController>();
  flip(screen->switchCell);
  pass(2);
  const auto writes = requestCount(kBaseSet);
  ASSERT_TRUE(driver.tap(screen->startTimerBtn));
  pass(0.5);
  ASSERT_TRUE(screen->datePicker);
  // The wheel starts at the button's present time, 07:00.
  EXPECT_EQ(screen->datePicker->picker()->hour(), 7);
  EXPECT_EQ(screen->datePicker->picker()->minute(), 0);
  // A tap on a row two below the middle turns the wheel to it.
  ASSERT_TRUE(driver.tap(driver.findFirst(ui::ViewQuery::withId("hour+2"))));
  // Two rows below 7 is 9. The wheel has really moved, so the unchanged button text below shows
  // that the backdrop discards it.
  EXPECT_EQ(screen->datePicker->picker()->hour(), 9);
  ASSERT_TRUE(driver.tapBackdrop());
  pass(0.5);
  EXPECT_FALSE(uikit::PopupPresenter::hasPopup(*screen));
  EXPECT_EQ(screen->onTimeText(), "07:00");
  EXPECT_EQ(requestCount(kBaseSet), writes);
}

}  // namespace
}  // namespace velk::wifi_test
