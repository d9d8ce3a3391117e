/*
 * Fills the process-wide look defaults with the application's accent, fonts, greys and cell
 * insets. Each appearance() accessor hands out one function-local static, built on its first call
 * and kept for the life of the process, so a write through the returned reference is seen by later
 * callers. applyAppearanceDefaults writes into those two objects, the alert's defaults and the
 * defaults of the view layer's controls. It sets values and restyles nothing itself, so it belongs
 * ahead of the first control that reads them.
 */
#include "uikit/appearance.h"

#include "platform/view/controls.h"
#include "platform/view/text_input.h"
#include "platform/view/widgets.h"
#include "uikit/alert.h"
#include "uikit/image_utils.h"
#include "uikit/metrics.h"

using namespace velk::ui;

VELKCircleProgressViewAppearance& VELKCircleProgressViewAppearance::appearance() {
  static VELKCircleProgressViewAppearance look;
  return look;
}

VELKTableViewCellSeparatorAppearance& VELKTableViewCellSeparatorAppearance::appearance() {
  static VELKTableViewCellSeparatorAppearance look;
  return look;
}

void applyAppearanceDefaults() {
  using velk::uikit::AlertView;
  const Color accent = velk::uikit::accentColor();
  const double wide = velk::uikit::wideFactor();

  // The reference matters here: a copy would take the settings below and leave the shared defaults
  // unchanged.
  auto& alert = AlertView::appearance();
  alert.viewBackgroundColor = Color::white(0.95, 0.98);
  alert.titleColor = Color::black();
  alert.messageColor = Color::darkGray();
  alert.titleFont = Font::boldSystem(20);
  alert.messageFont = Font::system(15 * wide);
  alert.buttonFont = Font::system(AlertView::kPlatformButtonFontSize * wide);
  alert.buttonColor = accent;
  alert.cancelButtonColor = accent;
  alert.destructiveButtonColor = Color::blue();
  alert.cornerRadius = 5;
  alert.shadowRadius = 0;
  // The highlighted look is given as an image, so the grey is turned into a 1 x 1 picture.
  alert.defaultButtonImageHighlighted = UIImageColor::imageWithColor(Color::rgb(235, 235, 235), {1, 1});
  alert.cancelButtonImageHighlighted = UIImageColor::imageWithColor(Color::rgb(235, 235, 235), {1, 1});

  auto& ring = VELKCircleProgressViewAppearance::appearance();
  ring.backgroundColor = Color::clear();
  ring.borderColor = accent;
  ring.progressColor = accent;
  ring.trackColor = Color::whiteColor();

  auto& cells = VELKTableViewCellSeparatorAppearance::appearance();
  cells.space_outer_alignment = 0;
  cells.space_internal_alignment = 14;

  Switch::defaultOnTintColor() = accent;
  if (velk::uikit::systemAtLeast7()) TextField::defaultTintColor() = accent;
  ActivityIndicator::defaultColor() = Color::black().withAlpha(0.3);
}
