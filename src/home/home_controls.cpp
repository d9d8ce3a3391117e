/*
 * Lays out a name with an optional arrow beside it, and a cell with a picture, two lines of text
 * and an optional badge. The cell's setters change content and ask for a layout, and
 * layoutSubviews then measures the texts and pictures and derives the frames from them. A name
 * change also sets frames directly: updateRouterSSID slides the old and new names together, then
 * hands back to layoutSubviews. Frames build on one another, arrow on name, title on picture,
 * second line on title, so their order matters.
 */
#include "home/home_controls.h"

#include <algorithm>
#include <cmath>

#include "core/common_utility.h"
#include "platform/view/text.h"
#include "uikit/metrics.h"

using namespace velk::ui;
using velk::uikit::wideFactor;

// ---- VELKIndicatorButton ----

double VELKIndicatorButton::maxLabelWidth() { return 142 * wideFactor(); }
// Grows by the same factor as maxLabelWidth, so a wider screen enlarges the letters rather than
// fitting more of them.
Font VELKIndicatorButton::labelFont() { return Font::system(16 * wideFactor()); }

namespace {
// Styles both the lasting label and the copy that slides out, so the two names match during the
// animation.
std::shared_ptr<Label> nameLabel(const Rect& frame) {
  auto label = make<Label>(frame);
  label->setBackgroundColor(Color::clear());
  label->setFont(VELKIndicatorButton::labelFont());
  label->setTextColor(Color::whiteColor());
  label->setContentMode(ContentMode::Center);
  return label;
}
}  // namespace

VELKIndicatorButton::VELKIndicatorButton(const Rect& frame) : Button(frame) { construt(); }

void VELKIndicatorButton::construt() {
  // The slide parks names one button height below and above the bounds; clipping keeps them out of
  // sight there.
  setClipsToBounds(true);
  routerSSIDLabel_ = nameLabel(Rect{});
  addSubview(routerSSIDLabel_);
  indicatorView_ = make<ImageView>(Rect{});
  indicatorView_->setBackgroundColor(Color::clear());
  indicatorView_->setHidden(true);
  addSubview(indicatorView_);
}

void VELKIndicatorButton::layoutSubviews() {
  Button::layoutSubviews();
  if (routerSSIDLabel_->text().empty()) return;
  const double h = bounds().height();
  Size size = text::measure(routerSSIDLabel_->text(), routerSSIDLabel_->font(), {maxLabelWidth(), h}, 0,
                            LineBreakMode::TruncateTail);
  const double width = std::min(size.width, maxLabelWidth());
  routerSSIDLabel_->setFrame({11, std::trunc((h - size.height) / 2), width, size.height});
  // A hidden arrow keeps its old frame, so it needs a layout after it is shown.
  if (indicatorView_ && !indicatorView_->isHidden()) {
    Size is = indicatorView_->image().size();
    indicatorView_->setFrame({routerSSIDLabel_->frame().maxX() + 5, (h - is.height) / 2, is.width, is.height});
  }
}

// Moves the lasting label and the arrow below the button, then raises them while a copy of the old
// name leaves at the top. With a height of 44 and both texts 20 high, the new label starts at y 44
// + 12 = 56; its centre rises from 66 to 22 and the copy's from 22 to -22. The button must be
// owned by a shared_ptr, because shared_from_this is called.
void VELKIndicatorButton::updateRouterSSID(const std::string& ssid, bool, std::function<void(bool)> completion) {
  if (ssid == routerSSIDLabel_->text()) {
    setNeedsLayout();
    return;
  }
  const double h = bounds().height();
  // The copy must take the old frame and text before the label is given its new ones.
  auto old = nameLabel(routerSSIDLabel_->frame());
  old->setText(routerSSIDLabel_->text());
  addSubview(old);
  const Point c = old->center();

  const Font font = labelFont();
  Size size = VELKCommonUtility::getContainingSize({maxLabelWidth(), h}, &font, ssid);
  const double width = std::min(size.width, maxLabelWidth());
  routerSSIDLabel_->setFrame({11, h + std::trunc((h - size.height) / 2), width, size.height});
  routerSSIDLabel_->setText(ssid);
  Size is = indicatorView_->image().size();
  indicatorView_->setFrame({routerSSIDLabel_->frame().maxX() + 5, (h - is.height) / 2 + h, is.width, is.height});

  std::weak_ptr<VELKIndicatorButton> weak = std::static_pointer_cast<VELKIndicatorButton>(shared_from_this());
  View::animate(
      0.3,
      [this, c, old, h] {
        routerSSIDLabel_->setCenter({routerSSIDLabel_->center().x, c.y});
        indicatorView_->setCenter({indicatorView_->center().x, c.y});
        old->setCenter({c.x, c.y - h});
      },
      [weak, old, completion](bool finished) {
        old->removeFromSuperview();
        // The weak pointer lets the button go before the animation ends; the caller's completion
        // still runs then.
        if (auto self = weak.lock()) self->setNeedsLayout();
        if (completion) completion(finished);
      });
}

// ---- VELKHomeCell ----

VELKHomeCell::VELKHomeCell(const Rect& frame) : VELKBoxViewCell(frame) { construct(); }

void VELKHomeCell::construct() {
  setBackgroundColor(Color::whiteColor());
  logoImageView_ = make<ImageView>(Rect{});
  addSubview(logoImageView_);
  topLB_ = make<Label>(Rect{});
  topLB_->setBackgroundColor(Color::clear());
  topLB_->setTextAlignment(TextAlignment::Center);
  topLB_->setFont(Font::system(13 * wideFactor()));
  topLB_->setTextColor(Color::rgb(68, 68, 68));
  addSubview(topLB_);
  bottomLB_ = make<Label>(Rect{});
  bottomLB_->setBackgroundColor(Color::clear());
  bottomLB_->setTextAlignment(TextAlignment::Center);
  bottomLB_->setFont(Font::system(11 * wideFactor()));
  bottomLB_->setTextColor(Color::rgb(153, 153, 153));
  addSubview(bottomLB_);
}

void VELKHomeCell::showLogo(const std::string& imageName) {
  logoImageView_->setImage(Image::named(imageName));
  setNeedsLayout();
}
void VELKHomeCell::showTopText(const std::string& text) {
  topLB_->setText(text);
  setNeedsLayout();
}
void VELKHomeCell::showBottomText(const std::string& text) {
  bottomLB_->setText(text);
  setNeedsLayout();
}

namespace {
Size textSize(const Label& label) {
  return label.text().empty() ? Size{0, 0} : text::measure(label.text(), label.font());
}
}  // namespace

void VELKHomeCell::layoutSubviews() {
  VELKBoxViewCell::layoutSubviews();
  const double w = bounds().width(), h = bounds().height();
  Size is = logoImageView_->image().size();
  // Centred, then raised by 10 to leave room for the text. In a cell 100 high, a picture 40 high
  // spans y 20 to 60 and the title starts at 64.
  logoImageView_->setFrame({(w - is.width) / 2, (h - is.height) / 2 - 10, is.width, is.height});
  Size ts = textSize(*topLB_);
  topLB_->setFrame({(w - ts.width) / 2, logoImageView_->frame().maxY() + 4, ts.width, ts.height});
  Size bs = textSize(*bottomLB_);
  bottomLB_->setFrame({(w - bs.width) / 2, topLB_->frame().maxY() + 3, bs.width, bs.height});
}

// ---- VELKIndicatorBoxCell ----

std::shared_ptr<ImageView> VELKIndicatorBoxCell::indicatorImageView() {
  if (!indicatorImageView_) {
    indicatorImageView_ = make<ImageView>(Rect{});
    addSubview(indicatorImageView_);
  }
  return indicatorImageView_;
}

void VELKIndicatorBoxCell::layoutSubviews() {
  VELKHomeCell::layoutSubviews();
  // Reads the member, not the getter, so that a layout doesn't create a badge nobody asked for.
  if (indicatorImageView_ && indicatorImageView_->image()) {
    const Rect logo = logoImageView()->frame();
    // The base layout must have placed the picture first. The badge's lower edge ends 3 above the
    // picture's top, as -12 + 9 = -3.
    indicatorImageView_->setFrame({logo.maxX() + 3, logo.y() - 12, 9, 9});
  }
}
