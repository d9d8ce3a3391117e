// Ground of the Wi-Fi screens' tests: the session fixture with a window whose
// root stands for the home screen, the screens registered, and helpers to
// push a screen, pick a time, read toasts and answer alerts.
#pragma once

#include <memory>
#include <string>

#include "session/account.h"
#include "session/current_router.h"
#include "session/session_fixture.h"
#include "sim/live_world.h"
#include "sim/wifi_schedule.h"
#include "uikit/alert.h"
#include "uikit/hud.h"
#include "uikit/placeholder_screen.h"
#include "uikit/popup_presenter.h"
#include "wifi/schedule_and_guest_screens.h"
#include "wifi/time_picker.h"

namespace velk::wifi_test {

class WifiScreenTest : public velk::session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    velk::uikit::installPlaceholderScreens();
    velk::wifi::registerScheduleAndGuestScreens();
    home = showScreen();
  }

  template <typename T>
  std::shared_ptr<T> push(std::shared_ptr<T> screen = std::make_shared<T>()) {
    home->navigationController()->pushViewController(screen, false);
    driver.settle();
    return screen;
  }

  // The text of the screen's toast while it shows.
  static std::string toastOn(const ui::ViewController& vc) {
    auto hud = ShowToast::currentToast(vc);
    return hud && hud->isShowing() && hud->detailsLabel() ? hud->detailsLabel()->text() : "";
  }

  // Presses a button of the alert shown now.
  bool answerAlert(const std::string& button) {
    auto alert = uikit::AlertView::currentAlertView();
    if (!alert) return false;
    bool pressed = alert->pressButton(button);
    driver.settle();
    return pressed;
  }

  // Picks a time in the sheet that a tap on `button` opened and confirms it;
  // the screen's dismissed callback has run when this returns.
  void pick(ui::ViewController& screen, const std::shared_ptr<ui::Button>& button, int hour, int minute,
            const std::function<std::shared_ptr<VELKDatePickerViewController>()>& picker) {
    ASSERT_TRUE(driver.tap(button));
    pass(0.5);
    auto sheet = picker();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(uikit::PopupPresenter::hasPopup(screen));
    sheet->picker()->setHour(hour);
    sheet->picker()->setMinute(minute);
    ASSERT_TRUE(driver.tap(sheet->confirmButton()));
    pass(0.5);
    ASSERT_FALSE(uikit::PopupPresenter::hasPopup(screen));
  }

  // Manages the simulated router on its Wi-Fi, with the given firmware text.
  std::shared_ptr<VELKCorvane> manageLocally(const std::string& version = "") {
    loginLocally();
    auto router = VELKRouterManager::manager().currentRouter();
    if (!version.empty()) router->version = version;
    return router;
  }

  // The router bound to a signed-in account and reached through the cloud.
  std::shared_ptr<VELKCorvane> manageRemotely() {
    auto router = manageLocally();
    signInWithRouter(router);
    wifi::join({kOtherSsid, kOtherBssid});
    VELKRouterManager::manager().updateCurrentRouterInfoProvider();
    driver.settle();
    return router;
  }

  // The form of the last request to a path, {} when none came.
  nlohmann::json lastForm(const std::string& path) const {
    auto entries = sim.log(path);
    return entries.empty() ? nlohmann::json::object() : entries.back().form;
  }
  std::size_t requestCount(const std::string& path) const { return sim.log(path).size(); }

  // The next request to the router's path meets the fault.
  void failOnce(const std::string& path, velk::sim::FaultKind kind) {
    velk::sim::Fault fault;
    fault.path = path;
    fault.kind = kind;
    fault.times = 1;
    sim.addFault(fault);
  }

  // Moves the simulated router's clock.
  void routerTime(int hour, int minute) {
    sim.updateRouter([&](velk::sim::RouterState& r) {
      velk::sim::wifi_schedule::setTimeOfDay(r, velk::sim::live::describe(r)["clock"].get<double>(),
                                             hour * 3600 + minute * 60);
    });
  }
  void routerAdvance(double seconds) {
    sim.updateRouter([&](velk::sim::RouterState& r) { velk::sim::live::advance(r, seconds); });
  }
  bool routerRadioOn() { return velk::sim::wifi_schedule::radioOn(sim.routerState()); }

  std::shared_ptr<velk::session_test::PlainScreen> home;
};

}  // namespace velk::wifi_test
