/*
 * Runs endless ring animations in two views. The first draws its waves as free layers, or pulses
 * its halo picture, and keeps the wave layers in a list so that a stop can take them off; a start
 * with a known style runs that stop first. The second adds one image view per wave and starts them
 * one by one through a chain of main run loop callbacks. Each link of that chain carries the
 * generation number it was scheduled under, so a stop or a new start turns the pending link into a
 * no-op.
 */
#include "uikit/halo_views.h"

#include <algorithm>

#include "core/common_utility.h"
#include "platform/runloop.h"

using namespace velk::ui;

namespace {

// The delay shifts only the first round. Groups of equal duration then keep that distance for
// good: with 3 s and delays 0, 1 and 2, one wave sets out every second.
Animation foreverGroup(std::vector<Animation> members, double duration, double delay) {
  Animation g = Animation::group(std::move(members), duration);
  g.beginTime = delay;
  g.repeatCount = Animation::kForever;
  g.timingFunction = "linear";
  return g;
}

}  // namespace

// ---- VELKHaloView ----------------------------------------------------------------------------

VELKHaloView::VELKHaloView(const Rect& frame) : View(frame) {
  haloView_ = make<ImageView>(Image::named("home_visitor_haloring"));
  haloView_->setCenter(bounds().center());
  haloView_->setHidden(true);
  addSubview(haloView_);
  setClipsToBounds(true);
}

void VELKHaloView::startAnimation(int style) {
  // This test comes before the stop, so an unknown style leaves a running animation alone.
  if (style < 0 || style > 2) return;
  // Without the stop, the new waves would join the old ones in layers_ and both sets would run.
  stopAnimation();
  bool slow = VELKCommonUtility::isLowPerformanceDevice();
  double duration = slow ? 5 : 3;
  if (style == 0) {
    Animation g = foreverGroup({Animation::basic("transform.scale", 1.0, 2.0, 3),
                                Animation::basic("opacity", 1.0, 0.0, 3)},
                               3, 0);
    g.timingFunction = "default";
    g.removedOnCompletion = false;
    haloView_->layer().addAnimation(std::move(g), "halo animation");
    return;
  }
  if (style == 1) {
    Point c = haloView_->center();
    double r = haloView_->image().size().width / 2;
    // A slow device draws two waves over 5 s instead of three over 3 s.
    std::vector<double> delays = slow ? std::vector<double>{0, 2} : std::vector<double>{0, 1, 2};
    for (std::size_t i = 0; i < delays.size(); ++i) {
      auto wave = std::make_shared<ShapeLayer>();
      wave->frame = bounds();
      wave->fillColor = Color::clear();
      wave->strokeColor = Color::white(0.8, 1);
      wave->lineWidth = 0.5;
      wave->path = Path::ellipse({c.x - r, c.y - r, 2 * r, 2 * r});
      // The path grows to a circle of 0.75 x the view's width (the record
      // keeps the circles' boxes).
      double end = 0.75 * bounds().width();
      Animation path = Animation::basic("path", Rect{c.x - r, c.y - r, 2 * r, 2 * r},
                                        Rect{c.x - end, c.y - end, 2 * end, 2 * end}, duration);
      Animation g = foreverGroup({path, Animation::basic("opacity", 1.0, 0.0, duration)}, duration, delays[i]);
      g.removedOnCompletion = false;
      layer().addSublayer(wave);
      wave->addAnimation(std::move(g), "wave animation" + std::to_string(i));
      layers_.push_back(wave);
    }
    return;
  }
  haloView_->setHidden(true);
  for (int i = 0; i < 3; ++i) {
    auto copy = std::make_shared<Layer>();
    copy->frame = haloView_->layer().frame;
    copy->contents = haloView_->image();
    // The copy's own opacity is 0, so it stays unseen while its delay runs; after that the group
    // drives the opacity.
    copy->opacity = 0;
    Animation g = foreverGroup({Animation::basic("transform.scale", 0.5, 4.0, duration),
                                Animation::basic("opacity", 1.0, 0.0, duration)},
                               duration, i);
    g.removedOnCompletion = false;
    layer().addSublayer(copy);
    copy->addAnimation(std::move(g), "scale_wave_" + std::to_string(i));
    layers_.push_back(copy);
  }
}

void VELKHaloView::stopAnimation() {
  haloView_->layer().removeAllAnimations();
  for (auto& l : layers_) {
    l->removeAllAnimations();
    l->removeFromSuperlayer();
  }
  layers_.clear();
}

void VELKHaloView::stopHaloAnimation() { haloView_->layer().removeAllAnimations(); }

void VELKHaloView::stopWaveAnimation() {
  View::animate(0.3, [this] {
    for (auto& l : layers_) l->removeFromSuperlayer();
  });
  layers_.clear();
}

void VELKHaloView::stopScaleWaveAnimation() {
  // Walks a copy, because each removal changes the sublayer list. Layers that belong to a view,
  // such as the halo picture's, are kept.
  for (auto& l : std::vector<std::shared_ptr<Layer>>(layer().sublayers()))
    if (!l->view()) {
      l->removeAllAnimations();
      l->removeFromSuperlayer();
    }
  layers_.clear();
}

// ---- VELKRadioWaveView -----------------------------------------------------------------------

VELKRadioWaveView::VELKRadioWaveView(const Rect& frame) : View(frame) { setBackgroundColor(Color::clear()); }

VELKRadioWaveView::~VELKRadioWaveView() { ++generation_; }

void VELKRadioWaveView::startAnimation(int count, int radius, int interval) {
  // The stop clears isAnimating_, so the delayed call passes this test and does the full start,
  // unless another start came in between. The weak pointer lets the view go away during the wait.
  if (isAnimating_) {
    stopAnimation();
    std::weak_ptr<View> weak = weak_from_this();
    velk::RunLoop::main().postAfter(0.3, [weak, count, radius, interval] {
      if (auto self = std::static_pointer_cast<VELKRadioWaveView>(weak.lock())) self->startAnimation(count, radius, interval);
    });
    return;
  }
  numberOfWav_ = count;
  radius_ = radius;
  animationInterval_ = interval;
  isAnimating_ = true;
  ++generation_;
  for (auto& v : imageViews_) v->removeFromSuperview();
  imageViews_.clear();
  Point c = bounds().center();
  for (int i = 0; i < count; ++i) {
    auto wave = make<ImageView>(Rect{c.x - radius, c.y - radius, 2.0 * radius, 2.0 * radius});
    wave->setImage(Image::named("home_xhtj_halo"));
    // Hidden until startWave reaches it, so waves still waiting for their turn don't show as full
    // pictures.
    wave->setHidden(true);
    addSubview(wave);
    imageViews_.push_back(wave);
  }
  // The mask is made once. Later starts reuse it with the frame setCurrentWavsShow last gave it.
  if (!maskView_) {
    maskView_ = make<ImageView>(bounds());
    maskView_->setImage(Image::named("home_xhtj_mask"));
  }
  layer().setMask(maskView_->layerPtr());
  maskView_->layer().opacity = 1;
  currentIndex_ = 0;
  if (!imageViews_.empty()) {
    startWave(0);
    scheduleNext();
  }
}

// The index must be below imageViews_.size(). The scale stays 0 for the first fifth of the
// interval, then grows to the wave count: with radius 50 and count 3 the picture ends at radius
// 150.
void VELKRadioWaveView::startWave(std::size_t index) {
  auto& wave = imageViews_[index];
  wave->setHidden(false);
  Animation scale = Animation::keyframe("transform.scale", {0.0, 0.0, static_cast<double>(numberOfWav_)}, {0, 0.2, 1},
                                        animationInterval_);
  Animation fade = Animation::keyframe("opacity", {0.0, 0.8, 0.2}, {0, 0.2, 1}, animationInterval_);
  Animation g = foreverGroup({scale, fade}, animationInterval_, 0);
  g.fillMode = "both";
  wave->layer().addAnimation(std::move(g), "wav1");
}

// With three waves and a delay of 1 s, waves 1 and 2 start after 1 s and 2 s; the callback at 3 s
// finds index 3 and ends the chain.
void VELKRadioWaveView::scheduleNext() {
  std::weak_ptr<View> weak = weak_from_this();
  unsigned generation = generation_;
  velk::RunLoop::main().postAfter(delayInterval_, [weak, generation] {
    auto self = std::static_pointer_cast<VELKRadioWaveView>(weak.lock());
    if (!self || self->generation_ != generation) return;
    ++self->currentIndex_;
    if (self->currentIndex_ >= static_cast<int>(self->imageViews_.size())) return;
    self->startWave(static_cast<std::size_t>(self->currentIndex_));
    self->scheduleNext();
  });
}

void VELKRadioWaveView::stopAnimation() {
  ++generation_;
  for (auto& v : imageViews_) v->removeFromSuperview();
  imageViews_.clear();
  isAnimating_ = false;
}

void VELKRadioWaveView::setCurrentWavsShow(int strength) {
  currentWavsShow_ = strength;
  // The strength is stored even when there is no mask yet. The count is a divisor below, so it
  // must be at least 1.
  if (!maskView_ || numberOfWav_ < 1) return;
  Rect b = bounds();
  double side = std::max(b.width(), b.height());
  // The side grows in equal steps from the wave's own diameter to the longer side of the view.
  // With side 300, radius 50 and count 4, strength 0 gives 150, strength 1 gives 200 and strength
  // 3 gives 300.
  double m = 2.0 * radius_ + (strength + 1) * (side - 2.0 * radius_) / numberOfWav_;
  maskView_->setAlpha(0.5);
  View::animate(0.2, [this, m, b] {
    maskView_->setFrame({b.midX() - m / 2, b.midY() - m / 2, m, m});
    maskView_->setAlpha(1);
  });
}
