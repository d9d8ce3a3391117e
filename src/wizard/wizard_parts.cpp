/*
 * Builds the labels, buttons and links of the wizard's pages and works out their colours and gaps.
 * Text colours pass through a contrast check that darkens them until they read on the light page;
 * the primary button's white title skips it, since it sits on a picture. The functions keep no
 * state, so call order doesn't matter.
 */
#include "wizard/wizard_parts.h"

#include <algorithm>
#include <cmath>

#include "uikit/metrics.h"

namespace velk::wizard {

using velk::ui::Color;

namespace {

// Undoes the sRGB gamma of one component, expected in 0 to 1, so luminance can weight linear
// light.
double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double luminance(const Color& c) { return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b); }
// Ordering by max and min makes the arguments interchangeable; equal colours give 1.
double contrast(const Color& a, const Color& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// Rounds down to whole points: a gap of 20 at H = 667 is 23.48, so 23.
double scaled(double H, double gap) { return std::floor(H * gap / 568); }

Color legible(const Color& color) {
  // The darker end of the page's gradient, with a little room to spare.
  const Color page = Color::rgb(236, 236, 236);
  Color c = color;
  // Grey 153 starts near 2.4:1 and passes after 13 steps, at about 103. A colour that already
  // passes comes back unchanged, so applying this twice is harmless.
  for (int step = 0; step < 100 && contrast(c, page) < 4.6; ++step) {
    // One factor for all three components keeps the hue; alpha stays and plays no part in the
    // contrast.
    c = {c.r * 0.97, c.g * 0.97, c.b * 0.97, c.a};
  }
  return c;
}

Color greyTextColor() { return legible(Color::rgb(153, 153, 153)); }
Color linkColor() { return legible(Color::rgb(66, 139, 239)); }

std::shared_ptr<velk::ui::Label> makeLabel(const velk::ui::Rect& frame, const std::string& text, double fontSize,
                                           const Color& color, velk::ui::TextAlignment align, bool bold) {
  auto l = velk::ui::make<velk::ui::Label>(frame);
  l->setText(text);
  l->setFont(bold ? velk::ui::Font::boldSystem(wide(fontSize)) : velk::ui::Font::system(wide(fontSize)));
  // Even white is darkened here, so this label suits only light backgrounds.
  l->setTextColor(legible(color));
  l->setTextAlignment(align);
  l->setBackgroundColor(Color::clear());
  return l;
}

std::shared_ptr<velk::ui::Button> primaryButton(const velk::ui::Rect& frame, const std::string& title, double fontSize) {
  auto b = velk::ui::make<velk::ui::Button>(frame);
  b->setTitle(title);
  b->setTitleColor(Color::whiteColor());
  b->setTitleFont(velk::ui::Font::system(wide(fontSize)));
  b->setBackgroundColor(Color::clear());
  for (unsigned state : {unsigned(velk::ui::StateNormal), unsigned(velk::ui::StateHighlighted)})
    b->setBackgroundImage(velk::ui::Image::named("device_admin_mark").stretchable(15, 8), state);
  return b;
}

std::shared_ptr<velk::ui::Button> linkButton(const velk::ui::Rect& frame, const std::string& title, double fontSize,
                                             velk::ui::ContentHorizontalAlignment align) {
  auto b = velk::ui::make<velk::ui::Button>(frame);
  b->setTitle(title);
  b->setTitleColor(linkColor());
  b->setTitleFont(velk::ui::Font::system(wide(fontSize)));
  b->setBackgroundColor(Color::clear());
  b->setContentHorizontalAlignment(align);
  return b;
}

double lowestBottom(const velk::ui::View& view) {
  // Starting at 0 means subviews lying wholly above the top edge also give 0.
  double bottom = 0;
  for (const auto& v : view.subviews()) bottom = std::max(bottom, v->frame().maxY());
  return bottom;
}

}  // namespace velk::wizard
