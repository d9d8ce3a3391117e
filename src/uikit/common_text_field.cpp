/*
 * Builds a composite input in one pass and then keeps its password hiding and error line in step
 * with what the user does. doDefaultConfig creates the views from the properties set beforehand
 * and connects the notifications and the show/hide button. Until it has run, the inner views other
 * than the caption label do not exist, so the setters check for them before touching them. Text
 * changes go to the delegate first and may then clear the error, while showPsw, showPswByFlag and
 * the resign-active handler change visibility through setSecureMode.
 */
#include "uikit/common_text_field.h"

#include <cmath>

#include "platform/strings.h"
#include "platform/view/application.h"
#include "uikit/metrics.h"

using namespace velk::ui;

namespace {

// The 1242 x 2208 pixel display mode moves a caption's field 10 points right.
bool isBigDisplayMode() {
  Rect b = screen::bounds();
  double s = screen::scale();
  // Points times scale is rounded before the comparison, so 414 x 736 points at scale 3 gives 1242
  // x 2208 and a small floating-point error does not spoil the match.
  return std::lround(b.width() * s) == 1242 && std::lround(b.height() * s) == 2208;
}

std::string showText() { return velk::localizedString("show"); }
std::string hideText() { return velk::localizedString("hide"); }

}  // namespace

namespace UITextFieldSecureMode {
void setSecureMode(TextField& field, bool secure) {
  field.setSecureTextEntry(secure);
  // The field takes focus again only if it is already being edited; doing so for one at rest would
  // open the keyboard.
  if (field.isFirstResponder()) field.becomeFirstResponder();
}
}  // namespace UITextFieldSecureMode

CommonTextFiled::CommonTextFiled(const Rect& frame) : View(frame) {
  prefixLabel_ = make<Label>(Rect{});
}

void CommonTextFiled::setIsShowPsw(bool show) {
  if (show == isShowPsw_) return;
  isShowPsw_ = show;
  showPswByFlag(show);
}

void CommonTextFiled::showPswByFlag(bool flag) {
  if (textFiled_) UITextFieldSecureMode::setSecureMode(*textFiled_, !flag);
  if (showBtn_) showBtn_->setTitle(flag ? hideText() : showText(), StateNormal);
}

void CommonTextFiled::setErrString(const std::string& err) {
  errString_ = err;
  if (introduceLabel_) introduceLabel_->setText(err);
  if (textFiled_) textFiled_->setTextColor(Color::rgb(68, 68, 68));
}

void CommonTextFiled::doDefaultConfig() {
  const double wide = velk::uikit::wideFactor();
  const double W = bounds().width(), H = bounds().height();

  // 1. The caption's font and width.
  prefixLabel_->setFont(Font::system(16 * wide));
  // A caption width set by the caller before this call wins, cut to whole points (50.6 becomes
  // 50); width 0 means 80.
  double P = prefixLabel_->frame().width() != 0 ? std::trunc(prefixLabel_->frame().width()) : 80;

  // 2. The background.
  double B = attachErrIntroduce ? H * 3 / 4 : H;
  auto bg = make<ImageView>(Rect{0, 0, W, B});
  bg->setImage(Image::named("bg_reg_input").stretchable(7, 7));
  bg->setUserInteractionEnabled(true);
  addSubview(bg);

  // 3. The left element and the field, 30 high, centred in the box.
  double y = (B - 30) / 2;
  // An icon wins over a caption: with both set, the caption is not added.
  bool caption = !icon && !prefixLabel_->text().empty();
  double captionX = 12 + P + (isBigDisplayMode() ? 10 : 0);
  auto field = make<TextField>(Rect{12, y, W - 24, 30});
  if (icon) {
    auto iconView = make<ImageView>(Rect{0, 0, 35, B});
    iconView->setImage(icon);
    iconView->setContentMode(ContentMode::Center);
    bg->addSubview(iconView);
    field->setFrame({35, y, W - 35 - 12, 30});
  } else if (caption) {
    prefixLabel_->setFrame({12, 0, P, B});
    bg->addSubview(prefixLabel_);
    field->setFrame({captionX, y, W - captionX - 12, 30});
  }

  // 4. The field itself.
  field->setFont(Font::system(16 * wide));
  field->setTextColor(Color::rgb(68, 68, 68));
  if (!placeHolderStr.empty())
    field->setAttributedPlaceholder(
        AttributedString(placeHolderStr, TextAttributes{Font::system(15 * wide), Color::rgb(153, 153, 153), {}, {}}));
  field->enablesReturnKeyAutomatically = true;
  field->clearButtonMode = TextFieldViewMode::WhileEditing;
  field->autocorrection = false;
  field->autocapitalization = false;
  field->setContentVerticalAlignment(ContentVerticalAlignment::Center);
  field->setBackgroundColor(Color::clear());
  textFiled_ = field;
  std::shared_ptr<const void> sender = std::static_pointer_cast<const View>(field);
  addObserverForName(kTextFieldTextDidChangeNotification, sender, nullptr, [this](const velk::Notification&) {
    textFiledChanged();
  });
  addObserverForName(kTextFieldTextDidEndEditingNotification, sender, nullptr, [this](const velk::Notification&) {
    endTextFiledEdit();
  });
  bg->addSubview(field);

  // 5. Password fields: narrower, no corrections, the show/hide button.
  if (isSecureMode) {
    // The 64 points taken off the right are the 40-point button, 12 beyond it and 12 between it
    // and the text. With W = 345 and an icon, the field spans 35 to 281 and the button 293 to 333.
    if (icon) {
      field->setFrame({35, y, W - 35 - 24 - 40, 30});
    } else if (caption) {
      prefixLabel_->setFrame({12, 0, P, B});
      field->setFrame({captionX, y, W - captionX - 24 - 40, 30});
    } else {
      field->setFrame({12, y, W - 12 - 12 - 40, 30});
    }
    field->autocapitalization = false;
    field->autocorrection = false;
    field->spellChecking = false;
    auto button = make<Button>(Rect{W - 12 - 40, 0, 40, B}, ButtonType::Custom);
    button->setTitleColor(Color::rgb(66, 139, 239), StateNormal);
    button->setTitleFont(Font::system(14 * wide));
    button->addTarget(this, [this](Control& c) { showPsw(static_cast<Button&>(c)); }, TouchUpInside);
    bg->addSubview(button);
    showBtn_ = button;
  }

  // 6, 7. The background and the error line.
  bgImageView_ = bg;
  if (attachErrIntroduce) {
    auto line = make<Label>(Rect{0, B, W, H - B});
    line->setBackgroundColor(Color::clear());
    line->setTextColor(Color::rgb(255, 127, 102));
    addSubview(line);
    introduceLabel_ = line;
  }

  // 8. A password is not left on screen while the application is inactive.
  addObserverForName(kApplicationWillResignActiveNotification, nullptr, nullptr, [this](const velk::Notification&) {
    if (!isSecureMode || !textFiled_) return;
    textFiled_->setText("");
    UITextFieldSecureMode::setSecureMode(*textFiled_, true);
    if (showBtn_) showBtn_->setTitle(showText(), StateNormal);
  });

  // 9.
  showPswByFlag(isShowPsw_);
}

void CommonTextFiled::showPsw(Button& button) {
  // The title, not isShowPsw_, tells the current state: "show" means the text is hidden now. Focus
  // is taken before the mode changes, so that setSecureMode finds the field being edited and
  // renews it.
  bool wasShow = button.titleForState(StateNormal).value_or("") == showText();
  button.setTitle(wasShow ? hideText() : showText(), StateNormal);
  textFiled_->becomeFirstResponder();
  UITextFieldSecureMode::setSecureMode(*textFiled_, !wasShow);
}

void CommonTextFiled::textFiledChanged() {
  if (auto d = delegate.lock()) d->commonTextChanged(*this);
  // Emptying the field also takes away the error about the old text; typing over it leaves the
  // error up.
  if (textFiled_ && textFiled_->text().empty()) setErrString("");
}

Rect VELKInsetsTextField::textRect(const Rect& b) const { return {b.x() + 5, b.y(), b.width() - 10, b.height()}; }
Rect VELKInsetsTextField::editingRect(const Rect& b) const { return textRect(b); }
