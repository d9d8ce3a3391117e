#include "diagnosis/diagnosis_screens.h"
#include "platform/view/controller.h"
#include "uikit/popup_presenter.h"

namespace velk::diagnosis {

void registerDiagnosisScreens() {
  ui::registerScreen<VELKNetDiagnoseMainViewController>("VELKNetDiagnoseMainViewController");
  ui::registerScreen<VELKNetworkDiagnoseViewController>("VELKNetworkDiagnoseViewController");
  ui::registerScreen<VELKNewSpeedViewController>("VELKNewSpeedViewController");
  ui::registerScreen<VELKSpeedViewController>("VELKSpeedViewController");
  ui::registerScreen<VELKRouterInitHowToDoViewController>("VELKRouterInitHowToDoViewController");
  // Opened by name, the help page comes as the home screen shows it: in a
  // pop-up container of its own, closed by the container's close image.
  ui::ScreenFactory::shared().registerOpener(
      "VELKRouterInitHowToDoViewController", [](const std::shared_ptr<ui::ViewController>& made, ui::ViewController* top) {
        if (!top || velk::uikit::PopupPresenter::hasPopup(*top)) return;
        auto pop = VELKPopViewController::initWithContentViewController(made);
        if (auto base = std::dynamic_pointer_cast<VELKBaseViewController>(top->shared_from_this()))
          pop->delegate = std::static_pointer_cast<VELKBasePopViewControllerDelegate>(base);
        velk::uikit::PopupPresenter::setRemoveBackgroundEvent(*top, true);
        velk::uikit::PopupPresenter::presentPopupViewController(*top, pop, 1, true);
      });
}

}  // namespace velk::diagnosis
