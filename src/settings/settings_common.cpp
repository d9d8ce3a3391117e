/*
 * Gives the settings screens their firmware version test, the current router's version and a
 * uniformly styled label.
 */
#include "settings/settings_common.h"

#include "core/common_utility.h"
#include "session/current_router.h"

namespace velk::settings {

bool romVersionReaches(const std::string& routerVersion, const std::string& threshold) {
  if (routerVersion.size() < 12) return false;
  auto dash = routerVersion.rfind('-');
  std::string part = dash == std::string::npos ? routerVersion : routerVersion.substr(dash + 1);
  if (!part.empty()) part.erase(0, 1);
  return VELKCommonUtility::compareRomVersion(part, threshold);
}

std::string currentRouterVersion() {
  auto router = VELKRouterManager::manager().currentRouter();
  return router ? router->version : "";
}

std::shared_ptr<ui::Label> makeLabel(const ui::Rect& frame, const std::string& text, double fontSize,
                                     const ui::Color& color, ui::TextAlignment align) {
  auto l = ui::make<ui::Label>(frame);
  l->setText(text);
  l->setFont(ui::Font::system(wide(fontSize)));
  l->setTextColor(color);
  l->setTextAlignment(align);
  l->setBackgroundColor(ui::Color::clear());
  return l;
}

}  // namespace velk::settings
