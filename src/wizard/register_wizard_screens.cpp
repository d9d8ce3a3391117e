/*
 * Makes the wizard's screens available by name through the shared screen factory. Registration
 * ties a name to a screen type and to an opener, which receives the made controller and the one on
 * top. Both openers end in the same pop-up presentation over the top controller; they differ in
 * whether the made screen is wrapped first or is itself the pop-up. Neither shows anything when a
 * pop-up is already up.
 */
#include "platform/view/controller.h"
#include "uikit/base_view_controller.h"
#include "uikit/navigation.h"
#include "uikit/popup_presenter.h"
#include "wizard/wizard_screens.h"

namespace velk::wizard {

namespace {

using velk::ui::ViewController;

// Null when there is no top controller or it is not a VELKBaseViewController; both openers then
// give up, since the pop-up needs such a screen as host and delegate.
std::shared_ptr<VELKBaseViewController> baseScreen(ViewController* top) {
  return top ? std::dynamic_pointer_cast<VELKBaseViewController>(top->shared_from_this()) : nullptr;
}

// Opened by name, a page of the wizard shows as the wizard shows it: at the
// root of a stack of its own in the pop-up container over the screen, whose
// close image takes it away again.
void openInContainer(const std::shared_ptr<ViewController>& made, ViewController* top) {
  auto base = baseScreen(top);
  // The popup test keeps a second opening, such as a repeated tap, from stacking another container
  // on the same host.
  if (!made || !base || velk::uikit::PopupPresenter::hasPopup(*base)) return;
  auto nav = std::make_shared<VELKNavigationController>(made);
  nav->setDisabelInteractivePopGestureRecognizer(true);
  auto pop = VELKPopViewController::initWithContentViewController(nav);
  pop->delegate = std::static_pointer_cast<VELKBasePopViewControllerDelegate>(base);
  velk::uikit::PopupPresenter::setRemoveBackgroundEvent(*base, true);
  velk::uikit::PopupPresenter::presentPopupViewController(*base, pop, 1, true);
}

// For a screen that is itself a pop-up controller: it is presented directly, with no navigation
// stack or container around it. A null or differently typed `made` fails the cast and nothing
// opens.
void openPopup(const std::shared_ptr<ViewController>& made, ViewController* top) {
  auto base = baseScreen(top);
  auto pop = std::dynamic_pointer_cast<VELKBasePopViewController>(made);
  if (!pop || !base || velk::uikit::PopupPresenter::hasPopup(*base)) return;
  pop->delegate = std::static_pointer_cast<VELKBasePopViewControllerDelegate>(base);
  velk::uikit::PopupPresenter::setRemoveBackgroundEvent(*base, true);
  velk::uikit::PopupPresenter::presentPopupViewController(*base, pop, 1, true);
}

template <typename T>
void registerPage(const char* name) {
  // Both calls must get the same name, as the opener is looked up apart from the type.
  velk::ui::registerScreen<T>(name);
  velk::ui::ScreenFactory::shared().registerOpener(name, openInContainer);
}

}  // namespace

void registerWizardScreens() {
  registerPage<VELKRouterInitWelcomeViewController>("VELKRouterInitWelcomeViewController");
  registerPage<VELKRouterInitLoadingViewController>("VELKRouterInitLoadingViewController");
  registerPage<VELKRouterInitSettingViewController>("VELKRouterInitSettingViewController");
  registerPage<VELKRouterInitWanCompleteViewController>("VELKRouterInitWanCompleteViewController");
  registerPage<VELKRouterInitErrViewController>("VELKRouterInitErrViewController");
  registerPage<VELKRouterInitHowToDoViewController>("VELKRouterInitHowToDoViewController");
  registerPage<VELKRouterInitWiFiSettingViewController>("VELKRouterInitWiFiSettingViewController");
  registerPage<VELKRouterInitCompleteViewController>("VELKRouterInitCompleteViewController");
  registerPage<VELKRouterInitStartViewController>("VELKRouterInitStartViewController");
  // Registered by hand because registerPage would attach openInContainer and put this pop-up
  // inside a second one.
  velk::ui::registerScreen<VELKRouterInitForgotPswViewController>("VELKRouterInitForgotPswViewController");
  velk::ui::ScreenFactory::shared().registerOpener("VELKRouterInitForgotPswViewController", openPopup);
}

}  // namespace velk::wizard
