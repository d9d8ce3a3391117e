// Ground of the Wi-Fi screens' tests: the settings fixture (simulated router
// and cloud, a window whose root stands for the home screen) with the Wi-Fi
// screens registered, and helpers to read what the router was sent.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "settings/settings_fixture.h"
#include "sim/wifi_air.h"
#include "uikit/hud.h"
#include "uikit/popup_presenter.h"
#include "uikit/waiting.h"
#include "wifi/wifi_screens.h"

namespace velk::wifi_test {

class WiFiTest : public velk::settings_test::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    velk::wifi_screens::registerWifiScreens();
    // The phone's own Wi-Fi settings start as on a fresh phone.
    SettingsStore::standard().removeObject("key for wifi detect");
    SettingsStore::standard().removeObject("key for router radio power pos");
  }

  // The form of the last request to a path; null when there was none.
  nlohmann::json lastForm(const std::string& path) const {
    auto log = requests(path);
    return log.empty() ? nlohmann::json() : log.back().form;
  }

  // Whether the window shows a text (a toast on the window included).
  bool shows(const std::string& text) const {
    return driver.findFirst(ui::ViewQuery::withText(text)) != nullptr;
  }

  static std::shared_ptr<VELKWaitingViewController> waitingOn(const ui::ViewController& screen) {
    return std::dynamic_pointer_cast<VELKWaitingViewController>(velk::uikit::PopupPresenter::popupViewController(screen));
  }

  // The networks the simulated router hears.
  void hear(const std::vector<velk::sim::Neighbour>& neighbours) {
    sim.updateRouter([&](velk::sim::RouterState& r) { velk::sim::setNeighbours(r, neighbours); });
  }

  // Types into a text field as a person does.
  void typeInto(const std::shared_ptr<ui::TextField>& field, const std::string& text) {
    ASSERT_TRUE(driver.focus(field));
    driver.type(text);
    driver.settle();
  }
};

}  // namespace velk::wifi_test
