// Rings spreading from a centre, as a sign that something is being looked
// for or sent out: a pulsing halo, outline waves or picture waves, and radio
// waves behind a mask whose size shows a signal's strength.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/view/layer.h"
#include "platform/view/widgets.h"

class VELKHaloView : public velk::ui::View {
 public:
  explicit VELKHaloView(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKHaloView"; }

  const std::shared_ptr<velk::ui::ImageView>& haloView() const { return haloView_; }
  const std::vector<std::shared_ptr<velk::ui::Layer>>& layers() const { return layers_; }
  velk::ui::Image haloImage;

  // 0 halo pulse, 1 outline waves, 2 picture waves; any other style changes nothing.
  void startAnimation(int style);
  void stopAnimation();
  void stopHaloAnimation();
  void stopWaveAnimation();
  // Takes the free layers (the waves) off the view with their animations.
  void stopScaleWaveAnimation();

 private:
  std::shared_ptr<velk::ui::ImageView> haloView_;
  std::vector<std::shared_ptr<velk::ui::Layer>> layers_;
};

class VELKRadioWaveView : public velk::ui::View {
 public:
  explicit VELKRadioWaveView(const velk::ui::Rect& frame);
  ~VELKRadioWaveView() override;
  std::string className() const override { return "VELKRadioWaveView"; }

  int numberOfWav() const { return numberOfWav_; }
  void setNumberOfWav(int n) { numberOfWav_ = n; }
  int radius() const { return radius_; }
  int animationInterval() const { return animationInterval_; }
  double delayInterval() const { return delayInterval_; }
  void setDelayInterval(double d) { delayInterval_ = d; }
  int currentIndex() const { return currentIndex_; }
  int currentWavsShow() const { return currentWavsShow_; }
  bool isAnimating() const { return isAnimating_; }
  const std::vector<std::shared_ptr<velk::ui::ImageView>>& imageViews() const { return imageViews_; }
  const std::shared_ptr<velk::ui::ImageView>& maskView() const { return maskView_; }

  // A start while one runs stops it and starts again 0.3 s later.
  void startAnimation(int count, int radius, int interval);
  void stopAnimation();
  // Opens the mask to the strength: strength count - 1 shows the whole view.
  void setCurrentWavsShow(int strength);

 private:
  void startWave(std::size_t index);
  void scheduleNext();
  int numberOfWav_ = 0, radius_ = 0, animationInterval_ = 0;
  double delayInterval_ = 1.0;
  int currentIndex_ = 0, currentWavsShow_ = 0;
  bool isAnimating_ = false;
  unsigned generation_ = 0;
  std::vector<std::shared_ptr<velk::ui::ImageView>> imageViews_;
  std::shared_ptr<velk::ui::ImageView> maskView_;
};
