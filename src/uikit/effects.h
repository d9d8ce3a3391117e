// Effects that screens lay under or over their content: a two-colour gradient
// whose colours can change with an animation, a view that fades in and out, a
// blurred picture of another view, and a band of light sweeping across a view.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/view/layer.h"
#include "platform/view/view.h"

class VELKGradientView : public velk::ui::View {
 public:
  explicit VELKGradientView(const velk::ui::Rect& frame = {});
  std::string className() const override { return "VELKGradientView"; }

  // Reading an unset colour gives the clear colour. Setting only stores it.
  velk::ui::Color colorTopLeft() const { return colorTopLeft_.value_or(velk::ui::Color::clear()); }
  void setColorTopLeft(const velk::ui::Color& c) { colorTopLeft_ = c; }
  velk::ui::Color colorBottomRight() const { return colorBottomRight_.value_or(velk::ui::Color::clear()); }
  void setColorBottomRight(const velk::ui::Color& c) { colorBottomRight_ = c; }
  bool topToBottom() const { return topToBottom_; }
  void setTopToBottom(bool v) { topToBottom_ = v; }

  // Sets the direction and both colours; animated over 1 s under "animateColors".
  void changeTopLeftColor(const velk::ui::Color& topLeft, const velk::ui::Color& bottomRightColor, bool animated,
                          std::function<void()> completion = {});
  velk::ui::GradientLayer& gradientLayer() { return *layerAs<velk::ui::GradientLayer>(); }

 private:
  std::optional<velk::ui::Color> colorTopLeft_, colorBottomRight_;
  bool topToBottom_ = false;
};

// A view that fades out and in, keeping its own record of being faded out.
class VELKGradualChangeView : public velk::ui::View {
 public:
  VELKGradualChangeView() = default;
  explicit VELKGradualChangeView(const velk::ui::Rect& frame) : View(frame) {}
  std::string className() const override { return "VELKGradualChangeView"; }

  // The view's own record (the platform hidden state is read through View).
  bool isHidden() const { return isHidden_; }
  // Stores the record only.
  void setIsHidden(bool h) { isHidden_ = h; }
  // Stores the record and hides or shows at once.
  void setHidden(bool hidden) override;
  // A 0.3 s fade of the alpha to 0 or 1; the platform hidden state stays.
  void setHiddenGradualChange(bool hidden, std::function<void()> complete = {});

 private:
  bool isHidden_ = false;
};

// A blurred picture of another view. The blur is made off the main thread;
// meanwhile the sharp picture is drawn.
class BlurView : public velk::ui::View {
 public:
  explicit BlurView(const velk::ui::Rect& frame);
  std::string className() const override { return "BlurView"; }

  std::shared_ptr<velk::ui::View> parentView() const { return parentView_.lock(); }
  void setParentView(const std::shared_ptr<velk::ui::View>& parent);
  const velk::ui::Image& snapshot() const { return snapshot_; }
  const velk::ui::Image& blur() const { return blur_; }
  // Blurs under way.
  int blursInFlight() const { return inFlight_; }

  // Forgets both pictures and asks for a redraw.
  void setNeedsDisplay() override;
  void draw(velk::ui::DrawContext& ctx, const velk::ui::Rect& rect) override;

 private:
  std::weak_ptr<velk::ui::View> parentView_;
  velk::ui::Image snapshot_, blur_;
  int inFlight_ = 0;
};

// A band of light that sweeps across a view again and again.
namespace UIViewLights {
// With a picture of non-zero size the light shows only where the picture lies
// (fitted into the bounds, centred).
void animateLights(velk::ui::View& view, const velk::ui::Image& image = {});
void stopLightsAnimation(velk::ui::View& view);
std::shared_ptr<velk::ui::Layer> lightsLayer(const velk::ui::View& view);
void setLightsLayer(velk::ui::View& view, std::shared_ptr<velk::ui::Layer> layer);
}  // namespace UIViewLights
