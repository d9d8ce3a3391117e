/*
 * Binds eight screen classes to their names, so that a caller can ask for a screen by string. The
 * push card also gets an opener, because it needs a filled record and a popup presentation. The
 * opener builds the record, links the delegate and only then presents the card, so the card has
 * both before it is shown.
 */
#include "security/register_security_screens.h"

#include <ctime>

#include "platform/view/controller.h"
#include "session/current_router.h"
#include "uikit/popup_presenter.h"
#include "security/children_screens.h"
#include "security/family_watch_screens.h"
#include "security/safety_screens.h"

namespace velk::security_screens {

void registerSecurityScreens() {
  ui::registerScreen<VELKSafetyProtectionViewController>("VELKSafetyProtectionViewController");
  ui::registerScreen<VELKSecurityInfoSettingViewController>("VELKSecurityInfoSettingViewController");
  ui::registerScreen<VELKChildrenModeViewController>("VELKChildrenModeViewController");
  ui::registerScreen<VELKChildrenListViewController>("VELKChildrenListViewController");
  ui::registerScreen<VELKChildrenDetailInfoViewController>("VELKChildrenDetailInfoViewController");
  ui::registerScreen<VELKFamilyWatchListViewController>("VELKFamilyWatchListViewController");
  ui::registerScreen<VELKFamilyWatchAddViewController>("VELKFamilyWatchAddViewController");
  ui::registerScreen<VELKFamilyWatchPushViewController>("VELKFamilyWatchPushViewController");
  // Opened by name, the card shows over the screen the user sees, as a push
  // shows it, with a watched device of the current router that just came on line.
  ui::ScreenFactory::shared().registerOpener(
      "VELKFamilyWatchPushViewController", [](const std::shared_ptr<ui::ViewController>& made, ui::ViewController* top) {
        auto card = std::dynamic_pointer_cast<VELKFamilyWatchPushViewController>(made);
        // A made object of another class, or no screen to show over, ends the opener quietly.
        if (!card || !top) return;
        velk::security_rules::FamilyWatchFields f;
        f.alias = "iPad";
        f.action_type = 1;
        // Kept as decimal text, because watchSentence reads the time from a string and formats it
        // as HH:mm.
        f.time = std::to_string(static_cast<long long>(std::time(nullptr)));
        // Without a bound router ssid stays empty, and watchSsid then returns "".
        if (auto router = VELKRouterManager::manager().currentRouter(); router && router->routerBindInfo)
          f.ssid = router->routerBindInfo->ssid;
        card->setDeviceInfo(f);
        // A top screen not derived from VELKBaseViewController leaves the delegate unset; the card
        // is still presented.
        if (auto presenter = std::dynamic_pointer_cast<VELKBaseViewController>(top->shared_from_this()))
          card->delegate = std::static_pointer_cast<VELKBasePopViewControllerDelegate>(presenter);
        uikit::PopupPresenter::setRemoveBackgroundEvent(*top, true);
        uikit::PopupPresenter::presentPopupViewController(*top, card, 1, true);
      });
}

}  // namespace velk::security_screens
