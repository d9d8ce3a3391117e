/*
 * Draws or animates progress in four independent views. The ring, arc and bar keep a fraction, ask
 * for a redraw when it changes and turn it into angles or a width in draw. The arc also runs a
 * timer that moves a displayed value towards the target, while the turning picture leaves its
 * motion to a layer animation. Ring and arc both subtract a quarter turn from their angles, so
 * that zero lies at the top.
 */
#include "uikit/progress_views.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/view/layer.h"
#include "uikit/appearance.h"

using namespace velk::ui;

namespace {
constexpr double kPi = std::numbers::pi;

// A band between two radii from angle a1 to a2: along the inner circle
// clockwise, out, back along the outer circle, closed.
Path annularSector(Point c, double inner, double outer, double a1, double a2) {
  // Each arc is joined to the point before it by a straight line, and closing adds the other
  // radial edge. With an inner radius of 0 the inner arc shrinks to the centre and the band
  // becomes a pie slice.
  Path p;
  p.addArc(c, inner, a1, a2, true);
  p.addArc(c, outer, a2, a1, false);
  p.close();
  return p;
}
}  // namespace

// ---- VELKCircleProgressView ------------------------------------------------------------------

VELKCircleProgressView::VELKCircleProgressView(const Rect& frame) : View(frame) {
  // The colours are copied when the view is built, so a later change of the shared appearance
  // doesn't reach it.
  const auto& look = VELKCircleProgressViewAppearance::appearance();
  setBackgroundColor(look.backgroundColor);
  setOpaque(false);
  borderColor = look.borderColor;
  trackColor = look.trackColor;
  progressColor = look.progressColor;
}

// Both angles start at 0, so an untouched view spans 0 to 2 pi. The comparison is made on each
// call and is exact.
double VELKCircleProgressView::endAngle() const {
  return endAngle_ == startAngle ? startAngle + 2 * kPi : endAngle_;
}

void VELKCircleProgressView::setProgress(double p) {
  if (p == progress_) return;
  progress_ = p;
  setNeedsDisplay();
  // The block is empty because the value and the redraw request are already in place; the
  // transition just blends the old drawing into the new one. It needs the view to be owned by a
  // shared_ptr.
  if (p >= 1) View::transition(shared_from_this(), 0.25, TransitionCrossDissolve, [] {});
}

void VELKCircleProgressView::draw(DrawContext& ctx, const Rect&) {
  Rect b = bounds();
  if (progress_ <= 0 && imageWaiting) {
    ctx.drawImage(imageWaiting, b);
    return;
  }
  if (progress_ >= 1 && imageDone) {
    ctx.drawImage(imageDone, b);
    return;
  }
  Point c{b.midX(), b.midY()};
  double R = std::min(b.width() / 2, b.height() / 2);
  if (R <= 0) return;
  // The clamps keep both radii inside the view. Bounds of 100 by 80 give R = 40; with a border of
  // 4 and an inner radius of 30, the ring runs from 30 to 36 and the border out to 40.
  double rI = std::clamp(innerRadius, 0.0, R);
  double rB = std::clamp(R - borderWidth, 0.0, R);
  double start = startAngle, end = endAngle();
  // Maps a fraction to an angle and caps it at the full span. For a full turn from 0, a fraction
  // of 0.25 gives -pi/2 + pi/2 = 0, which is the right-hand side.
  auto angle = [&](double f) { return start - kPi / 2 + std::min(f, 1.0) * (end - start); };
  ctx.setShouldAntialias(true);
  auto sector = [&](double inner, double outer, double a1, double a2, const Color& color) {
    // An empty band is skipped, for example the progress ring when the border or the inner radius
    // leaves no room for it.
    if (!(inner < outer)) return;
    ctx.setFillColor(color);
    ctx.beginPath();
    ctx.addPath(annularSector(c, inner, outer, a1, a2));
    ctx.fillPath();
  };
  // The border starts one unit inside the ring. The track and progress bands are painted over that
  // overlap, so no thin gap shows between antialiased edges.
  sector(std::max(0.0, rB - 1), R, angle(0), angle(1), borderColor);
  sector(rI, rB, angle(progress_), angle(1), trackColor);
  sector(rI, rB, angle(0), angle(progress_), progressColor);
  if (headerLightRadius > 0 && progress_ > 0 && progress_ < 1) {
    // The light is centred on the middle of the ring. With radii 30 and 36 and progress 0.25 of a
    // full turn, it sits 33 to the right of the centre.
    double r = (rI + rB) / 2, a = angle(progress_);
    Point head{c.x + r * std::cos(a), c.y + r * std::sin(a)};
    ctx.drawImage(Image::named("home_testspeed_raypoint"),
                  {head.x - headerLightRadius, head.y - headerLightRadius, 2 * headerLightRadius, 2 * headerLightRadius});
  }
}

std::vector<std::string> VELKCircleProgressView::dumpFacts() const { return {"progress=" + formatNumber(progress_)}; }

// ---- VELKCircleAngleView ---------------------------------------------------------------------

VELKCircleAngleView::VELKCircleAngleView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::clear());
  setOpaque(false);
}

VELKCircleAngleView::~VELKCircleAngleView() {
  if (timer_) timer_->invalidate();
}

void VELKCircleAngleView::setLineWidth(double w) {
  lineWidth_ = w;
  setNeedsDisplay();
}

void VELKCircleAngleView::setLineColor(const Color& c) {
  lineColor_ = c;
  setNeedsDisplay();
}

void VELKCircleAngleView::setProgress(float target) {
  // Measured from the previous target, so progress_ may be overwritten only after this. Going from
  // 0.2 to 0.7 gives 0.01 / 1 * 0.5 = 0.005 a tick.
  progressStep_ = timestep_ / duration_ * (target - progress_);
  // Without this, two timers would advance the same arc and it would move too fast.
  if (timer_) timer_->invalidate();
  // The timer's closure holds the view weakly, so a running timer doesn't keep it alive.
  std::weak_ptr<View> weak = weak_from_this();
  timer_ = velk::RunLoop::main().scheduleTimer(timestep_, true, [weak](velk::Timer& t) {
    auto self = std::static_pointer_cast<VELKCircleAngleView>(weak.lock());
    if (!self) {
      t.invalidate();
      return;
    }
    self->tick();
  });
  progress_ = target;
}

void VELKCircleAngleView::tick() {
  // The displayed value is moved here and the target left alone, which is why progress() gives the
  // new target at once and currentProgress() follows.
  if (currentProgress_ <= progress_) {
    currentProgress_ += progressStep_;
    setNeedsDisplay();
  } else if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
}

void VELKCircleAngleView::draw(DrawContext& ctx, const Rect&) {
  Rect b = bounds();
  // Half the line width is taken off because a stroke is centred on its path. A width of 60 with a
  // line of 4 gives a radius of 28, and the stroke covers 26 to 30.
  double r = (b.width() - lineWidth_) / 2;
  if (r <= 0) return;
  ctx.setStrokeColor(lineColor_);
  ctx.setLineWidth(lineWidth_);
  ctx.beginPath();
  ctx.addArc({b.midX(), b.midY()}, r, -kPi / 2, currentProgress_ * 2 * kPi - kPi / 2, true);
  ctx.strokePath();
}

// ---- VELKProgressView ------------------------------------------------------------------------

VELKProgressView::VELKProgressView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::clear());
  setOpaque(false);
}

// Values below zero are stored as they are; draw leaves out the fill for them.
void VELKProgressView::setProgress(float p) {
  progress_ = p > 1 ? 1.0f : p;
  setNeedsDisplay();
}

void VELKProgressView::setTrackImage(const Image& image) {
  track_ = image;
  setNeedsDisplay();
}

void VELKProgressView::setProgressImage(const Image& image) {
  fill_ = image;
  setNeedsDisplay();
}

void VELKProgressView::draw(DrawContext& ctx, const Rect& rect) {
  if (track_) ctx.drawImage(track_, rect);
  // The whole picture is drawn into the shortened rectangle. At 0.25 a width of 200 gives a fill
  // 50 wide.
  if (fill_ && progress_ > 0) ctx.drawImage(fill_, {rect.x(), rect.y(), rect.width() * progress_, rect.height()});
}

// ---- VELKCircleView --------------------------------------------------------------------------

VELKCircleView::VELKCircleView(const Rect& frame) : View(frame) {
  bg_ = make<ImageView>(bounds());
  bg_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  addSubview(bg_);
  circle_ = make<ImageView>(bounds());
  circle_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  circle_->setBackgroundColor(Color::clear());
  circle_->setContentMode(ContentMode::Center);
  addSubview(circle_);
}

// Direction and duration are read here, so changing them needs another start. The turn covers 4
// pi, with the default 2 seconds one turn a second, and ends at the angle it began with, so the
// linear repeat shows no jump.
void VELKCircleView::startAnimation() {
  animating_ = true;
  double turns = 4 * kPi;
  Animation a = Animation::basic("transform.rotation.z", isClockwise ? 0.0 : turns, isClockwise ? turns : 0.0,
                                 rotationDuration);
  a.timingFunction = "linear";
  a.repeatCount = Animation::kForever;
  std::weak_ptr<View> weak = weak_from_this();
  a.onStop = [weak](const Animation&, bool) {
    // A start that replaced this rotation keeps the flag.
    auto self = std::static_pointer_cast<VELKCircleView>(weak.lock());
    if (self && !self->circle_->layer().animation("rotation")) self->animating_ = false;
  };
  // The fixed key makes a new start replace a running rotation. The stop handler looks up the same
  // key to tell a replacement from a real stop.
  circle_->layer().addAnimation(std::move(a), "rotation");
}

void VELKCircleView::stopAnimation() {
  animating_ = false;
  circle_->layer().removeAllAnimations();
}
