/*
 * Shows a fixed-size panel in the key window with a turning spinner, a progress bar and two
 * optional labels. Setting a text, showing and hiding go through the main run loop as closures
 * that hold a shared pointer, so the panel lives until they have run. The panel must therefore be
 * owned by a shared pointer before these calls. Text changes only request a layout; layoutSubviews
 * then places the parts at fixed coordinates.
 */
#include "cloud_query/update_progress_hud.h"

#include <algorithm>
#include <cmath>

#include "platform/view/application.h"

using velk::ui::Application;
using velk::ui::Color;
using velk::ui::ContentMode;
using velk::ui::DrawContext;
using velk::ui::Font;
using velk::ui::Image;
using velk::ui::ImageView;
using velk::ui::Label;
using velk::ui::Rect;
using velk::ui::Size;
using velk::ui::Transform;
using velk::ui::View;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Runs `fn` on the main thread: at once there, else posted (without waiting).
void onMain(std::function<void()> fn) {
  auto& loop = velk::RunLoop::main();
  if (loop.isMainThread()) {
    fn();
  } else {
    loop.post(std::move(fn));
  }
}

}  // namespace

// ---- spinner ----------------------------------------------------------------------------

ActivityIndicator::ActivityIndicator(const Rect& frame)
    : View(frame),
      crossImage_(Image::named(kUpdateSpinnerCrossImage)),
      circleImage_(Image::named(kUpdateSpinnerRingImage)) {
  setBackgroundColor(Color::clear());
  setOpaque(false);
  // The ring is a subview so that it can turn while the cross, painted in draw, stays still.
  ring_ = std::make_shared<ImageView>(circleImage_);
  ring_->setUserInteractionEnabled(false);
  addSubview(ring_);
}

ActivityIndicator::~ActivityIndicator() {
  if (timer_) timer_->invalidate();
}

void ActivityIndicator::startAnimating() { startAnimating(0.01); }
void ActivityIndicator::startLowAnimating() { startAnimating(0.1); }

void ActivityIndicator::startAnimating(double interval) {
  // Ends the earlier timer, so a change of speed never leaves two running. steps_ is kept, and the
  // ring goes on from its last angle.
  stopAnimating();
  setNeedsLayout();
  // A strong pointer in the callback would form a cycle through timer_ and keep the spinner alive.
  std::weak_ptr<ActivityIndicator> weak = std::static_pointer_cast<ActivityIndicator>(shared_from_this());
  timer_ = velk::RunLoop::main().scheduleTimer(interval, true, [weak, interval](velk::Timer& t) {
    if (auto self = weak.lock()) {
      self->timerMethod(interval);
    } else {
      t.invalidate();
    }
  });
}

void ActivityIndicator::stopAnimating() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void ActivityIndicator::timerMethod(double interval) {
  // One step is 5 degrees: the 0.01 s timer turns the ring 5 degrees a tick and the 0.1 s timer
  // 25, nominally 500 and 250 degrees a second.
  steps_ += interval >= 0.1 ? 5 : 1;
  if (steps_ == 36) steps_ = 0;
  ring_->setTransform(Transform::rotation(steps_ * 5 * kPi / 180));
  setNeedsDisplay();
}

void ActivityIndicator::layoutSubviews() {
  // The ring image decides the size and the origin is kept, so whoever centres the spinner must do
  // it after this.
  Rect f = frame();
  f.size = circleImage_.size();
  setFrame(f);
  ring_->setFrame({0, 0, f.size.width, f.size.height});
}

void ActivityIndicator::draw(DrawContext& ctx, const Rect&) {
  const Rect b = bounds();
  const Size c = crossImage_.size();
  ctx.drawImage(crossImage_, {b.size.width / 2 - c.width / 2, b.size.height / 2 - c.height / 2, c.width, c.height});
}

std::vector<Image> ActivityIndicator::shownImages() const { return {crossImage_}; }

std::vector<std::string> ActivityIndicator::dumpFacts() const {
  return {"steps=" + std::to_string(steps_), std::string("animating=") + (isAnimating() ? "yes" : "no")};
}

// ---- progress bar -----------------------------------------------------------------------

UpdateProgressBar::UpdateProgressBar(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::clear());
  setOpaque(false);
}

void UpdateProgressBar::setProgress(double p) {
  // std::clamp would let NaN through, because both its comparisons fail, and draw would use it as
  // a width. Of ordinary values, -0.2 becomes 0 and 1.7 becomes 1.
  progress_ = std::clamp(std::isnan(p) ? 0.0 : p, 0.0, 1.0);
  setNeedsDisplay();
}

void UpdateProgressBar::draw(DrawContext& ctx, const Rect&) {
  const Rect b = bounds();
  ctx.setFillColor(Color::rgb(182, 182, 182));
  ctx.fillRect(b);
  ctx.setFillColor(Color::rgb(0, 122, 255));
  // Painted over the full-width track: at 0.25 a bar 160 wide is blue for its left 40.
  ctx.fillRect({0, 0, b.size.width * progress_, b.size.height});
}

std::vector<std::string> UpdateProgressBar::dumpFacts() const {
  char text[32];
  std::snprintf(text, sizeof text, "progress=%.2f", progress_);
  return {text};
}

// ---- panel ------------------------------------------------------------------------------

UpdateProgressHud_V5::UpdateProgressHud_V5() : ImageView(Rect{0, 0, 280, 140}) {
  indicator_ = std::make_shared<ActivityIndicator>(Rect{});
  addSubview(indicator_);
  setUserInteractionEnabled(true);
  bgview_ = std::make_shared<ImageView>(Image::named(kUpdateHudBackgroundImage).stretchable(15, 70));
  bgview_->setContentMode(ContentMode::ScaleToFill);
  addSubview(bgview_);
  progressView_ = std::make_shared<UpdateProgressBar>(Rect{});
  addSubview(progressView_);
}

std::shared_ptr<UpdateProgressHud_V5> UpdateProgressHud_V5::self() {
  return std::static_pointer_cast<UpdateProgressHud_V5>(shared_from_this());
}

// Null is accepted and leaves the panel without a bar. The view tree changes on the calling
// thread, not through onMain, so call this on the main thread.
void UpdateProgressHud_V5::setProgressView(std::shared_ptr<UpdateProgressBar> view) {
  if (progressView_) progressView_->removeFromSuperview();
  progressView_ = std::move(view);
  if (progressView_) addSubview(progressView_);
  setNeedsLayout();
}

void UpdateProgressHud_V5::layoutSubviews() {
  Rect f = frame();
  f.size = {280, 140};
  setFrame(f);
  bgview_->setFrame(bounds());
  // The constructor adds the background after the spinner, so it would cover the spinner if it
  // stayed there.
  sendSubviewToBack(bgview_);
  if (progressView_) progressView_->setFrame({60, 100, 160, 9});
  // The spinner must take its image's size before it is centred; resizing it later keeps the
  // origin and would shift the centre.
  indicator_->layoutIfNeeded();
  indicator_->setCenter({140, 70 - 30});
  if (auto parent = superview()) setCenter({parent->bounds().size.width / 2, parent->bounds().size.height / 2});
  // Half the height is added so that the label's top edge sits at 70: a label 24 high is centred
  // at 82.
  if (textLabel_) textLabel_->setCenter({140, 70 + textLabel_->size().height / 2});
  if (detailTextLabel_) detailTextLabel_->setCenter({140, 100 + detailTextLabel_->size().height / 2});
}

void UpdateProgressHud_V5::setText(const std::string& text) {
  auto me = self();
  onMain([me, text] {
    if (!me->textLabel_) {
      me->textLabel_ = std::make_shared<Label>(Rect{});
      me->textLabel_->setFont(Font::boldSystem(20));
      me->textLabel_->setBackgroundColor(Color::clear());
      me->addSubview(me->textLabel_);
    }
    me->textLabel_->setText(text);
    // Sized before the layout runs, because layoutSubviews reads the label's height.
    me->textLabel_->sizeToFit();
    me->setNeedsLayout();
  });
}

void UpdateProgressHud_V5::setDetailText(const std::string& text) {
  auto me = self();
  onMain([me, text] {
    if (!me->detailTextLabel_) {
      me->detailTextLabel_ = std::make_shared<Label>(Rect{});
      me->detailTextLabel_->setFont(Font::system(11));
      me->detailTextLabel_->setBackgroundColor(Color::clear());
      me->addSubview(me->detailTextLabel_);
    }
    me->detailTextLabel_->setText(text);
    me->detailTextLabel_->sizeToFit();
    me->setNeedsLayout();
  });
}

void UpdateProgressHud_V5::show(bool animated) {
  auto me = self();
  auto body = [me, animated] {
    // A panel that already has a parent is not added again, nor its spinner restarted. Without a
    // key window it stays unattached, and the next show tries again.
    if (!me->superview()) {
      if (auto window = Application::shared().keyWindow()) window->addSubview(me);
      me->indicator_->startAnimating();
    }
    me->setNeedsLayout();
    if (animated) {
      me->setAlpha(0);
      View::animate(0.5, [me] { me->setAlpha(1); });
    }
  };
  auto& loop = velk::RunLoop::main();
  if (loop.isMainThread()) {
    body();
  } else {
    loop.post(body);
  }
}

void UpdateProgressHud_V5::show(bool animated, double autoDismissAfter) {
  show(animated);
  auto me = self();
  // The fade-in is added so that the time counts from full opacity: 2 s with animation gives a
  // delay of 2.5 s.
  const double delay = autoDismissAfter + (animated ? 0.5 : 0);
  onMain([me, delay] {
    // A repeated call replaces the pending dismissal, so the latest delay counts.
    if (me->dismissTimer_) me->dismissTimer_->invalidate();
    std::weak_ptr<UpdateProgressHud_V5> weak = me;
    me->dismissTimer_ = velk::RunLoop::main().scheduleTimer(delay, false, [weak](velk::Timer&) {
      if (auto hud = weak.lock()) hud->hide(true);
    });
  });
}

void UpdateProgressHud_V5::hide(bool animated) {
  auto me = self();
  onMain([me, animated] {
    auto finish = [me] {
      // Read before the removal, since a detached panel has no window to report.
      auto window = me->window();
      me->removeFromSuperview();
      if (window) window->setUserInteractionEnabled(true);
    };
    if (animated) {
      me->setAlpha(1);
      me->indicator_->stopAnimating();
      // The panel stays in the window until the fade's completion handler runs. The handler
      // ignores its flag, so removal does not depend on how the animation ended.
      View::animate(0.5, [me] { me->setAlpha(0); }, [finish](bool) { finish(); });
    } else {
      me->setAlpha(0);
      me->indicator_->stopAnimating();
      finish();
    }
  });
}
