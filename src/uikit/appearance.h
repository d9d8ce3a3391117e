// The application's look, set once at start-up before the first screen is
// built, so that every alert, progress ring, table cell, switch, text field and
// spinner made later starts with it. The accent is RGB (66, 139, 239).
#pragma once

#include "platform/view/graphics.h"

// Process-wide defaults of the circle progress view.
struct VELKCircleProgressViewAppearance {
  velk::ui::Color backgroundColor = velk::ui::Color::clear();
  velk::ui::Color borderColor = velk::ui::Color::black();
  velk::ui::Color progressColor = velk::ui::Color::black();
  velk::ui::Color trackColor = velk::ui::Color::whiteColor();
  static VELKCircleProgressViewAppearance& appearance();
};

// Process-wide separator insets of table cells: the first row of a section
// and the other rows.
struct VELKTableViewCellSeparatorAppearance {
  double space_outer_alignment = 0;
  double space_internal_alignment = 0;
  static VELKTableViewCellSeparatorAppearance& appearance();
};

// Sets every default above and those of the view layer's controls.
void applyAppearanceDefaults();
