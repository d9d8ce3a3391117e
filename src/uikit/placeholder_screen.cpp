/*
 * Shows a name in the middle of an otherwise empty page and finds the right way to leave it.
 * Leaving tries the navigation stack, then an enclosing pop-up container, then a presented pop-up,
 * then a plain presentation, and stops at the first that applies. The installer at the end makes
 * the screen factory build this page from a name.
 */
#include "uikit/placeholder_screen.h"

#include "platform/strings.h"
#include "uikit/metrics.h"
#include "uikit/pop_containers.h"
#include "uikit/popup_presenter.h"

using namespace velk::ui;
using velk::uikit::PopupPresenter;

VELKPlaceholderViewController::VELKPlaceholderViewController(std::string name) : name_(std::move(name)) {
  setTitle(velk::localizedString("screen not built yet"));
}

void VELKPlaceholderViewController::viewDidLoad() {
  VELKBaseViewController::viewDidLoad();
  navigationBar()->styledBar({VELKNavigationBar::backElement(), title()});
  auto v = view();
  const double top = velk::uikit::navigationBarHeight();
  auto label = make<Label>(Rect{12, top, v->bounds().width() - 24, v->bounds().height() - top});
  label->setText(name_);
  label->setNumberOfLines(0);
  // A class name has no spaces to break at, so a long one wraps between characters.
  label->setLineBreakMode(LineBreakMode::CharWrap);
  label->setTextAlignment(TextAlignment::Center);
  label->setTextColor(Color::rgb(68, 68, 68));
  label->setAutoresizingMask(FlexibleSize);
  v->addSubview(label);
}

void VELKPlaceholderViewController::leftNavItemPressed() {
  auto self = shared_from_this();
  // A page at the root of its stack has nothing to pop to and falls through to the containers
  // around it.
  if (auto nav = navigationController(); nav && nav->viewControllers().size() > 1 && nav->topViewController() == self) {
    nav->popViewController(true);
    return;
  }
  auto dismissPopup = [](const ViewController& shown) {
    auto presenter = PopupPresenter::presenterOf(shown);
    if (presenter) PopupPresenter::dismissPopupViewController(*presenter, 4);
    return presenter != nullptr;
  };
  // The page of a pop-up container (alone or at the root of its stack).
  for (auto p = parentViewController(); p; p = p->parentViewController()) {
    if (auto pop = std::dynamic_pointer_cast<VELKBasePopViewController>(p)) {
      // close() only tells the delegate, so without one the presenter has to take the pop-up away.
      // Either way the search ends at this nearest container.
      if (!pop->delegate.expired())
        pop->close();
      else
        dismissPopup(*pop);
      return;
    }
  }
  // Without a container, the pop-up may have been presented as the outermost ancestor, so the
  // presenter is looked up for that one.
  if (dismissPopup(*rootAncestor())) return;
  if (presentingViewController()) dismissViewController(true);
}

namespace velk::uikit {
void installPlaceholderScreens() {
  ScreenFactory::shared().setPlaceholderMaker(
      [](const std::string& name) { return std::make_shared<VELKPlaceholderViewController>(name); });
}
}  // namespace velk::uikit
