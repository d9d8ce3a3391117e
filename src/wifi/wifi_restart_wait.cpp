/*
 * Puts up the waiting pop-up and takes it down again. The return to the home screen sits in the
 * block handed over at presentation, so ending the wait only has to dismiss the pop-up on the same
 * screen.
 */
#include "wifi/wifi_restart_wait.h"

#include "platform/strings.h"
#include "uikit/effects.h"
#include "uikit/popup_presenter.h"

namespace velk::wifi_screens {

using velk::uikit::PopupPresenter;

void showWiFiRestartWait(velk::ui::ViewController& screen, const std::shared_ptr<VELKWaitingExitDelegate>& delegate) {
  auto waiting = std::make_shared<VELKWaitingViewController>();
  auto v = waiting->view();
  waiting->blur = velk::ui::make<BlurView>(v->frame());
  waiting->blur->setParentView(screen.view());
  v->addSubview(waiting->blur);
  // Behind the waiting view's own texts, which the blur would otherwise cover.
  v->sendSubviewToBack(waiting->blur);
  waiting->delegate = delegate;
  waiting->seconds = kWiFiRestartSeconds;
  waiting->setTextContent(localizedString("restart wifi progress"));
  waiting->setDetailContent(localizedString("restart wifi progress desc"));
  std::weak_ptr<velk::ui::ViewController> weak = screen.shared_from_this();
  PopupPresenter::presentPopupViewController(
      screen, waiting, 1, true,
      [weak] {
        // A screen that has gone, or has no navigation controller, is left alone.
        auto self = weak.lock();
        auto nav = self ? self->navigationController() : nullptr;
        if (nav) nav->popToRootViewController(true);
      },
      true);
}

void endWiFiRestartWait(velk::ui::ViewController& screen) { PopupPresenter::dismissPopupViewController(screen, 4); }

}  // namespace velk::wifi_screens
