// The countdown screen shown while the router restarts, resets or applies a
// change: a clock face with two turning hands over a blurred picture of the
// screen that opened it, a headline and a detail text. It counts seconds on
// the clock and tells its delegate when the time is up; the user cannot end
// the wait.
#pragma once

#include <memory>
#include <string>

#include "platform/runloop.h"
#include "platform/view/widgets.h"
#include "uikit/base_view_controller.h"
#include "uikit/effects.h"
#include "uikit/progress_views.h"

class VELKWaitingViewController;

class VELKWaitingExitDelegate {
 public:
  virtual ~VELKWaitingExitDelegate() = default;
  virtual void waitingExit(VELKWaitingViewController& waiting) = 0;
};

class VELKWaitingViewController : public VELKBaseViewController {
 public:
  VELKWaitingViewController() = default;
  ~VELKWaitingViewController() override;
  std::string className() const override { return "VELKWaitingViewController"; }

  std::weak_ptr<VELKWaitingExitDelegate> delegate;
  int seconds = 0;
  int currentTimeoutCount() const { return currentTimeoutCount_; }
  bool isRouterRestart = false;
  // What a wait for a router that resets itself tells when it goes: the
  // local router detector learns that the current router is restarting.
  static void noteRouterRestart();
  // The texts go straight into the labels: read the view first.
  void setTextContent(const std::string& text);
  void setDetailContent(const std::string& text);
  std::shared_ptr<BlurView> blur;
  const std::shared_ptr<VELKCircleView>& line1() const { return line1_; }
  const std::shared_ptr<VELKCircleView>& line2() const { return line2_; }
  const std::shared_ptr<velk::ui::Label>& bigLabel() const { return bigLabel_; }
  const std::shared_ptr<velk::ui::Label>& smallLabel() const { return smallLabel_; }
  bool isCounting() const { return timer_ && timer_->isValid(); }

  void startCounter();
  void updateTimeout();
  void stopCounter();
  // The screen shows no remaining-time number.
  virtual void updateRestTimeLabel(int remaining) {}

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void handleForgroundEvent() override;
  void handleBackgroundEvent() override;

 private:
  void startTimer();
  void refreshPictures();
  int currentTimeoutCount_ = 0;
  bool pausedInBackground_ = false;
  velk::TimerRef timer_;
  std::shared_ptr<VELKCircleView> line1_, line2_;
  std::shared_ptr<velk::ui::Label> bigLabel_, smallLabel_;
};
