// Pieces the account screens share: texts by key, their three colours, the
// input rows and hairlines, and leaving a flow that was pushed or presented.
#pragma once

#include <memory>
#include <string>

#include "platform/strings.h"
#include "platform/view/controller.h"
#include "platform/view/widgets.h"
#include "uikit/common_text_field.h"
#include "uikit/metrics.h"

namespace velk::account_ui {

inline std::string text(const std::string& key) { return velk::localizedString(key, "Security"); }
inline velk::ui::Color mainColor() { return velk::ui::Color::rgb(68, 68, 68); }
inline velk::ui::Color secondaryColor() { return velk::ui::Color::rgb(153, 153, 153); }
inline velk::ui::Color linkColor() { return velk::ui::Color::rgb(66, 139, 239); }
inline double fontSize(double size) { return size * velk::uikit::wideFactor(); }

// One input row of the account forms: white, no error line, no background picture.
struct InputRow {
  velk::ui::Rect frame;
  std::string icon;  // "" for none
  std::string placeholder;
  std::string prefix;  // the caption left of the input; "" for none
  bool secure = false;
  velk::ui::ReturnKeyType returnKey = velk::ui::ReturnKeyType::Done;
  std::string id;  // the inner field's accessibility identifier
};
std::shared_ptr<CommonTextFiled> makeInputRow(const InputRow& row,
                                              const std::weak_ptr<velk::ui::TextFieldDelegate>& delegate);

// A 0.5 pt hairline ("seperator_line", left cap 3) across the view at y, widening with it.
void addHairline(velk::ui::View& into, double y);

// Leaves a flow: dismisses the navigation stack when it was presented, else pops it to its root.
void leaveFlow(velk::ui::ViewController& screen);

// The navigation controller at the root of the application window, if any.
std::shared_ptr<velk::ui::NavigationController> rootNavigationController();

}  // namespace velk::account_ui
