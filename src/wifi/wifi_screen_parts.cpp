/*
 * Small builders for labels, lines and headers, and the decisions around a changed Wi-Fi name. A
 * screen asks restartWaitFollows when it sends a write and calls storeNewWiFiName when the write
 * has succeeded, passing the same router to both.
 */
#include "wifi/wifi_screen_parts.h"

#include "session/security_data_persister.h"
#include "platform/notification_center.h"
#include "session/account.h"
#include "session/current_router.h"
#include "wifi/rules/legible_colors.h"

namespace velk::wifi_screens {

using velk::ui::Color;
using velk::ui::make;
using velk::ui::Rect;

Color legible(const Color& text, const Color& background) {
  return velk::wifi_rules::darkenedAgainst(text, background);
}

std::shared_ptr<velk::ui::Label> makeLabel(const Rect& frame, const std::string& text, double fontSize,
                                           const Color& color, velk::ui::TextAlignment align) {
  auto label = make<velk::ui::Label>(frame);
  label->setText(text);
  label->setFont(velk::ui::Font::system(wide(fontSize)));
  label->setTextColor(color);
  label->setTextAlignment(align);
  label->setBackgroundColor(Color::clear());
  return label;
}

void addHairline(velk::ui::View& parent, double y, double x, double width) {
  // A negative width means the rest of the parent: with a parent 320 wide and x = 12 the line is
  // 308 wide. The flexible width lets it follow later changes of the parent.
  auto line = make<velk::ui::ImageView>(Rect{x, y, width < 0 ? parent.bounds().width() - x : width, 0.5});
  line->setImage(velk::ui::Image::named("seperator_line").stretchable(3, 0));
  line->setAutoresizingMask(velk::ui::FlexibleWidth);
  parent.addSubview(line);
}

std::shared_ptr<velk::ui::View> greyHeader(double width, double height, const std::string& caption,
                                           double fontSize) {
  const Color grey = velk::uikit::pageColor();
  auto header = make<velk::ui::View>(Rect{0, 0, width, height});
  header->setBackgroundColor(grey);
  header->setAutoresizingMask(velk::ui::FlexibleWidth);
  header->addSubview(makeLabel({11, 0, width - 22, height}, caption, fontSize, legible(Color::rgb(153, 153, 153), grey)));
  return header;
}

std::shared_ptr<VELKCorvane> currentRouter() { return VELKRouterManager::manager().currentRouter(); }

// Without a router the wait follows. Otherwise it is left out in one case only: the router is in
// the account and isLocalMode is false.
bool restartWaitFollows(const std::shared_ptr<VELKCorvane>& router) {
  if (!router) return true;
  const std::string routerId = router->routerBindInfo ? router->routerBindInfo->routerId : "";
  const bool inAccount = VELKAccountManager::shareInstance().isRouterInCurrentRemoteAccount(routerId);
  return !inAccount || router->isLocalMode;
}

void storeNewWiFiName(const std::shared_ptr<VELKCorvane>& router, const std::string& name) {
  if (router && router->routerBindInfo) {
    router->routerBindInfo->ssid = name;
    // The saved record is the current router's: another router made current
    // meanwhile keeps its own.
    if (router == currentRouter()) VELKSecurityDataPersister::sharedInstance().saveRouter(router.get());
  }
  // Posted last, so that observers reading the record find the new name, and posted even when
  // there was no record to change.
  velk::NotificationCenter::defaultCenter().post(kNotificationRouterWirelessInfoChanged);
}

}  // namespace velk::wifi_screens
