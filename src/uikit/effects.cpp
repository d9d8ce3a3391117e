/*
 * Drives four visual effects through layers, animations and a background queue. The gradient and
 * fade views change their own layer or alpha, the blur view caches pictures between draws, and the
 * light sweep keeps its state only as a named sublayer of the target view. Work that finishes
 * later holds the gradient and blur views weakly, so it does not keep them alive.
 */
#include "uikit/effects.h"

#include <algorithm>
#include <cmath>

#include "platform/runloop.h"
#include "platform/view/application.h"
#include "platform/view/render.h"

using namespace velk::ui;

// ---- VELKGradientView -------------------------------------------------------------------------

VELKGradientView::VELKGradientView(const Rect& frame) : View(std::make_shared<GradientLayer>(), frame) {}

// The direction is worked out from the bounds at the time of the call, so a later resize does not
// update it until this is called again. With topToBottom_ off and bounds of 200 by 100, the end
// point is (0.5, 100 * 0.5 / 200) = (0.5, 0.25).
void VELKGradientView::changeTopLeftColor(const Color& topLeft, const Color& bottomRightColor, bool animated,
                                          std::function<void()> completion) {
  auto& g = gradientLayer();
  double w = bounds().width(), h = bounds().height();
  if (topToBottom_) {
    g.startPoint = {0.5, 0};
    g.endPoint = {0.5, 1};
  } else {
    g.startPoint = {0, 0};
    if (w <= 0 || h <= 0) g.endPoint = {0.5, 0.5};
    else if (w > h) g.endPoint = {0.5, h * 0.5 / w};
    else g.endPoint = {w * 0.5 / h, 0.5};
  }
  colorTopLeft_ = topLeft;
  colorBottomRight_ = bottomRightColor;
  std::vector<Color> colors = {topLeft, bottomRightColor};
  if (!animated) {
    // An earlier animated change leaves its finished animation on the layer, because
    // removedOnCompletion is false. It has to go first, or it would go on covering the colours set
    // here.
    g.removeAllAnimations();
    g.colors = colors;
    if (completion) completion();
    return;
  }
  std::weak_ptr<View> weak = weak_from_this();
  Transaction::run(1.0, [&] {
    Animation a = Animation::basic("colors", g.colors, colors, 1.0);
    a.fillMode = "forwards";
    a.removedOnCompletion = false;
    g.addAnimation(std::move(a), "animateColors");
  }, [weak, colors, completion = std::move(completion)] {
    // The layer's own colours change only now; until then the animation supplies what is seen. The
    // caller's completion runs even if the view is gone.
    if (auto self = std::static_pointer_cast<VELKGradientView>(weak.lock())) self->gradientLayer().colors = colors;
    if (completion) completion();
  });
}

// ---- VELKGradualChangeView ------------------------------------------------------------------------

void VELKGradualChangeView::setHidden(bool hidden) {
  isHidden_ = hidden;
  View::setHidden(hidden);
}

// The record changes at once, before the fade ends, so isHidden() already gives the new value
// while the view is still partly visible. The view must be owned by a shared_ptr, as
// shared_from_this requires.
void VELKGradualChangeView::setHiddenGradualChange(bool hidden, std::function<void()> complete) {
  isHidden_ = hidden;
  auto self = shared_from_this();
  View::transition(self, 0.3, 0, [this, hidden] { setAlpha(hidden ? 0 : 1); },
                   [complete = std::move(complete)](bool) {
                     if (complete) complete();
                   });
}

// ---- BlurView ------------------------------------------------------------------------------------------

BlurView::BlurView(const Rect& frame) : View(frame) {}

void BlurView::setParentView(const std::shared_ptr<View>& parent) {
  parentView_ = parent;
  if (parent) setNeedsDisplay();
}

void BlurView::setNeedsDisplay() {
  snapshot_ = Image();
  blur_ = Image();
  View::setNeedsDisplay();
}

// Drawing takes two passes: the first shows the sharp snapshot and starts the blur, the second,
// asked for when the blur returns, shows the cached result. With no parent view, or an empty one,
// nothing is drawn.
void BlurView::draw(DrawContext& ctx, const Rect& rect) {
  if (blur_) {
    ctx.drawImage(blur_, bounds());
    return;
  }
  auto parent = parentView_.lock();
  if (!parent || parent->bounds().isEmpty()) return;
  auto content = std::make_shared<DisplayList>(flatten(*parent));
  // A third of the screen scale means fewer pixels to blur: at scale 3 the picture is made at
  // scale 1.
  snapshot_ = Image::snapshot(content, parent->bounds().size, false, screen::scale() / 3,
                              "snapshot(" + parent->className() + ")");
  ctx.drawImage(snapshot_, bounds());
  // The Gaussian filter runs off the main thread; the main queue alone keeps
  // the result and redraws. The last blur to come back wins.
  ++inFlight_;
  std::weak_ptr<View> weak = weak_from_this();
  Image sharp = snapshot_;
  velk::DispatchQueue::global().asyncThenMain<Image>(
      [sharp] { return Image::blurred(sharp, 1.0); },
      [weak, sharp](Image blurred) {
        auto self = std::static_pointer_cast<BlurView>(weak.lock());
        if (!self) return;
        --self->inFlight_;
        // If blurring gives no image, the sharp one is stored instead. Otherwise blur_ would stay
        // empty and every redraw would start another blur.
        self->blur_ = blurred ? blurred : sharp;
        // Calls the base version on purpose: this class's override would throw away the blur just
        // stored, and the next draw would begin again.
        self->View::setNeedsDisplay();
      });
}

// ---- light sweep -------------------------------------------------------------------------------------------

namespace UIViewLights {

// Sizes come from the bounds at the time of the call, so a resized view needs another call. Any
// sweep already running is removed first.
void animateLights(View& view, const Image& image) {
  stopLightsAnimation(view);
  double W = view.bounds().width(), H = view.bounds().height();
  double S = 2 * std::max(W, H);
  auto gradient = std::make_shared<GradientLayer>();
  gradient->frame = {0, 0, S, S};
  gradient->colors = {Color::white(1, 0), Color::whiteColor(), Color::white(1, 0)};
  // The two points lie on the diagonal, evenly about the centre, at about 0.427 and 0.573. The
  // bright band is therefore slanted and narrow, and the rest of the square stays clear.
  double a = (2 + std::sqrt(2.0)) / 8, b = (6 - std::sqrt(2.0)) / 8;
  gradient->startPoint = {a, a};
  gradient->endPoint = {b, b};
  auto container = std::make_shared<Layer>();
  container->frame = view.layer().bounds();
  container->addSublayer(gradient);
  setLightsLayer(view, container);
  if (image.kind() != Image::Kind::None) {
    Size p = image.size();
    auto mask = std::make_shared<Layer>();
    if (p.width > 0 && p.height > 0) {
      // Aspect fit: a 20 by 20 picture in a 100 by 50 view gives fw = 50 and fh = 50, placed at x
      // = 25, y = 0.
      double fw = std::min(W, H * p.width / p.height), fh = std::min(H, W * p.height / p.width);
      mask->frame = {(W - fw) / 2, (H - fh) / 2, fw, fh};
    } else {
      mask->frame = {0, 0, W, H};
    }
    mask->contents = image;
    mask->contentsGravity = "resizeAspect";
    // The mask sits on the container, not on the moving gradient, so the picture's shape stays
    // still while the light passes through it.
    container->setMask(mask);
  }
  // The square starts and ends wholly outside the view. For 100 by 50, S is 200 and the centre
  // goes from x = -300 to 300. The repeated end positions make it rest there for the first 0.1 and
  // the last 0.2 of each cycle.
  Animation sweep = Animation::keyframe(
      "position", {Point{-1.5 * S, H / 2}, Point{-1.5 * S, H / 2}, Point{1.5 * S, H / 2}, Point{1.5 * S, H / 2}},
      {0, 0.1, 0.8, 1}, 4);
  sweep.fillMode = "forwards";
  sweep.removedOnCompletion = true;
  sweep.repeatCount = Animation::kForever;
  gradient->addAnimation(std::move(sweep), "lights");
}

void stopLightsAnimation(View& view) {
  auto lights = lightsLayer(view);
  if (!lights) return;
  for (auto& sub : lights->sublayers()) sub->removeAllAnimations();
  lights->removeFromSuperlayer();
}

std::shared_ptr<Layer> lightsLayer(const View& view) { return view.layer().sublayerNamed("lightsLayer"); }

// The name set here is how lightsLayer finds the layer again, so a view has one lights layer at a
// time. A null layer just removes the current one.
void setLightsLayer(View& view, std::shared_ptr<Layer> layer) {
  if (auto current = lightsLayer(view)) current->removeFromSuperlayer();
  if (!layer) return;
  layer->name = "lightsLayer";
  view.layer().addSublayer(layer);
}

}  // namespace UIViewLights
