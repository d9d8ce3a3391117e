/*
 * Builds a pop-up card that warns about a USB disk pulled out without being unmounted and closes
 * when its one button is pressed. Everything first gets a provisional frame; the router icon and
 * name are then placed again once the width of the name is known. Sizes follow the card, the
 * screen and a factor for wide screens. The name is read from end_ssid while the card is built, so
 * it has to be set before then.
 */
#include <cmath>

#include "core/settings_keys.h"
#include "platform/settings.h"
#include "platform/strings.h"
#include "platform/view/application.h"
#include "platform/view/text.h"
#include "storage/screens/storage_parts.h"
#include "storage/screens/storage_screens.h"
#include "uikit/popup_presenter.h"

using namespace velk::ui;

void VELKUSBWarningPushViewController::setUpUI() {
  VELKBasePopViewController::setUpUI();
  const Rect card = contentView()->bounds();
  const double W = card.width(), H = card.height();
  const bool wide = velk::uikit::isWideScreen();
  const double f = wide ? 1.15 : 1.0;
  const double screenW = screen::bounds().width(), screenH = screen::bounds().height();

  auto white = make<View>(card);
  white->setBackgroundColor(Color::whiteColor());
  white->layer().cornerRadius = 5;
  // Without clipping, the square corners of the full-width header would stick out past the rounded
  // card.
  white->setClipsToBounds(true);
  // Index 0 puts the white card behind whatever contentView already holds.
  contentView()->insertSubview(white, 0);

  // The header takes a fixed share of the height: a card 270 high gets a header of 118.
  const double headerH = H * 590 / 1350;
  auto header = make<View>(Rect{0, 0, W, headerH});
  header->setBackgroundColor(Color::rgb(255, 150, 59));
  white->addSubview(header);
  auto overlay = make<ImageView>(Rect{0, 0, W, headerH});
  overlay->setImage(Image::named("push_bg_gradient_white"));
  overlay->setContentMode(ContentMode::ScaleToFill);
  white->addSubview(overlay);

  auto title = make<Label>(Rect{10, 10, W - 20, 20 * f});
  title->setText(velk::localizedString("移动磁盘异常提醒"));
  title->setFont(Font::system(16 * f));
  title->setTextColor(Color::whiteColor());
  white->addSubview(title);

  const Size natural = Image::named("push_icon_usb_warning").size();
  // Scales to 80 percent of the natural size on a screen 320 wide and in proportion beyond that,
  // rounded down to whole units. A picture 100 wide becomes 80 at 320 and 103 at 414.
  const double d = std::floor(natural.width * 0.8 * screenW / 320);
  const double dh = std::floor(natural.height * 0.8 * screenW / 320);
  // Raised by half its width, so a square picture lies half on the header and half below it.
  auto usb = make<ImageView>(Rect{(W - d) / 2, headerH - std::floor(d / 2), d, dh});
  usb->setImage(Image::named("push_icon_usb_warning"));
  white->addSubview(usb);

  const double side = 30 * f;
  routerImgView = make<ImageView>(Rect{usb->frame().minX(), usb->frame().minY() - 50 * f, side, side});
  routerImgView->setImage(Image::named("push_icon_router"));
  white->addSubview(routerImgView);
  ssidLabel = make<Label>(Rect{routerImgView->frame().maxX() + 10, routerImgView->frame().minY(),
                               W - (routerImgView->frame().maxX() + 20), 30 * f});
  ssidLabel->setFont(Font::boldSystem(16 * f));
  ssidLabel->setTextColor(Color::whiteColor());
  ssidLabel->setText(end_ssid);
  white->addSubview(ssidLabel);
  // Without a name the icon would stand alone, so both are hidden and the centring step below is
  // skipped.
  if (end_ssid.empty()) {
    ssidLabel->setHidden(true);
    routerImgView->setHidden(true);
  }

  // The gap grows with the screen height: 10 at 480, 15 at 720.
  deviceIntroduceLabel = make<Label>(Rect{10, usb->frame().maxY() + screenH / 480 * 10, W - 20, 68 * f});
  deviceIntroduceLabel->setNumberOfLines(0);
  deviceIntroduceLabel->setTextColor(velk::storage_screens::parts::grey(68));
  white->addSubview(deviceIntroduceLabel);

  // Placed from the bottom edge, so the length of the text above doesn't move it. A card 300 high
  // has the button from 226 to 270.
  knownBtn = make<Button>(Rect{26, H - 44 - 30, W - 52, 44});
  knownBtn->setBackgroundColor(Color::rgb(46, 107, 190));
  knownBtn->setTitle(velk::localizedString("知道了"));
  knownBtn->setTitleColor(Color::whiteColor());
  knownBtn->setTitleFont(Font::system(16 * f));
  knownBtn->layer().cornerRadius = 4;
  knownBtn->setClipsToBounds(true);
  knownBtn->setAccessibilityIdentifier("usbWarning.known");
  auto self = std::static_pointer_cast<VELKUSBWarningPushViewController>(shared_from_this());
  knownBtn->addTarget(self, &VELKUSBWarningPushViewController::hasKnow, TouchUpInside);
  white->addSubview(knownBtn);

  // updateUI: the warning text, centred, with a little line spacing.
  deviceIntroduceLabel->setText("USB移动磁盘被异常拔出。请先按路由器上USB插口旁的卸载按钮，灯灭后拔出");
  deviceIntroduceLabel->setFont(Font::system(16 * f));
  deviceIntroduceLabel->setTextAlignment(TextAlignment::Center);
  knownBtn->setHidden(false);

  // Router icon and name side by side, centred across the card when they fit.
  if (!end_ssid.empty()) {
    const double s = screenW >= 414 ? 34.5 : 30;
    const double room = W - 10 - s - 10;
    // Measured only now, after font and text are set. With a card 280 wide and s at 30, room is
    // 230. A name 100 wide gives a label of 105 and x = 70, so icon and label span 70 to 210. A
    // name 400 wide is cut to 230, and the pair runs from 5 to 275.
    const double w = std::min(room, ssidLabel->sizeThatFits({room, ssidLabel->frame().height()}).width);
    double x = 5, labelW = room;
    if (W >= s + 5 + w + 5) {
      labelW = w + 5;
      x = W / 2 - (s + 5 + labelW) / 2;
    }
    routerImgView->setFrame({x, routerImgView->frame().minY(), s, s});
    ssidLabel->setFrame({x + s + 5, ssidLabel->frame().minY(), labelW, ssidLabel->frame().height()});
  }
}

void VELKUSBWarningPushViewController::viewWillAppear(bool animated) {
  VELKBasePopViewController::viewWillAppear(animated);
  // The same settings key is used by the USB check screen, so whichever of the two appears or
  // disappears last decides its value.
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, true);
}

void VELKUSBWarningPushViewController::viewWillDisappear(bool animated) {
  VELKBasePopViewController::viewWillDisappear(animated);
  velk::SettingsStore::standard().setBool(velk::settings_keys::kNotAllowPop, false);
}

void VELKUSBWarningPushViewController::hasKnow() { close(); }
