// Ground of the connected-device tests: the home screen's ground (simulated
// router, cloud and identification service, a clean session, the virtual
// clock), the device screens registered, the identification library set up
// as at launch, and the phone on the router's Wi-Fi at the address of the
// simulated router's first host.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cloud_query/cloud_query_config.h"
#include "cloud_query/identification_fixture.h"
#include "core/common_utility.h"
#include "core/http_service.h"
#include "core/service.h"
#include "devices/device_detail_screen.h"
#include "devices/device_list_screen.h"
#include "devices/host_list.h"
#include "devices/register_screens.h"
#include "home/home_fixture.h"
#include "sim/host_population.h"
#include "uikit/common_text_field.h"

namespace velk::devices_test {

inline constexpr const char* kPhoneIp = "192.168.1.2";  // host 0 of the simulated router

// While it lives, commands give up after `seconds` instead of 30, so that a
// test that waits for a time-out is short.
class QuickCommandTimeouts {
 public:
  explicit QuickCommandTimeouts(std::int32_t seconds) {
    for (const auto& config : VELKServiceDispacher::shareInstance().servicesArray()) {
      for (const auto& service : config->servives()) {
        if (auto http = std::dynamic_pointer_cast<VELKBaseHttpService>(service)) {
          saved_.emplace_back(http, http->http_timeout);
          http->http_timeout = seconds;
        }
      }
    }
  }
  ~QuickCommandTimeouts() { restore(); }
  QuickCommandTimeouts(const QuickCommandTimeouts&) = delete;
  QuickCommandTimeouts& operator=(const QuickCommandTimeouts&) = delete;
  // Whether any command's time was shortened.
  bool applied() const { return !saved_.empty(); }
  void restore() {
    for (auto& [service, seconds] : saved_) service->http_timeout = seconds;
    saved_.clear();
  }

 private:
  std::vector<std::pair<std::shared_ptr<VELKBaseHttpService>, std::int32_t>> saved_;
};

class DevicesTest : public velk::home_test::HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    velk::test::resetIdentificationLibrary();
    KZCloudQuery::sharedInstance().forgetUnknownMacs();
    cloud_query::setUpAtLaunch();
    velk::devices::registerDeviceScreens();
  }
  void TearDown() override {
    VELKDeviceMonitor::monitor().resetForTesting();
    velk::test::resetIdentificationLibrary();
    HomeTest::TearDown();
  }

  void joinAsPhone() {
    auto r = sim.routerState();
    wifi::join({r.ssid, r.bssid, "", kPhoneIp});
  }
  void loginAsPhone() {
    joinAsPhone();
    auto ended = login(sim.config().adminPassword);
    ASSERT_TRUE(ended.value) << (ended.error ? ended.error->errorMsg : "");
    settleRouterData();
  }

  // A window whose navigation stack holds a plain screen, with `screen` pushed on it.
  template <typename S>
  std::shared_ptr<S> push(std::shared_ptr<S> screen) {
    if (!window) {
      setCurrentDevice(deviceProfile("375x667"));
      window = std::make_shared<ui::Window>();
      window->setRootViewController(
          std::make_shared<VELKNavigationController>(std::make_shared<velk::session_test::PlainScreen>()));
      window->makeKeyAndVisible();
      driver.settle();
    }
    driver.visibleNavigationController()->pushViewController(screen, false);
    driver.settle();
    return screen;
  }

  // The device list once its first refresh is shown.
  std::shared_ptr<VELKDeviceListNewViewController> showList() {
    auto list = push(std::make_shared<VELKDeviceListNewViewController>());
    EXPECT_TRUE(waitFor([&] { return list->refreshCount() > 0; }));
    return list;
  }

  // The detail of the listed host with this MAC, opened by a tap on its row.
  std::shared_ptr<VELKDeviceDetailViewController> openDetail(VELKDeviceListNewViewController& list,
                                                             const std::string& mac) {
    for (int section = 0; section < list.deviceList->numberOfSections(); ++section) {
      const auto& hosts = section == 0 ? list.finalNormalListItems : list.finalBanListItems;
      for (std::size_t row = 0; row < hosts.size(); ++row) {
        if (hosts[row]->mac != mac) continue;
        EXPECT_TRUE(driver.selectRow(list.deviceList, section, static_cast<int>(row)));
        driver.settle();
        return std::dynamic_pointer_cast<VELKDeviceDetailViewController>(driver.topViewController());
      }
    }
    ADD_FAILURE() << "no row for " << mac;
    return nullptr;
  }

  // The texts shown on screen, joined by newlines.
  std::string shown() { return driver.dump(); }
  bool showsText(const std::string& text) { return driver.findFirst(ui::ViewQuery::withText(text)) != nullptr; }

  // Runs the timer loop's tick by hand and what it queued.
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      VELKTimerLoop::shareInstance().execNow();
      driver.settle();
    }
  }

  std::size_t listRequests() const { return sim.log("/app/devices/webs/getdeviceslist.cgi").size(); }

  // The simulated router's hosts, replaced by a list of our own.
  void setHosts(const nlohmann::json& hosts, const nlohmann::json& blocked = nlohmann::json::array()) {
    sim.updateRouter([&](velk::sim::RouterState& r) {
      auto& d = r.groups["devices"];
      d["hosts"] = hosts;
      d["host_count"] = hosts.size();
      d["black_list"] = blocked;
    });
  }
};

}  // namespace velk::devices_test
