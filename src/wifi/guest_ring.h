// The guest network's countdown ring: closed, a blue disc inviting to open
// the guest network; open, a ring that counts the given seconds down in steps
// of 0.1 s, the number of guests with the hint that a tap hides the network,
// the remaining seconds and the check box of the router's automatic closing.
// The whole ring is a button: its owner handles its touch-up-inside.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/runloop.h"
#include "platform/view/controls.h"
#include "uikit/progress_views.h"

class VELKVisitModeProgress;

class VELKVisitModeProgressDelegate {
 public:
  virtual ~VELKVisitModeProgressDelegate() = default;
  // The count has ended.
  virtual void timeout(VELKVisitModeProgress& progress) = 0;
};

class VELKVisitModeProgress : public velk::ui::Button {
 public:
  static constexpr double kTick = 0.1;
  static velk::ui::Color blue() { return velk::ui::Color::rgb(66, 139, 239); }

  explicit VELKVisitModeProgress(const velk::ui::Rect& frame);
  ~VELKVisitModeProgress() override;
  std::string className() const override { return "VELKVisitModeProgress"; }

  std::weak_ptr<VELKVisitModeProgressDelegate> delegate;
  int counter() const { return counter_; }
  int currentTimeoutCount() const { return currentTimeoutCount_; }
  bool isClickSwitch() const { return isClickSwitch_; }
  bool isCounting() const { return timer_ && timer_->isValid(); }
  // Told the new state after a tap on the check box.
  std::function<void(bool)> switchBlock;

  const std::shared_ptr<velk::ui::View>& bgView() const { return bgView_; }
  const std::shared_ptr<VELKCircleProgressView>& progressView() const { return progressView_; }
  const std::shared_ptr<velk::ui::Label>& promotiomLabel() const { return promotiomLabel_; }
  const std::shared_ptr<velk::ui::Label>& deviceNumberLabel() const { return deviceNumberLabel_; }
  const std::shared_ptr<velk::ui::Label>& restTimeLabel() const { return restTimeLabel_; }
  const std::shared_ptr<velk::ui::Label>& autoSwitchText() const { return autoSwitchText_; }
  const std::shared_ptr<velk::ui::Button>& autoSwitchButton() const { return autoSwitchButton_; }

  // Starts a count of `seconds` and sets the check box (without telling anybody).
  void startCounter(int seconds, bool isAutoClose);
  void startCounter(int seconds);
  void stopCounter();
  void setDeviceNum(unsigned long count);
  void updateRestTimeLabel(int seconds);
  void changeAutoClickStatus(bool ticked);
  void upInside();
  void updateTimeout();

  std::vector<std::string> dumpFacts() const override;

 private:
  int counter_ = 0;
  int currentTimeoutCount_ = 0;
  velk::TimerRef timer_;
  bool isClickSwitch_ = false;
  std::shared_ptr<velk::ui::View> bgView_;
  std::shared_ptr<VELKCircleProgressView> progressView_;
  std::shared_ptr<velk::ui::Label> promotiomLabel_, deviceNumberLabel_, restTimeLabel_, autoSwitchText_;
  std::shared_ptr<velk::ui::Button> autoSwitchButton_;
};
