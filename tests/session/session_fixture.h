// Ground of the router session tests: the simulated router and cloud on
// loopback, the services registered as at start-up, a clean session, the main
// run loop on the virtual clock (requests in flight hold it, so time moves
// only between exchanges) and a window for the screens of the reactions.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/api_fixture.h"
#include "core/settings_keys.h"
#include "core/timer_loop.h"
#include "platform/device.h"
#include "platform/settings.h"
#include "platform/view/driver.h"
#include "session/local_device_detector.h"
#include "session/local_router_monitor.h"
#include "uikit/alert.h"
#include "uikit/base_view_controller.h"
#include "uikit/navigation.h"

namespace velk::session_test {

using velk::test::Outcome;

// The names of chosen notifications, in the order they were posted.
class NotificationLog {
 public:
  explicit NotificationLog(std::vector<std::string> names) {
    for (const auto& name : names) {
      tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
          name, nullptr, nullptr, [this, name](const Notification& n) {
            posted.push_back(name);
            last[name] = n;
          }));
    }
  }
  ~NotificationLog() {
    for (auto& t : tokens_) NotificationCenter::defaultCenter().removeObserver(t);
  }
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& p : posted) n += p == name;
    return n;
  }
  void clear() { posted.clear(); }

  std::vector<std::string> posted;
  std::map<std::string, Notification> last;

 private:
  std::vector<ObserverToken> tokens_;
};

// A plain screen of the application, for the reactions that act on a screen.
class PlainScreen : public VELKBaseViewController {
 public:
  std::string className() const override { return "PlainScreen"; }
  void banAllRequestToRouter() override { ++bans; }
  void allowAllRequestToRouter() override { ++allows; }
  int bans = 0, allows = 0;
};

class SessionTest : public velk::test::VirtualClockTest {
 protected:
  static constexpr const char* kOtherSsid = "Cafe";
  static constexpr const char* kOtherBssid = "00:11:22:33:44:55";

  void SetUp() override {
    VirtualClockTest::SetUp();
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    velk::app::useSimulator(sim);
    velk::test::resetSession();
    velk::test::registerServices();
    SettingsStore::standard().setBool(settings_keys::kNotAllowPop, false);
    VELKTimerLoop::shareInstance().resetForTesting();
    ui::Application::shared().reset();
    uikit::AlertView::resetAll();
  }

  void TearDown() override {
    uikit::AlertView::resetAll();
    ui::Application::shared().reset();
    window.reset();
    VELKTimerLoop::shareInstance().resetForTesting();
    VELKServiceDispacher::shareInstance().removeAllServices();
    velk::test::resetSession();
    config::clearOverrides();
    sim.stop();
    VirtualClockTest::TearDown();
  }

  // Runs the loop until cond holds, at most `seconds` of the virtual clock.
  bool waitFor(const std::function<bool()>& cond, double seconds = 10) { return loop().runUntil(cond, seconds, kHangSeconds); }
  // Lets `seconds` of the virtual clock pass, with every exchange it starts.
  void pass(double seconds) {
    loop().runUntil([] { return false; }, seconds, kHangSeconds);
  }
  // Waits until the data requests of a router change have answered.
  void settleRouterData() {
    EXPECT_TRUE(waitFor([] { return VELKRouterManager::manager().pendingDataRequests() == 0; }));
  }

  void joinRouterWifi() {
    auto r = sim.routerState();
    wifi::join({r.ssid, r.bssid});
  }

  struct LoginEnd {
    std::optional<nlohmann::json> value;
    VELKErrorRef error;
    int calls = 0;
  };
  // Logs in with a password as typed; the outcome once it came.
  LoginEnd login(const std::string& password) {
    auto ended = std::make_shared<LoginEnd>();
    VELKLoginManager::doLogin(
        password, [ended](const nlohmann::json& v) { ended->value = v, ended->calls++; },
        [ended](const VELKErrorRef& e) { ended->error = e, ended->calls++; });
    EXPECT_TRUE(waitFor([&] { return ended->calls > 0; }));
    return *ended;
  }
  void loginLocally() {
    joinRouterWifi();
    auto ended = login(sim.config().adminPassword);
    ASSERT_TRUE(ended.value) << (ended.error ? ended.error->errorMsg : "");
    settleRouterData();
  }

  // A signed-in account of the cloud that holds the simulated router.
  std::shared_ptr<VELKAccount> signInWithRouter(const std::shared_ptr<VELKCorvane>& router) {
    auto r = sim.routerState();
    sim.updateCloud([&](velk::sim::CloudState& c) { c.accounts.push_back({"tester", "testq;testt", {r.rid}}); });
    auto account = std::make_shared<VELKAccount>();
    account->qid = "1001";
    account->username = "tester";
    account->q = "testq";
    account->t = "testt";
    auto& accounts = VELKAccountManager::shareInstance();
    accounts.setCurrentAccount(account);
    router->routerBindInfo->routerId = r.rid;
    router->routerBindInfo->hasBind = true;
    accounts.addAccount(account, {router});
    return account;
  }

  std::shared_ptr<Outcome> send(std::shared_ptr<VELKCommand> command, std::shared_ptr<VELKBaseHttpParser> parser) {
    auto out = std::make_shared<Outcome>();
    VELKServiceDispacher::shareInstance().sendCommand(
        std::move(command), std::move(parser),
        [out](const VELKResult& r) {
          out->successes++;
          out->result = r;
        },
        [out](const VELKErrorRef& e) {
          out->failures++;
          out->error = e;
        });
    EXPECT_TRUE(waitFor([&] { return out->done(); }));
    return out;
  }

  // A window whose navigation stack shows one plain screen.
  std::shared_ptr<PlainScreen> showScreen() {
    setCurrentDevice(deviceProfile("320x568"));
    auto screen = std::make_shared<PlainScreen>();
    window = std::make_shared<ui::Window>();
    window->setRootViewController(std::make_shared<VELKNavigationController>(screen));
    window->makeKeyAndVisible();
    driver.settle();
    return screen;
  }

  std::vector<velk::sim::LogEntry> requests(const std::string& path) const { return sim.log(path); }

  velk::sim::Simulator sim;
  ui::Driver driver;
  std::shared_ptr<ui::Window> window;
};

using Names = std::vector<std::string>;

// The router notifications the tests watch, as texts.
inline const std::string kChanged = kNotificationCurrentRouterChanged;
inline const std::string kRemote = kNotificationCurrentRouterRemoteStateChanged;
inline const std::string kOnline = kNotificationRouterOnlineStateChanged;
inline const std::string kDetection = kNotificationDetectionLocalDevice;

}  // namespace velk::session_test
