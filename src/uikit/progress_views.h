// Drawn views that show how far something has got: a ring of three annular
// sectors, an arc that grows step by step, a bar of two pictures, and a
// picture that turns without end over a fixed one.
#pragma once

#include <memory>
#include <string>

#include "platform/runloop.h"
#include "platform/view/widgets.h"

class VELKCircleProgressView : public velk::ui::View {
 public:
  explicit VELKCircleProgressView(const velk::ui::Rect& frame = {});
  std::string className() const override { return "VELKCircleProgressView"; }

  double progress() const { return progress_; }
  // A new value redraws; reaching 1 or more cross-dissolves over 0.25 s.
  void setProgress(double p);
  double startAngle = 0;
  // Reads as startAngle + 2 pi while it equals startAngle (a full turn).
  double endAngle() const;
  void setEndAngle(double a) { endAngle_ = a; setNeedsDisplay(); }
  double innerRadius = 0;
  double borderWidth = 0;
  velk::ui::Color borderColor, trackColor, progressColor;
  velk::ui::Image imageWaiting, imageDone;
  double headerLightRadius = 0;

  void draw(velk::ui::DrawContext& ctx, const velk::ui::Rect& rect) override;
  std::vector<std::string> dumpFacts() const override;

 private:
  double progress_ = 0;
  double endAngle_ = 0;
};

class VELKCircleAngleView : public velk::ui::View {
 public:
  explicit VELKCircleAngleView(const velk::ui::Rect& frame = {});
  ~VELKCircleAngleView() override;
  std::string className() const override { return "VELKCircleAngleView"; }

  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double w);
  const velk::ui::Color& lineColor() const { return lineColor_; }
  void setLineColor(const velk::ui::Color& c);
  float progress() const { return progress_; }
  // A new target: the arc grows to it in 100 steps of 0.01 s.
  void setProgress(float target);
  float currentProgress() const { return currentProgress_; }
  bool isTicking() const { return timer_ && timer_->isValid(); }

  void draw(velk::ui::DrawContext& ctx, const velk::ui::Rect& rect) override;

 private:
  void tick();
  double lineWidth_ = 0;
  velk::ui::Color lineColor_;
  float progress_ = 0, currentProgress_ = 0, progressStep_ = 0;
  float timestep_ = 0.01f, duration_ = 1.0f;
  velk::TimerRef timer_;
};

class VELKProgressView : public velk::ui::View {
 public:
  explicit VELKProgressView(const velk::ui::Rect& frame = {});
  std::string className() const override { return "VELKProgressView"; }
  float progress() const { return progress_; }
  // Values above 1 are stored as 1.
  void setProgress(float p);
  void setTrackImage(const velk::ui::Image& image);
  void setProgressImage(const velk::ui::Image& image);
  void draw(velk::ui::DrawContext& ctx, const velk::ui::Rect& rect) override;

 private:
  float progress_ = 0;
  velk::ui::Image track_, fill_;
};

class VELKCircleView : public velk::ui::View {
 public:
  explicit VELKCircleView(const velk::ui::Rect& frame);
  std::string className() const override { return "VELKCircleView"; }

  const std::shared_ptr<velk::ui::ImageView>& bgImageView() const { return bg_; }
  const std::shared_ptr<velk::ui::ImageView>& circleImageView() const { return circle_; }
  double rotationDuration = 2;
  bool isClockwise = true;
  bool isInAnimating() const { return animating_; }
  // Two full turns per rotation duration, without end, under "rotation".
  void startAnimation();
  void stopAnimation();

 private:
  std::shared_ptr<velk::ui::ImageView> bg_, circle_;
  bool animating_ = false;
};
