/*
 * Lays a controller's view over the root ancestor of the screen that asks for it, and takes it
 * away again. The methods are static and share one table with a PopupState for a presenter.
 * Presenting fills the entry, builds a layer of backdrop, button and pop-up view, and then
 * animates it in. Dismissing clears the flags and weak view references before the views move out;
 * a final step then removes the views, forgets the controller and runs the caller's block. During
 * that exit the entry already reads as free, so the screen can present again.
 */
#include "uikit/popup_presenter.h"

#include <algorithm>

#include "platform/view/application.h"
#include "platform/view/layer.h"
#include "uikit/per_controller.h"

using namespace velk::ui;

namespace velk::uikit {
namespace {

// The backdrop: a radial gradient from clear black in the centre to black at
// 75 % at a radius of the host's smaller side.
class PopupBackdropView : public View {
 public:
  // The end point is in unit coordinates, so the smaller side is divided by each dimension to give
  // the same radius in points both ways. A host of 400 by 800 gives (1.5, 1.0): 1.0 of 400 across
  // and 0.5 of 800 down, both 400 points. A side of zero adds nothing, which avoids a division by
  // zero.
  explicit PopupBackdropView(const Rect& frame) : View(std::make_shared<GradientLayer>(), frame) {
    auto* g = layerAs<GradientLayer>();
    g->type = "radial";
    g->colors = {Color::black().withAlpha(0), Color::black().withAlpha(0.75)};
    g->locations = {0, 1};
    g->startPoint = {0.5, 0.5};
    double side = std::min(frame.width(), frame.height());
    g->endPoint = {0.5 + (frame.width() > 0 ? side / frame.width() : 0),
                   0.5 + (frame.height() > 0 ? side / frame.height() : 0)};
    setBackgroundColor(Color::clear());
  }
  std::string className() const override { return "PopupBackdropView"; }
};

// The layer laid over the host for a pop-up: a plain view that keeps the
// pop-up's controller for as long as it is shown, so a pop-up on screen never
// loses its controller (and with it its buttons and timers) when the screen
// that presented it goes first.
class PopupLayerView : public View {
 public:
  PopupLayerView(const Rect& frame, std::shared_ptr<ViewController> popup) : View(frame), popup_(std::move(popup)) {}
  const std::shared_ptr<ViewController>& popup() const { return popup_; }

 private:
  std::shared_ptr<ViewController> popup_;
};

// hasPopup and popup are separate because they end at different times: the flag drops when
// dismissal starts, while the controller stays until the exit is over. The view references are
// weak, so the view tree decides how long the views live.
struct PopupState {
  bool hasPopup = false;
  std::shared_ptr<ViewController> popup;
  std::optional<bool> hideStatusBar;
  bool removeBackgroundEvent = false;
  std::optional<bool> swipeBack;
  std::function<void()> dismissed;
  std::weak_ptr<View> overlay;
  std::weak_ptr<View> backdrop;
  std::weak_ptr<Button> button;
};

PerController<PopupState>& states() {
  static PerController<PopupState> table;
  return table;
}

// Type 9 counts as a slide here, although both frame functions place it by a rule of its own.
bool isSlide(int type) { return type >= 1 && type <= 9; }

// Where the pop-up's view starts and where it leaves to, by animation type.
Rect frameFor(int type, bool in, Size host, Size pop) {
  double cx = (host.width - pop.width) / 2, cy = (host.height - pop.height) / 2;
  double below = host.height, above = -pop.height, left = -pop.width, right = host.width;
  if (type == 9) return {host.width - pop.width, host.height, pop.width, pop.height};
  auto at = [&](double x, double y) { return Rect{x, y, pop.width, pop.height}; };
  if (in) {
    switch (type) {
      case 1: case 2: return at(cx, below);
      case 3: case 4: return at(cx, above);
      case 5: case 6: return at(left, cy);
      case 7: case 8: return at(right, cy);
      default: return at(cx, cy);
    }
  }
  switch (type) {
    case 1: case 3: return at(cx, above);
    case 2: case 4: return at(cx, below);
    case 5: case 7: return at(left, cy);
    case 6: case 8: return at(right, cy);
    default: return at(cx, cy);
  }
}

// Must agree with frameFor on the axis that doesn't move. In the example of 400 by 800 and 300 by
// 200, type 9 rests at (100, 600), straight above its start; the other types rest centred at (50,
// 300).
Rect restingFrame(int type, Size host, Size pop) {
  if (type == 9) return {host.width - pop.width, host.height - pop.height, pop.width, pop.height};
  return {(host.width - pop.width) / 2, (host.height - pop.height) / 2, pop.width, pop.height};
}

}  // namespace

void PopupPresenter::presentPopupViewController(ViewController& presenter, const std::shared_ptr<ViewController>& popup,
                                                int animationType, bool hideStatusBar,
                                                std::function<void()> dismissed, bool showStatusBarBeforeDismiss) {
  if (!popup) return;
  auto& state = states().of(presenter);
  if (state.hasPopup) return;
  state.hasPopup = true;
  state.popup = popup;
  // Stored before the update is asked for, so that a status bar query made through hideStatusBar()
  // finds the new value.
  state.hideStatusBar = hideStatusBar;
  presenter.setNeedsStatusBarAppearanceUpdate();

  // The root ancestor is used so that the layer also covers the containers around the presenter,
  // such as a navigation bar.
  auto hostController = presenter.rootAncestor();
  auto host = hostController->view();
  auto popupView = popup->view();
  if (popupView->isDescendantOf(host.get())) return;

  Rect hostBounds = host->bounds();
  auto overlay = make<PopupLayerView>(hostBounds, popup);
  overlay->setBackgroundColor(Color::clear());
  overlay->setAutoresizingMask(FlexibleSize);
  overlay->setAccessibilityIdentifier("PopupOverlay");
  auto backdrop = std::make_shared<PopupBackdropView>(Rect{{0, 0}, hostBounds.size});
  backdrop->setAutoresizingMask(FlexibleSize);
  backdrop->setAlpha(0);
  auto button = make<Button>(Rect{{0, 0}, hostBounds.size});
  button->setBackgroundColor(Color::clear());
  button->setAutoresizingMask(FlexibleSize);
  // The order of adding decides who gets a touch: the button lies over the backdrop, and the
  // pop-up added later lies over the button. A tap beside the pop-up reaches the button, a tap on
  // the pop-up doesn't.
  overlay->addSubview(backdrop);
  overlay->addSubview(button);
  popupView->setAutoresizingMask(FlexibleMargins);
  popupView->layer().shouldRasterize = true;
  popupView->layer().rasterizationScale = screen::scale();
  // The fade starts from this alpha; the slide and the immediate case set it back to 1 themselves.
  popupView->setAlpha(0);
  overlay->addSubview(popupView);
  host->addSubview(overlay);
  state.overlay = overlay;
  state.backdrop = backdrop;
  state.button = button;

  // The flag is read here, once, when the button gets its action. Changing it while a pop-up is
  // shown has no effect on that pop-up.
  if (!state.removeBackgroundEvent) {
    std::weak_ptr<ViewController> weakPresenter = presenter.weak_from_this();
    // A tap leaves by the same slide type the pop-up came with. Any other type becomes 0, so a
    // pop-up shown at once with -1 still fades out when the backdrop is tapped.
    int outType = isSlide(animationType) ? animationType : 0;
    button->addTarget(nullptr, [weakPresenter, outType](Control&) {
      if (auto p = weakPresenter.lock()) dismissPopupViewController(*p, outType);
    }, TouchUpInside);
  }

  if (auto nav = presenter.navigationController()) {
    // The former setting is kept for dismissal to put back, so a screen that had the gesture off
    // beforehand still has it off afterwards.
    state.swipeBack = nav->interactivePopGestureEnabled();
    nav->setInteractivePopGestureEnabled(false);
  }

  Size popSize = popupView->size();
  Rect rest = restingFrame(animationType, hostBounds.size, popSize);
  std::weak_ptr<ViewController> weakPresenter = presenter.weak_from_this();
  std::weak_ptr<ViewController> weakPopup = popup;
  auto arrived = [weakPresenter, weakPopup, showStatusBarBeforeDismiss](bool) {
    if (auto p = weakPopup.lock()) p->endAppearanceTransition();
    if (!showStatusBarBeforeDismiss) return;
    if (auto pr = weakPresenter.lock()) {
      // The pop-up may have been dismissed, and another presented, before this animation ended.
      // The status bar is changed only if the entry still shows the pop-up that has arrived.
      if (auto* s = states().find(*pr); s && s->hasPopup && s->popup == weakPopup.lock()) {
        s->hideStatusBar = false;
        pr->setNeedsStatusBarAppearanceUpdate();
      }
    }
  };
  bool animated = animationType != -1;
  // Opens the appearance transition that arrived closes. The immediate case calls arrived by hand
  // to keep the two paired.
  popup->beginAppearanceTransition(true, animated);
  if (isSlide(animationType)) {
    popupView->setFrame(frameFor(animationType, true, hostBounds.size, popSize));
    popupView->setAlpha(1);
    View::animate(kAnimationDuration, [&] {
      popupView->setFrame(rest);
      backdrop->setAlpha(1);
    }, arrived, 0, AnimationCurveEaseOut);
  } else if (animationType == -1) {
    popupView->setFrame(rest);
    popupView->setAlpha(1);
    backdrop->setAlpha(0.5);
    arrived(true);
  } else {
    popupView->setFrame(rest);
    View::animate(kAnimationDuration, [&] {
      popupView->setAlpha(1);
      backdrop->setAlpha(0.5);
    }, arrived);
  }
  state.dismissed = std::move(dismissed);
}

// The flag falls first, so a second call made during the exit returns at the check above it. The
// views and the controller are copied into locals before the entry is cleared, and the exit works
// on those copies, leaving whatever a newer pop-up stores in the entry untouched.
void PopupPresenter::dismissPopupViewController(ViewController& presenter, int animationType) {
  auto* found = states().find(presenter);
  if (!found || !found->hasPopup) return;
  auto& state = *found;
  state.hasPopup = false;
  state.hideStatusBar.reset();
  presenter.setNeedsStatusBarAppearanceUpdate();
  if (auto nav = presenter.navigationController()) nav->setInteractivePopGestureEnabled(state.swipeBack.value_or(true));
  state.swipeBack.reset();

  auto popup = state.popup;
  auto overlay = state.overlay.lock();
  auto backdrop = state.backdrop.lock();
  state.overlay.reset();
  state.backdrop.reset();
  state.button.reset();
  // The block leaves the state now, so a pop-up presented while this one slides
  // out keeps its own block and this one still runs exactly once.
  auto block = std::make_shared<std::function<void()>>(std::move(state.dismissed));
  state.dismissed = nullptr;
  std::weak_ptr<ViewController> weakPresenter = presenter.weak_from_this();
  // When gone: the views leave, the controller is forgotten and the block runs once.
  auto gone = [weakPresenter, popup, overlay, block](bool) {
    if (popup && popup->isViewLoaded()) popup->viewIfLoaded()->removeFromSuperview();
    if (overlay) overlay->removeFromSuperview();
    if (popup) popup->endAppearanceTransition();
    // The controller is forgotten only if the entry still names this one and shows nothing. Both
    // tests are needed: another pop-up, or this same one, may have been presented during the exit.
    if (auto p = weakPresenter.lock())
      if (auto* s = states().find(*p); s && s->popup == popup && !s->hasPopup) s->popup = nullptr;
    // Copies of this closure share the block through its pointer, so emptying it before the call
    // holds for all of them, even if the block itself presents or dismisses a pop-up.
    auto run = std::move(*block);
    *block = nullptr;
    if (run) run();
  };
  auto popupView = popup && popup->isViewLoaded() ? popup->viewIfLoaded() : nullptr;
  if (popup) popup->beginAppearanceTransition(false, animationType != -1);
  // With nothing to animate the final step runs right here, so the caller's block has run before
  // this method returns.
  if (!popupView || !overlay || animationType == -1) {
    gone(true);
    return;
  }
  // Measured now and not at presentation, because the layer resizes with its host and the way out
  // depends on the current size.
  Size hostSize = overlay->bounds().size;
  if (isSlide(animationType)) {
    Rect out = frameFor(animationType, false, hostSize, popupView->size());
    View::animate(kAnimationDuration, [&] {
      popupView->setFrame(out);
      if (backdrop) backdrop->setAlpha(0);
    }, gone, 0, AnimationCurveEaseIn);
  } else {
    View::animate(kAnimationDuration, [&] {
      popupView->setAlpha(0);
      if (backdrop) backdrop->setAlpha(0);
    }, gone);
  }
}

// The presenter is looked up first so that its status bar, swipe gesture and block are dealt with
// too. The lower path has no entry to restore and only ends the appearance and removes the views.
void PopupPresenter::dismissPopup(ViewController& popup, int animationType) {
  if (auto presenter = presenterOf(popup)) {
    dismissPopupViewController(*presenter, animationType);
    return;
  }
  auto view = popup.viewIfLoaded();
  auto layer = view ? std::dynamic_pointer_cast<PopupLayerView>(view->superview()) : nullptr;
  if (!layer || layer->popup().get() != &popup) return;
  // The screen that presented it has gone: its layer goes at once.
  auto keep = layer->popup();
  popup.beginAppearanceTransition(false, false);
  view->removeFromSuperview();
  // The layer may own the last lasting reference to the controller. The local ones carry it past
  // this removal to the call below.
  layer->removeFromSuperview();
  popup.endAppearanceTransition();
}

bool PopupPresenter::hasPopup(const ViewController& presenter) {
  auto* s = states().find(presenter);
  return s && s->hasPopup;
}

// An entry marked as shown isn't enough: its layer must also be on screen, so a pop-up over a host
// that isn't displayed doesn't count.
bool PopupPresenter::anyPopupShown() {
  return states().findOwner([](const PopupState& s) {
    auto overlay = s.overlay.lock();
    return s.hasPopup && overlay && overlay->isOnScreen();
  }) != nullptr;
}

// Gives null from the start of dismissal, although the entry still holds the controller until the
// exit ends.
std::shared_ptr<ViewController> PopupPresenter::popupViewController(const ViewController& presenter) {
  auto* s = states().find(presenter);
  return s && s->hasPopup ? s->popup : nullptr;
}

// The search yields a const owner. The cast is sound because entries are made from presenters
// passed in as non-const.
std::shared_ptr<ViewController> PopupPresenter::presenterOf(const ViewController& popup) {
  auto owner = states().findOwner([&popup](const PopupState& s) { return s.hasPopup && s.popup.get() == &popup; });
  return std::const_pointer_cast<ViewController>(owner);
}

// No value means the pop-up has no say. False is different: a pop-up is shown and lets the status
// bar be seen, for instance after it arrived with showStatusBarBeforeDismiss set.
std::optional<bool> PopupPresenter::hideStatusBar(const ViewController& presenter) {
  auto* s = states().find(presenter);
  return s ? s->hideStatusBar : std::nullopt;
}

bool PopupPresenter::removeBackgroundEvent(const ViewController& presenter) {
  auto* s = states().find(presenter);
  return s && s->removeBackgroundEvent;
}

// Creates the entry if needed, so it can be called before the first pop-up, which is when it has
// to be set to affect that pop-up.
void PopupPresenter::setRemoveBackgroundEvent(ViewController& presenter, bool remove) {
  states().of(presenter).removeBackgroundEvent = remove;
}

std::shared_ptr<Button> PopupPresenter::backdropButton(const ViewController& presenter) {
  auto* s = states().find(presenter);
  return s ? s->button.lock() : nullptr;
}

std::shared_ptr<View> PopupPresenter::backdropView(const ViewController& presenter) {
  auto* s = states().find(presenter);
  return s ? s->backdrop.lock() : nullptr;
}

}  // namespace velk::uikit
