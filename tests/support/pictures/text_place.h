// Where the texts of a drawn screen lie: a line of text that runs up to or
// past the edge of a view that clips it (or of the screen) is cut, and a line
// drawn across a picture (a decoration, an icon, the edge of a shape) rather
// than on a plain ground is hard to read and looks misplaced.
//
// Both look at the lines of text the views draw, each where its glyphs lie
// (the measured line, placed by its alignment, from about the top of the
// capitals to a little below the baseline), in the coordinates of the screen.
// Lines that nothing shows (hidden views, faded out, clipped away whole) are
// left out. Layer transforms are not applied.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/view/view.h"

namespace velk::test {

struct TextPlaceFault {
  std::string where;  // the drawing view's class and identifier
  std::string text;   // the line
  ui::Rect ink;       // where its glyphs lie on the screen
  std::string why;
  std::string describe() const;
};

// The lines of `root` and every view above it in its tree that come nearer
// than `margin` points to the edge of a view that clips them (those above
// `root` included) or of the screen, or pass it. A list scrolled part way
// through a line cuts it too: check a tree at rest.
std::vector<TextPlaceFault> cutTexts(ui::View& root, double margin = 0);
// For EXPECT_TRUE: success, or a failure listing every cut line.
::testing::AssertionResult wholeTexts(ui::View& root, double margin = 0);

// The lines of `root`'s tree under which the screen, drawn without its texts,
// is not of one colour: some channel of the pixels there spans more than
// `tolerance` (a plain ground, a plain dimming over it, a flat button). The
// tree must be in a shown window; an empty list also when the screen cannot
// be drawn (a failure is added then).
std::vector<TextPlaceFault> textsOverPictures(ui::View& root, int tolerance = 3);
// For EXPECT_TRUE: success, or a failure listing every line over a picture.
::testing::AssertionResult textsOnPlainGround(ui::View& root, int tolerance = 3);

}  // namespace velk::test
