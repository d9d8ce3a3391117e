// The modal pop-up presenter: lays a controller's view over a screen on a
// dimmed backdrop. A screen shows at most one pop-up; a second one asked for
// while one is shown is dropped silently and its dismissed block never runs.
// The swipe-back gesture of the screen's navigation controller is off while a
// pop-up is shown, and the dismissed block runs once after the pop-up has gone.
// A pop-up's controller lives as long as the pop-up is on screen, even when
// the screen that presented it goes first.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/view/controller.h"
#include "platform/view/controls.h"

namespace velk::uikit {

class PopupPresenter {
 public:
  static constexpr double kAnimationDuration = 0.35;

  // Animation types: 1-8 slides (see the table in popup_presenter.cpp), 9 a bottom
  // sheet, 0 (and any other value but -1) a fade, -1 at once.
  static void presentPopupViewController(ui::ViewController& presenter,
                                         const std::shared_ptr<ui::ViewController>& popup, int animationType,
                                         bool hideStatusBar = true, std::function<void()> dismissed = {},
                                         bool showStatusBarBeforeDismiss = false);
  static void dismissPopupViewController(ui::ViewController& presenter, int animationType);
  // Takes a shown pop-up away by itself: through the screen that presented it
  // while that screen is there, else its layer goes at once (the pop-up
  // outlived its presenter). Nothing for a view not shown as a pop-up.
  static void dismissPopup(ui::ViewController& popup, int animationType);

  static bool hasPopup(const ui::ViewController& presenter);
  // Whether a pop-up is on screen (over any screen).
  static bool anyPopupShown();
  static std::shared_ptr<ui::ViewController> popupViewController(const ui::ViewController& presenter);
  // The screen that shows the pop-up, else null.
  static std::shared_ptr<ui::ViewController> presenterOf(const ui::ViewController& popup);
  // While a pop-up is shown: whether the screen wants the status bar hidden.
  static std::optional<bool> hideStatusBar(const ui::ViewController& presenter);
  static bool removeBackgroundEvent(const ui::ViewController& presenter);
  // YES: taps on the backdrop do nothing.
  static void setRemoveBackgroundEvent(ui::ViewController& presenter, bool remove);

  // The backdrop button of the shown pop-up (tests and front ends tap it).
  static std::shared_ptr<ui::Button> backdropButton(const ui::ViewController& presenter);
  // The backdrop's picture: a radial gradient over the host.
  static std::shared_ptr<ui::View> backdropView(const ui::ViewController& presenter);
};

}  // namespace velk::uikit

// What a pop-up tells the screen it lies on when it wants to close; the
// screen dismisses it itself. The result is a number or none (null).
class VELKBasePopViewControllerDelegate {
 public:
  virtual ~VELKBasePopViewControllerDelegate() = default;
  virtual void closePopViewController(const std::shared_ptr<velk::ui::ViewController>& popup,
                                      const nlohmann::json& result) = 0;
};

// The plain reaction of any controller that is a pop-up delegate without being
// a base screen: dismiss with animation type 4.
template <typename Base>
class VELKClosePopVC : public Base, public VELKBasePopViewControllerDelegate {
 public:
  using Base::Base;
  void closePopViewController(const std::shared_ptr<velk::ui::ViewController>& popup,
                              const nlohmann::json& result) override {
    velk::uikit::PopupPresenter::dismissPopupViewController(*this, 4);
  }
};
