// A test of the view layer: virtual clock, a fresh application with one key
// window on a 320 x 568 screen, and a driver.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/view/driver.h"
#include "support/loop_fixture.h"

namespace velk::ui::test {

class ViewTest : public velk::test::VirtualClockTest {
 protected:
  void SetUp() override {
    VirtualClockTest::SetUp();
    setCurrentDevice(deviceProfile("320x568"));
    // The tests share one Application object, so whatever an earlier test left there is cleared
    // before the new window becomes key.
    Application::shared().reset();
    window = std::make_shared<Window>();
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    // The application lets go of its state before the fixture drops the window, and the base class
    // is torn down last, in reverse of SetUp.
    Application::shared().reset();
    window.reset();
    VirtualClockTest::TearDown();
  }

  std::shared_ptr<Window> window;
  Driver driver;
};

// A screen that writes its life-cycle calls to a shared log as "<name>.<call>".
class LoggingScreen : public ViewController {
 public:
  LoggingScreen(std::string name, std::shared_ptr<std::vector<std::string>> log)
      : name_(std::move(name)), log_(std::move(log)) {}
  // The log is shared with the test because this entry is written while the screen is being
  // destroyed, and the test reads it afterwards.
  ~LoggingScreen() override { log_->push_back(name_ + ".destroyed"); }
  std::string className() const override { return "LoggingScreen"; }
  void viewDidLoad() override { log_->push_back(name_ + ".load"); }
  // The appearance overrides only log: they do not call the base versions, and the flag they
  // receive is left out.
  void viewWillAppear(bool) override { log_->push_back(name_ + ".willAppear"); }
  void viewDidAppear(bool) override { log_->push_back(name_ + ".didAppear"); }
  void viewWillDisappear(bool) override { log_->push_back(name_ + ".willDisappear"); }
  void viewDidDisappear(bool) override { log_->push_back(name_ + ".didDisappear"); }
  void willMoveToParentViewController(ViewController* p) override {
    // A null parent gets its own name, so a screen "a" logs "a.willMoveTo" on joining a parent and
    // "a.willMoveToNone" on leaving it.
    log_->push_back(name_ + (p ? ".willMoveTo" : ".willMoveToNone"));
  }
  void didMoveToParentViewController(ViewController* p) override {
    log_->push_back(name_ + (p ? ".didMoveTo" : ".didMoveToNone"));
  }
  bool prefersStatusBarHidden() const override { return hideStatusBar; }
  int preferredStatusBarStyle() const override { return style; }
  // The getters above read these two fields at each call, so a test can change them at any time
  // and the next query sees it.
  bool hideStatusBar = false;
  int style = 0;

 private:
  std::string name_;
  std::shared_ptr<std::vector<std::string>> log_;
};

}  // namespace velk::ui::test
