/*
 * Finds the screen in front, moves the application to another screen or to sign-in, and connects
 * the core's alert and jump hooks to the UI kit. The jumper starts from the application window's
 * root controller, and its methods do nothing when that is missing. installCoreHooks() has to run
 * before core code relies on either hook.
 */
#include "uikit/app_jumper.h"

#include "core/alert_component.h"
#include "platform/view/application.h"
#include "uikit/alert.h"
#include "uikit/hud.h"
#include "uikit/navigation.h"

using velk::ui::NavigationController;
using velk::ui::ViewController;

std::shared_ptr<ViewController> VELKSecurityAppJumper::rootViewController() {
  auto window = ShowToast::applicationWindow();
  return window ? window->rootViewController() : nullptr;
}

// Looks one level deep: the top of a root navigation stack, otherwise the root itself.
std::shared_ptr<ViewController> VELKSecurityAppJumper::currentViewController() {
  auto root = rootViewController();
  if (!root) return nullptr;
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(root)) return nav->topViewController();
  return root;
}

// Leaves just the root and the new screen: [root, A, B] becomes [root, viewController]. Without a
// navigation root nothing happens.
void VELKSecurityAppJumper::goToViewController(const std::shared_ptr<ViewController>& viewController) {
  auto nav = std::dynamic_pointer_cast<NavigationController>(rootViewController());
  if (!nav || !viewController) return;
  nav->popToRootViewController(true);
  nav->pushViewController(viewController, true);
}

// "account" is the one name acted on; others are ignored.
void VELKSecurityAppJumper::jumpToViewController(const std::string& name) {
  if (name != "account") return;
  auto current = currentViewController();
  if (!current) return;
  auto login = velk::ui::makeScreen("VELKRemoteAccountLoginViewController");
  current->presentViewController(std::make_shared<VELKNavigationController>(login), true);
}

namespace velk::uikit {

void presentSignIn(ViewController& from, const std::string& why, std::function<void()> completion) {
  auto login = velk::ui::makeScreen("VELKRemoteAccountLoginViewController");
  // No screen means no presentation, and completion is not called.
  if (!login) return;
  // The reason is passed on only if the screen can take one and the text is not empty; otherwise
  // the screen keeps its own introduction.
  if (auto introduced = std::dynamic_pointer_cast<IntroducedScreen>(login); introduced && !why.empty())
    introduced->setIntroduceStr(why);
  auto stack = std::make_shared<VELKNavigationController>(login);
  // The wrapper lets callers pass an empty completion.
  auto shown = [completion = std::move(completion)] {
    if (completion) completion();
  };
  if (auto own = from.navigationController()) {
    own->presentViewController(stack, true, std::move(shown));
  } else {
    from.presentViewController(stack, true, std::move(shown));
  }
}

namespace {

// The UI kit's alert view as the core's alert component.
class KitAlertComponent : public VELKAlertComponent {
 public:
  bool hasShown() const override { return AlertView::isShown(); }
  void show(const std::string& title, const std::string& message, std::vector<VELKAlertButton> buttons) override {
    auto alert = std::make_shared<AlertView>(title, message);
    for (auto& button : buttons) {
      auto action = std::move(button.action);
      // The style is used directly as AlertView's button type, so its numbers must match: 0
      // default, 1 destructive, 2 cancel. Answering none makes every button close the alert after
      // its action.
      alert->addButtonWithTitle(button.title, button.style, [action](AlertView&) -> std::optional<std::string> {
        if (action) action();
        return std::nullopt;
      });
    }
    alert->show();
  }
};

}  // namespace

void installCoreHooks() {
  VELKAlertComponent::install(std::make_shared<KitAlertComponent>());
  // Registers a maker, which builds a new jumper each time it is called.
  VELKAppJumper::setApplicationJumperMaker([] { return std::make_shared<VELKSecurityAppJumper>(); });
}

}  // namespace velk::uikit
