/*
 * Puts message boxes, spinners and empty-state notices over other views. For a HUD, one measuring
 * function feeds both the box size and the placing of the parts, and the box is painted by the HUD
 * itself rather than by a subview. The toast functions all go through one core function, which
 * shows a HUD, lets the caller adjust it, sets its text and hides the controller's previous toast.
 * Toasts and empty-state views are remembered in tables keyed by view controller. Plain busy
 * spinners have no table and are found again by searching the view's subviews.
 */
#include "uikit/hud.h"

#include <algorithm>
#include <cmath>

#include "platform/view/application.h"
#include "platform/view/text.h"
#include "uikit/metrics.h"
#include "uikit/per_controller.h"

using namespace velk::ui;
using velk::RunLoop;

namespace velk::uikit {

// ---- ProgressHUD ---------------------------------------------------------------------------------

ProgressHUD::ProgressHUD(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::clear());
  setOpaque(false);
  // A new HUD is invisible until show raises its alpha.
  setAlpha(0);
  label_ = make<Label>();
  label_->setFont(Font::boldSystem(16));
  label_->setTextColor(Color::whiteColor());
  label_->setTextAlignment(TextAlignment::Center);
  label_->setBackgroundColor(Color::clear());
  detailsLabel_ = make<Label>();
  detailsLabel_->setFont(Font::boldSystem(12));
  detailsLabel_->setTextColor(Color::whiteColor());
  detailsLabel_->setTextAlignment(TextAlignment::Center);
  detailsLabel_->setNumberOfLines(0);
  detailsLabel_->setBackgroundColor(Color::clear());
  addSubview(label_);
  addSubview(detailsLabel_);
  updateIndicator();
}

ProgressHUD::~ProgressHUD() {
  if (hideTimer_) hideTimer_->invalidate();
}

void ProgressHUD::setMode(Mode m) {
  mode_ = m;
  updateIndicator();
}

void ProgressHUD::setCustomView(const std::shared_ptr<View>& v) {
  customView_ = v;
  updateIndicator();
}

// The colour reaches only the HUD's own spinner, which is rebuilt to take it. A spinner set as the
// custom view keeps its own colour.
void ProgressHUD::setActivityIndicatorColor(const Color& c) {
  activityIndicatorColor = c;
  updateIndicator();
}

// Exactly one of the own spinner, the custom view or nothing is among the subviews.
void ProgressHUD::updateIndicator() {
  if (indicator_) indicator_->removeFromSuperview();
  // Walks a copy, because each removal changes the subview list. This also drops a custom view
  // that has just been replaced. Anything else added straight to the HUD disappears here too, at
  // the next change of mode, custom view or colour.
  for (auto& sub : std::vector<std::shared_ptr<View>>(subviews()))
    if (sub != label_ && sub != detailsLabel_ && sub != customView_) sub->removeFromSuperview();
  indicator_ = nullptr;
  if (mode_ == Mode::Indeterminate) {
    indicator_ = make<ActivityIndicator>(ActivityIndicatorStyle::WhiteLarge);
    if (activityIndicatorColor) indicator_->setColor(*activityIndicatorColor);
    indicator_->startAnimating();
    addSubview(indicator_);
    // The view leaves the screen but stays in customView_, so a later switch to CustomView mode
    // can add it again.
    if (customView_) customView_->removeFromSuperview();
  } else if (mode_ == Mode::CustomView && customView_) {
    addSubview(customView_);
  } else if (customView_) {
    customView_->removeFromSuperview();
  }
  setNeedsLayout();
  setNeedsDisplay();
}

void ProgressHUD::setLabelText(const std::string& t) {
  label_->setText(t);
  setNeedsLayout();
}
void ProgressHUD::setDetailsLabelText(const std::string& t) {
  detailsLabel_->setText(t);
  setNeedsLayout();
}
void ProgressHUD::setLabelFont(const Font& f) { label_->setFont(f); }
void ProgressHUD::setDetailsLabelFont(const Font& f) { detailsLabel_->setFont(f); }
void ProgressHUD::setLabelColor(const Color& c) { label_->setTextColor(c); }
void ProgressHUD::setDetailsLabelColor(const Color& c) { detailsLabel_->setTextColor(c); }

namespace {
// A part that is not there keeps a zero size. The callers test the heights against 0 to decide
// where padding goes.
struct ContentSizes {
  Size indicator, label, details;
};

// Used by contentSize and by layoutSubviews, so that the box and the parts inside it rest on the
// same numbers.
ContentSizes measureContent(const ProgressHUD& hud, const std::shared_ptr<ActivityIndicator>& indicator,
                            const std::shared_ptr<View>& custom, ProgressHUD::Mode mode) {
  ContentSizes s;
  if (mode == ProgressHUD::Mode::Indeterminate && indicator) s.indicator = indicator->sizeThatFits({});
  // The custom view is taken at its present size, so it needs its frame before the HUD is laid
  // out.
  if (mode == ProgressHUD::Mode::CustomView && custom) s.indicator = custom->size();
  // Two of the four margins lie inside the box and two outside it. In a HUD 320 wide with margin
  // 20, text may be 240 wide, which makes the box 280 and leaves 20 free on each side.
  double maxWidth = hud.bounds().width() - 4 * hud.margin;
  if (!hud.label()->text().empty()) {
    // The title is measured without a width limit and then cut, so it keeps its height. The
    // details are measured within the maximum width and can grow downwards.
    s.label = text::measure(hud.label()->text(), hud.label()->font());
    s.label.width = std::min(s.label.width, maxWidth);
  }
  if (!hud.detailsLabel()->text().empty())
    s.details = text::measure(hud.detailsLabel()->text(), hud.detailsLabel()->font(), {maxWidth, 0});
  return s;
}
}  // namespace

// Padding is counted only between parts that exist. With a spinner 37 high, no title, details 15
// high, vertical margins of 20 and a padding of 4, the height is 37 + 15 + 40 + 4 = 96.
Size ProgressHUD::contentSize() const {
  auto s = measureContent(*this, indicator_, customView_, mode_);
  double w = std::max({s.indicator.width, s.label.width, s.details.width}) + 2 * margin;
  double h = s.indicator.height + s.label.height + s.details.height + 2 * verticalMargin;
  if (s.label.height > 0 && s.indicator.height > 0) h += kPadding;
  if (s.details.height > 0 && s.indicator.height + s.label.height > 0) h += kPadding;
  return {w, h};
}

Rect ProgressHUD::boxRect() const {
  Size c = contentSize();
  // Only the centred position is rounded; the offsets are added afterwards as they are.
  return {std::round((bounds().width() - c.width) / 2) + xOffset,
          std::round((bounds().height() - c.height) / 2) + yOffset, c.width, c.height};
}

// Stacks the parts from the top of the box, with y as the running position that centred moves on.
// The padding rules must match those in contentSize, or the parts would no longer fill the box
// evenly.
void ProgressHUD::layoutSubviews() {
  auto s = measureContent(*this, indicator_, customView_, mode_);
  Rect box = boxRect();
  double y = box.y() + verticalMargin;
  auto centred = [&](View& v, Size sz) {
    v.setFrame({box.x() + std::round((box.width() - sz.width) / 2), y, sz.width, sz.height});
    y += sz.height;
  };
  if (mode_ == Mode::Indeterminate && indicator_) centred(*indicator_, s.indicator);
  if (mode_ == Mode::CustomView && customView_) centred(*customView_, s.indicator);
  // y has moved past the top margin only if an indicator was placed, so a title that comes first
  // gets no padding above it.
  if (s.label.height > 0 && y > box.y() + verticalMargin) y += kPadding;
  centred(*label_, s.label);
  if (s.details.height > 0 && y > box.y() + verticalMargin) y += kPadding;
  centred(*detailsLabel_, s.details);
  // The box is painted in draw, so a new layout needs a new drawing as well.
  setNeedsDisplay();
}

void ProgressHUD::draw(DrawContext& ctx, const Rect& rect) {
  // This comes before the dimming, so a HUD without background doesn't darken the screen either.
  if (drawsNoBackground) return;
  if (dimBackground) {
    ctx.setFillColor(Color::black().withAlpha(0.5));
    ctx.fillRect(bounds());
  }
  Rect box = boxRect();
  // The image wins over color, and cornerRadius counts only for the plain colour box.
  if (backgroundImage) {
    ctx.drawImage(backgroundImage, box);
  } else {
    ctx.setFillColor(color);
    ctx.addPath(Path::roundedRect(box, cornerRadius));
    ctx.fillPath();
  }
}

// The HUD spans its whole host. A message lets taps through to the screen
// under it; a spinner (a request on its way) or a dimmed screen holds them, so
// nothing is sent twice while the screen waits.
std::shared_ptr<View> ProgressHUD::hitTest(Point p) {
  // VELKHUD types 2 and 3 bring their spinner as a custom view, so the mode alone doesn't tell
  // whether something is spinning.
  bool spinning = mode_ == Mode::Indeterminate ||
                  (mode_ == Mode::CustomView && std::dynamic_pointer_cast<ActivityIndicator>(customView_));
  return dimBackground || spinning ? View::hitTest(p) : nullptr;
}

void ProgressHUD::show(bool animated) {
  showing_ = true;
  // Makes the serial held by a running fade-out stale, so its completion won't call done on a HUD
  // that is shown again.
  ++hideSerial_;
  setNeedsLayout();
  if (animated)
    View::animate(kAnimationDuration, [this] { setAlpha(1); });
  else
    setAlpha(1);
}

// Takes the place of any delayed hide still waiting. The fade's completion acts only if no show or
// hide came after it, so when two hides overlap, just the later one reaches done.
void ProgressHUD::hide(bool animated) {
  showing_ = false;
  unsigned serial = ++hideSerial_;
  if (hideTimer_) hideTimer_->invalidate();
  if (!animated) {
    setAlpha(0);
    done();
    return;
  }
  std::weak_ptr<View> weak = weak_from_this();
  View::animate(kAnimationDuration, [this] { setAlpha(0); }, [weak, serial](bool) {
    auto self = std::static_pointer_cast<ProgressHUD>(weak.lock());
    if (self && self->hideSerial_ == serial && !self->showing_) self->done();
  });
}

void ProgressHUD::hide(bool animated, double afterDelay) {
  // A new delay replaces the old one; the two don't add up.
  if (hideTimer_) hideTimer_->invalidate();
  std::weak_ptr<View> weak = weak_from_this();
  hideTimer_ = RunLoop::main().postAfter(afterDelay, [weak, animated] {
    if (auto self = std::static_pointer_cast<ProgressHUD>(weak.lock())) self->hide(animated);
  });
}

void ProgressHUD::done() {
  // Leaving the superview can release the last owner, and completionBlock is read after that, so
  // this reference keeps the HUD alive to the end. The block is copied before the call, so it may
  // replace completionBlock while it runs.
  auto keep = shared_from_this();
  if (removeFromSuperViewOnHide) removeFromSuperview();
  if (auto c = completionBlock) c();
}

std::vector<std::string> ProgressHUD::dumpFacts() const {
  // Indexed by the value of Mode, so the names must stay in the order of the enum, and a new mode
  // needs a name here.
  static const char* modes[] = {"indeterminate", "customView", "text"};
  std::vector<std::string> f = {std::string("mode=") + modes[static_cast<int>(mode_)], "box=" + describe(boxRect())};
  if (drawsNoBackground) f.push_back("noBackground");
  else if (backgroundImage) f.push_back("background=" + backgroundImage.describe());
  else f.push_back("color=" + color.describe());
  return f;
}

}  // namespace velk::uikit

// ---- VELKHUD ---------------------------------------------------------------------------------------

std::shared_ptr<VELKHUD> VELKHUD::showHUDAddedTo(const std::shared_ptr<View>& host, int type, int postion,
                                                 bool animated) {
  auto hud = ProgressHUD::addedTo<VELKHUD>(host);
  hud->postion = postion;
  hud->type = type;
  hud->show(animated);
  // The look is chosen from type, so type is set first. It overwrites colours, fonts and
  // background, which is why a caller's own changes must wait until this function has returned.
  hud->applyLook();
  return hud;
}

std::shared_ptr<VELKHUD> VELKHUD::showHUDAddedTo(const std::shared_ptr<View>& host, int type, bool animated) {
  return showHUDAddedTo(host, type, 0, true);
}

bool VELKHUD::hideHUDForView(const std::shared_ptr<View>& view, bool animated) {
  const auto& subs = view->subviews();
  // Searches from the last subview back, so with several HUDs the topmost is the one hidden. The
  // loop ends right after the hide, which matters because a hide without animation changes the
  // list being walked.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    if (auto hud = std::dynamic_pointer_cast<VELKHUD>(*it)) {
      hud->removeFromSuperViewOnHide = true;
      hud->hide(animated);
      return true;
    }
  }
  return false;
}

// Sets a look common to all types first and then lets the type override parts of it, so the order
// of the two halves matters.
void VELKHUD::applyLook() {
  using velk::uikit::wideFactor;
  // The common look.
  Font font = Font::system(15 * wideFactor());
  setLabelFont(font);
  setDetailsLabelFont(font);
  setLabelColor(Color::rgb(161, 111, 96));
  setDetailsLabelColor(Color::rgb(161, 111, 96));
  color = Color::black().withAlpha(0.8);
  setActivityIndicatorColor(Color::whiteColor());
  dimBackground = false;
  // While this image is set, draw ignores color. The dark colour above shows once a caller clears
  // the image, as showToastWithImage does.
  backgroundImage = Image::named("toast_bg").resizable({6, 6, 6, 6});
  // The type's look.
  auto spinner = [this] {
    auto s = make<ActivityIndicator>(ActivityIndicatorStyle::WhiteLarge);
    // measureContent reads a custom view's present size, so the spinner gets its fitting size
    // here. Without a frame the box would leave no room for it.
    s->setFrame({{0, 0}, s->sizeThatFits({})});
    s->startAnimating();
    setCustomView(s);
    setMode(Mode::CustomView);
  };
  switch (type) {
    case 0:
    case 1:
      setMode(Mode::Text);
      break;
    case 2:
      spinner();
      break;
    case 3:
      // The same spinner as type 2, but in grey and without a box.
      spinner();
      setLabelColor(Color::rgb(153, 153, 153));
      setDetailsLabelColor(Color::rgb(153, 153, 153));
      backgroundImage = Image();
      drawsNoBackground = true;
      break;
    case 4:
      setMode(Mode::Indeterminate);
      // Replaces the white set in the common part and rebuilds the HUD's own spinner with the new
      // colour.
      setActivityIndicatorColor(Color::gray());
      color = Color::clear();
      dimBackground = false;
      break;
    case 5:
    case 6: {
      // This frame, not the picture's own size, decides how much room the icon takes in the box.
      auto icon = make<ImageView>(Rect{0, 0, 24, 30});
      icon->setImage(Image::named(type == 5 ? "warningIcon.png" : "InfoIcon.png"));
      icon->setContentMode(ContentMode::Top);
      setCustomView(icon);
      color = Color::black().withAlpha(0.7);
      setDetailsLabelColor(Color::whiteColor());
      setMode(Mode::CustomView);
      break;
    }
    // Any other type keeps the common look and whatever mode the HUD already has.
    default:
      break;
  }
  setNeedsLayout();
  setNeedsDisplay();
}

Rect VELKHUD::boxRect() const {
  // Any postion other than 1 centres the box. With 1 it sits 20 above the lower edge: in a HUD 600
  // high, a box of 80 starts at 500, before yOffset is added.
  if (postion != 1) return ProgressHUD::boxRect();
  Size c = contentSize();
  return {std::round((bounds().width() - c.width) / 2) + xOffset,
          std::round(bounds().height() - c.height - 20) + yOffset, c.width, c.height};
}

std::vector<std::string> VELKHUD::dumpFacts() const {
  auto f = ProgressHUD::dumpFacts();
  f.insert(f.begin(), "type=" + std::to_string(type));
  return f;
}

// ---- toasts of screens -------------------------------------------------------------------------------

namespace ShowToast {
namespace {

// dismissToast clears showing but leaves hud set, so currentToast can still return a toast that
// has been dismissed.
struct ToastState {
  std::shared_ptr<VELKHUD> hud;
  bool showing = false;
};

velk::uikit::PerController<ToastState>& toasts() {
  static velk::uikit::PerController<ToastState> table;
  return table;
}

// Falls back to the controller's view when no window of normal level is visible.
std::shared_ptr<View> hostFor(ViewController& vc, bool attachToWindow) {
  if (attachToWindow)
    if (auto w = applicationWindow()) return w;
  return vc.view();
}

// Every showToast variant ends here. A null parentView means the controller's own view, and
// interval counts only when autoDismiss is set.
std::shared_ptr<VELKHUD> core(ViewController& vc, int type, const std::string& msg, bool autoDismiss,
                              std::shared_ptr<View> parentView, double interval,
                              const std::function<void(VELKHUD&)>& adjust = {}) {
  if (!parentView) parentView = vc.view();
  auto hud = VELKHUD::showHUDAddedTo(parentView, type, 0, true);
  // Must run before the checks below, because it may swap the custom view. After
  // showToastWithImage has put in its picture, the spinner branch no longer applies.
  if (adjust) adjust(*hud);
  // Without text, the spinner or picture stands alone and no box is drawn behind it.
  if (msg.empty()) {
    hud->backgroundImage = Image();
    hud->drawsNoBackground = true;
  } else if (auto spinner = std::dynamic_pointer_cast<ActivityIndicator>(hud->customView());
             spinner && !hud->drawsNoBackground) {
    // On the dark box the spinner keeps the white of its style (the common
    // appearance greys every spinner for light screens).
    spinner->setColor(Color::whiteColor());
  }
  // The message goes to the details label because that one wraps over several lines; the title
  // stays empty.
  hud->setDetailsLabelText(msg);
  hud->removeFromSuperViewOnHide = true;
  if (autoDismiss) hud->hide(true, interval);
  auto& state = toasts().of(vc);
  // The previous toast goes at once, without a fade, so two messages don't overlap. That hide also
  // cancels its pending timer.
  if (state.hud && state.hud != hud) state.hud->hide(false);
  state.hud = hud;
  state.showing = true;
  return hud;
}

}  // namespace

std::shared_ptr<Window> applicationWindow() {
  // Windows of other levels are passed over even when they lie on top. The result is null if no
  // normal window is visible.
  for (auto& w : Application::shared().visibleWindowsTopFirst())
    if (w->windowLevel() == Window::kLevelNormal) return w;
  return nullptr;
}

std::shared_ptr<VELKHUD> showToast(ViewController& vc, int type, const std::string& msg) {
  return core(vc, type, msg, true, nullptr, 1);
}
std::shared_ptr<VELKHUD> showToastAutoDismiss(ViewController& vc, int type, const std::string& msg,
                                              bool autoDismiss) {
  return core(vc, type, msg, autoDismiss, nullptr, 1);
}
std::shared_ptr<VELKHUD> showToastAutoDismissParentView(ViewController& vc, int type, const std::string& msg,
                                                        bool autoDismiss, const std::shared_ptr<View>& parentView) {
  return core(vc, type, msg, autoDismiss, parentView, 1);
}
std::shared_ptr<VELKHUD> showToastInterval(ViewController& vc, int type, const std::string& msg, int interval) {
  return core(vc, type, msg, true, nullptr, interval);
}
std::shared_ptr<VELKHUD> showToastIntervalCompletion(ViewController& vc, int type, const std::string& msg,
                                                     int interval, std::function<void()> completion) {
  auto hud = core(vc, type, msg, true, nullptr, interval);
  if (completion) {
    // The completion runs on its own timer and not on the HUD's end, so it is called after the
    // interval even if the toast was dismissed or replaced before. The controller is kept alive
    // until then.
    auto keep = vc.shared_from_this();
    RunLoop::main().postAfter(interval, [keep, completion = std::move(completion)] { completion(); });
  }
  return hud;
}
std::shared_ptr<VELKHUD> showToastAttachToWindow(ViewController& vc, int type, const std::string& msg,
                                                 bool attachToWindow) {
  return core(vc, type, msg, true, hostFor(vc, attachToWindow), 1);
}
std::shared_ptr<VELKHUD> showToastAttachToWindowAutoDismiss(ViewController& vc, int type, const std::string& msg,
                                                            bool attachToWindow, bool autoDismiss) {
  return core(vc, type, msg, autoDismiss, hostFor(vc, attachToWindow), 1);
}
std::shared_ptr<VELKHUD> showToastAutoDismissParentViewInterval(ViewController& vc, int type, const std::string& msg,
                                                                bool autoDismiss,
                                                                const std::shared_ptr<View>& parentView,
                                                                int interval) {
  return core(vc, type, msg, autoDismiss, parentView, interval);
}
// Twelve wide characters give 0.5 + 12/6 = 2.5 s, and so do thirty letters: 0.5 + 30/15. Blanks
// cost nothing, and empty text gives 0.5 s before the limits apply. The floor must not exceed
// kCap, as std::clamp requires.
double readingSeconds(const std::string& text, double floor) {
  constexpr double kWide = 1.0 / 6, kNarrow = 1.0 / 15, kFinding = 0.5, kCap = 8;
  double seconds = kFinding;
  for (const char32_t point : velk::ui::utf16::codePoints(text)) {
    if (point == ' ' || point == '\n' || point == '\t' || point == 0x3000) continue;
    // Chinese characters and full-width marks take longer than letters.
    seconds += velk::ui::text::isWide(point) ? kWide : kNarrow;
  }
  return std::clamp(seconds, floor, kCap);
}

std::shared_ptr<VELKHUD> showToastWithImage(ViewController& vc, const Image& image, const std::string& msg,
                                            bool attachToWindow, bool autoDismiss, double seconds) {
  // Starts from the spinner look of type 2 and puts the picture in the spinner's place, so taps
  // now pass through the HUD. Capturing image by reference is fine because core calls the lambda
  // before it returns.
  return core(vc, 2, msg, autoDismiss, hostFor(vc, attachToWindow), seconds, [&image](VELKHUD& hud) {
    hud.backgroundImage = Image();
    hud.setDetailsLabelColor(Color::whiteColor());
    auto picture = make<ImageView>(image);
    hud.setCustomView(picture);
  });
}

void dismissToast(ViewController& vc) {
  auto* state = toasts().find(vc);
  if (!state || !state->hud) return;
  state->hud->hide(true);
  state->showing = false;
}

void dismissToast(ViewController& vc, double afterSeconds) {
  auto* state = toasts().find(vc);
  if (!state || !state->hud) return;
  state->hud->hide(true, afterSeconds);
  auto keep = vc.shared_from_this();
  // The flag falls after the same delay as the hide, so isShowingToast stays true until then. The
  // entry is looked up again when the timer fires, and the captured pointer keeps the controller
  // alive for that.
  RunLoop::main().postAfter(afterSeconds, [keep] {
    if (auto* s = toasts().find(*keep)) s->showing = false;
  });
}

bool isShowingToast(const ViewController& vc) {
  auto* state = toasts().find(vc);
  return state && state->showing;
}

std::shared_ptr<VELKHUD> currentToast(const ViewController& vc) {
  auto* state = toasts().find(vc);
  return state ? state->hud : nullptr;
}

}  // namespace ShowToast

// ---- busy indicator ---------------------------------------------------------------------------------

namespace BusyIndicator {

void showBusyIndicator(const std::shared_ptr<View>& view, const Rect& rect) {
  showBusyIndicator(view, rect, ActivityIndicatorStyle::Gray, false);
}

void showBusyIndicator(const std::shared_ptr<View>& view, const Rect& rect, bool autoDisimiss) {
  showBusyIndicator(view, rect, ActivityIndicatorStyle::Gray, autoDisimiss);
}

void showBusyIndicator(const std::shared_ptr<View>& view, const Rect& rect, ActivityIndicatorStyle style,
                       bool autoDismiss) {
  if (!view) return;
  // Clears earlier spinners first, so repeated calls don't pile them up.
  dismissBusyIndicator(*view);
  auto spinner = make<ActivityIndicator>(style);
  spinner->setFrame(rect);
  spinner->setBackgroundColor(Color::clear());
  spinner->setColor(Color::black().withAlpha(0.3));
  spinner->startAnimating();
  view->addSubview(spinner);
  if (autoDismiss) {
    // Held weakly, so the timer doesn't keep alive a spinner that was dismissed earlier.
    std::weak_ptr<ActivityIndicator> weak = spinner;
    RunLoop::main().postAfter(0.3, [weak] {
      if (auto s = weak.lock()) s->removeFromSuperview();
    });
  }
}

void showBusyIndicatorWithStyle(const std::shared_ptr<View>& view, ActivityIndicatorStyle style, double top,
                                double right) {
  if (!view) return;
  showBusyIndicator(view, Rect{}, style, false);
  // The call above has just added the spinner as the last subview, which is how it is found again.
  // Its empty frame is replaced once its own size is known: in a view 300 wide, with right 10 and
  // a spinner 20 wide, x is 270.
  auto spinner = std::dynamic_pointer_cast<ActivityIndicator>(view->subviews().back());
  if (!spinner) return;
  Size size = spinner->sizeThatFits({});
  spinner->setFrame({view->bounds().width() - right - size.width, top, size.width, size.height});
  // Pinned to the view's top and right edges: it keeps both distances when the
  // view's size changes (a cell that grows to its final width).
  spinner->setAutoresizingMask(FlexibleLeftMargin | FlexibleBottomMargin);
}

// Takes off every spinner directly under the view, whoever added it. Spinners deeper down, such as
// one inside a HUD, stay. The loop walks a copy because removal changes the list.
void dismissBusyIndicator(View& view) {
  for (auto& sub : std::vector<std::shared_ptr<View>>(view.subviews()))
    if (auto spinner = std::dynamic_pointer_cast<ActivityIndicator>(sub)) {
      spinner->stopAnimating();
      spinner->removeFromSuperview();
    }
}

}  // namespace BusyIndicator

// ---- empty state ------------------------------------------------------------------------------------------

BlankIndicatorView::BlankIndicatorView(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::clear());
  // A notice only: touches go through to what lies under it (an empty list
  // can still be pulled to load again).
  setUserInteractionEnabled(false);
  imageView_ = make<ImageView>();
  imageView_->setImage(Image::named("defult_none.png"));
  addSubview(imageView_);
  auto label = make<Label>();
  label->setTextAlignment(TextAlignment::Center);
  label->setTextColor(Color::rgb(171, 177, 177));
  label->setFont(Font::boldSystem(12 * velk::uikit::wideFactor()));
  label->setBackgroundColor(Color::clear());
  addSubview(label);
  textLabels_.push_back(label);
}

void BlankIndicatorView::setImage(const Image& image) {
  // An image of kind None keeps the picture already there, at first the default one.
  if (image.kind() == Image::Kind::None) return;
  imageView_->setImage(image);
  setNeedsLayout();
  layoutIfNeeded();
}

void BlankIndicatorView::setBlackIntroduceText(const std::vector<std::string>& lines) {
  // An empty list keeps the present text, while a list holding only empty strings removes all
  // labels.
  if (lines.empty()) return;
  for (auto& l : textLabels_) l->removeFromSuperview();
  textLabels_.clear();
  for (const auto& line : lines) {
    if (line.empty()) continue;
    auto label = make<Label>();
    label->setTextAlignment(TextAlignment::Center);
    label->setTextColor(Color::rgb(187, 187, 187));
    label->setFont(Font::system(20 * velk::uikit::wideFactor()));
    label->setBackgroundColor(Color::clear());
    label->setNumberOfLines(0);
    label->setText(line);
    addSubview(label);
    textLabels_.push_back(label);
  }
  setNeedsLayout();
  layoutIfNeeded();
}

// The picture sits at the top and the labels share the rest equally, with 3 below each. At height
// 200 with a picture 80 high and two labels, each is (200 - 80 - 10) / 2 - 3 = 52 high, and they
// start at 90 and 145.
void BlankIndicatorView::layoutSubviews() {
  Size img = imageView_->image().size();
  imageView_->setFrame({(bounds().width() - img.width) / 2, 0, img.width, img.height});
  double gap = img.height > 0 ? 10 : 0;
  // With no labels there is no row count to divide by.
  if (textLabels_.empty()) return;
  double lineHeight = (bounds().height() - img.height - gap) / static_cast<double>(textLabels_.size()) - 3;
  double pitch = lineHeight + 3;
  for (std::size_t i = 0; i < textLabels_.size(); ++i)
    textLabels_[i]->setFrame({0, img.height + gap + pitch * static_cast<double>(i), bounds().width(), lineHeight});
}

namespace ShowBlankIndicator {
namespace {
velk::uikit::PerController<std::shared_ptr<BlankIndicatorView>>& blanks() {
  static velk::uikit::PerController<std::shared_ptr<BlankIndicatorView>> table;
  return table;
}
}  // namespace

void showBlankIndicator(ViewController& vc, bool show, const std::vector<std::string>& withText,
                        const Image& withImage) {
  auto& blank = blanks().of(vc);
  auto view = vc.view();
  // The view is made on the first call, even if that call only hides it, and is reused afterwards.
  // Its frame is worked out just this once: in a view 667 high the strip of 200 starts at 234,
  // rounded up from 233.5.
  if (!blank) {
    double w = view->bounds().width(), h = view->bounds().height();
    blank = make<BlankIndicatorView>(Rect{0, std::ceil((h - 200) / 2), w, 200});
    view->addSubview(blank);
  }
  if (show) {
    blank->setImage(withImage);
    blank->setBlackIntroduceText(withText);
    // Subviews added since the last call would otherwise cover the notice.
    view->bringSubviewToFront(blank);
    blank->setHidden(false);
  } else {
    blank->setHidden(true);
  }
}

void showBlankIndicator(ViewController& vc, bool show, const std::vector<std::string>& withText) {
  showBlankIndicator(vc, show, withText, Image());
}

std::shared_ptr<BlankIndicatorView> blankIndicatorView(const ViewController& vc) {
  // Only looks the entry up and creates none; the result is null if showBlankIndicator was never
  // called for this controller.
  auto* b = blanks().find(vc);
  return b ? *b : nullptr;
}
}  // namespace ShowBlankIndicator
