/*
 * Finds lines of text on a drawn screen that are cut or crowded at an edge, or that lie over
 * uneven pixels. One walk over the view tree hands each showing line, with its glyph rectangle and
 * the clips around it, to a callback, and the two searches differ in what that callback tests.
 * Each search returns a list of faults, which the gtest wrappers turn into a single result.
 * Positions are kept in screen coordinates, so glyphs, clips and pixels can be compared directly.
 */
#include "support/pictures/text_place.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

#include "support/pictures/contrast.h"

namespace velk::test {

namespace {

using ui::Rect;

// Calls `line` for every line of text of `root`'s tree that shows, with the
// screen rectangle its glyphs lie in and the clipping rectangles above it
// (the screen's first).
void eachLine(ui::View& root,
              const std::function<void(const ui::View&, const ui::DrawOp&, const Rect& ink,
                                       const std::vector<Rect>& clips)>& line) {
  ui::View::runUpdatePass();  // lays out and draws what is pending
  const ui::View* top = &root;
  while (top->superview()) top = top->superview().get();
  const ui::Point origin = top->frame().origin;
  std::vector<Rect> clips{top->frame()};
  // Ancestors are gathered from the nearest outward. One that is hidden or faded out hides `root`
  // too, so the walk then ends without reporting a line.
  std::vector<const ui::View*> above;
  for (auto up = root.superview(); up; up = up->superview()) {
    if (up->isHidden() || up->alpha() < 0.01) return;
    above.push_back(up.get());
  }
  // Walked in reverse so that the clips run from the outermost inward, behind the screen's at
  // index 0, which cutTexts relies on for its wording.
  for (auto it = above.rbegin(); it != above.rend(); ++it)
    if ((*it)->clipsToBounds()) clips.push_back((*it)->convertRect((*it)->bounds(), nullptr).offsetBy(origin.x, origin.y));
  std::function<void(const ui::View&)> visit = [&](const ui::View& v) {
    if (v.isHidden() || v.alpha() < 0.01) return;
    const bool clips_ = v.clipsToBounds();
    // The clip holds for the view's own text and its subviews. It is popped after them, so
    // siblings do not inherit it.
    if (clips_) clips.push_back(v.convertRect(v.bounds(), nullptr).offsetBy(origin.x, origin.y));
    for (const auto& op : v.displayList().ops) {
      if (op.kind != ui::DrawOp::Kind::Text || blankText(op.text) || op.color.a * op.alpha < 0.01) continue;
      const Rect ink = textInk(v, op, origin);
      // Clipped away whole: nothing of it shows.
      bool shows = true;
      for (const auto& c : clips) shows = shows && c.intersection(ink).width() > 0 && c.intersection(ink).height() > 0;
      if (shows) line(v, op, ink, clips);
    }
    for (const auto& sub : v.subviews()) visit(*sub);
    if (clips_) clips.pop_back();
  };
  visit(root);
}

::testing::AssertionResult verdict(const std::vector<TextPlaceFault>& faults, const std::string& what) {
  if (faults.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  failure << faults.size() << " line(s) " << what;
  for (const auto& f : faults) failure << "\n  " << f.describe();
  return failure;
}

}  // namespace

std::string TextPlaceFault::describe() const {
  std::ostringstream out;
  out << where << " \"" << text << "\" at (" << ink.x() << "," << ink.y() << "," << ink.width() << ","
      << ink.height() << "): " << why;
  return out.str();
}

std::vector<TextPlaceFault> cutTexts(ui::View& root, double margin) {
  std::vector<TextPlaceFault> out;
  eachLine(root, [&](const ui::View& v, const ui::DrawOp& op, const Rect& ink, const std::vector<Rect>& clips) {
    // Only the sides are narrowed by the margin. With a clip from 0 to 320 and a margin of 8 the
    // room is 8 to 312, so a line starting at 7 is reported and one starting at 8 passes. The 1e-6
    // absorbs rounding.
    for (std::size_t i = 0; i < clips.size(); ++i) {
      const Rect room = clips[i].insetBy(margin, 0);
      // Across: the line's whole width; up and down, its glyphs.
      if (ink.minX() + 1e-6 >= room.minX() && ink.maxX() <= room.maxX() + 1e-6 && ink.minY() + 1e-6 >= clips[i].minY() &&
          ink.maxY() <= clips[i].maxY() + 1e-6)
        continue;
      std::ostringstream why;
      why << (i == 0 ? "the screen" : "a clipping view") << " (" << clips[i].x() << "," << clips[i].y() << ","
          << clips[i].width() << "," << clips[i].height() << ") leaves it less than " << margin << " points";
      out.push_back({viewWhere(v), op.text, ink, why.str()});
      // One fault per line is enough: the outermost clip it fails is the one named.
      break;
    }
  });
  return out;
}

::testing::AssertionResult wholeTexts(ui::View& root, double margin) {
  return verdict(cutTexts(root, margin), "cut or crowded at an edge");
}

std::vector<TextPlaceFault> textsOverPictures(ui::View& root, int tolerance) {
  std::vector<TextPlaceFault> out;
  auto plain = drawnScreenWithoutTexts();
  if (!plain) return out;
  eachLine(root, [&](const ui::View& v, const ui::DrawOp& op, const Rect& ink, const std::vector<Rect>& clips) {
    // Only the part left by all the clips is measured, as pixels outside it are not behind visible
    // glyphs.
    Rect seen = ink;
    for (const auto& c : clips) seen = seen.intersection(c);
    // Rounded outward so partly covered pixels count: 10.3 to 20.2 reads columns 10 to 20, as x1
    // is 21 and exclusive. Clamping keeps the reads inside the image.
    const int x0 = std::max(0, static_cast<int>(std::floor(seen.minX())));
    const int y0 = std::max(0, static_cast<int>(std::floor(seen.minY())));
    const int x1 = std::min(plain->width, static_cast<int>(std::ceil(seen.maxX())));
    const int y1 = std::min(plain->height, static_cast<int>(std::ceil(seen.maxY())));
    if (x1 <= x0 || y1 <= y0) return;
    // The limits start inverted, so the first pixel sets both.
    int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const ui::Color c = plain->at(x, y);
        const int rgb[3] = {static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
                            static_cast<int>(std::lround(c.b * 255))};
        for (int k = 0; k < 3; ++k) {
          low[k] = std::min(low[k], rgb[k]);
          high[k] = std::max(high[k], rgb[k]);
        }
      }
    // The widest channel decides: a ground running from (250,250,250) to (250,244,250) spans 6 and
    // fails a tolerance of 3.
    const int span = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
    if (span <= tolerance) return;
    out.push_back({viewWhere(v), op.text, ink, "the ground behind it spans " + std::to_string(span) + " in a channel"});
  });
  return out;
}

::testing::AssertionResult textsOnPlainGround(ui::View& root, int tolerance) {
  return verdict(textsOverPictures(root, tolerance), "drawn over a picture");
}

}  // namespace velk::test
