// Progress overlays: the progress-HUD component (velk::uikit::ProgressHUD),
// the application's toast VELKHUD on top of it, the toast operations every
// screen has (one toast per screen, automatic hiding), a small spinner inside
// any view, and the empty-state view of lists.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runloop.h"
#include "platform/view/controller.h"
#include "platform/view/widgets.h"

namespace velk::uikit {

// A box over a host view with a spinner or a picture, a label and a details label.
class ProgressHUD : public ui::View {
 public:
  enum class Mode { Indeterminate, CustomView, Text };
  static constexpr double kAnimationDuration = 0.3;
  static constexpr double kPadding = 4;  // between the pieces of content

  explicit ProgressHUD(const ui::Rect& frame);
  ~ProgressHUD() override;
  std::string className() const override { return "ProgressHUD"; }

  // A HUD the size of the host's bounds, added on top of the host (not shown yet).
  template <typename H = ProgressHUD>
  static std::shared_ptr<H> addedTo(const std::shared_ptr<ui::View>& host) {
    auto hud = ui::make<H>(host->bounds());
    hud->setAutoresizingMask(ui::FlexibleSize);
    host->addSubview(hud);
    return hud;
  }

  Mode mode() const { return mode_; }
  void setMode(Mode m);
  void setCustomView(const std::shared_ptr<ui::View>& v);
  const std::shared_ptr<ui::View>& customView() const { return customView_; }
  const std::shared_ptr<ui::ActivityIndicator>& indicator() const { return indicator_; }

  void setLabelText(const std::string& t);
  void setDetailsLabelText(const std::string& t);
  const std::shared_ptr<ui::Label>& label() const { return label_; }
  const std::shared_ptr<ui::Label>& detailsLabel() const { return detailsLabel_; }
  void setLabelFont(const ui::Font& f);
  void setDetailsLabelFont(const ui::Font& f);
  void setLabelColor(const ui::Color& c);
  void setDetailsLabelColor(const ui::Color& c);

  // The box colour; the dimming of the whole host behind it. A HUD that dims,
  // or shows a spinner, holds every touch on its host while it is up; a
  // message lets touches through to the views under it.
  ui::Color color = ui::Color::black().withAlpha(0.8);
  bool dimBackground = false;
  // The colour of the spinner the HUD makes itself (indeterminate mode).
  std::optional<ui::Color> activityIndicatorColor;
  void setActivityIndicatorColor(const ui::Color& c);
  double xOffset = 0, yOffset = 0;
  double margin = 15;          // horizontal, between the box edge and its content
  double verticalMargin = 12;  // vertical
  double cornerRadius = 10;
  // Drawn in the box's rectangle instead of the box colour when set.
  ui::Image backgroundImage;
  // Turns off all background drawing: no dimming, no box, no picture.
  bool drawsNoBackground = false;
  bool removeFromSuperViewOnHide = false;

  // The box around the content, in the HUD's coordinates.
  virtual ui::Rect boxRect() const;
  ui::Size contentSize() const;

  void show(bool animated);
  void hide(bool animated);
  void hide(bool animated, double afterDelay);
  bool isShowing() const { return showing_; }
  // Runs once the HUD has been hidden.
  std::function<void()> completionBlock;

  void layoutSubviews() override;
  void draw(ui::DrawContext& ctx, const ui::Rect& rect) override;
  std::vector<std::string> dumpFacts() const override;
  std::shared_ptr<ui::View> hitTest(ui::Point p) override;

 private:
  void updateIndicator();
  void done();

  Mode mode_ = Mode::Indeterminate;
  std::shared_ptr<ui::ActivityIndicator> indicator_;
  std::shared_ptr<ui::View> customView_;
  std::shared_ptr<ui::Label> label_, detailsLabel_;
  bool showing_ = false;
  TimerRef hideTimer_;
  unsigned hideSerial_ = 0;
};

}  // namespace velk::uikit

// The application's toast: numbered types with a fixed look.
class VELKHUD : public velk::uikit::ProgressHUD {
 public:
  using ProgressHUD::ProgressHUD;
  std::string className() const override { return "VELKHUD"; }

  // 0 centres the box in the host; 1 places it near the bottom.
  int postion = 0;
  int type = 0;

  static std::shared_ptr<VELKHUD> showHUDAddedTo(const std::shared_ptr<velk::ui::View>& host, int type, int postion,
                                                 bool animated);
  // Position 0, always shown animated.
  static std::shared_ptr<VELKHUD> showHUDAddedTo(const std::shared_ptr<velk::ui::View>& host, int type,
                                                 bool animated);
  // Hides the last VELKHUD among the view's direct subviews; whether there was one.
  static bool hideHUDForView(const std::shared_ptr<velk::ui::View>& view, bool animated);

  velk::ui::Rect boxRect() const override;
  std::vector<std::string> dumpFacts() const override;

 private:
  void applyLook();
};

// Toasts of every screen: at most one per screen; a newer one replaces it.
namespace ShowToast {
using velk::ui::ViewController;
std::shared_ptr<VELKHUD> showToast(ViewController& vc, int type, const std::string& msg);
std::shared_ptr<VELKHUD> showToastAutoDismiss(ViewController& vc, int type, const std::string& msg, bool autoDismiss);
std::shared_ptr<VELKHUD> showToastAutoDismissParentView(ViewController& vc, int type, const std::string& msg,
                                                        bool autoDismiss,
                                                        const std::shared_ptr<velk::ui::View>& parentView);
std::shared_ptr<VELKHUD> showToastInterval(ViewController& vc, int type, const std::string& msg, int interval);
// The completion runs on the main queue after the same number of seconds.
std::shared_ptr<VELKHUD> showToastIntervalCompletion(ViewController& vc, int type, const std::string& msg,
                                                     int interval, std::function<void()> completion);
std::shared_ptr<VELKHUD> showToastAttachToWindow(ViewController& vc, int type, const std::string& msg,
                                                 bool attachToWindow);
std::shared_ptr<VELKHUD> showToastAttachToWindowAutoDismiss(ViewController& vc, int type, const std::string& msg,
                                                            bool attachToWindow, bool autoDismiss);
// The core operation.
std::shared_ptr<VELKHUD> showToastAutoDismissParentViewInterval(ViewController& vc, int type, const std::string& msg,
                                                                bool autoDismiss,
                                                                const std::shared_ptr<velk::ui::View>& parentView,
                                                                int interval);
// Hidden after `seconds` when auto-dismissed (1.5 s, or a long text's readingSeconds).
std::shared_ptr<VELKHUD> showToastWithImage(ViewController& vc, const velk::ui::Image& image, const std::string& msg,
                                            bool attachToWindow, bool autoDismiss, double seconds = 1.5);
// How long a toast's text needs to be up to be read: 6 Chinese characters a
// second, 15 other letters, digits or marks (white space takes none), and
// half a second to find it; never less than `floor`, nor more than 8 s.
double readingSeconds(const std::string& text, double floor);
void dismissToast(ViewController& vc);
// Hides after the delay; the is-showing flag is cleared after the same delay.
void dismissToast(ViewController& vc, double afterSeconds);
bool isShowingToast(const ViewController& vc);
// The screen's current toast (it may have hidden itself already).
std::shared_ptr<VELKHUD> currentToast(const ViewController& vc);
// The application's main window: the top-most visible window of normal level.
std::shared_ptr<velk::ui::Window> applicationWindow();
}  // namespace ShowToast

// A small spinner at a rectangle inside any view.
namespace BusyIndicator {
void showBusyIndicator(const std::shared_ptr<velk::ui::View>& view, const velk::ui::Rect& rect);
void showBusyIndicator(const std::shared_ptr<velk::ui::View>& view, const velk::ui::Rect& rect, bool autoDisimiss);
void showBusyIndicator(const std::shared_ptr<velk::ui::View>& view, const velk::ui::Rect& rect,
                       velk::ui::ActivityIndicatorStyle withIndicatorViewStyle, bool autoDismiss);
// The spinner pinned to the view's top edge (plus `top`) and right edge (less `right`).
void showBusyIndicatorWithStyle(const std::shared_ptr<velk::ui::View>& view, velk::ui::ActivityIndicatorStyle style,
                                double InTableViewCellWithTop, double andRight);
void dismissBusyIndicator(velk::ui::View& view);
}  // namespace BusyIndicator

// The empty-state view of a list: a picture above lines of text.
class BlankIndicatorView : public velk::ui::View {
 public:
  explicit BlankIndicatorView(const velk::ui::Rect& frame);
  std::string className() const override { return "BlankIndicatorView"; }

  const std::shared_ptr<velk::ui::ImageView>& imageView() const { return imageView_; }
  const std::vector<std::shared_ptr<velk::ui::Label>>& textLabels() const { return textLabels_; }
  // None is ignored.
  void setImage(const velk::ui::Image& image);
  // An empty list changes nothing; else one label per non-empty line.
  void setBlackIntroduceText(const std::vector<std::string>& lines);
  void layoutSubviews() override;

 private:
  std::shared_ptr<velk::ui::ImageView> imageView_;
  std::vector<std::shared_ptr<velk::ui::Label>> textLabels_;
};

namespace ShowBlankIndicator {
void showBlankIndicator(velk::ui::ViewController& vc, bool show, const std::vector<std::string>& withText,
                        const velk::ui::Image& withImage);
void showBlankIndicator(velk::ui::ViewController& vc, bool show, const std::vector<std::string>& withText);
std::shared_ptr<BlankIndicatorView> blankIndicatorView(const velk::ui::ViewController& vc);
}  // namespace ShowBlankIndicator
