// The update component's progress display: a spinner drawn from two images
// (a fixed centre and a ring that turns in steps of 5 degrees), and a
// 280 x 140 panel centred on the application's window with the spinner, a
// progress bar, a title and a detail line. The public operations may be
// called from any thread; the view work runs on the main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/runloop.h"
#include "platform/view/widgets.h"

// The pictures of the display (resources/assets.json).
inline constexpr const char* kUpdateSpinnerCrossImage = "update_spinner_cross";
inline constexpr const char* kUpdateSpinnerRingImage = "update_spinner_ring";
inline constexpr const char* kUpdateHudBackgroundImage = "update_hud_bg";

class ActivityIndicator : public velk::ui::View {
 public:
  explicit ActivityIndicator(const velk::ui::Rect& frame = {});
  ~ActivityIndicator() override;
  std::string className() const override { return "ActivityIndicator"; }

  void startAnimating();     // every 0.01 s
  void startLowAnimating();  // every 0.1 s
  void startAnimating(double interval);
  void stopAnimating();
  bool isAnimating() const { return timer_ != nullptr; }
  int steps() const { return steps_; }
  // One tick of the timer (steps grow by 5 at 0.1 s or slower, else by 1;
  // 36 starts again at 0).
  void timerMethod(double interval);

  void layoutSubviews() override;  // keeps the origin, takes the ring's size
  void draw(velk::ui::DrawContext& ctx, const velk::ui::Rect& rect) override;
  std::vector<velk::ui::Image> shownImages() const override;
  std::vector<std::string> dumpFacts() const override;

 private:
  velk::ui::Image crossImage_;
  velk::ui::Image circleImage_;
  int steps_ = 0;
  velk::TimerRef timer_;
  // The ring, turned by the view layer's transform (the drawing context
  // records no rotation).
  std::shared_ptr<velk::ui::ImageView> ring_;
};

// A horizontal progress bar of the default look: a grey track and a blue fill.
class UpdateProgressBar : public velk::ui::View {
 public:
  explicit UpdateProgressBar(const velk::ui::Rect& frame = {});
  std::string className() const override { return "ProgressView"; }
  double progress() const { return progress_; }
  void setProgress(double p);  // clamped to 0...1
  void draw(velk::ui::DrawContext& ctx, const velk::ui::Rect& rect) override;
  std::vector<std::string> dumpFacts() const override;

 private:
  double progress_ = 0;
};

class UpdateProgressHud_V5 : public velk::ui::ImageView {
 public:
  UpdateProgressHud_V5();
  std::string className() const override { return "UpdateProgressHud_V5"; }

  // Must be held by a shared pointer (the hops to the main thread keep it).
  void setText(const std::string& text);
  void setDetailText(const std::string& text);
  void show(bool animated);
  void show(bool animated, double autoDismissAfter);
  void hide(bool animated);

  const std::shared_ptr<UpdateProgressBar>& progressView() const { return progressView_; }
  void setProgressView(std::shared_ptr<UpdateProgressBar> view);
  const std::shared_ptr<ActivityIndicator>& indicator() const { return indicator_; }
  std::shared_ptr<velk::ui::Label> textLabel() const { return textLabel_; }
  std::shared_ptr<velk::ui::Label> detailTextLabel() const { return detailTextLabel_; }

  void layoutSubviews() override;

 private:
  std::shared_ptr<UpdateProgressHud_V5> self();
  std::shared_ptr<ActivityIndicator> indicator_;
  std::shared_ptr<velk::ui::ImageView> bgview_;
  std::shared_ptr<UpdateProgressBar> progressView_;
  std::shared_ptr<velk::ui::Label> textLabel_;
  std::shared_ptr<velk::ui::Label> detailTextLabel_;
  velk::TimerRef dismissTimer_;
};
