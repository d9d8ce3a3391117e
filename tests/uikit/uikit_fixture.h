// A test of the UI kit: virtual clock, a fresh application with one key window
// on a 320 x 568 screen whose root is the application's navigation stack, and
// the view layer's driver.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/view/driver.h"
#include "platform/wifi.h"
#include "support/loop_fixture.h"
#include "uikit/alert.h"
#include "uikit/base_view_controller.h"
#include "uikit/navigation.h"
#include "session/local_device_detector.h"
#include "session/login_manager.h"

namespace velk::uikit::test {

// A plain screen that fills its bar the usual way and counts its hooks.
class SampleScreen : public VELKBaseViewController {
 public:
  explicit SampleScreen(std::string name = "SampleScreen") : name_(std::move(name)) {}
  std::string className() const override { return name_; }
  void viewDidLoad() override {
    VELKBaseViewController::viewDidLoad();
    navigationBar()->styledBar({std::vector<ui::Image>{ui::Image::named("topbar_ic_back"),
                                                       ui::Image::named("topbar_ic_back_pre")},
                                std::string("Title")});
  }
  void handleForgroundEvent() override { foregroundIntervals.push_back(intervalInBackground()); }
  void banAllRequestToRouter() override { ++bans; }
  void allowAllRequestToRouter() override { ++allows; }
  bool shouldShowPopupViewController(int kind) override { return allowPopups; }

  std::vector<double> foregroundIntervals;
  int bans = 0, allows = 0;
  bool allowPopups = true;

 private:
  std::string name_;
};

class UIKitTest : public velk::test::VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    useDevice("320x568");
    ui::Application::shared().reset();
    AlertView::resetAll();
    VELKLoginManager::shareInstance().isInLogining = false;
    VELKLocalRouterTypeDetector::shareInstance().setIsLoading(false);
    VELKLocalRouterTypeDetector::shareInstance().setLastLocalBSID(std::nullopt);
    velk::wifi::setNetworkOverride(velk::wifi::Network{"Orb-home", "aa:bb:cc:dd:ee:ff"});
    window = std::make_shared<ui::Window>();
  }
  void TearDown() override {
    AlertView::resetAll();
    ui::Application::shared().reset();
    velk::wifi::setNetworkOverride(std::nullopt);
    window.reset();
    nav.reset();
    VirtualClockTest::TearDown();
  }

  void useDevice(const std::string& name) {
    setCurrentDevice(deviceProfile(name));
    if (window) window->setFrame(ui::screen::bounds());
  }

  // Makes `root` the root of a navigation stack in the key window.
  std::shared_ptr<VELKNavigationController> showRoot(const std::shared_ptr<ui::ViewController>& root) {
    nav = std::make_shared<VELKNavigationController>(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    driver.settle();
    return nav;
  }

  std::shared_ptr<ui::Window> window;
  std::shared_ptr<VELKNavigationController> nav;
  ui::Driver driver;
};

}  // namespace velk::uikit::test
