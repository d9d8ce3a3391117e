/*
 * Draws several button looks on top of the view layer's button. The colour button keeps an
 * optional colour per state, and its setters and state changes end in checkStateColor, which picks
 * the background. The static button adds a picture and a label beside the hidden built-in ones and
 * passes state changes on to them. The extend and static buttons make their labels on first
 * request, while the circle button makes its two in the constructor and copies its border settings
 * to the layer on each layout.
 */
#include "uikit/buttons.h"

#include <cassert>
#include <cmath>

#include "platform/view/widgets.h"
#include "uikit/metrics.h"

using namespace velk::ui;

// ---- KZColorButton ---------------------------------------------------------------------------

KZColorButton::KZColorButton(const Rect& frame) : Button(frame) {
  // The background at creation is the normal colour; a new button has none.
  if (!backgroundColor().isClear()) normal_ = backgroundColor();
}

// An empty slot equals no colour, so the first call stores and repaints; repeating the same colour
// does nothing. The normal colour has to be set before the others, since the repaint asserts that
// it exists.
void KZColorButton::store(std::optional<Color>& slot, const Color& c) {
  if (slot == c) return;
  slot = c;
  checkStateColor();
}

void KZColorButton::setBackgroundColor_Normal(const Color& c) { store(normal_, c); }
void KZColorButton::setBackgroundColor_Highlighted(const Color& c) { store(highlighted_, c); }
void KZColorButton::setBackgroundColor_Diabled(const Color& c) { store(disabled_, c); }
void KZColorButton::setBackgroundColor_Selected(const Color& c) { store(selected_, c); }

void KZColorButton::setBackgroundColorForState(const Color& c, unsigned state) {
  switch (state) {
    case StateNormal: normal_ = c; break;
    case StateHighlighted: highlighted_ = c; break;
    case StateDisabled: disabled_ = c; break;
    case StateSelected: selected_ = c; break;
    default: break;
  }
  // Runs for an unknown state too, and without the equality check that store makes. Combined
  // states such as highlighted plus selected, 1 + 4 = 5, match no case and store nothing.
  checkStateColor();
}

void KZColorButton::setHighlighted(bool h) {
  // The base class must take the new state first, because checkStateColor reads it back. The two
  // setters below keep the same order.
  Button::setHighlighted(h);
  checkStateColor();
}

void KZColorButton::setEnabled(bool e) {
  Button::setEnabled(e);
  checkStateColor();
}

void KZColorButton::setSelected(bool s) {
  Button::setSelected(s);
  checkStateColor();
}

void KZColorButton::checkStateColor() {
  // Restyling before the normal colour is set is the caller's mistake.
  assert(normal_ && "a colour button needs its normal colour first");
  if (!normal_) {
    if (!backgroundColor().isClear()) setBackgroundColor(Color::clear());
    return;
  }
  // The first state that applies decides, even when its slot is empty. A disabled, selected button
  // with just a normal and a selected colour shows the normal one: the missing disabled colour
  // does not pass the choice on to selected.
  std::optional<Color> picked;
  if (!isEnabled()) picked = disabled_;
  else if (isHighlighted()) picked = highlighted_;
  else if (isSelected()) picked = selected_;
  Color c = picked.value_or(*normal_);
  if (c != backgroundColor()) setBackgroundColor(c);
}

// ---- KZStaticButton --------------------------------------------------------------------------

std::shared_ptr<KZStaticButton> KZStaticButton::buttonWithType(ButtonType) {
  auto button = make<KZStaticButton>(Rect{});
  // Hidden through alpha rather than removed, so the built-in views still exist for the base
  // button to work with.
  button->imageView()->setAlpha(0);
  button->titleLabel()->setAlpha(0);
  return button;
}

std::shared_ptr<ImageView> KZStaticButton::staticImageView() {
  if (!staticImage_) {
    staticImage_ = make<ImageView>(Rect{0, 0, 40, 40});
    staticImage_->setClipsToBounds(false);
    staticImage_->setBackgroundColor(Color::clear());
    staticImage_->setContentMode(ContentMode::Center);
    addSubview(staticImage_);
  }
  return staticImage_;
}

std::shared_ptr<Label> KZStaticButton::staticTitleLabel() {
  if (!staticTitle_) {
    staticTitle_ = make<Label>(Rect{});
    staticTitle_->setBackgroundColor(Color::clear());
    staticTitle_->setTextColor(Color::black());
    staticTitle_->setBaselineAdjustment(1);  // centres aligned
    addSubview(staticTitle_);
  }
  return staticTitle_;
}

void KZStaticButton::setHighlighted(bool h) {
  KZColorButton::setHighlighted(h);
  // Going through the accessors creates the picture and the label if nobody has asked for them
  // yet, so after the first highlight change both exist.
  staticImageView()->setHighlighted(h);
  staticTitleLabel()->setHighlighted(h);
}

void KZStaticButton::setEnabled(bool e) {
  KZColorButton::setEnabled(e);
  staticTitleLabel()->setEnabled(e);
}

// ---- VELKLongButton --------------------------------------------------------------------------

void VELKLongButton::doDefaultConfig() {
  // The insets of 8 and 15 mark the borders of the picture that keep their size while the middle
  // stretches to the button.
  setBackgroundImage(Image::named("device_admin_mark").resizable({8, 15, 8, 15}), StateNormal);
  setTitleFont(Font::system(17 * velk::uikit::wideFactor()));
  setBackgroundColor(Color::clear());
  setTitleColor(Color::whiteColor(), StateNormal);
}

// ---- VELKTitleExtendButton -------------------------------------------------------------------

std::shared_ptr<Label> VELKTitleExtendButton::titleExtendLabel() {
  if (!title_) {
    // The frame is fixed from the size at this moment: a button of 100 x 40 gets a title 30 high
    // from the top, and a subtitle 10 high starting at 24. Asked for before the button has a size,
    // the label gets an empty frame, and nothing here adjusts it later.
    Size s = size();
    title_ = make<Label>(Rect{0, 0, s.width, s.height * 3 / 4});
    addSubview(title_);
  }
  return title_;
}

std::shared_ptr<Label> VELKTitleExtendButton::subTitleLabel() {
  if (!subTitle_) {
    Size s = size();
    subTitle_ = make<Label>(Rect{0, s.height * 3 / 5, s.width, s.height / 4});
    addSubview(subTitle_);
  }
  return subTitle_;
}

// ---- VELKZQCircleButton ----------------------------------------------------------------------

VELKZQCircleButton::VELKZQCircleButton(const Rect& frame) : Button(frame) {
  setBackgroundColor(Color::clear());
  layer().borderColor = borderColor_;
  layer().borderWidth = borderSize_;
  setClipsToBounds(true);
  double w = frame.width();
  // Half the width gives a full circle only when the frame is square.
  layer().cornerRadius = w / 2;
  // The labels fill the upper and lower halves of the square inscribed in the circle.
  double r = w / 2, c = w * std::sqrt(2.0) / 4;
  // For a width of 100, r is 50 and c about 35.4. The upper label starts at (14.6, 17.6) and is
  // 70.7 wide and 32.4 high, ending at the centre line; the lower one runs from 50 to 82.4. The 3
  // points taken off each height keep the text away from the rim.
  upLabel_ = make<Label>(Rect{r - c, r - c + 3, 2 * c, c - 3});
  downLabel_ = make<Label>(Rect{r - c, r, 2 * c, c - 3});
  for (auto& l : {upLabel_, downLabel_}) {
    l->setTextAlignment(TextAlignment::Center);
    l->setBackgroundColor(Color::clear());
    l->setTextColor(Color::whiteColor());
    addSubview(l);
  }
}

void VELKZQCircleButton::setBorderColor(const Color& c) {
  borderColor_ = c;
  // Marking the layout stale and then forcing it makes layoutSubviews copy the new value to the
  // layer at once, not at the next pass.
  setNeedsLayout();
  layoutIfNeeded();
}

void VELKZQCircleButton::setBorderSize(double s) {
  borderSize_ = s;
  setNeedsLayout();
  layoutIfNeeded();
}

void VELKZQCircleButton::setTitle(const std::string& title, unsigned state) {
  Button::setTitle(title, state);
  // The latest call decides, whatever its state: a title set for highlighted alone hides both
  // labels in the normal state too.
  upLabel_->setHidden(!title.empty());
  downLabel_->setHidden(!title.empty());
}

void VELKZQCircleButton::layoutSubviews() {
  Button::layoutSubviews();
  layer().borderColor = borderColor_;
  layer().borderWidth = borderSize_;
}
