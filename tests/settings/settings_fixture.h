// Ground of the settings tests: the session fixture with a window whose root
// stands for the home screen, the settings screens registered, and helpers to
// push a screen, read toasts and answer alerts.
#pragma once

#include <memory>
#include <string>

#include "platform/share_kits.h"
#include "session/account.h"
#include "session/current_router.h"
#include "session/session_fixture.h"
#include "settings/settings_common.h"
#include "share/kz_share.h"
#include "uikit/alert.h"
#include "uikit/hud.h"

namespace velk::settings_test {

class SettingsTest : public velk::session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    velk::settings::registerSettingsScreens();
    sharekit::ShareKit::messaging().reset();
    sharekit::ShareKit::microblog().reset();
    KZShare::shareInstance().resetForTesting();
    home = showScreen();
  }

  template <typename T>
  std::shared_ptr<T> push() {
    auto screen = std::make_shared<T>();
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

  std::shared_ptr<velk::session_test::PlainScreen> home;
};

}  // namespace velk::settings_test
