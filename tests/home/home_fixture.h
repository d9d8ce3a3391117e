// Ground of the home screen tests: the simulated router and cloud (with the
// account service) on loopback, the services as at start-up, a clean session,
// no saved account or router, and the home screen at the root of the window's
// navigation stack on the virtual clock.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "account/dru_adapter.h"
#include "account_sdk/account_fixture.h"
#include "core/data_persister.h"
#include "session/security_data_persister.h"
#include "devices/device_monitor.h"
#include "home/home_view_controller.h"
#include "platform/render/png.h"
#include "platform/render/svg.h"
#include "session/session_fixture.h"
#include "sim/live_world.h"

namespace velk::home_test {

class HomeTest : public velk::session_test::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    velk::test::resetAccountSdk();
    VELKAccountManager::shareInstance().setDruAdapter(std::make_shared<VELKDRUAdapter>());
    VELKDeviceMonitor::monitor().resetForTesting();
    VELKDataPersister::sharedInstance().removeSavedAccoutInfo();
    VELKSecurityDataPersister::sharedInstance().removeSavedPWDInfo();
    VELKSecurityDataPersister::sharedInstance().saveRouter(nullptr);
    SettingsStore::standard().removeObject(settings_keys::kHasShowNeedRemoteLogin);
  }

  void TearDown() override {
    VELKDeviceMonitor::monitor().resetForTesting();
    VELKAccountManager::shareInstance().setDruAdapter(nullptr);
    home.reset();
    velk::test::resetAccountSdk();
    VELKDataPersister::sharedInstance().removeSavedAccoutInfo();
    VELKSecurityDataPersister::sharedInstance().removeSavedPWDInfo();
    SessionTest::TearDown();
  }

  // The router saved from an earlier login: its BSSID and administrator password.
  void saveRouter(const std::string& bssid, const std::string& password) {
    auto router = std::make_shared<VELKCorvane>();
    router->routerBindInfo->bssid = bssid;
    router->routerBindInfo->psw = password;
    VELKSecurityDataPersister::sharedInstance().saveRouter(router.get());
    VELKSecurityDataPersister::sharedInstance().saveRouterLoginPsw(password, bssid);
  }

  // The home screen as the application shows it at start.
  std::shared_ptr<VELKHomeViewController> showHome(const std::string& device = "375x667") {
    setCurrentDevice(deviceProfile(device));
    home = std::make_shared<VELKHomeViewController>();
    window = std::make_shared<ui::Window>();
    window->setRootViewController(std::make_shared<VELKNavigationController>(home));
    window->makeKeyAndVisible();
    driver.settle();
    return home;
  }

  // The simulated router's figures: WAN link and download speed.
  void setLink(const nlohmann::json& link) {
    sim.updateRouter([&](velk::sim::RouterState& r) { r.groups["system"]["link"] = link; });
  }
  void setDownloadSpeed(const std::string& bytesPerSecond) {
    sim.updateRouter([&](velk::sim::RouterState& r) {
      auto& counters = r.groups["devices"]["conn_speed"];
      counters["all_in_byte_speed"] = bytesPerSecond;
      counters["all_in_byte"] = "1048576";
      counters["all_out_byte"] = "524288";
    });
  }

  // Lets the slide animations end and draws.
  void settleDrawing() {
    pass(2.5);
    driver.settle();
  }

  // The header drawn as SVG and PNG into the build tree's picture folder.
  void drawHeader(const std::string& name) {
    settleDrawing();
    const std::filesystem::path dir = std::filesystem::path(VELK_PICTURE_DIR);
    std::filesystem::create_directories(dir);
    ui::SvgReport report;
    const std::string svg = ui::renderScreenSvg({}, &report);
    EXPECT_TRUE(report.missing.empty()) << name << ": assets without a picture";
    std::ofstream(dir / (name + ".svg")) << svg;
    EXPECT_TRUE(ui::writePng(svg, dir / (name + ".png"))) << name;
  }

  std::shared_ptr<VELKHomeViewController> home;
};

}  // namespace velk::home_test
