// The readability check of drawn screens: every text a view draws that a
// person can see keeps a contrast of at least 4.5:1 against what is drawn
// behind it.
//
// The screen is drawn twice by the application's own pictures (SVG to PNG):
// once as it is and once without any text. A text counts as seen when the two
// pictures differ where it lies (text that something else covers is left
// out). Its colour, with its own and its views' opacity, is laid over each
// pixel of the textless picture within the text's extent; the ratio the
// check takes is that of the darkest tenth of those pixels, so a thin line
// crossing the text does not decide, but a text half over a light and half
// over a dark picture does. A text drawn in the very colour behind it (which
// the two pictures cannot tell from a covered one) counts as unreadable.
//
// Texts of text fields count only when the field holds text (a placeholder is
// a hint in the platform's light grey). Texts under a translucent view of the
// same tree are judged without it: check the tree of the topmost screen or
// pop-up. Layer transforms are not applied.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/view/graphics.h"
#include "platform/view/view.h"

namespace velk::test {

// The screen as the application draws it (SVG turned into PNG by the
// system's converter), pixel by pixel.
struct ScreenPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, row by row
  ui::Color at(int x, int y) const;
};
// Nothing, with a failure added, when it cannot be drawn.
std::optional<ScreenPicture> drawnScreen(const std::string& svg, double zoom = 1);
// The screen as it shows now, drawn without any text (what lies behind the
// texts); nothing, with a failure added, when it cannot be drawn.
std::optional<ScreenPicture> drawnScreenWithoutTexts();

// Where the glyphs of a line of text that `view` draws lie on the screen: the
// measured line, placed by its alignment, from about the top of the capitals
// to a little below the baseline. `origin` is where the view's window lies.
ui::Rect textInk(const ui::View& view, const ui::DrawOp& line, ui::Point origin);
// A view as a fault names it: its class, and its identifier when it has one.
std::string viewWhere(const ui::View& v);
// Whether a line of text holds nothing to see (spaces, tabs, line breaks).
bool blankText(const std::string& s);

// The contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const ui::Color& a, const ui::Color& b);

struct ContrastFault {
  std::string where;  // the drawing view's class and identifier
  std::string text;
  double ratio = 0;
  ui::Color drawn;        // the text's own colour
  ui::Color ink, behind;  // the text as laid over its background, and that background
  std::string describe() const;
};

// A text colour on a background colour that a screen's design gives as they
// are: texts of that pair are left to the design.
struct GivenColours {
  ui::Color ink, behind;
};

// The texts of `root` and every view above it in its tree (visible ones only)
// whose contrast is below `minimum`. The tree must be in a shown window; an
// empty list also when the pictures cannot be drawn (a failure is added then).
std::vector<ContrastFault> lowContrastTexts(ui::View& root, double minimum = 4.5);

// For EXPECT_TRUE: success, or a failure listing every fault but those of the given pairs.
::testing::AssertionResult readableTexts(ui::View& root, const std::vector<GivenColours>& given = {},
                                         double minimum = 4.5);

}  // namespace velk::test
