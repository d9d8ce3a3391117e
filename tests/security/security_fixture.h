// Ground of the security centre's tests: the settings fixture (simulated
// router and cloud, a window whose root stands for the home screen) with the
// security and Wi-Fi screens registered, a fresh phone's flags, and helpers
// to read the router's protections and what it was sent.
#pragma once

#include <memory>
#include <string>

#include "session/security_catalogue.h"
#include "platform/settings.h"
#include "security/register_security_screens.h"
#include "settings/settings_fixture.h"
#include "sim/security_world.h"
#include "uikit/hud.h"
#include "wifi/schedule_and_guest_screens.h"

namespace velk::security_test {

class SecurityTest : public velk::settings_test::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    velk::security_screens::registerSecurityScreens();
    velk::wifi::registerScheduleAndGuestScreens();
    SettingsStore::standard().removeObject("key for wifi detect");
    SettingsStore::standard().removeObject("first use children mode");
  }

  // The form of the last request to a path; null when there was none.
  nlohmann::json lastForm(const std::string& path) const {
    auto log = requests(path);
    return log.empty() ? nlohmann::json() : log.back().form;
  }

  bool shows(const std::string& text) const { return driver.findFirst(ui::ViewQuery::withText(text)) != nullptr; }

  // The router's protection settings as its security group holds them.
  nlohmann::json routerSecurity() { return sim.routerState().groups["security"]; }
  void setRouterSecurity(const std::function<void(nlohmann::json&)>& change) {
    sim.updateRouter([&](velk::sim::RouterState& r) { change(velk::sim::securityGroup(r)); });
  }

  static std::int32_t stateOf(const std::shared_ptr<VELKCorvane>& router, const char* item) {
    auto i = router->safeSwitch()->getItemByName(item);
    return i ? i->state : -100;
  }
};

}  // namespace velk::security_test
