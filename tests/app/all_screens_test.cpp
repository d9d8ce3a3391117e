// Every screen of the screen factory, opened by its class name as a person
// opens it on the window page (and as the script's `open` does), in the
// application started against its embedded simulated world: no text on it is
// a raw strings-table key, and its way out (the back arrow of a pushed screen,
// the close or cancel of a pop-up) works. Screens registered later are
// covered without changing this test.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/api_fixture.h"
#include "app/app_delegate.h"
#include "app/app_screens.h"
#include "app/embedded_sim.h"
#include "core/data_persister.h"
#include "session/security_data_persister.h"
#include "core/timer_loop.h"
#include "devices/device_monitor.h"
#include "home/home_view_controller.h"
#include "platform/view/driver.h"
#include "session/rom_new_updater.h"
#include "session/smart_link_hooks.h"
#include "support/screen_checks.h"
#include "uikit/alert.h"
#include "uikit/popup_presenter.h"

namespace velk::test {
namespace {

using uikit::PopupPresenter;

// Screens that by design have no way out of their own.
const std::set<std::string> kNoWayOut = {
    // The root of the application and of the kit's gallery.
    "VELKHomeViewController",
    // The wait of a restart cannot be left early; it ends by itself.
    "VELKWaitingViewController",
};

// Names without a screen yet: the entries that lead to them show the stand-in.
const std::vector<std::string> kNotBuilt = {
    "VELKDeviceListNewViewController",     // home grid
    "VELKNewSpeedViewController",          // app centre
    "VELKWiFiSettingViewController",       // settings row
    "VELKWeeklyDataReportViewController",  // weekly report
};

class AllScreensTest : public VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    std::string error;
    sim = app::startEmbeddedSimulator(&error, true);
    ASSERT_TRUE(sim) << error;
    resetSession();
    app::useSimulatedWorld(*sim);
    ui::Application::shared().reset();
    uikit::AlertView::resetAll();
    VELKTimerLoop::shareInstance().resetForTesting();
    VELKDeviceMonitor::monitor().resetForTesting();
    VELKROMNewUpdater::shareInstance().resetForTesting();
    // A fresh phone: nothing saved, so the first start greets with the welcome page.
    VELKDataPersister::sharedInstance().removeSavedAccoutInfo();
    VELKSecurityDataPersister::sharedInstance().removeSavedPWDInfo();
    VELKSecurityDataPersister::sharedInstance().saveRouter(nullptr);
    VELKLocalRepeterDataManager::shareManager().removeAll();
    app::registerBuiltScreens();
    app::registerAppScreens();
    delegate = std::make_unique<VELKAppDelegate>();
    ASSERT_TRUE(delegate->didFinishLaunchingWithOptions(nlohmann::json::object()));
    driver.settle();
  }

  void TearDown() override {
    uikit::AlertView::resetAll();
    ui::Application::shared().reset();
    delegate.reset();
    VELKDeviceMonitor::monitor().resetForTesting();
    VELKTimerLoop::shareInstance().resetForTesting();
    VELKROMNewUpdater::shareInstance().resetForTesting();
    VELKServiceDispacher::shareInstance().removeAllServices();
    VELKCGIHttpSystemErrorManager::sharedManager().removeAllHandlers();
    VELKWebOrbHttpSystemErrorManager::sharedManager().removeAllHandlers();
    ui::ScreenFactory::shared().setPlaceholderMaker(nullptr);
    VELKLocalRepeterDataManager::shareManager().removeAll();
    resetSession();
    config::clearOverrides();
    if (sim) sim->stop();
    VirtualClockTest::TearDown();
  }

  bool waitFor(const std::function<bool()>& cond, double seconds = 10) { return loop().runUntil(cond, seconds, kHangSeconds); }
  void pass(double seconds) { loop().runUntil([] { return false; }, seconds, kHangSeconds); }
  std::shared_ptr<ui::View> shown(const std::string& id) {
    ui::ViewQuery q = ui::ViewQuery::withId(id);
    q.onScreenOnly = true;
    return driver.findTop(q);
  }
  std::shared_ptr<VELKHomeViewController> home() {
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(delegate->window->rootViewController());
    return nav ? std::dynamic_pointer_cast<VELKHomeViewController>(nav->viewControllers().front()) : nullptr;
  }

  // Back to the home screen alone, whatever the last screen left open.
  void backHome() {
    uikit::AlertView::resetAll();
    auto h = home();
    ASSERT_TRUE(h);
    h->dismissViewController(false);
    h->navigationController()->popToRootViewController(false);
    PopupPresenter::dismissPopupViewController(*h, -1);
    h->closePopover(false);
    ui::ViewController::finishTransitions();
    pass(1);
  }

  std::unique_ptr<sim::Simulator> sim;
  std::unique_ptr<VELKAppDelegate> delegate;
  ui::Driver driver;
};

TEST_F(AllScreensTest, EveryScreenShowsNoRawKeyAndItsWayOutWorks) {
  // The first start: the welcome page of the administrator login, then its password page.
  ASSERT_TRUE(waitFor([&] { return shown("joinRouter") != nullptr; }));
  EXPECT_EQ(rawKeysOnScreen(), std::vector<std::string>{}) << "the welcome page";
  ASSERT_TRUE(driver.tap(shown("joinRouter")));
  pass(1);
  ASSERT_TRUE(shown("adminPassword"));
  EXPECT_EQ(rawKeysOnScreen(), std::vector<std::string>{}) << "the password page";
  driver.focus(shown("adminPassword"));
  driver.type("simadmin1");
  ASSERT_TRUE(driver.tap(shown("adminLogin")));
  ASSERT_TRUE(waitFor([&] { return VELKRouterManager::manager().currentRouter() != nullptr; }));
  pass(4);

  // An extender found earlier: the router list has two entries to offer.
  VELKLocalRepeterInfo extender;
  extender.mac = "C8:EE:A6:30:40:51";
  extender.ssid = "Sim-WiFi-EXT";
  VELKLocalRepeterDataManager::shareManager().addLocalFoundRepeter(extender);

  std::vector<std::string> names = ui::ScreenFactory::shared().registeredNames();
  ASSERT_GT(names.size(), 40u);
  names.insert(names.end(), kNotBuilt.begin(), kNotBuilt.end());
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    backHome();
    ASSERT_TRUE(driver.openScreen(name));
    pass(3);
    EXPECT_EQ(rawKeysOnScreen(), std::vector<std::string>{});
    if (kNoWayOut.count(name)) continue;
    auto layer = topLayer(driver);
    EXPECT_NE(layer.kind, ShownLayer::Kind::Root) << "shown as the root, with nothing to leave to";
    EXPECT_EQ(leaveByWayOut(driver), "");
  }
}

}  // namespace
}  // namespace velk::test
