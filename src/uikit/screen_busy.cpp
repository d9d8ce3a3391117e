/*
 * Asks a row of questions about the screen and returns the first that is answered yes: alert,
 * pop-up, spinner, edited field, recent touch. The order ranks them, so a spinner under a pop-up
 * reports PopUp. The helpers walk down the view trees of the visible windows and keep no state, so
 * a call costs a walk when nothing is found early.
 */
#include "uikit/screen_busy.h"

#include <memory>

#include "platform/runloop.h"
#include "platform/view/application.h"
#include "platform/view/touches.h"
#include "uikit/alert.h"
#include "uikit/hud.h"
#include "uikit/popup_presenter.h"

namespace velk::uikit {

namespace {

// A shown HUD that holds the touches of its host: a spinner, or a dimmed one.
bool busyHoldsItsHost(const ProgressHUD& hud) {
  if (!hud.isShowing()) return false;
  // A custom view counts as spinning only if it is an activity indicator; a HUD in another mode,
  // such as a plain text one, passes unless it dims.
  const bool spinning =
      hud.mode() == ProgressHUD::Mode::Indeterminate ||
      (hud.mode() == ProgressHUD::Mode::CustomView && std::dynamic_pointer_cast<ui::ActivityIndicator>(hud.customView()));
  return spinning || hud.dimBackground;
}

bool busySpinnerUnder(const ui::View& view) {
  // A hidden view hides what is below it, so its whole subtree is skipped.
  if (view.isHidden()) return false;
  if (const auto* hud = dynamic_cast<const ProgressHUD*>(&view); hud && busyHoldsItsHost(*hud)) return true;
  for (const auto& sub : view.subviews())
    if (sub && busySpinnerUnder(*sub)) return true;
  return false;
}

// A pop-up on screen, also while it slides in or out.
bool busyPopupUnder(const ui::View& view) {
  if (view.isHidden()) return false;
  if (view.accessibilityIdentifier() == "PopupOverlay") return true;
  for (const auto& sub : view.subviews())
    if (sub && busyPopupUnder(*sub)) return true;
  return false;
}

bool busyEditing(const std::vector<std::shared_ptr<ui::Window>>& windows) {
  for (const auto& w : windows)
    if (auto field = w->firstResponder(); field && field->isOnScreen()) return true;
  return false;
}

}  // namespace

ScreenBusy screenBusy() {
  auto& app = ui::Application::shared();
  const auto windows = app.visibleWindowsTopFirst();
  // An alert still waiting in the queue counts too, though it is not up yet.
  if (AlertView::isShown() || !AlertView::queuedAlerts().empty()) return ScreenBusy::Alert;
  if (PopupPresenter::anyPopupShown()) return ScreenBusy::PopUp;
  for (const auto& w : windows)
    if (busyPopupUnder(*w)) return ScreenBusy::PopUp;
  for (const auto& w : windows)
    if (busySpinnerUnder(*w)) return ScreenBusy::Waiting;
  if (busyEditing(windows)) return ScreenBusy::Editing;
  // (A touch "after" now belongs to a clock that was set back.)
  const double sinceTouch = RunLoop::main().now() - ui::touches::lastTime();
  // A touch 0.4 seconds ago gives Touching; one exactly 1.0 second ago, or a negative difference,
  // gives Idle.
  if (sinceTouch >= 0 && sinceTouch < kTouchSettleSeconds) return ScreenBusy::Touching;
  return ScreenBusy::Idle;
}

const char* describe(ScreenBusy busy) {
  switch (busy) {
    case ScreenBusy::Idle: return "idle";
    case ScreenBusy::Waiting: return "waiting";
    case ScreenBusy::PopUp: return "pop-up";
    case ScreenBusy::Alert: return "alert";
    case ScreenBusy::Editing: return "editing";
    case ScreenBusy::Touching: return "touching";
  }
  return "idle";
}

}  // namespace velk::uikit
