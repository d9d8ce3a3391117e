/*
 * Turns an InputRow into a configured text field, adds hairlines to a form, and takes the user out
 * of a screen flow. The account screens call these free functions; nothing is kept here between
 * calls, so a built row belongs to its caller, who also has to add it to a view.
 */
#include "session_screens/account_screen_parts.h"

#include "uikit/hud.h"

namespace velk::account_ui {

using namespace velk::ui;

std::shared_ptr<CommonTextFiled> makeInputRow(const InputRow& row, const std::weak_ptr<TextFieldDelegate>& delegate) {
  auto field = make<CommonTextFiled>(row.frame);
  if (!row.icon.empty()) field->icon = Image::named(row.icon);
  field->placeHolderStr = row.placeholder;
  field->isSecureMode = row.secure;
  field->attachErrIntroduce = false;
  field->doDefaultConfig();
  if (row.secure) field->setIsShowPsw(false);
  // The prefix label gets its colour even when the row has no caption; a field without such a
  // label is left alone.
  if (auto prefix = field->prefixLabel()) {
    prefix->setTextColor(mainColor());
    if (!row.prefix.empty()) prefix->setText(row.prefix);
  }
  field->setBackgroundColor(Color::whiteColor());
  if (auto bg = field->bgImageView()) bg->setImage(Image());
  field->textFiled()->returnKeyType = row.returnKey;
  field->textFiled()->setDelegate(delegate);
  if (!row.id.empty()) field->textFiled()->setAccessibilityIdentifier(row.id);
  return field;
}

void addHairline(View& into, double y) {
  auto line = make<ImageView>(Rect{0, y, into.bounds().width(), 0.5});
  line->setImage(Image::named("seperator_line").stretchable(3, 0));
  line->setAutoresizingMask(FlexibleWidth);
  into.addSubview(line);
}

void leaveFlow(ViewController& screen) {
  // A presented stack (or screen) is dismissed as a whole; a pushed one goes back to its root.
  if (screen.presentingViewController()) return screen.dismissViewController(true);
  if (auto nav = screen.navigationController()) nav->popToRootViewController(true);
}

std::shared_ptr<NavigationController> rootNavigationController() {
  auto window = ShowToast::applicationWindow();
  if (!window) return nullptr;
  // The cast gives null when the window's root is some other kind of controller, so callers must
  // test the result.
  return std::dynamic_pointer_cast<NavigationController>(window->rootViewController());
}

}  // namespace velk::account_ui
